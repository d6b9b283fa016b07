// Threads created by CreateThread: a detached pthread and a waitable object that outlives it.
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <exception>
#include <limits.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#include <unordered_map>

namespace win {
namespace {

const HANDLE kCurrentThreadPseudo = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2));

// Every field is guarded by Waitable::lock().
class ThreadObject : public Waitable {
public:
    ThreadObject(LPTHREAD_START_ROUTINE start, LPVOID parameter, bool suspended)
        : start_(start), parameter_(parameter), suspendCount_(suspended ? 1 : 0)
    {
    }
    ObjectKind kind() const override { return ObjectKind::Thread; }
    bool isSignaledLocked(DWORD) const override { return signalled_; }

    const LPTHREAD_START_ROUTINE start_;
    const LPVOID parameter_;
    std::condition_variable gate_; // the id is known; the suspension ends
    pthread_t pthread_{};
    DWORD tid_ = 0;
    DWORD suspendCount_;
    DWORD exitCode_ = STILL_ACTIVE;
    int priority_ = THREAD_PRIORITY_NORMAL;
    bool running_ = false;   // the start routine has been entered
    bool cancelled_ = false; // terminated before it ran: it never will
    bool abandoned_ = false;
    bool signalled_ = false; // as the handles see it: ended (or abandoned)
    bool exited_ = false;    // the thread itself is past its end
};

using ThreadPtr = std::shared_ptr<ThreadObject>;

// Live threads created here, by id (guarded by Waitable::lock()).
std::unordered_map<DWORD, std::weak_ptr<ThreadObject>>& registry()
{
    static auto* map = new std::unordered_map<DWORD, std::weak_ptr<ThreadObject>>;
    return *map;
}

std::atomic<AbandonReportHook> g_abandonHook{nullptr};

// What a thread's end still has to do once its thread-local objects are gone: signal its object
// for the handles and leave the registry.
struct LateEnd {
    ThreadPtr object;
    DWORD exitCode = 0;
    int rounds = 0;
};

void finishEnd(LateEnd& end)
{
    {
        std::lock_guard guard(Waitable::lock());
        if (!end.object->signalled_) {
            end.object->exitCode_ = end.exitCode;
            end.object->signalled_ = true;
            end.object->wakeWaitersLocked();
        }
        end.object->exited_ = true;
        auto& map = registry();
        auto it = map.find(end.object->tid_);
        if (it != map.end() && it->second.lock() == end.object)
            map.erase(it);
    }
    end.object.reset();
}

pthread_key_t endKey();

// Leaves the end to a later round of the key destructors where `later` and the key allow it, else
// ends the thread now.
void endNowOrLater(LateEnd* end, bool later)
{
    if (later && pthread_setspecific(endKey(), end) == 0)
        return;
    finishEnd(*end);
    delete end;
}

// The destructor of endKey()'s value. It asks for further rounds of the thread's key destructors
// and ends the thread in the round before the last: other libraries clean up after a thread in
// their key destructors (Qt deletes a thread's data and its event dispatcher there), and a waiter
// woken before them could unload their code or end the process under them. The last round is the
// sanitizers': they tear down their view of the thread there, and our code may not run after that.
void lateEnd(void* value)
{
    auto* end = static_cast<LateEnd*>(value);
    endNowOrLater(end, ++end->rounds < PTHREAD_DESTRUCTOR_ITERATIONS - 1);
}

pthread_key_t endKey()
{
    static const pthread_key_t key = [] {
        pthread_key_t k;
        if (pthread_key_create(&k, &lateEnd) != 0) {
            std::fprintf(stderr, "CreateThread: no thread key is left for the threads' ends\n");
            std::abort();
        }
        return k;
    }();
    return key;
}

// The first thread-local object of a thread created here, so it is destroyed last: the thread's
// object is signalled after every other thread-local object (owned mutexes among them) is gone,
// and after the thread's key destructors (lateEnd).
struct ThreadEnd {
    ThreadPtr object;
    DWORD exitCode = 0;

    ~ThreadEnd()
    {
        if (!object)
            return;
        endNowOrLater(new LateEnd{std::move(object), exitCode}, true);
    }
};

thread_local ThreadEnd* t_end = nullptr;
thread_local int t_foreignPriority = THREAD_PRIORITY_NORMAL; // threads not created here

bool isValidPriority(int p)
{
    switch (p) {
    case THREAD_PRIORITY_IDLE:
    case THREAD_PRIORITY_LOWEST:
    case THREAD_PRIORITY_BELOW_NORMAL:
    case THREAD_PRIORITY_NORMAL:
    case THREAD_PRIORITY_ABOVE_NORMAL:
    case THREAD_PRIORITY_HIGHEST:
    case THREAD_PRIORITY_TIME_CRITICAL:
        return true;
    default:
        return false;
    }
}

// Applies a priority to a live thread as a nice value relative to the process. The system may
// refuse (raising priority needs a privilege); that is not the caller's failure.
void applyPriority(DWORD tid, int priority)
{
    static const int base = ::getpriority(PRIO_PROCESS, 0);
    int delta = 0;
    switch (priority) {
    case THREAD_PRIORITY_IDLE: delta = 19; break;
    case THREAD_PRIORITY_LOWEST: delta = 10; break;
    case THREAD_PRIORITY_BELOW_NORMAL: delta = 5; break;
    case THREAD_PRIORITY_ABOVE_NORMAL: delta = -5; break;
    case THREAD_PRIORITY_HIGHEST: delta = -10; break;
    case THREAD_PRIORITY_TIME_CRITICAL: delta = -20; break;
    default: break;
    }
    const int nice = std::clamp(base + delta, -20, 19);
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice);
}

ThreadPtr threadOf(HANDLE h)
{
    auto object = HandleTable::getAs<ThreadObject>(handleId(h), ObjectKind::Thread);
    if (!object)
        SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

ThreadObject* currentObject() { return t_end ? t_end->object.get() : nullptr; }

// The thread's start routine; an exception that leaves it ends the process. ExitThread unwinds
// the thread with the forced unwinding of pthread_exit, whose exception has no object: the
// handler that lets it through binds its reference to null, which the undefined-behaviour
// sanitizer would report, so that check is off for this function alone. It is never inlined: in
// its caller the check would be on again.
__attribute__((no_sanitize("null"), noinline)) DWORD runStart(LPTHREAD_START_ROUTINE start, LPVOID parameter)
{
    try {
        return start(parameter);
    } catch (abi::__forced_unwind&) { // ExitThread
        throw;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "thread %u: unhandled exception: %s\n", GetCurrentThreadId(), e.what());
        std::terminate();
    } catch (...) {
        std::fprintf(stderr, "thread %u: unhandled exception\n", GetCurrentThreadId());
        std::terminate();
    }
}

void* threadMain(void* arg)
{
    ThreadPtr self = std::move(*static_cast<ThreadPtr*>(arg));
    delete static_cast<ThreadPtr*>(arg);

    thread_local ThreadEnd end; // constructed before any other thread-local object of this thread
    end.object = self;
    t_end = &end;
    int priority;
    {
        std::unique_lock lock(Waitable::lock());
        self->tid_ = GetCurrentThreadId();
        self->pthread_ = ::pthread_self();
        registry()[self->tid_] = self;
        self->gate_.notify_all();
        self->gate_.wait(lock, [&] { return self->suspendCount_ == 0 || self->cancelled_; });
        if (self->cancelled_)
            return nullptr;
        self->running_ = true;
        priority = self->priority_;
    }
    if (priority != THREAD_PRIORITY_NORMAL)
        applyPriority(GetCurrentThreadId(), priority);

    end.exitCode = runStart(self->start_, self->parameter_);
    return nullptr;
}

void reportAbandoned(DWORD tid, const char* name)
{
    std::fprintf(stderr,
                 "TerminateThread: thread %u (%s) cannot be stopped safely; it is abandoned and runs on detached\n",
                 tid, name);
    if (AbandonReportHook hook = g_abandonHook.load())
        hook(tid, "abandoned by TerminateThread; the thread runs on detached");
}

} // namespace

void setAbandonReportHook(AbandonReportHook hook) { g_abandonHook.store(hook); }

void setCurrentThreadName(const char* name)
{
    if (!name)
        return;
    char buffer[16];
    std::size_t n = std::min<std::size_t>(std::strlen(name), 15);
    // Never cut a UTF-8 character in two: back off over continuation bytes.
    if (std::strlen(name) > n)
        while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
            --n;
    std::memcpy(buffer, name, n);
    buffer[n] = '\0';
    ::pthread_setname_np(::pthread_self(), buffer);
}

} // namespace win

using namespace win;

HANDLE CreateThread(SECURITY_ATTRIBUTES*, SIZE_T stackSize, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD flags, LPDWORD threadId)
{
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto object = std::make_shared<ThreadObject>(start, parameter, (flags & CREATE_SUSPENDED) != 0);
    HANDLE handle = makeHandle(object);
    if (!handle)
        return nullptr;

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    std::size_t defaultStack = 0;
    pthread_attr_getstacksize(&attr, &defaultStack);
    if (stackSize > defaultStack) {
        const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        pthread_attr_setstacksize(&attr, (stackSize + page - 1) / page * page);
    }
    endKey(); // made before any thread of ours ends
    auto* arg = new ThreadPtr(object);
    pthread_t pthread;
    const int rc = ::pthread_create(&pthread, &attr, threadMain, arg);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete arg;
        HandleTable::remove(handleId(handle));
        SetLastError(rc == EAGAIN ? ERROR_NOT_ENOUGH_MEMORY : errorFromErrno(rc));
        return nullptr;
    }
    // The id is known once the thread has started.
    DWORD tid;
    {
        std::unique_lock lock(Waitable::lock());
        object->gate_.wait(lock, [&] { return object->tid_ != 0; });
        tid = object->tid_;
    }
    if (threadId)
        *threadId = tid;
    SetLastError(ERROR_SUCCESS);
    return handle;
}

DWORD ResumeThread(HANDLE thread)
{
    if (thread == kCurrentThreadPseudo)
        return 0;
    ThreadPtr object = threadOf(thread);
    if (!object)
        return static_cast<DWORD>(-1);
    std::lock_guard guard(Waitable::lock());
    const DWORD previous = object->suspendCount_;
    if (previous > 0 && --object->suspendCount_ == 0)
        object->gate_.notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    if (!exitCode) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (thread == kCurrentThreadPseudo) {
        *exitCode = STILL_ACTIVE;
        return TRUE;
    }
    ThreadPtr object = threadOf(thread);
    if (!object)
        return FALSE;
    std::lock_guard guard(Waitable::lock());
    *exitCode = object->exitCode_;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE thread, int priority)
{
    if (!isValidPriority(priority)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ThreadObject* current = currentObject();
    ThreadPtr object;
    if (thread == kCurrentThreadPseudo) {
        if (!current) {
            t_foreignPriority = priority;
            applyPriority(GetCurrentThreadId(), priority);
            return TRUE;
        }
    } else {
        object = threadOf(thread);
        if (!object)
            return FALSE;
        current = object.get();
    }
    std::lock_guard guard(Waitable::lock());
    current->priority_ = priority;
    // Only while the thread lives, so its id cannot belong to another thread yet.
    if (current->running_ && !current->exited_)
        applyPriority(current->tid_, priority);
    return TRUE;
}

int GetThreadPriority(HANDLE thread)
{
    ThreadObject* current = currentObject();
    ThreadPtr object;
    if (thread == kCurrentThreadPseudo) {
        if (!current)
            return t_foreignPriority;
    } else {
        object = threadOf(thread);
        if (!object)
            return THREAD_PRIORITY_ERROR_RETURN;
        current = object.get();
    }
    std::lock_guard guard(Waitable::lock());
    return current->priority_;
}

BOOL TerminateThread(HANDLE thread, DWORD exitCode)
{
    if (thread == kCurrentThreadPseudo)
        ExitThread(exitCode);
    ThreadPtr object = threadOf(thread);
    if (!object)
        return FALSE;
    if (object.get() == currentObject())
        ExitThread(exitCode);

    char name[16] = "?";
    DWORD tid;
    {
        std::lock_guard guard(Waitable::lock());
        if (object->signalled_)
            return TRUE; // ended (or abandoned) already
        object->exitCode_ = exitCode;
        object->signalled_ = true;
        object->wakeWaitersLocked();
        if (!object->running_) {
            // Created suspended and never resumed: it ends without running.
            object->cancelled_ = true;
            object->gate_.notify_all();
            return TRUE;
        }
        object->abandoned_ = true;
        tid = object->tid_;
        if (!object->exited_)
            ::pthread_getname_np(object->pthread_, name, sizeof name);
    }
    reportAbandoned(tid, name);
    return TRUE;
}

void ExitThread(DWORD exitCode)
{
    if (t_end)
        t_end->exitCode = exitCode;
    ::pthread_exit(nullptr);
}

HANDLE GetCurrentThread() { return kCurrentThreadPseudo; }

HANDLE OpenThread(DWORD, BOOL, DWORD threadId)
{
    ThreadPtr object;
    {
        std::lock_guard guard(Waitable::lock());
        auto it = registry().find(threadId);
        if (it != registry().end())
            object = it->second.lock();
    }
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return makeHandle(std::move(object));
}

BOOL SwitchToThread()
{
    ::sched_yield();
    return TRUE;
}
