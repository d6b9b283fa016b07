#pragma once
// Parameter proxies: the data server's end of one subscription to one runtime object. A proxy
// hangs on the object's node of the runtime object tree (dataserver/supervision/treeobject.h),
// receives every event, vector and record notification that the parameter runtime fans out there,
// and turns the ones its consumer asked for into window messages: base message + offset, wParam
// the consumer's word, lParam a payload that passes to the receiver (offsets, mode bits and
// payload ownership in dataserver/store/notifications.h). It carries the consumer's writes and
// requests the other way, and keeps the demand level of its node.
//
//   CProxyParameterBase   the base of every parameter proxy; the network proxies of the links
//                         between stations derive from it (GetKind 1 and 2, OpenFar, CloseFar,
//                         OnCommand, ChangeMode)
//   CProxyParameter       the local consumer proxy (class 64), what the parameter component
//                         (IUlvoParameter) forwards to
//   CContainer_deque_univerevent  the per-window event queues of queued mode
//
// Usage by the parameter component:
//     CProxyParameter* p = CreateInterObjAs<CProxyParameter>(kClassProxyParameter, kIdProxyParameter);
//     p->SetMode(ParamModeValue); p->SetReaction(window, base, word);
//     p->Attach(TreeObject()->FindOrCreateParameterNode(id));
//     ... p->FireEvent(&event) ... p->Detach(1); p->ReleaseObject();
//
// Failures: a notification that cannot be posted (no window, full queue) is traced on the common
// page in the error colour with its fixed text and the system's text, and its payload is freed
// here; the proxy goes on.
//
// Threads: proxies are called on the threads that deliver events, with the tree lock held by the
// runtime; Attach, Detach and demand changes take the lock themselves. Posting needs no lock; the
// window may live on any thread.
#include "dataserver/net/historyrequest.h"
#include "dataserver/net/interparameter.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

class CTreeObjectNode;

// Class number of the local consumer proxy and the interface ids of proxies.
constexpr int kClassProxyParameter = 64;
enum : int { kIdInterProxyParameter = 550, kIdProxyParameter = 551 };

// Kinds of proxy (GetKind).
enum : int { kProxyLocal = 0, kProxyNetwork = 1, kProxyFarNetwork = 2 };

class DATANEXUS_API CProxyParameterBase : public CInterCounted<CInter> {
public:
    int QueryObject(int id, void** out) override;

    virtual int IsReady() { return 1; }
    // Leaves the node (unless the server is closing); 0.
    virtual int Detach(int flag);
    int IsAttached() const { return m_flags.load(std::memory_order_relaxed) & 1; }
    // Joins the node: 1, or 0 when already attached or the node is null.
    virtual int Attach(CTreeObjectNode* node);
    virtual int OpenFar() { return 0; }
    virtual int CloseFar() { return 0; }
    virtual int JoinNode();
    virtual int LeaveNode();
    virtual void BeforeAttach() {}
    virtual void AfterAttach() {}
    virtual void BeforeDetach() {}
    virtual void AfterDetach();
    // The upper 16 bits of `mode` become the consumer's mode; the demand follows.
    virtual void SetMode(DWORD mode);
    DWORD GetMode() const { return m_flags.load(std::memory_order_relaxed); }
    // Where notifications go; (null, 0, 0) stops them. Answers 1.
    virtual int SetReaction(HWND window, UINT baseMessage, UINT_PTR word);
    void SetId(DWORD id) { m_id = id; }
    void SetFarId(DWORD id) { m_farId = id; }
    DWORD GetId() const { return m_id; }
    DWORD GetFarId() const { return m_farId; }
    // The node's record type code, 100 without node or record.
    int GetItemType() const;
    CDescribe* GetDescribe() const;
    virtual int WriteRecord();
    // Notifications from the node and the runtime.
    virtual void UpdateProperty(CDescribe* record, CInterParameter* object);
    virtual void ConnectNotify(CDescribe* record);
    virtual void DisconnectNotify(void* unused, CDescribe* record);
    virtual int OnEvent(const CValueEvent& event, CProxyParameterBase* correspondent, int downstream);
    virtual int OnVector(const CVectorEvent* vector, CProxyParameterBase* correspondent, int downstream);
    // Writes into the node's object with this proxy as correspondent; 1.
    virtual int FireEvent(CValueEvent* event);
    virtual int FireEventUpstream(CValueEvent* event);
    virtual int FireVector(CVectorEvent* vector);
    virtual int FireVectorUpstream(CVectorEvent* vector);
    // Time, value and state of the object's current event (the extra byte stays); 1.
    virtual int GetCurrentEvent(CValueEvent* out);
    virtual int RequestLastEvent(UINT_PTR) { return 0; }
    virtual int RequestInformation(UINT_PTR) { return 0; }
    // Take over the reply block (clearing the caller's pointer) when it could be handed on.
    virtual void LastEventAnswer(CQueryReply**) {}
    virtual void InformationAnswer(CQueryReply**) {}
    virtual bool AcceptsFrom(CProxyParameterBase* correspondent) = 0;
    virtual void PostState(int downstream, const CValueEvent& event) = 0;
    virtual void PostEvent(int downstream, const CValueEvent& event) = 0;
    virtual void PostVector(int downstream, const CVectorEvent* vector) = 0;
    virtual void QueueState(int, const CValueEvent&) {}
    virtual void QueueEvent(int, const CValueEvent&) {}
    virtual void QueueVector(int, const CVectorEvent*) {}
    // The record of the node's source node, or null.
    CDescribe* GetSourceDescribe() const;
    virtual void SetBlink(DWORD) {}
    virtual void BlinkNotify(const CValueEvent&, CProxyParameterBase*) {}
    // The node's object's Command; 0 without node or object.
    virtual int Command(DWORD word);
    virtual int OnCommand(DWORD, CProxyParameterBase*) { return 0; }
    virtual int GetHistoryCount() { return 0; }
    virtual int GetKind() { return kProxyLocal; }
    // The network proxies of far-station nodes: the node's demand level changed.
    virtual int ChangeMode(int newLevel, int oldLevel) { return 0; }
    // The network link of a far-station node: takes a last-event (0) or information (1) request
    // to the owning station, clearing *reply when it took the block; nonzero when passed on.
    virtual int ForwardRequest(CQueryReply** reply, int information) { return 0; }
    // Leaves the node before the object goes, so that no fan-out can reach a dying proxy.
    int ReleaseObject() override;

    void RaiseDemand();
    void UpdateDemand();
    void DropDemand();
    void QueryFarService();

    CTreeObjectNode* Node() const { return m_node; }
    HWND Window() const { return m_window; }
    UINT BaseMessage() const { return m_base; }
    UINT_PTR Word() const { return m_word; }
    int Demand() const { return m_demand; }
    // The level this proxy's mode and window ask for (0, 1, 2).
    int WantedDemand() const;

    // Live proxies by kind (local, network, far network).
    static long LiveCount(int kind);

protected:
    explicit CProxyParameterBase(int liveKind = kProxyLocal);
    ~CProxyParameterBase() override;

    // Tells the node of a demand change the way its station asks for.
    void TellNode(int oldLevel, int newLevel);

    std::atomic<DWORD> m_flags{0};
    CTreeObjectNode* m_node = nullptr;
    HWND m_window = nullptr;
    UINT m_base = 0;
    DWORD m_id = 0;
    DWORD m_farId = 0xFFFFFFFFu;
    UINT_PTR m_word = 0;
    int m_demand = 0;
    std::int64_t m_newestFar = 0;
    int m_liveKind = kProxyLocal;
};

// A history source for consumer proxies (the history assembler's client, the service point
// client). Installed by whoever serves history; without one, history requests are refused.
struct IProxyHistorySource {
    // Takes the request for `owner`; nonzero when accepted. The answers come back through the
    // owner's History and HistoryEof.
    virtual int GetHistory(void* request, void* out, class CProxyParameter* owner) = 0;
    // Gives up every pending request of `owner`.
    virtual void AbortHistory(class CProxyParameter* owner) = 0;

protected:
    ~IProxyHistorySource() = default;
};
DATANEXUS_API void SetProxyHistorySource(IProxyHistorySource* source);

// The data server's service point client as a history source of the consumer proxies: reads from
// the parameter's station (history style 2) and from the long-term storage (style 3). Installed by
// the supervision while the data server runs; the request is the one the proxy was given.
struct IProxyServicePointHistory {
    // Whether the service point client exists now.
    virtual bool ClientExists() = 0;
    // A history read from the parameter's station; nonzero when sent.
    virtual int QueryHistory(void* request, class CProxyParameter* owner) = 0;
    // A read from the long-term storage; `out` points to the step (64-bit, 0: every point). 1 when
    // sent.
    virtual int QueryLgst(void* request, void* out, class CProxyParameter* owner) = 0;
    // The owner goes: answers still coming for it are dropped.
    virtual void ForgetOwner(class CProxyParameter* owner) = 0;

protected:
    ~IProxyServicePointHistory() = default;
};
DATANEXUS_API void SetProxyServicePointHistory(IProxyServicePointHistory* client);

// The history style the project asks for: 2 (history from the parameter's station through the
// service point) when the user's registry value "StyleHistory" under the project's path is not 0,
// else 0 (the history assembler). Read at every call; a change is traced.
DATANEXUS_API int ReadHistoryStyle();

class DATANEXUS_API CProxyParameter : public CProxyParameterBase {
public:
    int QueryObject(int id, void** out) override;
    void AfterAttach() override;
    void AfterDetach() override;
    void UpdateProperty(CDescribe* record, CInterParameter* object) override;
    void ConnectNotify(CDescribe* record) override;
    void DisconnectNotify(void* unused, CDescribe* record) override;
    int RequestLastEvent(UINT_PTR tag) override;
    int RequestInformation(UINT_PTR tag) override;
    void LastEventAnswer(CQueryReply** reply) override;
    void InformationAnswer(CQueryReply** reply) override;
    bool AcceptsFrom(CProxyParameterBase* correspondent) override;
    void PostState(int downstream, const CValueEvent& event) override;
    void PostEvent(int downstream, const CValueEvent& event) override;
    void PostVector(int downstream, const CVectorEvent* vector) override;
    void QueueState(int downstream, const CValueEvent& event) override;
    void QueueEvent(int downstream, const CValueEvent& event) override;
    void QueueVector(int downstream, const CVectorEvent* vector) override;
    void SetBlink(DWORD flag) override;
    void BlinkNotify(const CValueEvent& event, CProxyParameterBase* correspondent) override;
    int GetHistoryCount() override { return m_historyCount.load(std::memory_order_relaxed); }

    // A history request; 0 without node, window or base message. While the long-term storage is
    // in use and the service point client exists, it is a read from the long-term storage (style
    // 3); otherwise the history style chooses the history assembler (0) or the parameter's
    // station (2). Answers whether the request was taken.
    int GetHistory(void* request, void* out);
    // From the history source: a vector (posted as base + 4, passing to the receiver; released
    // when it cannot be) and the end of a request (base + 5).
    void History(CVectorEvent* vector);
    void HistoryEof(UINT queryNumber);
    // What the history assembler is given as the owner of this proxy's requests: it calls the
    // answers through that interface, which the proxy itself does not have.
    StorageRoot::CQueryOwner* HistoryOwner() { return &m_historyOwner; }

    CProxyParameter() = default;

protected:
    ~CProxyParameter() override = default;

private:
    // Posts base + offset (or queues it in queued mode); false when that failed (the caller
    // frees the payload).
    bool Deliver(UINT offset, LPARAM payload, bool queued);
    void DeliverEvent(UINT offset, const CValueEvent& event, bool queued);
    void DeliverRecord(UINT offset, CDescribe* record);
    void DeliverReply(UINT offset, CQueryReply** reply);

    std::atomic<int> m_historyCount{0};

    class HistoryAnswers final : public StorageRoot::CQueryOwner {
    public:
        explicit HistoryAnswers(CProxyParameter* proxy) : m_proxy(proxy) {}
        void HistoryEof(UINT queryNumber) override { m_proxy->HistoryEof(queryNumber); }
        void History(CVectorEvent* vector) override { m_proxy->History(vector); }

    private:
        CProxyParameter* m_proxy;
    };
    HistoryAnswers m_historyOwner{this};
};

// The private heap of parameter proxies and stream enablers (192 KB, growable).
DATANEXUS_API CInterHeap& ProxyHeap();

// ---- payload blocks of the value-event heap

// A copy of the event in a 14-byte block of CValueEvent::sm_Heap (counted), or null.
DATANEXUS_API CValueEvent* NewEventBlock(const CValueEvent& event);
// Frees a block of CValueEvent::sm_Heap (counted); nothing for null.
DATANEXUS_API void FreeEventBlock(void* block);
// A zeroed reply block of CValueEvent::sm_Heap (counted), or null.
DATANEXUS_API CQueryReply* NewReplyBlock();
// Frees the answer, then the reply; nothing for null.
DATANEXUS_API void FreeReplyBlock(CQueryReply* reply);
// Creates the value-event and event-queue heaps where nobody has.
DATANEXUS_API void EnsureNotificationHeaps();

// ---- per-window event queues

class DATANEXUS_API CContainer_deque_univerevent final : public IOwner_deque_univerevent {
public:
    CContainer_deque_univerevent() = default;
    ~CContainer_deque_univerevent();

    // Appends {word, kind, payload} to the queue of (window, message) and posts `message` once
    // per batch (wParam 0, lParam the queue). False when the window does not exist or the queue
    // cannot grow; the caller keeps the payload then.
    bool Enqueue(HWND window, UINT message, UINT_PTR word, DWORD kind, LPARAM payload);
    // The same for a notification of one subscription: `source` (its proxy) and `word` name it.
    // A consumer that falls behind must not make the queue grow with time: while more than
    // kCoalesceAbove items wait, a plain value (ParamValue without the state-change bit) replaces
    // the value of the same subscription still waiting in the queue, in its place, when nothing
    // else of that subscription came after it. Never replaced: state changes, vectors, records,
    // answers, anything of another subscription; the last value always arrives. Below the bound
    // every value passes, as it came.
    bool Enqueue(const void* source, HWND window, UINT message, UINT_PTR word, DWORD kind, LPARAM payload);
    // The same with message = base + 13.
    bool EnqueueList(HWND window, UINT baseMessage, UINT_PTR word, DWORD kind, LPARAM payload);
    // Moves the entries of `queue` (which the caller owns) into the queue of the pair.
    bool MergeQueue(HWND window, UINT message, deque_univerevent* queue);
    int Detach(deque_univerevent* queue) override;
    void Finished(deque_univerevent*) override {}
    std::size_t GetCount();
    // Releases the queues whose window is gone, with their payloads.
    void ReleaseOrphanQueues();
    long RemovedCount() const { return m_removed.load(std::memory_order_relaxed); }
    // Values replaced by a newer one of their subscription before the consumer took them.
    long CoalescedCount() const { return m_coalesced.load(std::memory_order_relaxed); }
    // Items waiting in the queue of (window, message): 0 when there is none.
    std::size_t PendingCount(HWND window, UINT message);

    // Items a queue holds before values of one subscription start to replace each other.
    static constexpr std::size_t kCoalesceAbove = 8192;

    // Frees the payloads of a queue's entries by kind, calling `each` (when given) for each entry.
    static void UtiliseEventQueue(deque_univerevent* queue, void (*each)(const deque_univerevent::Item&) = nullptr);

private:
    bool PostIfNeeded(deque_univerevent* queue, UINT message);

    std::mutex m_mutex;
    // Forgets where the values of a queue's subscriptions wait (the queue left or was merged).
    void ForgetLatest(const deque_univerevent* queue);

    struct Subscriber {
        const void* source;
        UINT_PTR word;
        bool operator==(const Subscriber&) const = default;
    };
    struct SubscriberHash {
        std::size_t operator()(const Subscriber& s) const noexcept
        {
            return std::hash<const void*>()(s.source) * 31u ^ std::hash<UINT_PTR>()(s.word);
        }
    };

    std::map<std::pair<HWND, UINT>, deque_univerevent*> m_queues;
    // Of a queue past kCoalesceAbove: for each subscription whose latest item in it is a plain
    // value, that item's index.
    std::unordered_map<const deque_univerevent*, std::unordered_map<Subscriber, DWORD, SubscriberHash>> m_latest;
    std::atomic<long> m_removed{0};
    std::atomic<long> m_coalesced{0};
    DWORD m_sequence = 0;
};

// The two process-wide containers: parameter proxies and packet hand-overs; list proxies.
DATANEXUS_API CContainer_deque_univerevent& ParameterQueueContainer();
DATANEXUS_API CContainer_deque_univerevent& ListQueueContainer();
