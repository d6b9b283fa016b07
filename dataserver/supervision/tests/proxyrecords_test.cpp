// The runtime records over the record store when far more changes wait than a thread's queue of
// posted messages holds: every change still reaches the observer, Flush waits for all of them, and
// the records close although their mailbox is behind.
#include "dataserver/net/proxyrecords.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/tests/storefixture.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace {

// Far below the platform's 10,000, so that a test fills it quickly; given back after each test.
constexpr std::size_t kPostLimit = 256;
constexpr int kChanges = 1000;

// The parameters the observer was told of, as they were added.
class AddedParameters final : public IRuntimeRecordsObserver {
public:
    void OnRecordAdded(int kind, DWORD id, CDescribe*) override
    {
        if (kind != RecordParameter)
            return;
        std::lock_guard hold(m_lock);
        m_ids.insert(id);
    }
    void OnRecordChanged(int, DWORD, CDescribe*) override {}
    void OnRecordRemoved(int, DWORD, CDescribe*) override {}
    std::size_t count()
    {
        std::lock_guard hold(m_lock);
        return m_ids.size();
    }

private:
    std::mutex m_lock;
    std::set<DWORD> m_ids;
};

class RuntimeRecordsBehind : public storetest::StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        Open();
        win::setPostQueueLimit(kPostLimit);
        records = std::make_unique<CProxyRuntimeRecords>();
        records->SetObserver(&observer);
    }
    void TearDown() override
    {
        if (records)
            records->SetObserver(nullptr);
        records.reset();
        win::setPostQueueLimit(10000);
        StoreTest::TearDown();
    }
    // Adds the parameters 1.1 to 1.count while the store lock is held, so that the mailbox,
    // which tells the observer under that lock, takes none of them meanwhile.
    void AddParametersWhileTheMailboxWaits(int count)
    {
        CStoreLockGuard hold;
        for (int n = 1; n <= count; ++n) {
            storetest::Image image(IDI_EDescribeOfParameter);
            auto* p = image.as<CDescribeOfParameter>();
            p->gid = CGID_Par(1, static_cast<std::uint16_t>(n));
            p->type = CDescribeOfParameter::TypeAnalog;
            p->gidDonor.AsRef() = 0xFFFFFFFFu;
            p->gidInput.AsRef() = 0xFFFFFFFFu;
            ASSERT_NE(Add(CGID_List::GetGID_ListOfParameter(), image.record), nullptr) << n;
        }
    }

    AddedParameters observer;
    std::unique_ptr<CProxyRuntimeRecords> records;
};

TEST_F(RuntimeRecordsBehind, EveryChangeReachesTheObserverAndFlushWaitsForAllOfThem)
{
    AddParametersWhileTheMailboxWaits(kChanges);
    records->Flush();
    EXPECT_EQ(observer.count(), std::size_t(kChanges)) << "no change was refused by the full queue";
}

TEST_F(RuntimeRecordsBehind, TheyCloseWhileTheirMailboxIsBehindAndTellWhatWaitedFirst)
{
    const long blocksBefore = deque_univerevent::sm_CountBlock.load();
    std::atomic<bool> closing{false};
    std::atomic<bool> closed{false};
    std::thread closer;
    {
        CStoreLockGuard hold;
        AddParametersWhileTheMailboxWaits(kChanges);
        // The stop is asked for while every change still waits (the lock is held until then).
        closer = std::thread([&] {
            closing = true;
            records.reset();
            closed = true;
        });
        ASSERT_TRUE(testsupport::eventually([&] { return closing.load(); }));
    }
    const bool ended = testsupport::eventually([&] { return closed.load(); }, std::chrono::seconds(120));
    if (!ended) {
        closer.detach(); // the mailbox never stops: the process cannot end either
        FAIL() << "the runtime records never closed";
    }
    closer.join();
    EXPECT_EQ(observer.count(), std::size_t(kChanges)) << "the changes queued before the stop were told";
    // (Queues of windows that other cases closed may be given back meanwhile: not more, then.)
    EXPECT_LE(deque_univerevent::sm_CountBlock.load(), blocksBefore) << "every queue given back";
}

} // namespace
