#pragma once
// Waitable kernel objects and the waits on them: events (manual and auto reset), mutexes (owned,
// recursive, abandoned when their owner thread ends), semaphores, and any other object that
// derives from win::Waitable (threads, processes, the message queue of a thread).
//
// All waitable state changes and all waits are serialised by one process-wide wait lock, which
// makes "wait for all" atomic as on Windows. Objects whose state changes outside this process
// (named objects of another process, processes) say so with isPolled(); a wait that holds one
// re-checks it every few milliseconds.
#include "platform/platform_api.h"
#include "platform/win/handletable.h"
#include "platform/win/wintypes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

namespace win {

class WaitContext;

class PLATFORM_API Waitable : public HandleObject {
public:
    ~Waitable() override;

    // The lock that guards every waitable state and every wait.
    static std::mutex& lock();

    // The following run with lock() held.
    // Whether a wait by the thread `threadId` would be satisfied now.
    virtual bool isSignaledLocked(DWORD threadId) const = 0;
    // Consumes a satisfied wait (an auto-reset event resets, a mutex is taken, a semaphore
    // counts down). Returns true when the wait is satisfied by an abandoned mutex.
    virtual bool satisfyLocked(DWORD threadId) { return false; }
    // True when the state can change outside this process, so waits re-check it by polling.
    virtual bool isPolled() const { return false; }
    // For a polled object: a word in memory shared with the other processes that changes whenever
    // the object's state may have changed (and whose sleepers are then woken, futex-style). A wait
    // for this object alone sleeps on it between its polls, so it sees a release in another
    // process at once instead of at its next poll. Null: polling only.
    virtual std::uint32_t* wakeWord() const { return nullptr; }
    // A wait for all objects found this object signalled but does not take it now (another
    // object is not ready). An object whose isSignaledLocked() reserved something that other
    // processes share (a mutex's lock, an auto-reset event's signal) gives it back here.
    virtual void unclaimLocked(DWORD threadId) {}

    // Wakes every thread waiting for this object; call with lock() held after a state change.
    void wakeWaitersLocked();
    // The same, taking the lock.
    void wakeWaiters();

protected:
    std::size_t waiterCountLocked() const { return waiters_.size(); }

private:
    friend class WaitContext;
    std::vector<WaitContext*> waiters_;
};

using WaitablePtr = std::shared_ptr<Waitable>;

// Waits for the objects as WaitForMultipleObjects does; the objects need not be in the handle
// table. Answers WAIT_OBJECT_0 + i, WAIT_ABANDONED_0 + i, WAIT_TIMEOUT or WAIT_FAILED.
PLATFORM_API DWORD waitForObjects(std::span<const WaitablePtr> objects, bool waitAll, DWORD milliseconds);

// The waitable object behind a handle, or null (last error ERROR_INVALID_HANDLE).
PLATFORM_API WaitablePtr waitableFromHandle(HANDLE h);

// Puts an object into the handle table and answers its handle (null when the table is full).
PLATFORM_API HANDLE makeHandle(std::shared_ptr<HandleObject> object);

// Named objects: the factory that finds or creates the object of a name. The default keeps
// names inside this process; the named-object layer replaces it with one shared between
// processes. `created` tells whether the object is new (else the caller sets ERROR_ALREADY_EXISTS).
struct NamedObjectRequest {
    ObjectKind kind;
    const char* name;
    bool manualReset;  // events
    bool initialState; // events: signalled; mutexes: owned by the caller
    LONG initialCount; // semaphores
    LONG maximumCount; // semaphores
    bool openOnly;     // Open...: never create
};
using NamedObjectFactory = std::shared_ptr<HandleObject> (*)(const NamedObjectRequest&, bool& created, DWORD& error);
PLATFORM_API void setNamedObjectFactory(NamedObjectFactory factory);

// Objects of this process that a named-object layer may reuse.
class PLATFORM_API EventObject : public Waitable {
public:
    EventObject(bool manualReset, bool initialState);
    ObjectKind kind() const override { return ObjectKind::Event; }
    bool isSignaledLocked(DWORD) const override { return state_ || pulseTickets_ > 0; }
    bool satisfyLocked(DWORD) override;
    // Virtual so that a named event shared with other processes keeps its state elsewhere.
    virtual void set();
    virtual void reset();
    // Releases the threads waiting now (manual reset) or one of them (auto reset) and leaves
    // the event reset.
    virtual void pulse();

private:
    const bool manual_;
    bool state_;
    std::size_t pulseTickets_ = 0;
};

class PLATFORM_API MutexObject : public Waitable, public std::enable_shared_from_this<MutexObject> {
public:
    // Create through std::make_shared: the owner thread keeps a weak reference to abandon it.
    static std::shared_ptr<MutexObject> create(bool initialOwner);
    ~MutexObject() override;
    ObjectKind kind() const override { return ObjectKind::Mutex; }
    bool isSignaledLocked(DWORD threadId) const override;
    bool satisfyLocked(DWORD threadId) override;
    // False when the calling thread does not own the mutex.
    virtual bool release();
    // Called at the end of the owner thread: the mutex becomes free and abandoned.
    virtual void abandonLocked();

protected:
    MutexObject() = default; // derived classes too are created by std::shared_ptr only

private:
    DWORD owner_ = 0;
    DWORD recursion_ = 0;
    bool abandoned_ = false;
};

class PLATFORM_API SemaphoreObject : public Waitable {
public:
    SemaphoreObject(LONG initial, LONG maximum);
    ObjectKind kind() const override { return ObjectKind::Semaphore; }
    bool isSignaledLocked(DWORD) const override { return count_ > 0; }
    bool satisfyLocked(DWORD) override;
    // False when the count would pass the maximum.
    virtual bool release(LONG count, LONG* previous);

private:
    LONG count_;
    const LONG max_;
};

} // namespace win

PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name);
PLATFORM_API HANDLE OpenEventA(DWORD access, BOOL inherit, LPCSTR name);
PLATFORM_API BOOL SetEvent(HANDLE h);
PLATFORM_API BOOL ResetEvent(HANDLE h);
PLATFORM_API BOOL PulseEvent(HANDLE h);
PLATFORM_API HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name);
PLATFORM_API HANDLE OpenMutexA(DWORD access, BOOL inherit, LPCSTR name);
PLATFORM_API BOOL ReleaseMutex(HANDLE h);
PLATFORM_API HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name);
PLATFORM_API HANDLE OpenSemaphoreA(DWORD access, BOOL inherit, LPCSTR name);
PLATFORM_API BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount);
PLATFORM_API DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);
PLATFORM_API DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds);
// Closes a handle of the table; the object lives on while other handles or owners hold it.
PLATFORM_API BOOL CloseHandle(HANDLE h);
// A second handle to the same object (within this process).
PLATFORM_API BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                                  DWORD access, BOOL inherit, DWORD options);

inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES sa, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    return CreateEventA(sa, manualReset, initialState, name);
}
inline HANDLE OpenEvent(DWORD access, BOOL inherit, LPCSTR name) { return OpenEventA(access, inherit, name); }
inline HANDLE CreateMutex(LPSECURITY_ATTRIBUTES sa, BOOL initialOwner, LPCSTR name)
{
    return CreateMutexA(sa, initialOwner, name);
}
inline HANDLE OpenMutex(DWORD access, BOOL inherit, LPCSTR name) { return OpenMutexA(access, inherit, name); }
inline HANDLE CreateSemaphore(LPSECURITY_ATTRIBUTES sa, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    return CreateSemaphoreA(sa, initialCount, maximumCount, name);
}
inline HANDLE OpenSemaphore(DWORD access, BOOL inherit, LPCSTR name) { return OpenSemaphoreA(access, inherit, name); }

constexpr DWORD SYNCHRONIZE = 0x00100000u;
constexpr DWORD EVENT_MODIFY_STATE = 0x0002u;
constexpr DWORD EVENT_ALL_ACCESS = 0x1F0003u;
constexpr DWORD MUTEX_ALL_ACCESS = 0x1F0001u;
constexpr DWORD SEMAPHORE_ALL_ACCESS = 0x1F0003u;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x00000002u;
