/*
 * Checks named events, mutexes, semaphores and mappings, both inside one process and between
 * processes. For the latter a test starts the helper program with a command. Helpers that hold or
 * wait for an object count up the "ready" semaphore once they have it open or owned, and waitReady
 * holds the test back until then. Outcomes come back as helper exit codes or as object states seen
 * from here. A name lives as long as something holds its object, so handles left open would carry
 * state into later uses of that name.
 */
#include "platform/win/filemap.h"
#include "platform/win/named.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <thread>

using namespace testing_ipc;

namespace {

// lstat looks at a link itself, not at its target. The mask drops the file type but keeps the
// set-id and sticky bits, so an expected 0600 also rules those out.
mode_t modeOf(const std::string& path)
{
    struct stat st{};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(NamedObjects, NamesMapToFileNamesByOneReversibleRule)
{
    // One leading namespace prefix is dropped and a backslash after it is encoded, so
    // "Global\\Global\\x" becomes "Global%5Cx". A leading dot is encoded, which keeps "." and
    // hidden names from reaching the disk. The percent sign is encoded too, or "100%" could not be
    // told from an escape on the way back.
    struct Case {
        std::string name, file;
    } cases[] = {
        {"Plain-name_1.2", "Plain-name_1.2"},
        {"Global\\host.proj.Project", "host.proj.Project"},
        {"global\\x", "x"},
        {"Local\\x", "x"},
        {"a b/c\\d:e", "a%20b%2Fc%5Cd%3Ae"},
        {"100%", "100%25"},
        {".", "%2E"},
        {"..hidden", "%2E.hidden"},
        {"Global\\Global\\x", "Global%5Cx"},
        {"\xcf\xf0\xee\xe5\xea\xf2", "%CF%F0%EE%E5%EA%F2"}, // Windows-1251 bytes
    };
    for (const auto& c : cases) {
        EXPECT_EQ(win::objectFileName(c.name), c.file) << c.name;
        auto back = win::objectNameOfFile(c.file);
        ASSERT_TRUE(back.has_value()) << c.file;
        // The name comes back without its first prefix.
        std::string bare = c.name;
        for (std::string prefix : {"Global\\", "global\\", "Local\\"})
            if (bare.rfind(prefix, 0) == 0) {
                // "Global\\Global\\x" becomes "Global\\x", which is also what decoding
                // "Global%5Cx" gives.
                bare.erase(0, prefix.size());
                break;
            }
        EXPECT_EQ(*back, bare);
    }
    // Only the one spelling the rule writes is taken back.
    for (const char* bad : {"%41", "%2e", "%2", "a%zz", ".x", "", "a b"})
        EXPECT_FALSE(win::objectNameOfFile(bad).has_value()) << bad;
}

TEST(NamedObjects, ExistWhileHeldAndShareOneNamespace)
{
    const char* name = "Global\\ulvo.lifetime";
    EXPECT_FALSE(win::namedObjectExists(name));
    HANDLE a = CreateEvent(nullptr, TRUE, FALSE, name);
    ASSERT_NE(a, nullptr);
    // A valid handle comes back for a new and for an existing object alike; only the last error
    // tells them apart.
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    EXPECT_TRUE(win::namedObjectExists(name));
    EXPECT_TRUE(win::namedObjectExists("ulvo.lifetime")); // the prefix is not part of the name

    // Asks for an auto-reset event that starts signalled, the opposite of the first creation.
    // Since the object exists, both wishes are ignored: the wait below times out, and one SetEvent
    // later satisfies two waits.
    HANDLE b = CreateEvent(nullptr, FALSE, TRUE, "ulvo.lifetime");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_TIMEOUT); // the first creation's state and type hold
    SetEvent(b);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0); // manual reset

    // The kinds share one set of names, so a name held by an event fails for the others instead of
    // making a second object.
    EXPECT_EQ(CreateMutex(nullptr, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenSemaphore(SYNCHRONIZE, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The creator's handle has no special standing: the name outlives it and goes with the last
    // handle.
    CloseHandle(a);
    EXPECT_TRUE(win::namedObjectExists(name));
    CloseHandle(b);
    EXPECT_FALSE(win::namedObjectExists(name));
    EXPECT_EQ(OpenEvent(SYNCHRONIZE, FALSE, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    // Created anew: the old state is gone.
    HANDLE c = CreateEvent(nullptr, TRUE, FALSE, name);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // The earlier event was left set, so a timeout here shows that its state was not carried over.
    EXPECT_EQ(WaitForSingleObject(c, 0), WAIT_TIMEOUT);
    CloseHandle(c);
}

TEST(NamedObjects, AnObjectGoesWithTheLastProcessHoldingItAndItsKindIsKept)
{
    // Must exist before the child starts, because the helper only opens it and exits with 90 when
    // it cannot. It starts at 0, so a count can come only from a helper.
    HANDLE readySem = CreateSemaphore(nullptr, 0, 10, "ready");
    auto child = win::startProcess(helper(), {"hold-event", "Global\\ulvo.held", "ready"});
    ASSERT_TRUE(child);
    waitReady(readySem, child);
    EXPECT_TRUE(win::namedObjectExists("Global\\ulvo.held"));
    EXPECT_EQ(CreateMutex(nullptr, FALSE, "Global\\ulvo.held"), nullptr); // an event of another process
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    HANDLE opened = OpenEvent(SYNCHRONIZE, FALSE, "Global\\ulvo.held");
    EXPECT_NE(opened, nullptr);
    CloseHandle(opened);

    ASSERT_TRUE(child->terminate(1));
    // The name is checked only after the child has ended, since until then the child may still
    // hold the event.
    ASSERT_TRUE(child->wait(kPatience));
    EXPECT_FALSE(win::namedObjectExists("Global\\ulvo.held"));
    EXPECT_EQ(OpenEvent(SYNCHRONIZE, FALSE, "Global\\ulvo.held"), nullptr);
    // The freed name can now be used for another kind of object.
    HANDLE again = CreateMutex(nullptr, FALSE, "Global\\ulvo.held");
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    CloseHandle(again);
    CloseHandle(readySem);
}

TEST(NamedObjects, AMutexOfAKilledProcessIsFreeAndReportedAbandoned)
{
    HANDLE readySem = CreateSemaphore(nullptr, 0, 10, "ready");
    HANDLE m = CreateMutex(nullptr, FALSE, "Global\\ulvo.mutex");
    ASSERT_NE(m, nullptr);
    auto child = win::startProcess(helper(), {"hold-mutex", "Global\\ulvo.mutex", "ready"});
    ASSERT_TRUE(child);
    waitReady(readySem, child);
    // The child owns the mutex; having a handle open here gives no claim to it.
    EXPECT_EQ(WaitForSingleObject(m, 50), WAIT_TIMEOUT);

    // Waiting in another thread while the owner is killed.
    DWORD waited = 0;
    // The wait must end as abandoned whether it began before or after the kill. The release
    // belongs in this same thread, because a mutex is owned by a thread. Reading waited is sound
    // only after the join.
    std::thread waiter([&] {
        waited = WaitForSingleObject(m, kPatience);
        ReleaseMutex(m);
    });
    ASSERT_TRUE(child->terminate(9));
    waiter.join();
    EXPECT_EQ(waited, WAIT_ABANDONED);
    EXPECT_EQ(exitCodeOf(child), 9u);

    // Released properly, it is an ordinary mutex again, also for another process.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    // Taken twice, the mutex needs two releases, and the third below fails. The probe in between
    // answers 1, meaning it could not take the mutex at once.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); // recursive
    auto probe = win::startProcess(helper(), {"try-mutex", "Global\\ulvo.mutex"});
    EXPECT_EQ(exitCodeOf(probe), 1u);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
    probe = win::startProcess(helper(), {"try-mutex", "Global\\ulvo.mutex"});
    EXPECT_EQ(exitCodeOf(probe), 0u);
    CloseHandle(m);
    CloseHandle(readySem);
}

TEST(NamedObjects, AMutexIsOwnedByOneThreadAndAbandonedWhenItEnds)
{
    HANDLE m = CreateMutex(nullptr, TRUE, "ulvo.threads");
    ASSERT_NE(m, nullptr);
    DWORD other = 0;
    // Another thread of the owner's own process is shut out as well. Joining in the same statement
    // makes the result ready to read.
    std::thread([&] { other = WaitForSingleObject(m, 20); }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));

    std::thread([&] { other = WaitForSingleObject(m, 0); }).join(); // ends owning it
    EXPECT_EQ(other, WAIT_OBJECT_0);
    // WAIT_ABANDONED still passes ownership on, so a release has to follow.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(NamedObjects, AnAbandonIsToldOnlyToTheNextOwnerEvenWhenThatIsAnotherProcess)
{
    HANDLE m = CreateMutex(nullptr, FALSE, "ulvo.abandon-then-release");
    ASSERT_NE(m, nullptr);
    DWORD first = 0;
    std::thread([&] { first = WaitForSingleObject(m, 0); }).join(); // ends owning it
    ASSERT_EQ(first, WAIT_OBJECT_0);

    // Another process is the next owner: it is told, and releases the mutex cleanly.
    auto other = win::startProcess(helper(), {"take-mutex", "ulvo.abandon-then-release"});
    ASSERT_TRUE(other);
    // The helper answers 7 when its wait reported the abandon and its release succeeded.
    EXPECT_EQ(exitCodeOf(other), 7u);

    // A third owner, back in this process, takes a mutex that was released properly.
    DWORD third = 0;
    // The handle m stayed open here all along, so a note of the abandon kept only in this process
    // would show up now.
    std::thread([&] {
        third = WaitForSingleObject(m, kPatience);
        ReleaseMutex(m);
    }).join();
    EXPECT_EQ(third, WAIT_OBJECT_0) << "told of an abandon that another owner had already been told of";
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(NamedObjects, AManualResetEventReleasesWaitersOfOtherProcesses)
{
    HANDLE readySem = CreateSemaphore(nullptr, 0, 10, "ready");
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, "Global\\ulvo.go");
    auto first = win::startProcess(helper(), {"wait-event", "Global\\ulvo.go", "ready"});
    auto second = win::startProcess(helper(), {"wait-event", "Global\\ulvo.go", "ready"});
    ASSERT_TRUE(first && second);
    // The helper reports ready after opening the event but just before waiting on it. A signal
    // sent in that gap is not lost, because a manual-reset event stays set.
    waitReady(readySem, first);
    waitReady(readySem, second);
    // False means the child was still running after 100 ms, so it neither failed early nor got
    // past its wait.
    EXPECT_FALSE(first->wait(100)); // they are blocked
    EXPECT_EQ(first->exitCode(), STILL_ACTIVE);
    EXPECT_TRUE(SetEvent(e));
    EXPECT_EQ(exitCodeOf(first), 0u);
    EXPECT_EQ(exitCodeOf(second), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0); // still set
    CloseHandle(e);
    CloseHandle(readySem);
}

TEST(NamedObjects, AnAutoResetEventReleasesOneWaiterOfAnotherProcessPerSignal)
{
    HANDLE readySem = CreateSemaphore(nullptr, 0, 10, "ready");
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, "ulvo.one");
    win::ProcessPtr children[2] = {win::startProcess(helper(), {"wait-event", "ulvo.one", "ready"}),
                                   win::startProcess(helper(), {"wait-event", "ulvo.one", "ready"})};
    ASSERT_TRUE(children[0] && children[1]);
    waitReady(readySem, children[0]);
    waitReady(readySem, children[1]);
    SetEvent(e);
    win::WaitablePtr both[2] = {children[0], children[1]};
    // Either child may win, so this waits for any one of them to end and gets its index: 0 makes
    // the other 1, and 1 makes it 0.
    DWORD r = win::waitForObjects(both, false, kPatience);
    // Must stop the test on failure, since a timeout value would index far outside the array.
    ASSERT_LT(r, 2u);
    const auto& released = children[r];
    const auto& other = children[1 - r];
    EXPECT_EQ(exitCodeOf(released), 0u);
    EXPECT_FALSE(other->wait(300)); // one signal, one waiter
    // The first signal was used up by the released child, so this one cannot merge with it.
    SetEvent(e);
    EXPECT_EQ(exitCodeOf(other), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    CloseHandle(e);
    CloseHandle(readySem);
}

TEST(NamedObjects, SemaphoreCountIsShared)
{
    // Starts at 1 with a maximum of 2. The release through b reports the old count, 1, and fills
    // it; one more through a would make 3 and is refused.
    HANDLE a = CreateSemaphore(nullptr, 1, 2, "ulvo.sem");
    HANDLE b = OpenSemaphore(SEMAPHORE_ALL_ACCESS, FALSE, "ulvo.sem");
    ASSERT_NE(b, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(b, 1, &previous));
    EXPECT_EQ(previous, 1);
    EXPECT_FALSE(ReleaseSemaphore(a, 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
    // Waits through both handles draw on the same count: 2, 1, 0, then a timeout.
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_TIMEOUT);
    CloseHandle(a);
    CloseHandle(b);
}

TEST(NamedObjects, AWaitForAllThatTimesOutLeavesNoOtherProcessLockedOut)
{
    HANDLE m = CreateMutex(nullptr, FALSE, "ulvo.all.mutex");
    HANDLE e = CreateEvent(nullptr, FALSE, FALSE, "ulvo.all.event");
    HANDLE s = CreateSemaphore(nullptr, 1, 1, "ulvo.all.sem");
    // Stays unset at first, so the wait for all cannot finish although the other three objects are
    // ready.
    HANDLE never = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    SetEvent(e);
    HANDLE all[4] = {m, e, s, never};
    EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, 30), WAIT_TIMEOUT);
    // Nothing was taken: the mutex is free for another process, the event and the count are there.
    auto probe = win::startProcess(helper(), {"try-mutex", "ulvo.all.mutex"});
    // This needs another process: the mutex is recursive, so a wait in this thread would succeed
    // even if the thread still owned it.
    EXPECT_EQ(exitCodeOf(probe), 0u);
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    // The two checks above used up the signal and the count, so both are restored before all four
    // are waited for again.
    SetEvent(e);
    ReleaseSemaphore(s, 1, nullptr);
    SetEvent(never);
    EXPECT_EQ(WaitForMultipleObjects(4, all, TRUE, 0), WAIT_OBJECT_0);
    // The successful wait took every object together: the auto-reset event is unset again and the
    // count is back at 0.
    EXPECT_EQ(WaitForSingleObject(e, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(m));
    for (HANDLE h : all)
        CloseHandle(h);
}

TEST(NamedObjects, FilesAreForThisUserOnly)
{
    // The objects stay open, and the mutex owned, while the folder is inspected, because their
    // files are to be seen in use.
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, "Global\\ulvo.modes");
    HANDLE m = CreateMutex(nullptr, TRUE, "ulvo.modes.mutex");
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, "ulvo.modes.map");
    ASSERT_TRUE(e && m && map);
    const std::string run = win::runtimeFolder();
    ASSERT_FALSE(run.empty());
    EXPECT_EQ(modeOf(run), 0700u);
    EXPECT_EQ(modeOf(run + "/objects"), 0700u);
    EXPECT_EQ(modeOf(run + "/owners"), 0700u);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(run)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(modeOf(entry.path()), 0600u) << entry.path();
        }
    }
    // Names one file outright, as the walk above would also pass on a folder without files. The
    // "Global\\" prefix is not part of the file name.
    EXPECT_EQ(modeOf(run + "/objects/ulvo.modes"), 0600u);
    ReleaseMutex(m);
    CloseHandle(e);
    CloseHandle(m);
    CloseHandle(map);
}

TEST(NamedObjects, ARuntimeFolderOthersCanWriteIsRefused)
{
    std::string folder = std::string(std::getenv("ULVO_RUNTIME_DIR")) + "-open";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // The umask can take bits from the mode given to mkdir but not from chmod, so the open mode is
    // set here.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    ::setenv("ULVO_RUNTIME_DIR", folder.c_str(), 1);
    EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, "ulvo.refused"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(win::runtimeFolder().empty());
    // A missing folder is made private.
    std::string fresh = folder + "/deeper/run";
    ::setenv("ULVO_RUNTIME_DIR", fresh.c_str(), 1);
    ::chmod(folder.c_str(), 0700);
    HANDLE e = CreateEvent(nullptr, TRUE, FALSE, "ulvo.accepted");
    EXPECT_NE(e, nullptr);
    // Two levels were missing below the folder, so creating the event also had to create the
    // parent of this one.
    EXPECT_EQ(modeOf(fresh), 0700u);
    CloseHandle(e);
}
