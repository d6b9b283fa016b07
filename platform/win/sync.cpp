/*
 * Implements events, mutexes and semaphores and the one wait loop that serves them all. A wait
 * tests its objects under the process-wide lock, consumes what satisfied it, or else enters its
 * thread's context in each object's waiter list and sleeps. A state change made under the same
 * lock notifies those contexts, and the woken threads test again, so a wake-up is a hint and never
 * a grant. The Windows-style functions at the end check arguments, turn handles into shared
 * objects and translate failures into the last error.
 */
#include "platform/win/sync.h"

#include "platform/win/errors.h"
#include "platform/win/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <string>

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace win {

// One per thread: the condition variable a waiting thread sleeps on.
class WaitContext {
public:
    std::condition_variable cv;

    // Both calls change the object's waiter list and need the wait lock held.
    void attach(Waitable& w) { w.waiters_.push_back(this); }
    void detach(Waitable& w)
    {
        // Removes all entries of this thread at once, since an object listed twice in one wait was
        // attached twice.
        auto& v = w.waiters_;
        v.erase(std::remove(v.begin(), v.end(), this), v.end());
    }
};

namespace {

// A thread is in one wait at a time, so one context is enough. Waiter lists hold plain pointers to
// it, which is why a wait detaches before it can return.
WaitContext& threadContext()
{
    thread_local WaitContext ctx;
    return ctx;
}

constexpr auto kPollInterval = std::chrono::milliseconds(5);
// A wait on an object of another process looks again soon at first, then less and less often up
// to kPollInterval: such objects (the event ring's mutex) are mostly held for microseconds, and a
// waiter that slept 5 ms at once lost thousands of turns.
constexpr auto kFirstPoll = std::chrono::microseconds(20);

// Sleeps while `word` still holds `seen`, at most `limit` (a spurious or early return only makes
// the caller look again).
void sleepOnWord(std::uint32_t* word, std::uint32_t seen, std::chrono::nanoseconds limit)
{
    // A deadline already reached would give a zero or negative time, and the kernel refuses a
    // negative one.
    if (limit.count() <= 0)
        return;
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(limit.count() / 1000000000);
    // The kernel compares the word with `seen` before it sleeps, so a change made in between
    // returns at once. The plain FUTEX_WAIT, not the private form, lets another process wake this
    // thread.
    ts.tv_nsec = static_cast<long>(limit.count() % 1000000000);
    ::syscall(SYS_futex, word, FUTEX_WAIT, seen, &ts, nullptr, 0);
}

// Mutexes owned by the current thread, abandoned when the thread ends.
struct OwnedMutexes {
    std::vector<std::weak_ptr<MutexObject>> list;
    // Runs as the thread ends. Entries are weak, so a mutex that was destroyed while still owned
    // is skipped.
    ~OwnedMutexes()
    {
        std::lock_guard guard(Waitable::lock());
        for (auto& weak : list)
            if (auto m = weak.lock())
                m->abandonLocked();
    }
};

// The list of the calling thread; a mutex enters it when taken and leaves it at its last release.
OwnedMutexes& ownedMutexes()
{
    thread_local OwnedMutexes owned;
    return owned;
}

// The default named-object factory: names shared by the objects of this process.
std::shared_ptr<HandleObject> localNamedObject(const NamedObjectRequest& req, bool& created, DWORD& error)
{
    // Creating an owned mutex takes the wait lock while this one is held, so this function must
    // not be called with the wait lock held.
    static std::mutex lock;
    // Weak references let an object die with its last handle; the dead entry is then replaced by
    // the next creation under that name.
    static std::map<std::string, std::weak_ptr<HandleObject>> names;
    std::lock_guard guard(lock);
    auto it = names.find(req.name);
    if (it != names.end()) {
        if (auto existing = it->second.lock()) {
            if (existing->kind() != req.kind) {
                error = ERROR_INVALID_HANDLE;
                return nullptr;
            }
            // The existing object is returned unchanged: the requested initial state and counts
            // have no effect, and a mutex is not taken for the caller.
            created = false;
            return existing;
        }
    }
    if (req.openOnly) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    std::shared_ptr<HandleObject> object;
    switch (req.kind) {
    case ObjectKind::Event:
        object = std::make_shared<EventObject>(req.manualReset, req.initialState);
        break;
    case ObjectKind::Mutex:
        object = MutexObject::create(req.initialState);
        break;
    case ObjectKind::Semaphore:
        object = std::make_shared<SemaphoreObject>(req.initialCount, req.maximumCount);
        break;
    default:
        error = ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    names[req.name] = object;
    created = true;
    return object;
}

// Atomic, so the factory can be exchanged while other threads create objects.
std::atomic<NamedObjectFactory> g_namedFactory{&localNamedObject};

HANDLE namedObject(NamedObjectRequest req)
{
    bool created = false;
    DWORD error = ERROR_SUCCESS;
    std::shared_ptr<HandleObject> object = g_namedFactory.load()(req, created, error);
    if (!object) {
        SetLastError(error ? error : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = makeHandle(std::move(object));
    // When no handle could be made, makeHandle() has already set the reason, which must not be
    // overwritten.
    if (h)
        SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

template <class T>
std::shared_ptr<T> objectOf(HANDLE h, ObjectKind kind)
{
    auto object = HandleTable::getAs<T>(handleId(h), kind);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

} // namespace

Waitable::~Waitable() = default;

std::mutex& Waitable::lock()
{
    static std::mutex* m = new std::mutex; // outlives every static object that may wait or signal
    return *m;
}

void Waitable::wakeWaitersLocked()
{
    // One notification per context is enough because only its own thread sleeps on it. Threads
    // that find the state already consumed go back to sleep.
    for (WaitContext* ctx : waiters_)
        ctx->cv.notify_one();
}

void Waitable::wakeWaiters()
{
    std::lock_guard guard(lock());
    wakeWaitersLocked();
}

DWORD waitForObjects(std::span<const WaitablePtr> objects, bool waitAll, DWORD milliseconds)
{
    if (objects.empty() || objects.size() > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (const auto& o : objects)
        if (!o) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
    using Clock = std::chrono::steady_clock;
    const DWORD tid = GetCurrentThreadId();
    const bool forever = milliseconds == INFINITE;
    // INFINITE is not added to the clock, as it would be an ordinary wait of about 49.7 days. The
    // maximum time point makes the deadline test below fail forever.
    const auto deadline = forever ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(milliseconds);
    const bool polled = std::any_of(objects.begin(), objects.end(), [](const WaitablePtr& o) { return o->isPolled(); });

    // One object of another process that announces its changes: between polls the wait sleeps on
    // its word rather than on this process's condition variable (its changes made in this process
    // announce themselves on the word too). The word is read before the state is tested, so a
    // change after the test ends the sleep at once.
    std::uint32_t* const word = objects.size() == 1 && polled ? objects[0]->wakeWord() : nullptr;

    WaitContext& ctx = threadContext();
    std::chrono::microseconds poll = kFirstPoll;
    std::unique_lock guard(Waitable::lock());
    for (;;) {
        const std::uint32_t seen = word ? std::atomic_ref<std::uint32_t>(*word).load() : 0;
        if (waitAll) {
            std::size_t ready = 0;
            // Stops at the first object that is not ready, leaving `ready` as the number that
            // answered yes. If the third of three is not ready, `ready` is 2 and only the first
            // two are unclaimed. Nothing is consumed until all are ready, and the lock is held
            // from test to consumption, so no other thread of this process can take one in
            // between.
            while (ready < objects.size() && objects[ready]->isSignaledLocked(tid))
                ++ready;
            if (ready == objects.size()) {
                bool abandoned = false;
                for (const auto& o : objects)
                    abandoned |= o->satisfyLocked(tid);
                return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
            }
            for (std::size_t i = 0; i < ready; ++i)
                objects[i]->unclaimLocked(tid);
        } else {
            // The lowest ready index wins and only that object is consumed; when just the third is
            // ready the answer is WAIT_OBJECT_0 + 2.
            for (std::size_t i = 0; i < objects.size(); ++i) {
                if (objects[i]->isSignaledLocked(tid)) {
                    bool abandoned = objects[i]->satisfyLocked(tid);
                    return static_cast<DWORD>((abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i);
                }
            }
        }
        const auto now = Clock::now();
        // Tested after the objects, so a timeout of 0 still takes an object that is ready, and a
        // signal found on the last look counts even if the deadline has passed.
        if (milliseconds == 0 || now >= deadline)
            return WAIT_TIMEOUT;

        // Attached also while sleeping on the word: a pulse counts the waiters it releases.
        for (const auto& o : objects)
            ctx.attach(*o);
        if (word) {
            const auto until = std::min(deadline, now + poll);
            // The futex sleep does not release the lock by itself as a condition variable does;
            // keeping it would block all other waits and state changes of this process.
            guard.unlock();
            sleepOnWord(word, seen, until - now);
            guard.lock();
            // The pause doubles from 20 µs through 40, 80 and so on to 2560 µs; the next step,
            // 5120, is cut to 5000.
            poll = std::min<std::chrono::microseconds>(poll * 2, kPollInterval);
        } else if (polled) {
            // A change made in this process still ends this sleep early through the condition
            // variable; the poll is for changes made elsewhere.
            ctx.cv.wait_until(guard, std::min(deadline, now + poll));
            poll = std::min<std::chrono::microseconds>(poll * 2, kPollInterval);
        }
        else if (forever)
            ctx.cv.wait(guard);
        else
            ctx.cv.wait_until(guard, deadline);
        for (const auto& o : objects)
            ctx.detach(*o);
    }
}

// Goes by the base class and not by the kind, so any waitable object in the table is accepted.
WaitablePtr waitableFromHandle(HANDLE h)
{
    auto object = std::dynamic_pointer_cast<Waitable>(HandleTable::get(handleId(h)));
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

HANDLE makeHandle(std::shared_ptr<HandleObject> object)
{
    DWORD id = HandleTable::add(std::move(object));
    if (!id) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return toHandle(id);
}

// Null brings the in-process factory back.
void setNamedObjectFactory(NamedObjectFactory factory)
{
    g_namedFactory.store(factory ? factory : &localNamedObject);
}

// ---- events

EventObject::EventObject(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

bool EventObject::satisfyLocked(DWORD)
{
    // A set event uses up no ticket. Tickets count only while the event is reset, one for each
    // wait that a pulse releases.
    if (state_) {
        if (!manual_)
            state_ = false;
    } else if (pulseTickets_ > 0) {
        --pulseTickets_;
    }
    return false;
}

void EventObject::set()
{
    std::lock_guard guard(lock());
    state_ = true;
    wakeWaitersLocked();
}

void EventObject::reset()
{
    std::lock_guard guard(lock());
    state_ = false;
    // Tickets not yet used are withdrawn too, otherwise the event would still look signalled.
    pulseTickets_ = 0;
}

void EventObject::pulse()
{
    std::lock_guard guard(lock());
    state_ = false;
    // With three waiters a manual event gets three tickets and an auto-reset one gets one. With
    // nobody waiting the number is 0, so the pulse leaves no trace.
    pulseTickets_ = manual_ ? waiterCountLocked() : std::min<std::size_t>(1, waiterCountLocked());
    wakeWaitersLocked();
}

// ---- mutexes

std::shared_ptr<MutexObject> MutexObject::create(bool initialOwner)
{
    // The protected constructor is out of reach for std::make_shared, hence the plain new.
    // Ownership is taken only afterwards because weak_from_this() needs a shared_ptr that already
    // holds the object.
    std::shared_ptr<MutexObject> m(new MutexObject);
    if (initialOwner) {
        std::lock_guard guard(lock());
        m->satisfyLocked(GetCurrentThreadId());
    }
    return m;
}

MutexObject::~MutexObject() = default;

// Owner 0 means free. The owner itself is never blocked, which makes the mutex recursive.
bool MutexObject::isSignaledLocked(DWORD threadId) const { return owner_ == 0 || owner_ == threadId; }

// Call only after isSignaledLocked() agreed, since a foreign owner would be overwritten, and only
// on the thread `threadId` names, since the mutex goes into the calling thread's list.
bool MutexObject::satisfyLocked(DWORD threadId)
{
    if (owner_ == threadId) {
        ++recursion_;
        return false;
    }
    owner_ = threadId;
    recursion_ = 1;
    ownedMutexes().list.push_back(weak_from_this());
    // The mark is reported once, to the first thread that takes the mutex after its owner ended.
    bool wasAbandoned = abandoned_;
    abandoned_ = false;
    return wasAbandoned;
}

bool MutexObject::release()
{
    std::lock_guard guard(lock());
    if (owner_ != GetCurrentThreadId())
        return false;
    // Each successful take needs its own release: after two takes the first release only lowers
    // the count to 1 and the mutex stays owned.
    if (--recursion_ == 0) {
        owner_ = 0;
        auto& list = ownedMutexes().list;
        // Without this the end of the thread would abandon a mutex it no longer holds, even one
        // that another thread has taken since. Entries of destroyed mutexes are dropped on the
        // way.
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [this](const std::weak_ptr<MutexObject>& w) {
                                      auto m = w.lock();
                                      return !m || m.get() == this;
                                  }),
                   list.end());
        wakeWaitersLocked();
    }
    return true;
}

void MutexObject::abandonLocked()
{
    if (owner_ == 0)
        return;
    owner_ = 0;
    recursion_ = 0;
    abandoned_ = true;
    wakeWaitersLocked();
}

// ---- semaphores

SemaphoreObject::SemaphoreObject(LONG initial, LONG maximum) : count_(initial), max_(maximum) {}

// Needs a count above 0, which isSignaledLocked() has just confirmed under the same lock.
bool SemaphoreObject::satisfyLocked(DWORD)
{
    --count_;
    return false;
}

bool SemaphoreObject::release(LONG count, LONG* previous)
{
    std::lock_guard guard(lock());
    // Compared by subtraction because count_ + count could overflow. With 7 of 10, a release of 3
    // is accepted and one of 4 is refused with nothing changed.
    if (count <= 0 || count > max_ - count_)
        return false;
    if (previous)
        *previous = count_;
    count_ += count;
    wakeWaitersLocked();
    return true;
}

} // namespace win

using namespace win;

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name)
{
    // An empty name is treated like null: the object is unnamed and does not pass through the
    // factory.
    if (name && *name)
        return namedObject({ObjectKind::Event, name, manualReset != FALSE, initialState != FALSE, 0, 0, false});
    HANDLE h = makeHandle(std::make_shared<EventObject>(manualReset != FALSE, initialState != FALSE));
    // Clears an older error, so that a caller testing for ERROR_ALREADY_EXISTS is not misled.
    if (h)
        SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenEventA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The final true asks for an existing object only; the default factory then does not use the
    // state and count fields.
    return namedObject({ObjectKind::Event, name, false, false, 0, 0, true});
}

BOOL SetEvent(HANDLE h)
{
    // The shared reference keeps the event alive through the call even if another thread closes
    // the handle meanwhile.
    auto e = objectOf<EventObject>(h, ObjectKind::Event);
    if (!e)
        return FALSE;
    e->set();
    return TRUE;
}

BOOL ResetEvent(HANDLE h)
{
    auto e = objectOf<EventObject>(h, ObjectKind::Event);
    if (!e)
        return FALSE;
    e->reset();
    return TRUE;
}

BOOL PulseEvent(HANDLE h)
{
    auto e = objectOf<EventObject>(h, ObjectKind::Event);
    if (!e)
        return FALSE;
    e->pulse();
    return TRUE;
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name)
{
    if (name && *name)
        return namedObject({ObjectKind::Mutex, name, false, initialOwner != FALSE, 0, 0, false});
    HANDLE h = makeHandle(MutexObject::create(initialOwner != FALSE));
    if (h)
        SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenMutexA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return namedObject({ObjectKind::Mutex, name, false, false, 0, 0, true});
}

BOOL ReleaseMutex(HANDLE h)
{
    auto m = objectOf<MutexObject>(h, ObjectKind::Mutex);
    if (!m)
        return FALSE;
    if (!m->release()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCSTR name)
{
    // Establishes 0 <= count <= maximum, on which the subtraction in SemaphoreObject::release()
    // relies.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (name && *name)
        return namedObject({ObjectKind::Semaphore, name, false, false, initialCount, maximumCount, false});
    HANDLE h = makeHandle(std::make_shared<SemaphoreObject>(initialCount, maximumCount));
    if (h)
        SetLastError(ERROR_SUCCESS);
    return h;
}

HANDLE OpenSemaphoreA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return namedObject({ObjectKind::Semaphore, name, false, false, 0, 0, true});
}

BOOL ReleaseSemaphore(HANDLE h, LONG releaseCount, LPLONG previousCount)
{
    auto s = objectOf<SemaphoreObject>(h, ObjectKind::Semaphore);
    if (!s)
        return FALSE;
    if (!s->release(releaseCount, previousCount)) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds)
{
    // The local reference keeps the object alive for the whole wait, even if its handle is closed
    // meanwhile.
    WaitablePtr w = waitableFromHandle(h);
    if (!w)
        return WAIT_FAILED;
    return waitForObjects(std::span<const WaitablePtr>(&w, 1), false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds)
{
    if (!handles || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::vector<WaitablePtr> objects;
    objects.reserve(count);
    // All handles are resolved before the wait starts, so one bad handle fails the call without
    // consuming any object.
    for (DWORD i = 0; i < count; ++i) {
        WaitablePtr w = waitableFromHandle(handles[i]);
        if (!w)
            return WAIT_FAILED;
        objects.push_back(std::move(w));
    }
    return waitForObjects(objects, waitAll != FALSE, milliseconds);
}

BOOL CloseHandle(HANDLE h)
{
    DWORD id = handleId(h);
    // These kinds are refused before the table is touched, so their entries stay.
    switch (HandleTable::kindOf(id)) {
    case ObjectKind::Any:
    case ObjectKind::Window:
    case ObjectKind::Pointer:
    case ObjectKind::String:
    case ObjectKind::Module:
    case ObjectKind::Heap:
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    default:
        break;
    }
    // Can still fail after the kind test when another thread closes the same handle in between.
    if (!HandleTable::remove(id)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

// The process handles, access, inheritance and options are ignored. The source handle stays open,
// and `*target` is written only on success.
BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD)
{
    auto object = HandleTable::get(handleId(source));
    if (!object || !target) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    HANDLE h = makeHandle(std::move(object));
    if (!h)
        return FALSE;
    *target = h;
    return TRUE;
}
