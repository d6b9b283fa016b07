// Delivery of notifications: payload blocks, the per-window event queues and the sends that wait
// until the store's lock is left.
#include "tests/support/inmemoryinternal.h"

#include "platform/win/heap.h"
#include "runtime/cp1251literal.h"

#include <cstring>

namespace inmemory::detail {

namespace {

constexpr SIZE_T kHeapSize = 0x10000;
std::mutex gHeapLock;

constexpr auto kUtilisation = runtime::detail::cp1251(u8"Utilisation");

struct PendingSend {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
thread_local std::vector<PendingSend> tSends;

// Frees the payloads of a queue's items by their kinds (parameter kinds 0-12; list kinds carry
// none).
void utilise(const deque_univerevent& queue)
{
    for (const auto& item : queue)
        if (item.kind < ListQueuedKindBase)
            freePayload(payloadOf(item.kind), item.payload);
}

} // namespace

void ensureHeaps()
{
    std::lock_guard guard(gHeapLock);
    if (!CValueEvent::sm_Heap)
        CValueEvent::sm_Heap = HeapCreate(HEAP_GROWABLE, kHeapSize, 0);
    if (!deque_univerevent::sm_Heap)
        deque_univerevent::sm_Heap = HeapCreate(HEAP_GROWABLE, kHeapSize, 0);
}

CValueEvent* newEventBlock(const CValueEvent& event)
{
    void* block = HeapAlloc(CValueEvent::sm_Heap, 0, sizeof(CValueEvent));
    if (!block)
        return nullptr;
    CValueEvent::sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
    std::memcpy(block, &event, sizeof(CValueEvent));
    return static_cast<CValueEvent*>(block);
}

namespace {
void freeValueHeapBlock(void* block)
{
    if (block && HeapFree(CValueEvent::sm_Heap, 0, block))
        CValueEvent::sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
}
} // namespace

void freePayload(Payload kind, LPARAM payload)
{
    switch (kind) {
    case Payload::None:
        break;
    case Payload::Event:
        freeValueHeapBlock(reinterpret_cast<void*>(payload));
        break;
    case Payload::Vector: {
        auto* vector = reinterpret_cast<CVectorEvent*>(payload);
        CVectorEvent::Release(&vector, kUtilisation.data());
        break;
    }
    case Payload::Reply: {
        auto* reply = reinterpret_cast<CQueryReply*>(payload);
        if (reply) {
            freeValueHeapBlock(reply->answer);
            freeValueHeapBlock(reply);
        }
        break;
    }
    }
}

Payload payloadOf(UINT offset)
{
    switch (offset) {
    case ParamValue:
    case ParamState:
    case ParamBlink:
        return Payload::Event;
    case ParamHistory:
    case ParamVector:
        return Payload::Vector;
    case ParamLastEvent:
    case ParamIoInfo:
        return Payload::Reply;
    default:
        return Payload::None;
    }
}

// ---- queues

bool QueueContainer::enqueue(HWND window, UINT message, UINT_PTR word, DWORD kind, LPARAM payload)
{
    if (!IsWindow(window))
        return false;
    releaseOrphans();
    std::lock_guard guard(mutex_);
    deque_univerevent*& queue = queues_[{window, message}];
    if (!queue) {
        queue = deque_univerevent::Create(this, ++sequence_, window);
        if (!queue) {
            queues_.erase({window, message});
            return false;
        }
    }
    if (!queue->push_back({word, kind, payload})) {
        if (queue->empty()) {
            deque_univerevent::Destroy(queue);
            queues_.erase({window, message});
        }
        return false;
    }
    // A failed post is tried again with the next item.
    if (!queue->m_bPosted)
        queue->m_bPosted = PostMessageA(window, message, 0, reinterpret_cast<LPARAM>(queue));
    return true;
}

int QueueContainer::Detach(deque_univerevent* queue)
{
    std::lock_guard guard(mutex_);
    for (auto it = queues_.begin(); it != queues_.end(); ++it) {
        if (it->second == queue) {
            queues_.erase(it);
            return 1;
        }
    }
    return 0;
}

void QueueContainer::releaseOrphans()
{
    std::vector<deque_univerevent*> orphans;
    {
        std::lock_guard guard(mutex_);
        for (auto it = queues_.begin(); it != queues_.end();) {
            if (!IsWindow(it->first.first)) {
                orphans.push_back(it->second);
                it = queues_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (deque_univerevent* queue : orphans) {
        utilise(*queue);
        deque_univerevent::Destroy(queue);
    }
}

QueueContainer& listQueues()
{
    static QueueContainer* container = new QueueContainer;
    return *container;
}

QueueContainer& parameterQueues()
{
    static QueueContainer* container = new QueueContainer;
    return *container;
}

// ---- sends

void deferSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    tSends.push_back({window, message, wParam, lParam});
}

void flushSends()
{
    while (!tSends.empty()) {
        std::vector<PendingSend> sends;
        sends.swap(tSends);
        for (const PendingSend& s : sends)
            SendMessageA(s.window, s.message, s.wParam, s.lParam);
    }
}

} // namespace inmemory::detail
