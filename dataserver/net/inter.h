#pragma once
// The data server's object family: every socket, thread, record file, list, runtime parameter and
// proxy of DataNexus is an object of one small family of pure interfaces rooted in CInter. No code
// outside the library sees them.
//
// Rules every member of the family keeps:
//   - Reference counted with atomic operations. Release only lowers the count; ReleaseObject
//     lowers it and destroys the object when it reaches 0, and is the only path that destroys a
//     counted object. A creator (classtable.h) hands out a new object with the one reference that
//     its QueryObject took, so the creator's caller owns that reference.
//   - Interfaces are asked for by integer id (QueryObject), not by type: the id of the object
//     itself, whatever its class, is -2 (IDI_Inter); each family adds its own ids (a record file
//     300, a list 401, a list client 450, a runtime parameter 500, a parameter proxy 550 ...).
//     QueryObject adds one reference for the caller when it answers.
//   - Objects come from the data server's private heaps (heaps.h) through `new (heap) T(...)` and
//     are freed to the heap they came from by their destruction; each heap counts its live objects.
//   - No exception leaves an operation of the family.
//
// CInterObj adds the state machine of thread, socket and channel objects:
// 0 (constructed) -> 1 (Init) -> 2 (Open) -> 1 (Close) -> 0 (Shutdown). An operation called in the
// wrong state answers 0 and changes nothing, except Close in a state other than 2, which answers 1.
// Its Init, Open, Close and Shutdown are called by the object's owner from one thread at a time.
//
// Usage, with InterPtr releasing the reference it holds:
//     InterPtr<CInterListItem> list = CreateInterObjAs<CInterListItem>(IDO_ListOfItem, IDI_InterListItem);
//     if (list) list->Open(head);
#include "dataserver/datanexus_api.h"
#include "dataserver/net/heaps.h"

#include <atomic>
#include <cstddef>
#include <utility>

// Interface id of the object itself, whatever its class (IDI_Inter of the Windows design).
constexpr int kInterSelf = -2;

class DATANEXUS_API CInter {
public:
    // Slot 0: adds a reference; the new count.
    virtual long AddRef() = 0;
    // Slot 1: removes a reference without destroying; the new count.
    virtual long Release() = 0;
    // Slot 2: the object's interface `id` into *out with one reference added (1), or null and 0.
    // A null `out` answers 0.
    virtual int QueryObject(int id, void** out) = 0;
    // Slot 3: Release, and destruction when the count reached 0; answers 1.
    virtual int ReleaseObject() = 0;
    // Slot 4: hands a packet item to the object; the default does nothing and answers 1.
    virtual int Deliver(void* item) { return 1; }

    // Objects of the family live on a private heap (heaps.h): the block remembers its heap, so
    // destruction frees it there. Null when the heap is missing or exhausted (no constructor runs).
    static void* operator new(std::size_t size, CInterHeap& heap) noexcept { return heap.AllocObject(size); }
    static void operator delete(void* block, CInterHeap&) noexcept { CInterHeap::FreeObject(block); }
    static void operator delete(void* block) noexcept { CInterHeap::FreeObject(block); }
    static void* operator new(std::size_t) = delete;

protected:
    CInter() = default;
    virtual ~CInter() = default;
    CInter(const CInter&) = delete;
    CInter& operator=(const CInter&) = delete;
};

// The counting of CInter for one implementation class: AddRef, Release and ReleaseObject.
// `Base` is the interface the class implements (CInter or a family derived from it).
template <class Base>
class CInterCounted : public Base {
public:
    long AddRef() override { return m_refs.fetch_add(1, std::memory_order_relaxed) + 1; }
    long Release() override { return m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1; }
    int ReleaseObject() override
    {
        if (Release() == 0)
            delete this;
        return 1;
    }
    // The current count (for tests and traces).
    long RefCount() const { return m_refs.load(std::memory_order_relaxed); }

protected:
    using Base::Base;
    // Writes `self` into *out with a reference for the caller; the usual body of QueryObject.
    int Answer(void* self, void** out)
    {
        *out = self;
        AddRef();
        return 1;
    }
    // Clears *out and answers 0 (an id the object does not answer).
    static int Refuse(void** out)
    {
        if (out)
            *out = nullptr;
        return 0;
    }

private:
    std::atomic<long> m_refs{0};
};

// Thread, socket and channel objects. The interfaces of this branch (outgoing socket and its
// thread, incoming socket and its thread, passive-side worker, listener and its thread, main
// server thread, server registration thread, channel) derive from it; every one answers the ids
// 0 and -2 with the object itself besides its own two.
class DATANEXUS_API CInterObj : public CInter {
public:
    // Slot 5: 0 -> 1 (OnInit decides); 0 when the state is not 0 or OnInit refuses.
    virtual int Init();
    // Slot 6: 1 -> 2 (OnOpen decides); 0 when the state is not 1 or OnOpen refuses.
    virtual int Open();
    // Slot 7: 2 -> 1 when OnClose(wait) answers 1 (a thread that has not ended keeps state 2 and
    // answers 0); 1 without change in any other state.
    virtual int Close(int wait);
    // Slot 8: Close(1) when needed, then 0; 0 when the state already is 0.
    virtual int Shutdown();

    int GetState() const { return m_state.load(std::memory_order_acquire); }

protected:
    CInterObj() = default;
    // Destroying an object in a state other than 0 is the owner's error; derived destructors of
    // thread objects stop their thread first (Close(1)).
    ~CInterObj() override = default;

    virtual int OnInit() { return 1; }
    virtual int OnOpen() { return 1; }
    virtual int OnClose(int wait) { return 1; }

private:
    std::atomic<int> m_state{0};
};

// Asks `object` for interface `id` typed as I (one reference for the caller), or null.
template <class I>
I* QueryAs(CInter* object, int id)
{
    void* out = nullptr;
    if (!object || !object->QueryObject(id, &out))
        return nullptr;
    return static_cast<I*>(out);
}

// Holds one reference of a family object and gives it back (ReleaseObject) when it goes.
template <class I>
class InterPtr {
public:
    InterPtr() = default;
    // Takes over a reference the caller owns.
    explicit InterPtr(I* adopted) : m_p(adopted) {}
    InterPtr(const InterPtr& other) : m_p(other.m_p)
    {
        if (m_p)
            m_p->AddRef();
    }
    InterPtr(InterPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    InterPtr& operator=(InterPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~InterPtr() { reset(); }

    void reset(I* adopted = nullptr)
    {
        if (I* old = std::exchange(m_p, adopted))
            old->ReleaseObject();
    }
    // Gives the reference up to the caller.
    I* detach() { return std::exchange(m_p, nullptr); }
    I* get() const { return m_p; }
    I* operator->() const { return m_p; }
    I& operator*() const { return *m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    I* m_p = nullptr;
};
