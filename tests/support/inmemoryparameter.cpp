// The parameter component of the in-memory data server: a binding to one runtime object with the
// notifications of a parameter proxy.
#include "tests/support/inmemoryinternal.h"

#include "runtime/cp1251literal.h"

#include <algorithm>
#include <cstring>

namespace inmemory::detail {

namespace {
constexpr auto kParameterName = runtime::detail::cp1251(u8"[пар]");
constexpr auto kVectorCopy = runtime::detail::cp1251(u8"Уведомление прокси");
constexpr auto kFailedDelivery = runtime::detail::cp1251(u8"неудачная доставка");

constexpr DWORD kEventModes = ParamModeValue | ParamModeState | ParamModeVector;
constexpr DWORD kModeOwnBits = 0xFFFF;
constexpr std::uint32_t kInputString = 855;
constexpr std::uint32_t kRouteBit = 0x20000000;
constexpr DWORD kRequesterStationBit = 0x8000;

// The FindObject kind of a binding kind; -1 for none.
int objectKind(int bindKind)
{
    switch (bindKind) {
    case UlvoBindInput: return UlvoGidInput;
    case UlvoBindParameter: return UlvoGidParameter;
    case UlvoBindStation: return UlvoGidStation;
    case UlvoBindIUDevice: return UlvoGidIUDevice;
    case UlvoBindGroupUser: return UlvoGidGroupUser;
    case UlvoBindFolder: return UlvoGidFolder;
    default: return -1;
    }
}

CString nameOf(int kind, DWORD id)
{
    CString text;
    switch (kind) {
    case UlvoBindInput: {
        CGID_Input gid;
        gid.AsRef() = id;
        gid.String(text);
        return text + " [inp]";
    }
    case UlvoBindParameter: {
        CGID_Par gid;
        gid.AsRef() = id;
        gid.String(text);
        return text + " [par]";
    }
    case UlvoBindIUDevice: {
        CGID_IUDevice gid;
        gid.AsRef() = id;
        return gid.String() + " [iudevice]";
    }
    case UlvoBindStation: text.Format("%d [station]", static_cast<int>(id)); return text;
    case UlvoBindGroupUser: text.Format("%d [groupuser]", static_cast<int>(id)); return text;
    case UlvoBindFolder: text.Format("%d [folder]", static_cast<int>(id)); return text;
    default: return text;
    }
}
} // namespace

ParameterComponent::ParameterComponent()
{
    StoreLock lock;
    auto& s = state();
    serial_ = s.nextSerial++;
    s.parameters.insert(this);
    ++s.live;
    name_ = kParameterName.data();
}

ParameterComponent::~ParameterComponent()
{
    StoreLock lock;
    detach();
    auto& s = state();
    s.parameters.erase(this);
    --s.live;
}

int ParameterComponent::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    if (iid.number == IID_IUlvoUnknownNumber || iid.number == IID_IUlvoObjectNumber ||
        iid.number == IID_IUlvoParameterNumber) {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

// ---- life of the proxy

HRESULT ParameterComponent::Create()
{
    StoreLock lock;
    detach();
    proxy_ = true;
    window_ = nullptr;
    base_ = 0;
    word_ = 0;
    mode_ = 0;
    data_ = dataAux_ = 0;
    return 0;
}

HRESULT ParameterComponent::Open()
{
    StoreLock lock;
    if (!proxy_)
        return 0;
    detach();
    const int kind = objectKind(kind_);
    if (kind < 0)
        return 0;
    name_ = nameOf(kind_, id_);
    // There is no station 0.
    if (kind_ == UlvoBindStation && id_ == 0)
        return 0;
    node_ = state().node(kind, id_, true);
    attach();
    return 0;
}

HRESULT ParameterComponent::Close()
{
    StoreLock lock;
    detach();
    return 0;
}

HRESULT ParameterComponent::Destroy()
{
    StoreLock lock;
    detach();
    proxy_ = false;
    return 0;
}

void ParameterComponent::attach()
{
    node_->proxies.push_back(this);
    if (Block* b = boundBlock())
        onConnect(b);
    // The current value, marked as a state change, goes to this window only when it reflects
    // its own events.
    if (window_) {
        CValueEvent event = state().currentEvent(node_);
        event.m_State = static_cast<std::uint8_t>(event.m_State | EventStateChanged);
        event.m_Time = CTimeUlvo::GetServerTime();
        onEvent(event, this);
    }
}

void ParameterComponent::detach()
{
    if (!node_)
        return;
    std::erase(node_->proxies, this);
    if (Block* b = boundBlock())
        onDisconnect(b);
    // Open history requests of this binding are given up.
    auto& history = state().history;
    std::erase_if(history, [this](const PendingHistory& p) { return p.requester == this; });
    pendingHistory_ = 0;
    node_ = nullptr;
}

HRESULT ParameterComponent::Bind(int kind, DWORD id)
{
    StoreLock lock;
    kind_ = kind;
    id_ = id;
    return 0;
}
HRESULT ParameterComponent::SetTag(UINT_PTR) { return 0; }
HRESULT ParameterComponent::GetTag(UINT_PTR*) { return 0; }

Block* ParameterComponent::boundBlock() const { return node_ ? state().lookup(node_->kind, node_->id) : nullptr; }

// ---- record

HRESULT ParameterComponent::GetItemType(int* out)
{
    StoreLock lock;
    const Block* b = boundBlock();
    if (out)
        *out = b ? b->record()->typeDescribe : kUlvoNoItemType;
    return 0;
}

HRESULT ParameterComponent::GetDescribe(CDescribe** out)
{
    StoreLock lock;
    const Block* b = boundBlock();
    if (out)
        *out = b ? b->record() : nullptr;
    return 0;
}

HRESULT ParameterComponent::Refresh()
{
    StoreLock lock;
    if (Block* b = boundBlock())
        state().commit(b, false);
    return 0;
}

HRESULT ParameterComponent::GetLinkedDescribe(CDescribe** out)
{
    // The in-memory server keeps no links between objects.
    if (out)
        *out = nullptr;
    return 0;
}

// ---- reaction, mode, words

HRESULT ParameterComponent::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    return whileProxy(proxy_, [&] {
        window_ = window;
        base_ = baseMessage;
        word_ = word;
    });
}

HRESULT ParameterComponent::SetMode(DWORD flags)
{
    return whileProxy(proxy_, [&] { mode_ = (mode_ & kModeOwnBits) | (flags & ~kModeOwnBits); });
}

HRESULT ParameterComponent::GetMode(DWORD* out) { return readProxyWord(proxy_, mode_, out); }

HRESULT ParameterComponent::SetData(DWORD word) { return whileProxy(proxy_, [&] { data_ = word; }); }

HRESULT ParameterComponent::GetData(DWORD* out) { return readProxyWord(proxy_, data_, out); }

HRESULT ParameterComponent::SetDataAux(DWORD word) { return whileProxy(proxy_, [&] { dataAux_ = word; }); }

HRESULT ParameterComponent::GetDataAux(DWORD* out) { return readProxyWord(proxy_, dataAux_, out); }

// ---- notifications

bool ParameterComponent::accepts(const ParameterComponent* correspondent) const
{
    return window_ && (correspondent != this || (mode_ & ParamModeReflectFired));
}

void ParameterComponent::deliver(UINT offset, LPARAM payload)
{
    const Payload kind = payloadOf(offset);
    bool delivered = false;
    if (window_ && IsWindow(window_)) {
        if (mode_ & ParamModeQueued)
            delivered = parameterQueues().enqueue(window_, base_ + NotifyBatch, word_, offset, payload);
        else
            delivered = PostMessageA(window_, base_ + offset, word_, payload) != FALSE;
    }
    if (delivered)
        return;
    if (kind == Payload::Vector) {
        auto* vector = reinterpret_cast<CVectorEvent*>(payload);
        CVectorEvent::Release(&vector, kFailedDelivery.data());
    } else {
        freePayload(kind, payload);
    }
}

void ParameterComponent::onEvent(const CValueEvent& event, const ParameterComponent* correspondent)
{
    if (!accepts(correspondent) || !(mode_ & kEventModes))
        return;
    UINT offset;
    if (mode_ & ParamModeValue)
        offset = ParamValue;
    else if ((mode_ & ParamModeState) && (event.m_State & EventStateChanged))
        offset = ParamState;
    else
        return; // vectors only: single events are not delivered
    if (CValueEvent* block = newEventBlock(event))
        deliver(offset, reinterpret_cast<LPARAM>(block));
}

void ParameterComponent::onVector(const CVectorEvent& vector, const ParameterComponent* correspondent)
{
    if (vector.IsEmpty() || !accepts(correspondent) || !(mode_ & kEventModes))
        return;
    if (mode_ & ParamModeVector) {
        if (CVectorEvent* copy = CVectorEvent::Create(vector, kVectorCopy.data()))
            deliver(ParamVector, reinterpret_cast<LPARAM>(copy));
        return;
    }
    for (unsigned i = 0; i < vector.Count(); ++i)
        onEvent(vector[i], correspondent);
}

void ParameterComponent::onBlink(const CValueEvent& event, const ParameterComponent* correspondent)
{
    if (!accepts(correspondent) || !(mode_ & ParamModeBlink))
        return;
    if (CValueEvent* block = newEventBlock(event))
        deliver(ParamBlink, reinterpret_cast<LPARAM>(block));
}

void ParameterComponent::onProperty(Block* block)
{
    if (window_ && (mode_ & ParamModeProperty))
        deliver(ParamProperty, reinterpret_cast<LPARAM>(block->record()));
    if (block->record()->typeDescribe == IDI_EDescribeOfParameter && node_) {
        CValueEvent event = state().currentEvent(node_);
        event.m_State = static_cast<std::uint8_t>(event.m_State | EventStateChanged);
        if (event.m_Time != 0)
            onEvent(event, nullptr);
    }
}

void ParameterComponent::onConnect(Block* block)
{
    if (window_ && (mode_ & ParamModeConnect))
        deliver(ParamConnect, reinterpret_cast<LPARAM>(block->record()));
}

void ParameterComponent::onDisconnect(Block* block)
{
    if (window_ && (mode_ & ParamModeDisconnect))
        deliver(ParamDisconnect, reinterpret_cast<LPARAM>(block->record()));
}

// ---- values

long long ParameterComponent::routing() const
{
    const Block* b = boundBlock();
    if (!b || (kind_ != UlvoBindInput && kind_ != UlvoBindParameter))
        return -1;
    const CDescribe* r = b->record();
    const bool marked = r->status & kRouteBit;
    if (r->typeDescribe == IDI_EDescribeOfInput) {
        const auto* input = static_cast<const CDescribeOfInput*>(r);
        if (static_cast<std::uint32_t>(input->type) != kInputString)
            return -1;
        const DWORD id = input->gidParameter.AsValue();
        return marked && (id & 0xFFFF) != 0xFFFF ? static_cast<long long>(id) : -2;
    }
    if (r->typeDescribe == IDI_EDescribeOfParameter) {
        const auto* parameter = static_cast<const CDescribeOfParameter*>(r);
        if (parameter->type != CDescribeOfParameter::TypeString)
            return -1;
        return marked ? static_cast<long long>(id_) : -2;
    }
    return -1;
}

HRESULT ParameterComponent::fire(const CValueEvent* event, bool route)
{
    StoreLock lock;
    if (!event || !node_)
        return 0;
    const long long target = route ? routing() : -1;
    if (target == -1) {
        state().fire(node_, *event, this);
    } else if (target >= 0 && state().syncRelay != 0) {
        // The synchronisation service takes the event (without it, it is dropped).
        state().routed.push_back({static_cast<DWORD>(target), *event});
    }
    return 0;
}

HRESULT ParameterComponent::fireVector(CVectorEvent* vector, bool route)
{
    StoreLock lock;
    if (!vector || vector->IsEmpty() || !node_)
        return 0;
    const long long target = route ? routing() : -1;
    if (target == -1)
        state().fire(node_, *vector, this);
    else if (target >= 0 && state().syncRelay != 0)
        state().routed.push_back({static_cast<DWORD>(target), *vector->Last()});
    return 0;
}

HRESULT ParameterComponent::Fire(const CValueEvent* event) { return fire(event, true); }
HRESULT ParameterComponent::FireDirect(const CValueEvent* event) { return fire(event, false); }
HRESULT ParameterComponent::FireEvent(CVectorEvent* vector) { return fireVector(vector, true); }
HRESULT ParameterComponent::FireEventDirect(CVectorEvent* vector) { return fireVector(vector, false); }

HRESULT ParameterComponent::GetLastEvent(CValueEvent* out)
{
    StoreLock lock;
    if (out)
        *out = node_ ? state().currentEvent(node_) : CValueEvent(0, 0, 0, 0);
    return 0;
}

HRESULT ParameterComponent::FireBlink(int flag)
{
    StoreLock lock;
    if (!node_)
        return 0;
    CValueEvent event = state().currentEvent(node_);
    event.m_State = static_cast<std::uint8_t>(flag ? (event.m_State | EventBlink) : (event.m_State & ~EventBlink));
    node_->event = event;
    for (ParameterComponent* proxy : std::vector(node_->proxies))
        proxy->onBlink(event, this);
    return 0;
}

HRESULT ParameterComponent::LockStream(DWORD word)
{
    StoreLock lock;
    if (!node_)
        return 1;
    node_->lockStream = word;
    return 0;
}

HRESULT ParameterComponent::QueryLastEvent(int* out, UINT word)
{
    StoreLock lock;
    if (out)
        *out = 0;
    if (!node_ || !window_ || !base_ || !boundBlock())
        return 0;
    void* block = HeapAlloc(CValueEvent::sm_Heap, HEAP_ZERO_MEMORY, sizeof(CQueryReply));
    if (!block)
        return 0;
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    auto* reply = static_cast<CQueryReply*>(block);
    reply->answer = newEventBlock(state().currentEvent(node_));
    reply->tag = word;
    reply->requester = this;
    reply->node = node_;
    deliver(ParamLastEvent, reinterpret_cast<LPARAM>(reply));
    if (out)
        *out = 1;
    return 0;
}

HRESULT ParameterComponent::QueryIoInfo(int* out, UINT)
{
    // The in-memory server has no input-output information to give.
    if (out)
        *out = 0;
    return 0;
}

// ---- history

HRESULT ParameterComponent::history(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted,
                                    int type)
{
    if (accepted)
        *accepted = 0;
    std::function<void(const HistoryRequest&)> handler;
    HistoryRequest request;
    {
        StoreLock lock;
        if (!proxy_ || !range || kind_ != UlvoBindParameter || !node_ || !window_ || !base_)
            return 0;
        DWORD id = id_;
        if ((id & 0xFFFF) == 0)
            id |= static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo) | kRequesterStationBit;
        auto& s = state();
        if (s.refusedHistory.count(id))
            return 0;
        request.serial = s.nextHistory++;
        request.parameter = id;
        request.range = *range;
        request.idRequest = idRequest;
        request.type = type;
        request.value = value;
        s.history.push_back({request, this, serial_});
        ++pendingHistory_;
        handler = s.historyHandler;
        if (accepted)
            *accepted = 1;
    }
    if (handler)
        handler(request);
    return 0;
}

HRESULT ParameterComponent::QueryHistory(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted)
{
    return history(range, idRequest, value, accepted, 1);
}

HRESULT ParameterComponent::QueryHistorySegment(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value,
                                                int* accepted)
{
    return history(range, idRequest, value, accepted, 0);
}

HRESULT ParameterComponent::QueryHistoryOutflow(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value,
                                                int* accepted)
{
    return history(range, idRequest, value, accepted, 2);
}

HRESULT ParameterComponent::GetPendingHistory(int* out)
{
    StoreLock lock;
    if (out)
        *out = pendingHistory_;
    return 0;
}

bool ParameterComponent::deliverHistory(CVectorEvent* vector)
{
    if (!node_ || !window_ || !base_ || !IsWindow(window_))
        return false;
    if (mode_ & ParamModeQueued)
        return parameterQueues().enqueue(window_, base_ + NotifyBatch, word_, ParamHistory,
                                         reinterpret_cast<LPARAM>(vector));
    return PostMessageA(window_, base_ + ParamHistory, word_, reinterpret_cast<LPARAM>(vector)) != FALSE;
}

bool ParameterComponent::deliverHistoryEnd(UINT idRequest)
{
    if (pendingHistory_ > 0)
        --pendingHistory_;
    if (!node_ || !window_ || !base_ || !IsWindow(window_))
        return false;
    if (mode_ & ParamModeQueued)
        return parameterQueues().enqueue(window_, base_ + NotifyBatch, word_, ParamHistoryEnd, idRequest);
    return PostMessageA(window_, base_ + ParamHistoryEnd, word_, idRequest) != FALSE;
}

// ---- server

HRESULT ParameterComponent::FindObject(DWORD id, int kind, CDescribe** out) { return findRecord(id, kind, out); }

HRESULT ParameterComponent::SetServer(IUlvoObject* server)
{
    server_.bind(server);
    return 0;
}

IUlvoServerData* ParameterComponent::GetServerData() { return server_.get(); }
IUlvoObject* ParameterComponent::GetServerObject() { return server_.get(); }

CString ParameterComponent::GetName()
{
    StoreLock lock;
    return name_;
}

} // namespace inmemory::detail
