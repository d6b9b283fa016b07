// Condition components, the collected events and the popup's history queries.
#include "condition_map/model/conditioncomp.h"

#include "condition_map/model/mapcontext.h"
#include "core/plugin/values/receiverhost.h"
#include "core/plugin/values/vectorcontainer.h"
#include "core/types/vectoreventptr.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/win/heap.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"

#include <QDebug>

namespace ulvo {
// One heap for the component family (condition and number components).
template <>
Heap& HeapOwnerAllocator<cmap::CConditionComp>::heap()
{
    // Made on first use and not deleted here, so a component released during static destruction
    // can still return its block to the heap it came from.
    static Heap* const h = new Heap(heapdetail::typeName<cmap::CConditionComp>());
    return *h;
}
template <>
Heap& HeapOwnerAllocator<cmap::QueryHistoryComp>::heap()
{
    static Heap* const h = new Heap(heapdetail::typeName<cmap::QueryHistoryComp>());
    return *h;
}
} // namespace ulvo

namespace cmap {

namespace {

// Null when no map host is current. Callers test for it and carry on, so a component can start and
// stop without a receiver host.
ReceiverHost* mapReceiverHost()
{
    IMapHost* host = CurrentHost();
    return host ? host->GetReceiverHost(kReceiverHostName) : nullptr;
}

// The call returns after the frame has handled the message, so handlers run inside the component's
// own method and may call back into it. The window is tested first because the frame may already
// be destroyed while components are still being torn down.
void sendToFrame(UINT message, WPARAM wparam, LPARAM key)
{
    IMapHost* host = CurrentHost();
    HWND frame = host ? host->FrameWindow() : nullptr;
    if (frame && IsWindow(frame))
        SendMessageA(frame, message, wparam, key);
}

// The literals here are UTF-8, while CString, the trace page and the popup line take 8-bit text,
// so they are converted to code page 1251 first.
CString local(const char* utf8) { return CString(cp1251::fromUtf8(utf8).c_str()); }

// Both ends belong to the range: for 100 to 200, ticks 100 and 200 are inside and 201 is outside.
bool insideRange(const TimeUlvoRange& r, const CTimeUlvo& t)
{
    return t.m_Ticks >= r.start().value() && t.m_Ticks <= r.stop().value();
}

} // namespace

// --- components -----------------------------------------------------------------------------

CConditionComp::CConditionComp() = default;

CConditionComp::CConditionComp(const GID_Par& gid) { m_source.setGID(gid); }

CConditionComp::~CConditionComp()
{
    // The receiver host was given this object's address in Connect, so the source has to be closed
    // before the members go.
    if (m_connected)
        Disconnect();
    UninitHistoryClient(); // a history started without a connection (tests, benchmarks) goes too
    m_owner = nullptr;
}

ULONG CConditionComp::Release()
{
    // The new count is kept in a local because the member no longer exists after the delete. A new
    // component starts at zero, so the first reference taken owns it.
    const std::int32_t n = --m_refCount;
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

GID_Par CConditionComp::GetGID() const { return m_source.gid(); }

CString CConditionComp::ParameterName() const
{
    // The source's own description comes first. The lookup by identifier covers a source that has
    // none yet, for example a component that was not connected.
    DescribeParameter describe = m_source.describe();
    if (!describe.isValid())
        describe = DescribeParameter::find(m_source.gid());
    const CDescribeOfParameter* record = describe.isValid() ? describe.ptr() : nullptr;
    return record ? CString(record->GetName()) : CString();
}

// The model holds its components by reference and each component holds the model back. That cycle
// keeps both alive until null is passed here, as CConditionModel::Detach and
// CCmdDestroyComp::Execute do.
void CConditionComp::SetModel(CConditionModel* model) { m_owner = model; }

LPARAM CConditionComp::progressKey() const { return reinterpret_cast<LPARAM>(m_source.getInterface()); }

void CConditionComp::sendProgress(UINT message, WPARAM wparam) const { sendToFrame(message, wparam, progressKey()); }

// Needs an owner, because the history request takes its range from the owner's day; SetModel
// therefore has to come first. A second call while connected answers false and changes nothing.
bool CConditionComp::Connect()
{
    if (!m_owner || m_connected)
        return false;
    m_source.setPreferType(DescribeParameter::Type::Outflow);
    ReceiverHost* host = mapReceiverHost();
    if (host)
        host->openSource(m_source, kCompSubscription, this);
    // Set whether or not a host was found, so that a later Disconnect ends the history client
    // started on the next line.
    m_connected = true;
    InitHistoryClient(&m_source, m_owner->Day(), this);
    return true;
}

void CConditionComp::Disconnect()
{
    if (!m_connected)
        return;
    // Sent before the source is closed, because the message key is read from the source and must
    // match the one the frame got at the begin message.
    sendProgress(UM_HISTORY_ABORT, 0);
    if (ReceiverHost* host = mapReceiverHost())
        host->closeSource(m_source, this);
    UninitHistoryClient();
    m_connected = false;
}

// Walks the engine's stored vectors and passes on events whose low five state bits are not zero.
// State 0x23 has code 3 and is passed with its full byte; 0x20 has code 0 and is skipped. Times
// are tested against the range again, so the sink sees nothing outside it even if the enumerator
// yields it.
void CConditionComp::ForEachEvent(const TimeUlvoRange& range,
                                  const std::function<bool(const CTimeUlvo&, BYTE, std::uint32_t)>& sink) const
{
    const phm::PhHistoryEngine* engine = GetHistoryEngine();
    if (!engine)
        return; // a component off its source has no events to give
    VectorEnumerator e(engine->vectors(), range); // rewound by its construction
    const CValueEvent* event = nullptr;
    while (e.event(event)) {
        if (!event)
            continue;
        const BYTE state = static_cast<BYTE>(event->m_State);
        const CTimeUlvo time = event->m_Time;
        if ((state & 0x1F) == 0 || !insideRange(range, time))
            continue;
        if (!sink(time, state, event->m_Value))
            break;
    }
}

// Here the event's 32-bit value is read as the identifier of the parameter whose state changed.
// The answer is true even when nothing was appended, so a caller has to look at `out` to learn
// whether there were events.
bool CConditionComp::CollectEvents(const TimeUlvoRange& range, CCondEventVector& out) const
{
    // The heap giving no more ends the collection: what was collected stands.
    ForEachEvent(range, [&out](const CTimeUlvo& time, BYTE state, std::uint32_t value) {
        return out.Append(time, state, GID_Par(value));
    });
    return true;
}

// Without an engine the key gets a single zero. With one, the vector count precedes the entries,
// so the keys of several components laid end to end cannot be mistaken for one another.
void CConditionComp::AppendHistoryKey(std::vector<std::uintptr_t>& key) const
{
    const phm::PhHistoryEngine* engine = GetHistoryEngine();
    key.push_back(reinterpret_cast<std::uintptr_t>(engine));
    if (!engine)
        return;
    const VectorContainer::Map& map = engine->vectors().vectorMap();
    key.push_back(static_cast<std::uintptr_t>(map.size()));
    for (auto it = map.cbegin(), end = map.cend(); it != end; ++it) {
        const CVectorEvent* vector = it.value().data();
        key.push_back(static_cast<std::uintptr_t>(it.key()));
        key.push_back(reinterpret_cast<std::uintptr_t>(vector));
        // The count catches a vector that grew in place, whose key and address stay the same.
        key.push_back(vector ? vector->Count() : 0);
    }
}

void CConditionComp::deliverEvent(const CValueEvent& event)
{
    if (m_owner)
        m_owner->OnStateEvent(event);
}

void CConditionComp::deliverVector(const VectorEventPtr& vector)
{
    if (m_owner)
        m_owner->OnStateVector(vector);
}

// This override and the next are all that separates the number path from the state path: the
// receiver methods of the base class serve both and end in these calls.
void NumberComp::deliverEvent(const CValueEvent& event)
{
    if (m_owner)
        m_owner->OnNumberEvent(event);
}

void NumberComp::deliverVector(const VectorEventPtr& vector)
{
    if (m_owner)
        m_owner->OnNumberVector(vector);
}

void CConditionComp::OnChgVector(CVectorEvent* vector)
{
    const VectorEventPtr v(vector);
    phm::PhHistoryEngine* engine = GetHistoryEngine();
    // The engine is asked first, and what it refuses does not reach the cells. This keeps the
    // minute cells in step with the history that ForEachEvent reads.
    if (engine && engine->addRealTimeVector(v))
        deliverVector(v);
}

void CConditionComp::OnChgValue(CValueEvent* event)
{
    if (!event)
        return;
    // The receiver has to free the block. Copying and freeing at once means that the paths below,
    // with or without an engine, cannot leak it; `event` must not be used after the free.
    const CValueEvent copy = *event;
    ulvo::values::freeEventBlock(event);
    phm::PhHistoryEngine* engine = GetHistoryEngine();
    if (engine && engine->addRealTimeEvent(copy))
        deliverEvent(copy);
}

void CConditionComp::OnReplyHistory(CVectorEvent* vector)
{
    const VectorEventPtr v(vector);
    sendProgress(UM_HISTORY_DATA, v ? v->SizeUseful() : 0);
    // Counts what arrived, including vectors the engine then refuses, so the trace in OnEndHistory
    // shows the size of the reply and not what was accepted.
    m_historyEvents += v ? int(v->Count()) : 0;
    phm::PhHistoryEngine* engine = GetHistoryEngine();
    if (engine && engine->addHistoryVector(v))
        deliverVector(v);
}

void CConditionComp::OnEndHistory(UINT)
{
    if (phm::PhHistoryEngine* engine = GetHistoryEngine())
        engine->endHistoryRequest();
    // What the history gave, on the map's page: the first thing to look at when a day shows less
    // than the operator expected.
    if (m_owner && m_owner->TracePage()) {
        // The cells are shared by the whole map, so this number also includes minutes marked by
        // other components.
        int marked = 0;
        for (BYTE cell : m_owner->Cells())
            marked += cell != 0 ? 1 : 0;
        m_owner->TracePage()->trace(QStringLiteral("History of %1.%2: %3 events; %4 cells with states")
                                        .arg(GetGID().idRegistrator())
                                        .arg(GetGID().idParameter())
                                        .arg(m_historyEvents)
                                        .arg(marked),
                                    ulvo::TraceColor{});
    }
    // Reset after the trace so that the next request of this component counts from zero.
    m_historyEvents = 0;
    sendProgress(UM_HISTORY_END, 0);
}

void CConditionComp::requestStarted(const TimeUlvoRange&) { sendProgress(UM_HISTORY_BEGIN, 0); }

// --- collected events -----------------------------------------------------------------------

CCondEventVector::~CCondEventVector() { clear(); }

bool CCondEventVector::Append(const CTimeUlvo& time, BYTE state, const GID_Par& gid)
{
    // Counted before the allocation and taken back if it fails, so the counter matches the live
    // blocks once the call returns.
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CConditionEvent));
    if (!block) {
        CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
        return false;
    }
    auto* e = static_cast<CConditionEvent*>(block);
    // The block is raw heap memory and no constructor runs, so each field has to be assigned here.
    // The parameter goes into m_Gid and m_Value stays zero.
    e->m_Time = time;
    e->m_Value = 0;
    e->m_State = state;
    e->m_Extra = 0;
    e->m_Gid = gid.toUINT();
    m_events.push_back(e);
    return true;
}

void CCondEventVector::clear()
{
    for (CConditionEvent* e : m_events)
        if (HeapFree(CValueEvent::sm_Heap, 0, e))
            CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
    m_events.clear();
    m_events.shrink_to_fit();
}

// --- history queries of the popup -----------------------------------------------------------

QueryHistoryComp::QueryHistoryComp() = default;

QueryHistoryComp::~QueryHistoryComp()
{
    Stop();
    m_owner = nullptr;
}

ULONG QueryHistoryComp::Release()
{
    const std::int32_t n = --m_refCount;
    if (n == 0)
        delete this;
    return static_cast<ULONG>(n);
}

CString QueryHistoryComp::InstantText(const TimeUlvo& instant)
{
    CString text;
    CTimeUlvo(instant.toLocal().value()).StringAsExist(text, CTimeUlvoBase::ETimeView(2));
    return text;
}

bool QueryHistoryComp::Start(CConditionModel* owner, const GID_Par& gid, const TimeUlvo& instant, UINT menuId)
{
    // Ends a query still running before the source gets another parameter, so one object can serve
    // several queries in turn.
    Stop();
    m_owner = owner;
    m_source.setGID(gid);
    // The instant and the line number are stored before the source is opened, because
    // OnReplyHistory reads them when the answer arrives.
    m_timeQuery = instant;
    m_menuId = menuId;
    if (ReceiverHost* host = mapReceiverHost())
        host->openSource(m_source, 0, this);
    // Set before the history client starts, so Stop still closes the source when the call below
    // answers false.
    m_started = true;
    return InitHistoryClient(&m_source, TimeUlvoRange(instant, instant).adjusted(1), this);
}

void QueryHistoryComp::Stop()
{
    if (!m_started)
        return;
    // Cleared first: the abort message is handled synchronously, and a handler that calls Stop
    // again then returns at once.
    m_started = false;
    sendToFrame(UM_HISTORY_ABORT, 0, reinterpret_cast<LPARAM>(m_source.getInterface()));
    if (ReceiverHost* host = mapReceiverHost())
        host->closeSource(m_source, this);
    UninitHistoryClient();
    m_owner = nullptr;
}

void QueryHistoryComp::requestStarted(const TimeUlvoRange&)
{
    sendToFrame(UM_HISTORY_BEGIN, 0, reinterpret_cast<LPARAM>(m_source.getInterface()));
}

void QueryHistoryComp::OnEndHistory(UINT)
{
    if (phm::PhHistoryEngine* engine = GetHistoryEngine())
        engine->endHistoryRequest();
    sendToFrame(UM_HISTORY_END, 0, reinterpret_cast<LPARAM>(m_source.getInterface()));
}

void QueryHistoryComp::OnReplyHistory(CVectorEvent* vector)
{
    const VectorEventPtr v(vector);
    const LPARAM key = reinterpret_cast<LPARAM>(m_source.getInterface());
    // Progress and the search trace come before the test for an empty reply, so an answer without
    // events is still reported.
    sendToFrame(UM_HISTORY_DATA, v ? v->SizeUseful() : 0, key);
    IMapHost* host = CurrentHost();
    ulvo::TracePagePtr page = host ? host->TracePage() : ulvo::TracePagePtr();
    const CString instant = InstantText(m_timeQuery);
    if (page) {
        CString line;
        line.Format(local("Поиск события m_timeQuery= %s").GetString(), instant.GetString());
        page->trace(line.GetString(), ulvo::TraceColor{});
    }
    if (!v || v->IsEmpty())
        return;
    const CValueEvent* found = v->Seek(CTimeUlvo(m_timeQuery.value()), CEventUlvoBase::LeftInclusive);
    if (!found)
        return; // nothing at or after the instant: the line keeps its waiting text
    const CTimeUlvo foundTime = found->m_Time;
    if (page) {
        CString line;
        line.Format(local("Cобытие pEvent->time=%s").GetString(), InstantText(TimeUlvo(foundTime)).GetString());
        page->trace(line.GetString(), ulvo::TraceColor{});
    }
    CString text = instant + "   ";
    DescribeParameter describe = m_source.describe();
    if (!describe.isValid())
        describe = DescribeParameter::find(m_source.gid());
    // The value is shown only when the event lies on the very tick asked for. If the query is for
    // tick 1000 and the nearest event found is at 1001, the line gets the parameter's name and the
    // not-found text instead.
    if (foundTime.m_Ticks == m_timeQuery.value()) {
        CString value;
        found->String(value, describe.isValid() ? describe.ptr() : nullptr, 13, CTimeUlvoBase::ETimeView(0));
        text += value;
    } else {
        const std::string name = describe.isValid() ? cp1251::fromUtf16(describe.name().toStdU16String()) : std::string();
        text += CString(name.c_str());
        text += local(" [Значение в истории не найдено]");
    }
    if (page)
        page->trace(text.GetString(), ulvo::TraceColor{});
    // The answer arrives later than the question, and the popup may have closed by then; in that
    // case the text is only traced.
    if (m_owner && m_owner->PopupMenu())
        m_owner->PopupMenu()->SetLineText(m_menuId, text);
}

} // namespace cmap
