// The vault service with the test storage server as the vaults' owner: parking the owner, the
// commands it runs, a day zipped per pass, utilisation, rebuilding a failed index, a copy vault
// fed segments and trimmed, owners that will not be parked, stopping with an owner parked, and a
// vault released while a pass works on it. The time scale makes the passes fast.
#include "eventvault/tests/vaulttesting.h"

#include "eventvault/pool.h"
#include "platform/mfc/codepage.h"
#include "platform/win/time.h"
#include "tests/support/eventually.h"
#include "tests/support/storage/fakepages.h"
#include "tests/support/storage/storageserver.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

using namespace vaulttest;
using namespace std::chrono_literals;
using testsupport::eventually;
using VaultEventSpace::CKey;

namespace {

constexpr DWORD kGid = 0x00010001;
constexpr LONGLONG kDay = 864000000000LL;
constexpr LONGLONG kHour = kDay / 24;

std::string serviceTitle() { return cp1251::fromUtf8("Сервис хранилища"); }

// Holds the service thread inside its first statistics line (it writes that line with the owner
// parked) until let go. The state is shared with the server's note hook, which may outlive this.
class HeldAtStatistics {
public:
    explicit HeldAtStatistics(teststorage::StorageServer& server) : m_state(std::make_shared<State>())
    {
        server.m_OnNote = [state = m_state, statistics = cp1251::fromUtf8("В карте ")](const std::string& text) {
            if (text.rfind(statistics, 0) != 0)
                return;
            std::unique_lock guard(state->lock);
            if (state->held)
                return;
            state->held = true;
            state->cv.notify_all();
            state->cv.wait(guard, [&] { return state->go; });
        };
    }
    // A test that ends early leaves no thread held behind it.
    ~HeldAtStatistics() { letGo(); }
    HeldAtStatistics(const HeldAtStatistics&) = delete;
    HeldAtStatistics& operator=(const HeldAtStatistics&) = delete;

    // The thread is held (false when it did not come within 30 s).
    bool waitHeld()
    {
        std::unique_lock guard(m_state->lock);
        return m_state->cv.wait_for(guard, 30s, [&] { return m_state->held; });
    }
    void letGo()
    {
        {
            std::lock_guard guard(m_state->lock);
            m_state->go = true;
        }
        m_state->cv.notify_all();
    }

private:
    struct State {
        std::mutex lock;
        std::condition_variable cv;
        bool held = false, go = false;
    };
    std::shared_ptr<State> m_state;
};

class VaultServiceTest : public VaultTest {
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        fakepages::clear();
        win::setTimeScale(1000); // passes every 15 ms
        m_Root = freshFolder("service");
    }
    void TearDown() override
    {
        m_Server.reset();
        win::setTimeScale(1);
        VaultTest::TearDown();
    }
    teststorage::StorageServer& start(teststorage::Options o = {})
    {
        if (o.root.empty())
            o.root = m_Root;
        m_Server = std::make_unique<teststorage::StorageServer>(o);
        EXPECT_TRUE(m_Server->started());
        return *m_Server;
    }
    // Events from `start`, `step` apart, in trains of 10; remembered.
    void insert(DWORD gid, LONGLONG start, unsigned n, LONGLONG step)
    {
        m_Server->call([&] {
            CVaultEventsOrig* v = m_Server->primary(gid);
            for (unsigned done = 0; done < n;) {
                const unsigned k = std::min(10u, n - done);
                CVectorEvent* e = CVectorEvent::Create(k, "test");
                for (unsigned i = 0; i < k; ++i, ++done) {
                    const CValueEvent event(start + LONGLONG(done) * step, done);
                    e->Put(event);
                    m_Events.push_back(event);
                }
                v->Insert(e);
            }
        });
    }
    std::vector<LONGLONG> zipIndex(DWORD gid)
    {
        std::vector<LONGLONG> records;
        PullOfSegment::ReadZipIndex(m_Server->folderOf(gid).c_str(), records);
        return records;
    }
    std::size_t mapSize(DWORD gid)
    {
        std::size_t n = 0;
        m_Server->call([&] {
            if (CVaultEvents* v = m_Server->vault(gid, false))
                n = v->Map().size();
        });
        return n;
    }

    std::string m_Root;
    std::unique_ptr<teststorage::StorageServer> m_Server;
    std::vector<CValueEvent> m_Events;
};

TEST_F(VaultServiceTest, TheIndexIsWrittenWithCommandOneWhileTheVaultIsInUse)
{
    teststorage::StorageServer& server = start();
    const LONGLONG t = baseDay();
    insert(kGid, t, 20, kSecond);
    const std::string folder = server.folderOf(kGid);
    EXPECT_FALSE(exists(folder + ".Index")) << "a new vault has not written its index yet";
    const std::string writing = cp1251::fromUtf8("Записываю индекс");
    // Kept busy, so never idle: only the write is due.
    ASSERT_TRUE(eventually([&] {
        server.call([&] { server.vault(kGid)->Touch(); });
        return server.traced(writing);
    }));
    ASSERT_TRUE(eventually([&] { return exists(folder + ".Index") && !exists(folder + ".~Index"); }));
    EXPECT_GT(server.counters().signals, 0);
    EXPECT_EQ(server.counters().closes, 0);
    EXPECT_EQ(readFile(folder + "/" + hex(t) + ".dat").size(), 20u * 14) << "the open segment was flushed";
}

TEST_F(VaultServiceTest, AnIdleVaultIsClosedWithCommandTwo)
{
    teststorage::StorageServer& server = start();
    insert(kGid, baseDay(), 20, kSecond);
    ASSERT_TRUE(eventually([&] { return server.counters().closes >= 1 && mapSize(kGid) == 0; }));
    std::vector<DWORD> gids;
    server.call([&] { gids = server.gids(); });
    EXPECT_TRUE(gids.empty()) << "the controller closed it";
    EXPECT_TRUE(exists(server.folderOf(kGid) + ".Index"));
    EXPECT_TRUE(pythonChecks(server.folderOf(kGid), &m_Events));
}

TEST_F(VaultServiceTest, AVaultCoveringThreeDaysIsZippedOneDayPerPass)
{
    teststorage::Options o;
    o.eventsPerSegment = 10;
    teststorage::StorageServer& server = start(o);
    const LONGLONG day = baseDay() - 10 * kDay;
    // Three days of events; the service would close an idle vault: keep it busy.
    insert(kGid, day + kHour, 71, kHour);
    std::vector<std::size_t> seen;
    ASSERT_TRUE(eventually([&] {
        server.call([&] { server.vault(kGid)->Touch(); });
        const std::size_t n = zipIndex(kGid).size();
        if (seen.empty() || seen.back() != n)
            seen.push_back(n);
        // Done when the map too has let the zipped days go.
        bool zipping = true;
        server.call([&] { zipping = server.vault(kGid)->CanZip() != 0; });
        return n == 2 && !zipping;
    }));
    // The index grew a day at a time (sampled: the first day may be zipped before the first look),
    // and each pass that zipped says so on the service's page, "Zip(> <n+(<keys>-<consumed>))":
    // two such passes.
    ASSERT_FALSE(seen.empty());
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], seen[i - 1] + 1) << "one day per pass, the oldest first";
    int zippingPasses = 0;
    std::string zipLines;
    for (const std::string& line : fakepages::page(serviceTitle()).lines) {
        const std::size_t zip = line.find("Zip(");
        const std::size_t counts = zip == std::string::npos ? zip : line.find("+(", zip);
        if (counts == std::string::npos)
            continue;
        zipLines += line + "\n";
        unsigned keys = 0, consumed = 0;
        if (std::sscanf(line.c_str() + counts, "+(%u-%u)", &keys, &consumed) == 2 && consumed > 0)
            ++zippingPasses;
    }
    EXPECT_EQ(zippingPasses, 2) << "a pass zips one day; the passes:\n" << zipLines;
    EXPECT_EQ(zipIndex(kGid).front(), day + kHour);
    std::vector<CValueEvent> read;
    server.call([&] { read = server.readAll(kGid); });
    EXPECT_EQ(read.size(), m_Events.size()) << "read back from pools and files";
    server.call([&] { server.releaseVault(kGid); });
    EXPECT_TRUE(pythonChecks(server.folderOf(kGid), &m_Events));
}

TEST_F(VaultServiceTest, ZippedDaysOlderThanTheVaultKeepsAreUtilised)
{
    teststorage::Options o;
    o.eventsPerSegment = 10;
    o.maxDays = 2;
    teststorage::StorageServer& server = start(o);
    const LONGLONG day = baseDay() - 20 * kDay;
    insert(kGid, day + kHour, 8 * 12, 2 * kHour); // eight days
    const LONGLONG newest = day + kHour + LONGLONG(8 * 12 - 1) * 2 * kHour;
    ASSERT_TRUE(eventually([&] {
        server.call([&] { server.vault(kGid)->Touch(); });
        const auto records = zipIndex(kGid);
        bool zipping = true;
        server.call([&] { zipping = server.vault(kGid)->CanZip() != 0; });
        return !records.empty() && records.front() >= newest - 3 * kDay && !zipping;
    }));
    server.call([&] { server.releaseVault(kGid); });
    // What is left: nothing older than the pool holding the cut, everything after it.
    const auto records = zipIndex(kGid);
    std::vector<CValueEvent> kept;
    for (const CValueEvent& e : m_Events)
        if (e.m_Time.m_Ticks >= records.front())
            kept.push_back(e);
    EXPECT_TRUE(pythonChecks(server.folderOf(kGid), &kept));
}

TEST_F(VaultServiceTest, AVaultWhoseIndexFailedIsRebuiltThenServed)
{
    const std::string folder = m_Root + "/1.1";
    std::filesystem::create_directories(folder);
    const LONGLONG t = baseDay();
    for (int i = 0; i < 5; ++i)
        writeSegment(folder, t + i * 100 * kSecond, 3, 10 * i);
    teststorage::StorageServer& server = start();
    bool failed = false;
    server.call([&] { failed = server.vault(kGid)->IsIndexFail(); });
    EXPECT_TRUE(failed);
    // The size is taken when the rebuild is seen: an idle vault may be closed by its controller
    // right after (on a loaded machine before the test looks again).
    bool open = false;
    std::size_t size = 0;
    ASSERT_TRUE(eventually([&] {
        server.call([&] {
            CVaultEvents* v = server.vault(kGid, false);
            open = v != nullptr;
            failed = v && v->IsIndexFail();
            if (open && !failed)
                size = v->Map().size();
        });
        return !failed;
    }));
    if (open) {
        EXPECT_EQ(size, 5u);
    }
    ASSERT_TRUE(eventually([&] { return exists(folder + ".Index") || mapSize(kGid) == 0; }));
    ASSERT_TRUE(eventually([&] { return fakepages::traced(serviceTitle(), cp1251::fromUtf8(" Найдено5")); }));
    EXPECT_TRUE(fakepages::traced(serviceTitle(), "(5,0,0)")) << "five new, none changed, none gone";
}

TEST_F(VaultServiceTest, RebuildingAfterAnEndInsideAZipNamesItsPoolAndEveryEventReadsOnce)
{
    // The files as a process killed inside file work leaves them: utilisation had dropped day 0
    // from the pools' index but not its pool file yet; day 1 is pooled and named; the zip of
    // day 2 had renamed its pool in place but ended before the index named it, so the day's
    // segment files are all still there; no vault index.
    const std::string folder = m_Root + "/1.1";
    std::filesystem::create_directories(folder);
    const LONGLONG t = baseDay() - 10 * kDay;
    const std::vector<std::vector<LONGLONG>> days{{t + kHour}, {t + kDay + kHour, t + kDay + 2 * kHour},
                                                  {t + 2 * kDay + kHour, t + 2 * kDay + 2 * kHour}};
    std::vector<CValueEvent> kept;
    std::map<LONGLONG, std::string> zipping;
    for (std::size_t d = 0; d < days.size(); ++d) {
        for (LONGLONG key : days[d]) {
            writeSegment(folder, key, 3, std::uint32_t(10 * key % 1000));
            if (d > 0)
                for (unsigned i = 0; i < 3; ++i)
                    kept.emplace_back(key + LONGLONG(i) * kSecond, std::uint32_t(10 * key % 1000 + i));
            if (d == 2)
                zipping[key] = readFile(folder + "/" + hex(key) + ".dat");
        }
        CTimeUlvoRange range;
        std::vector<LONGLONG> consumed;
        DWORD work = 0;
        LONGLONG poolKey = 0;
        ASSERT_EQ(PullOfSegment::ZipDay(range, folder.c_str(), days[d], consumed, nullptr, work, poolKey, nullptr), 1);
    }
    ASSERT_TRUE(PullOfSegment::WriteZipIndex(folder.c_str(), {days[1].front()}));
    for (const auto& [key, bytes] : zipping)
        writeFile(folder + "/" + hex(key) + ".dat", bytes);

    teststorage::StorageServer& server = start();
    bool failed = true;
    ASSERT_TRUE(eventually([&] {
        server.call([&] {
            CVaultEvents* v = server.vault(kGid);
            v->Touch();
            failed = v->IsIndexFail() != 0;
        });
        return !failed;
    }));
    EXPECT_EQ(zipIndex(kGid), (std::vector<LONGLONG>{days[1].front(), days[2].front()}));
    EXPECT_FALSE(exists(folder + "/zip/" + hex(t - t % kDay) + ".zdt")) << "the dropped day's pool is gone";
    std::vector<CValueEvent> read;
    server.call([&] { read = server.readAll(kGid); });
    std::vector<CValueEvent> want = kept;
    std::sort(want.begin(), want.end(), [](const CValueEvent& a, const CValueEvent& b) { return a.m_Time.m_Ticks < b.m_Time.m_Ticks; });
    ASSERT_EQ(read.size(), want.size()) << "every event once";
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(LONGLONG{read[i].m_Time.m_Ticks}, LONGLONG{want[i].m_Time.m_Ticks}) << i;
        EXPECT_EQ(std::uint32_t{read[i].m_Value}, std::uint32_t{want[i].m_Value}) << i;
    }
    EXPECT_TRUE(pythonChecks(folder, &kept));
}

TEST_F(VaultServiceTest, ACopyVaultFedSegmentsLosesFiftyThenTwentyOldEntries)
{
    teststorage::Options o;
    o.copy = true;
    o.service = false; // fed first, then served
    teststorage::StorageServer& feeder = start(o);
    const LONGLONG recent = baseDay();
    feeder.call([&] {
        CVaultEventsCopy* v = feeder.copyVault(kGid);
        for (int i = 0; i < 80; ++i) {
            const LONGLONG key = i < 70 ? recent - 30 * kDay + i * kHour : recent + (i - 70) * kHour;
            CSegmentEvents segment;
            segment.m_Train.insert(vectorOf(key, 2));
            CKey first(key, 2), none;
            v->Insert(first, none, &segment);
        }
    });
    m_Server.reset();
    o.service = true;
    teststorage::StorageServer& server = start(o);
    ASSERT_TRUE(eventually([&] {
        server.call([&] { server.vault(kGid)->Touch(); });
        return mapSize(kGid) == 10;
    }));
    EXPECT_TRUE(eventually([&] { return fakepages::traced(serviceTitle(), "(50-50?0)"); })) << "fifty in the first turn";
    EXPECT_TRUE(fakepages::traced(serviceTitle(), "(20-20?0)")) << "twenty in the second, then none";
    std::size_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(server.folderOf(kGid)))
        files += e.path().extension() == ".dat";
    EXPECT_EQ(files, 10u);
}

TEST_F(VaultServiceTest, AnOwnerThatWillNotBeParkedIsNeverWorkedOn)
{
    const std::string folder = m_Root + "/1.1";
    std::filesystem::create_directories(folder);
    writeSegment(folder, baseDay(), 3);
    teststorage::StorageServer* server = &start();
    server->m_RefuseSignals = true;
    server->call([&] { server->vault(kGid); });
    std::this_thread::sleep_for(200ms); // a dozen passes
    bool failed = false;
    server->call([&] { failed = server->vault(kGid)->IsIndexFail(); });
    EXPECT_TRUE(failed) << "not rebuilt without its owner parked";
    EXPECT_EQ(server->counters().signals, 0);
    server->m_RefuseSignals = false;
    ASSERT_TRUE(eventually([&] {
        server->call([&] { failed = server->vault(kGid, false) && server->vault(kGid)->IsIndexFail(); });
        return !failed;
    }));
}

TEST_F(VaultServiceTest, StoppingFreesAParkedOwnerWithoutACommand)
{
    teststorage::StorageServer& server = start();
    // The statistics line comes from the service thread with the owner parked.
    HeldAtStatistics held(server);
    insert(kGid, baseDay(), 5, kSecond);
    ASSERT_TRUE(held.waitHeld());
    // The owner thread is parked: released from here, as by a user on another thread; the
    // server forgets the service first, as a user must.
    IServiceVaultEvents* service = server.takeService();
    std::thread releaser([&] {
        // As the server would: no signal reaches the service once it is released.
        std::this_thread::sleep_for(300ms);
        held.letGo();
    });
    const auto before = server.counters().closes;
    const auto started = std::chrono::steady_clock::now();
    service->Release();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    releaser.join();
    // The owner is free again (it answers calls) and ran no command.
    server.call([] {});
    EXPECT_EQ(server.counters().closes, before);
}

TEST_F(VaultServiceTest, ReleaseReturnsWhileTheServiceThreadIsHeld)
{
    teststorage::StorageServer& server = start();
    HeldAtStatistics held(server);
    insert(kGid, baseDay(), 5, kSecond);
    ASSERT_TRUE(held.waitHeld());
    IServiceVaultEvents* service = server.takeService();
    // The release waits for the thread a time that follows the time scale (here 2 s, its floor,
    // instead of 20 s), then leaves it: it returns although the thread is still held.
    std::atomic<bool> released{false};
    std::thread releasing([&] {
        service->Release();
        released = true;
    });
    const bool returned = eventually([&] { return released.load(); }, 15s);
    if (!returned) {
        // Let the thread go so that the release can end and the test does not hang.
        held.letGo();
    }
    releasing.join();
    ASSERT_TRUE(returned) << "the release waited as long as at the scale 1";
    held.letGo();
    // The held thread goes on, frees the owner, leaves every vault and deletes the service.
    server.call([] {});
    ASSERT_TRUE(eventually([&] {
        IServiceVaultEvents* attached = nullptr;
        server.call([&] { attached = server.vault(kGid)->Service(); });
        return attached == nullptr;
    }));
}

TEST_F(VaultServiceTest, AVaultReleasedWhileAPassWorksOnItIsNeverTouchedAgain)
{
    teststorage::Options o;
    o.eventsPerSegment = 5;
    teststorage::StorageServer& server = start(o);
    std::atomic<bool> asked{false};
    server.m_OnServiceFolder = [&] {
        // The file work of a pass starts: the vault goes while the owner is free.
        if (!asked.exchange(true))
            server.CloseVault(kGid);
    };
    insert(kGid, baseDay() - 5 * kDay, 200, 30 * 60 * kSecond);
    insert(0x00020001, baseDay() - 5 * kDay, 200, 30 * 60 * kSecond);
    ASSERT_TRUE(eventually([&] {
        std::vector<DWORD> gids;
        server.call([&] { gids = server.gids(); });
        return asked && std::find(gids.begin(), gids.end(), kGid) == gids.end();
    }));
    // More passes over the other vault; the released one is not touched (AddressSanitizer
    // would tell).
    ASSERT_TRUE(eventually([&] {
        server.call([&] {
            if (CVaultEvents* v = server.vault(0x00020001, false))
                v->Touch();
        });
        return zipIndex(0x00020001).size() >= 2;
    }));
}

TEST_F(VaultServiceTest, APassWithoutWorkSendsNoLine)
{
    win::setTimeScale(20); // passes every 750 ms, idle after 6 s
    teststorage::StorageServer& server = start();
    insert(kGid, baseDay(), 3, kSecond);
    server.call([&] {
        server.vault(kGid)->WriteIndex();
        server.vault(kGid)->Touch();
    });
    fakepages::clear();
    std::this_thread::sleep_for(2s);
    const auto page = fakepages::page(serviceTitle());
    EXPECT_TRUE(page.lines.empty()) << page.lines.front();
}

} // namespace
