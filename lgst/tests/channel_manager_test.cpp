// The channel manager with its real channels, storage and ring reader: the ring fed by the
// independent Python writer reaches the channel files before rc acknowledges it; commands,
// answers, who may ask, registration of slaves, back-pressure.
#include "core/types/stringconvert.h"
#include "lgst/processing/channels/lgst_channel_manager.h"
#include "lgst/processing/channels/lgst_confdb.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/win/cmdline.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/environment/projectenv.h"

#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <atomic>
#include <thread>
#include <vector>

using namespace lgsttest;
using norvane::lgst::channel::lgst_channel_manager;
using norvane::lgst::communication::servicepoint::servicepoint_client_iif;
using testsupport::eventually;

namespace {

constexpr std::uint32_t kGid = 131077; // 5.2

// The answer sink: every answer the manager sends.
class sink_double : public servicepoint_client_iif {
public:
    bool send(std::unique_ptr<lgst_task> task, void*, void*) override
    {
        std::lock_guard guard(lock);
        answers.push_back(std::move(task));
        return true;
    }
    void stop() override {}
    std::size_t count()
    {
        std::lock_guard guard(lock);
        return answers.size();
    }
    std::mutex lock;
    std::vector<std::unique_ptr<lgst_task>> answers;
};

// The project of every test of this process: the environment keeps the first values it reads,
// so the folders are fixed for the process and emptied before each test.
QString project_base()
{
    static const QString base = [] {
        const QString dir = QFileInfo(QString::fromStdString(testenv::root())).absolutePath() + QStringLiteral("/lgstproject");
        const std::string line = "lgsttest /pathinstance=" + dir.toStdString() + " /pathstorage=" + dir.toStdString()
                                 + "/storage /project=proj /nameinst=st1 /station=5";
        win::setCommandLine(line.c_str());
        return dir;
    }();
    return base;
}

std::unique_ptr<lgst_task> command(const QString& data, const QString& sender = QStringLiteral("st1"),
                                   std::uint32_t session = 7)
{
    return std::make_unique<lgst_task>(QString(), QString(), data, QString(),
                                       QStringLiteral("s_id=%1&host=%2&service=lgst").arg(session).arg(sender));
}

class ChannelManagerTest : public storage_test {
protected:
    void SetUp() override
    {
        storage_test::SetUp();
        base = project_base();
        QDir(base).removeRecursively();
        QDir().mkpath(base + QStringLiteral("/storage/proj/_buffer"));
        ASSERT_STREQ(project::GetName(), "proj");
    }
    void TearDown() override
    {
        stop_manager();
        storage_test::TearDown();
    }
    void start_manager(bool loop = true)
    {
        manager = lgst_channel_manager::instance();
        manager->set_sender(&sink);
        if (loop)
            start_loop();
    }
    void start_loop()
    {
        loop_thread = std::thread([m = manager] { m->run(); });
        ASSERT_TRUE(manager->wait_running(std::chrono::seconds(30)));
    }
    void stop_manager()
    {
        delete manager;
        manager = nullptr;
        if (loop_thread.joinable())
            loop_thread.join();
    }
    bool settled()
    {
        return eventually([&] { return manager->settle(); });
    }
    QString buffer() const { return base + QStringLiteral("/storage/proj/_buffer"); }

    QString base;
    sink_double sink;
    lgst_channel_manager* manager = nullptr;
    std::thread loop_thread;
};

std::vector<record> points(int first, int n)
{
    std::vector<record> out;
    for (int i = 0; i < n; ++i)
        out.push_back(analog(ticks(2026, 1, 1) + (first + i) * kSecond, float(first + i) * 1.5f));
    return out;
}

} // namespace

TEST_F(ChannelManagerTest, RingRecordsAreInTheChannelFilesBeforeRcAcknowledgesThem)
{
    start_manager();
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P1&type=L&duplication=1").arg(kGid)));
    manager->receive(command(QStringLiteral("cmd=open&gid=%1").arg(kGid)));
    ASSERT_TRUE(eventually([&] { return manager->channel_open(kGid); }));
    EXPECT_EQ(manager->counter(QStringLiteral("channels")), 1);
    EXPECT_EQ(manager->counter(QStringLiteral("create")), 1);

    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 1500);
    std::vector<record> expected;
    for (int i = 0; i < 60; ++i) {
        ops.write(kGid, points(i * 3, 3));
        const auto p = points(i * 3, 3);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    ops.drain();
    ASSERT_TRUE(ring_write(buffer(), QByteArrayLiteral("proj"), ops));
    // Drained: rc reached wc, so every point is in the files now, before any shut-down.
    bool ok = false;
    const QJsonObject answer = read_with_python(channel_dir(kGid), &ok);
    ASSERT_TRUE(ok) << problems_of(answer);
    EXPECT_EQ(python_records(answer), expected);
}

TEST_F(ChannelManagerTest, ASinkSetAnewIsLetGoOnlyOnceNoSendRunsThroughIt)
{
    // The service point client leaves by setting no sink and then detaches from its router: an
    // answer still on its way through it must have left it by then.
    struct slow_sink : sink_double {
        bool send(std::unique_ptr<lgst_task> task, void* object, void* operation) override
        {
            entered = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            left = true;
            return sink_double::send(std::move(task), object, operation);
        }
        std::atomic<bool> entered{false}, release{false}, left{false};
    } slow;
    start_manager(false);
    manager->set_sender(&slow);
    std::thread answering([&] { manager->send(command(QStringLiteral("cmd=answer"))); });
    ASSERT_TRUE(eventually([&] { return slow.entered.load(); }));
    std::atomic<bool> cleared{false};
    std::thread leaving([&] {
        manager->set_sender(nullptr);
        cleared = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(cleared.load()) << "the sink was let go while an answer ran through it";
    slow.release = true;
    leaving.join();
    answering.join();
    EXPECT_TRUE(slow.left.load());
    EXPECT_TRUE(cleared.load());
    manager->send(command(QStringLiteral("cmd=answer")));
    EXPECT_EQ(slow.count(), 1u) << "no sink: the answer goes nowhere";
}

TEST_F(ChannelManagerTest, CommandsChangingChannelsAreTakenOnlyFromThisStation)
{
    start_manager();
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P&type=A").arg(kGid), QStringLiteral("far")));
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P&type=D&duplicate=1").arg(kGid + 1)));
    ASSERT_TRUE(eventually([&] { return manager->channel_count() == 1; }));
    EXPECT_FALSE(manager->channel_of(kGid));

    manager->receive(command(QStringLiteral("cmd=open&gid=%1").arg(kGid + 1), QStringLiteral("far")));
    manager->receive(command(QStringLiteral("cmd=session")));
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    EXPECT_FALSE(manager->channel_open(kGid + 1)) << "an open from another host changes nothing";

    manager->receive(command(QStringLiteral("cmd=open&gid=%1").arg(kGid + 1)));
    ASSERT_TRUE(eventually([&] { return manager->channel_open(kGid + 1); }));
    auto* first = manager->channel_of(kGid + 1);
    manager->receive(command(QStringLiteral("cmd=open&gid=%1").arg(kGid + 1)));
    manager->receive(command(QStringLiteral("cmd=close&gid=%1").arg(kGid + 1)));
    ASSERT_TRUE(eventually([&] { return !manager->channel_open(kGid + 1); }));
    manager->receive(command(QStringLiteral("cmd=open&gid=%1").arg(kGid + 1)));
    ASSERT_TRUE(eventually([&] { return manager->channel_open(kGid + 1); }));
    EXPECT_EQ(manager->channel_of(kGid + 1), first) << "one channel per gid, kept across close and open";
    EXPECT_EQ(manager->counter(QStringLiteral("open")), 1);
    EXPECT_EQ(manager->counter(QStringLiteral("close")), 1);
}

// The station's broker login (none: the router sends under the instance name).
void set_broker_user(const char* user)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\ServicePoint", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (user)
        RegSetValueExA(key, "BrokerUser", 0, REG_SZ, reinterpret_cast<const BYTE*>(user),
                       static_cast<DWORD>(std::strlen(user) + 1));
    else
        RegDeleteValueA(key, "BrokerUser");
    RegCloseKey(key);
}

// A sender of this station is a name its router sends under: the instance name, or the station's
// broker login where one is set ("serverconfig" on the configuration server). Any other host,
// the configuration server's name included when this station is not it, is refused.
TEST_F(ChannelManagerTest, TheStationIsTheNamesItsRouterSendsUnder)
{
    struct Case {
        const char* login;
        const char* sender;
        bool taken;
    };
    const Case cases[] = {
        {nullptr, "st1", true},          {nullptr, "ST1", true},          {nullptr, "far", false},
        {nullptr, "serverconfig", false}, {nullptr, "st1x", false},      {"st1-login", "st1-login", true},
        {"st1-login", "st1", true},       {"st1-login", "serverconfig", false}, {"st1-login", "st1-log", false},
    };
    start_manager();
    std::uint32_t gid = kGid;
    std::size_t channels = 0;
    for (const Case& c : cases) {
        set_broker_user(c.login);
        manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P&type=A").arg(gid), QString::fromUtf8(c.sender)));
        if (c.taken)
            ++channels;
        // A session answer marks that the create before it was handled.
        const std::size_t answers = sink.count();
        manager->receive(command(QStringLiteral("cmd=session")));
        ASSERT_TRUE(eventually([&] { return sink.count() == answers + 1; }));
        EXPECT_EQ(manager->channel_count(), channels) << c.sender << " login " << (c.login ? c.login : "-");
        gid += 0x10000;
    }
    set_broker_user(nullptr);
    EXPECT_EQ(lgst_channel_manager::station_senders(), QStringList{QStringLiteral("st1")});
}

TEST_F(ChannelManagerTest, ChannelsAndSessionAnswerInOnePieceWithEof)
{
    start_manager();
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=Давление&type=A").arg(kGid)));
    manager->receive(command(QStringLiteral("cmd=channels&x=1"), QStringLiteral("far"), 12));
    manager->receive(command(QStringLiteral("cmd=session"), QStringLiteral("far"), 13));
    ASSERT_TRUE(eventually([&] { return sink.count() == 2; }));
    std::lock_guard guard(sink.lock);
    lgst_task& channels = *sink.answers[0];
    EXPECT_EQ(channels.value(lgst_task::part_context, QStringLiteral("s_id")), QStringLiteral("12"));
    EXPECT_EQ(channels.value(lgst_task::part_context, QStringLiteral("handler")), QStringLiteral("LGST::CM"));
    EXPECT_EQ(channels.value(lgst_task::part_data, QStringLiteral("answer")), QStringLiteral("channels"));
    EXPECT_TRUE(channels.value(lgst_task::part_data, QStringLiteral("cmd")).isEmpty());
    EXPECT_EQ(channels.value(lgst_task::part_data, QStringLiteral("eof")), QStringLiteral("1"));
    EXPECT_EQ(TextCodecWindows1251::instance()->toUnicode(channels.content()),
              QStringLiteral("gid=131077&gid_txt=5.2&name=Давление&type=A&compress=0&eps=0.01&open=0"));
    lgst_task& session = *sink.answers[1];
    EXPECT_EQ(session.value(lgst_task::part_context, QStringLiteral("s_id")), QStringLiteral("13"));
    EXPECT_EQ(session.value(lgst_task::part_data, QStringLiteral("time")).size(), 14);
    EXPECT_EQ(session.value(lgst_task::part_data, QStringLiteral("eof")), QStringLiteral("1"));
}

TEST_F(ChannelManagerTest, RegisterTakesTheSenderAndKeepsAStationToItsFirstHost)
{
    start_manager();
    manager->receive(command(QStringLiteral("cmd=register&id=65539"), QStringLiteral("slavehost")));
    manager->receive(command(QStringLiteral("cmd=register&id=65539"), QStringLiteral("intruder")));
    manager->receive(command(QStringLiteral("cmd=read&gid=%1").arg(65536 * 9 + 3), QStringLiteral("asker")));
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    EXPECT_EQ(manager->slave_host(3), QStringLiteral("slavehost"));
    std::lock_guard guard(sink.lock);
    EXPECT_EQ(sink.answers[0]->host(), QByteArrayLiteral("slavehost")) << "forwarded to the slave's host";
    EXPECT_EQ(sink.answers[0]->service(), QByteArrayLiteral("lgst"));
    EXPECT_EQ(sink.answers[0]->value(lgst_task::part_context, QStringLiteral("proj")), QStringLiteral("asker"));
}

// The answers of one session the sink holds so far.
std::vector<std::unique_ptr<lgst_task>> take_session(sink_double& sink, std::uint32_t session)
{
    std::lock_guard guard(sink.lock);
    std::vector<std::unique_ptr<lgst_task>> mine;
    for (auto& answer : sink.answers)
        if (answer && answer->value(lgst_task::part_context, QStringLiteral("s_id")).toUInt() == session)
            mine.push_back(std::move(answer));
    return mine;
}

TEST_F(ChannelManagerTest, AReadForAParameterWithoutChannelEndsAtOnceWithAnError)
{
    start_manager();
    const std::int64_t from = ticks(2026, 1, 1);
    manager->receive(read_task(kGid, 21, from, from + 60 * kSecond));
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; })) << "an answer, never silence";
    const auto answers = take_session(sink, 21);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0]->value(lgst_task::part_data, QStringLiteral("eof")), QStringLiteral("1"));
    EXPECT_EQ(answers[0]->value(lgst_task::part_data, QStringLiteral("error")), QStringLiteral("channel 5.2 not found"));
    EXPECT_EQ(answers[0]->content_size(), 0);
    // Every read is answered, also after the first (whose line the trace keeps once).
    manager->receive(read_task(kGid, 22, from, from + 60 * kSecond));
    ASSERT_TRUE(eventually([&] { return take_session(sink, 22).size() == 1; }));
}

// A parameter of station 5 asked as "this station" carries 5 with bit 15 set in its station part
// (the data server's rule for station part 0); the channel it was created under may have either
// form. Both name one channel.
TEST_F(ChannelManagerTest, TheStationZeroMarkNamesTheSameChannel)
{
    struct Case {
        std::uint32_t created;
        std::uint32_t asked;
    };
    const Case cases[] = {{kGid, kGid | 0x8000u}, {(kGid + 0x10000u) | 0x8000u, kGid + 0x10000u},
                          {kGid + 0x20000u, kGid + 0x20000u}};
    start_manager();
    std::uint32_t session = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P&type=L").arg(c.created)));
        manager->receive(write_task(c.created, points(0, 5)));
        ASSERT_TRUE(settled());
        const std::int64_t from = ticks(2026, 1, 1);
        manager->receive(read_task(c.asked, ++session, from, from + 60 * kSecond));
        std::vector<std::unique_ptr<lgst_task>> answers;
        ASSERT_TRUE(eventually([&] {
            for (auto& a : take_session(sink, session))
                answers.push_back(std::move(a));
            return !answers.empty() && answers.back()->value(lgst_task::part_data, QStringLiteral("eof")) == QLatin1String("1");
        }));
        int eofs = 0;
        EXPECT_EQ(packet_records(answers, &eofs), points(0, 5));
        EXPECT_EQ(eofs, 1);
        EXPECT_TRUE(answers.back()->value(lgst_task::part_data, QStringLiteral("error")).isEmpty());
    }
    EXPECT_EQ(manager->channel_count(), 3u) << "no channel is made by asking";
}

TEST_F(ChannelManagerTest, WritesForAnUnknownGidAreDroppedAndTheRingDrains)
{
    // A wait of 2 s for the creation rather than 10: the second drain's bound stays below it.
    struct shorter_wait {
        shorter_wait() { lgst_channel_manager::set_create_wait(std::chrono::seconds(2)); }
        ~shorter_wait() { lgst_channel_manager::set_create_wait(std::chrono::milliseconds(0)); }
    } const wait;
    const int wait_s = int(std::chrono::duration_cast<std::chrono::seconds>(lgst_channel_manager::create_wait()).count());
    start_manager();
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 1500);
    for (int i = 0; i < 20; ++i)
        ops.write(kGid + 7, points(i, 1));
    // The writes wait for a creation that never comes, then they are given up.
    ops.drain(wait_s + 60);
    ASSERT_TRUE(ring_write(buffer(), QByteArrayLiteral("proj"), ops));
    EXPECT_EQ(manager->channel_count(), 0u);
    EXPECT_EQ(manager->held_writes(), 0u);
    EXPECT_EQ(sink.count(), 0u) << "writes are not answered";
    // Once given up, later writes of the gid are dropped at once: the ring drains without a wait.
    ring_op_list more;
    more.open(QStringLiteral("20260101000000"));
    more.write(kGid + 7, points(20, 1));
    more.drain(wait_s / 2);
    ASSERT_TRUE(ring_write(buffer(), QByteArrayLiteral("proj"), more));
    EXPECT_EQ(manager->held_writes(), 0u);
}

// The history controller announces a new parameter through the router and puts its first trains
// into the ring in the same tick: trains that come before the creation are kept (the ring is not
// acknowledged past them) and stored once the channel exists, before the trains that follow.
TEST_F(ChannelManagerTest, ANewParametersFirstPointsWrittenBeforeItsCreationAreStored)
{
    start_manager();
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 4000);
    std::vector<record> expected;
    for (int i = 0; i < 10; ++i) {
        ops.write(kGid, points(i * 2, 2));
        const auto p = points(i * 2, 2);
        expected.insert(expected.end(), p.begin(), p.end());
    }
    ASSERT_TRUE(ring_write(buffer(), QByteArrayLiteral("proj"), ops));
    ASSERT_TRUE(eventually([&] { return manager->held_writes() == 10u; }));
    EXPECT_FALSE(manager->settle()) << "held writes are not stored yet";
    const QString file = buffer() + QStringLiteral("/20260101000000.rbm");
    const ring_header before = read_ring_header(file);
    EXPECT_EQ(before.rc, 0u) << "nothing of the held writes is acknowledged";
    EXPECT_NE(before.wc, 0u);

    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P1&type=L&duplication=1").arg(kGid)));
    ASSERT_TRUE(eventually([&] { return manager->channel_of(kGid) != nullptr; }));
    EXPECT_EQ(manager->held_writes(), 0u);
    ring_op_list more;
    more.open(QStringLiteral("20260101000000"));
    more.write(kGid, points(20, 3));
    more.drain();
    ASSERT_TRUE(ring_write(buffer(), QByteArrayLiteral("proj"), more));
    const auto p = points(20, 3);
    expected.insert(expected.end(), p.begin(), p.end());
    bool ok = false;
    const QJsonObject answer = read_with_python(channel_dir(kGid), &ok);
    ASSERT_TRUE(ok) << problems_of(answer);
    EXPECT_EQ(python_records(answer), expected);
}

// The ring reader's checkpoint and a second caller (a shut-down) may settle at once: each returns
// once everything received before it is stored, whichever of them the manager reaches first.
TEST_F(ChannelManagerTest, SettlesAskedFromTwoThreadsAtOnceEachReturnWithWhatCameBeforeThemStored)
{
    start_manager();
    const std::uint32_t gids[] = {kGid, kGid + 0x10000u};
    for (const std::uint32_t gid : gids)
        manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P&type=L").arg(gid)));
    ASSERT_TRUE(eventually([&] { return manager->channel_count() == 2u; }));
    std::atomic<int> refused{0};
    std::vector<std::thread> callers;
    for (const std::uint32_t gid : gids)
        callers.emplace_back([&, gid] {
            for (int i = 0; i < 30; ++i) {
                manager->receive(write_task(gid, points(i * 10, 10)));
                refused += manager->settle() ? 0 : 1;
            }
        });
    for (std::thread& caller : callers)
        caller.join();
    EXPECT_EQ(refused.load(), 0) << "a settle gave up waiting for its own tasks";
    for (const std::uint32_t gid : gids) {
        bool ok = false;
        const QJsonObject answer = read_with_python(channel_dir(gid), &ok);
        ASSERT_TRUE(ok) << problems_of(answer);
        EXPECT_EQ(python_records(answer), points(0, 300)) << gid;
    }
}

TEST_F(ChannelManagerTest, AProducerIsHeldPastOneHundredThousandQueuedTasksAndNothingIsLost)
{
    start_manager(false);
    std::atomic<bool> returned{false};
    std::thread producer([&] {
        for (int i = 0; i < 100001; ++i)
            manager->receive(command(QStringLiteral("cmd=session"), QStringLiteral("st1"), i + 1));
        returned = true;
    });
    // A failed wait still lets the producer go and joins it: a thread left running would end the
    // whole program instead of reporting the failure.
    auto release = qScopeGuard([&] {
        if (!loop_thread.joinable())
            start_loop();
        producer.join();
    });
    ASSERT_TRUE(eventually([&] { return manager->size() >= 100001; }, std::chrono::seconds(120)));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(returned) << "the producer waits while the queue is long";
    start_loop();
    release.dismiss();
    producer.join();
    EXPECT_LE(manager->size(), 1000u);
    ASSERT_TRUE(eventually([&] { return sink.count() == 100001; }, std::chrono::seconds(120)));
}

namespace {
std::atomic<int> g_terminated{0};
void count_terminate() { ++g_terminated; }
} // namespace

// The terminate cases: twenty points of kGid written through the ring and delivered by the
// reader, then found stored and acknowledged after the end.
class TerminateTest : public ChannelManagerTest {
protected:
    void write_twenty_through_the_ring()
    {
        ring_op_list ops;
        ops.file(QStringLiteral("20260101000000"), 40 + 4000);
        for (int i = 0; i < 20; ++i)
            ops.write(kGid, points(i, 1));
        ASSERT_TRUE(ring_write(buffer(), QByteArrayLiteral("proj"), ops));
        ASSERT_TRUE(eventually([&] { return manager->reader()->delivered() == 20; }));
    }
    void expect_twenty_stored_and_acknowledged()
    {
        const ring_header h = read_ring_header(buffer() + QStringLiteral("/20260101000000.rbm"));
        EXPECT_EQ(h.rc, h.wc) << "the ring is acknowledged before the end";
        bool ok = false;
        const QJsonObject answer = read_with_python(channel_dir(kGid), &ok);
        ASSERT_TRUE(ok) << problems_of(answer);
        EXPECT_EQ(python_records(answer), points(0, 20));
    }
};

TEST_F(TerminateTest, FromThisStationStoresAndAcknowledgesFirst)
{
    lgst_channel_manager::set_terminate_action(&count_terminate);
    g_terminated = 0;
    start_manager();
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P1&type=L").arg(kGid)));
    ASSERT_TRUE(eventually([&] { return manager->channel_open(kGid) || manager->channel_count() == 1; }));
    ASSERT_NO_FATAL_FAILURE(write_twenty_through_the_ring());

    manager->receive(command(QStringLiteral("cmd=terminate"), QStringLiteral("far")));
    manager->receive(command(QStringLiteral("cmd=session")));
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    EXPECT_EQ(g_terminated, 0) << "another station may not end the storage";

    manager->receive(command(QStringLiteral("cmd=terminate")));
    ASSERT_TRUE(eventually([&] { return g_terminated == 1; }));
    expect_twenty_stored_and_acknowledged();
    lgst_channel_manager::set_terminate_action(nullptr);
}

TEST_F(TerminateTest, QueuedBehindWritesStoresThemBeforeTheEnd)
{
    // The create, the ring's writes and the terminate wait in the queue together, so that the
    // manager takes them in one run.
    lgst_channel_manager::set_terminate_action(&count_terminate);
    g_terminated = 0;
    start_manager(false);
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=P1&type=L").arg(kGid)));
    ASSERT_NO_FATAL_FAILURE(write_twenty_through_the_ring());
    manager->receive(command(QStringLiteral("cmd=terminate")));
    start_loop();
    // Well within the minute that the reader's wait for the channels allows before it gives up.
    ASSERT_TRUE(eventually([&] { return g_terminated == 1; }, std::chrono::seconds(30)));
    expect_twenty_stored_and_acknowledged();
    lgst_channel_manager::set_terminate_action(nullptr);
}

TEST_F(ChannelManagerTest, RegistrationSendsThisStationsNumberAndRelaysWithItsCommand)
{
    {
        norvane::lgst::lgst_confdb db(base + QStringLiteral("/lgst.confdb"));
    }
    QProcess sql;
    sql.start(QStringLiteral("sqlite3"), QStringList{base + QStringLiteral("/lgst.confdb"), QStringLiteral("UPDATE core SET master='m1'")});
    ASSERT_TRUE(sql.waitForFinished(30000));
    start_manager();
    manager->register_with_master();
    manager->receive(command(QStringLiteral("cmd=register&id=3"), QStringLiteral("slavehost")));
    ASSERT_TRUE(eventually([&] { return sink.count() == 2; }));
    std::lock_guard guard(sink.lock);
    EXPECT_EQ(sink.answers[0]->host(), QByteArrayLiteral("m1"));
    EXPECT_EQ(sink.answers[0]->value(lgst_task::part_data, QStringLiteral("cmd")), QStringLiteral("register"));
    EXPECT_EQ(sink.answers[0]->value(lgst_task::part_data, QStringLiteral("id")), QStringLiteral("5"))
        << "this station's number";
    EXPECT_EQ(sink.answers[1]->host(), QByteArrayLiteral("m1"));
    EXPECT_EQ(sink.answers[1]->value(lgst_task::part_data, QStringLiteral("cmd")), QStringLiteral("register"));
    EXPECT_EQ(sink.answers[1]->value(lgst_task::part_data, QStringLiteral("project")), QStringLiteral("slavehost"));
}

TEST_F(ChannelManagerTest, ChannelsOfTheDatabaseAreOpenAtStart)
{
    {
        norvane::lgst::lgst_confdb db(base + QStringLiteral("/lgst.confdb"));
        for (std::uint32_t gid : {kGid, 65543u}) {
            norvane::lgst::channel_config record;
            record.gid = gid;
            record.name = QStringLiteral("c");
            record.type = QStringLiteral("A");
            ASSERT_TRUE(db.insert_channel(record));
        }
    }
    start_manager();
    EXPECT_EQ(manager->channel_count(), 2u);
    EXPECT_TRUE(manager->channel_open(kGid));
    EXPECT_TRUE(manager->channel_open(65543));
    EXPECT_EQ(manager->counter(QStringLiteral("channels")), 2);
    EXPECT_EQ(manager->counter(QStringLiteral("open")), 2);
}

// The history controller percent-encodes a parameter's Windows-1251 name in "create": the
// storage keeps the name itself, answers it readable in "channels" (only the characters that
// would cut a description escaped), and gives a channel stored before with the encoded text its
// name when the announcement comes again.
TEST_F(ChannelManagerTest, ChannelNamesAreStoredDecodedAndAnsweredWhole)
{
    // The rows through the manager's own database object: a second one would take over the
    // process's one connection to the file.
    auto names_in_file = [&] {
        std::map<std::uint32_t, QString> names;
        QHash<std::uint32_t, norvane::lgst::channel_config*> rows;
        EXPECT_TRUE(norvane::lgst::lgst_confdb::instance()->load_channels(rows));
        for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
            names[it.key()] = it.value()->name;
            delete it.value();
        }
        return names;
    };
    {
        norvane::lgst::lgst_confdb db(base + QStringLiteral("/lgst.confdb"));
        norvane::lgst::channel_config record;
        record.gid = kGid + 3;
        record.name = QStringLiteral("Old%20name");
        record.type = QStringLiteral("A");
        ASSERT_TRUE(db.insert_channel(record));
    }
    start_manager();
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=Reactor%20temperature%26%3D%7C%C4%E0&type=A").arg(kGid)));
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=100%25&type=A").arg(kGid + 1)));
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=5%x&type=A").arg(kGid + 2)));
    manager->receive(command(QStringLiteral("cmd=create&gid=%1&name=Old%20name&type=A").arg(kGid + 3)));
    ASSERT_TRUE(eventually([&] { return manager->channel_count() == 4; }));
    ASSERT_TRUE(eventually([&] { return names_in_file()[kGid + 3] == QStringLiteral("Old name"); }));
    const auto names = names_in_file();
    EXPECT_EQ(names.at(kGid), QStringLiteral("Reactor temperature&=|Да"));
    EXPECT_EQ(names.at(kGid + 1), QStringLiteral("100%"));
    EXPECT_EQ(names.at(kGid + 2), QStringLiteral("5%x"));

    manager->receive(command(QStringLiteral("cmd=channels"), QStringLiteral("far"), 12));
    ASSERT_TRUE(eventually([&] { return sink.count() == 1; }));
    std::lock_guard guard(sink.lock);
    const QString text = TextCodecWindows1251::instance()->toUnicode(sink.answers[0]->content());
    EXPECT_TRUE(text.contains(QStringLiteral("&name=Reactor temperature%26%3D%7CДа&type=A"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("&name=100%25&type=A"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("&name=Old name&type=A"))) << text.toStdString();
}
