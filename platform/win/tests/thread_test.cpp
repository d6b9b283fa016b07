/*
 * Checks the thread calls: creation, suspension, exit codes, termination, priorities, second
 * handles and names. Many tests run gatedRoutine() on a Gate, which holds the thread at a known
 * point until the test sets `go`, so that a running thread can be examined without guessing at
 * times. The gate lives on the test's stack, so a test must see the routine end, or prevent it
 * from starting, before it returns. The termination tests also install a hook that counts reports
 * in globals, and take it out again at the end.
 */
#include "platform/win/errors.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both events are manual-reset, so a signal sent before anyone waits is not lost and can be
// checked more than once.
struct Gate {
    HANDLE go = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> tid{0};
    std::atomic<int> runs{0};
    ~Gate()
    {
        CloseHandle(go);
        CloseHandle(done);
    }
};

// Waits for the gate, then answers 7; signals `done` as its last act.
DWORD gatedRoutine(LPVOID p)
{
    auto* g = static_cast<Gate*>(p);
    // The id and the run count are stored before the wait, so a test can read them while the
    // thread is still held.
    g->tid = GetCurrentThreadId();
    ++g->runs;
    WaitForSingleObject(g->go, INFINITE);
    SetEvent(g->done);
    return 7;
}

// The argument is a number in the shape of a pointer and is never followed; it comes back as the
// exit code.
DWORD answer(LPVOID p) { return static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(p)); }

// The hook is a plain function without a context argument, so it leaves its results in globals.
// Tests set the count to zero before they use it.
std::atomic<int> g_hookCalls{0};
std::atomic<DWORD> g_hookTid{0};
void hook(DWORD tid, const char* what)
{
    ++g_hookCalls;
    g_hookTid = tid;
    EXPECT_NE(what, nullptr);
}

DWORD exitCodeOf(HANDLE h)
{
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    return code;
}

} // namespace

TEST(Thread, HandleIsATimedJoinWithTheExitCode)
{
    Gate g;
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, gatedRoutine, &g, 0, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, 0u);
    // The thread is held at the gate, so this wait must run out, and the exit code below must
    // still say that it is active.
    EXPECT_EQ(WaitForSingleObject(t, 20), WAIT_TIMEOUT);
    EXPECT_EQ(exitCodeOf(t), STILL_ACTIVE);
    SetEvent(g.go);
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(t), 7u);
    EXPECT_EQ(g.tid.load(), tid);
    EXPECT_TRUE(CloseHandle(t));
    DWORD code = 0;
    // The thread has ended, but its exit code can no longer be asked for through a closed handle.
    EXPECT_FALSE(GetExitCodeThread(t, &code));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(Thread, SuspendedThreadRunsOnlyAfterResume)
{
    Gate g;
    // The gate is opened beforehand, so only the suspension can keep the thread from running.
    SetEvent(g.go);
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, gatedRoutine, &g, CREATE_SUSPENDED, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_EQ(WaitForSingleObject(t, 30), WAIT_TIMEOUT);
    EXPECT_EQ(g.runs.load(), 0);
    // The answer is the suspend count before the call: 1 here, and 0 below once the thread has
    // ended.
    EXPECT_EQ(ResumeThread(t), 1u);
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(g.runs.load(), 1);
    EXPECT_EQ(g.tid.load(), tid);
    EXPECT_EQ(ResumeThread(t), 0u);
    CloseHandle(t);
}

TEST(Thread, ExitThreadUnwindsAndOwnedMutexesAreAbandonedBeforeTheHandleIsSignalled)
{
    // These are static because the thread routine is a lambda without captures, as it has to
    // convert to a plain function pointer.
    static std::atomic<bool> destroyed{false};
    struct Local {
        ~Local() { destroyed = true; }
    };
    static HANDLE mutex = CreateMutex(nullptr, FALSE, nullptr);
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Local local;
            WaitForSingleObject(mutex, INFINITE);
            // ExitThread() does not return, so the lambda needs no return statement. The
            // destructor of local runs only if the stack is unwound.
            ExitThread(42);
        },
        nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(t), 42u);
    EXPECT_TRUE(destroyed.load());
    // With a timeout of zero, this succeeds only if the mutex was given up before the handle was
    // signalled. The wait also makes this thread the owner, hence the release.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), WAIT_ABANDONED);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    CloseHandle(t);
}

// Libraries clean up after a thread in their key destructors (Qt deletes the thread's data and its
// event dispatcher there), and a waiter may end the process or unload a library once the handle
// is signalled: it is signalled only after them. The destructor here takes its time, so that a
// handle signalled before it would be seen.
TEST(Thread, TheHandleIsSignalledAfterTheThreadsKeyDestructors)
{
    static std::atomic<bool> cleaned{false};
    // The static keeps its value if the test is run again in the same process.
    cleaned = false;
    static pthread_key_t key;
    ASSERT_EQ(pthread_key_create(&key,
                                 [](void*) {
                                     std::this_thread::sleep_for(std::chrono::milliseconds(200));
                                     cleaned = true;
                                 }),
              0);
    HANDLE t = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            // Key destructors run only for values that are not null. The address of the key serves
            // as such a value and is not used otherwise.
            pthread_setspecific(key, &key);
            return 5;
        },
        nullptr, 0, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(WaitForSingleObject(t, 60000), WAIT_OBJECT_0);
    EXPECT_TRUE(cleaned.load()) << "the handle was signalled before the thread's key destructor ended";
    EXPECT_EQ(exitCodeOf(t), 5u);
    CloseHandle(t);
    // Deleted only after the thread has ended, since deleting a key earlier would keep its
    // destructor from running.
    pthread_key_delete(key);
}

TEST(Thread, TerminateAbandonsARunningThreadAndReportsItOnce)
{
    g_hookCalls = 0;
    win::setAbandonReportHook(&hook);
    Gate g;
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, gatedRoutine, &g, 0, &tid);
    ASSERT_NE(t, nullptr);
    // Termination differs for a thread that has not begun, so wait until the routine is known to
    // run.
    while (g.runs.load() == 0)
        SwitchToThread();

    testing::internal::CaptureStderr();
    EXPECT_TRUE(TerminateThread(t, 99));
    // The second call succeeds but changes nothing: the exit code stays 99 and the hook has been
    // called once.
    EXPECT_TRUE(TerminateThread(t, 98));
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("abandoned"), std::string::npos) << said;
    EXPECT_NE(said.find(std::to_string(tid)), std::string::npos) << said;
    EXPECT_EQ(g_hookCalls.load(), 1);
    EXPECT_EQ(g_hookTid.load(), tid);

    // The handle sees an ended thread with the code given ...
    EXPECT_EQ(WaitForSingleObject(t, 0), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(t), 99u);
    CloseHandle(t);
    // ... while the thread itself runs on and ends on its own.
    EXPECT_EQ(WaitForSingleObject(g.done, 0), WAIT_TIMEOUT);
    // The abandoned thread still uses g, so it must be let through and seen to finish before g
    // goes away. Its handle is closed, which leaves `done` as the way to see that.
    SetEvent(g.go);
    EXPECT_EQ(WaitForSingleObject(g.done, 10000), WAIT_OBJECT_0);
    win::setAbandonReportHook(nullptr);
}

TEST(Thread, TerminateOfASuspendedThreadEndsItWithoutRunning)
{
    g_hookCalls = 0;
    win::setAbandonReportHook(&hook);
    Gate g;
    HANDLE t = CreateThread(nullptr, 0, gatedRoutine, &g, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    // `go` is not set in this test. Had the thread started, it would have counted a run and stayed
    // at the gate; instead nothing is abandoned and the hook stays silent.
    EXPECT_TRUE(TerminateThread(t, 5));
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(t), 5u);
    EXPECT_EQ(g.runs.load(), 0);
    EXPECT_EQ(g_hookCalls.load(), 0);
    CloseHandle(t);
    win::setAbandonReportHook(nullptr);
}

TEST(Thread, PriorityIsKeptEvenWhenTheSystemRefusesIt)
{
    Gate g;
    HANDLE t = CreateThread(nullptr, 0, gatedRoutine, &g, CREATE_SUSPENDED, nullptr);
    ASSERT_NE(t, nullptr);
    const int priorities[] = {THREAD_PRIORITY_IDLE,        THREAD_PRIORITY_LOWEST,  THREAD_PRIORITY_BELOW_NORMAL,
                              THREAD_PRIORITY_NORMAL,      THREAD_PRIORITY_ABOVE_NORMAL, THREAD_PRIORITY_HIGHEST,
                              THREAD_PRIORITY_TIME_CRITICAL, THREAD_PRIORITY_LOWEST};
    // The list climbs from idle to time critical and then drops to lowest, so a lowering after the
    // highest level is covered too.
    for (int p : priorities) {
        SCOPED_TRACE(p);
        EXPECT_TRUE(SetThreadPriority(t, p));
        // The answer is the value that was asked for, even if the system did not grant it.
        EXPECT_EQ(GetThreadPriority(t), p);
    }
    // Only the named levels are accepted, and 3 lies in the gap between THREAD_PRIORITY_HIGHEST
    // (2) and THREAD_PRIORITY_TIME_CRITICAL (15).
    EXPECT_FALSE(SetThreadPriority(t, 3));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    ResumeThread(t);
    EXPECT_TRUE(SetThreadPriority(t, THREAD_PRIORITY_BELOW_NORMAL));
    EXPECT_EQ(GetThreadPriority(t), THREAD_PRIORITY_BELOW_NORMAL);
    SetEvent(g.go);
    EXPECT_EQ(WaitForSingleObject(t, 10000), WAIT_OBJECT_0);
    CloseHandle(t);

    // A thread not made by CreateThread() has a priority as well. Using a separate one leaves the
    // priority of the test's own thread alone.
    std::thread([] {
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL);
        EXPECT_TRUE(SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST));
        EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_HIGHEST);
    }).join();
    EXPECT_EQ(GetThreadPriority(nullptr), THREAD_PRIORITY_ERROR_RETURN);
}

TEST(Thread, OpenThreadGivesAnotherHandleToTheSameThread)
{
    Gate g;
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, gatedRoutine, &g, 0, &tid);
    ASSERT_NE(t, nullptr);
    HANDLE again = OpenThread(THREAD_ALL_ACCESS, FALSE, tid);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again, t);
    // The second handle must keep working without the first, including the exit code after the
    // end.
    CloseHandle(t);
    EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_TIMEOUT);
    SetEvent(g.go);
    EXPECT_EQ(WaitForSingleObject(again, 10000), WAIT_OBJECT_0);
    EXPECT_EQ(exitCodeOf(again), 7u);
    CloseHandle(again);

    EXPECT_EQ(OpenThread(THREAD_ALL_ACCESS, FALSE, GetCurrentThreadId()), nullptr); // not created here
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Thread, CurrentThreadPseudoHandle)
{
    HANDLE self = GetCurrentThread();
    EXPECT_EQ(self, GetCurrentThread());
    EXPECT_EQ(exitCodeOf(self), STILL_ACTIVE);
    // The calling thread is running, so its suspend count is 0 and there is nothing to resume.
    EXPECT_EQ(ResumeThread(self), 0u);
    EXPECT_TRUE(SwitchToThread());
}

TEST(Thread, ManyThreadsCreateAndJoinThreadsAtOnce)
{
    constexpr int kCreators = 12;
    constexpr int kEach = 16;
    std::atomic<int> failures{0};
    std::vector<std::thread> creators;
    for (int c = 0; c < kCreators; ++c)
        creators.emplace_back([&, c] {
            std::vector<HANDLE> handles;
            for (int i = 0; i < kEach; ++i) {
                // Each thread gets its own number, as i stays below 100: creator 3 and index 5
                // give 305. An exit code that reached the wrong handle would show.
                auto value = reinterpret_cast<LPVOID>(static_cast<std::uintptr_t>(c * 100 + i));
                // Odd ones start suspended, so creating, resuming and ending overlap among the
                // creators.
                HANDLE h = CreateThread(nullptr, 0, answer, value, i % 2 ? CREATE_SUSPENDED : 0, nullptr);
                if (!h) {
                    ++failures;
                    continue;
                }
                if (i % 2)
                    ResumeThread(h);
                handles.push_back(h);
            }
            // Sixteen handles at most, well within the 64 that one wait accepts on Windows.
            if (WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, 30000) !=
                WAIT_OBJECT_0)
                ++failures;
            // Position i matches the creation index only if no creation failed; if one did,
            // failures is above zero already.
            for (std::size_t i = 0; i < handles.size(); ++i) {
                DWORD code = 0;
                if (!GetExitCodeThread(handles[i], &code) || code != static_cast<DWORD>(c * 100 + i))
                    ++failures;
                CloseHandle(handles[i]);
            }
        });
    for (auto& t : creators)
        t.join();
    EXPECT_EQ(failures.load(), 0);
}

TEST(Thread, ThreadsWhoseHandlesAreClosedEarlyRunToTheirEnd)
{
    std::atomic<int> finished{0};
    for (int i = 0; i < 8; ++i) {
        HANDLE t = CreateThread(
            nullptr, 0,
            [](LPVOID p) -> DWORD {
                Sleep(5);
                ++*static_cast<std::atomic<int>*>(p);
                return 0;
            },
            &finished, 0, nullptr);
        ASSERT_NE(t, nullptr);
        // Closing the handle gives up only the means to watch the thread. It must still run to its
        // end.
        CloseHandle(t);
    }
    // With no handles to wait on, the counter is polled for at least 10 seconds (2000 times 5 ms).
    // The threads write to finished, so the test must not return before them.
    for (int i = 0; i < 2000 && finished.load() < 8; ++i)
        Sleep(5);
    EXPECT_EQ(finished.load(), 8);
}

TEST(Thread, NamesAreCutToFifteenBytesAtAWholeCharacter)
{
    // Linux keeps 16 bytes for a thread name, the closing zero included. The nine letters take 18
    // bytes; a cut at 15 would split the eighth, so seven letters in 14 bytes remain.
    struct Case {
        const char* name;
        const char* kept;
    } cases[] = {
        {"poller", "poller"},
        {"a-very-long-thread-name", "a-very-long-thr"},
        {"\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90", // nine Cyrillic letters
         "\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90\xD0\x90"},
    };
    for (const Case& c : cases) {
        std::string got;
        // Named in a thread of its own, so the test's thread keeps its name and each case starts
        // afresh.
        std::thread([&] {
            win::setCurrentThreadName(c.name);
            char buffer[32] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            got = buffer;
        }).join();
        EXPECT_EQ(got, c.kept);
    }
}
