// The service point client on the station's router with a scripted peer: sessions, reply
// addresses taken from the router's sender, bounded sessions, refusals of send.
#include "lgst/communication/servicepoint_client.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/win/cmdline.h"
#include "platform/win/sync.h"
#include "tests/support/routerpeer.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using norvane::lgst::communication::lgst_task;
using norvane::lgst::communication::servicepoint::servicepoint_client;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using norvane::lgst::communication::servicepoint::servicepoint_receiver_eif;
using testsupport::eventually;
using testsupport::PeerMessage;
using testsupport::RouterPeer;

namespace {

// Tasks may be added on the client's thread while the test thread counts and reads them, so access
// to `tasks` goes through `lock`.
class receiver_double : public servicepoint_receiver_eif {
public:
    void receive(std::unique_ptr<lgst_task> task) override
    {
        std::lock_guard guard(lock);
        tasks.push_back(std::move(task));
    }
    // Kept without the lock; the test that reads `sender` does so after SetUp has waited for the
    // client's start.
    void set_sender(servicepoint_client_iif* s) override { sender = s; }
    std::size_t count()
    {
        std::lock_guard guard(lock);
        return tasks.size();
    }
    // An index not yet received makes `at` throw, so the tests wait for `count()` to reach the
    // number they need before they ask.
    QString context_value(std::size_t i, const char* key)
    {
        std::lock_guard guard(lock);
        return tasks.at(i)->value(lgst_task::part_context, QString::fromLatin1(key));
    }
    std::mutex lock;
    std::vector<std::unique_ptr<lgst_task>> tasks;
    servicepoint_client_iif* sender = nullptr;
};

// Just the data and the context are filled in. The `s_id` in the context ties the answer to a
// session; the task itself names no target.
std::unique_ptr<lgst_task> answer_task(const QString& s_id, const QString& data)
{
    return std::make_unique<lgst_task>(QString(), QString(), data, QString(), QStringLiteral("s_id=") + s_id);
}

// The members' order matters: `entry` is constructed before SetUp runs, so the router is there
// when the client attaches, and `receiver` is declared before `client`, which keeps a pointer to
// it.
class ServicePointClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Must come before the client is made. It gives the station the name "st1", which the
        // peers below send to and which the answers show as their host.
        win::setCommandLine("lgsttest /project=proj /nameinst=st1 /serverhost=127.0.0.1");
        client = std::make_unique<servicepoint_client>(&receiver, QStringLiteral("lgst"));
        ASSERT_TRUE(client->attached());
        // The thread gets a plain pointer of its own, so it does not read the `client` member that
        // TearDown resets.
        thread = std::thread([c = client.get()] { c->run(); });
        // Tests start once the loop has signalled that it runs. If that takes over 30 s the test
        // body is skipped, but TearDown is still called.
        ASSERT_EQ(WaitForSingleObject(client->started_event(), 30000), WAIT_OBJECT_0);
    }
    void TearDown() override
    {
        // Nothing else here ends `run()`, so the client goes before the join; joining first would
        // wait forever. The thread may not exist if SetUp failed early, and a thread left joinable
        // would end the program when destroyed.
        client.reset();
        if (thread.joinable())
            thread.join();
    }
    receiver_double receiver;
    std::unique_ptr<servicepoint_client> client;
    std::thread thread;
    testsupport::ServicePointEntry entry{"/server=127.0.0.1 /http=0 /cmd=0"};
};

// A plain search in the text: "p_id=1" would also match "p_id=12", so the parts looked for must
// differ clearly within a test.
bool is_answer(const PeerMessage& m, const std::string& part)
{
    return !m.isLoopEvent() && m.data.find(part) != std::string::npos;
}

} // namespace

TEST_F(ServicePointClientTest, AReadGetsASessionThatItsEofCloses)
{
    EXPECT_EQ(receiver.sender, client.get());
    RouterPeer peer(entry.attacher(), "asker", "st1");
    // The context claims a host and a service that are not the sender's. The checks below expect
    // "st1" and "asker" all the same, and the answers must reach this peer.
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=read&gid=131077", "host=forged&service=nobody&tag=7"));
    ASSERT_TRUE(eventually([&] { return receiver.count() == 1; }));
    const QString s_id = receiver.context_value(0, "s_id");
    EXPECT_FALSE(s_id.isEmpty());
    EXPECT_EQ(receiver.context_value(0, "host"), QStringLiteral("st1")) << "the sender as the router reports it";
    EXPECT_EQ(receiver.context_value(0, "service"), QStringLiteral("asker"));
    EXPECT_EQ(client->session_count(), 1u);

    EXPECT_TRUE(client->send(answer_task(s_id, QStringLiteral("p_id=1&p_size=14")), nullptr, nullptr));
    ASSERT_TRUE(peer.waitFor([](const PeerMessage& m) { return is_answer(m, "p_id=1"); }, 30s));
    EXPECT_EQ(client->session_count(), 1u) << "an answer without eof leaves the session open";
    // The `eof=1` in the answer's data closes the session: the count goes from 1 to 0 and the same
    // `s_id` no longer leads anywhere.
    EXPECT_TRUE(client->send(answer_task(s_id, QStringLiteral("p_id=2&eof=1")), nullptr, nullptr));
    PeerMessage last;
    ASSERT_TRUE(peer.waitFor([](const PeerMessage& m) { return is_answer(m, "eof=1"); }, 30s, &last));
    EXPECT_EQ(last.senderService, "lgst");
    EXPECT_NE(last.context.find("tag=7"), std::string::npos) << "the asker's keys come back";
    EXPECT_EQ(client->session_count(), 0u);
    EXPECT_FALSE(client->send(answer_task(s_id, QStringLiteral("p_id=3")), nullptr, nullptr))
        << "no session and no target: nothing is sent";
}

TEST_F(ServicePointClientTest, RequestsWithoutAnswerKeepNoSession)
{
    RouterPeer peer(entry.attacher(), "history", "st1");
    // Neither command here expects an answer: both tasks still arrive with an `s_id`, but no
    // session is left behind for them.
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=write&gid=131077&szstream=0", peer.context()));
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=create&gid=131077&type=A", peer.context()));
    ASSERT_TRUE(eventually([&] { return receiver.count() == 2; }));
    EXPECT_FALSE(receiver.context_value(0, "s_id").isEmpty());
    // Checked after both tasks have arrived, so a count of 0 does not just mean that nothing was
    // handled yet.
    EXPECT_EQ(client->session_count(), 0u);
}

TEST_F(ServicePointClientTest, AnotherSendersSessionIdOpensASessionOfItsOwn)
{
    RouterPeer asker(entry.attacher(), "asker", "st1");
    RouterPeer other(entry.attacher(), "other", "st1");
    ASSERT_TRUE(asker.send("st1", "lgst", "cmd=read&gid=1", asker.context()));
    ASSERT_TRUE(eventually([&] { return receiver.count() == 1; }));
    const QString s_id = receiver.context_value(0, "s_id");
    // A second sender presents the first one's id. Taking it over would send answers for one peer
    // to the other, so the client must hand out a new id.
    ASSERT_TRUE(other.send("st1", "lgst", "cmd=read&gid=1", "s_id=" + s_id.toStdString()));
    ASSERT_TRUE(eventually([&] { return receiver.count() == 2; }));
    EXPECT_NE(receiver.context_value(1, "s_id"), s_id);
    // Closes the session of `other`: of the two open sessions one remains, and it is the asker's.
    EXPECT_TRUE(client->send(answer_task(receiver.context_value(1, "s_id"), QStringLiteral("eof=1")), nullptr, nullptr));
    ASSERT_TRUE(other.waitFor([](const PeerMessage& m) { return is_answer(m, "eof=1"); }, 30s));
    EXPECT_EQ(client->session_count(), 1u) << "the first asker's session is untouched";
}

TEST_F(ServicePointClientTest, SessionsAreBounded)
{
    RouterPeer peer(entry.attacher(), "asker", "st1");
    // Five requests more than the client may hold sessions for.
    const std::size_t n = servicepoint_client::kMaxSessions + 5;
    // The client's queue is bounded: a send it refuses while the client is behind (a loaded
    // machine) is sent again once there is room.
    for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(eventually([&] { return peer.send("st1", "lgst", "cmd=session", peer.context()); }, 60s)) << i;
    // The bound limits the sessions, not the delivery: the requests beyond it reach the receiver
    // too.
    ASSERT_TRUE(eventually([&] { return receiver.count() == n; }, 120s));
    EXPECT_EQ(client->session_count(), servicepoint_client::kMaxSessions);
}

TEST_F(ServicePointClientTest, AnAnswerCarriesTheAskersKeysUnderItsOwnAndNamesThisStorage)
{
    // The asker joins answers by its own keys; the answer's values win over the asker's, and the
    // storage names itself as the sender whatever the asker's context said.
    RouterPeer peer(entry.attacher(), "asker", "st1");
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=read&gid=131077", "owner=12&rtid=3&tag=7&host=forged&service=nobody"));
    ASSERT_TRUE(eventually([&] { return receiver.count() == 1; }));
    const QString s_id = receiver.context_value(0, "s_id");
    auto answer = answer_task(s_id, QStringLiteral("p_id=1&p_size=0"));
    // The asker sent `tag=7`. The answer sets 8 under the same key, so the two contexts collide on
    // purpose.
    answer->set_value(lgst_task::part_context, QStringLiteral("tag"), QStringLiteral("8"));
    EXPECT_TRUE(client->send(std::move(answer), nullptr, nullptr));
    PeerMessage got;
    ASSERT_TRUE(peer.waitFor([](const PeerMessage& m) { return is_answer(m, "p_id=1"); }, 30s, &got));
    norvane::lgst::communication::values_map context;
    norvane::lgst::communication::parse_pairs(QByteArray::fromStdString(got.context), context);
    EXPECT_EQ(context.value(QStringLiteral("s_id")), s_id) << got.context;
    EXPECT_EQ(context.value(QStringLiteral("owner")), QStringLiteral("12")) << got.context;
    EXPECT_EQ(context.value(QStringLiteral("rtid")), QStringLiteral("3")) << got.context;
    EXPECT_EQ(context.value(QStringLiteral("tag")), QStringLiteral("8")) << "the answer's own value wins: " << got.context;
    EXPECT_EQ(context.value(QStringLiteral("host")), QStringLiteral("st1")) << got.context;
    EXPECT_EQ(context.value(QStringLiteral("service")), QStringLiteral("lgst")) << got.context;
    // The six are `s_id`, `owner`, `rtid`, `tag`, `host` and `service`.
    EXPECT_EQ(context.size(), 6) << "no key twice, none lost: " << got.context;
    // Counted in the raw text, since parsing into a map would hide a key that was written twice.
    EXPECT_EQ(QByteArray::fromStdString(got.context).count("service="), 1) << got.context;
}
