// The storage manager: the sync thread refreshes storages at the time scale's pace, stop joins
// it, flush_all answers once every record handed in is in the files, descriptors stay in budget;
// the helper threads of its syncs and refreshes.
#include "lgst/processing/channels/lgst_channel.h"
#include "lgst/storage/files/lgst_files.h"
#include "lgst/storage/lgst_channel_storage.h"
#include "lgst/storage/lgst_storage_manager.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/win/time.h"


#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using namespace lgsttest;
using norvane::lgst::channel_config;
using norvane::lgst::channel::lgst_channel;
using norvane::lgst::storage::lgst_storage_manager;

const std::int64_t T0 = ticks(2025, 1, 1);

class ManagerTest : public storage_test {
protected:
    void TearDown() override
    {
        channels.clear();
        configs.clear();
        storage_test::TearDown();
        win::setTimeScale(1);
        norvane::lgst::storage::set_index_sync_interval(std::chrono::milliseconds(-1));
    }
    // Every index written is due at every flush: the order of the syncs when a flush syncs them.
    static void indexes_due_at_every_flush() { norvane::lgst::storage::set_index_sync_interval(std::chrono::milliseconds(0)); }
    // No index is due while the test runs: a flush syncs the data files only.
    static void indexes_never_due() { norvane::lgst::storage::set_index_sync_interval(std::chrono::hours(1)); }
    // The power is back: the channels are gone, the storage root is `image`, whose folder of
    // channel `gid` gets `files` (name: bytes); answers that folder.
    QString power_back(const QString& image, std::uint32_t gid, const std::map<QString, std::string>& files);
    // Closes the channels, returns to the test's storage root and reads `dir` with the independent
    // reader (its problems are the test's failures).
    std::vector<record> close_and_read(const QString& dir);
    lgst_channel& add_channel(std::uint32_t gid)
    {
        auto c = std::make_unique<channel_config>();
        c->gid = gid;
        c->type = QStringLiteral("S");
        channels.push_back(std::make_unique<lgst_channel>(c.get(), &manager));
        configs.push_back(std::move(c));
        return *channels.back();
    }
    void write(lgst_channel& ch, std::uint32_t gid, int from, int n)
    {
        std::vector<record> r;
        for (int i = from; i < from + n; ++i)
            r.push_back(analog(T0 + i * kSecond, static_cast<float>(i)));
        ch.put(write_task(gid, r));
        ch.run();
    }
    std::size_t stored_count(std::uint32_t gid)
    {
        bool ok = false;
        return python_records(read_with_python(channel_dir(gid), &ok)).size();
    }
    manager_double manager;
    std::vector<std::unique_ptr<channel_config>> configs;
    std::vector<std::unique_ptr<lgst_channel>> channels;
};

TEST_F(ManagerTest, TheSyncThreadWritesStagedRecordsAndStopJoinsIt)
{
    win::setTimeScale(50); // pauses of 10 ms
    lgst_storage_manager* sm = lgst_storage_manager::instance();
    std::thread thread([sm] { sm->run(); });
    for (std::uint32_t g = 1; g <= 3; ++g)
        write(add_channel(g << 16 | 9), g << 16 | 9, 0, 10);
    for (std::uint32_t g = 1; g <= 3; ++g)
        EXPECT_TRUE(testsupport::eventually([&] { return stored_count(g << 16 | 9) == 10; })) << "channel " << g;
    EXPECT_TRUE(sm->stop());
    thread.join();
}

// The pause after each refresh, before the time scale (the sync thread hands it to the platform's
// scaled wait): 500 ms up to 1200 storages, then a share of 600 s less the refresh's time.
TEST(SyncPace, OnePassOverManyStoragesTakesAbout600Seconds)
{
    struct pace_case {
        std::size_t storages;
        double refresh_ms;
        double pause_ms;
    };
    const pace_case cases[] = {
        {0, 0, 500},       // no storage: the thread waits without a timer, the default stands
        {1, 3, 500},
        {1200, 3, 500},    // 600,000 / 1200 is exactly 500
        {1201, 3, 497},    // 499.58 less the refresh, rounded
        {2400, 10, 240},
        {6000, 50.4, 50},  // 100 less 50.4, rounded
        {2400, 400, 0},    // a refresh longer than the share: no pause, never a negative one
    };
    for (const pace_case& c : cases)
        EXPECT_EQ(lgst_storage_manager::sync_pause_ms(c.storages, c.refresh_ms), c.pause_ms)
            << c.storages << " storages, refresh " << c.refresh_ms << " ms";
}

TEST_F(ManagerTest, StopWithoutASyncThreadReturnsAtOnce)
{
    EXPECT_TRUE(lgst_storage_manager::instance()->stop());
}

TEST_F(ManagerTest, FlushAllAnswersOnceEveryRecordIsInTheFiles)
{
    for (std::uint32_t g = 1; g <= 20; ++g)
        write(add_channel(g), g, 0, 37 * static_cast<int>(g));
    EXPECT_TRUE(lgst_storage_manager::instance()->flush_all());
    for (std::uint32_t g = 1; g <= 20; ++g) {
        EXPECT_EQ(stored_count(g), 37u * g);
        EXPECT_FALSE(lgst_storage_manager::instance()->find_storage(g)->has_pending());
    }
}

// What flush_all answers for is on the disk, not only in the page cache: every storage written
// since the last call (by flush_all itself or by the sync thread's refreshes) has its data file
// synced, then (its index being due) its index file, and new files' folders too, before
// flush_all returns.
std::mutex g_synced_lock;
std::vector<std::string> g_synced;
std::string path_of(int fd)
{
    char target[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, std::size_t(n)) : std::string();
}
void record_sync(int fd)
{
    std::string path = path_of(fd);
    std::lock_guard guard(g_synced_lock);
    g_synced.push_back(std::move(path));
}
std::vector<std::string> take_synced()
{
    std::lock_guard guard(g_synced_lock);
    return std::exchange(g_synced, {});
}

TEST_F(ManagerTest, FlushAllSyncsDataThenIndexOfEveryWrittenStorageBeforeItAnswers)
{
    indexes_due_at_every_flush();
    norvane::lgst::storage::files::set_sync_observer(&record_sync);
    auto off = qScopeGuard([] { norvane::lgst::storage::files::set_sync_observer(nullptr); });
    take_synced();
    for (std::uint32_t g = 1; g <= 3; ++g)
        write(add_channel(g), g, 0, 10);
    // Channel 2 was refreshed by the sync thread before: nothing of it is pending, its bytes are
    // only written.
    lgst_storage_manager::instance()->find_storage(2)->refresh();
    ASSERT_FALSE(lgst_storage_manager::instance()->find_storage(2)->has_pending());
    ASSERT_TRUE(lgst_storage_manager::instance()->flush_all());
    std::vector<std::string> synced = take_synced();
    auto position = [&](const std::string& suffix, const std::string& dir) -> long {
        for (std::size_t i = 0; i < synced.size(); ++i) {
            const std::string& p = synced[i];
            if (p.size() >= suffix.size() && p.compare(p.size() - suffix.size(), suffix.size(), suffix) == 0 &&
                p.find(dir) != std::string::npos)
                return long(i);
        }
        return -1;
    };
    for (std::uint32_t g = 1; g <= 3; ++g) {
        const std::string dir = QDir(channel_dir(g)).canonicalPath().toStdString();
        const long data = position(".nrvdat", dir + "/");
        const long index = position(".nrvdix", dir + "/");
        const long folder = position(dir, dir);
        EXPECT_GE(data, 0) << "channel " << g << " data file synced";
        EXPECT_GT(index, data) << "channel " << g << " index file synced after its data";
        EXPECT_GT(folder, index) << "channel " << g << " folder of its new files synced";
    }
    // Nothing written since: nothing to sync.
    ASSERT_TRUE(lgst_storage_manager::instance()->flush_all());
    EXPECT_TRUE(take_synced().empty());
    // A second write syncs its files again, the folder no more.
    write(*channels[0], 1, 10, 5);
    ASSERT_TRUE(lgst_storage_manager::instance()->flush_all());
    synced = take_synced();
    EXPECT_EQ(synced.size(), 2u);
    const std::string dir1 = QDir(channel_dir(1)).canonicalPath().toStdString();
    EXPECT_GE(position(".nrvdat", dir1 + "/"), 0);
    EXPECT_GT(position(".nrvdix", dir1 + "/"), position(".nrvdat", dir1 + "/"));
    EXPECT_EQ(stored_count(1), 15u);
}

bool ends_with(const std::string& s, const std::string& suffix)
{
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Over the descriptor budget a channel closes its files after each write; what it wrote is
// synced (data file, then index file) before the flush answers, whether at the close or by the
// flush. The storage root, which holds the names of the new channel folders, is synced once for
// all of them; the process stays within its budget.
TEST_F(ManagerTest, OverTheBudgetClosedFilesAreSyncedDataFirstAndTheRootOnceAFlush)
{
    indexes_due_at_every_flush();
    constexpr int kBudget = 4; // two channels' pairs
    constexpr std::uint32_t kChannels = 6;
    norvane::lgst::storage::set_storage_file_budget(kBudget);
    norvane::lgst::storage::files::set_sync_observer(&record_sync);
    auto off = qScopeGuard([] {
        norvane::lgst::storage::files::set_sync_observer(nullptr);
        norvane::lgst::storage::set_storage_file_budget(0);
    });
    const int before = norvane::lgst::storage::open_storage_files();
    const std::string root_path = QDir(root).canonicalPath().toStdString();
    take_synced();
    for (std::uint32_t g = 1; g <= kChannels; ++g)
        add_channel(g);
    for (int round = 0; round < 2; ++round) {
        for (std::uint32_t g = 1; g <= kChannels; ++g)
            write(*channels[g - 1], g, round * 10, 10);
        ASSERT_TRUE(lgst_storage_manager::instance()->flush_all()) << "round " << round;
        EXPECT_LE(norvane::lgst::storage::open_storage_files() - before, kBudget) << "round " << round;
        const std::vector<std::string> synced = take_synced();
        for (std::uint32_t g = 1; g <= kChannels; ++g) {
            const std::string dir = QDir(channel_dir(g)).canonicalPath().toStdString() + "/";
            long data = -1, index = -1;
            for (std::size_t i = 0; i < synced.size(); ++i) {
                if (synced[i].rfind(dir, 0) != 0)
                    continue;
                if (ends_with(synced[i], ".nrvdat") && data < 0)
                    data = long(i);
                if (ends_with(synced[i], ".nrvdix"))
                    index = long(i);
            }
            EXPECT_GE(data, 0) << "round " << round << ": channel " << g << "'s data file synced";
            EXPECT_GT(index, data) << "round " << round << ": channel " << g << "'s index synced after its data";
            EXPECT_EQ(stored_count(g), std::size_t(10 * (round + 1))) << "round " << round << ", channel " << g;
        }
        EXPECT_EQ(std::count(synced.begin(), synced.end(), root_path), round == 0 ? 1 : 0)
            << "round " << round << ": the root synced once for every new channel folder, then no more";
    }
}

// The syncs that fail: those of one channel's data files, index files or folder (by path), as on a
// disk that reported an error.
std::mutex g_fail_lock;
std::string g_fail_dir;  // canonical folder of the channel; empty: none fails
std::string g_fail_what; // ".nrvdat", ".nrvdix" or "folder"
bool failing_sync(int fd)
{
    const std::string path = path_of(fd);
    std::lock_guard guard(g_fail_lock);
    if (g_fail_dir.empty())
        return false;
    if (g_fail_what == "folder")
        return path == g_fail_dir;
    return path.rfind(g_fail_dir + "/", 0) == 0 && ends_with(path, g_fail_what);
}
void fail_syncs(const std::string& dir, const std::string& what)
{
    std::lock_guard guard(g_fail_lock);
    g_fail_dir = dir;
    g_fail_what = what;
}

// Where each kind of sync of one channel came in a list of synced paths (-1: not there).
struct channel_syncs {
    long data = -1;
    long index = -1;
    long folder = -1;
};
channel_syncs syncs_of(const std::vector<std::string>& synced, const std::string& dir)
{
    channel_syncs at;
    for (std::size_t i = 0; i < synced.size(); ++i) {
        const std::string& p = synced[i];
        if (p == dir)
            at.folder = long(i);
        else if (p.rfind(dir + "/", 0) == 0 && ends_with(p, ".nrvdat") && at.data < 0)
            at.data = long(i);
        else if (p.rfind(dir + "/", 0) == 0 && ends_with(p, ".nrvdix") && at.index < 0)
            at.index = long(i);
    }
    return at;
}

// The acknowledgement covers every channel: when one channel's data file, index file or folder
// cannot be synced, flush_all answers false, that channel's index is never synced before its data
// file, every other channel is durable all the same, and the next flush_all syncs what failed
// (and only that) and answers true.
TEST_F(ManagerTest, AFailedSyncOfOneChannelIsNotAcknowledgedAndIsMadeAgainAtTheNextFlush)
{
    indexes_due_at_every_flush();
    namespace files = norvane::lgst::storage::files;
    files::set_sync_observer(&record_sync);
    files::set_sync_failure(&failing_sync);
    auto off = qScopeGuard([] {
        files::set_sync_failure(nullptr);
        files::set_sync_observer(nullptr);
        fail_syncs({}, {});
    });
    auto* sm = lgst_storage_manager::instance();
    struct fail_case {
        const char* what;
    };
    const fail_case cases[] = {{".nrvdat"}, {".nrvdix"}, {"folder"}};
    std::uint32_t base = 0;
    for (const fail_case& c : cases) {
        SCOPED_TRACE(c.what);
        base += 100;
        const std::string what = c.what;
        // More channels than the flush's sync threads.
        const std::uint32_t count = 30;
        const std::uint32_t failing = base + 17;
        for (std::uint32_t g = base + 1; g <= base + count; ++g)
            write(add_channel(g), g, 0, 10);
        take_synced();
        auto dir_of = [&](std::uint32_t g) { return QDir(channel_dir(g)).canonicalPath().toStdString(); };
        fail_syncs(dir_of(failing), what);
        EXPECT_FALSE(sm->flush_all());
        std::vector<std::string> synced = take_synced();
        for (std::uint32_t g = base + 1; g <= base + count; ++g) {
            const channel_syncs at = syncs_of(synced, dir_of(g));
            if (g == failing) {
                if (what == ".nrvdat") {
                    EXPECT_EQ(at.data, -1);
                    EXPECT_EQ(at.index, -1) << "an index synced before its data file";
                } else if (what == ".nrvdix") {
                    EXPECT_GE(at.data, 0);
                    EXPECT_EQ(at.index, -1);
                } else {
                    EXPECT_GT(at.index, at.data);
                    EXPECT_GE(at.data, 0);
                    EXPECT_EQ(at.folder, -1);
                }
                continue;
            }
            EXPECT_GE(at.data, 0) << "channel " << g;
            EXPECT_GT(at.index, at.data) << "channel " << g;
            EXPECT_GT(at.folder, at.index) << "channel " << g;
        }
        // The disk recovers: what failed is synced now, nothing else.
        fail_syncs({}, {});
        EXPECT_TRUE(sm->flush_all());
        synced = take_synced();
        const channel_syncs again = syncs_of(synced, dir_of(failing));
        if (what == "folder") {
            EXPECT_GE(again.folder, 0);
            EXPECT_EQ(again.data, -1);
            EXPECT_EQ(again.index, -1);
        } else {
            EXPECT_GE(again.index, 0);
            if (what == ".nrvdat")
                EXPECT_GT(again.index, again.data) << "its data file synced again before its index";
            else
                EXPECT_EQ(again.data, -1) << "a data file already durable synced again";
        }
        const std::string storage_root = QDir(root).canonicalPath().toStdString();
        for (const std::string& p : synced) {
            // The failing channel's files or folder, and the root that holds its folder.
            const bool of_failing = p.rfind(dir_of(failing), 0) == 0 || p == storage_root;
            EXPECT_TRUE(of_failing) << p << " synced again";
        }
        EXPECT_TRUE(sm->flush_all());
        EXPECT_TRUE(take_synced().empty());
        for (std::uint32_t g = base + 1; g <= base + count; ++g)
            EXPECT_EQ(stored_count(g), 10u) << "channel " << g;
    }
}

// Over the budget the close after a write goes through the close queue: a pair's descriptors
// stay open until a few pairs are gathered, then their data files are synced together, then
// their index files, and they are closed; the process stays within a few descriptors of its
// budget. A pair whose queued sync failed is not acknowledged by the next flush (nor is its index
// synced before its data file); the flush after that syncs it and answers true.
std::atomic<int> g_most_open{0};
void record_sync_and_open_files(int fd)
{
    record_sync(fd);
    const int open = norvane::lgst::storage::open_storage_files();
    for (int most = g_most_open.load(); open > most && !g_most_open.compare_exchange_weak(most, open);) {
    }
}

TEST_F(ManagerTest, OverTheBudgetClosesAreSyncedTogetherAndAFailedOneIsNotAcknowledged)
{
    indexes_due_at_every_flush();
    namespace files = norvane::lgst::storage::files;
    constexpr int kBudget = 128;            // the queue gathers 128 / 32 = 4 descriptors: two pairs
    constexpr std::uint32_t kChannels = 80; // 160 files
    constexpr std::uint32_t kFailing = 70;  // past the budget: its pair goes through the queue
    norvane::lgst::storage::set_storage_file_budget(kBudget);
    files::set_sync_observer(&record_sync_and_open_files);
    files::set_sync_failure(&failing_sync);
    auto off = qScopeGuard([] {
        files::set_sync_failure(nullptr);
        files::set_sync_observer(nullptr);
        fail_syncs({}, {});
        norvane::lgst::storage::set_storage_file_budget(0);
    });
    auto* sm = lgst_storage_manager::instance();
    auto dir_of = [&](std::uint32_t g) { return QDir(channel_dir(g)).canonicalPath().toStdString(); };
    const int before = norvane::lgst::storage::open_storage_files();
    for (std::uint32_t g = 1; g <= kChannels; ++g)
        write(add_channel(g), g, 0, 10);
    take_synced();
    g_most_open = 0;
    fail_syncs(dir_of(kFailing), ".nrvdat");
    EXPECT_FALSE(sm->flush_all()) << "a pair whose queued sync failed acknowledged";
    EXPECT_LE(g_most_open.load() - before, kBudget + 4) << "descriptors held past the budget while closes wait";
    std::vector<std::string> synced = take_synced();
    // Pairs closed together: the first two data files synced (those of the first drain, while
    // the flush writes the channels) come before the index file of either.
    std::vector<std::string> data_dirs;
    for (const std::string& p : synced) {
        if (ends_with(p, ".nrvdat") && data_dirs.size() < 2)
            data_dirs.push_back(p.substr(0, p.rfind('/')));
    }
    ASSERT_EQ(data_dirs.size(), 2u);
    const channel_syncs first = syncs_of(synced, data_dirs[0]);
    const channel_syncs second = syncs_of(synced, data_dirs[1]);
    EXPECT_LT(second.data, first.index) << "the data files of a drain synced before its index files";
    EXPECT_GT(second.index, second.data);
    const channel_syncs failed = syncs_of(synced, dir_of(kFailing));
    EXPECT_EQ(failed.data, -1);
    EXPECT_EQ(failed.index, -1) << "an index synced before its data file";
    for (std::uint32_t g = 1; g <= kChannels; ++g) {
        if (g == kFailing)
            continue;
        const channel_syncs at = syncs_of(synced, dir_of(g));
        EXPECT_GE(at.data, 0) << "channel " << g;
        EXPECT_GT(at.index, at.data) << "channel " << g;
    }

    // The disk recovers: the next flush syncs the pair and answers true.
    fail_syncs({}, {});
    EXPECT_TRUE(sm->flush_all());
    synced = take_synced();
    const channel_syncs again = syncs_of(synced, dir_of(kFailing));
    EXPECT_GE(again.data, 0);
    EXPECT_GT(again.index, again.data);
    EXPECT_LE(norvane::lgst::storage::open_storage_files() - before, kBudget);
    for (std::uint32_t g = 1; g <= kChannels; ++g)
        EXPECT_EQ(stored_count(g), 10u) << "channel " << g;
}

// The syncs go in steps over all storages: every data file, then every index file, then the
// folders, so that syncs of one kind wait together and the file system commits them at once.
TEST_F(ManagerTest, FlushAllSyncsEveryDataFileBeforeAnyIndexFileAndTheFoldersLast)
{
    indexes_due_at_every_flush();
    norvane::lgst::storage::files::set_sync_observer(&record_sync);
    auto off = qScopeGuard([] { norvane::lgst::storage::files::set_sync_observer(nullptr); });
    const std::uint32_t count = 40;
    for (std::uint32_t g = 1; g <= count; ++g)
        write(add_channel(g), g, 0, 5 + static_cast<int>(g));
    take_synced();
    ASSERT_TRUE(lgst_storage_manager::instance()->flush_all());
    const std::vector<std::string> synced = take_synced();
    long last_data = -1, first_index = -1, last_index = -1, first_folder = -1;
    std::size_t data = 0, index = 0;
    for (std::size_t i = 0; i < synced.size(); ++i) {
        const std::string& p = synced[i];
        if (ends_with(p, ".nrvdat")) {
            ++data;
            last_data = long(i);
        } else if (ends_with(p, ".nrvdix")) {
            ++index;
            if (first_index < 0)
                first_index = long(i);
            last_index = long(i);
        } else if (first_folder < 0) {
            first_folder = long(i);
        }
    }
    EXPECT_EQ(data, count);
    EXPECT_EQ(index, count);
    EXPECT_LT(last_data, first_index);
    EXPECT_LT(last_index, first_folder);
    for (std::uint32_t g = 1; g <= count; ++g) {
        EXPECT_EQ(stored_count(g), 5u + g);
        const channel_syncs at = syncs_of(synced, QDir(channel_dir(g)).canonicalPath().toStdString());
        EXPECT_GT(at.folder, at.index) << "channel " << g;
    }
}

// A pair written again between the data step and the index step (a channel whose staging filled
// refreshes on its own) has its data file synced once more before its index: the index never
// names records a crash could lose.
TEST_F(ManagerTest, APairWrittenBetweenTheDataAndTheIndexStepHasItsDataFileSyncedAgainFirst)
{
    norvane::lgst::storage::files::set_sync_observer(&record_sync);
    auto off = qScopeGuard([] { norvane::lgst::storage::files::set_sync_observer(nullptr); });
    channel_config c;
    c.gid = 91;
    c.type = QStringLiteral("S");
    std::vector<record> records;
    for (int i = 0; i < 15; ++i)
        records.push_back(analog(T0 + i * kSecond, static_cast<float>(i)));
    {
        norvane::lgst::storage::lgst_channel_storage storage(&c, nullptr);
        const std::string first = bytes_of(std::vector<record>(records.begin(), records.begin() + 10));
        storage.place_in_cache(first.data(), static_cast<std::uint32_t>(first.size()));
        storage.refresh();
        take_synced();
        ASSERT_TRUE(storage.file().sync_data_files());
        const std::string rest = bytes_of(std::vector<record>(records.begin() + 10, records.end()));
        storage.place_in_cache(rest.data(), static_cast<std::uint32_t>(rest.size()));
        storage.refresh();
        ASSERT_TRUE(storage.file().needs_sync());
        ASSERT_TRUE(storage.file().sync_index_files());
        ASSERT_TRUE(storage.file().sync_folder());
        EXPECT_FALSE(storage.file().needs_sync());
        std::vector<std::string> files;
        for (const std::string& p : take_synced()) {
            if (ends_with(p, ".nrvdat"))
                files.push_back("data");
            else if (ends_with(p, ".nrvdix"))
                files.push_back("index");
        }
        EXPECT_EQ(files, (std::vector<std::string>{"data", "data", "index"}));
        // Nothing written since: a data step finds nothing to sync.
        ASSERT_TRUE(storage.file().sync_data_files());
        EXPECT_TRUE(take_synced().empty());
    }
    EXPECT_EQ(python_records(read_with_python(channel_dir(91), nullptr)), records);
}

TEST_F(ManagerTest, EachStorageHoldsItsPairOpenAndClosedFilesOpenAgainWhenUsed)
{
    const int before = norvane::lgst::storage::open_storage_files();
    for (std::uint32_t g = 1; g <= 10; ++g)
        write(add_channel(g), g, 0, 5);
    ASSERT_TRUE(lgst_storage_manager::instance()->flush_all());
    EXPECT_EQ(norvane::lgst::storage::open_storage_files() - before, 20);
    for (std::uint32_t g = 1; g <= 10; ++g)
        lgst_storage_manager::instance()->find_storage(g)->file().close_files();
    EXPECT_EQ(norvane::lgst::storage::open_storage_files(), before);
    for (std::uint32_t g = 1; g <= 10; ++g)
        write(*channels[g - 1], g, 5, 5);
    ASSERT_TRUE(lgst_storage_manager::instance()->flush_all());
    for (std::uint32_t g = 1; g <= 10; ++g)
        EXPECT_EQ(stored_count(g), 10u);
    EXPECT_GT(norvane::lgst::storage::storage_file_budget(), 0);
}

// A flush makes the points durable: it syncs the data files written and writes the index entries
// without syncing them. An index is synced at the first flush of its pair, once it waited long
// enough (here at the next flush once due, whether or not anything was written since), when its
// pair is closed and when its pair is completed (a test below).
TEST_F(ManagerTest, AFlushSyncsTheDataFilesAndAnIndexWhenDueOrClosed)
{
    indexes_never_due();
    norvane::lgst::storage::files::set_sync_observer(&record_sync);
    auto off = qScopeGuard([] { norvane::lgst::storage::files::set_sync_observer(nullptr); });
    auto* sm = lgst_storage_manager::instance();
    constexpr std::uint32_t kChannels = 3;
    auto dir_of = [&](std::uint32_t g) { return QDir(channel_dir(g)).canonicalPath().toStdString(); };
    for (std::uint32_t g = 1; g <= kChannels; ++g)
        write(add_channel(g), g, 0, 10);
    take_synced();
    // A new pair's index is synced at its first flush (its first entry may hold a seed).
    ASSERT_TRUE(sm->flush_all());
    std::vector<std::string> synced = take_synced();
    for (std::uint32_t g = 1; g <= kChannels; ++g) {
        const channel_syncs at = syncs_of(synced, dir_of(g));
        EXPECT_GT(at.index, at.data) << "channel " << g << ": a new pair's index";
        EXPECT_GE(at.data, 0) << "channel " << g;
    }
    for (std::uint32_t g = 1; g <= kChannels; ++g)
        write(*channels[g - 1], g, 10, 10);
    ASSERT_TRUE(sm->flush_all());
    synced = take_synced();
    for (std::uint32_t g = 1; g <= kChannels; ++g) {
        const channel_syncs at = syncs_of(synced, dir_of(g));
        EXPECT_GE(at.data, 0) << "channel " << g;
        EXPECT_EQ(at.index, -1) << "channel " << g << ": an index synced before it was due";
        // The entries are written: a reader finds every point through the index.
        bool ok = false;
        const QJsonObject answer = read_with_python(channel_dir(g), &ok);
        EXPECT_TRUE(ok) << problems_of(answer);
        EXPECT_EQ(python_records(answer).size(), 20u) << "channel " << g;
    }
    // Written again before the index is due: the data files once more, no index.
    write(*channels[0], 1, 20, 5);
    ASSERT_TRUE(sm->flush_all());
    synced = take_synced();
    EXPECT_EQ(synced.size(), 1u);
    EXPECT_GE(syncs_of(synced, dir_of(1)).data, 0);
    // Due: the next flush syncs every index written since its last sync, and no data file again.
    indexes_due_at_every_flush();
    for (std::uint32_t g = 1; g <= kChannels; ++g)
        EXPECT_TRUE(sm->find_storage(g)->file().needs_sync()) << "channel " << g << ": a due index waits for no flush";
    ASSERT_TRUE(sm->flush_all());
    synced = take_synced();
    EXPECT_EQ(synced.size(), std::size_t(kChannels));
    for (std::uint32_t g = 1; g <= kChannels; ++g) {
        const channel_syncs at = syncs_of(synced, dir_of(g));
        EXPECT_GE(at.index, 0) << "channel " << g;
        EXPECT_EQ(at.data, -1) << "channel " << g << ": a durable data file synced again";
    }
    ASSERT_TRUE(sm->flush_all());
    EXPECT_TRUE(take_synced().empty());
    // A closed pair has its index synced (its data file being durable already).
    indexes_never_due();
    write(*channels[1], 2, 20, 5);
    ASSERT_TRUE(sm->flush_all());
    take_synced();
    sm->find_storage(2)->file().close_files();
    synced = take_synced();
    const channel_syncs closed = syncs_of(synced, dir_of(2));
    EXPECT_GE(closed.index, 0) << "the index of a closed pair synced";
    EXPECT_EQ(closed.data, -1);
    EXPECT_EQ(stored_count(2), 25u);
}

// ---- Power loss
// The disk as a power loss leaves it: each file as it was when it was last synced (known by its
// inode, so that a rename after the sync keeps it), a file never synced empty (as delayed
// allocation leaves it), each folder with the names it had when it was last synced.
struct durable_disk {
    std::mutex lock;
    std::map<ino_t, std::string> files;
    std::map<std::string, std::map<std::string, ino_t>> folders; // canonical path: name -> inode
};
durable_disk& g_disk()
{
    static durable_disk d;
    return d;
}
std::string file_bytes(int fd)
{
    std::string bytes;
    char buffer[65536];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n <= 0)
            break;
        bytes.append(buffer, std::size_t(n));
        at += n;
    }
    return bytes;
}
std::string file_bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const QByteArray b = f.readAll();
    return std::string(b.constData(), std::size_t(b.size()));
}
void record_durable(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return;
    if (S_ISDIR(st.st_mode)) {
        const std::string path = path_of(fd);
        std::map<std::string, ino_t> names;
        for (const QFileInfo& entry : QDir(QString::fromStdString(path)).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
            struct stat e {};
            if (::stat(QFile::encodeName(entry.absoluteFilePath()).constData(), &e) == 0)
                names[entry.fileName().toStdString()] = e.st_ino;
        }
        std::lock_guard guard(g_disk().lock);
        g_disk().folders[path] = std::move(names);
        return;
    }
    std::string bytes = file_bytes(fd);
    std::lock_guard guard(g_disk().lock);
    g_disk().files[st.st_ino] = std::move(bytes);
}
void forget_durable()
{
    std::lock_guard guard(g_disk().lock);
    g_disk().files.clear();
    g_disk().folders.clear();
}
// The channel folder `live` as the durable disk holds it, made under `image` (file name -> bytes).
std::map<QString, std::string> durable_folder(const QString& live)
{
    std::map<QString, std::string> out;
    std::lock_guard guard(g_disk().lock);
    auto folder = g_disk().folders.find(QDir(live).canonicalPath().toStdString());
    if (folder == g_disk().folders.end())
        return out;
    for (const auto& [name, inode] : folder->second) {
        auto file = g_disk().files.find(inode);
        out[QString::fromStdString(name)] = file == g_disk().files.end() ? std::string() : file->second;
    }
    return out;
}
void write_folder(const QString& dir, const std::map<QString, std::string>& files)
{
    QDir().mkpath(dir);
    for (const auto& [name, bytes] : files) {
        QFile f(dir + QLatin1Char('/') + name);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(f.write(bytes.data(), qint64(bytes.size())), qint64(bytes.size()));
    }
}
QString ManagerTest::power_back(const QString& image, std::uint32_t gid, const std::map<QString, std::string>& files)
{
    channels.clear();
    configs.clear();
    norvane::lgst::storage::set_storage_root(image);
    const QString dir = image + QDir(root).relativeFilePath(channel_dir(gid)).prepend(QLatin1Char('/'));
    write_folder(dir, files);
    return dir;
}

std::vector<record> ManagerTest::close_and_read(const QString& dir)
{
    channels.clear();
    configs.clear();
    norvane::lgst::storage::set_storage_root(root);
    bool ok = false;
    const QJsonObject answer = read_with_python(dir, &ok);
    EXPECT_TRUE(ok) << problems_of(answer);
    return python_records(answer);
}

QStringList names_in(const QString& dir, const QString& pattern)
{
    return QDir(dir).entryList(QStringList{pattern}, QDir::Files, QDir::Name);
}

// How the index of the pair being written lies on the disk after the power loss, beyond what
// its last sync left.
enum class index_state {
    as_synced,    // as it was last synced
    empty,        // empty, as a file never synced
    entry_torn,   // written up to half of what came after its last sync: a link leads into an entry cut short
    header_ahead, // as written, its last entry's second half zero: the header names an entry half written
    ahead_of_data // as written, also for points after the last flush whose data did not reach the disk
};

struct power_loss_case {
    const char* name;
    int synced;        // points written and flushed with the index synced; 0: none
    int flushed;       // points after them, in trains of 300, each flushed with no index sync
    int unflushed;     // points after them that no flush covered
    index_state index; // the index file after the power loss
    bool damaged;      // the index fails its check: set aside and rebuilt from the data file
    bool over_budget = false; // the files closed after each write (through the close queue)
};

// After a power loss every point a finished flush covered is read back after the reopen, in
// order and once, the index complete (the independent reader finds no problem: it checks every
// entry against the data file); the channel goes on writing the pair it wrote before. An index
// that only lags behind its data file is kept and completed; a damaged one (shorter than its
// header, a link into an entry half written, an entry past the data) is set aside under its stem
// and the moment, and rebuilt.
TEST_F(ManagerTest, AfterAPowerLossEveryFlushedPointIsReadAndTheIndexIsCompletedWhenReopened)
{
    const power_loss_case cases[] = {
        {"index lagging by several entries", 2500, 4000, 0, index_state::as_synced, false},
        {"index lagging by a whole block", 1000, 1000, 0, index_state::as_synced, false},
        {"an index never synced", 0, 1800, 0, index_state::empty, true},
        {"an entry half written", 2500, 1300, 0, index_state::entry_torn, true},
        {"the header naming an entry cut short", 2500, 1300, 0, index_state::header_ahead, true},
        {"the index ahead of the data", 2500, 600, 450, index_state::ahead_of_data, true},
        {"index lagging, files closed over the budget", 2500, 1300, 0, index_state::as_synced, false, true},
    };
    norvane::lgst::storage::files::set_sync_observer(&record_durable);
    auto off = qScopeGuard([] {
        norvane::lgst::storage::files::set_sync_observer(nullptr);
        forget_durable();
    });
    auto* sm = lgst_storage_manager::instance();
    std::uint32_t gid = 0;
    for (const power_loss_case& c : cases) {
        SCOPED_TRACE(c.name);
        ++gid;
        forget_durable();
        if (c.over_budget)
            norvane::lgst::storage::set_storage_file_budget(1); // below its one pair
        auto budget = qScopeGuard([] { norvane::lgst::storage::set_storage_file_budget(0); });
        lgst_channel& channel = add_channel(gid);
        int written = 0;
        if (c.synced > 0) {
            indexes_due_at_every_flush();
            write(channel, gid, 0, c.synced);
            ASSERT_TRUE(sm->flush_all());
            written = c.synced;
        }
        indexes_never_due();
        for (int n; written < c.synced + c.flushed; written += n) {
            n = std::min(300, c.synced + c.flushed - written);
            write(channel, gid, written, n);
            ASSERT_TRUE(sm->flush_all());
        }
        const int flushed = written;
        if (c.unflushed > 0) {
            write(channel, gid, written, c.unflushed);
            sm->find_storage(gid)->refresh(); // in the files, not synced
            written += c.unflushed;
        }
        // The power goes: the disk holds what was synced, the index as the case has it.
        const QString live = channel_dir(gid);
        std::map<QString, std::string> disk = durable_folder(live);
        const QStringList indexes = names_in(live, QStringLiteral("*_-.nrvdix"));
        ASSERT_EQ(indexes.size(), 1);
        ASSERT_TRUE(disk.count(indexes[0]));
        std::string& index = disk[indexes[0]];
        const std::string written_index = file_bytes(live + QLatin1Char('/') + indexes[0]);
        ASSERT_GT(written_index.size(), index.size()) << "the index on the disk lags behind the one written";
        switch (c.index) {
        case index_state::as_synced: break;
        case index_state::empty: index.clear(); break;
        case index_state::entry_torn:
            // The file's first part as written: the chain leads into an entry cut short.
            index = written_index.substr(0, index.size() + (written_index.size() - index.size()) / 2);
            break;
        case index_state::header_ahead: {
            // As written, the page holding the last entry's second half not on the disk.
            std::uint32_t last = 0;
            std::memcpy(&last, written_index.data() + 48, 4);
            ASSERT_LT(last + 30, written_index.size());
            index = written_index;
            std::fill(index.begin() + last + 30, index.end(), '\0');
            break;
        }
        case index_state::ahead_of_data: index = written_index; break;
        }
        // Closing writes and syncs the live files: the disk image is taken before.
        norvane::lgst::storage::set_storage_file_budget(0);
        const QString dir = power_back(root + QStringLiteral("/image-%1").arg(gid), gid, disk);
        const QStringList pairs_before = names_in(dir, QStringLiteral("*.nrvdat"));
        // Reopened: the channel goes on after its last stored point.
        manager.page()->clear();
        lgst_channel& again = add_channel(gid);
        EXPECT_TRUE(manager.page()->has("past the index were indexed") || manager.page()->has("rebuild index"))
            << "nothing was left to index again";
        EXPECT_EQ(manager.page()->has("rebuild index"), c.damaged) << "rebuilt";
        write(again, gid, written, 500);
        ASSERT_TRUE(sm->flush_all());
        const std::vector<record> got = close_and_read(dir);
        std::vector<record> want;
        for (int i = 0; i < flushed; ++i)
            want.push_back(analog(T0 + i * kSecond, static_cast<float>(i)));
        std::vector<record> tail(got.begin() + std::min<std::size_t>(got.size(), std::size_t(flushed)), got.end());
        ASSERT_GE(got.size(), std::size_t(flushed));
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin())) << "a flushed point lost or out of order";
        // After the flushed points: points no flush covered (kept only when they reached the
        // disk), then those written after the reopen.
        std::vector<record> continued;
        for (int i = written; i < written + 500; ++i)
            continued.push_back(analog(T0 + i * kSecond, static_cast<float>(i)));
        ASSERT_GE(tail.size(), continued.size());
        EXPECT_TRUE(std::equal(continued.begin(), continued.end(), tail.end() - std::ptrdiff_t(continued.size())));
        for (std::size_t i = 0; i + continued.size() < tail.size(); ++i) {
            const int point = flushed + int(i);
            EXPECT_EQ(tail[i], analog(T0 + point * kSecond, static_cast<float>(point))) << "unflushed point " << i;
        }
        EXPECT_EQ(names_in(dir, QStringLiteral("*.nrvdat")), pairs_before) << "the pair written before was not continued";
        // Set aside: the stem, "_", the moment as 20 digits.
        const QString stem = indexes[0].left(indexes[0].indexOf(QLatin1Char('.')));
        const QStringList aside = names_in(dir, QStringLiteral("*.nrvdix"))
                                      .filter(QRegularExpression(QStringLiteral("^%1_\\d{20}\\.nrvdix$")
                                                                     .arg(QRegularExpression::escape(stem))));
        EXPECT_EQ(aside.size(), c.damaged ? 1 : 0) << "indexes set aside";
        EXPECT_EQ(names_in(dir, QStringLiteral("*.nrvdix")).size(), c.damaged ? 2 : 1);
        EXPECT_EQ(names_in(dir, QStringLiteral("*_-.nrvdix")), QStringList{indexes[0]}) << "the index of the pair written";
        if (HasFatalFailure())
            return;
    }
}

// A pair that reaches its full size has its index synced before the files are renamed: the
// completed pair lies on the disk whole under its final name, and the reopened channel reads
// every flushed point and goes on in the new pair.
TEST_F(ManagerTest, AFullPairHasItsIndexSyncedBeforeItIsRenamed)
{
    indexes_never_due();
    norvane::lgst::storage::files::set_sync_observer(&record_durable);
    auto off = qScopeGuard([] {
        norvane::lgst::storage::files::set_sync_observer(nullptr);
        forget_durable();
    });
    forget_durable();
    auto* sm = lgst_storage_manager::instance();
    constexpr std::uint32_t kGid = 5;
    constexpr int kTrain = 50000;
    constexpr int kPoints = 800000; // past one pair's 10,485,760 bytes
    lgst_channel& channel = add_channel(kGid);
    for (int at = 0; at < kPoints; at += kTrain) {
        write(channel, kGid, at, kTrain);
        ASSERT_TRUE(sm->flush_all());
    }
    const QString live = channel_dir(kGid);
    const QStringList completed = names_in(live, QStringLiteral("*_??????????????.nrvdix"));
    ASSERT_EQ(completed.size(), 1);
    std::map<QString, std::string> disk = durable_folder(live);
    ASSERT_TRUE(disk.count(completed[0])) << "the completed pair's final name on the disk";
    EXPECT_EQ(disk[completed[0]], file_bytes(live + QLatin1Char('/') + completed[0])) << "its index synced whole";
    const QString dir = power_back(root + QStringLiteral("/image"), kGid, disk);
    const QStringList pairs_before = names_in(dir, QStringLiteral("*.nrvdat"));
    write(add_channel(kGid), kGid, kPoints, 100);
    ASSERT_TRUE(sm->flush_all());
    const std::vector<record> got = close_and_read(dir);
    ASSERT_EQ(got.size(), std::size_t(kPoints + 100));
    for (int i = 0; i < kPoints + 100; ++i) {
        if (!(got[std::size_t(i)] == analog(T0 + i * kSecond, static_cast<float>(i))))
            FAIL() << "point " << i << ": " << got[std::size_t(i)];
    }
    EXPECT_EQ(names_in(dir, QStringLiteral("*.nrvdat")), pairs_before);
    EXPECT_EQ(names_in(dir, QStringLiteral("*.nrvdix")).size(), 2);
}

TEST_F(ManagerTest, ASecondStorageForOneGidIsTheFirstWithAWarning)
{
    recording_page page("sm");
    channel_config c;
    c.gid = 77;
    c.type = QStringLiteral("S");
    auto* sm = lgst_storage_manager::instance();
    auto* first = sm->create_storage(&c, &page);
    EXPECT_EQ(sm->create_storage(&c, &page), first);
    EXPECT_TRUE(sm->remove_storage(77));
    EXPECT_FALSE(sm->remove_storage(77));
    channel_config zero;
    EXPECT_EQ(sm->create_storage(&zero, &page), nullptr);
}

// Work that waits on the disk (a flush's syncs and refreshes) runs on helper threads: every index
// once, on no more threads than asked, and the call returns only once every call of fn has.
TEST(OnThreads, RunsEveryIndexOnceOnAtMostTheThreadsAskedAndReturnsWhenAllHaveReturned)
{
    using norvane::lgst::storage::files::on_threads;
    struct {
        std::size_t count;
        std::size_t threads;
    } const cases[] = {{0, 32}, {1, 32}, {5, 1}, {7, 4}, {300, 32}, {40, 200}, {3, 0}};
    for (const auto& c : cases) {
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<std::size_t> returned{0};
        std::mutex lock;
        std::set<pid_t> threads;
        on_threads(c.count, c.threads, [&](std::size_t i) {
            {
                std::lock_guard guard(lock);
                threads.insert(::gettid());
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[i];
            ++returned;
        });
        EXPECT_EQ(returned.load(), c.count) << c.count << " on " << c.threads;
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i].load(), 1) << "index " << i << " of " << c.count;
        EXPECT_LE(threads.size(), std::max<std::size_t>(1, std::min(c.count, c.threads))) << c.count << " on " << c.threads;
    }
}

// Calls come from several threads at once (storages closing over the budget, the sync thread, a
// flush) and from within fn (a sync step that drains the close queue); each runs its own work
// whole. The helpers are kept: many calls run on a bounded set of threads instead of starting
// threads of their own each.
TEST(OnThreads, ConcurrentAndNestedCallsEachRunTheirWorkOnKeptThreads)
{
    using norvane::lgst::storage::files::on_threads;
    constexpr int kCallers = 4;
    constexpr int kRounds = 10;
    std::mutex lock;
    std::set<pid_t> threads;
    std::atomic<int> outer{0}, inner{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c) {
        callers.emplace_back([&] {
            for (int round = 0; round < kRounds; ++round) {
                std::atomic<int> mine{0}, mine_inner{0};
                on_threads(64, 32, [&](std::size_t i) {
                    {
                        std::lock_guard guard(lock);
                        threads.insert(::gettid());
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(100));
                    if (i % 16 == 0)
                        on_threads(8, 4, [&](std::size_t) { ++mine_inner; });
                    ++mine;
                });
                EXPECT_EQ(mine.load(), 64);
                EXPECT_EQ(mine_inner.load(), 4 * 8);
                outer += mine;
                inner += mine_inner;
            }
        });
    }
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(outer.load(), kCallers * kRounds * 64);
    EXPECT_EQ(inner.load(), kCallers * kRounds * 4 * 8);
    // Threads started for every call would be 4 x 10 x 31 (and more for the nested calls).
    EXPECT_LE(threads.size(), std::size_t(kCallers + 96)) << "helpers started again for each call";
}

} // namespace
