// The subscribers of the history controller: archived parameters and archive signals.
#include "history/feeder/feeder.h"

#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/basetypes/elements.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <cstring>

namespace historyfeeder {

namespace {
const ulvo::TraceColor kColor0 = ulvo::TraceColor(0);
// Upper limit of ten minutes for each of the three signal times, whatever the archive's record
// asks for.
constexpr LONGLONG kMaxSignalSeconds = 600;

// A setting of 900 is cut to 600 and then turned into time units. The number is widened before the
// multiplication so that the product doesn't overflow 32 bits.
LONGLONG seconds(std::uint32_t s) { return LONGLONG(std::min<std::uint32_t>(s, kMaxSignalSeconds)) * CTimeUlvoBase::Second; }
} // namespace

std::uint32_t NormalizeGid(std::uint32_t gid)
{
    // A station part of 0 is replaced by this station's number with bit 0x8000 set: on station 5,
    // 0x00120000 becomes 0x00128005. An identifier that already names a station is returned
    // unchanged, so a second call does no harm.
    if ((gid & 0xFFFF) == 0)
        gid |= (std::uint32_t(std::uint16_t(CGID_UserUlvo::CurUserUlvo)) | 0x8000u);
    return gid;
}

// ---- CPar

CPar::CPar(CMainFrame* frame, CDescribeOfParameter* record) : m_pFrame(frame), m_Container(this)
{
    // The record must be taken first, as AddPar asks for the archive number at once and registers
    // the parameter there.
    TakeRecord(record);
    m_pFrame->AddPar(this);
    Trace("CPar");
}

CPar::~CPar()
{
    Trace("~CPar");
    // The frame forgets the address before the object goes, because notices still queued refer to
    // the parameter by that address.
    m_pFrame->RemovePar(this);
    Release();
    m_Container.Clear();
}

std::uint32_t CPar::Gid() const { return NormalizeGid(m_ParGid.AsValue()); }

void CPar::TakeRecord(const CDescribeOfParameter* record)
{
    m_ParGid = record->gid;
    m_ArchiveId = record->gidArchive;
    m_Type = record->type;
    // strnlen, because a name that fills its field may have no closing zero. Both names go into
    // one block: "P1" and "A" take 5 bytes, with the short name starting at 3.
    const std::size_t name = strnlen(record->name, sizeof record->name);
    const std::size_t shortName = strnlen(record->shortName, sizeof record->shortName);
    auto names = std::make_unique<char[]>(name + shortName + 2);
    std::memcpy(names.get(), record->name, name);
    names[name] = 0;
    std::memcpy(names.get() + name + 1, record->shortName, shortName);
    names[name + 1 + shortName] = 0;
    m_Names = std::move(names);
    m_ShortAt = std::uint32_t(name + 1);
}

void CPar::Trace(const char* text)
{
    if (m_pArc)
        m_pArc->Trace(Name(), text);
    else
        ulvo::Tracer::traceThreadPage(Name(), text, kColor0);
}

int CPar::AfterCreate(void* user)
{
    // The flag is taken afresh from the archive's queue, so the two agree after the parameter is
    // created again.
    m_bQueued = m_pArc && std::find(m_pArc->m_Queue.begin(), m_pArc->m_Queue.end(), this) != m_pArc->m_Queue.end();
    m_Container.Init(m_pArc && m_pArc->m_pRecord ? m_pArc->m_pRecord->periodSaveDuplicateEvent : 600);
    if (m_pParameter) {
        m_pParameter->SetMode(0x5080000);
        // The object's address comes back as the word of each batch item, which is how
        // OnStreamParameter finds the parameter.
        m_pParameter->SetReaction(m_pFrame->Window(), kParBase, reinterpret_cast<UINT_PTR>(this));
    }
    return CParameter::AfterCreate(user);
}

int CPar::BeforeRelease()
{
    if (m_bQueued) {
        // Without a signal all waiting events are due, so they are flushed for good. With one,
        // only the signal's window may be stored, and what is still waiting is discarded.
        if (m_pArc && !m_pArc->m_pSignal)
            Flush(true);
        else
            Clear();
    }
    m_Container.Clear();
    return CParameter::BeforeRelease();
}

void CPar::OnValue(const CValueEvent& e)
{
    if (!m_pParameter)
        return;
    if (m_Container.Add(e, true) && !m_bQueued && m_pArc)
        m_pArc->QueuePar(this);
}

void CPar::OnVector(CVectorEvent* v)
{
    if (!m_pParameter || !v)
        return;
    bool taken = false;
    for (unsigned i = 0; i < v->Count(); ++i)
        taken = m_Container.Add(v->Vector()[i], true) || taken;
    if (taken && !m_bQueued && m_pArc)
        m_pArc->QueuePar(this);
}

void CPar::Flush(bool final)
{
    m_Container.Flush(final);
    if (m_bQueued && m_pArc)
        m_pArc->UnqueuePar(this);
}

void CPar::Clear()
{
    m_Container.Clear();
    if (m_bQueued && m_pArc)
        m_pArc->UnqueuePar(this);
}

int CPar::SendWindow(const CTimeUlvoRange& keep, const CTimeUlvoRange& send)
{
    // Only a queued parameter is looked at, and it leaves the queue once its container reports
    // nothing left.
    if (m_bQueued && m_Container.SendWindow(keep, send) == 0 && m_pArc)
        m_pArc->UnqueuePar(this);
    return 1;
}

void CPar::OnTimer()
{
    // Sends only while the frame is resynchronising; on other ticks the call returns at once.
    if (m_pArc && m_pArc->m_pRecord)
        m_pFrame->SendLgstCreate(this, true);
    if (m_Container.CheckTimeout() && !m_bQueued && m_pArc)
        m_pArc->QueuePar(this);
}

void CPar::SendTrain(CShortTrainVectorEvent& train) { m_pFrame->SendArchive(Gid(), train); }

void CPar::SetDuplicatePeriod(const CDescribeOfArchive* record)
{
    if (record && m_Container.DuplicatePeriod() != record->periodSaveDuplicateEvent)
        m_Container.DuplicatePeriod() = record->periodSaveDuplicateEvent;
    m_pFrame->UpdateVault(this);
}

void CPar::VerifyDescribe(CDescribeOfParameter* record)
{
    if (!record || record->gid.AsValue() != m_ParGid.AsValue())
        return;
    Trace("VerifyDescribe");
    TakeRecord(record);
    const std::uint32_t archive = m_pFrame->m_FixedArchive != kNoArchive ? m_pFrame->m_FixedArchive : record->gidArchive;
    // A changed archive number moves the parameter to its new archive before the vault is updated,
    // so the description below carries the new archive's settings.
    if (!m_pArc || archive != m_pArc->m_Id)
        m_pFrame->GetArc(archive)->RegisterPar(this);
    if (m_pArc && m_pArc->m_pRecord)
        m_pFrame->UpdateVault(this);
}

bool CPar::UpdatePropertyVault(CVaultDescription& vault)
{
    if (!m_pArc || !m_pArc->m_pRecord)
        return false;
    bool changed = false;
    // Zeroed in full because the comparison covers all 40 bytes, not just the text; copying at
    // most 39 leaves room for the closing zero.
    char name[40] = {};
    CharXCopy(name, Name(), 39);
    if (std::memcmp(vault.name, name, sizeof name) != 0) {
        std::memcpy(vault.name, name, sizeof name);
        changed = true;
    }
    auto set = [&changed](std::uint32_t& field, std::uint32_t value) {
        if (field != value) {
            field = value;
            changed = true;
        }
    };
    set(vault.eventPerRecord, m_pArc->m_EventPerRecord);
    set(vault.daysForOrig, m_pArc->m_DaysForOrig);
    set(vault.daysForCopy, m_pArc->m_DaysForCopy);
    if (changed) {
        m_pFrame->SendVaultDescription(vault);
        Trace("UpdatePropertyVault");
    }
    return changed;
}

// ---- CSignal

CSignal::CSignal(CArc* arc) : m_pArc(arc)
{
    m_Before = 2 * CTimeUlvoBase::Second;
    if (arc && arc->m_pRecord)
        SetGid(arc->m_pRecord->signal);
}

CSignal::~CSignal() { Release(); }

const char* CSignal::Name() const
{
    if (!m_pParameter)
        return "Signal NULL";
    CDescribe* record = nullptr;
    if (m_pParameter->GetDescribe(&record) == 0 && record && record->typeDescribe == EInterface(117))
        return static_cast<CDescribeOfParameter*>(record)->GetName();
    return "Signal NULL";
}

void CSignal::Trace(const char* text)
{
    if (m_pArc)
        m_pArc->Trace(Name(), text);
    else
        ulvo::Tracer::traceThreadPage(Name(), text, kColor0);
}

void CSignal::SetGid(std::uint32_t gid)
{
    if (gid != m_Gid) {
        // The old parameter is released before the new one is created. The times below are read
        // again even when the number is the same, so an edited archive record takes effect.
        if ((m_Gid & 0xFFFF) != 0xFFFF && m_pParameter)
            Release();
        m_Gid = gid;
        // The archive names its signal by the parameter's number on this station.
        const CGID_Par id(static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo), static_cast<std::uint16_t>(gid));
        CParameter::Create(id, m_pArc ? m_pArc->m_pFrame : nullptr);
    }
    if (m_pArc && m_pArc->m_pRecord) {
        m_Before = seconds(m_pArc->m_pRecord->cashBeforeSignal);
        m_After = seconds(m_pArc->m_pRecord->minCashAfterSignal);
        m_Max = seconds(m_pArc->m_pRecord->maxCashAfterSignal);
    }
}

int CSignal::AfterCreate(void* user)
{
    Trace("CreateSignal");
    if (m_pParameter) {
        m_pParameter->SetMode(ParamModeState);
        m_pParameter->SetReaction(m_pArc ? m_pArc->m_pFrame->Window() : nullptr, kSignalBase,
                                  reinterpret_cast<UINT_PTR>(this));
    }
    // Stays true only for an outflow parameter, and then Write does nothing, so the signal never
    // writes to it.
    m_OwnOutput = false;
    const int done = CParameter::AfterCreate(user);
    if (done && m_pParameter) {
        CDescribe* record = nullptr;
        if (m_pParameter->GetDescribe(&record) == 0 && record && record->typeDescribe == EInterface(117))
            m_OwnOutput = static_cast<CDescribeOfParameter*>(record)->type == CDescribeOfParameter::TypeOutflow;
    }
    return done;
}

int CSignal::BeforeRelease()
{
    Trace("ReleaseSignal");
    return CParameter::BeforeRelease();
}

void CSignal::Write(LONGLONG t, std::uint32_t value)
{
    if (m_OwnOutput || !m_pParameter)
        return;
    CValueEvent e(t, value, 1, 0);
    m_pParameter->Fire(&e);
}

void CSignal::ChangeState(const CValueEvent& e)
{
    Trace("Signal ChangeState");
    if (e.m_State.Code() == 5)
        Fire(e.m_Time);
    else
        Cancel(e.m_Time);
}

void CSignal::Fire(LONGLONG t)
{
    // Only an idle signal fires, so a repeated firing doesn't stretch the window. With 2 seconds
    // before, 10 after and a maximum of 60, firing at second 100 gives the window 98 to 110 and
    // the deadline 160.
    if (m_State != Idle)
        return;
    m_State = Fired;
    Trace("Signal Fired");
    m_FireTime = t;
    m_Send = CTimeUlvoRange(CTimeUlvo(t - m_Before), CTimeUlvo(t + m_After));
    m_Deadline = t + m_Max;
}

void CSignal::Cancel(LONGLONG t)
{
    if (m_State == Idle)
        return;
    // In the same example, a cancel at 105 comes before the window's end: the signal only becomes
    // pending, and OnTimer completes it after 110. A cancel at or past the end closes the window
    // at its own time and hands it over at once.
    if (t < LONGLONG(m_Send.m_End)) {
        m_State = CancelPending;
        Write(t, 1);
        Trace("Signal::Cancel");
        return;
    }
    if (m_State == Fired) {
        m_State = Idle;
        m_Send.m_End = CTimeUlvo(t);
        Trace("Signal::Canceled");
        const LONGLONG now = _Now();
        m_Keep = CTimeUlvoRange(CTimeUlvo(now - m_Before), CTimeUlvo(now));
        if (m_pArc)
            m_pArc->SendWindow(m_Keep, m_Send);
    }
}

void CSignal::OnTimer()
{
    const LONGLONG now = _Now();
    if (m_State != Idle && now > LONGLONG(m_Send.m_End)) {
        if (m_State == CancelPending) {
            m_State = Idle;
            Write(now, 0);
            Trace("Timer:Signal Canceled");
        } else {
            // A signal still fired past its end has the window extended to the present on each
            // tick, until a cancel or the deadline stops it.
            m_Send.m_End = CTimeUlvo(now);
            if (now > m_Deadline) {
                m_State = Idle;
                Write(now, 0);
                Trace("Timer:Signal Canceled Timeout");
            }
        }
    }
    // Done when idle too: the range to keep always covers the last m_Before units, so the events
    // before a later firing are still at hand.
    m_Keep = CTimeUlvoRange(CTimeUlvo(now - m_Before), CTimeUlvo(now));
    if (m_pArc)
        m_pArc->SendWindow(m_Keep, m_Send);
}

} // namespace historyfeeder
