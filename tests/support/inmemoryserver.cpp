// The server data component of the in-memory data server and the per-thread table in which each
// thread's list and parameter components find their server.
#include "tests/support/inmemoryinternal.h"

#include "runtime/cp1251literal.h"

#include <algorithm>
#include <cctype>

namespace inmemory::detail {

namespace {

// The calling thread's servers in the order they entered, with their devices. A server released on
// another thread leaves its entry behind; the serial tells it from a later server at the same
// address.
struct ControlEntry {
    ServerComponent* server;
    std::uint64_t serial;
    IIUDeviceImp* device;
};
thread_local std::vector<ControlEntry> tControlTable;

constexpr DWORD kVersion = 4096;
constexpr auto kUnknownKey = runtime::detail::cp1251(u8"Неизвестный ключ");

// The entry may point at a server that is already destroyed, so membership in the store's set is
// tested before serial() is called through the pointer. The order of the two tests must stay, and
// the store must be locked during the call.
bool isLive(const ControlEntry& entry)
{
    return state().servers.count(entry.server) != 0 && entry.server->serial() == entry.serial;
}

// A server that is already in the table keeps its place and only changes its device, so attaching
// a device does not alter which server comes first. A stale entry at the same address has another
// serial and is passed over.
void enter(ServerComponent* server, IIUDeviceImp* device)
{
    for (auto& entry : tControlTable) {
        if (entry.server == server && entry.serial == server->serial()) {
            entry.device = device;
            return;
        }
    }
    tControlTable.push_back({server, server->serial(), device});
}

} // namespace

ServerComponent::ServerComponent()
{
    StoreLock lock;
    auto& s = state();
    serial_ = s.nextSerial++;
    s.servers.insert(this);
    ++s.live;
    // The first server keeps this role until it is destroyed. After that the next one constructed
    // takes it; servers that already exist are not promoted.
    if (!s.processServer)
        s.processServer = this;
    enter(this, nullptr);
}

ServerComponent::~ServerComponent()
{
    StoreLock lock;
    auto& s = state();
    s.servers.erase(this);
    --s.live;
    if (s.processServer == this)
        s.processServer = nullptr;
    std::erase_if(tControlTable, [this](const ControlEntry& entry) { return entry.server == this; });
}

int ServerComponent::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    if (iid.number == IID_IUlvoUnknownNumber || iid.number == IID_IUlvoObjectNumber ||
        iid.number == IID_IUlvoServerDataNumber) {
        *out = this;
        AddRef();
        return 1;
    }
    *out = nullptr;
    return 0;
}

HRESULT ServerComponent::SetTag(UINT_PTR) { return 0; }

HRESULT ServerComponent::GetTag(UINT_PTR* out)
{
    if (out)
        *out = store().stationId();
    return 0;
}

HRESULT ServerComponent::Create()
{
    // There is no station gate to ask: the station is the store's.
    return static_cast<HRESULT>(store().stationId());
}

HRESULT ServerComponent::Open() { return 0; }
HRESULT ServerComponent::Close() { return 0; }
HRESULT ServerComponent::Destroy() { return 0; }

HRESULT ServerComponent::GetVersion(DWORD* out)
{
    if (out)
        *out = kVersion;
    return 1;
}

HRESULT ServerComponent::FindObject(DWORD id, int kind, CDescribe** out) { return findRecord(id, kind, out); }

HRESULT ServerComponent::AttachDevice(IIUDeviceImp* device)
{
    StoreLock lock;
    device_ = device;
    // The attaching thread may not be the one that constructed the server. Entering it here lets
    // bindings made on this thread find it too.
    enter(this, device);
    return 0;
}

// The result is 0 in every case; the answer is in stateOut and text, and either may be null. For
// example, "SyncRelay" is lowered to "syncrelay", found among the services and, straight after a
// store reset, answered with UlvoServiceNotNeeded.
HRESULT ServerComponent::QueryServiceState(const char* name, DWORD, int* stateOut, CString* text)
{
    std::string key = name ? name : "";
    for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    StoreLock lock;
    int answer = UlvoServiceFailing;
    CString message;
    if (key == "lasterror") {
        answer = lastError_.IsEmpty() ? UlvoServiceFailing : UlvoServiceWorking;
        message = lastError_;
    } else if (auto it = state().services.find(key); it != state().services.end()) {
        answer = it->second.first;
        message = it->second.second.c_str();
    } else {
        message = kUnknownKey.data();
    }
    if (stateOut)
        *stateOut = answer;
    if (text)
        *text = message;
    return 0;
}

void ServerComponent::setLastError(const CString& text)
{
    StoreLock lock;
    lastError_ = text;
}

IIUDeviceImp* ServerComponent::device() const
{
    StoreLock lock;
    return device_;
}

// Hands the caller a counted reference, while serverOfThread returns a borrowed pointer. Both need
// the store locked, so that a server cannot be destroyed between the liveness test and the AddRef.
ServerComponent* firstServerOfThread()
{
    for (const ControlEntry& entry : tControlTable) {
        if (isLive(entry)) {
            entry.server->AddRef();
            return entry.server;
        }
    }
    return nullptr;
}

ServerComponent* serverOfThread(IUlvoObject* object)
{
    for (const ControlEntry& entry : tControlTable)
        if (static_cast<IUlvoObject*>(entry.server) == object && isLive(entry))
            return entry.server;
    return nullptr;
}

bool processHasServer() { return state().processServer != nullptr; }

// Returns 0 whether or not a record was found, so callers must look at the pointer in out.
HRESULT findRecord(DWORD id, int kind, CDescribe** out)
{
    if (!out)
        return 0;
    StoreLock lock;
    Block* b = state().lookup(kind, id);
    *out = b ? b->record() : nullptr;
    return 0;
}

// The flag and the word come by reference so that they are read after the lock is taken. Passed by
// value, they would be read before it.
HRESULT readProxyWord(const bool& proxy, const DWORD& slot, DWORD* out)
{
    StoreLock lock;
    if (out)
        *out = proxy ? slot : 0;
    return 0;
}

ServerBinding::ServerBinding()
{
    StoreLock lock;
    server_ = firstServerOfThread();
}

ServerBinding::~ServerBinding()
{
    StoreLock lock;
    if (server_)
        server_->Release();
}

void ServerBinding::bind(IUlvoObject* server)
{
    StoreLock lock;
    if (ServerComponent* s = serverOfThread(server)) {
        // The new reference is taken before the old one is dropped, so binding again to the same
        // server cannot bring its count to zero. A server unknown to this thread leaves the
        // binding as it was.
        s->AddRef();
        if (server_)
            server_->Release();
        server_ = s;
    }
}

ServerComponent* ServerBinding::get() const
{
    StoreLock lock;
    return server_;
}

} // namespace inmemory::detail
