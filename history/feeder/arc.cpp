// Archive objects and the record objects of the archive and parameter lists.
#include "history/feeder/feeder.h"

#include "dataserver/store/ulvolistofitems.h"

#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace historyfeeder {

namespace {

const ulvo::TraceColor kColor0 = ulvo::TraceColor(0);

using threaddevice::bindWord;
using threaddevice::boundObject;
using threaddevice::unbindWord;

// The name an archive carries from construction until a refresh brings another one; id 5 gives
// "Arhive #5".
std::string archiveName(std::uint32_t id)
{
    char text[32];
    std::snprintf(text, sizeof text, "Arhive #%d", int(id));
    return text;
}

// The name field has a fixed size and may be filled to its last byte without a terminating zero,
// so the length is bounded by the field.
std::string recordName(const CDescribeOfArchive* r)
{
    return std::string(r->name, strnlen(r->name, sizeof r->name));
}

} // namespace

// ---- CArc

CArc::CArc(std::uint32_t id, CMainFrame* frame) : m_Id(id), m_pFrame(frame), m_Name(archiveName(id))
{
    // A page is made only if the constructing thread has a device with a trace page. Otherwise
    // Trace writes to the page of the calling thread.
    if (CThreadDeviceBase* device = CThreadDeviceBase::GetThreadDevice())
        if (ulvo::ITracePage* page = device->GetTracePage())
            m_pPage = page->createPage(500, m_Name.c_str(), nullptr);
}

CArc::~CArc()
{
    // Closing comes first because OnClose still traces, and the page must exist for that.
    SetDescribe(nullptr);
    if (m_pPage)
        m_pPage->release();
    delete m_pRecord;
}

void CArc::Trace(const char* name, const char* text)
{
    if (m_pPage)
        m_pPage->trace(name, text, kColor0);
    else
        ulvo::Tracer::traceThreadPage(name, text, kColor0);
}

// Drives the archive's state: null closes an open archive and does nothing to a closed one, the
// first record opens it, and a later one refreshes it. The caller keeps its record, since the
// archive works on its own copy.
void CArc::SetDescribe(CDescribeOfArchive* record)
{
    if (!record) {
        if (m_pRecord)
            OnClose();
        return;
    }
    if (!m_pRecord) {
        m_pRecord = new CDescribeOfArchive(*record);
        OnOpen();
        return;
    }
    // A refresh of the attached record.
    const CDescribeOfArchive old = *m_pRecord;
    *m_pRecord = *record;
    // Parameters are told again only if one of these four settings differs from the values last
    // noted here; a change of name or signal alone does not reach them.
    if (m_EventPerRecord != record->eventPerRecord || m_DuplicatePeriod != record->periodSaveDuplicateEvent ||
        m_DaysForOrig != record->durationStore || m_DaysForCopy != record->daysForCopy) {
        m_EventPerRecord = record->eventPerRecord;
        m_DuplicatePeriod = record->periodSaveDuplicateEvent;
        m_DaysForOrig = record->durationStore;
        m_DaysForCopy = record->daysForCopy;
        // The loop runs over a copy of the list, so a call that registers or unregisters a
        // parameter cannot invalidate the iteration.
        const std::vector<CPar*> pars(m_Pars.begin(), m_Pars.end());
        for (CPar* p : pars)
            p->SetDuplicatePeriod(m_pRecord);
    }
    if (recordName(record) != m_Name) {
        m_Name = recordName(record);
        if (m_pPage)
            m_pPage->setName(m_Name.c_str());
    }
    (void)old;
    UpdateSignal();
}

void CArc::OnOpen()
{
    m_EventPerRecord = m_pRecord->eventPerRecord;
    m_DuplicatePeriod = m_pRecord->periodSaveDuplicateEvent;
    const std::vector<CPar*> pars(m_Pars.begin(), m_Pars.end());
    for (CPar* p : pars) {
        // Parameters may have registered while the archive was closed and have no m_pParameter
        // yet. The qualified name calls the base class version even if CPar has a Create of its
        // own.
        if (!p->m_pParameter)
            p->CParameter::Create(p->ParGid(), m_pFrame);
        p->SetDuplicatePeriod(m_pRecord);
    }
    UpdateSignal();
    m_pFrame->AddOpenArc(this);
    Trace(m_Name.c_str(), "OnOpen");
}

// Undoes OnOpen. The parameters are released but not taken out of m_Pars here, so a later OnOpen
// can serve them again. m_pRecord is deleted last: during the calls before that the record can
// still be read, and its null value afterwards lets SetDescribe open the archive again.
void CArc::OnClose()
{
    const std::vector<CPar*> pars(m_Pars.begin(), m_Pars.end());
    for (CPar* p : pars)
        p->Release();
    if (m_pSignal) {
        m_pSignal->Release();
        delete m_pSignal;
        m_pSignal = nullptr;
    }
    if (m_bQueuedInFrame)
        m_pFrame->UnqueueArc(this);
    m_pFrame->RemoveOpenArc(this);
    Trace(m_Name.c_str(), "OnClose");
    delete m_pRecord;
    m_pRecord = nullptr;
}

void CArc::UpdateSignal()
{
    if (!m_pRecord)
        return;
    // Numbers above 65534 mean that the archive has no signal: 65534 still creates one, 65535
    // removes it. An existing signal is moved to the new number instead of being rebuilt.
    if (m_pRecord->signal > 65534) {
        if (m_pSignal) {
            m_pSignal->Release();
            delete m_pSignal;
            m_pSignal = nullptr;
        }
        return;
    }
    if (m_pSignal)
        m_pSignal->SetGid(m_pRecord->signal);
    else
        m_pSignal = new CSignal(this);
}

void CArc::RegisterPar(CPar* p)
{
    // The parameter leaves its old archive first, because m_ArcIndex can describe only one list.
    // It is flushed and released there only if this archive is closed; if this one is open, it
    // moves over without that.
    if (p->m_pArc && p->m_pArc != this)
        p->m_pArc->UnregisterPar(p, !IsOpen());
    if (p->m_pArc != this) {
        // The index is the parameter's position in m_Pars, which UnregisterPar relies on.
        // Registering twice with the same archive adds no second entry.
        p->m_ArcIndex = std::uint32_t(m_Pars.size());
        m_Pars.push_back(p);
    }
    p->m_pArc = this;
    if (IsOpen()) {
        if (!p->m_pParameter)
            p->CParameter::Create(p->ParGid(), m_pFrame);
        // A parameter that joins an open archive is announced and described at once: otherwise
        // the storage would hear of it only at its next restart.
        p->SetDuplicatePeriod(m_pRecord);
    } else {
        // Events already gathered are queued even though the archive is closed; OnTimer does not
        // send them until it opens.
        if (!p->m_Container.IsEmpty())
            QueuePar(p);
        Trace(p->Name(), "RegisterPar");
    }
}

void CArc::UnregisterPar(CPar* p, bool flush)
{
    if (p->m_pArc != this)
        return;
    // The last one takes the leaving one's place; a list that shrank a lot gives its room back.
    CPar* last = m_Pars.back();
    // Removal without a search: with four parameters and index 1 leaving, the one at 3 moves to 1
    // and its index is corrected. If the leaving one is itself the last, both assignments change
    // nothing.
    m_Pars[p->m_ArcIndex] = last;
    last->m_ArcIndex = p->m_ArcIndex;
    m_Pars.pop_back();
    // At capacity 128 this happens from 31 entries down. Lists with a capacity of up to 64 keep
    // their room.
    if (m_Pars.capacity() > 64 && m_Pars.size() < m_Pars.capacity() / 4)
        m_Pars.shrink_to_fit();
    // Waiting events are sent on leaving only if a flush is asked for and no signal governs the
    // archive; otherwise the parameter just leaves the queue. m_pArc is cleared after this, so
    // Flush and Release still find the archive.
    if (!flush || m_pSignal)
        UnqueuePar(p);
    else
        p->Flush(true);
    if (flush)
        p->Release();
    p->m_pArc = nullptr;
    Trace(p->Name(), "UnregisterPar");
}

// A parameter stands in the queue at most once and keeps its place when queued again. The archive
// joins the frame's queue along with its first waiting parameter and leaves it in UnqueuePar with
// the last.
void CArc::QueuePar(CPar* p)
{
    for (CPar* q : m_Queue)
        if (q == p)
            return;
    m_Queue.push_back(p);
    p->m_bQueued = true;
    if (!m_bQueuedInFrame)
        m_pFrame->QueueArc(this);
}

void CArc::UnqueuePar(CPar* p)
{
    for (auto it = m_Queue.begin(); it != m_Queue.end(); ++it)
        if (*it == p) {
            m_Queue.erase(it);
            break;
        }
    p->m_bQueued = false;
    if (m_bQueuedInFrame && m_Queue.empty())
        m_pFrame->UnqueueArc(this);
}

// The parameters go first, so whatever they queue can leave in the same tick. With a signal the
// archive does not flush here; the tick is handed to the signal instead.
void CArc::OnTimer()
{
    if (!IsOpen())
        return;
    const std::vector<CPar*> pars(m_Pars.begin(), m_Pars.end());
    for (CPar* p : pars)
        p->OnTimer();
    if (!m_pSignal)
        Flush();
    else
        m_pSignal->OnTimer();
}

// Sends from the front of the queue in at most n + 1 passes, because a parameter may queue itself
// again while it is flushed. If three parameters all do so, the loop ends after four passes with
// three still waiting, and the trace reads "flush 4 from 3 rest 3".
void CArc::Flush()
{
    const std::size_t n = m_Queue.size();
    if (n == 0)
        return;
    std::size_t passes = 0;
    while (!m_Queue.empty() && passes < n + 1) {
        CPar* p = m_Queue.front();
        ++passes;
        p->Flush(false);
        if (!m_Queue.empty() && m_Queue.front() == p) // never stuck on one parameter
            UnqueuePar(p);
    }
    char text[96];
    std::snprintf(text, sizeof text, "flush %d from %d rest %d", int(passes), int(n), int(m_Queue.size()));
    Trace(m_Name.c_str(), text);
}

void CArc::SendWindow(const CTimeUlvoRange& keep, const CTimeUlvoRange& send)
{
    const std::vector<CPar*> pass(m_Queue.begin(), m_Queue.end());
    // Sending for one parameter may unqueue or move another, so membership is checked again for
    // each entry of the copied queue. The check reads through the pointer, so no parameter may be
    // deleted during the pass.
    for (CPar* p : pass)
        if (p->m_pArc == this && p->m_bQueued)
            p->SendWindow(keep, send);
}

// ---- list records

CListCopyRecord::~CListCopyRecord() { CDescribe::ReleaseDescribe(m_pCopy); }

// Reads the record afresh into one buffer that is created on first use and reused. The result
// stays owned by this object and is overwritten by the next call, so callers must finish with it
// before anything else takes a copy. Null means that the item or its record could not be read.
CDescribe* CListCopyRecord::TakeCopy()
{
    if (!m_pList || !m_Found || !m_pDescribe)
        return nullptr;
    if (!m_pCopy)
        m_pCopy = CDescribe::CreateDescribe(m_Kind);
    CDescribe* live = nullptr;
    // The live record's address only makes the item current: it is never read here.
    if (!m_pCopy || m_pList->MoveTo(static_cast<int>(m_Index), &live) != 0 || !live)
        return nullptr;
    return m_pList->CopyCurrent(m_pCopy) == 0 ? m_pCopy : nullptr;
}

void CListCopyRecord::MarkWorking(bool on)
{
    CDescribe* copy = TakeCopy();
    // If the bit already has the wanted value, nothing is written, which spares the list a
    // needless update.
    if (!copy || ((copy->status & CDescribe::StatusWork) != 0) == on)
        return;
    copy->SetStatusBit(CDescribe::StatusWork, on);
    m_pList->UpdateFrom(copy);
}

void CListWorkingRecord::OnAdded(void* owner)
{
    const CDescribe* copy = TakeCopy();
    // A record that cannot be read is treated like a disabled one here, whereas OnChanged leaves
    // the object as it is.
    if (copy && copy->isEnableWork())
        Create(owner);
    else
        Release(owner);
}

void CListWorkingRecord::OnDeleted(void* owner) { Release(owner); }

void CListWorkingRecord::OnChanged(void* owner)
{
    CDescribe* copy = TakeCopy();
    if (!copy)
        return;
    // Create and Release take copies of their own only when they change something: when neither
    // did, `copy` still holds the record as it was read above.
    if (!(copy->isEnableWork() ? Create(owner) : Release(owner)))
        Refresh(copy);
}

int CListArcRecord::Create(void* owner)
{
    auto* frame = static_cast<CMainFrame*>(owner);
    if (boundObject(m_Data) || !m_pDescribe)
        return 0;
    auto* record = static_cast<CDescribeOfArchive*>(TakeCopy());
    if (!record)
        return 0;
    // The record must be used before MarkWorking, which reads into the same buffer.
    CArc* arc = frame->GetArc(record->gid, record);
    m_Data = bindWord(arc);
    MarkWorking(true);
    WriteItem();
    return 1;
}

int CListArcRecord::Release(void* owner)
{
    (void)owner;
    auto* arc = static_cast<CArc*>(boundObject(m_Data));
    if (!arc)
        return 0;
    // The archive is only closed, not deleted, unlike the parameter object in
    // CListParRecord::Release.
    arc->SetDescribe(nullptr);
    // The word is unbound before it is cleared, since its value is needed to find the binding.
    unbindWord(m_Data);
    m_Data = 0;
    MarkWorking(false);
    WriteItem();
    return 1;
}

void CListArcRecord::Refresh(CDescribe* copy)
{
    if (auto* arc = static_cast<CArc*>(boundObject(m_Data)))
        arc->SetDescribe(static_cast<CDescribeOfArchive*>(copy));
}

int CListParRecord::Create(void* owner)
{
    auto* frame = static_cast<CMainFrame*>(owner);
    if (boundObject(m_Data) || !m_pDescribe)
        return 0;
    auto* record = static_cast<CDescribeOfParameter*>(TakeCopy());
    if (!record)
        return 0;
    // The item owns this object through the bound word until Release deletes it. Unlike for
    // archives, the working bit is not set here.
    auto* par = new CPar(frame, record);
    m_Data = bindWord(par);
    WriteItem();
    return 1;
}

int CListParRecord::Release(void* owner)
{
    (void)owner;
    auto* par = static_cast<CPar*>(boundObject(m_Data));
    if (!par)
        return 0;
    delete par;
    unbindWord(m_Data);
    m_Data = 0;
    WriteItem();
    return 1;
}

void CListParRecord::Refresh(CDescribe* copy)
{
    if (auto* par = static_cast<CPar*>(boundObject(m_Data)))
        par->VerifyDescribe(static_cast<CDescribeOfParameter*>(copy));
}

} // namespace historyfeeder
