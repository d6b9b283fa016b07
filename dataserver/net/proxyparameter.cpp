// Parameter proxies, their notifications to consumer windows and the per-window event queues.
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/storelock.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/errors.h"
#include "platform/win/heap.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <cstring>
#include <string>
#include <vector>

using runtime::detail::cp1251;

namespace {

constexpr ulvo::TraceColor kErrorColor = ulvo::TraceColor(0x8080FF);
// A mode with none of these three bits makes OnEvent and OnVector drop everything; blink,
// property, connect and disconnect notices have bits of their own and are not stopped by this
// mask.
constexpr DWORD kEventModes = ParamModeValue | ParamModeState | ParamModeVector;

// A null record, or one that describes neither a parameter nor an input, counts as not a string,
// so the value words of its events pass through unchanged.
bool IsStringRecord(const CDescribe* r)
{
    if (!r)
        return false;
    if (r->typeDescribe == IDI_EDescribeOfParameter)
        return static_cast<const CDescribeOfParameter*>(r)->type == CDescribeOfParameter::TypeString;
    if (r->typeDescribe == IDI_EDescribeOfInput)
        return static_cast<std::uint32_t>(static_cast<const CDescribeOfInput*>(r)->type) == 855u;
    return false;
}

// The value word of a string event names its writer's text only while the writer's call lasts
// (the writer lends the text to the handle table and takes it back afterwards). The node keeps a
// copy, and the event that enters the runtime names the copy, so that the record's current
// event, the history and the subscribers that read the word later still find the text. A word
// that names no text of this process is left as it is. Under the tree lock.
void KeepText(CTreeObjectNode* node, CValueEvent& event)
{
    // Word 0 names no text, so there is nothing to look up or keep.
    if (event.m_Value == 0)
        return;
    // The word changes only after the text was found and the node returned a nonzero id for its
    // copy; in the other cases the event keeps the writer's word.
    if (const char* text = event.Text())
        if (const DWORD id = node->KeepText(text))
            event.m_Value = id;
}

// The vector to hand on: `vector` itself, or for a string record a copy (in `copy`) whose words
// name the node's kept text; the caller's vector stays unchanged.
CVectorEvent* WithKeptTexts(CTreeObjectNode* node, CVectorEvent* vector, CVectorEvent*& copy)
{
    copy = nullptr;
    if (!node || !vector || vector->IsEmpty() || !IsStringRecord(node->Record()))
        return vector;
    // The copy belongs to the caller of this function, which releases it once the runtime call has
    // returned. If it cannot be made, the original vector goes on with the writer's words.
    copy = CVectorEvent::Create(*vector, "CProxyParameterBase::FireVector");
    if (!copy)
        return vector;
    for (unsigned i = 0; i < copy->Count(); ++i)
        KeepText(node, (*copy)[i]);
    return copy;
}

// One event into the node's runtime object through `fire` (FireEvent or FireEventUpstream). A
// string event names the node's kept text there; the caller sees the event as the runtime
// translated it, with its own word. Under the tree lock.
void FireInto(CTreeObjectNode* node, int (CInterParameter::*fire)(CValueEvent&, CProxyParameterBase*),
              CValueEvent& event, CProxyParameterBase* correspondent)
{
    // Without a runtime object the event goes nowhere. The callers, FireEvent and
    // FireEventUpstream, still return 1, so their result does not prove delivery.
    CInterParameter* object = node ? node->Object() : nullptr;
    if (!object)
        return;
    if (!IsStringRecord(node->Record())) {
        (object->*fire)(event, correspondent);
        return;
    }
    // The event is changed in place, so the caller's word is saved first and put back afterwards.
    // If the writer passed word 40 and the node's copy got id 77, the runtime works with 77 and
    // the caller finds 40 again, beside whatever time and state the runtime set.
    const std::uint32_t word = event.m_Value;
    KeepText(node, event);
    (object->*fire)(event, correspondent);
    event.m_Value = word;
}

// Offset from a window's base message to the message that announces a queue: with base 1000,
// queued notifications are announced by message 1013, whatever their own offsets are.
constexpr UINT kBatch = 13;

// Number of live proxies by kind; the index is the liveKind given to the constructor, so that
// value must be 0, 1 or 2.
std::atomic<long> gLive[3];
std::atomic<IProxyHistorySource*> gHistory{nullptr};
std::atomic<IProxyServicePointHistory*> gServicePointHistory{nullptr};
// The style read last, kept so that ReadHistoryStyle logs a change once and not on every history
// request.
std::atomic<int> gHistoryStyle{0};

constexpr auto kVectorCopy = cp1251(u8"Уведомление прокси");
constexpr auto kFailedDelivery = cp1251(u8"неудачная доставка");
constexpr auto kHistoryPost = cp1251(u8"Ист(Post)");
constexpr auto kHistoryNoAddress = cp1251(u8"Ист(NoAdr)");
constexpr auto kStyleChange = cp1251(u8"переход на стиль истории %d");
constexpr auto kNotJoined = cp1251(u8"не присоединился к ");

// The trace text of a failed post, by offset.
// The texts live in static storage: the trace line outlives the call that chose it.
constexpr auto kFailProperty = cp1251(u8"Сообщение CProxyParameterBase::UpdateProperty отправить не удалось.");
constexpr auto kFailConnect = cp1251(u8"Сообщение CProxyParameterBase::DisconnectNotify отправить не удалось.");
constexpr auto kFailEvent = cp1251(u8"Сообщение event отправить не удалось.");
constexpr auto kFailHistory = cp1251(u8"Сообщение history отправить не удалось.");
constexpr auto kFailHistoryEnd = cp1251(u8"Сообщение historyeof отправить не удалось.");
constexpr auto kFailState = cp1251(u8"Сообщение state отправить не удалось.");
constexpr auto kFailVector = cp1251(u8"Сообщение vector отправить не удалось.");
constexpr auto kFailLastEvent = cp1251(u8"Сообщение lastevent отправить не удалось.");

// Offsets without a case of their own, ParamIoInfo among them, get the last-event text.
const char* failureText(UINT offset)
{
    switch (offset) {
    case ParamProperty: return kFailProperty.data();
    case ParamConnect:
    case ParamDisconnect: return kFailConnect.data();
    case ParamValue:
    case ParamBlink: return kFailEvent.data();
    case ParamHistory: return kFailHistory.data();
    case ParamHistoryEnd: return kFailHistoryEnd.data();
    case ParamState: return kFailState.data();
    case ParamVector: return kFailVector.data();
    default: return kFailLastEvent.data();
    }
}

// Station 0 counts as not far, like this station. With this station being 3, station 5 is far
// while 0 and 3 are not.
bool stationIsFar(DWORD station) { return station != 0 && station != ThisStation(); }

} // namespace

// ---- heaps and payload blocks

CInterHeap& ProxyHeap()
{
    static CInterHeap heap("parameter proxies", 192u << 10);
    return heap;
}

// May be called any number of times: a heap that exists is left alone, and one whose creation
// failed is tried again by the next call. The mutex keeps two threads from each creating the same
// heap.
void EnsureNotificationHeaps()
{
    static std::mutex mutex;
    std::lock_guard hold(mutex);
    if (!CValueEvent::sm_Heap)
        CValueEvent::sm_Heap = HeapCreate(HEAP_GROWABLE, 1u << 20, 0);
    if (!deque_univerevent::sm_Heap)
        deque_univerevent::sm_Heap = HeapCreate(HEAP_GROWABLE, 1u << 20, 0);
}

// The block belongs to the caller until a delivery accepts it, and is freed with FreeEventBlock.
// Null means the heap gave no memory.
CValueEvent* NewEventBlock(const CValueEvent& event)
{
    if (!CValueEvent::sm_Heap)
        EnsureNotificationHeaps();
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CValueEvent));
    if (!block)
        return nullptr;
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    // A plain byte copy: a string event's text is not duplicated, just the word that names it.
    std::memcpy(block, &event, sizeof(CValueEvent));
    return static_cast<CValueEvent*>(block);
}

// Takes null, and takes void* because reply blocks come from the same heap. The counter falls only
// when HeapFree succeeded, so it stays in step with the blocks really held.
void FreeEventBlock(void* block)
{
    if (block && HeapFree(CValueEvent::sm_Heap, 0, block))
        CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
}

CQueryReply* NewReplyBlock()
{
    if (!CValueEvent::sm_Heap)
        EnsureNotificationHeaps();
    // Zeroed memory leaves `answer` null until someone fills it, which FreeReplyBlock relies on
    // when a reply is dropped early.
    void* block = HeapAlloc(CValueEvent::sm_Heap, HEAP_ZERO_MEMORY, sizeof(CQueryReply));
    if (!block)
        return nullptr;
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    return static_cast<CQueryReply*>(block);
}

void FreeReplyBlock(CQueryReply* reply)
{
    if (!reply)
        return;
    // The answer is a block of its own and is reachable only through the reply, so it has to go
    // first.
    FreeEventBlock(reply->answer);
    FreeEventBlock(reply);
}

// The pointer is stored without taking ownership. Null switches the service off, because the users
// load the pointer and test it before each use.
void SetProxyHistorySource(IProxyHistorySource* source) { gHistory.store(source); }
void SetProxyServicePointHistory(IProxyServicePointHistory* client) { gServicePointHistory.store(client); }

// Reads the registry on each call, so a changed setting takes effect with the next history
// request. Any nonzero StyleHistory gives 2: values 1 and 5 both become 2, and a missing value
// gives 0 through the default.
int ReadHistoryStyle()
{
    CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry());
    reg.m_Default = 0u;
    reg.SelectVar("StyleHistory");
    const int style = static_cast<unsigned>(reg.m_Value) != 0 ? 2 : 0;
    // The exchange stores the new style and returns the former one in a single step, so of several
    // threads that notice the same change one writes the trace line.
    if (gHistoryStyle.exchange(style) != style) {
        CString text;
        text.Format(kStyleChange.data(), style);
        nettrace::Common(text.GetString(), nettrace::kBlue);
    }
    return style;
}

// ---- base

CProxyParameterBase::CProxyParameterBase(int liveKind) : m_liveKind(liveKind)
{
    gLive[m_liveKind].fetch_add(1, std::memory_order_relaxed);
}

CProxyParameterBase::~CProxyParameterBase()
{
    // The derived part is already destroyed here, so virtual hooks called from Detach would
    // resolve to the base versions. ReleaseObject therefore detaches before the delete, which
    // turns this call into a no-op.
    Detach(1);
    gLive[m_liveKind].fetch_sub(1, std::memory_order_relaxed);
}

long CProxyParameterBase::LiveCount(int kind) { return kind >= 0 && kind < 3 ? gLive[kind].load() : 0; }

// Returns 1 whether or not the object was destroyed, so the caller must not use the pointer after
// giving up its reference.
int CProxyParameterBase::ReleaseObject()
{
    if (Release() == 0) {
        Detach(1);
        delete this;
    }
    return 1;
}

int CProxyParameterBase::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == kInterSelf || id == kIdInterProxyParameter)
        return Answer(static_cast<CInter*>(this), out);
    return Refuse(out);
}

// Returns 0 for a null node or a proxy that is already attached; moving a proxy to another node
// needs Detach first.
int CProxyParameterBase::Attach(CTreeObjectNode* node)
{
    if (IsAttached() || !node)
        return 0;
    BeforeAttach();
    {
        // A change of demand can close a far source, which writes the record's current event:
        // store lock before tree lock, as everywhere.
        CStoreLockGuard store;
        TreeLockGuard hold;
        // JoinNode reads m_node, so the node has to be set before the call.
        m_node = node;
        JoinNode();
        m_flags.fetch_or(1, std::memory_order_relaxed);
    }
    // Runs after this scope has given up both locks. The local proxy prepares its first event
    // here, and the network proxies open the far side.
    AfterAttach();
    QueryFarService();
    return 1;
}

// Returns 0 in both cases, so the result does not tell whether the proxy was attached.
int CProxyParameterBase::Detach(int)
{
    if (!IsAttached())
        return 0;
    // m_node is still set here, so an override can use the node for its farewell; the network
    // proxies close the far side at this point.
    BeforeDetach();
    {
        CStoreLockGuard store; // the demand dropped: as in Attach
        TreeLockGuard hold;
        // While the data server closes, the node's proxy list and demand counts are left as they
        // are; the proxy just forgets the node.
        if (!IsDataServerClosing())
            LeaveNode();
        m_node = nullptr;
        m_flags.fetch_and(~DWORD(1), std::memory_order_relaxed);
    }
    AfterDetach();
    return 0;
}

// Attach already holds both locks when it comes here, so they must allow the same thread to enter
// again. LeaveNode undoes the two steps in reverse order.
int CProxyParameterBase::JoinNode()
{
    CStoreLockGuard store;
    TreeLockGuard hold;
    const int joined = m_node->AddProxy(this) ? 1 : 0;
    RaiseDemand();
    return joined;
}

int CProxyParameterBase::LeaveNode()
{
    CStoreLockGuard store;
    TreeLockGuard hold;
    DropDemand();
    return m_node && m_node->RemoveProxy(this) ? 1 : 0;
}

// Clears the level here as well because DropDemand leaves it standing when the data server is
// closing.
void CProxyParameterBase::AfterDetach() { m_demand = 0; }

void CProxyParameterBase::SetMode(DWORD mode)
{
    CStoreLockGuard store; // the demand may change: as in Attach
    TreeLockGuard hold;
    DWORD flags = m_flags.load(std::memory_order_relaxed);
    // The upper 16 bits hold the mode and the lower 16 the proxy's own flags, such as the attached
    // bit. Flags 0x00010001 with mode 0x00060005 give 0x00060001: the new mode, with the attached
    // bit kept. Load and store are two steps, so the tree lock must cover both, as it does for the
    // flag changes in Attach and Detach.
    m_flags.store((flags & 0xFFFF) | (mode & 0xFFFF0000u), std::memory_order_relaxed);
    UpdateDemand();
}

// Notifications go to `window` as baseMessage plus an offset, with `word` as wParam. A null window
// takes the demand down to 0, whatever the mode.
int CProxyParameterBase::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    CStoreLockGuard store; // the demand may change: as in Attach
    TreeLockGuard hold;
    m_window = window;
    m_base = baseMessage;
    m_word = word;
    UpdateDemand();
    return 1;
}

// Demand 2 asks for every event, 1 for state changes, 0 for nothing. State and value bits together
// give 2; blink, property or connect bits alone give 0, and so does any mode without a window.
int CProxyParameterBase::WantedDemand() const
{
    if (!m_window)
        return 0;
    const DWORD mode = GetMode();
    if (mode & (ParamModeValue | ParamModeVector))
        return 2;
    return (mode & ParamModeState) ? 1 : 0;
}

// Passes on a move from one level to another, so `oldLevel` must be the level reported last;
// m_demand keeps it between calls. The station is the low half of the identifier: 0x00120003
// belongs to station 3, and goes to ChangeDependantOfSource there and to ChangeDependant on any
// other station.
void CProxyParameterBase::TellNode(int oldLevel, int newLevel)
{
    if (!m_node || m_node->GetKind() != CTreeObjectNode::KindParameter)
        return;
    const DWORD station = m_node->Id() & 0xFFFF;
    if (station == 0)
        return;
    if (station != ThisStation())
        m_node->ChangeDependant(oldLevel, newLevel);
    else
        m_node->ChangeDependantOfSource(oldLevel, newLevel);
}

// A fresh join starts from level 0, so mode and reaction may be set before Attach and are counted
// here for the first time.
void CProxyParameterBase::RaiseDemand()
{
    m_demand = WantedDemand();
    TellNode(0, m_demand);
}

void CProxyParameterBase::UpdateDemand()
{
    if (!IsAttached() && !m_node)
        return;
    const int level = WantedDemand();
    // Many mode changes leave the level alone: adding the vector bit to the value bit stays at 2,
    // and the node hears nothing.
    if (level == m_demand)
        return;
    CStoreLockGuard store;
    TreeLockGuard hold;
    TellNode(m_demand, level);
    m_demand = level;
}

void CProxyParameterBase::DropDemand()
{
    // At level 0 the node counts nothing for this proxy, so there is nothing to take back.
    if (IsDataServerClosing() || m_demand == 0)
        return;
    TellNode(m_demand, 0);
    m_demand = 0;
}

void CProxyParameterBase::QueryFarService()
{
    CTreeObjectNode* node = m_node;
    if (node && node->GetKind() == CTreeObjectNode::KindParameter && stationIsFar(node->Id() & 0xFFFF))
        QueryParameterService(node);
}

// Returns 100 when there is no node or the node has no record.
int CProxyParameterBase::GetItemType() const
{
    TreeLockGuard hold;
    if (!m_node || !m_node->Record())
        return 100;
    return static_cast<int>(m_node->Record()->typeDescribe);
}

// The lock covers fetching the pointer, not what the caller does with the record afterwards.
CDescribe* CProxyParameterBase::GetDescribe() const
{
    TreeLockGuard hold;
    return m_node ? m_node->Record() : nullptr;
}

CDescribe* CProxyParameterBase::GetSourceDescribe() const
{
    TreeLockGuard hold;
    return m_node && m_node->Source() ? m_node->Source()->Record() : nullptr;
}

int CProxyParameterBase::WriteRecord()
{
    try {
        CStoreLockGuard store; // the record is committed under it: store lock before tree lock
        TreeLockGuard hold;
        if (!m_node)
            return 0;
        // A live runtime object writes its record itself; the record service is used for a node
        // that has a record but no object.
        if (CInterParameter* object = m_node->Object())
            return object->WriteRecord();
        IRuntimeRecords* records = RuntimeRecords();
        if (m_node->Record() && records && records->WriteRecord(m_node->Record()))
            return 1;
        return 0;
    } catch (...) {
        // Whatever was thrown, unwinding has already let go of both locks, and the caller sees the
        // same 0 as for a refused write.
        ulvo::Tracer::traceCommonPage(cp1251(u8"исключительная ситуация в результате грязного доступа к параметру").data(),
                                      kErrorColor);
        return 0;
    }
}

void CProxyParameterBase::UpdateProperty(CDescribe*, CInterParameter*) {}
void CProxyParameterBase::ConnectNotify(CDescribe*) {}
void CProxyParameterBase::DisconnectNotify(void*, CDescribe*) {}

// Returns 1 for filtered events too. The value bit wins over the state bit: a state change under a
// mode with both gives one value notification, not two. With the state bit alone, an event without
// kStateChanged is dropped.
int CProxyParameterBase::OnEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream)
{
    if (!AcceptsFrom(correspondent))
        return 1;
    const DWORD mode = GetMode();
    if (!(mode & kEventModes))
        return 1;
    const bool changed = event.m_State & kStateChanged;
    if (mode & ParamModeQueued) {
        if (mode & ParamModeValue)
            QueueEvent(downstream, event);
        else if ((mode & ParamModeState) && changed)
            QueueState(downstream, event);
    } else {
        if (mode & ParamModeValue)
            PostEvent(downstream, event);
        else if ((mode & ParamModeState) && changed)
            PostState(downstream, event);
    }
    return 1;
}

// Returns 1 whether or not something was delivered. The vector remains the caller's, so an
// implementation that keeps it must copy it.
int CProxyParameterBase::OnVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream)
{
    if (!vector || vector->IsEmpty() || !AcceptsFrom(correspondent))
        return 1;
    const DWORD mode = GetMode();
    if (!(mode & kEventModes))
        return 1;
    if (mode & ParamModeVector) {
        if (mode & ParamModeQueued)
            QueueVector(downstream, vector);
        else
            PostVector(downstream, vector);
        return 1;
    }
    // A consumer without the vector bit gets the events one by one under OnEvent's rules: of three
    // events with one state change, a value consumer receives three and a state consumer one.
    for (unsigned i = 0; i < vector->Count(); ++i)
        OnEvent((*vector)[i], correspondent, downstream);
    return 1;
}

// Passes itself as the correspondent, which lets AcceptsFrom hold back the echo of a proxy's own
// write. The result is 0 for a null event alone.
int CProxyParameterBase::FireEvent(CValueEvent* event)
{
    if (!event)
        return 0;
    // The runtime writes the record's current event: under the store lock, which comes first.
    CStoreLockGuard store;
    TreeLockGuard hold;
    FireInto(m_node, &CInterParameter::FireEvent, *event, this);
    return 1;
}

int CProxyParameterBase::FireEventUpstream(CValueEvent* event)
{
    if (!event)
        return 0;
    // The runtime writes the record's current event: under the store lock, which comes first.
    CStoreLockGuard store;
    TreeLockGuard hold;
    FireInto(m_node, &CInterParameter::FireEventUpstream, *event, this);
    return 1;
}

int CProxyParameterBase::FireVector(CVectorEvent* vector)
{
    // The runtime writes the record's current event: under the store lock, which comes first.
    CStoreLockGuard store;
    TreeLockGuard hold;
    if (m_node && m_node->Object()) {
        CVectorEvent* copy = nullptr;
        // The node's kept words go in through a copy that lives until the call returns; for a
        // record that is not a string `copy` stays null and the caller's vector is passed as it
        // is.
        m_node->Object()->FireVector(WithKeptTexts(m_node, vector, copy), this);
        if (copy)
            CVectorEvent::Release(&copy, "CProxyParameterBase::FireVector");
    }
    return 1;
}

int CProxyParameterBase::FireVectorUpstream(CVectorEvent* vector)
{
    // The runtime writes the record's current event: under the store lock, which comes first.
    CStoreLockGuard store;
    TreeLockGuard hold;
    if (m_node && m_node->Object()) {
        CVectorEvent* copy = nullptr;
        m_node->Object()->FireVectorUpstream(WithKeptTexts(m_node, vector, copy), this);
        if (copy)
            CVectorEvent::Release(&copy, "CProxyParameterBase::FireVector");
    }
    return 1;
}

int CProxyParameterBase::GetCurrentEvent(CValueEvent* out)
{
    if (!out)
        return 0;
    // Without a node or runtime object the result is an event of zeros and the return value is
    // still 1, so a caller has to look at the time: UpdateProperty takes zero ticks as no event
    // yet.
    CValueEvent current(0, 0, 0, 0);
    {
        TreeLockGuard hold;
        if (m_node && m_node->Object())
            m_node->Object()->GetCurrentEvent(current);
    }
    out->m_Time = current.m_Time;
    out->m_Value = current.m_Value;
    out->m_State = current.m_State;
    return 1;
}

int CProxyParameterBase::Command(DWORD word)
{
    TreeLockGuard hold;
    if (!m_node || !m_node->Object())
        return 0;
    // The address is that of this call's own copy, so a change to the word does not reach the
    // caller.
    return m_node->Object()->Command(&word, this);
}

// ---- local consumer proxy

int CProxyParameter::QueryObject(int id, void** out)
{
    if (out && id == kIdProxyParameter)
        return Answer(static_cast<CInter*>(this), out);
    return CProxyParameterBase::QueryObject(id, out);
}

// Without a window nothing is accepted. A proxy's own events come back to it only under
// ParamModeReflectFired; another proxy's events, or those with a null correspondent, pass.
bool CProxyParameter::AcceptsFrom(CProxyParameterBase* correspondent)
{
    return m_window && (correspondent != this || (GetMode() & ParamModeReflectFired));
}

// Decides who owns the payload: true means the message or the queue has it and the receiver must
// free it, false means it is still the caller's. Each caller with an allocated payload depends on
// this.
bool CProxyParameter::Deliver(UINT offset, LPARAM payload, bool queued)
{
    if (!m_window || !IsWindow(m_window))
        return false;
    if (queued)
        return ParameterQueueContainer().Enqueue(this, m_window, m_base + kBatch, m_word, offset, payload);
    if (PostMessageA(m_window, m_base + offset, m_word, payload))
        return true;
    // The error code is read straight after the failed post, before another call can overwrite it.
    const CString reason = TranslateApiError(GetLastError());
    ulvo::Tracer::traceCommonPage(failureText(offset), reason, kErrorColor);
    return false;
}

void CProxyParameter::DeliverEvent(UINT offset, const CValueEvent& event, bool queued)
{
    // Tested before the block is allocated, so a proxy whose window is gone costs no heap work per
    // event.
    if (!m_window || !IsWindow(m_window))
        return;
    CValueEvent* block = NewEventBlock(event);
    if (block && !Deliver(offset, reinterpret_cast<LPARAM>(block), queued))
        FreeEventBlock(block);
}

// Sends the record's own pointer, not a copy, so there is nothing to free when delivery fails, and
// UtiliseEventQueue leaves such items alone too.
void CProxyParameter::DeliverRecord(UINT offset, CDescribe* record)
{
    Deliver(offset, reinterpret_cast<LPARAM>(record), GetMode() & ParamModeQueued);
}

// Clears the caller's pointer only when the reply was handed over; a pointer that is still set
// afterwards tells the caller to free the reply.
void CProxyParameter::DeliverReply(UINT offset, CQueryReply** reply)
{
    if (!reply || !*reply || !m_window || !m_base || !m_node)
        return;
    if (Deliver(offset, reinterpret_cast<LPARAM>(*reply), GetMode() & ParamModeQueued))
        *reply = nullptr;
}

void CProxyParameter::PostState(int, const CValueEvent& event) { DeliverEvent(ParamState, event, false); }
void CProxyParameter::PostEvent(int, const CValueEvent& event) { DeliverEvent(ParamValue, event, false); }
void CProxyParameter::QueueState(int, const CValueEvent& event) { DeliverEvent(ParamState, event, true); }
void CProxyParameter::QueueEvent(int, const CValueEvent& event) { DeliverEvent(ParamValue, event, true); }

// The vector is the caller's and may be gone before the window reads its message, so a copy is
// sent, which the receiver releases.
void CProxyParameter::PostVector(int, const CVectorEvent* vector)
{
    if (!m_window || !IsWindow(m_window))
        return;
    CVectorEvent* copy = CVectorEvent::Create(*vector, kVectorCopy.data());
    if (copy && !Deliver(ParamVector, reinterpret_cast<LPARAM>(copy), false))
        CVectorEvent::Release(&copy, kFailedDelivery.data());
}

void CProxyParameter::QueueVector(int, const CVectorEvent* vector)
{
    if (!m_window || !IsWindow(m_window))
        return;
    CVectorEvent* copy = CVectorEvent::Create(*vector, kVectorCopy.data());
    if (copy && !Deliver(ParamVector, reinterpret_cast<LPARAM>(copy), true))
        CVectorEvent::Release(&copy, kFailedDelivery.data());
}

void CProxyParameter::BlinkNotify(const CValueEvent& event, CProxyParameterBase* correspondent)
{
    if (!AcceptsFrom(correspondent) || !(GetMode() & ParamModeBlink))
        return;
    // Blink has its own path because its bit is not part of kEventModes; the queued bit is
    // honoured here just as for other notifications.
    DeliverEvent(ParamBlink, event, GetMode() & ParamModeQueued);
}

void CProxyParameter::SetBlink(DWORD flag)
{
    TreeLockGuard hold;
    if (m_node && m_node->Object())
        m_node->Object()->SetBlinkFlag(flag, this);
}

void CProxyParameter::AfterAttach()
{
    m_historyCount.store(0);
    if (!m_window)
        return;
    CValueEvent current;
    GetCurrentEvent(&current);
    // Marked as a state change so that a consumer of state changes alone would not filter it out,
    // and stamped with the server time in place of the time of the last change.
    current.m_State = static_cast<std::uint8_t>(current.m_State | kStateChanged);
    current.m_Time = CTimeUlvo::GetServerTime();
    TreeLockGuard hold;
    // The proxy is its own correspondent here, so AcceptsFrom passes this first event only under
    // ParamModeReflectFired.
    OnEvent(current, this, 1);
}

void CProxyParameter::AfterDetach()
{
    // The exchange resets the count and tells whether requests were open, so the source is asked
    // to abort only when there is something to abort.
    if (m_historyCount.exchange(0) != 0)
        if (IProxyHistorySource* source = gHistory.load())
            source->AbortHistory(this);
    // Answers of the service point that are still on their way find no owner any more.
    if (IProxyServicePointHistory* client = gServicePointHistory.load())
        client->ForgetOwner(this);
    CProxyParameterBase::AfterDetach();
}

void CProxyParameter::UpdateProperty(CDescribe* record, CInterParameter*)
{
    if (record && record->typeDescribe == IDI_EDescribeOfParameter && m_node) {
        CValueEvent current;
        GetCurrentEvent(&current);
        current.m_State = static_cast<std::uint8_t>(current.m_State | kStateChanged);
        // Zero ticks mean that the parameter has no event yet. Otherwise the value is sent again,
        // marked as a state change, so that state consumers get it with the new properties; the
        // null correspondent keeps the echo filter out of it.
        if (current.m_Time.m_Ticks != 0)
            OnEvent(current, nullptr, 1);
    }
    if (m_window && (GetMode() & ParamModeProperty))
        DeliverRecord(ParamProperty, record);
}

void CProxyParameter::ConnectNotify(CDescribe* record)
{
    if (m_window && (GetMode() & ParamModeConnect))
        DeliverRecord(ParamConnect, record);
}

void CProxyParameter::DisconnectNotify(void*, CDescribe* record)
{
    if (m_window && (GetMode() & ParamModeDisconnect))
        DeliverRecord(ParamDisconnect, record);
}

// The answer returns as a window message, so a request without window and base message is refused
// with 0. The tag goes along with the request.
int CProxyParameter::RequestLastEvent(UINT_PTR tag)
{
    TreeLockGuard hold;
    if (!m_node || !m_node->Object() || !m_window || !m_base)
        return 0;
    return m_node->Object()->RequestLastEvent(this, tag);
}

int CProxyParameter::RequestInformation(UINT_PTR tag)
{
    TreeLockGuard hold;
    if (!m_node || !m_node->Object() || !m_window || !m_base)
        return 0;
    return m_node->Object()->RequestInformation(this, tag);
}

void CProxyParameter::LastEventAnswer(CQueryReply** reply) { DeliverReply(ParamLastEvent, reply); }
void CProxyParameter::InformationAnswer(CQueryReply** reply) { DeliverReply(ParamIoInfo, reply); }

int CProxyParameter::GetHistory(void* request, void* out)
{
    if (!m_node || !m_window || !m_base)
        return 0;
    int style = ReadHistoryStyle();
    IProxyServicePointHistory* client = gServicePointHistory.load();
    const bool clientExists = client && client->ClientExists();
    // Style 3 overrides the registry setting. It is chosen only when a client exists, which is why
    // the branch below can use `client` without testing it again.
    if (clientExists && project::get_mode_lgst(1) != 0)
        style = 3;
    if (style == 3) {
        nettrace::Common("style(3):GetHistory", nettrace::kBlue);
        return client->QueryLgst(request, out, this);
    }
    if (style == 2) {
        if (!clientExists) {
            nettrace::Common((std::string(kNotJoined.data()) + project::const_rt_tyvela()).c_str(), nettrace::kBlue);
            return 0;
        }
        // Reduces the client's answer to 1 or 0. Requests of this style are not added to
        // m_historyCount, which counts those given to the local source.
        return client->QueryHistory(request, this) != 0 ? 1 : 0;
    }
    IProxyHistorySource* source = gHistory.load();
    if (!source || !source->GetHistory(request, out, this))
        return 0;
    // Counts an accepted request; HistoryEof takes it off again, and AfterDetach aborts the source
    // if any are left.
    m_historyCount.fetch_add(1);
    return 1;
}

void CProxyParameter::History(CVectorEvent* vector)
{
    if (!vector)
        return;
    // Takes a hold on the vector for the message. The receiver gives it back, or the release below
    // does when there is no address or the delivery fails.
    vector->Capture(kHistoryPost.data());
    if (m_window && m_base && m_node &&
        Deliver(ParamHistory, reinterpret_cast<LPARAM>(vector), GetMode() & ParamModeQueued))
        return;
    CVectorEvent::Release(&vector, kHistoryNoAddress.data());
}

void CProxyParameter::HistoryEof(UINT queryNumber)
{
    // The payload is the query number itself and not a pointer, so a failed delivery leaves
    // nothing to free.
    if (m_window && m_base && m_node)
        Deliver(ParamHistoryEnd, queryNumber, GetMode() & ParamModeQueued);
    int count = m_historyCount.load();
    // Lowers the count by one but not below 0: 2 becomes 1, and 0 stays 0. It can already be 0
    // when the end belongs to a request of another style or follows a detach.
    while (count > 0 && !m_historyCount.compare_exchange_weak(count, count - 1)) {
    }
}

namespace {
int createProxy(int id, int, CDescribe*, void** out)
{
    // Both heaps are made ready before the first proxy exists, since the proxy itself and its
    // event blocks are allocated from them.
    EnsureNotificationHeaps();
    ProxyHeap().Create();
    return CreateOnHeap<CProxyParameter>(id, out, ProxyHeap());
}
const InterClassRegistrar kProxy(kClassProxyParameter, &createProxy);
} // namespace

// ---- queues

CContainer_deque_univerevent& ParameterQueueContainer()
{
    static CContainer_deque_univerevent container;
    return container;
}

CContainer_deque_univerevent& ListQueueContainer()
{
    static CContainer_deque_univerevent container;
    return container;
}

CContainer_deque_univerevent::~CContainer_deque_univerevent()
{
    for (auto& [key, queue] : m_queues) {
        // The payloads go first, because Destroy is given a queue that no longer owns anything.
        UtiliseEventQueue(queue);
        deque_univerevent::Destroy(queue);
    }
}

// Keeps one announcement per queue under way: 100 events that arrive before the window reads its
// queue cost one message. A failed post leaves m_bPosted false, so the next item tries again. True
// is returned even then, because the item is in the queue and its payload must not be freed by the
// caller.
bool CContainer_deque_univerevent::PostIfNeeded(deque_univerevent* queue, UINT message)
{
    if (!queue->m_bPosted)
        queue->m_bPosted = PostMessageA(queue->m_hWnd, message, 0, reinterpret_cast<LPARAM>(queue));
    return true;
}

bool CContainer_deque_univerevent::Enqueue(HWND window, UINT message, UINT_PTR word, DWORD kind, LPARAM payload)
{
    // Without a source the subscription is unknown, so items that come this way are always
    // appended and never replaced.
    return Enqueue(nullptr, window, message, word, kind, payload);
}

bool CContainer_deque_univerevent::Enqueue(const void* source, HWND window, UINT message, UINT_PTR word, DWORD kind,
                                           LPARAM payload)
{
    // Refused before anything is stored, so the payload stays with the caller.
    if (!IsWindow(window)) {
        ulvo::Tracer::traceCommonPage("deque:!IsWindow(hwnd)", ulvo::TraceColor(0));
        return false;
    }
    EnsureNotificationHeaps();
    std::lock_guard hold(m_mutex);
    // Creates an empty slot when the pair is new, which is why a failed Create has to erase it
    // again. A window with two base messages has two queues.
    deque_univerevent*& queue = m_queues[{window, message}];
    if (!queue) {
        queue = deque_univerevent::Create(this, ++m_sequence, window);
        if (!queue) {
            m_queues.erase({window, message});
            return false;
        }
    }
    if (!source || queue->size() < kCoalesceAbove) {
        if (!queue->push_back({word, kind, payload}))
            return false;
        return PostIfNeeded(queue, message);
    }
    // Behind by more than the bound: a plain value takes the place of its subscription's value
    // still waiting (nothing of the subscription came after it, so the order of what the
    // consumer sees of it is kept). A state change is never replaced, nor replaces anything.
    auto& latest = m_latest[queue];
    // The word is part of the key: after SetReaction changes a proxy's word, its values no longer
    // replace those waiting under the old one.
    const Subscriber key{source, word};
    const bool plainValue = kind == ParamValue && payload &&
                            !(reinterpret_cast<const CValueEvent*>(payload)->m_State & kStateChanged);
    if (plainValue) {
        if (auto found = latest.find(key); found != latest.end()) {
            // The stored index holds because items are only added at the end while the queue is in
            // the map. If value 7 waits at index 900 and 9 arrives, the block of 7 is freed and 9
            // takes index 900: the size is unchanged and the window sees just 9.
            deque_univerevent::Item& waiting = (*queue)[found->second];
            FreeEventBlock(reinterpret_cast<void*>(waiting.payload));
            waiting.payload = payload;
            m_coalesced.fetch_add(1, std::memory_order_relaxed);
            return PostIfNeeded(queue, message);
        }
    }
    if (!queue->push_back({word, kind, payload}))
        return false;
    // For the sequence value, state change, value, the state change erases the entry, so the
    // second value is appended behind it and does not jump ahead into the first one's place.
    if (plainValue)
        latest[key] = static_cast<DWORD>(queue->size() - 1);
    else
        latest.erase(key);
    return PostIfNeeded(queue, message);
}

// Call it with m_mutex held, whenever a queue leaves the map or its items change in another way.
// The map is keyed by address, so a leftover entry could be applied to a later queue created at
// the same address.
void CContainer_deque_univerevent::ForgetLatest(const deque_univerevent* queue) { m_latest.erase(queue); }

std::size_t CContainer_deque_univerevent::PendingCount(HWND window, UINT message)
{
    std::lock_guard hold(m_mutex);
    auto it = m_queues.find({window, message});
    return it == m_queues.end() || !it->second ? 0 : it->second->size();
}

bool CContainer_deque_univerevent::EnqueueList(HWND window, UINT baseMessage, UINT_PTR word, DWORD kind, LPARAM payload)
{
    return Enqueue(window, baseMessage + kBatch, word, kind, payload);
}

// Takes over a non-null queue on every path, also when it returns false for a dead window; the
// caller must not touch it afterwards.
bool CContainer_deque_univerevent::MergeQueue(HWND window, UINT message, deque_univerevent* queue)
{
    if (!queue)
        return false;
    if (!IsWindow(window)) {
        ulvo::Tracer::traceCommonPage("deque:!IsWindow(hwnd)", ulvo::TraceColor(0));
        UtiliseEventQueue(queue);
        deque_univerevent::Destroy(queue);
        return false;
    }
    std::lock_guard hold(m_mutex);
    deque_univerevent*& target = m_queues[{window, message}];
    if (target) {
        // What is merged has no subscription known here: nothing waiting may overtake it.
        ForgetLatest(target);
        for (const auto& item : *queue)
            target->push_back(item);
        // The items with their payload pointers now belong to the target, so the emptied shell is
        // destroyed without UtiliseEventQueue, which would free payloads still waiting there.
        deque_univerevent::Destroy(queue);
    } else {
        target = queue;
        target->m_pOwner = this;
        target->m_Sequence = ++m_sequence;
        target->m_hWnd = window;
        // A flag left from the queue's former window would keep PostIfNeeded from announcing it to
        // the new one.
        target->m_bPosted = FALSE;
    }
    return PostIfNeeded(target, message);
}

// Searches by pointer, since the message carries the queue and not its key. Afterwards the queue
// and its payloads are the caller's, and the next event for that window starts a new queue.
// Returns 0 when the queue is not in this container.
int CContainer_deque_univerevent::Detach(deque_univerevent* queue)
{
    std::lock_guard hold(m_mutex);
    for (auto it = m_queues.begin(); it != m_queues.end(); ++it) {
        if (it->second == queue) {
            m_queues.erase(it);
            ForgetLatest(queue);
            m_removed.fetch_add(1, std::memory_order_relaxed);
            return 1;
        }
    }
    ulvo::Tracer::traceCommonPage("deque:Detach(!deque_univerevent)", ulvo::TraceColor(0));
    return 0;
}

std::size_t CContainer_deque_univerevent::GetCount()
{
    std::lock_guard hold(m_mutex);
    return m_queues.size();
}

void CContainer_deque_univerevent::ReleaseOrphanQueues()
{
    // Takes one queue out per pass and frees it after the mutex is released, so other threads can
    // go on queueing. The search starts afresh each time because the map may have changed
    // meanwhile, and ends with a pass that finds no dead window.
    for (;;) {
        deque_univerevent* orphan = nullptr;
        HWND window = nullptr;
        {
            std::lock_guard hold(m_mutex);
            for (auto it = m_queues.begin(); it != m_queues.end(); ++it) {
                if (!IsWindow(it->first.first)) {
                    orphan = it->second;
                    window = it->first.first;
                    m_queues.erase(it);
                    ForgetLatest(orphan);
                    break;
                }
            }
        }
        if (!orphan)
            return;
        // Read now, because UtiliseEventQueue empties the queue before the trace line is written.
        const std::size_t count = orphan->size();
        UtiliseEventQueue(orphan);
        CString text;
        text.Format(cp1251(u8"deque: утилизация очереди для hWnd=%x на %d событий").data(),
                    static_cast<unsigned>(reinterpret_cast<UINT_PTR>(window)), static_cast<int>(count));
        ulvo::Tracer::traceCommonPage(text, ulvo::TraceColor(0x0000FF));
        deque_univerevent::Destroy(orphan);
        m_removed.fetch_add(1, std::memory_order_relaxed);
    }
}

// Frees what the items own but not the queue itself. `each`, if given, sees an item while its
// payload is still valid.
void CContainer_deque_univerevent::UtiliseEventQueue(deque_univerevent* queue, void (*each)(const deque_univerevent::Item&))
{
    if (!queue)
        return;
    for (const auto& item : *queue) {
        if (each)
            each(item);
        // A new kind with an allocated payload needs a case here. The default suits payloads that
        // own nothing, such as the record pointers of property and connect notices or the number
        // of a history end.
        switch (item.kind) {
        case ParamValue:
        case ParamState:
        case ParamBlink: FreeEventBlock(reinterpret_cast<void*>(item.payload)); break;
        case ParamHistory:
        case ParamVector: {
            auto* vector = reinterpret_cast<CVectorEvent*>(item.payload);
            CVectorEvent::Release(&vector, "Utilisation");
            break;
        }
        case ParamLastEvent:
        case ParamIoInfo: FreeReplyBlock(reinterpret_cast<CQueryReply*>(item.payload)); break;
        case 21: {
            auto* packet = reinterpret_cast<CItemHead*>(item.payload);
            FreeItem(&packet);
            break;
        }
        default: break;
        }
    }
    // Removes the items so that a second pass over the queue cannot free the same payloads again.
    queue->clear();
}
