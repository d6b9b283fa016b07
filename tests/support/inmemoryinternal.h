#pragma once
// Inside the in-memory data server: the store's records, lists and runtime objects, the three
// component classes and the delivery of notifications. Everything here is guarded by the store's
// one lock (StoreLock), except the event-queue containers, which have their own.
#include "tests/support/inmemory.h"

#include "dataserver/net/interparameter.h"

#include "platform/winmsg/winmsg.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace inmemory::detail {

class ListComponent;
class ParameterComponent;
class ServerComponent;
struct List;

// Record flag bits that belong to the lists.
constexpr std::uint32_t kFlagRemoving = 0x1;
constexpr std::uint32_t kFlagMarked = 0x20000000;
constexpr std::uint32_t kFlagAppended = 0x40000000;
constexpr std::uint32_t kFlagWritten = 0x80000000;

// One record: its bytes (what consumers point at) and its last committed image.
struct Block {
    std::unique_ptr<std::byte[]> bytes;
    std::unique_ptr<std::byte[]> committed;
    unsigned size = 0;
    List* list = nullptr; // null once deleted
    std::optional<std::pair<int, DWORD>> indexed; // its runtime object's key while indexed

    CDescribe* record() const { return reinterpret_cast<CDescribe*>(bytes.get()); }
    DWORD key() const { return record()->idRecord; }
};

struct List {
    CGID_List id;
    const CGID_List* fixed = nullptr; // a fixed list follows its identifier's current value
    EInterface itemType = IDI_ENonDescribe;
    std::vector<Block*> records;
    // The records by identifier, so that a change finds its record without a scan.
    std::unordered_map<DWORD, Block*> byKey;
    std::vector<ListComponent*> views;
    DWORD nextId = 0;
    std::optional<std::string> refusal;

    CGID_List identifier() const { return fixed ? *fixed : id; }
};

// The data server's own runtime object of a parameter record (its state translator), which the
// store runs values through when Store::setRealRuntime is on.
struct RuntimeRelease {
    void operator()(CInterParameter* object) const
    {
        object->Close();
        object->ReleaseObject();
    }
};

// A runtime object: what parameter components attach to.
struct Node {
    int kind = 0;
    DWORD id = 0;
    std::optional<CValueEvent> event; // the last event fired
    DWORD lockStream = 0;
    std::vector<ParameterComponent*> proxies;
    std::unique_ptr<CInterParameter, RuntimeRelease> runtime; // while the real runtime is on
};

struct PendingHistory {
    HistoryRequest request;
    ParameterComponent* requester = nullptr;
    std::uint64_t requesterSerial = 0;
};

// The store's recursive lock. Sent notifications made under it go out when the outermost holder
// of the calling thread leaves it. (The two functions are the runtime's record lock.)
void lockStore();
void unlockStore();
class StoreLock {
public:
    StoreLock();
    ~StoreLock();
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
};

// ---- delivery (inmemoryqueue.cpp)

enum class Payload { None, Event, Vector, Reply };

// A copy of the event in a block of the value-event heap (null when the heap has no room).
CValueEvent* newEventBlock(const CValueEvent& event);
// Frees a payload as its receiver would.
void freePayload(Payload kind, LPARAM payload);
// The payload type of a parameter notification offset (list notifications carry none).
Payload payloadOf(UINT offset);
// Creates the value-event and event-queue heaps where the runtime has not.
void ensureHeaps();

// The per-window event queues of one kind of sender (lists or parameters).
class QueueContainer final : public IOwner_deque_univerevent {
public:
    // Appends (word, kind, payload) to the queue of (window, message) and posts the message once
    // per batch. False when the window does not exist or the queue cannot grow (the caller
    // keeps the payload).
    bool enqueue(HWND window, UINT message, UINT_PTR word, DWORD kind, LPARAM payload);
    int Detach(deque_univerevent* queue) override;
    void Finished(deque_univerevent*) override {}
    // Frees the queues whose window is gone, with their payloads.
    void releaseOrphans();

private:
    std::mutex mutex_;
    std::map<std::pair<HWND, UINT>, deque_univerevent*> queues_;
    DWORD sequence_ = 0;
};
QueueContainer& listQueues();
QueueContainer& parameterQueues();

// Sends after the store lock is left (see StoreLock).
void deferSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void flushSends();

// ---- components

template <class Interface>
class Counted : public Interface {
public:
    int AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    int Release() override
    {
        const int left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0)
            delete this;
        return left;
    }

protected:
    Counted() = default;
    virtual ~Counted() = default;

private:
    std::atomic<int> refs_{1};
};

class ServerComponent final : public Counted<IUlvoServerData> {
public:
    ServerComponent();
    ~ServerComponent() override;

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
#include "dataserver/store/components/serverdataslots.inc"

    // The last error given by a component of this server.
    void setLastError(const CString& text);
    IIUDeviceImp* device() const;
    std::uint64_t serial() const { return serial_; }

private:
    std::uint64_t serial_ = 0;
    CString lastError_;
    IIUDeviceImp* device_ = nullptr;
};

// The server of the calling thread's table that a new list or parameter component binds to (with
// a reference added), or null.
ServerComponent* firstServerOfThread();
// The server component behind `object` when it is one present in the calling thread's table.
ServerComponent* serverOfThread(IUlvoObject* object);
// Whether the process has a server (lists can be found).
bool processHasServer();
// FindObject of the three components: the record of the runtime object, or null.
HRESULT findRecord(DWORD id, int kind, CDescribe** out);
// What a list or parameter component keeps only while it has its proxy (its reaction, mode and
// caller words): `edit` runs under the store's lock when it has one; the answer is 0. A word read
// without the proxy is 0.
template <class Edit>
HRESULT whileProxy(const bool& proxy, Edit edit)
{
    StoreLock lock;
    if (proxy)
        edit();
    return 0;
}
HRESULT readProxyWord(const bool& proxy, const DWORD& slot, DWORD* out);

// The server that a list or parameter component is bound to, with one reference held: the first
// of the calling thread's table when the component is made, then the one that SetServer names.
// Each call takes the store's lock.
class ServerBinding {
public:
    ServerBinding();
    ~ServerBinding();
    ServerBinding(const ServerBinding&) = delete;
    ServerBinding& operator=(const ServerBinding&) = delete;

    // SetServer: binds to `server` when it is a server component present in the calling thread's
    // table; otherwise nothing changes.
    void bind(IUlvoObject* server);
    // The bound server (no reference added), or null.
    ServerComponent* get() const;

private:
    ServerComponent* server_ = nullptr;
};

class ListComponent final : public Counted<IUlvoListOfItems> {
public:
    ListComponent();
    ~ListComponent() override;

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
#include "dataserver/store/components/listofitemsslots.inc"

    // List notifications from the store (under the lock). `creator` is the view that asked for
    // a new record (it becomes current there).
    void onAppend(Block* block, const ListComponent* creator);
    void onReattach(Block* block);
    void onChange(Block* block);
    void onDelete(Block* block);

private:
    struct Entry {
        DWORD key = 0xFFFFFFFFu; // -1: released
        DWORD data = 0;
        DWORD aux = 0;
        Block* block = nullptr;  // null once the record left the view
    };
    enum class How { None, Send, Post };

    void resetProxy();
    void bind(List* list);
    void unbind();
    void refilter();
    bool passes(const Block* block) const;
    DWORD wordAt(const Block* block, int offset) const;
    Entry makeEntry(Block* block) const;
    // The only ways the items change, so that the index by key follows them.
    void pushEntry(Block* block);
    void emptyEntry(int index);
    void clearEntries();
    int indexOfLive(DWORD key) const;
    int indexOfAny(DWORD key) const;
    Block* currentBlock() const;
    void notify(UINT offset, LPARAM lParam, How how);
    How howFor(UINT offset, bool walk) const;
    HRESULT navigate(int index, bool makeCurrent, CDescribe** out);
    HRESULT mark(bool on);
    HRESULT refuseOrGo(List** list);
    void setLastError(const CString& text);
    void dropFilters();

    UINT_PTR tag_ = static_cast<UINT_PTR>(-1);
    CGID_List listId_{0xFFFFFFFFu, 0xFFFFFFFFu};
    ServerBinding server_;
    CString lastError_;
    CString name_;

    // The proxy: the view of one list.
    bool proxy_ = false;
    List* list_ = nullptr; // while bound
    std::vector<Entry> entries_;
    std::unordered_map<DWORD, int> live_; // key -> index of the item that still has its record
    int current_ = -1;
    int itemCount_ = 0;
    HWND window_ = nullptr;
    UINT base_ = 0;
    UINT_PTR word_ = 0;
    UINT mode_ = 0;
    int dataOffset_ = -1;
    int auxOffset_ = -1;
    DWORD viewData_ = 0xFFFFFFFFu;
    DWORD viewAux_ = 0xFFFFFFFFu;
    CFilterUINT* filter_ = nullptr;
    IFilterUser* userFilter_ = nullptr;
};

class ParameterComponent final : public Counted<IUlvoParameter> {
public:
    ParameterComponent();
    ~ParameterComponent() override;

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
#include "dataserver/store/components/parameterslots.inc"

    // From the store (under the lock): the object's notifications to this proxy.
    void onEvent(const CValueEvent& event, const ParameterComponent* correspondent);
    void onVector(const CVectorEvent& vector, const ParameterComponent* correspondent);
    void onBlink(const CValueEvent& event, const ParameterComponent* correspondent);
    void onProperty(Block* block);
    void onConnect(Block* block);
    void onDisconnect(Block* block);
    // History answers for a request of this proxy; false when it cannot deliver.
    bool deliverHistory(CVectorEvent* vector);
    bool deliverHistoryEnd(UINT idRequest);

    std::uint64_t serial() const { return serial_; }
    // Whether a value fired by `correspondent` (another component, or none) reaches this one.
    bool accepts(const ParameterComponent* correspondent) const;

private:
    HRESULT Bind(int kind, DWORD id);
    HRESULT history(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted, int type);
    HRESULT fire(const CValueEvent* event, bool route);
    HRESULT fireVector(CVectorEvent* vector, bool route);
    // -1: deliver locally; -2: drop; otherwise the routing identifier.
    long long routing() const;
    // Posts (or queues) base + offset with the payload; frees the payload when that fails.
    void deliver(UINT offset, LPARAM payload);
    void attach();
    void detach();
    Block* boundBlock() const;

    std::uint64_t serial_;
    DWORD id_ = 0xFFFFFFFFu;
    int kind_ = UlvoBindNone;
    ServerBinding server_;
    CString name_;

    bool proxy_ = false;
    Node* node_ = nullptr; // while open
    HWND window_ = nullptr;
    UINT base_ = 0;
    UINT_PTR word_ = 0;
    DWORD mode_ = 0;
    DWORD data_ = 0;
    DWORD dataAux_ = 0;
    int pendingHistory_ = 0;
};

} // namespace inmemory::detail

struct inmemory::Store::Impl {
    mutable std::recursive_mutex mutex;

    std::vector<std::unique_ptr<detail::Block>> blocks; // every record made, kept until reset
    std::vector<std::unique_ptr<detail::List>> lists;   // the fixed lists first
    std::map<std::pair<int, DWORD>, detail::Block*> index;
    std::map<std::pair<int, DWORD>, std::unique_ptr<detail::Node>> nodes;
    std::vector<detail::PendingHistory> history;
    std::uint64_t nextHistory = 1;
    std::function<void(const HistoryRequest&)> historyHandler;
    std::set<DWORD> refusedHistory; // parameter identifiers whose queries are refused
    std::vector<RoutedEvent> routed;
    std::optional<std::string> refusal; // every list
    DWORD stationId = 1;
    unsigned syncRelay = 0;
    std::map<std::string, std::pair<int, std::string>> services; // lower-case name
    DWORD nextListNumber = 0x1000;
    bool realRuntime = false;

    std::atomic<int> live{0};
    std::uint64_t nextSerial = 1;
    std::set<detail::ServerComponent*> servers;
    detail::ServerComponent* processServer = nullptr;
    std::set<detail::ParameterComponent*> parameters;

    Impl();
    void clear();

    detail::List* findList(const CGID_List& id) const;
    detail::List* makeList(const CGID_List& id, EInterface itemType);
    // Appends a record image to the list: committed (views told of an added record) or, for a
    // new item, left uncommitted with the appended mark (views take it without notification).
    detail::Block* append(detail::List* list, const CDescribe& image, bool commit, const detail::ListComponent* creator);
    // Commits a record: views told of the change (or of the addition when it carries the
    // appended mark) and the object's subscribers of its new record.
    void commit(detail::Block* block, bool write);
    void erase(detail::Block* block);
    detail::Block* blockOf(const CGID_List& list, DWORD id) const;
    void reindex(detail::Block* block);
    detail::Block* lookup(int kind, DWORD id) const;
    detail::Node* node(int kind, DWORD id, bool create);
    // The object's current event: the last one fired, else its record's last event, else zero.
    CValueEvent currentEvent(const detail::Node* node) const;
    void fire(detail::Node* node, const CValueEvent& event, const detail::ParameterComponent* correspondent);
    void fire(detail::Node* node, const CVectorEvent& vector, const detail::ParameterComponent* correspondent);
    // The parameter's state translator when the real runtime is on and the node is a parameter
    // with a record it can serve (made or remade on its record), else null.
    CInterParameter* runtimeOf(detail::Node* node);
    std::optional<std::string> refusalOf(const detail::List* list) const;
};

namespace inmemory::detail {
// The store's state (the caller holds StoreLock).
Store::Impl& state();
} // namespace inmemory::detail
