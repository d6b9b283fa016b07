// The storage server stand-in as its clients meet it: a history controller's connection keeps
// trains and descriptions; a history assembler's queries are answered from the server's own
// thread in parts of the set size, refused, held, dropped, and its clients dropped on request.
#include "platform/storageserver/control.h"
#include "platform/storageserver/srvstorage.h"
#include "runtime/events/train.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace srvstorage;

namespace {

// The history side of the connection. Answers arrive on the server's own thread while the test
// body polls, so `ready` and `thread` are written under `lock`, and the two counters are atomic.
class Client final : public IHistoryAssemblerAsSrvStorageClient {
public:
    void OnConnected() override { ++connected; }
    void OnDisconnected() override { ++disconnected; }
    IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() override { return this; }
    int OnQueryReady(HistoryQuery* q) override
    {
        std::lock_guard guard(lock);
        // One entry for each answer, not for each query: a query asked again stands here again, so
        // the parts test ends with &q in it three times.
        ready.push_back(q);
        thread = std::this_thread::get_id();
        return 1;
    }
    std::size_t readyCount()
    {
        std::lock_guard guard(lock);
        return ready.size();
    }
    std::atomic<int> connected{0}, disconnected{0};
    std::mutex lock;
    std::vector<HistoryQuery*> ready;
    std::thread::id thread;
};

class FeedClient final : public ISrvStorageClient {
public:
    void OnConnected() override {}
    void OnDisconnected() override { ++disconnected; }
    IHistoryAssemblerAsSrvStorageClient* GetHistoryClient() override { return nullptr; }
    std::atomic<int> disconnected{0};
};

// Each test starts from a reset server with one feed client, one history client and parameter 5
// holding events at 1000 to 1006.
class StorageServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(api.module && api.create && api.reset);
        api.reset();
        IUlvoUnknown* made = nullptr;
        ASSERT_EQ(api.create(CString("StorageServer"), ULVOIID{kSrvStorageId}, nullptr, &made), 1);
        server = static_cast<ISrvStorage*>(made);
        ASSERT_EQ(server->Connect(&feedClient, &feed), 1);
        ASSERT_EQ(server->ConnectHistory(&client, &history), 1);
        // Seven events of parameter 5, one a second.
        CShortTrainVectorEvent train;
        CVectorEvent* v = CVectorEvent::Create(7, "test");
        for (int i = 0; i < 7; ++i)
            *v->New() = CValueEvent(1000 + i, std::uint32_t(i), 1, 0);
        train.insert(v);
        ASSERT_EQ(feed->InsertTrain(5, &train), 1);
        EXPECT_TRUE(train.IsEmpty()) << "the server takes the train over";
    }
    void TearDown() override
    {
        // The server's store outlives the fixture. The reset joins the server's thread and forgets
        // both clients, so it has to come before the answers are released and the clients
        // destroyed.
        api.reset();
        for (HistoryQuery* q : client.ready)
            q->answer.Release();
        server->Release();
    }
    // The server puts a part into one vector, so the newest vector's count is the whole part.
    static unsigned events(HistoryQuery* q)
    {
        return q->answer.IsEmpty() ? 0 : q->answer.Newest()->Count();
    }

    Control api;
    ISrvStorage* server = nullptr;
    ISrvStorageFeed* feed = nullptr;
    ISrvStorageHistory* history = nullptr;
    Client client;
    FeedClient feedClient;
    // The queries outlive each test body: the server answers them from its own thread and the
    // fixture releases their answers after it has stopped.
    HistoryQuery q, refused, held, dropped;
};

TEST_F(StorageServerTest, QueriesAreAnsweredInPartsFromTheServersThread)
{
    api.partSize(3);
    q.requestFrom = 1000;
    ASSERT_EQ(history->QueryHistory(5, &q), 1);
    ASSERT_TRUE(testsupport::eventually([&] { return client.readyCount() == 1; }));
    // `thread` is read without the lock: it was written in the same locked block as the entry just
    // counted, and no other query is waiting.
    EXPECT_NE(client.thread, std::this_thread::get_id());
    EXPECT_EQ(events(&q), 3u);
    EXPECT_EQ(q.next, 1003) << "more from the fourth event on";
    EXPECT_EQ(q.end, 1007);
    std::vector<unsigned> parts{events(&q)};
    // Starts 1000, 1003 and 1006 give 3, 3 and 1 events; the last part leaves `next` at 0, which
    // ends the loop. `continuation` stays unset, yet no earlier event is put in front, because
    // each start is exactly the time of a kept event.
    while (q.next && q.next < q.end) {
        q.answer.Release();
        q.requestFrom = q.next;
        q.next = 0;
        ASSERT_EQ(history->QueryHistory(5, &q), 1);
        const std::size_t before = parts.size();
        ASSERT_TRUE(testsupport::eventually([&] { return client.readyCount() == before + 1; }));
        parts.push_back(events(&q));
    }
    EXPECT_EQ(parts, (std::vector<unsigned>{3, 3, 1}));
}

TEST_F(StorageServerTest, QueriesAreRefusedHeldAndDroppedOnRequest)
{
    api.refuseQueries(true);
    EXPECT_EQ(history->QueryHistory(5, &refused), 0);
    api.refuseQueries(false);
    api.dropQueries(1);
    EXPECT_EQ(history->QueryHistory(5, &dropped), 1) << "taken...";
    // The query before has used up the drop count, so the next one joins the pending queue. Asked
    // in the other order, the held query would be the one dropped.
    api.hold(true);
    EXPECT_EQ(history->QueryHistory(5, &held), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(client.readyCount(), 0u) << "...and never answered; the held one waits";
    api.hold(false);
    ASSERT_TRUE(testsupport::eventually([&] { return client.readyCount() == 1; }));
    EXPECT_EQ(client.ready[0], &held);
}

TEST_F(StorageServerTest, DroppingItsClientsTellsEachOfThem)
{
    api.disconnectAll();
    // Read without waiting, since the call returns after the server's thread has told the clients.
    EXPECT_EQ(client.disconnected, 1);
    EXPECT_EQ(feedClient.disconnected, 1);
    EXPECT_EQ(history->QueryHistory(5, &q), 0) << "no assembler is connected any more";
}

} // namespace
