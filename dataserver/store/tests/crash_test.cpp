// The crash test: a child process changes the store and is killed at random points, 50 times; after
// each kill the store opens, every ring on disk is whole, and every record whose add returned
// before the kill is there (and every one whose delete returned is gone).
#include "dataserver/store/tests/storecheck.h"
#include "dataserver/store/tests/storefixture.h"

#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storelock.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace storetest;

namespace {

std::string childPath()
{
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "dataserver_store_crashchild").string();
}

struct ChildRun {
    std::vector<std::string> lines;
    bool opened = false;
    std::string failure;
};

// Runs the child and kills it `killAfter` after it has opened the store (or, with `commits`, lets it
// kill itself in the middle of writing that commit).
ChildRun runChild(const std::string& folder, unsigned seed, std::chrono::microseconds killAfter, unsigned commits)
{
    ChildRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string path = childPath();
    const std::string seedText = std::to_string(seed);
    const std::string commitsText = std::to_string(commits);
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(folder.c_str()),
                               const_cast<char*>("1"), const_cast<char*>(seedText.c_str())};
    if (commits)
        argv.push_back(const_cast<char*>(commitsText.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        run.failure = "cannot start " + path;
        return run;
    }
    std::string pending;
    auto drain = [&](int timeoutMs) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t at;
        while ((at = pending.find('\n')) != std::string::npos) {
            run.lines.push_back(pending.substr(0, at));
            if (run.lines.back() == "open")
                run.opened = true;
            pending.erase(0, at + 1);
        }
        return true;
    };
    const auto started = std::chrono::steady_clock::now();
    // Killed while it opens (or makes) the store, or while it changes it.
    const bool killInOpen = !commits && killAfter.count() % 3 == 0;
    while (true) {
        const auto now = std::chrono::steady_clock::now();
        if (!commits && ((killInOpen && now - started >= killAfter / 4) ||
                         (run.opened && now - started >= killAfter)))
            break;
        if (now - started > std::chrono::seconds(60))
            break;
        if (!drain(1)) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                pid = 0;
                break;
            }
        }
    }
    if (pid)
        ::kill(pid, SIGKILL);
    while (drain(200)) {
    }
    if (pid)
        ::waitpid(pid, nullptr, 0);
    ::close(pipeFds[0]);
    return run;
}

struct MakerRun {
    bool opened = false; // the store was made and opened before the kill came
    bool killed = false; // the child ended by SIGKILL
    std::string failure;
    std::string lines;
};

// Runs the child with `mode` as its fourth argument until it opens the store (it is then killed
// here) or ends.
MakerRun runMaker(const std::string& folder, const std::string& mode)
{
    MakerRun run;
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        run.failure = "no pipe";
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    const std::string path = childPath();
    std::vector<char*> argv = {const_cast<char*>(path.c_str()), const_cast<char*>(folder.c_str()),
                               const_cast<char*>("1"), const_cast<char*>("1"), const_cast<char*>(mode.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        run.failure = "cannot start " + path;
        return run;
    }
    // Until the child says it opened the store, or its output ends with it (a generous bound: a
    // child that neither opens nor dies is a failure of its own).
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    char buffer[4096];
    while (run.lines.find("open\n") == std::string::npos && std::chrono::steady_clock::now() < limit) {
        pollfd p{pipeFds[0], POLLIN, 0};
        if (::poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        run.lines.append(buffer, static_cast<std::size_t>(n));
    }
    run.opened = run.lines.find("open\n") != std::string::npos;
    if (run.opened || std::chrono::steady_clock::now() >= limit)
        ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(pipeFds[0]);
    run.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    if (!run.opened && !run.killed)
        run.failure = "the child ended by itself: " + run.lines;
    return run;
}

// What a store holds right after it was made: its record files and the counts of its lists.
struct MadeStore {
    std::vector<std::string> files;
    std::vector<std::pair<std::string, std::uint32_t>> lists;
    bool operator==(const MadeStore& o) const { return files == o.files && lists == o.lists; }
};

std::ostream& operator<<(std::ostream& out, const MadeStore& s)
{
    for (const std::string& f : s.files)
        out << f << "; ";
    for (const auto& [name, count] : s.lists)
        out << name << "=" << count << "; ";
    return out;
}

} // namespace

TEST_F(StoreTest, KilledAtRandomPointsTheStoreOpensWholeWithEveryReturnedChange)
{
    std::mt19937 random(20240917);
    std::set<std::uint32_t> parameters, complexes, modules;
    int killedMidCommit = 0;
    for (unsigned round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every fifth round the child kills itself halfway through writing a journal entry.
        const unsigned commits = round % 5 == 4 ? 1 + random() % 40 : 0;
        const auto killAfter = std::chrono::microseconds(1000 + random() % 60000);
        const ChildRun run = runChild(folder, round, killAfter, commits);
        ASSERT_TRUE(run.failure.empty()) << run.failure;
        killedMidCommit += commits ? 1 : 0;
        // A delete that was announced but not reported may or may not have happened.
        std::set<std::uint32_t> maybeDeleted;
        for (const std::string& line : run.lines) {
            ASSERT_NE(line.rfind("fail", 0), 0u) << line;
            std::istringstream in(line);
            std::string verb, list;
            std::uint32_t key = 0;
            in >> verb;
            if (verb == "try")
                in >> verb;
            in >> list >> key;
            if (line.rfind("try del", 0) == 0) {
                maybeDeleted.insert(key);
            } else if (verb == "add") {
                (list == "par" ? parameters : list == "cpx" ? complexes : modules).insert(key);
            } else if (verb == "del") {
                parameters.erase(key);
                maybeDeleted.erase(key);
            }
        }
        Open();
        CInterListItem* params = List(CGID_List::GetGID_ListOfParameter());
        ASSERT_NE(params, nullptr);
        for (std::uint32_t key : maybeDeleted)
            if (!params->FindByKey(key))
                parameters.erase(key);
        for (std::uint32_t key : parameters)
            EXPECT_NE(params->FindByKey(key), nullptr) << "parameter " << key;
        // An add in flight at the kill may have been committed without being reported.
        EXPECT_GE(params->GetCount(), parameters.size());
        EXPECT_LE(params->GetCount(), parameters.size() + 1);
        if (params->GetCount() == parameters.size() + 1) {
            // Learn it, so the next rounds expect it too.
            CStoreLockGuard hold;
            const std::uint32_t count = params->GetCount();
            CDescribe* rec = params->GetFirst();
            for (std::uint32_t i = 0; rec && i < count; ++i) {
                parameters.insert(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue());
                CDescribe* next = i + 1 < count ? params->GetRecord(rec->idNext) : nullptr;
                params->ReleaseRecord(rec, 0);
                rec = next;
            }
        }
        for (std::uint32_t key : complexes)
            EXPECT_NE(CRecordStore::FindObject(key, 1), nullptr) << "complex " << key;
        for (std::uint32_t key : modules)
            EXPECT_NE(CRecordStore::FindObject(key, 1), nullptr) << "module " << key;
        Close();
        const DiskStore disk = ReadDiskStore(folder);
        ASSERT_TRUE(disk.problems.empty()) << Problems(disk);
    }
    EXPECT_GT(parameters.size(), 0u);
    EXPECT_GT(killedMidCommit, 0);
}

// What a kill leaves, taken without one: the store's folder copied while the store is open (the
// record files behind, the journal holding the rest) opens with every change made before the copy,
// an operation that changes a record and deletes it in one commit included.
TEST_F(StoreTest, AFolderCopiedWhileTheStoreIsOpenOpensWithEveryChange)
{
    Open();
    const CGID_List parameterList = CGID_List::GetGID_ListOfParameter();
    std::vector<std::uint32_t> kept, deleted;
    for (int n = 0; n < 40; ++n) {
        Image image(IDI_EDescribeOfParameter);
        image.as<CDescribeOfParameter>()->SetName(("p" + std::to_string(n)).c_str());
        CDescribe* rec = Add(parameterList, image.record);
        ASSERT_NE(rec, nullptr);
        kept.push_back(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue());
    }
    CInterListItem* params = List(parameterList);
    {
        // Changed, then deleted, in one operation.
        CStoreLockGuard hold;
        auto* rec = static_cast<CDescribeOfParameter*>(params->FindByKey(kept[10]));
        ASSERT_NE(rec, nullptr);
        rec->SetName("changed before its delete");
        params->CommitRecord(rec, 1);
        int next = -1;
        ASSERT_TRUE(params->DeleteRecord(static_cast<int>(rec->idRecord), &next));
    }
    deleted.push_back(kept[10]);
    kept.erase(kept.begin() + 10);
    {
        CStoreLockGuard hold;
        auto* rec = static_cast<CDescribeOfParameter*>(params->FindByKey(kept[20]));
        rec->SetName("changed");
        params->CommitRecord(rec, 1);
    }
    OpenACopyTakenNow();
    params = List(parameterList);
    EXPECT_EQ(params->GetCount(), kept.size());
    for (std::uint32_t key : kept)
        EXPECT_NE(params->FindByKey(key), nullptr) << key;
    for (std::uint32_t key : deleted)
        EXPECT_EQ(params->FindByKey(key), nullptr) << key;
    auto* changed = static_cast<CDescribeOfParameter*>(params->FindByKey(kept[20]));
    ASSERT_NE(changed, nullptr);
    EXPECT_STREQ(recordtype::RecordName(changed).c_str(), "changed");
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
}

// A start that changes thousands of records once does not keep their images in memory until the
// journal is full: checkpoints write them to their files on the way, and a copy of the folder taken
// after that opens with every record.
TEST_F(StoreTest, ManyChangedRecordsGoToTheirFilesBeforeTheJournalIsFull)
{
    Open();
    const CGID_List parameterList = CGID_List::GetGID_ListOfParameter();
    const std::uint64_t checkpoints = StoreLock().Checkpoints();
    std::vector<std::uint32_t> kept;
    for (int n = 0; n < 3000; ++n) {
        Image image(IDI_EDescribeOfParameter);
        image.as<CDescribeOfParameter>()->SetName(("p" + std::to_string(n)).c_str());
        CDescribe* rec = Add(parameterList, image.record);
        ASSERT_NE(rec, nullptr);
        kept.push_back(static_cast<CDescribeOfParameter*>(rec)->gid.AsValue());
    }
    EXPECT_GT(StoreLock().Checkpoints(), checkpoints);
    EXPECT_LE(StoreLock().PendingMemory(), 512u * 1024 + 4096);
    EXPECT_LT(std::filesystem::file_size(folder + "/store.journal"), 4u * 1024 * 1024);

    OpenACopyTakenNow();
    CInterListItem* params = List(parameterList);
    EXPECT_EQ(params->GetCount(), kept.size());
    for (std::uint32_t key : kept)
        ASSERT_NE(params->FindByKey(key), nullptr) << key;
    Close();
    const DiskStore disk = ReadDiskStore(folder);
    EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
}

// A store that a kill cut short while it was being made (at any step of making its files, or with
// its one commit half written) is made whole at the next open: every system file and list is
// there, as in a store made at once; never a store of no records.
TEST_F(StoreTest, KilledAtEveryStepOfItsMakingTheStoreIsMadeWholeAtTheNextOpen)
{
    const std::vector<std::pair<std::string, CGID_List>> lists = {
        {"stations", CGID_List::GetGID_ListOfStation()},     {"connections", CGID_List::GetGID_ListOfRegistrator()},
        {"algorithms", CGID_List::GetGID_ListOfAlgorithm()}, {"categories", CGID_List::GetGID_ListOfCategory()},
        {"complexes", CGID_List::GetGID_ListOfComplex()},    {"parameters", CGID_List::GetGID_ListOfParameter()},
        {"archives", CGID_List::GetGID_ListOfArchive()},     {"devices", CGID_List::GetGID_ListOfIUDevice()},
        {"user groups", CGID_List::GetGID_ListOfGroupUser()}, {"folders", CGID_List::GetGID_ListOfFolder()},
    };
    auto shape = [&] {
        MadeStore made;
        made.files = store->FileNames();
        std::sort(made.files.begin(), made.files.end());
        for (const auto& [name, id] : lists) {
            CInterListItem* list = List(id);
            made.lists.emplace_back(name, list ? list->GetCount() : 0xFFFFFFFFu);
        }
        return made;
    };
    Open();
    const MadeStore expected = shape();
    Close();
    ASSERT_EQ(expected.files.size(), 10u) << expected; // the ten system files

    std::vector<std::string> modes;
    for (unsigned step = 1; step <= 100; ++step)
        modes.push_back("make:" + std::to_string(step));
    modes.push_back("1"); // the making's commit, half written
    unsigned killed = 0;
    for (const std::string& mode : modes) {
        SCOPED_TRACE("killed at " + mode);
        folder = freshProject("made");
        const MakerRun run = runMaker(folder, mode);
        ASSERT_TRUE(run.failure.empty()) << run.failure;
        if (run.opened) {
            if (mode.rfind("make:", 0) == 0) {
                // Past the last step: the making has no more steps; the commit comes last.
                continue;
            }
            ADD_FAILURE() << "the child was not killed in its commit";
            continue;
        }
        ++killed;
        Open();
        if (!store)
            continue;
        EXPECT_EQ(shape(), expected);
        Close();
        const DiskStore disk = ReadDiskStore(folder);
        EXPECT_TRUE(disk.problems.empty()) << Problems(disk);
    }
    // Two steps for each of the twelve files (the start-up file, the file of record files, the ten
    // system files), and the commit.
    EXPECT_GE(killed, 25u);
}
