#include "eventvault/vaultorig.h"

#include "eventvault/pool.h"
#include "eventvault/vaultfiles_p.h"
#include "runtime/report.h"

using VaultEventSpace::CKey;
namespace detail = eventvault::detail;

CVaultEventsOrig::CVaultEventsOrig(unsigned eventsPerSegment) : m_EventPerSegment(eventsPerSegment) {}

CVaultEventsOrig::CVaultEventsOrig(const CVaultEventsOrig& other)
    : CVaultEvents(other), m_EventPerSegment(other.m_EventPerSegment), m_RangeZip(other.m_RangeZip),
      m_RangeZipRead(other.m_RangeZipRead)
{
    for (int i = 0; i < 5; ++i)
        m_Repeat[i] = other.m_Repeat[i];
    // Its own copy of the open segment: two vaults never share one train.
    auto& source = const_cast<CSegmentEvents&>(other.m_Segment);
    if (CVectorEvent* copy = source.GetCopyVector()) {
        m_Segment.m_Train.insert(copy);
        CSegmentEvents::setSaved(m_Segment.m_Train, source.Saved());
    }
}

CVaultEventsOrig& CVaultEventsOrig::operator=(const CVaultEventsOrig& other)
{
    if (this == &other)
        return *this;
    CVaultEvents::operator=(other);
    m_EventPerSegment = other.m_EventPerSegment;
    m_RangeZip = other.m_RangeZip;
    m_RangeZipRead = other.m_RangeZipRead;
    for (int i = 0; i < 5; ++i)
        m_Repeat[i] = other.m_Repeat[i];
    m_Segment.Release();
    auto& source = const_cast<CSegmentEvents&>(other.m_Segment);
    if (CVectorEvent* copy = source.GetCopyVector()) {
        m_Segment.m_Train.insert(copy);
        CSegmentEvents::setSaved(m_Segment.m_Train, source.Saved());
    }
    return *this;
}

CVaultEventsOrig::~CVaultEventsOrig() = default;

int CVaultEventsOrig::Insert(CShortTrainVectorEvent& train)
{
    if (IsEmpty()) {
        ReportUlvoError("Insert train this->IsEmpty()", "Vault", 3);
        return 0;
    }
    Trace("Insert TVE", 0xFFFF);
    const int result = m_Segment.Insert(this, train);
    Touch();
    return result;
}

int CVaultEventsOrig::Insert(CVectorEvent* vector)
{
    if (IsEmpty())
        return 0;
    if (vector) {
        CTimeUlvoRange range;
        CString text;
        vector->Range(range);
        range.String(text, CTimeUlvoBase::ETimeView(0));
        Trace("Insert VE", text, 0xFFFF);
    }
    const int result = m_Segment.Insert(this, vector);
    Touch();
    return result;
}

void CVaultEventsOrig::FlushData()
{
    if (!m_Segment.IsEmpty())
        m_Segment.Flush(this);
    else
        m_Segment.RetryUnwritten(this);
}

int CVaultEventsOrig::AfterCreate()
{
    // Only a map read from a whole index names the newest segment: a map from a damaged index
    // may be older than the files, and continuing its newest segment would write new events
    // into an old one. New events then start a segment of their own.
    if (!m_Map.empty() && !IsIndexFail()) {
        const auto newest = std::prev(m_Map.end());
        const CTimeUlvo key = newest->first;
        const bool open = VaultEventSpace::CState(newest->second).Count() < CSegmentEvents::LimitOf(this);
        if (open) {
            CString name;
            CreateNameSegment(name, key);
            CSegmentEvents::TrimTornTail(name);
        }
        if (open && !m_Segment.Open(this, key)) {
            // The newest key has no file: it was registered and never written before the
            // process ended. Nothing of it can be read; the map forgets it.
            CString name;
            CreateNameSegment(name, key);
            if (!detail::fileExists(name)) {
                m_Map.erase(newest);
                IndexChg();
            }
        }
    }
    return CVaultEvents::AfterCreate();
}

int CVaultEventsOrig::BeforeRelease()
{
    if (!m_Segment.IsEmpty())
        m_Segment.Close(this);
    else
        m_Segment.RetryUnwritten(this);
    return CVaultEvents::BeforeRelease();
}

bool CVaultEventsOrig::isRepeat(CContext* context)
{
    const CTimeUlvo now = _Now();
    CRepeat* entry = nullptr;
    for (CRepeat& r : m_Repeat) {
        if (r.m_IdQuery == context->m_IdQuery) {
            entry = &r;
            break;
        }
    }
    bool repeat = false;
    if (!entry) {
        entry = &m_Repeat[0];
        for (CRepeat& r : m_Repeat) {
            if (r.m_Last.m_Ticks < entry->m_Last.m_Ticks)
                entry = &r;
        }
        entry->m_IdQuery = context->m_IdQuery;
    } else {
        const LONGLONG since = now.m_Ticks - entry->m_Last.m_Ticks;
        repeat = entry->m_Want.m_Ticks == context->m_Want.m_Time.m_Ticks &&
                 since <= 500 * CTimeUlvoBase::MSecond; // a clock gone back counts too
    }
    entry->m_Want = context->m_Want.m_Time;
    entry->m_Last = now;
    return repeat;
}

int CVaultEventsOrig::FindSegmentExt(CContext* context, CIterator& it, int& fromZip)
{
    int found = FindFirst(context->m_Want.m_Time, context->m_Current, it);
    context->m_Found = static_cast<BYTE>(found);
    if (found)
        return found;
    const bool repeat = isRepeat(context);
    const CString primary = Folder();
    CString second;
    if (m_pController)
        m_pController->GetSecondFolder(this, second);
    CTimeUlvoRange range;
    fromZip = PullOfSegment::FindInPools(range, primary, second, context, repeat);
    if (!range.IsNull())
        SetRangeZip(range);
    found = fromZip;
    if (!found && it != m_Map.end()) {
        found = 1;
        context->m_SecondChance = 1;
        context->m_Current.Assign(it);
    }
    context->m_Found = static_cast<BYTE>(found);
    return found;
}

int CVaultEventsOrig::loadSegment(CContext* context)
{
    const CTimeUlvo key = context->m_Current.m_Time;
    CVectorEvent* v = nullptr;
    if (!m_Segment.IsEmpty() && m_Segment.Start() == key)
        v = m_Segment.GetCopyVector();
    else
        v = m_Segment.CopyUnwritten(key);
    if (!v && loadSegmentFile(context)) {
        CSegmentEvents::setSaved(context->m_Train, 0);
        return 1;
    }
    if (!v) {
        // The file is gone: its day may have been zipped before the index caught up.
        v = PullOfSegment::LoadExact(Folder(), key.m_Ticks);
        if (v)
            context->m_Current.m_State.SetCount(v->Count());
    }
    if (!v) {
        context->m_Current.m_State = 0;
        return 0;
    }
    context->m_Train.Release();
    context->m_Train.insert(v);
    CSegmentEvents::setSaved(context->m_Train, 0);
    return 1;
}

int CVaultEventsOrig::loadSegmentTrain(const CTimeUlvo& key, CShortTrainVectorEvent& train)
{
    VaultEventSpace::CContextVaultEvents context;
    context.m_Current = CKey(key, 1);
    const int loaded = loadSegment(&context);
    train.Release();
    train.m_pVector = context.m_Train.m_pVector;
    context.m_Train.m_pVector = nullptr;
    return loaded;
}

int CVaultEventsOrig::GetSegment(CContext* context)
{
    Dump();
    context->m_SecondChance = 0;
    int fromZip = 0;
    CIterator it = m_Map.end();
    int result = 0;
    const int found = FindSegmentExt(context, it, fromZip);
    if (fromZip) {
        result = fromZip;
    } else if (!found) {
        context->m_Current.Empty();
    } else if (chooseSegment(context, it)) {
        const CKey& end = context->m_End;
        const CKey& cur = context->m_Current;
        const bool upToDate =
            !end.IsEmpty() && ((cur.m_Time.m_Ticks > end.m_Time.m_Ticks && cur.m_Time.m_Ticks > context->m_Want.m_Time.m_Ticks) ||
                               (cur.m_Time.m_Ticks == end.m_Time.m_Ticks && end.Count() >= cur.Count()));
        result = upToDate ? 1 : loadSegment(context);
    }
    finishSegment(context);
    return result;
}

int CVaultEventsOrig::InitRangeZip()
{
    if (m_RangeZip.IsNull() && !m_RangeZipRead) {
        PullOfSegment::ReadZipRange(Folder(), m_RangeZip);
        m_RangeZipRead = 1;
    }
    return !m_RangeZip.IsNull();
}

CTimeUlvoRange& CVaultEventsOrig::GetRangeZip(CTimeUlvoRange& range)
{
    range = m_RangeZip;
    return range;
}

void CVaultEventsOrig::SetRangeZip(CTimeUlvoRange& range) { m_RangeZip = range; }

CTimeUlvoRange& CVaultEventsOrig::GetRangeMap(CTimeUlvoRange& range)
{
    CVaultEvents::GetRangeMap(range);
    if (InitRangeZip())
        range = detail::unite(range, m_RangeZip);
    return range;
}

int CVaultEventsOrig::IsOverflow()
{
    CTimeUlvoRange range;
    if (!IsIndexFail())
        CVaultEvents::GetRangeMap(range);
    if (InitRangeZip())
        range = detail::unite(range, m_RangeZip);
    if (detail::compressLocked())
        return 0;
    if (range.m_Begin.m_Ticks > range.m_End.m_Ticks || range.IsNull())
        return 0;
    const LONGLONG cut = range.m_End.m_Ticks - LONGLONG(GetCountMaxDays()) * CTimeUlvoBase::Day;
    if (cut < range.m_Begin.m_Ticks)
        return 0;
    if (!m_NextCompress.m_Ticks)
        return 1;
    return cut >= m_NextCompress.m_Ticks;
}
