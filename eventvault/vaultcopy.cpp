/*
 * Serves readers from local segments and turns a read it cannot settle into a request to the
 * controller. GetSegment searches with FindSegment and FindNext and puts the key before VerifyKey,
 * which either answers or calls RegisterQuery, whose exception unwinds to GetSegment and leaves
 * the context in m_Queue. Insert later stores the arrived segment, has ModifyIndex correct the
 * marks and replays the queue while the m_pIncoming pointers describe the arrival. ConfirmQueries
 * and ReleaseQueries empty the queue without a new request.
 */
#include "eventvault/vaultcopy.h"

#include "eventvault/texts_p.h"
#include "runtime/report.h"

#include <algorithm>

using VaultEventSpace::CKey;
using VaultEventSpace::CState;
using VaultEventSpace::CVaultEventsException;

CVaultEventsCopy::CVaultEventsCopy() = default;

// The m_pIncoming pointers stay null in the copy: they point at the arguments of an Insert running
// on the other vault and mean nothing outside that call.
CVaultEventsCopy::CVaultEventsCopy(const CVaultEventsCopy& other) : CVaultEvents(other), m_Queue(other.m_Queue) {}

CVaultEventsCopy& CVaultEventsCopy::operator=(const CVaultEventsCopy& other)
{
    if (this != &other) {
        CVaultEvents::operator=(other);
        m_Queue = other.m_Queue;
        m_pIncomingFirst = m_pIncomingSecond = m_pIncomingEnd = nullptr;
    }
    return *this;
}

CVaultEventsCopy::~CVaultEventsCopy() = default;

int CVaultEventsCopy::GetFromZip(CKey&, CKey&, CVectorEvent*& vector)
{
    vector = nullptr;
    return 0;
}

int CVaultEventsCopy::BeforeRelease()
{
    // Must run while the controller is still set, because the waiting contexts are told through
    // it; CVaultEvents::Release clears it only after this step.
    ReleaseQueries();
    return CVaultEvents::BeforeRelease();
}

int CVaultEventsCopy::RegisterQuery(CContext* context)
{
    // One request stands for the whole queue: contexts that join a non-empty queue send none of
    // their own. A missing controller counts as a refusal, and then nothing is queued.
    if (m_Queue.empty()) {
        if (!m_pController || !m_pController->RequestSegment(this, context))
            return 0;
    }
    // A reader that asks again while it waits is queued once.
    if (std::find(m_Queue.begin(), m_Queue.end(), context) == m_Queue.end())
        m_Queue.push_back(context);
    // The exception is the normal "wait" path, not an error. It leaves the search from any depth,
    // so no half-chosen key is loaded or reported.
    throw CVaultEventsException(0);
}

int CVaultEventsCopy::VerifyKey(CContext* context)
{
    const CKey& cur = context->m_Current;
    const bool empty = cur.m_Time.m_Ticks == 0;
    const bool newest = m_Map.empty() || cur.m_Time.m_Ticks == std::prev(m_Map.end())->first;
    const bool oldest = m_Map.empty() || cur.m_Time.m_Ticks == m_Map.begin()->first;
    if (!empty && context->m_Found && cur.Count() != 0 && !cur.m_State.IsUnconfirmed() && m_pIncomingFirst &&
        !newest && !oldest)
        return 1;
    // Accepts what the arrival answers. With arriving keys 100 and 200, a current key of 100
    // passes, as does a wanted time of 200 or more, or of 100 or less; a wanted time of 150 with
    // another current key goes on to RegisterQuery. A second key of time 0 lets every wanted time
    // from 0 up pass.
    if (m_pIncomingFirst) {
        const LONGLONG want = context->m_Want.m_Time.m_Ticks;
        if (cur.m_Time.m_Ticks == m_pIncomingFirst->m_Time.m_Ticks ||
            (m_pIncomingSecond && want >= m_pIncomingSecond->m_Time.m_Ticks) || want <= m_pIncomingFirst->m_Time.m_Ticks)
            return !empty;
    }
    if (!RegisterQuery(context))
        return !empty;
    return !empty; // not reached: RegisterQuery throws when it queued the context
}

int CVaultEventsCopy::FindSegment(CContext* context, CIterator& it)
{
    if (FindFirst(context->m_Want.m_Time, context->m_Current, it))
        return 1;
    // The wanted time lies before the first entry or the map is empty. VerifyKey is called for its
    // effect, since it throws when the context gets queued; its result is not needed. If it
    // returns, the first local entry is the best answer.
    context->m_Found = 0;
    VerifyKey(context);
    if (it != m_Map.end()) {
        context->m_Current.Assign(it);
        context->m_SecondChance = 1;
        return 1;
    }
    return 0;
}

int CVaultEventsCopy::FindNext(CContext* context, CIterator& it)
{
    if (it == m_Map.end()) {
        context->m_Current.Empty();
        return 0;
    }
    // Set before the loop because VerifyKey accepts a confirmed middle entry only with the found
    // flag.
    context->m_Found = 1;
    for (++it; it != m_Map.end(); ++it) {
        context->m_Current.Assign(it);
        if (VerifyKey(context))
            return 1;
    }
    context->m_SecondChance = 1;
    context->m_Current.Empty();
    return 0;
}

int CVaultEventsCopy::GetSegment(CContext* context)
{
    Dump();
    context->m_SecondChance = 0;
    context->m_Found = 0;
    int result = 0;
    try {
        CIterator it = m_Map.end();
        if (!FindSegment(context, it)) {
            context->m_Current.Empty();
        } else {
            bool chosen;
            // A "next" read skips the segment that holds the wanted time. With the second-chance
            // flag set, the iterator already stands on a later segment, so that one is tried
            // first.
            if (context->m_Next && !context->m_SecondChance)
                chosen = FindNext(context, it);
            else
                chosen = VerifyKey(context) || FindNext(context, it);
            if (chosen)
                result = loadSegmentFile(context);
        }
        // While the queue is replayed, the end key comes from the source, because the local map
        // may stop earlier than the source does.
        if (m_pIncomingEnd)
            context->m_End = *m_pIncomingEnd;
        else if (m_Map.empty())
            context->m_End.Empty();
        else
            context->m_End.Assign(std::prev(m_Map.end()));
        if (m_pController)
            m_pController->OnSegmentDone(this, context);
    } catch (const CVaultEventsException&) {
        // Queued: the reader hears later (OnSegmentDone when the segment has arrived).
    }
    Touch();
    return result;
}

// Closing with contexts still queued would end their reads without data.
int CVaultEventsCopy::CanClose() { return scaledSecondsSince(m_LastAccess) > 20 && m_Queue.empty(); }

int CVaultEventsCopy::Insert(CKey& first, CKey& second, CSegmentEvents* segment)
{
    if (!IsCreated())
        return 1;
    // Closing comes first: ModifyIndex looks the arrived key up in the map, and the replayed reads
    // open the segment's file.
    if (segment && !segment->IsEmpty())
        segment->Close(this);
    if (!m_Queue.empty()) {
        // The front context is the one whose request was sent, so its wanted time and next flag
        // say how the arrival is to be read.
        ModifyIndex(m_Queue.front(), first, second);
        m_pIncomingFirst = &first;
        m_pIncomingSecond = &second;
        m_pIncomingEnd = &second;
        ExecuteQueries();
    }
    // The pointers refer to the caller's keys and must not outlive this call.
    m_pIncomingFirst = m_pIncomingSecond = m_pIncomingEnd = nullptr;
    Touch();
    return 1;
}

void CVaultEventsCopy::ExecuteQueries()
{
    std::deque<CContext*> queued;
    // The swap empties m_Queue before the replay. A context that must wait again then finds an
    // empty queue and triggers a new request, and the loop does not run over a container that
    // RegisterQuery is changing.
    queued.swap(m_Queue);
    for (CContext* context : queued) {
        try {
            // A failure of one context is reported and the others still run.
            GetSegment(context);
        } catch (...) {
            Trace("catch(...) ExecuteQueries call GetSegment", 0xFF);
            ReportUlvoError("catch(...) ExecuteQueries call GetSegment", nullptr, 3);
        }
        // Only the first context is judged against the arriving segment.
        m_pIncomingFirst = nullptr;
        m_pIncomingSecond = nullptr;
    }
}

void CVaultEventsCopy::ConfirmQueries()
{
    std::deque<CContext*> queued;
    queued.swap(m_Queue);
    for (CContext* context : queued) {
        // The base reading: the local map only, never a request.
        context->m_SecondChance = 0;
        CIterator it = m_Map.end();
        int result = 0;
        // The calls name the base class because the overrides could queue the context again.
        // chooseSegment would not do here, since its FindNext is virtual and reaches the copy's.
        if (!CVaultEvents::FindSegment(context, it))
            context->m_Current.Empty();
        else if (((!context->m_Next || context->m_SecondChance) && CVaultEvents::VerifyKey(context)) ||
                 CVaultEvents::FindNext(context, it))
            result = loadSegmentFile(context);
        (void)result;
        finishSegment(context);
    }
}

void CVaultEventsCopy::ReleaseQueries()
{
    std::deque<CContext*> queued;
    // Emptied before the callbacks, so a context queued again from OnSegmentDone does not disturb
    // the loop.
    queued.swap(m_Queue);
    for (CContext* context : queued) {
        if (m_pController)
            m_pController->OnSegmentDone(this, context);
    }
}

int CVaultEventsCopy::ModifyIndex(CContext* context, CKey& first, CKey& second)
{
    if (first.m_Time.m_Ticks == 0)
        return 0;
    // A plain read with no later key at the source means that nothing follows, so every local
    // entry counts as complete.
    if (!context->m_Next && second.m_Time.m_Ticks == 0) {
        Trace(eventvault::text::kWholeMapLocal.data(), 0x8080FF);
        bool changed = false;
        for (auto& [time, state] : m_Map) {
            if (state & CState::Unconfirmed) {
                state &= ~DWORD(CState::Unconfirmed);
                changed = true;
            }
        }
        if (changed)
            IndexChg();
        return changed;
    }
    auto it = m_Map.find(LONGLONG(first.m_Time));
    if (it == m_Map.end())
        return 0;
    bool changed = false;
    // A later key at the source proves this entry complete. The doubt moves on once: with 100
    // unconfirmed and 200 confirmed, arrival of 100 followed by 200 confirms 100 and marks 200 for
    // checking. When 200 is confirmed in turn, its AfterConfirmed bit stops the chain, so 300 is
    // left alone.
    if (it->first < second.m_Time.m_Ticks && (it->second & CState::Unconfirmed)) {
        it->second &= ~DWORD(CState::Unconfirmed);
        if (!(it->second & CState::AfterConfirmed)) {
            auto next = std::next(it);
            if (next != m_Map.end() && !(next->second & CState::Unconfirmed))
                next->second |= CState::Unconfirmed | CState::AfterConfirmed;
        }
        IndexChg();
        changed = true;
    }
    // The reader asked for what follows its wanted time and the source named this entry, so
    // nothing lies between. With want 100 and arrival 200, entry 100 is confirmed; a local entry
    // 150 between them would be the predecessor and fail the comparison.
    if (context->m_Next && it != m_Map.begin()) {
        auto before = std::prev(it);
        if (before->first == context->m_Want.m_Time.m_Ticks && (before->second & CState::Unconfirmed)) {
            before->second &= ~DWORD(CState::Unconfirmed);
            IndexChg();
            changed = true;
        }
    }
    return changed;
}
