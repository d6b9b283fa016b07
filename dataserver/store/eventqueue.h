#pragma once
// The per-window event queue in which the data server hands a consumer window a batch of
// notifications (queued mode, see notifications.h), and the interface of its owner.
//
// A queue and its item storage are blocks of the process-wide heap deque_univerevent::sm_Heap,
// counted in deque_univerevent::sm_CountBlock, so that a consumer in any library can free them.
// The two are shared by the whole process (inline members with default visibility are unique
// symbols); the device runtime's start-up creates the heap where it is missing.
//
// The receiver of a batch message (base + 13, lParam the queue), on the window's thread:
//   1. queue->Detach(): only when it answers nonzero does the receiver own the queue (the owner
//      has stopped appending to it); otherwise it must not touch the queue at all;
//   2. handles the items in order, each as the message base + offset of its kind with
//      wParam = word and lParam = payload, taking over the payloads as that message would;
//   3. deque_univerevent::Release(queue): tells the owner it is done and frees the queue.
#include "platform/win/heap.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstddef>
#include <new>

class deque_univerevent;

// The sender's registry of queues.
struct IOwner_deque_univerevent {
    // Takes the queue out of the registry: nonzero when the caller now owns it, 0 when it is not
    // (any more) in the registry.
    virtual int Detach(deque_univerevent* queue) = 0;
    // The caller has finished with a queue it detached.
    virtual void Finished(deque_univerevent* queue) = 0;

protected:
    ~IOwner_deque_univerevent() = default;
};

class __attribute__((visibility("default"))) deque_univerevent {
public:
    // One notification: the consumer's word, the kind (message offset), the payload. The word and
    // the payload carry pointers and are pointer-sized (the queue never leaves the process).
    struct Item {
        UINT_PTR word;
        DWORD kind;
        LPARAM payload;
    };

    // A new empty queue on the heap (null when the heap is missing or full).
    static deque_univerevent* Create(IOwner_deque_univerevent* owner, DWORD sequence, HWND window)
    {
        if (!sm_Heap)
            return nullptr;
        void* block = HeapAlloc(sm_Heap, 0, sizeof(deque_univerevent));
        if (!block)
            return nullptr;
        sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
        auto* q = new (block) deque_univerevent;
        q->m_pOwner = owner;
        q->m_Sequence = sequence;
        q->m_hWnd = window;
        return q;
    }
    // Frees the item storage and the queue (not the payloads). Null does nothing.
    static void Destroy(deque_univerevent* queue)
    {
        if (!queue)
            return;
        queue->clear();
        if (HeapFree(sm_Heap, 0, queue))
            sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
    }
    // Step 3 of the receiver: the owner's Finished, then Destroy.
    static void Release(deque_univerevent* queue)
    {
        if (!queue)
            return;
        if (queue->m_pOwner)
            queue->m_pOwner->Finished(queue);
        Destroy(queue);
    }

    // Step 1 of the receiver: 0 without an owner.
    int Detach() { return m_pOwner ? m_pOwner->Detach(this) : 0; }

    // Appends an item; false when the heap has no room (nothing changed).
    bool push_back(const Item& item)
    {
        if (m_Count == m_Capacity) {
            const DWORD capacity = m_Capacity ? m_Capacity * 2 : 16;
            void* grown = m_Items ? HeapReAlloc(sm_Heap, 0, m_Items, capacity * sizeof(Item))
                                  : HeapAlloc(sm_Heap, 0, capacity * sizeof(Item));
            if (!grown)
                return false;
            if (!m_Items)
                sm_CountBlock.fetch_add(1, std::memory_order_relaxed);
            m_Items = static_cast<Item*>(grown);
            m_Capacity = capacity;
        }
        m_Items[m_Count++] = item;
        return true;
    }
    // Drops the items and frees their storage (not the payloads).
    void clear()
    {
        if (m_Items && HeapFree(sm_Heap, 0, m_Items))
            sm_CountBlock.fetch_sub(1, std::memory_order_relaxed);
        m_Items = nullptr;
        m_Count = m_Capacity = 0;
    }

    std::size_t size() const { return m_Count; }
    bool empty() const { return m_Count == 0; }
    const Item& operator[](std::size_t i) const { return m_Items[i]; }
    // The owner's access to an item it has not handed over yet (under its own lock).
    Item& operator[](std::size_t i) { return m_Items[i]; }
    const Item* begin() const { return m_Items; }
    const Item* end() const { return m_Items + m_Count; }

    IOwner_deque_univerevent* m_pOwner = nullptr;
    BOOL m_bPosted = FALSE; // the result of the last post of this queue
    DWORD m_Sequence = 0;
    HWND m_hWnd = nullptr;

    inline static HANDLE sm_Heap = nullptr;
    inline static std::atomic<LONG> sm_CountBlock{0};

private:
    // Only Create makes queues, in blocks of the heap.
    deque_univerevent() = default;

    Item* m_Items = nullptr;
    DWORD m_Count = 0;
    DWORD m_Capacity = 0;
};
