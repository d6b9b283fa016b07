// The socket.io channel and the real-time controller over loopback: socket.io client 2 (node) as
// browsers use it, a raw websocket client for the bytes and the broken frames, on the real data
// server's station, whose parameter runtime judges the states of the values (ChannelOnTheStation),
// a backlog, a slow client and ten thousand subscriptions among them, history answered from the
// station's long-term storage through the history assembler (StationArchive).
#include "core/types/valueevent.h"
#include "platform/win/time.h"
#include "runtime/events/vector.h"
#include "web/controllers/accounts.h"
#include "web/controllers/authenticationcontroller.h"
#include "web/controllers/loginguard.h"
#include "web/controllers/rtcontroller.h"
#include "web/framesocket_p.h"
#include "web/http/httpsession.h"
#include "web/socketio.h"
#include "web/tests/channeltesting.h"
#include "web/tests/realstation.h"
#include "web/tests/stationarchive.h"
#include "web/tests/rttesting.h"
#include "web/tests/webtesting.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QFileInfo>
#include <QPointer>
#include <QSemaphore>
#include <QTcpServer>
#include <QThread>
#include <QtEndian>

#include <atomic>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>
#include <tuple>
#include <vector>

using namespace channeltesting;
using namespace rttesting;
using namespace webtesting;

namespace {

// Each test starts a server with its own folders and ports, connects clients to the channel, fires
// values into the station and checks the events, bytes or close codes that come back. The fixture
// sets up the parameters in SetUp, a test calls start() with any extra configuration, and helpers
// such as peer(), create() and rtCount() drive the clients and look into the controller on the
// server's thread. Events are found by index: a test notes how many a peer has had, acts, then
// waits from that index on. Where nothing is expected to arrive, a "getTime" sent afterwards marks
// the point by which it would have. The last two tests leave the server out and drive
// FrameGuardSocket over a plain TCP pair.
constexpr qint64 kTime = 1700000000123; // ms since 1970

// Gives the tick value that the station's events carry. TimeUlvo(ticks).toMSecsSinceEpoch() goes
// the other way, and the writing test uses it to compare with kTime.
LONGLONG ticksOf(qint64 ms) { return TimeUlvo::fromMSecsSinceEpoch(ms).value(); }

// The 13-byte record as hexadecimal text.
QString recordHex(qint64 ms, quint32 word, quint8 state)
{
    // Bytes 0 to 7 hold the time in milliseconds as a double, 8 to 11 the value's word and 12 the
    // state, numbers in little-endian order. As text that makes 26 digits, the width at which the
    // vector test splits its records.
    char bytes[13];
    const double time = double(ms);
    quint64 bits;
    // The double's bits are copied into an integer first, so that qToLittleEndian can fix the byte
    // order whatever the host's own is.
    std::memcpy(&bits, &time, 8);
    qToLittleEndian<quint64>(bits, bytes);
    qToLittleEndian<quint32>(word, bytes + 8);
    bytes[12] = char(state);
    return QString::fromLatin1(QByteArray(bytes, 13).toHex());
}

// Whether the hexadecimal record is of that time and word, with that state code: the runtime adds
// its marks of change and blinking to the state byte.
::testing::AssertionResult isRecord(const QString& hex, qint64 ms, quint32 word, int code)
{
    // The first 24 digits are the 12 bytes of time and word and must match exactly. Of the state
    // byte the low five bits count: 0x25 passes for code 5, because 0x25 & 0x1F is 5. The size is
    // compared first, so an empty string from a missing "$hex" member fails here too.
    const QString expected = recordHex(ms, word, quint8(code));
    if (hex.size() != expected.size() || hex.left(24) != expected.left(24) || (hex.mid(24, 2).toUInt(nullptr, 16) & 0x1F) != uint(code))
        return ::testing::AssertionFailure() << hex.toStdString() << " is not " << expected.toStdString()
                                             << " (state code " << code << ")";
    return ::testing::AssertionSuccess();
}

// Holds the server, its folders and the data source of one test. SetUp prepares the parameters but
// starts no server, so that a test can first create an archive, add parameters or change the time
// scale.
struct ChannelTest : ::testing::Test {
    // Whether the records live on the real station (else in the in-memory data server).
    virtual bool onTheStation() const { return false; }
    // onTheStation() is asked here and not in a constructor, since a virtual call from the base
    // constructor would not reach the override of ChannelOnTheStation.
    void SetUp() override
    {
        application();
        QString why;
        // A skip in SetUp leaves out the test's body but not TearDown, so server.stop() also runs
        // for a server that was never started.
        if (!nodeAvailable(&why))
            GTEST_SKIP() << why.toStdString();
        // The data source comes first, because the folder and parameters added below go into it.
        if (onTheStation()) {
            station = std::make_unique<RealStation>();
            ASSERT_TRUE(station->ok()) << station->reason();
        } else {
            inmemory::store().reset();
            inmemory::registerWithRuntime();
        }
        // Temp is placed in folder 7, which is why a client can also ask for it as
        // "Station/Boiler/Temp", while Note is found by its bare name.
        addFolder(7, 0xFFFFFFFF, "Boiler");
        // On the station Temp warns beyond 20..80 and alarms beyond 10..90; Pump's values 0, 1, 2
        // are normal, warning and alarm.
        if (station) {
            // With these borders 50.5 is judged code 1, 85 lies between 80 and 90 and gets 4, and
            // both 95 and 1.5 lie beyond an alarm border and get 5. The tests below count on these
            // codes.
            station->addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 7, nullptr,
                                  analogBorders(10, 20, 80, 90));
            // The list is indexed by the value: 0 gives code 1, 1 gives 4 and 2 gives 5.
            station->addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"), 0xFFFFFFFF, nullptr,
                                  discreteStates({1, 4, 5}));
        } else {
            addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Temp"), 7);
            addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"));
        }
        addParameter(3, DescribeParameter::Type::String, QStringLiteral("Note"));
        // Counted before a server runs. Tests that compare with it at their end take it again
        // after start(), so that whatever the start itself creates is not mistaken for a
        // subscription's component.
        baseline = live();
        port = freePort();
        wsPort = freePort();
    }
    void TearDown() override { server.stop(); }

    // The server with the authentication controller in front (anonymous allowed, role "admin"
    // writes) and an account Admin / s3cret.
    void start(const QByteArray& socketIo = QByteArray(), const QByteArray& http = QByteArray(), bool anonymous = true)
    {
        // The two fragments are pasted into the JSON behind a port number, so a non-empty one must
        // begin with a comma, as in ,"maxClients":2. The http fragment lands in serverHttp and the
        // other in SocketIo.
        folders = std::make_unique<Folders>(
            "{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":" + QByteArray::number(port) + http +
            ",\"handlers\":[{\"controller\":\"AuthenticationController\",\"allowAnonimous\":" +
            QByteArray(anonymous ? "true" : "false") + ","
            "\"writeRoles\":[\"admin\"]}]},\"SocketIo\":{\"port\":" +
            QByteArray::number(wsPort) + socketIo + "}}");
        // The file holds the hash of the password, not its text. The tests that log in send
        // "Admin:s3cret", so a change here must be made there too.
        Account account{QStringLiteral("Admin"), JsonAccountProvider::hashPassword("s3cret"), QStringLiteral("admin"), {}};
        writeFile(folders->prj + "accounts.json", JsonAccountProvider::toJson({account}));
        // A failing ASSERT in a helper returns from the helper alone; the calling test goes on
        // with its next line.
        ASSERT_TRUE(server.start(*folders));
        ASSERT_EQ(channelPort(), wsPort) << "the channel listens on its port";
    }
    // The port the channel listens on; 0 when it does not.
    int channelPort()
    {
        int listening = 0;
        // The channel belongs to the server's thread, so its state is read there. The result comes
        // back through a captured local, which relies on onThread() returning after the function
        // has run.
        server.onThread([&] { listening = static_cast<SocketIo*>(server.startUp()->socketIo())->serverPort(); });
        return listening;
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/rt").arg(wsPort); }

    int rtCount()
    {
        // Counts the subscriptions of all connections together. A release or a disconnect takes
        // effect some time after it was sent, so tests mostly poll this with eventually().
        int n = 0;
        server.onThread([&] {
            n = static_cast<SocketIo*>(server.startUp()->socketIo())->rtController()->subscriptionCount();
        });
        return n;
    }

    // A connected peer.
    std::unique_ptr<NodePeer> peer(const QJsonObject& headers = QJsonObject())
    {
        auto p = std::make_unique<NodePeer>();
        p->connect(url(), headers);
        // waitForEvent gives the index of the event, or a negative number when it does not come in
        // time. The failure is reported without ending the test, and the peer is returned either
        // way.
        if (p->waitForEvent("connect") < 0) {
            // What the client saw and whether the channel still listens say where it stopped.
            QByteArray seen;
            for (const QJsonObject& e : p->events())
                seen += QJsonDocument(e).toJson(QJsonDocument::Compact) + ' ';
            ADD_FAILURE() << "the socket.io client connects; it saw: " << seen.constData()
                          << "; the channel listens on " << channelPort() << " (asked " << wsPort << ")";
        }
        return p;
    }

    // Creates a subscription; the "created" event.
    QJsonObject create(NodePeer& p, const QJsonValue& gid, double posts = 17301504)
    {
        // Searching starts behind the events already received, so that the "created" of an earlier
        // subscription is not taken for this one's.
        const int from = p.events().size();
        // gid may be a string, a number or something unusable, since the tests send them all. The
        // tag has no meaning for the server here: it is there to show that a request's members
        // come back in the answer.
        p.emitEvent("create", QJsonObject{{"gid", gid}, {"posts", posts}, {"tag", "x"}});
        const int at = p.waitForEvent("created", from);
        EXPECT_GE(at, 0);
        // The answer's "rt" is the handle that later events and requests name. It is 0 when the
        // subscription was refused.
        return p.event(at).value("data").toObject();
    }

    // The data server's components living in the process.
    long live() const { return station ? RealStation::liveComponents() : inmemory::store().liveComponents(); }
    // Parameter 1's last value once the peer's earlier messages are handled (a "getTime" sent
    // after them has been answered); NaN without one.
    float lastValueAfterMessages(NodePeer& p)
    {
        // A connection's messages are handled in order, so once "time" arrives an earlier
        // "fireEvent" has been either carried out or refused. That lets a test check a refused
        // write without waiting for some fixed while.
        const int from = p.events().size();
        p.emitEvent("getTime", QJsonObject());
        if (p.waitForEvent("time", from) < 0)
            return std::nanf("");
        // Reads from the real station, so this helper may be used only where onTheStation() is
        // true. The NaN returned when there is no value equals nothing, itself included, and so
        // fails a comparison with ==.
        CValueEvent last;
        return station->lastEvent(1, &last) ? last.GetFloat() : std::nanf("");
    }

    // Members are destroyed in the reverse order of their declaration. The station must therefore
    // stay above the server in this list, or the server would lose its data source while it still
    // holds subscriptions.
    std::unique_ptr<RealStation> station; // outlives the server
    int port = 0;
    int wsPort = 0;
    long baseline = 0;
    std::unique_ptr<Folders> folders;
    Server server;
};

// Runs the fixture on the real station, whose runtime assigns state codes and whose components can
// be counted.
struct ChannelOnTheStation : ChannelTest {
    bool onTheStation() const override { return true; }
};

} // namespace

// As many clients may connect to the channel at once as to the page: its listen queue is the
// system's limit, not Qt's 50.
TEST_F(ChannelOnTheStation, TheChannelsListenQueueIsTheSystemsLimit)
{
    start();
    const int limit = systemListenQueueLimit();
    // Without a positive limit the comparison below would prove nothing.
    ASSERT_GT(limit, 0);
    EXPECT_EQ(listenQueueOf(wsPort), limit);
}

// A parameter can be named by its identifier text, its number, its full path or its name. An
// unknown one is still answered, with handle 0 and a null gid, so that the client can match the
// answer to its request by the tag.
TEST_F(ChannelOnTheStation, TimeAndSubscriptionsByIdentifierNumberAndName)
{
    start();
    auto p = peer();
    p->emitEvent("getTime", QJsonObject{{"k", 1}});
    const int time = p->waitForEvent("time");
    ASSERT_GE(time, 0);
    // The answer is the request's own object with "ts" added, so a member the server does not know
    // comes back unchanged.
    EXPECT_EQ(p->event(time).value("data").toObject().value("k").toInt(), 1);
    // The bound is a moment in 2020 in milliseconds. A clock in seconds would give a number about
    // a thousand times smaller and fail.
    EXPECT_GT(p->event(time).value("data").toObject().value("ts").toDouble(), 1.6e12);

    struct Case {
        QJsonValue gid;
        const char* expected; // null: no parameter
    };
    // The last three match nothing: an identifier without a parameter, a name nobody has, and a
    // JSON type that is neither text nor number.
    const Case cases[] = {
        {QStringLiteral("1.1"), "1.1"},
        {double(parameterId(2)), "1.2"},
        {QStringLiteral("Station/Boiler/Temp"), "1.1"},
        {QStringLiteral("Note"), "1.3"},
        {QStringLiteral("9.99"), nullptr},
        {QStringLiteral("Nothing"), nullptr},
        {QJsonValue(true), nullptr},
    };
    QList<qint64> handles;
    for (const Case& c : cases) {
        const QJsonObject created = create(*p, c.gid);
        EXPECT_EQ(created.value("tag").toString(), "x") << "the request's members stay";
        if (c.expected) {
            EXPECT_GT(created.value("rt").toDouble(), 0);
            EXPECT_EQ(created.value("data").toObject().value("gid").toString(), c.expected);
            handles.append(qint64(created.value("rt").toDouble()));
        } else {
            EXPECT_EQ(created.value("rt").toDouble(), 0);
            EXPECT_TRUE(created.value("data").toObject().value("gid").isNull());
        }
    }
    // A set drops duplicates, so it is as large as the list only when no two handles are equal.
    // Two of the three refer to the same parameter, 1.1, and must still differ.
    EXPECT_EQ(QSet<qint64>(handles.begin(), handles.end()).size(), handles.size()) << "handles are unique";
    EXPECT_GE(p->waitFor([](const QJsonObject& e) { return e.value("ev") == "opened"; }), 0);
}

// Follows one value, one change of state and one vector from the station to the client, and checks
// the record bytes of each.
TEST_F(ChannelOnTheStation, ValuesStatesAndVectorsArriveAsRecords)
{
    start();
    auto p = peer();
    // The handle travels as a JSON number, which is a double, and is turned back into an integer
    // for the comparisons.
    const qint64 analog = qint64(create(*p, "1.1").value("rt").toDouble());
    const qint64 discrete = qint64(create(*p, "1.2", 1048576).value("rt").toDouble());
    ASSERT_GT(analog, 0);
    ASSERT_GT(discrete, 0);
    // Taken after both subscriptions exist, so the searches below skip whatever was sent while
    // they opened.
    const int from = p->events().size();

    ASSERT_TRUE(station->fire(1, 50.5, ticksOf(kTime)));
    // The search matches the handle as well as the event's name, because both subscriptions report
    // to this one peer.
    const int chgValue = p->waitFor(
        [&](const QJsonObject& e) { return e.value("ev") == "chgValue" && e.value("data").toObject().value("rt") == double(analog); },
        from);
    ASSERT_GE(chgValue, 0);
    // The word of an analog value is the bit pattern of its float: 50.5 is 0x424A0000, sent as the
    // bytes 00 00 4a 42. Code 1 is the normal state, as 50.5 lies between the borders 20 and 80.
    EXPECT_TRUE(isRecord(p->event(chgValue).value("data").toObject().value("data").toObject().value("$hex").toString(),
                         kTime, std::bit_cast<quint32>(50.5f), 1))
        << "the client strips the leading binary type byte 4";

    // The pump's value 2 is its alarm: a change of state.
    ASSERT_TRUE(station->fire(2, 2, ticksOf(kTime + 1)));
    const int chgState = p->waitFor(
        [&](const QJsonObject& e) { return e.value("ev") == "chgState" && e.value("data").toObject().value("rt") == double(discrete); },
        from);
    ASSERT_GE(chgState, 0);
    // A discrete value travels as the integer itself, so the word here is 2 and not the bits of a
    // float.
    EXPECT_TRUE(isRecord(p->event(chgState).value("data").toObject().value("data").toObject().value("$hex").toString(),
                         kTime + 1, 2, 5));

    // A vector of two: a normal value and one beyond the upper warning border.
    ASSERT_TRUE(station->fireVector(1, {{ticksOf(kTime + 10), 51.0}, {ticksOf(kTime + 20), 85.0}}));
    const int chgVector = p->waitForEvent("chgVector", from);
    ASSERT_GE(chgVector, 0);
    const QString records = p->event(chgVector).value("data").toObject().value("data").toObject().value("$hex").toString();
    // Two records of 13 bytes make 52 digits. They follow each other directly, so left(26) is the
    // first one and mid(26) the second.
    ASSERT_EQ(records.size(), 52);
    EXPECT_TRUE(isRecord(records.left(26), kTime + 10, std::bit_cast<quint32>(51.0f), 1));
    EXPECT_TRUE(isRecord(records.mid(26), kTime + 20, std::bit_cast<quint32>(85.0f), 4));
}

// A history request is answered by any number of "replyHistory" events and one "eofHistory" that
// carries the request's id.
TEST_F(ChannelOnTheStation, HistoryRepliesEndWithOneEofAndRefusalsToo)
{
    StationArchive archive; // the station's long-term storage answers through the history assembler
    ASSERT_TRUE(archive.ok()) << archive.reason();
    // The events are stored before the server starts. The second lies one millisecond after the
    // "to" of the request below, and the expected reply contains it all the same.
    ASSERT_TRUE(archive.store(2, {CValueEvent(ticksOf(kTime), 7, 1), CValueEvent(ticksOf(kTime + 1), 8, 1)}));
    start();
    auto p = peer();
    const qint64 rt = qint64(create(*p, "1.2", 0).value("rt").toDouble());
    ASSERT_GT(rt, 0);
    const int from = p->events().size();
    p->emitEvent("getHistory", QJsonObject{{"rt", double(rt)}, {"from", double(kTime - 1000)}, {"to", double(kTime)}, {"id", 42}});
    const int eof = p->waitForEvent("eofHistory", from);
    ASSERT_GE(eof, 0);
    EXPECT_EQ(p->event(eof).value("data").toObject().value("data").toInt(), 42);
    EXPECT_FALSE(p->event(eof).value("data").toObject().contains("error"));
    // The records may be spread over several replies, so their digits are joined before comparing;
    // where the replies were cut does not matter.
    QString replies;
    for (int i = from; i < eof; ++i)
        if (p->event(i).value("ev") == "replyHistory")
            replies += p->event(i).value("data").toObject().value("data").toObject().value("$hex").toString();
    // Compared digit for digit, state byte included: stored events come back with the plain code
    // 1, without the marks that isRecord masks out of live values.
    EXPECT_EQ(replies, recordHex(kTime, 7, 1) + recordHex(kTime + 1, 8, 1)) << "the storage's events, in order";
    int ends = 0;
    for (const QJsonObject& e : p->events().mid(from))
        ends += e.value("ev") == "eofHistory" ? 1 : 0;
    EXPECT_EQ(ends, 1);

    // A handle that is not the client's: nothing at all, not even an end.
    p->emitEvent("getHistory", QJsonObject{{"rt", double(rt + 1000)}, {"id", 5}});
    p->emitEvent("getTime", QJsonObject());
    // Nothing is expected, and silence cannot be waited for. The answer to "getTime" marks the
    // place by which an end would have arrived, and the events before it are checked.
    const int time = p->waitForEvent("time", eof + 1);
    ASSERT_GE(time, 0);
    for (int i = eof + 1; i < time; ++i)
        EXPECT_NE(p->event(i).value("ev"), "eofHistory");
}

// A handle works only on the connection that created it, and a closed connection gives back all
// that it held.
TEST_F(ChannelOnTheStation, HandlesBelongToTheirConnectionAndDisconnectFreesThem)
{
    start();
    baseline = live();
    auto first = peer();
    auto second = peer();
    // The same parameter twice gives two handles, each of which can be released without touching
    // the other.
    const qint64 a = qint64(create(*first, "1.1").value("rt").toDouble());
    const qint64 b = qint64(create(*first, "1.1").value("rt").toDouble());
    ASSERT_GT(a, 0);
    ASSERT_NE(a, b) << "two subscriptions to one parameter";
    EXPECT_EQ(rtCount(), 2);
    // The message after it is answered once this one has been handled, so the count of 2 below is
    // not just a count taken too early.
    second->emitEvent("release", QJsonObject{{"rt", double(a)}});
    second->emitEvent("getTime", QJsonObject());
    ASSERT_GE(second->waitForEvent("time"), 0);
    EXPECT_EQ(rtCount(), 2) << "another client's handle is ignored";

    first->emitEvent("release", QJsonObject{{"rt", double(a)}});
    EXPECT_TRUE(testsupport::eventually([&] { return rtCount() == 1; }));
    const int from = first->events().size();
    ASSERT_TRUE(station->fire(1, 9.0, ticksOf(kTime)));
    const int got = first->waitForEvent("chgValue", from);
    ASSERT_GE(got, 0);
    // With handle a released, the first value that arrives after the change must already carry b.
    EXPECT_EQ(first->event(got).value("data").toObject().value("rt").toDouble(), double(b)) << "only the live handle reports";

    EXPECT_GT(live(), baseline);
    // Gives the second peer a subscription too, so that both ways of leaving are tested: a client
    // that closes and a process that ends.
    create(*second, "1.2");
    first->close();
    second.reset(); // the process ends: its connection drops
    EXPECT_TRUE(testsupport::eventually([&] { return rtCount() == 0; }));
    EXPECT_TRUE(testsupport::eventually([&] { return live() == baseline; }))
        << "every subscription's component is given back";
}

// Subscriptions with the same parameter and the same posts share one source. Here a and b share
// one while c, with other posts, has its own: three subscriptions, two sources and two live
// components.
TEST_F(ChannelOnTheStation, SubscriptionsOfOneParameterShareOneSourceAndEachGetsItsEvents)
{
    start();
    baseline = live();
    auto first = peer();
    auto second = peer();
    const qint64 a = qint64(create(*first, "1.1", 524288).value("rt").toDouble());
    // The value is fired before the others join, so that the shared source has something to hand
    // on to a late joiner.
    ASSERT_TRUE(station->fire(1, 40.0, ticksOf(kTime)));
    ASSERT_GE(first->waitForEvent("chgValue"), 0);

    // A joiner of the open source hears what a source of its own would have said on opening.
    const qint64 b = qint64(create(*second, "1.1", 524288).value("rt").toDouble());
    const qint64 c = qint64(create(*second, "1.1", 17301504).value("rt").toDouble());
    ASSERT_GT(b, 0);
    ASSERT_GT(c, 0);
    auto sourcesNow = [&] {
        int n = 0;
        server.onThread([&] { n = static_cast<SocketIo*>(server.startUp()->socketIo())->rtController()->sourceCount(); });
        return n;
    };
    EXPECT_EQ(sourcesNow(), 2) << "one source per parameter and posts";
    EXPECT_EQ(live(), baseline + 2);
    // Builds a predicate for one event name and one handle; the second peer holds two handles, so
    // the name alone would not tell them apart.
    const auto of = [](qint64 rt, const char* ev) {
        return [rt, ev](const QJsonObject& e) {
            return e.value("ev") == ev && e.value("data").toObject().value("rt").toDouble() == double(rt);
        };
    };
    EXPECT_GE(second->waitFor(of(b, "opened")), 0);
    const int replayed = second->waitFor(of(b, "chgValue"));
    ASSERT_GE(replayed, 0) << "the last value is handed to the joiner";
    EXPECT_TRUE(isRecord(second->event(replayed).value("data").toObject().value("data").toObject().value("$hex").toString(),
                         kTime, std::bit_cast<quint32>(40.0f), 1));

    // Every change reaches every subscription under its own handle.
    const int fromFirst = first->events().size();
    const int fromSecond = second->events().size();
    ASSERT_TRUE(station->fire(1, 95.0, ticksOf(kTime + 5))); // beyond the upper alarm border
    for (auto [p, rt, from] : {std::tuple{first.get(), a, fromFirst}, std::tuple{second.get(), b, fromSecond},
                               std::tuple{second.get(), c, fromSecond}}) {
        const int got = p->waitFor(of(rt, "chgValue"), from);
        ASSERT_GE(got, 0) << "handle " << rt;
        EXPECT_TRUE(isRecord(p->event(got).value("data").toObject().value("data").toObject().value("$hex").toString(),
                             kTime + 5, std::bit_cast<quint32>(95.0f), 5));
    }

    // Posts of its own move a subscription to the source of those posts; the rest stays.
    second->emitEvent("setPosts", QJsonObject{{"rt", double(b)}, {"posts", 17301504}});
    first->emitEvent("release", QJsonObject{{"rt", double(a)}});
    // After b has moved to the posts of c and a is released, nobody uses the first source. Two
    // subscriptions and one source remain.
    EXPECT_TRUE(testsupport::eventually([&] { return rtCount() == 2 && sourcesNow() == 1; }))
        << "the source of the released posts went with its last subscription";
    const int later = second->events().size();
    ASSERT_TRUE(station->fire(1, 60.0, ticksOf(kTime + 9)));
    EXPECT_GE(second->waitFor(of(b, "chgValue"), later), 0);
    EXPECT_GE(second->waitFor(of(c, "chgValue"), later), 0);
    // Looks for half a second for a further "opened" of b behind the replayed value. None gives a
    // negative index, which is below replayed; one that did arrive would have an index of at least
    // replayed and fail.
    EXPECT_LT(second->waitFor(of(b, "opened"), replayed, 500), replayed) << "no second opened for the move";
    second.reset();
    EXPECT_TRUE(testsupport::eventually([&] { return rtCount() == 0 && sourcesNow() == 0; }));
    EXPECT_TRUE(testsupport::eventually([&] { return live() == baseline; }));
}

// Anonymous clients may subscribe and read, but a write needs an account with one of the
// writeRoles that start() configures.
TEST_F(ChannelOnTheStation, WritingNeedsAnAccountThatMayWrite)
{
    start();
    auto anonymous = peer();
    const qint64 rt = qint64(create(*anonymous, "1.1").value("rt").toDouble());
    anonymous->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "1.5"}, {"time", double(kTime)}});
    anonymous->emitEvent("getTime", QJsonObject());
    // By the time this answer is there the write before it has been dealt with, so an empty
    // station below means that it was refused and not that it is still on its way.
    ASSERT_GE(anonymous->waitForEvent("time"), 0);
    CValueEvent last;
    EXPECT_FALSE(station->lastEvent(1, &last)) << "no account: nothing written";
    // The writer hears why, as the REST API's 403 says it.
    const int fired = anonymous->waitForEvent("fired");
    ASSERT_GE(fired, 0) << "a refused write is answered";
    const QJsonObject refusal = anonymous->event(fired).value("data").toObject();
    // Compared as a JSON value, because a missing member is undefined and not equal to false,
    // whereas toBool() would turn it into false and hide its absence.
    EXPECT_EQ(refusal.value("ok"), QJsonValue(false));
    EXPECT_EQ(refusal.value("status").toInt(), 403);
    EXPECT_EQ(qint64(refusal.value("rt").toDouble()), rt);
    EXPECT_TRUE(refusal.value("error").toString().contains("no account allowed to write")) << refusal.value("error").toString().toStdString();

    // The account comes with the headers of the handshake, as on the HTTP side; there is no login
    // message on the channel.
    auto admin = peer(QJsonObject{{"Authorization", QString::fromLatin1("Basic " + QByteArray("Admin:s3cret").toBase64())}});
    const qint64 own = qint64(create(*admin, "1.1").value("rt").toDouble());
    admin->emitEvent("fireEvent", QJsonObject{{"rt", double(own)}, {"value", "1.5"}, {"time", double(kTime)}, {"state", 4}});
    // The polled function also fills last, which the two checks after it read.
    EXPECT_TRUE(testsupport::eventually([&] { return station->lastEvent(1, &last) && last.GetFloat() == 1.5f; }));
    EXPECT_EQ(TimeUlvo(last.m_Time).toMSecsSinceEpoch(), kTime);
    // The writer sent state 4, but 1.5 is below the alarm border of 10, and so the stored code is
    // 5.
    EXPECT_EQ(last.m_State.Code(), 5) << "the runtime judges 1.5 beyond the lower alarm border, whatever the writer said";
}

// Speaks the protocol by hand, because the node client would hide the exact text of the packets.
// Each message begins with its packet type: 0 opens, 2 is a ping, 3 its pong and 4 a message,
// whose second digit tells the kind.
TEST_F(ChannelOnTheStation, FramesAreByteExact)
{
    start();
    RawSocket ws;
    ASSERT_EQ(ws.open(wsPort), 101) << ws.answerHead().constData();
    const QByteArray open = ws.readText();
    // The spaces around the colons are part of the expected bytes. The sid must be a decimal
    // number without a leading zero.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(
                                       R"(^0\{"sid":"[1-9][0-9]*", "upgrades" : \[\], "pingInterval" : 25000, "pingTimeout" : 60000\}$)"))
                    .match(QString::fromLatin1(open))
                    .hasMatch())
        << open.constData();
    // The pong is a bare "3"; the text behind the ping is not sent back.
    ws.sendFrame(1, "2probe");
    EXPECT_EQ(ws.readText(), "3");
    ws.sendFrame(1, "40/rt,");
    // Joining /rt brings two packets in a fixed order, first the default namespace and then /rt.
    EXPECT_EQ(ws.readText(), "40");
    EXPECT_EQ(ws.readText(), "40/rt");
    // An event for a namespace that does not exist is answered with an error packet, type 44, and
    // the connection stays usable for the messages below.
    ws.sendFrame(1, "42/nope,[\"getTime\",{}]");
    EXPECT_EQ(ws.readText(), "44/nope,invalid argument");
    // The JSON array is cut off, so the answer is an error text and not an event packet.
    ws.sendFrame(1, "42/rt,[\"getTime\",");
    EXPECT_FALSE(ws.readText().startsWith("42")) << "the parser's error text, bare";
    ws.sendFrame(1, "42/rt,[\"getTime\",{\"a\":1}]");
    const QByteArray time = ws.readText();
    EXPECT_TRUE(time.startsWith("42/rt,[\"time\",{\"a\":1,\"ts\":")) << time.constData();
    ws.sendFrame(1, "42/rt,[\"create\",{\"gid\":\"1.1\",\"posts\":524288}]");
    QByteArray created;
    // Other events such as "opened" may come before the answer, so frames are read until it is
    // there. An empty text means that none came in time and ends the test.
    while (!(created = ws.readText()).contains("created")) {
        ASSERT_FALSE(created.isEmpty());
    }
    // The first six characters, 42/rt, with its comma, are the packet's head. What follows is the
    // JSON array of the event's name and its object.
    const qint64 rt = QJsonDocument::fromJson(created.mid(6)).array().at(1).toObject().value("rt").toVariant().toLongLong();
    ASSERT_GT(rt, 0);
    ASSERT_TRUE(station->fire(1, 50.5, ticksOf(kTime)));
    QByteArray text;
    do {
        text = ws.readText();
        ASSERT_FALSE(text.isEmpty());
    } while (!text.contains("chgValue"));
    // 45 is an event with binary parts, and the 1 before the dash says that one follows. The
    // object holds a placeholder with number 0 where that part belongs, and its members are in
    // alphabetical order.
    EXPECT_EQ(text, "451-/rt,[\"chgValue\",{\"data\":{\"_placeholder\":true,\"num\":0},\"rt\":" + QByteArray::number(rt) + "}]");
    const RawSocket::Frame binary = ws.readFrame();
    // The very next frame must be the attachment, because a client takes whatever comes after the
    // head as its binary part.
    EXPECT_EQ(binary.opcode, 2) << "the binary frame follows at once";
    const QString payload = QString::fromLatin1(binary.payload.toHex());
    // On the wire the type byte 4 precedes the 13 bytes of the record, 14 in all. Taking off two
    // digits leaves what isRecord expects.
    EXPECT_TRUE(payload.startsWith("04"));
    EXPECT_TRUE(isRecord(payload.mid(2), kTime, std::bit_cast<quint32>(50.5f), 1));
}

// Each case breaks the websocket or the text in its own way and must cost that one connection and
// nothing else.
TEST_F(ChannelOnTheStation, BrokenFramesCloseOnlyTheirConnection)
{
    start();
    RawSocket healthy;
    ASSERT_EQ(healthy.open(wsPort), 101);
    healthy.readText();
    struct Case {
        const char* what;
        std::function<void(RawSocket&)> send;
    };
    // A masked text frame that announces 2^63 - 1 bytes and then ends after its mask. No payload
    // ever comes, so the server has to refuse it from the length alone.
    const QByteArray huge = QByteArray::fromHex("81ff7fffffffffffffff11223344");
    // The arguments after the payload of sendFrame are whether it is masked, whether it is the
    // final fragment, and the reserved bits. Each case changes just the one thing it names.
    const Case cases[] = {
        {"unmasked", [](RawSocket& s) { s.sendFrame(1, "2", false); }},
        {"fragmented ping", [](RawSocket& s) { s.sendFrame(9, "x", true, false); }},
        {"reserved bits", [](RawSocket& s) { s.sendFrame(1, "2", true, true, 4); }},
        {"reserved opcode", [](RawSocket& s) { s.sendFrame(3, "2"); }},
        {"huge length", [&](RawSocket& s) { s.sendRaw(huge); }},
        {"bad UTF-8", [](RawSocket& s) { s.sendFrame(1, QByteArray("42/rt,[\"\xff\xfe\"]")); }},
        {"16 MiB", [](RawSocket& s) { s.sendFrame(2, QByteArray(16 * 1024 * 1024, 'a')); }},
        {"stray continuation", [](RawSocket& s) { s.sendFrame(0, "2"); }},
    };
    for (const Case& c : cases) {
        RawSocket broken;
        ASSERT_EQ(broken.open(wsPort), 101) << c.what;
        broken.readText();
        c.send(broken);
        const int code = broken.waitClosed();
        // Above 1000 means a closing code that names a problem, since 1000 itself stands for a
        // normal end.
        EXPECT_GT(code, 1000) << c.what << ": the connection is closed with a code";
        // The bystander is pinged after each case, so a failure names the broken frame that
        // disturbed it.
        healthy.sendFrame(1, "2");
        EXPECT_EQ(healthy.readText(), "3") << c.what << ": others go on";
    }
}

TEST_F(ChannelOnTheStation, ForeignOriginsAreRefusedBeforeTheUpgrade)
{
    // Names one foreign origin that is allowed in addition to the server's own.
    start(",\"origins\":[\"https://console.example\"]");
    // The own origin is that of the HTTP page, so it has the HTTP port and not the port of the
    // channel.
    const QByteArray own = "http://127.0.0.1:" + QByteArray::number(port);
    struct Case {
        QByteArray headers;
        int status;
    };
    // A client that is no browser sends no Origin and is admitted. The same address with another
    // port counts as a different origin, and "null" is what a browser sends for a page without a
    // usable one.
    const Case cases[] = {
        {QByteArray(), 101},
        {"Origin: " + own + "\r\n", 101},
        {"Origin: https://console.example\r\n", 101},
        {"Origin: http://evil.example\r\n", 403},
        {"Origin: http://127.0.0.1:" + QByteArray::number(port + 7) + "\r\n", 403},
        {"Origin: null\r\n", 403},
    };
    for (const Case& c : cases) {
        RawSocket ws;
        EXPECT_EQ(ws.open(wsPort, c.headers), c.status) << c.headers.constData();
    }
}

// Tests what the origin check must not confuse: the names of this machine, doubled headers and
// paths other than the channel's.
TEST_F(ChannelOnTheStation, OnlyThisServersOwnNamesOneOriginAndTheChannelPathAreAdmitted)
{
    start();
    const QByteArray httpPort = QByteArray::number(port);
    const QByteArray own = "http://127.0.0.1:" + httpPort;
    struct Case {
        QByteArray headers;
        QByteArray target;
        int status;
    };
    const QByteArray channel = "/socket.io/?EIO=3&transport=websocket";
    // Two Origin headers are refused even when both are the right one. The path must be
    // /socket.io/ with its final slash, while the query may be missing.
    const Case cases[] = {
        {"Origin: " + own + "\r\n", channel, 101},
        {"Origin: http://localhost:" + httpPort + "\r\n", channel, 101},
        {"Origin: http://[::1]:" + httpPort + "\r\n", channel, 101},
        {"Origin: " + own + "\r\n", "/socket.io/", 101},
        // A page of a foreign name that resolves to this machine: Host and Origin both say it.
        {"Host: rebind.example:" + QByteArray::number(wsPort) + "\r\nOrigin: http://rebind.example:" + httpPort + "\r\n",
         channel, 403},
        {"Origin: http://evil.example\r\nOrigin: " + own + "\r\n", channel, 403},
        {"Origin: " + own + "\r\nOrigin: " + own + "\r\n", channel, 403},
        {"Origin: " + own + "\r\n", "/", 404},
        {"Origin: " + own + "\r\n", "/api/list?EIO=3&transport=websocket", 404},
        {"Origin: " + own + "\r\n", "/socket.io", 404},
        {"Origin: " + own + "\r\n", "/socket.io/../x", 404},
    };
    for (const Case& c : cases) {
        RawSocket ws;
        EXPECT_EQ(ws.open(wsPort, c.headers, c.target), c.status) << c.target.constData() << "\n" << c.headers.constData();
    }
}

TEST_F(ChannelOnTheStation, TheStartOpensTheChannelBesideHttpOrKeepsItClosed)
{
    // No port of its own: the HTTP port plus one, on the HTTP host. Both must be free, and stay
    // free until the server takes them: the pair is taken below the kernel's range of ephemeral
    // ports, from which any outgoing connection on the machine could take the second meanwhile.
    int ephemeralLow = 32768;
    {
        // The first number of the file is the lower end of the range, for example 32768 from
        // "32768 60999". Without such a file the default above stays, and an unreadable number
        // becomes 0 and is raised to 2048.
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ip_local_port_range"));
        if (range.open(QIODevice::ReadOnly))
            ephemeralLow = qMax(2048, range.readAll().simplified().split(' ').value(0).toInt());
    }
    const int lowest = qMax(1024, ephemeralLow / 2);
    std::mt19937 random(std::random_device{}());
    bool found = false;
    for (int attempt = 0; attempt < 1000 && !found; ++attempt) {
        QTcpServer first;
        QTcpServer second;
        // With 32768 as the lower end, lowest is 16384 and the remainder runs from 0 to 16381. The
        // port is then at most 32765, and the one after it still lies below the range.
        port = lowest + int(random() % quint32(ephemeralLow - 2 - lowest));
        // Both listeners are held at once, which proves the pair is free. They close at the end of
        // each turn of the loop, so the ports are released before the server asks for them.
        found = first.listen(QHostAddress::Any, quint16(port)) && second.listen(QHostAddress::Any, quint16(port + 1));
    }
    ASSERT_TRUE(found) << "no two free ports in a row below " << ephemeralLow;
    folders = std::make_unique<Folders>(webJson(port));
    ASSERT_TRUE(server.start(*folders));
    int channelPort = 0;
    QString pageName;
    server.onThread([&] {
        auto* channel = static_cast<SocketIo*>(server.startUp()->socketIo());
        channelPort = channel->serverPort();
        // A controller without a page gives an empty name, which then fails the comparison instead
        // of crashing the server's thread.
        pageName = channel->rtController()->page() ? channel->rtController()->page()->name() : QString();
    });
    EXPECT_EQ(channelPort, port + 1);
    EXPECT_EQ(pageName, "rt");
    RawSocket ws;
    EXPECT_EQ(ws.open(port + 1), 101);
    // The next start uses the same HTTP port, so the first server has to be gone.
    server.stop();

    // Port 0: closed, and HTTP serves on.
    folders = std::make_unique<Folders>("{\"serverHttp\":{\"port\":" + QByteArray::number(port) + "},\"SocketIo\":{\"port\":0}}");
    ASSERT_TRUE(server.start(*folders));
    // The qualified name is needed because the local variable channelPort hides the fixture's
    // method.
    EXPECT_EQ(ChannelTest::channelPort(), 0);
    EXPECT_EQ(request(port, "GET", "/").status, 200);
}

TEST_F(ChannelOnTheStation, ASilentConnectionIsClosedAndItsSubscriptionsFreed)
{
    // The scale holds for the whole process, so the old one is kept and put back at the end for
    // the tests that follow.
    const double scale = win::timeScale();
    // The 85 seconds are the pingInterval of 25 and the pingTimeout of 60 that the open packet
    // announces; divided by 20 they give 4.25.
    win::setTimeScale(20); // 85 s of silence become 4.25 s
    start();
    RawSocket silent;
    ASSERT_EQ(silent.open(wsPort), 101);
    silent.readText();
    silent.sendFrame(1, "42/rt,[\"create\",{\"gid\":\"1.1\"}]");
    EXPECT_TRUE(testsupport::eventually([&] { return rtCount() == 1; }));
    RawSocket talking;
    ASSERT_EQ(talking.open(wsPort), 101);
    talking.readText();
    // The limit is far above the expected 4.25 seconds, so that a loaded machine does not fail the
    // test.
    EXPECT_GE(silent.waitClosed(60000), 0) << "the silent one is closed";
    EXPECT_TRUE(testsupport::eventually([&] { return rtCount() == 0; }));
    win::setTimeScale(scale);
}

TEST_F(ChannelOnTheStation, AConnectionStillOpenWhenTheServerStopsIsClosedAsGoingAway)
{
    start();
    RawSocket open;
    ASSERT_EQ(open.open(wsPort), 101);
    open.readText();
    open.sendFrame(1, "42/rt,[\"create\",{\"gid\":\"1.1\"}]");
    ASSERT_TRUE(testsupport::eventually([&] { return rtCount() == 1; }));
    // TearDown stops the server once more after this, so stopping twice must be allowed.
    server.stop();
    // The connection's websocket ends with the channel and says so; one that is never freed
    // sends nothing and the connection just drops.
    EXPECT_EQ(open.waitClosed(60000), 1001) << "the server's going-away close frame";
}

// Tries three limits in turn: live connections, subscriptions of one connection and history
// requests in flight.
TEST_F(ChannelOnTheStation, ConnectionsSubscriptionsAndHistoryRequestsAreBounded)
{
    // A storage that keeps the queries it is given, until let go.
    StationArchive archive;
    ASSERT_TRUE(archive.ok()) << archive.reason();
    // While the storage holds its queries the requests stay in flight, which makes the number of
    // open ones certain instead of a matter of timing.
    archive.hold(true);
    start(",\"maxClients\":2,\"maxSubscriptions\":2");
    // This peer is the first of the two clients allowed and the raw socket below the second, so
    // the third is turned away.
    auto p = peer();
    RawSocket second;
    ASSERT_EQ(second.open(wsPort), 101);
    RawSocket third;
    EXPECT_EQ(third.open(wsPort), 503) << "a third live connection";

    const qint64 rt = qint64(create(*p, "1.1", 0).value("rt").toDouble());
    EXPECT_GT(create(*p, "1.2", 0).value("rt").toDouble(), 0);
    // The refusal looks like that of an unknown parameter, a "created" with handle 0, so the
    // client still gets its answer.
    const QJsonObject refused = create(*p, "1.3", 0);
    EXPECT_EQ(refused.value("rt").toDouble(), 0) << "a third subscription of one connection";
    EXPECT_TRUE(refused.value("data").toObject().contains("analog")) << "with the null analog record";

    // A request the source refuses (an empty range) ends at once, with an error.
    p->emitEvent("getHistory", QJsonObject{{"rt", double(rt)}, {"id", 9}});
    const int refusedEnd = p->waitForEvent("eofHistory");
    ASSERT_GE(refusedEnd, 0);
    EXPECT_EQ(p->event(refusedEnd).value("data").toObject().value("data").toInt(), 9);
    EXPECT_TRUE(p->event(refusedEnd).value("data").toObject().contains("error"));

    const int from = p->events().size();
    for (int id = 1; id <= 5; ++id)
        p->emitEvent("getHistory", QJsonObject{{"rt", double(rt)}, {"id", id}, {"from", 1000}, {"to", 2000}});
    const int eof = p->waitForEvent("eofHistory", from);
    ASSERT_GE(eof, 0);
    const QJsonObject end = p->event(eof).value("data").toObject();
    // Requests 1 to 4 wait in the storage and cannot end yet, so the first end to arrive is that
    // of number 5.
    EXPECT_EQ(end.value("data").toInt(), 5) << "the fifth request in flight is refused at once";
    EXPECT_TRUE(end.contains("error"));
    EXPECT_TRUE(testsupport::eventually([&] { return archive.pending() == 4; })) << archive.pending();
    archive.hold(false);
    EXPECT_TRUE(testsupport::eventually([&] {
        int ends = 0;
        for (const QJsonObject& e : p->events().mid(from))
            ends += e.value("ev") == "eofHistory" ? 1 : 0;
        // Four ends from the requests let go and the one refused earlier make five: each request
        // ends, whichever way it went.
        return ends == 5;
    })) << [&] {
        QByteArray all;
        for (const QJsonObject& e : p->events().mid(from))
            all += QJsonDocument(e).toJson(QJsonDocument::Compact) + '\n';
        return all.toStdString();
    }();
}

TEST_F(ChannelOnTheStation, TheSessionCookieOfTheHttpSideBringsItsAccount)
{
    start();
    // A Basic login on the HTTP side opens a session; its cookie then names the account.
    const Reply login = request(port, "GET", "/", "Authorization: Basic " + QByteArray("Admin:s3cret").toBase64() + "\r\n");
    // Keeps the name and value before the first semicolon and drops the attributes, which a client
    // does not send back.
    const QByteArray cookie = login.header("Set-Cookie").split(';').first();
    ASSERT_TRUE(cookie.startsWith("sessionid=")) << login.head.constData();
    auto p = peer(QJsonObject{{"Cookie", QString::fromLatin1(cookie)}});
    const qint64 rt = qint64(create(*p, "1.1").value("rt").toDouble());
    // Without "time" and "state" the value alone is enough for a write.
    p->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "6.5"}});
    CValueEvent last;
    EXPECT_TRUE(testsupport::eventually([&] { return station->lastEvent(1, &last) && last.GetFloat() == 6.5f; }));
}

namespace {

// Logs in by Basic on the HTTP side and returns "sessionid=" with its value, ready for a Cookie
// header. Callers check that beginning, since a failed login would give something else.
QByteArray loginCookie(int port)
{
    const Reply login = request(port, "GET", "/", "Authorization: Basic " + QByteArray("Admin:s3cret").toBase64() + "\r\n");
    return login.header("Set-Cookie").split(';').first();
}

} // namespace

// The channel looks the session up again for later messages, so a logout on the HTTP side also
// takes the account from connections that are already open.
TEST_F(ChannelOnTheStation, ALogoutEndsTheSessionTheChannelKnowsTheAccountBy)
{
    start();
    const QByteArray cookie = loginCookie(port);
    ASSERT_TRUE(cookie.startsWith("sessionid="));
    auto p = peer(QJsonObject{{"Cookie", QString::fromLatin1(cookie)}});
    const qint64 rt = qint64(create(*p, "1.1").value("rt").toDouble());
    p->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "6.5"}});
    ASSERT_TRUE(testsupport::eventually([&] { return lastValueAfterMessages(*p) == 6.5f; }));

    const Reply logout = request(port, "GET", "/logout", "Cookie: " + cookie + "\r\n");
    // The logout answers 401. An emptied cookie with a negative Max-Age tells the browser to drop
    // it.
    EXPECT_EQ(logout.status, 401);
    EXPECT_TRUE(logout.header("Set-Cookie").startsWith("sessionid=;")) << logout.head.constData();
    EXPECT_TRUE(logout.header("Set-Cookie").contains("Max-Age=-1")) << logout.head.constData();

    p->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "7.5"}});
    // The refused write leaves the value from before, so reading 6.5 again shows that 7.5 never
    // arrived.
    EXPECT_TRUE(lastValueAfterMessages(*p) == 6.5f) << "the open connection lost the account with the session";
    auto again = peer(QJsonObject{{"Cookie", QString::fromLatin1(cookie)}});
    const qint64 other = qint64(create(*again, "1.1").value("rt").toDouble());
    again->emitEvent("fireEvent", QJsonObject{{"rt", double(other)}, {"value", "8.5"}});
    EXPECT_TRUE(lastValueAfterMessages(*again) == 6.5f) << "a new connection with the old cookie has no account";
    int sessions = -1;
    server.onThread([&] { sessions = server.startUp()->sessionStore()->count(); });
    // Neither the open connection nor the new one with the old cookie brought a session back to
    // life. The initial -1 cannot pass for an answer.
    EXPECT_EQ(sessions, 0);
}

// A session keeps no rights of its own: each time the account is compared with what the accounts
// file says now.
TEST_F(ChannelOnTheStation, ASessionHasTheRightsItsAccountHasAfterARestart)
{
    start();
    const QByteArray cookie = loginCookie(port);
    ASSERT_TRUE(cookie.startsWith("sessionid="));
    // Stands in for a restart: the accounts file is replaced and the configuration read again on
    // the server's thread, while the session and its cookie live on.
    const auto restartWith = [&](const QList<Account>& accounts) {
        writeFile(folders->prj + "accounts.json", JsonAccountProvider::toJson(accounts));
        server.onThread([&] { server.startUp()->readConfig(); });
    };
    // Opens a new connection with the same cookie and tells whether its write got through. A
    // refused write leaves the older value in place, so each call must use a value that has not
    // been written before. Halves such as 2.5 are exact as floats and can be compared with ==.
    const auto writes = [&](const char* value) {
        auto p = peer(QJsonObject{{"Cookie", QString::fromLatin1(cookie)}});
        const qint64 rt = qint64(create(*p, "1.1").value("rt").toDouble());
        p->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", value}});
        return lastValueAfterMessages(*p) == QByteArray(value).toFloat();
    };
    ASSERT_TRUE(writes("1.5"));
    // Takes the first account of the file as it was stored, so that the same password hash can be
    // written back later.
    const std::optional<Account> admin = [&] {
        for (const Account& a : JsonAccountProvider(folders->prj + "accounts.json").accounts())
            return std::optional<Account>(a);
        return std::optional<Account>();
    }();
    ASSERT_TRUE(admin);

    Account reader = *admin;
    reader.role = QStringLiteral("user");
    restartWith({reader});
    EXPECT_FALSE(writes("2.5")) << "the role is the account's role now";
    // The role and the hash are again those of the login, and the same session can write once
    // more.
    restartWith({*admin});
    EXPECT_TRUE(writes("3.5")) << "the same account as at the login";
    Account renewed = *admin;
    renewed.pass = JsonAccountProvider::hashPassword("other");
    restartWith({renewed});
    // The role is still admin here; the changed hash alone is what costs the session its rights.
    EXPECT_FALSE(writes("4.5")) << "another password ends the session's rights";
    restartWith({Account{QStringLiteral("Someone"), JsonAccountProvider::hashPassword("x"), QStringLiteral("admin"), {}}});
    EXPECT_FALSE(writes("5.5")) << "a removed account has no rights";
}

// With anonymous access off, the handshake itself is refused, so nothing can be read before an
// account is known.
TEST_F(ChannelOnTheStation, WithoutAnonymousAccessTheChannelNeedsAnAccountToo)
{
    start(QByteArray(), QByteArray(), false);
    EXPECT_EQ(request(port, "GET", "/").status, 401) << "the HTTP side refuses anonymous requests";
    RawSocket anonymous;
    EXPECT_EQ(anonymous.open(wsPort), 401) << anonymous.answerHead().constData();
    RawSocket wrong;
    EXPECT_EQ(wrong.open(wsPort, "Authorization: Basic " + QByteArray("Admin:guess").toBase64() + "\r\n"), 401);
    RawSocket basic;
    EXPECT_EQ(basic.open(wsPort, "Authorization: Basic " + QByteArray("Admin:s3cret").toBase64() + "\r\n"), 101);

    auto refused = std::make_unique<NodePeer>();
    refused->connect(url());
    EXPECT_GE(refused->waitForEvent("connect_error"), 0) << "socket.io client 2 cannot read anything anonymously";
    // The connection error is the one event the client ever got.
    EXPECT_TRUE(refused->events().size() == 1) << "no record, value nor history reached it";

    // The session of a login opens the channel; its logout closes the connection at the next message.
    const QByteArray cookie = loginCookie(port);
    ASSERT_TRUE(cookie.startsWith("sessionid="));
    auto p = peer(QJsonObject{{"Cookie", QString::fromLatin1(cookie)}});
    const QJsonObject created = create(*p, "1.1");
    EXPECT_NE(created.value("rt").toDouble(), 0);
    EXPECT_EQ(request(port, "GET", "/logout", "Cookie: " + cookie + "\r\n").status, 401);
    const int from = p->events().size();
    // The connection stays open after the logout until its next message, which is what makes the
    // server look for the account again.
    p->emitEvent("create", QJsonObject{{"gid", "1.1"}, {"posts", 17301504}});
    EXPECT_GE(p->waitForEvent("disconnect", from), 0) << "a connection without an account is closed";
    for (const QJsonObject& event : p->events().mid(from))
        EXPECT_NE(event.value("ev").toString(), "created") << "nothing is served after the logout";
}

// Handshakes and HTTP requests share one guard, so guesses on one side also make the other wait.
TEST_F(ChannelOnTheStation, GuessedPasswordsAtTheHandshakeWaitAsOnTheHttpSide)
{
    start(QByteArray(), QByteArray(), false);
    // The test's own clock stands still until it is moved, so no real waiting is needed. It is
    // atomic because the server's thread reads it, and shared because the guard keeps the function
    // that uses it beyond the end of this test's body.
    auto clock = std::make_shared<std::atomic<qint64>>(7000000);
    server.onThread([&] {
        auto* authentication =
            qobject_cast<AuthenticationController*>(server.startUp()->controller(QStringLiteral("authentication")));
        ASSERT_NE(authentication, nullptr);
        authentication->loginGuard().setClock([clock] { return clock->load(); });
    });
    const auto handshake = [&](const QByteArray& password) {
        RawSocket ws;
        return ws.open(wsPort, "Authorization: Basic " + ("Admin:" + password).toBase64() + "\r\n");
    };
    // The loop includes its upper end and so makes one failure more than are free; with three free
    // ones it would be four. That last one starts the wait.
    for (int i = 0; i <= LoginGuard::kFreeFailures; ++i)
        EXPECT_EQ(handshake("guess" + QByteArray::number(i)), 401);
    EXPECT_EQ(handshake("s3cret"), 401) << "the right password waits like on the HTTP side";
    // The refusal here comes from guesses made at the channel's handshake alone.
    EXPECT_EQ(request(port, "GET", "/", "Authorization: Basic " + QByteArray("Admin:s3cret").toBase64() + "\r\n").status, 401)
        << "one count for both sides";
    *clock += LoginGuard::kFirstDelayMs;
    // Moving on by exactly the first delay is enough, so the attempts made during the wait have
    // not prolonged it.
    EXPECT_EQ(handshake("s3cret"), 101);
}

// A connection opened with a Basic header has that header checked again later. Guesses by others
// then suspend its rights for a while but do not take them for good.
TEST_F(ChannelOnTheStation, ABasicConnectionThatHadToWaitForGuessesElsewhereLogsInAgainAfterTheWait)
{
    start();
    auto clock = std::make_shared<std::atomic<qint64>>(9000000);
    server.onThread([&] {
        auto* authentication =
            qobject_cast<AuthenticationController*>(server.startUp()->controller(QStringLiteral("authentication")));
        ASSERT_NE(authentication, nullptr);
        authentication->loginGuard().setClock([clock] { return clock->load(); });
    });
    auto admin = peer(QJsonObject{{"Authorization", QString::fromLatin1("Basic " + QByteArray("Admin:s3cret").toBase64())}});
    const qint64 rt = qint64(create(*admin, "1.1").value("rt").toDouble());
    admin->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "1.5"}});
    ASSERT_TRUE(testsupport::eventually([&] { return lastValueAfterMessages(*admin) == 1.5f; }));
    // Someone guesses the password of the name on the HTTP side: the name waits.
    for (int i = 0; i <= LoginGuard::kFreeFailures; ++i)
        request(port, "GET", "/", "Authorization: Basic " + ("Admin:guess" + QByteArray::number(i)).toBase64() + "\r\n");
    // The connection is the same as before and its password is right, yet the name is waiting and
    // the write is dropped.
    admin->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "2.5"}});
    EXPECT_TRUE(lastValueAfterMessages(*admin) == 1.5f) << "while the name waits its header is not checked";
    *clock += LoginGuard::kFirstDelayMs;
    admin->emitEvent("fireEvent", QJsonObject{{"rt", double(rt)}, {"value", "3.5"}});
    EXPECT_TRUE(lastValueAfterMessages(*admin) == 3.5f) << "the header is checked again once the wait is over";
}

TEST_F(ChannelOnTheStation, UnderTlsTheChannelServesWssWithTheHttpCertificate)
{
    const QString folder = freshFolder(QStringLiteral("tls"));
    const QString key = folder + QStringLiteral("/server.key");
    const QString cert = folder + QStringLiteral("/server.crt");
    QByteArray out;
    // Creates a self-signed certificate for two days with a key that has no passphrase, so that
    // the server can load both unattended.
    ASSERT_EQ(run(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=ulvo-wss")},
                  &out),
              0)
        << out.toStdString();
    start(QByteArray(), ",\"sslKeyFile\":\"" + key.toUtf8() + "\",\"sslCertFile\":\"" + cert.toUtf8() + "\"");
    NodePeer p;
    p.connect(QStringLiteral("https://127.0.0.1:%1/rt").arg(wsPort),
              QJsonObject{{"Origin", QStringLiteral("https://127.0.0.1:%1").arg(port)}},
              QJsonObject{{"rejectUnauthorized", false}});
    ASSERT_GE(p.waitForEvent("connect"), 0) << "a wss client of the https page";
    EXPECT_GT(create(p, "1.1").value("rt").toDouble(), 0);
    // The openssl client prints the certificate that the channel's port presents, and the "Q" on
    // its input ends the session.
    run(QStringLiteral("openssl"),
        {QStringLiteral("s_client"), QStringLiteral("-connect"), QStringLiteral("127.0.0.1:%1").arg(wsPort)}, &out, 20000,
        "Q\n");
    // The name given to the HTTP server's certificate appears at the channel's port, so both use
    // the same one.
    EXPECT_TRUE(out.contains("CN = ulvo-wss")) << out.toStdString();
}

TEST_F(ChannelOnTheStation, ABrowserPageShowsALiveValueAndAnotherOriginCannotConnect)
{
    const QString chromium = QStringLiteral("/usr/bin/chromium");
    if (!QFile::exists(chromium))
        GTEST_SKIP() << "no /usr/bin/chromium (scripts/install-deps installs it)";
    start();
    // The page of the server's own origin, with the browser build of socket.io client 2.
    const QByteArray script = readFile(peerModules() + "/socket.io-client/dist/socket.io.js");
    ASSERT_FALSE(script.isEmpty());
    writeFile(folders->prj + "www/socket.io.js", script);
    // The script leaves its results in the page itself, as attributes of body and as the text of
    // the div, because the dumped page is all the test can see of the browser. getFloat32(8, true)
    // reads the word behind the 8 bytes of time.
    const QByteArray page =
        "<html><body><div id=\"value\">none</div><script src=\"/socket.io.js\"></script><script>"
        "const s = io('http://' + location.hostname + ':" + QByteArray::number(wsPort) + "/rt', {transports: ['websocket']});"
        "s.on('connect', () => { document.body.setAttribute('data-connected', 'yes');"
        "  s.emit('create', {gid: '1.1', posts: 524288}); });"
        "s.on('connect_error', e => document.body.setAttribute('data-error', 'refused'));"
        "s.on('chgValue', m => { const v = new DataView(m.data);"
        "  document.getElementById('value').textContent = 'value ' + v.getFloat32(8, true); });"
        "</script><img src=\"http://127.0.0.1:" + QByteArray::number(port) + "/api/history/1.1?from=1000&to=2000\"></body></html>";
    writeFile(folders->prj + "www/live.html", page);
    // Another origin serves the same page.
    const QString site = freshFolder(QStringLiteral("site"));
    writeFile(site + "/live.html", page);
    writeFile(site + "/socket.io.js", script);
    const int sitePort = freePort();
    QProcess other;
    other.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-m"), QStringLiteral("http.server"),
                                                     QString::number(sitePort), QStringLiteral("--bind"),
                                                     QStringLiteral("127.0.0.1"), QStringLiteral("--directory"), site});
    ASSERT_TRUE(other.waitForStarted());
    // A started process does not mean that it listens yet, so connections are tried until one
    // succeeds.
    ASSERT_TRUE(testsupport::eventually([&] { return RawClient(sitePort).connected(); }));

    // The page loads an image that takes its while (a history request the station's storage keeps
    // until the server gives up on it): the browser dumps the page once it is loaded, and the
    // live values arrive meanwhile.
    // (Its ten seconds run five times faster: two seconds.)
    StationArchive archive;
    ASSERT_TRUE(archive.ok()) << archive.reason();
    archive.hold(true);
    // Restores the scale in its destructor, so it is put back whichever way the test is left. The
    // member is initialised before the constructor's body runs and therefore holds the scale from
    // before the change.
    struct FasterClock {
        const double before = win::timeScale();
        FasterClock() { win::setTimeScale(5); }
        ~FasterClock() { win::setTimeScale(before); }
    } faster;
    // The value changes while the browser runs.
    std::atomic<bool> firing{true};
    // Fires the same value every 50 ms with a growing time, so that the page receives one whenever
    // it happens to connect. From here to the join only EXPECT may be used: leaving the test early
    // would destroy a thread that is still joinable, which ends the process.
    std::thread values([&] {
        for (int k = 0; firing; ++k) {
            station->fire(1, 42.5, ticksOf(kTime + k));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    const QString profile = freshFolder(QStringLiteral("profile"));
    const QStringList common{QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                             QStringLiteral("--no-first-run"), QStringLiteral("--disable-background-networking"),
                             QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                             QStringLiteral("--user-data-dir=") + profile};
    const QString own = QStringLiteral("http://127.0.0.1:%1/live.html").arg(port);
    QByteArray dom;
    runChromium({port, wsPort}, common + QStringList{QStringLiteral("--dump-dom"), own}, &dom);
    EXPECT_TRUE(dom.contains("data-connected=\"yes\"")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<div id=\"value\">value 42.5</div>")) << dom.toStdString();
    // The variable lets a person keep the picture at a place of their choice; otherwise it goes
    // into the temporary profile.
    const QString shot = qEnvironmentVariableIsSet("ULVO_WEB_SCREENSHOT") ? qEnvironmentVariable("ULVO_WEB_SCREENSHOT")
                                                                          : profile + QStringLiteral("/live.png");
    QByteArray out;
    runChromium({port, wsPort},
                common + QStringList{QStringLiteral("--window-size=600,300"), QStringLiteral("--screenshot=") + shot, own}, &out);
    // An empty or cut-off file would be smaller than this.
    EXPECT_GT(QFileInfo(shot).size(), 500) << out.toStdString();

    dom.clear();
    runChromium({port, wsPort, sitePort},
                common + QStringList{QStringLiteral("--dump-dom"), QStringLiteral("http://localhost:%1/live.html").arg(sitePort)},
                &dom);
    EXPECT_TRUE(dom.contains("data-error=\"refused\"")) << dom.toStdString();
    EXPECT_FALSE(dom.contains("data-connected=\"yes\"")) << dom.toStdString();
    EXPECT_TRUE(dom.contains("<div id=\"value\">none</div>"));
    // The thread has to see the flag and be joined before the station it fires into goes away.
    firing = false;
    values.join();
    other.kill();
    other.waitForFinished();
}

TEST_F(ChannelOnTheStation, AClientThatDoesNotReadIsClosedOnceItsBacklogIsTooLarge)
{
    start();
    RawSocket idle;
    ASSERT_EQ(idle.open(wsPort), 101);
    idle.readText();
    idle.sendFrame(1, "42/rt,[\"create\",{\"gid\":\"1.1\",\"posts\":16777216}]");
    ASSERT_TRUE(testsupport::eventually([&] { return rtCount() == 1; }));
    // The client reads nothing more: whole vectors (about 850 KB each on the wire) pile up.
    std::vector<std::pair<LONGLONG, double>> values;
    // 65535 records of 13 bytes are 851955 bytes, the size given above.
    for (unsigned i = 0; i < 65535; ++i)
        values.emplace_back(ticksOf(kTime + i), double(i % 100));
    bool closed = false;
    for (int round = 0; round < 200 && !closed; ++round) {
        ASSERT_TRUE(station->fireVector(1, values));
        // The closed connection is noticed by its subscription going away. Each round allows a
        // tenth of a second for it and then adds another vector.
        closed = testsupport::eventually([&] { return rtCount() == 0; }, std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(closed) << "the connection was closed and its subscription freed";
    // Shows that the backlog was the reason, since the lost subscription alone could have other
    // causes.
    EXPECT_TRUE(pagerecorder::anyLineContains("bytes it does not read")) << "and the reason traced";
}

TEST_F(ChannelOnTheStation, ASlowClientGetsTheLatestValuesAndStaysConnected)
{
    start();
    // The number of subscriptions that have a latest value waiting because their connection cannot
    // take more yet.
    auto held = [&] {
        int n = 0;
        server.onThread([&] { n = static_cast<SocketIo*>(server.startUp()->socketIo())->rtController()->heldCount(); });
        return n;
    };
    // Counts the values over both passes of the loop below. It gives each value a later time than
    // the one before and is also the upper bound for what a client can receive.
    int fired = 0;
    auto fire = [&](float x) { ASSERT_TRUE(station->fire(1, x, ticksOf(kTime + ++fired))); };
    // A run of values through one component (a component for each would make the run crawl
    // under the thread sanitizer).
    auto fireRun = [&](int count) {
        std::vector<std::pair<LONGLONG, double>> run;
        // The values of a run start at 0 and are never negative, so the negative last value of
        // each pass cannot be mistaken for one of them.
        for (int i = 0; i < count; ++i)
            run.emplace_back(ticksOf(kTime + ++fired), double(i));
        ASSERT_TRUE(station->fireEach(1, run));
    };
    // The held value is the latest whether the subscription keeps its source or moves to another
    // (new posts) while the value waits.
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "moved to other posts meanwhile" : "same source");
        RawSocket slow;
        // A small window: the server is behind after a few hundred kilobytes, however few of the
        // values a slow build passes on each round (loopback's own buffers take megabytes).
        slow.setReceiveBuffer(4096);
        ASSERT_EQ(slow.open(wsPort), 101);
        slow.readText();
        // A subscription with these posts gets each value as an event of its own, not as a vector.
        slow.sendFrame(1, "42/rt,[\"create\",{\"gid\":\"1.1\",\"posts\":524288}]");
        ASSERT_TRUE(testsupport::eventually([&] { return rtCount() == 1; }));
        // "opened" or "created", whichever comes first, names the handle.
        const QRegularExpressionMatch handle = QRegularExpression(QStringLiteral("\"rt\":(\\d+)"))
                                                   .match(QString::fromUtf8(slow.readText()));
        ASSERT_TRUE(handle.hasMatch());
        // Its pings do not read either: what a ping took from the kernel's buffer would make room
        // for more values, and a slow build's rounds would start filling it again.
        slow.stopReading();
        // The client reads nothing while far more values come than the connection can take:
        // rounds of values until one waits and keeps waiting (the buffers on the way are full),
        // then the last one.
        bool waited = false;
        QElapsedTimer silent;
        silent.start();
        for (int round = 0; round < 100 && !waited; ++round) {
            // On a slow build the rounds outlast the server's 85 s of silence after which it
            // closes a client: a ping now and then (its answer waits with the values).
            if (silent.elapsed() > 20000) {
                slow.sendFrame(1, "2");
                silent.restart();
            }
            fireRun(50000);
            // True when a value is held within a second and then stays held for another whole one.
            // The second condition filters out a value that waited for a moment and was then sent.
            waited = testsupport::eventually([&] { return held() == 1; }, std::chrono::seconds(1)) &&
                     !testsupport::eventually([&] { return held() == 0; }, std::chrono::seconds(1));
        }
        ASSERT_TRUE(waited) << "the latest value waits, one for the subscription; subscriptions " << rtCount();
        // Gives -1 in the first pass and -2 in the second, so a value left from the first could
        // not end the second.
        const float last = -1.0f - float(move);
        fire(last);
        if (move) {
            // Value and state now: another source; a second subscription tells when the server
            // has taken the change. Sending, the client still reads nothing.
            EXPECT_TRUE(testsupport::eventually([&] { return held() == 1; })) << "the last value waits";
            slow.sendFrame(1, "42/rt,[\"setPosts\",{\"rt\":" + handle.captured(1).toUtf8() + ",\"posts\":1572864}]");
            // Messages are handled in order, so when this second subscription is counted the
            // change of posts before it has been applied.
            slow.sendFrame(1, "42/rt,[\"create\",{\"gid\":\"1.2\",\"posts\":524288}]");
            ASSERT_TRUE(testsupport::eventually([&] { return rtCount() == 2; }));
            // The value mostly still waits here; on a loaded machine the kernel's buffers may have
            // taken the backlog meanwhile and the value gone out. Either way it reaches the client
            // (below), and never twice held.
            EXPECT_LE(held(), 1);
        } else {
            EXPECT_EQ(rtCount(), 1) << "the connection stays";
        }

        // Reading, the client gets fewer values than were sent, ending with the last one, and a
        // ping answered on the way.
        slow.sendFrame(1, "2");
        silent.restart();
        int values = 0;
        bool pong = false;
        float got = 0;
        // Needs both the last value and a pong. Either may come first, as the ping was sent while
        // the backlog was still waiting.
        while (got != last || !pong) {
            // Reading the backlog takes long on a slow build too: pings go on meanwhile.
            if (silent.elapsed() > 20000) {
                slow.sendFrame(1, "2");
                silent.restart();
            }
            const RawSocket::Frame frame = slow.readFrame(30000);
            ASSERT_NE(frame.opcode, -1) << "frames keep coming until the last value and the ping's answer; " << values
                                        << " values so far, pong " << pong;
            if (frame.opcode == 1 && frame.payload == "3")
                pong = true;
            // A record's frame has 14 bytes, the type byte and the 13 of the record. The word
            // therefore begins at byte 9, behind 1 byte of type and 8 of time.
            if (frame.opcode == 2 && frame.payload.size() == 14) {
                ++values;
                got = std::bit_cast<float>(qFromLittleEndian<quint32>(frame.payload.constData() + 9));
            }
        }
        // Had each value been queued, the client would have received as many as were fired.
        EXPECT_LT(values, fired) << "values that were overtaken before they were sent are dropped";
        EXPECT_EQ(held(), 0);
        // In the pass that moved, the second subscription used as a marker is still there.
        EXPECT_EQ(rtCount(), move ? 2 : 1);
        slow.close();
        // The next pass expects to count from zero, so this one's connection must be fully gone.
        ASSERT_TRUE(testsupport::eventually([&] { return rtCount() == 0; }));
    }
}

// Runs the same short conversation twice, without and with the debug rule, and compares what was
// traced.
TEST_F(ChannelOnTheStation, EveryFrameIsTracedOnlyWhenItsDebugCategoryIsOn)
{
    start();
    struct Case {
        const char* rules;
        bool traced;
    };
    const Case cases[] = {{"", false}, {"httpgate.socketio.frames.debug=true", true}};
    for (const Case& c : cases) {
        QLoggingCategory::setFilterRules(QString::fromLatin1(c.rules));
        // Lines from the pass before would otherwise satisfy the checks of this one.
        pagerecorder::clear();
        RawSocket ws;
        ASSERT_EQ(ws.open(wsPort), 101);
        ws.readText();
        ws.sendFrame(1, "2probe");
        EXPECT_EQ(ws.readText(), "3");
        ws.sendFrame(1, "42/rt,[\"getTime\",{\"a\":1}]");
        EXPECT_TRUE(ws.readText().startsWith("42/rt,[\"time\""));
        ws.sendFrame(1, "42/rt,[\"nothing\",{}]");
        // The unknown event is sent last, so once its failure is traced the lines of the earlier
        // messages must be there as well, or will not come.
        ASSERT_TRUE(testsupport::eventually([] { return pagerecorder::anyLineContains("invoke failed"); }))
            << "failures are traced whatever the rules: " << c.rules;
        EXPECT_EQ(pagerecorder::anyLineContains(" message: 2probe"), c.traced) << c.rules;
        EXPECT_EQ(pagerecorder::anyLineContains("invoke /rt.getTime()"), c.traced) << c.rules;
    }
    // The rules hold for the whole process and are reset for the tests after this one.
    QLoggingCategory::setFilterRules(QString());
}

// A round of ten thousand values changes ten thousand records at once: far more changes than a
// thread's queue of posted messages holds wait for the runtime records, and the station still ends.
TEST_F(ChannelOnTheStation, ClientsWithTenThousandSubscriptionsEachKeepTheirPingsWhileValuesFlow)
{
    constexpr int kCount = 10000;
    // The numbers run from 10 to 10009, clear of the fixture's parameters 1 to 3 and within 16
    // bits.
    for (int n = 10; n < 10 + kCount; ++n)
        addParameter(std::uint16_t(n), DescribeParameter::Type::Analog, QStringLiteral("Load %1").arg(n));
    // The limit on the subscriptions of one connection is set to just what each client needs.
    start(",\"maxSubscriptions\":" + QByteArray::number(kCount));
    QJsonArray gids;
    for (int n = 10; n < 10 + kCount; ++n)
        gids.append(QStringLiteral("1.%1").arg(n));
    // Two clients of every parameter, the second subscribing while the first already receives;
    // each pings twice a second.
    NodePeer peers[2];
    int subscribed[2] = {-1, -1};
    for (int i = 0; i < 2; ++i) {
        // The arguments after the list are the posts and the milliseconds between pings.
        peers[i].load(url(), gids, 524288, 500);
        subscribed[i] = peers[i].waitForEvent("subscribed", 0, 600000);
        ASSERT_GE(subscribed[i], 0) << "every subscription of client " << i << " is answered";
        // The client reports how many subscriptions were answered.
        EXPECT_EQ(peers[i].event(subscribed[i]).value("n").toInt(), kCount);
    }
    int sources = 0;
    server.onThread([&] { sources = static_cast<SocketIo*>(server.startUp()->socketIo())->rtController()->sourceCount(); });
    // There are 20000 subscriptions by now, yet the two clients share each parameter's source.
    EXPECT_EQ(sources, kCount) << "one value source per parameter for both clients";

    // Rounds of a change of every parameter, each once the clients have had the one before, until
    // every client has had five rounds and ten answers to its pings since it subscribed.
    auto tally = [&](int i, const char* member) {
        // Searches backwards for the newest count. A "disconnect" met first gives -1, and 0 means
        // that no count has come yet.
        const QList<QJsonObject> events = peers[i].events();
        for (int k = events.size() - 1; k >= 0; --k) {
            if (events.at(k).value("ev") == "disconnect")
                return -1;
            if (events.at(k).value("ev") == "tally")
                return events.at(k).value(member).toInt();
        }
        return 0;
    };
    bool done = false;
    for (std::uint32_t round = 1; round <= 200 && !done; ++round) {
        for (int n = 10; n < 10 + kCount; ++n)
            ASSERT_TRUE(station->fire(std::uint16_t(n), double(round), ticksOf(kTime + round))) << n;
        // The counts add up over the rounds, so after round 3 each client must have had at least
        // 30000 values. A lost client ends the wait too, and the two checks after it then say
        // which one it was.
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                return tally(0, "values") < 0 || tally(1, "values") < 0 ||
                       (tally(0, "values") >= int(round) * kCount && tally(1, "values") >= int(round) * kCount);
            },
            std::chrono::seconds(300)))
            << "round " << round << " reaches both clients";
        ASSERT_GE(tally(0, "values"), 0) << "client 0 stays connected";
        ASSERT_GE(tally(1, "values"), 0) << "client 1 stays connected";
        // Both conditions count: enough rounds to load the connections, and enough pongs to show
        // that the pings were answered under that load.
        done = round >= 5 && tally(0, "pongs") >= 10 && tally(1, "pongs") >= 10;
    }
    EXPECT_TRUE(done) << "pongs " << tally(0, "pongs") << " and " << tally(1, "pongs");
}

namespace {

// A Qt message handler is a plain function pointer and cannot capture anything, so the count and
// the previous handler have to be globals.
int g_notOpenWarnings = 0;
QtMessageHandler g_previousHandler = nullptr;

// Counts the warnings that Qt prints for a read on a closed device and passes each message on, so
// that other recorders still see it.
void countNotOpen(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text.contains(QLatin1String("device not open")))
        ++g_notOpenWarnings;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}

} // namespace

// After close() the guard must report no bytes, because a reader that loops while bytes are
// available would otherwise read from a closed device again and again.
TEST(FrameGuardSocketTest, AClosedGuardHasNothingToReadThoughFramesWereWaiting)
{
    application();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(listener.waitForNewConnection(10000));
    QTcpSocket* real = listener.nextPendingConnection();
    ASSERT_TRUE(client.waitForConnected(10000));
    client.write("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    // Forty masked text frames of 1000 bytes (a zero mask keeps the payload as it is).
    QByteArray frames;
    for (int i = 0; i < 40; ++i)
        frames += QByteArray::fromHex("81fe03e800000000") + QByteArray(1000, 'x');
    client.write(frames);
    client.flush();
    auto* guard = new FrameGuardSocket(real, 64 * 1024, nullptr);
    QByteArray head;
    ASSERT_TRUE(testsupport::eventually([&] {
        // The sockets live in this thread and get their data through its event loop, which does
        // not run by itself inside a test.
        QCoreApplication::processEvents();
        head += guard->readAll();
        // The frames were sent together with the request. The text can end in the blank line only
        // if the guard holds them back until it is released.
        return head.endsWith("\r\n\r\n");
    }));
    guard->release();
    ASSERT_TRUE(testsupport::eventually([&] {
        QCoreApplication::processEvents();
        return guard->bytesAvailable() >= frames.size();
    }));
    char two[2];
    // Two bytes are just the start of a frame's head, so the guard is closed with a frame half
    // read and the rest still waiting.
    ASSERT_EQ(guard->read(two, 2), 2) << "a reader has begun a frame";

    g_notOpenWarnings = 0;
    // Installed before close(), so that warnings from the closing itself are counted too.
    g_previousHandler = qInstallMessageHandler(countNotOpen);
    guard->close();
    EXPECT_EQ(guard->bytesAvailable(), 0) << "nothing is left to read once closed";
    // A reader that reads while bytes are available stops at once.
    int reads = 0;
    // The bound of 100 turns a loop that would never end into a failing count.
    while (guard->bytesAvailable() > 0 && reads < 100) {
        guard->read(two, 2);
        ++reads;
    }
    // Lets queued calls run while the counting handler is still in place, as a late read would
    // come from one of them.
    QCoreApplication::processEvents();
    qInstallMessageHandler(g_previousHandler);
    EXPECT_EQ(reads, 0);
    EXPECT_EQ(g_notOpenWarnings, 0) << "no read on a device that is not open";
    delete guard;
}

// A connection may still be sending when its guard is deleted and then lives on by itself. It must
// not outlive its thread, which would leave nobody to finish or delete it.
TEST(FrameGuardSocketTest, AConnectionLetGoIsFreedWhenItsThreadEndsFirst)
{
    application();
    QTcpServer listener;
    ASSERT_TRUE(listener.listen(QHostAddress::LocalHost));
    QTcpSocket client; // connects and then reads nothing
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    ASSERT_TRUE(listener.waitForNewConnection(10000));
    QTcpSocket* real = listener.nextPendingConnection();
    ASSERT_TRUE(client.waitForConnected(10000));
    // The listener is the socket's parent, and Qt does not move an object that has a parent to
    // another thread.
    real->setParent(nullptr);
    QThread thread;
    real->moveToThread(&thread);
    // Becomes null when the socket is destroyed, which is how the test sees the end of an object
    // it no longer owns.
    QPointer<QTcpSocket> watched(real);
    thread.start();
    QSemaphore closed;
    // Queued to the socket's own thread, since the guard must be created, used and deleted where
    // the socket lives.
    QMetaObject::invokeMethod(
        real,
        [real, &closed] {
            auto* guard = new FrameGuardSocket(real, 64 * 1024, nullptr);
            // More than the connection's buffers hold while the client does not read: the
            // connection is still closing when the guard lets it go.
            guard->write(QByteArray(32 * 1024 * 1024, 'x'));
            guard->disconnectFromHost();
            delete guard;
            closed.release();
        },
        Qt::QueuedConnection);
    // Waits until the guard is gone; the semaphore is a local that the other thread uses by
    // reference.
    ASSERT_TRUE(closed.tryAcquire(1, 60000));
    // The 32 MiB cannot have gone out to a client that reads nothing, so the socket must still
    // exist here.
    EXPECT_FALSE(watched.isNull()) << "the connection still closes on its own after the guard";
    // Ends the event loop the connection was closing in. Only after wait() has returned is the
    // thread through with its clean-up and the pointer worth checking.
    thread.quit();
    ASSERT_TRUE(thread.wait(60000));
    EXPECT_TRUE(watched.isNull()) << "a connection let go is freed with its thread, not left behind";
}
