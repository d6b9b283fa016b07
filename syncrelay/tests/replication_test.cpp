// A master ("host1") and two slaves ("host2", "host3") as processes of their own, each with its
// own project folder, through a Mosquitto broker of the test's own that refuses forged senders.
// This process is the client station "st05".
#include "platform/servicepoint/tests/testing.h"
#include "platform/servicepoint/wire.h"
#include "platform/win/cmdline.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/environment/projectenv.h"
#include "syncrelay/tests/blockpeers.h"
#include "syncrelay/tests/multitudepy.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>

#include <csignal>

using namespace std::chrono_literals;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;
using namespace blockpeers;

namespace {

QString stationFolder(const std::string& name)
{
    return QString::fromStdString(testenv::root() + "/" + name);
}

// The records of the saved file of `key` in a station's folder, as "section/id=data" (hex), or
// empty when there is no readable file.
QStringList savedRecords(const std::string& station, const QString& key)
{
    const QString folder = stationFolder(station) + QStringLiteral("/Multitude");
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.multitude")}, QDir::Files)) {
        const QJsonObject file = multitudepy::read(folder + QLatin1Char('/') + name, false);
        if (!file.value("ok").toBool() || file.value("key").toString() != key)
            continue;
        QStringList out;
        for (const QJsonValue& s : file.value("sections").toArray())
            for (const QJsonValue& i : s.toObject().value("items").toArray())
                out << s.toObject().value("name").toString() + QLatin1Char('/') +
                           QString::number(i.toObject().value("id").toInt()) + QLatin1Char('=') +
                           QString::fromLatin1(QByteArray::fromHex(i.toObject().value("data").toString().toLatin1()));
        return out;
    }
    return {};
}

QByteArray fileOf(const std::string& station, const QString& name)
{
    QFile f(stationFolder(station) + QStringLiteral("/Multitude/") + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every multitude file of a station (saved files and local copies) parses whole. Files are only
// ever renamed whole onto these names, so this holds at any moment, also while the station runs or
// right after it was killed.
void expectEveryFileParses(const std::string& station)
{
    const QString folder = stationFolder(station) + QStringLiteral("/Multitude");
    for (const QString& name : QDir(folder).entryList(QDir::Files)) {
        if (!name.endsWith(QStringLiteral(".multitude")) && !name.endsWith(QStringLiteral(".multitude##")))
            continue;
        const QJsonObject file = multitudepy::read(folder + QLatin1Char('/') + name, false);
        EXPECT_TRUE(file.value("ok").toBool()) << station << "/" << name.toStdString() << ": "
                                               << file.value("error").toString().toStdString();
    }
}

// Temporaries in a station's folder: of multitude files being written (hidden ones of the
// whole-file writer and "temp__" ones) and of records being received in blocks ("temp__" ones).
QStringList temporaries(const std::string& station)
{
    QStringList out;
    const QString folder = stationFolder(station) + QStringLiteral("/Multitude");
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden))
        if ((name.startsWith(QLatin1Char('.')) && name.contains(QStringLiteral(".multitude"))) ||
            name.startsWith(QStringLiteral("temp__")))
            out << folder + QLatin1Char('/') + name;
    return out;
}

struct Replication : ::testing::Test {
    void SetUp() override
    {
        win::setCommandLine("program /nameinst=st05 /project=prj");
        runtime::resetProjectEnvironment();
        ASSERT_TRUE(testsupport::clearStationSettings());
        ASSERT_TRUE(broker.start());
        ASSERT_TRUE(testsupport::useBroker(broker.port(), broker.passwordFile()));
        ::setenv("ULVO_TIME_SCALE", "20", 1);
    }
    void TearDown() override
    {
        for (auto& [name, child] : stations) {
            child->writeLine("quit");
            std::string line;
            child->readUntil([](const std::string& l) { return l == "CLOSED"; }, line, 30s);
        }
        stations.clear();
        ::unsetenv("ULVO_TIME_SCALE");
        EXPECT_TRUE(testsupport::clearStationSettings());
        // The component registry's check thread must not outlive the test: at the end of the
        // process it would read the platform's state while that is torn down.
        runtime::destroyComponentRegistry();
    }
    void startStation(const std::string& name, const std::string& master, const std::string& extra = {})
    {
        const QString folder = stationFolder(name);
        QDir().mkpath(folder);
        const std::string line = "program /nameinst=" + name + " /project=prj /pathinstance=" + folder.toStdString();
        std::string options = "/Device=SyncRelay /trace=1";
        if (!master.empty())
            options += " /master=" + master;
        options += extra;
        auto child = std::make_unique<sptest::Child>(SYNCRELAY_HOST,
                                                     std::vector<std::string>{"--line", line, "--options", options});
        std::string out;
        ASSERT_TRUE(child->readUntil([](const std::string& l) { return l == "READY"; }, out, 60s)) << name;
        stations[name] = std::move(child);
    }
    // Sends until an answer that begins with `prefix` comes after the request (every `every`
    // again, for a minute, for requests that may be repeated).
    bool ask(RouterPeer& peer, const std::string& host, const std::string& data, const std::string& body,
             const std::string& prefix, PeerMessage* answer = nullptr, bool repeat = false,
             std::chrono::milliseconds every = 500ms)
    {
        const std::size_t before = peer.messages().size();
        auto found = [&] {
            const std::vector<PeerMessage> all = peer.messages();
            for (std::size_t i = before; i < all.size(); ++i)
                if (all[i].data.rfind(prefix, 0) == 0 && all[i].senderHost == host) {
                    if (answer)
                        *answer = all[i];
                    return true;
                }
            return false;
        };
        const int rounds = repeat ? static_cast<int>(std::chrono::milliseconds(60s) / every) : 1;
        for (int round = 0; round < rounds; ++round) {
            peer.send(host, "SyncRelay", data, peer.context(), body);
            if (testsupport::eventually(found, repeat ? every : 30s))
                return true;
        }
        return false;
    }
    // Waits until the device of `host` answers. A request sent before a restarted station is on
    // the broker is lost: the enumeration, which changes nothing, is sent again every 100 ms.
    bool reachable(RouterPeer& peer, const std::string& host)
    {
        return ask(peer, host, "cmd=enumMult&adr=", "", "cmd=enumMult", nullptr, true, 100ms);
    }
    // Kills the slave "host2" at once: its file of "m" must hold `want` and every file parse.
    void killSlaveAndExpect(const QStringList& want, const char* what)
    {
        stations["host2"]->kill(SIGKILL);
        stations.erase("host2");
        EXPECT_EQ(savedRecords("host2", "m"), want) << what;
        expectEveryFileParses("host2");
    }
    // A master "host1" holding the multitude "m" of one section "s" with `items`, and its slave
    // "host2", both with their store and peer timers stretched far beyond a test (every 15,000 s),
    // so that no tick writes what the test looks for.
    void startPairWithoutTicks(const QJsonArray& items)
    {
        const QString masterFolder = stationFolder("host1") + QStringLiteral("/Multitude");
        QDir().mkpath(masterFolder);
        multitudepy::write(QJsonObject{{"key", "m"},
                                       {"sections", QJsonArray{QJsonObject{{"name", "s"}, {"count", items.size()}, {"items", items}}}}},
                           masterFolder + QStringLiteral("/0__m.multitude"));
        ::setenv("ULVO_TIME_SCALE", "0.001", 1);
        startStation("host1", "");
        startStation("host2", "host1");
        ::setenv("ULVO_TIME_SCALE", "20", 1);
    }

    sptest::Broker broker;
    std::map<std::string, std::unique_ptr<sptest::Child>> stations;
};

bool connected(const PeerMessage& m)
{
    return m.isLoopEvent() && m.data.find("event=onconnect") != std::string::npos &&
           m.data.find("result=1") != std::string::npos;
}

} // namespace

TEST_F(Replication, AChangeOnOneSlaveReachesTheMasterFileAndTheOtherSlavesSubscriber)
{
    startStation("host1", "");
    startStation("host2", "host1");
    startStation("host3", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(reachable(client, "host2"));
    ASSERT_TRUE(reachable(client, "host3"));

    // A subscriber on slave B: the slave subscribes at its master and passes the answer on.
    ASSERT_TRUE(ask(client, "host3", "cmd=openSubsData&name=sub&adr=m", "", "cmd=openSubsData&name=sub&adr=m"));

    // A change on slave A goes to the master, which stores it and tells slave B.
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/0", "hello", "cmd=addData", &answer));
    EXPECT_EQ(answer.data, "cmd=addData&adr=m/s/0");
    PeerMessage pushed;
    ASSERT_TRUE(client.waitFor(
        [](const PeerMessage& m) { return m.senderHost == "host3" && m.data.rfind("cmd=addData&name=sub&adr=m/s/0", 0) == 0; },
        60s, &pushed))
        << "the subscriber on slave B hears of the change";
    EXPECT_EQ(pushed.body, "hello");

    // The master's file and slave B's copy hold it after their store passes.
    EXPECT_TRUE(testsupport::eventually([] { return savedRecords("host1", "m") == QStringList{"s/0=hello"}; }, 60s));
    EXPECT_TRUE(testsupport::eventually([] { return savedRecords("host3", "m") == QStringList{"s/0=hello"}; }, 60s));
    EXPECT_TRUE(testsupport::eventually([] { return savedRecords("host2", "m") == QStringList{"s/0=hello"}; }, 60s));

    // getData on slave B asks the master and answers from what came back.
    ASSERT_TRUE(ask(client, "host3", "cmd=getData&adr=m/s/0", "", "cmd=getData&adr=m/s/0", &answer));
    EXPECT_EQ(answer.body, "hello");
}

TEST_F(Replication, ASilentMasterIsOfflineAndOnItsReturnTheSlavesSubscribeAgain)
{
    startStation("host1", "");
    startStation("host2", "host1");
    startStation("host3", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    for (const char* host : {"host1", "host2", "host3"})
        ASSERT_TRUE(reachable(client, host)) << host;
    ASSERT_TRUE(ask(client, "host3", "cmd=openSubsData&name=sub&adr=m", "", "cmd=openSubsData&name=sub&adr=m"));
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/0", "one", "cmd=addData&adr=m/s/0"));
    ASSERT_TRUE(client.waitFor([](const PeerMessage& m) { return m.senderHost == "host3" && m.body == "one"; }, 60s));
    ASSERT_TRUE(testsupport::eventually([] { return savedRecords("host1", "m") == QStringList{"s/0=one"}; }, 60s));

    stations["host1"]->kill(SIGKILL);
    stations.erase("host1");
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/1", "two", "ERROR=17", &answer));
    EXPECT_EQ(answer.data, "ERROR=17&cmd=addData&adr=m/s/1&msg=Offline Master=host1");
    ASSERT_TRUE(ask(client, "host3", "cmd=getData&adr=m/s/0", "", "cmd=getData&adr=m/s/0", &answer))
        << "getData is answered from the slave's own copy";
    EXPECT_EQ(answer.body, "one");

    // The master comes back with a new session: slave B subscribes again, changes flow again. Slave
    // B's subscription reaches the master with its next keep-alive: changes are made until one
    // reaches B's subscriber.
    startStation("host1", "");
    int id = 10;
    bool pushed = false;
    for (; id < 100 && !pushed; ++id) {
        const std::string data = "cmd=addData&adr=m/s/" + std::to_string(id);
        if (!ask(client, "host2", data, "three", "cmd=addData&adr=m/s/" + std::to_string(id), nullptr, true))
            continue;
        pushed = client.waitFor(
            [&](const PeerMessage& m) {
                return m.senderHost == "host3" && m.data == "cmd=addData&name=sub&adr=m/s/" + std::to_string(id) &&
                       m.body == "three";
            },
            2s);
    }
    ASSERT_TRUE(pushed) << "slave B's subscriber hears of changes again";
    EXPECT_TRUE(testsupport::eventually(
        [] { return savedRecords("host1", "m").contains("s/0=one"); }, 60s)) << "the master kept its file";
}


TEST_F(Replication, KilledAtRandomMomentsEveryFileParsesAfterRestartAndTheCopiesConverge)
{
    startStation("host1", "");
    startStation("host2", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(reachable(client, "host2"));
    std::mt19937 random(20240611);
    int id = 0;
    for (const std::string victim : {"host2", "host1"}) {
        for (int round = 0; round < 20; ++round) {
            for (int k = 0; k < 20; ++k, ++id)
                client.send("host2", "SyncRelay", "cmd=addData&adr=m/s/" + std::to_string(id), client.context(),
                            std::string(100 + id % 50, char('a' + id % 26)));
            // A record in a file of its own, relayed through the slave in two blocks.
            const std::string blocks = "cmd=addData&block=1&adr=m/b/" + std::to_string(id);
            const std::string name = "r" + std::to_string(id) + ".bin";
            client.send("host2", "SyncRelay", blocks, client.context(),
                        dataPacket(name, 2, 0, std::string(10240, char('a' + id % 26))));
            client.send("host2", "SyncRelay", blocks, client.context(), dataPacket(name, 2, 1, "end"));
            std::this_thread::sleep_for(std::chrono::milliseconds(random() % 900));
            stations[victim]->kill(SIGKILL);
            stations.erase(victim);
            expectEveryFileParses(victim);
            const QStringList left = temporaries(victim);
            startStation(victim, victim == "host1" ? "" : "host1");
            ASSERT_TRUE(reachable(client, victim)) << victim << " round " << round;
            expectEveryFileParses(victim);
            for (const QString& path : left)
                EXPECT_FALSE(QFileInfo::exists(path)) << "the restart leaves no temporary behind: " << path.toStdString();
        }
    }
    // The slave takes the whole multitude again through a subscription; then both copies agree.
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(ask(client, "host2", "cmd=openSubsData&name=all&adr=m", "", "cmd=openSubsData&name=all&adr=m",
                    nullptr, true));
    QStringList master;
    ASSERT_TRUE(testsupport::eventually(
        [&] {
            master = savedRecords("host1", "m");
            return !master.isEmpty() && savedRecords("host2", "m") == master;
        },
        180s)) // the records in files come to the slave block by block, each a round trip
        << "master " << master.size() << " records, slave " << savedRecords("host2", "m").size() << ": "
        << [&] {
               QStringList slave = savedRecords("host2", "m");
               QStringList differ;
               for (const QString& r : master)
                   if (!slave.contains(r))
                       differ << QStringLiteral("master only ") + r.left(40);
               for (const QString& r : slave)
                   if (!master.contains(r))
                       differ << QStringLiteral("slave only ") + r.left(40);
               return differ.join(QStringLiteral("; ")).toStdString();
           }();
    EXPECT_GT(master.size(), 100);
    // A record in a file is whole wherever it is named.
    int files = 0;
    for (const QString& record : master) {
        if (!record.startsWith(QStringLiteral("b/")) || !record.endsWith(QStringLiteral(".bin")))
            continue;
        ++files;
        const int id = record.mid(2, record.indexOf(QLatin1Char('=')) - 2).toInt();
        const QString name = QStringLiteral("m_b_%1__r%1.bin").arg(id);
        const std::string expected = std::string(10240, char('a' + id % 26)) + "end";
        EXPECT_TRUE(fileOf("host1", name).toStdString() == expected) << name.toStdString();
        EXPECT_TRUE(testsupport::eventually([&] { return fileOf("host2", name).toStdString() == expected; }, 60s))
            << name.toStdString() << " on the slave";
    }
    EXPECT_GT(files, 0);
}

// A fresh slave's first copy of a multitude goes to its disk as soon as its master's answer is
// whole, not at the next tick of its store timer: killed right after, the slave keeps every record.
// The stations' timers are stretched far beyond the test, so no tick can have written it.
TEST_F(Replication, AFreshSlavesFirstCopyIsOnItsDiskOnceWholeAndOutlivesAKill)
{
    constexpr int kRecords = 3000; // an answer of several chunks
    auto dataOf = [](int id) { return QByteArray::number(id) + ':' + QByteArray(60 + id % 40, char('a' + id % 26)); };
    QJsonArray items;
    QStringList want;
    for (int id = 0; id < kRecords; ++id) {
        items.append(QJsonObject{{"id", id}, {"marker", false}, {"data", QString::fromLatin1(dataOf(id).toHex())}});
        want << QStringLiteral("s/%1=").arg(id) + QString::fromLatin1(dataOf(id));
    }
    startPairWithoutTicks(items);
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(reachable(client, "host2"));

    ASSERT_TRUE(ask(client, "host2", "cmd=openSubsData&name=all&block=51200&adr=m", "", "cmd=openSubsData&name=all"));
    EXPECT_TRUE(testsupport::eventually([&] { return savedRecords("host2", "m") == want; }, 60s))
        << "the slave's file holds " << savedRecords("host2", "m").size() << " of " << kRecords << " records";

    killSlaveAndExpect(want, "the killed slave's file keeps the whole copy");
}

// Records a master pushes to its slave one by one reach the slave's disk once the burst is handled,
// not at the next tick of its store timer: killed then, the slave keeps every change. The
// stations' timers are stretched far beyond the test, so no tick can have written them.
TEST_F(Replication, ChangesAMasterPushesAreOnTheSlavesDiskSoonAndOutliveAKill)
{
    constexpr int kRecords = 1000;
    constexpr int kChanged = 100;
    auto dataOf = [](int id, int version) {
        return QByteArray::number(version) + ':' + QByteArray::number(id) + ':' + QByteArray(40 + id % 30, char('a' + id % 26));
    };
    QJsonArray items;
    for (int id = 0; id < kRecords; ++id)
        items.append(QJsonObject{{"id", id}, {"marker", false}, {"data", QString::fromLatin1(dataOf(id, 0).toHex())}});
    startPairWithoutTicks(items);
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(reachable(client, "host2"));
    ASSERT_TRUE(ask(client, "host2", "cmd=openSubsData&name=all&block=51200&adr=m", "", "cmd=openSubsData&name=all"));
    ASSERT_TRUE(testsupport::eventually([&] { return savedRecords("host2", "m").size() == kRecords; }, 60s))
        << "the slave's first copy";

    // Two bursts: the second comes while the slave may still be writing the first.
    QStringList want;
    for (int id = 0; id < kRecords; ++id)
        want << QStringLiteral("s/%1=").arg(id) + QString::fromLatin1(dataOf(id, 0));
    for (int version = 1; version <= 2; ++version) {
        for (int n = 0; n < kChanged; ++n) {
            const int id = (n * 7 + version) % kRecords;
            client.send("host1", "SyncRelay", "cmd=changeData&adr=m/s/" + std::to_string(id), client.context(),
                        dataOf(id, version).toStdString());
            want[id] = QStringLiteral("s/%1=").arg(id) + QString::fromLatin1(dataOf(id, version));
        }
    }
    EXPECT_TRUE(testsupport::eventually([&] { return savedRecords("host2", "m") == want; }, 60s))
        << "the slave's file does not hold every pushed change";

    killSlaveAndExpect(want, "the killed slave's file keeps every change");
}

namespace {

// A record as a router would put it on the broker, with the sender and texts the test chooses.
std::string wireRecord(const std::string& fromHost, const std::string& fromService, const std::string& data,
                       const std::string& context, const std::string& body = {})
{
    servicepoint::wire::Record r{servicepoint::wire::Kind::Message, {}};
    r.message.fromHost = fromHost;
    r.message.fromService = fromService;
    r.message.data = data;
    r.message.context = context;
    r.message.body = body;
    return servicepoint::wire::encode(r);
}

} // namespace

TEST_F(Replication, AStationThatBreaksTheRulesIsRefused)
{
    startStation("host1", "");
    // Slave A admits only the client station and its master.
    startStation("host2", "host1", " /peers=st05,host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(reachable(client, "host2"));
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/0", "real", "cmd=addData&adr=m/s/0"));

    // "host3" has a login of its own and no router: it publishes whatever it likes.
    sptest::RawMqtt rogue(broker.port(), "host3", broker.passwordFile());
    ASSERT_TRUE(rogue.connected());
    // Under the master's name: the broker refuses the topic.
    rogue.publish("servicepoint/host2/SyncRelay/host1",
                  wireRecord("host1", "SyncRelay", "cmd=addData&adr=m/s/1", "host=host1&service=SyncRelay&asMst=1", "forged"));
    // As itself with a context that names the master: not in the allow-list, refused.
    rogue.publish("servicepoint/host2/SyncRelay/host3",
                  wireRecord("host3", "SyncRelay", "cmd=addData&adr=m/s/2", "host=host1&service=SyncRelay&toWB=1", "forged"));
    rogue.publish("servicepoint/host2/SyncRelay/host3",
                  wireRecord("host3", "client", "cmd=useMult&master=host3&adr=x&alias=y", "host=host2&service=client"));
    rogue.publish("servicepoint/host2/SyncRelay/host3",
                  wireRecord("host3", "client", "cmd=terminate&adr=", "host=host2&service=client"));
    // The slave still runs and holds only the real record.
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/3", "after", "cmd=addData&adr=m/s/3"));
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "host2", "cmd=enumMult&adr=", "", "cmd=enumMult", &answer));
    EXPECT_EQ(answer.body, "m") << "no multitude bound for the rogue";
    EXPECT_TRUE(testsupport::eventually(
        [] { return savedRecords("host2", "m") == (QStringList{"s/0=real", "s/3=after"}); }, 60s));
    const QStringList master = savedRecords("host1", "m");
    EXPECT_FALSE(master.contains("s/1=forged"));
    EXPECT_FALSE(master.contains("s/2=forged"));
}

namespace {

// The owner of a device run in this process.
struct LocalOwner : CUlvoComDevice {
    LocalOwner() : CUlvoComDevice(CUlvoComDevice::Flavor::Core) {}
    void NtfOwner_Initialized() override { initialised = true; }
    std::atomic<bool> initialised{false};
};

} // namespace

TEST_F(Replication, UseMultBindsAMastersMultitudeAndFollowsItUnderItsLocalName)
{
    startStation("host1", "");
    // This process is the station st05 with a device of its own, not a slave of anybody.
    const QString folder = stationFolder("st05");
    QDir().mkpath(folder);
    const std::string line = "program /nameinst=st05 /project=prj /pathinstance=" + folder.toStdString();
    win::setCommandLine(line.c_str());
    runtime::resetProjectEnvironment();
    ::setenv("ULVO_TIME_SCALE", "20", 1);
    CDllDevice library;
    ASSERT_TRUE(library.Create("SyncRelay", nullptr, nullptr, DirectCommonPage));
    UlvoRegister("SyncRelay");
    LocalOwner owner;
    std::strncpy(owner.Describe().localOptions, "/Device=SyncRelay /trace=1", sizeof owner.Describe().localOptions - 1);
    ASSERT_TRUE(owner.OpenInner("SyncRelay"));
    ASSERT_TRUE(testsupport::eventually([&] { return owner.initialised.load(); }));
    {
        ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
        RouterPeer client(entry.attacher(), "client", "st05");
        ASSERT_TRUE(client.waitFor(connected, 60s));
        ASSERT_TRUE(reachable(client, "host1"));
        ASSERT_TRUE(reachable(client, "st05"));
        ASSERT_TRUE(ask(client, "host1", "cmd=addData&adr=m/s/0", "from master", "cmd=addData&adr=m/s/0"));

        PeerMessage answer;
        ASSERT_TRUE(ask(client, "st05", "cmd=useMult&master=host1&adr=m&alias=local", "", "cmd=useMult", &answer));
        EXPECT_EQ(answer.data, "cmd=useMult&master=host1&adr=m&alias=local");
        ASSERT_TRUE(ask(client, "st05", "cmd=openSubsData&name=sub&adr=local", "", "cmd=openSubsData&name=sub&adr=local"));
        PeerMessage first;
        ASSERT_TRUE(client.waitFor([](const PeerMessage& m) { return m.data == "cmd=getData&adr=local/s/0"; }, 60s, &first))
            << "the subscriber gets the master's records under the local name";
        EXPECT_EQ(first.body, "from master");

        ASSERT_TRUE(ask(client, "host1", "cmd=addData&adr=m/s/1", "pushed", "cmd=addData&adr=m/s/1"));
        PeerMessage pushed;
        ASSERT_TRUE(client.waitFor(
            [](const PeerMessage& m) { return m.senderHost == "st05" && m.data.rfind("cmd=addData&name=sub&adr=local/s/1", 0) == 0; },
            60s, &pushed));
        EXPECT_EQ(pushed.body, "pushed");
        EXPECT_TRUE(testsupport::eventually(
            [] { return savedRecords("st05", "host1::m") == (QStringList{"s/0=from master", "s/1=pushed"}); }, 60s))
            << "kept in the file of the key host1::m";
    }
    owner.CloseInner();
    owner.ReleaseInnerDevice();
    runtime::destroyComponentRegistry(); // its check thread stops before the library goes
    library.Release(1);
}

namespace {

// The block of a data packet for `name` with index `index`, or false.
bool blockOf(const std::string& p, const std::string& name, std::uint32_t index, std::uint32_t count, std::string& block)
{
    if (p.size() < 19 || p.compare(0, 17, "?type=blockCat\r\nD") != 0 || getBE(p, 17, 2) != name.size() ||
        p.compare(19, name.size(), name) != 0 || p.size() < 19 + name.size() + 12)
        return false;
    const std::size_t at = 19 + name.size();
    if (getBE(p, at, 4) != count || getBE(p, at + 8, 4) != index || getBE(p, at + 4, 4) != p.size() - at - 12)
        return false;
    block = p.substr(at + 12);
    return true;
}


} // namespace

TEST_F(Replication, ARecordInAFileReachesTheSlaveAndItsSubscriberInBlocks)
{
    startStation("host1", "");
    startStation("host2", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host1"));
    ASSERT_TRUE(reachable(client, "host2"));
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=f/s/0", "small", "cmd=addData&adr=f/s/0"));
    ASSERT_TRUE(ask(client, "host2", "cmd=openSubsData&name=sub&adr=f", "", "cmd=openSubsData&name=sub&adr=f"));
    // The slave's subscription at its master is in place once a change on the master reaches the
    // subscriber on the slave.
    bool pushed = false;
    for (int id = 10; id < 60 && !pushed; ++id) {
        const std::string address = "cmd=addData&adr=f/s/" + std::to_string(id);
        if (!ask(client, "host1", address, "probe", address, nullptr, true))
            continue;
        pushed = client.waitFor(
            [&](const PeerMessage& m) {
                return m.senderHost == "host2" && m.data == "cmd=addData&name=sub&adr=f/s/" + std::to_string(id);
            },
            2s);
    }
    ASSERT_TRUE(pushed);

    // A 25,000-byte record in a file of its own is written to the master in three blocks.
    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += static_cast<char>(i * 13 + 1);
    for (int block = 0; block < 3; ++block)
        ASSERT_TRUE(ask(client, "host1", "cmd=addData&block=1&adr=f/s/2",
                        dataPacket("big.bin", 3, block, file.substr(static_cast<std::size_t>(block) * 10240, 10240)),
                        "cmd=addData&block=1&adr=f/s/2"));

    // The master sends it to the slave by block transfer; the slave keeps it in a file of its own
    // and sends it to its subscriber the same way.
    std::string received;
    std::vector<std::size_t> lengths;
    for (std::uint32_t round = 0; round < 3; ++round) {
        std::string block;
        ASSERT_TRUE(client.waitFor(
            [&](const PeerMessage& m) {
                return m.senderHost == "host2" && m.data == "cmd=addData&block=1&adr=f/s/2" &&
                       blockOf(m.body, "big.bin", round, 3, block);
            },
            60s))
            << "block " << round << " from the slave";
        lengths.push_back(block.size());
        received += block;
        client.send("host2", "SyncRelay", "cmd=addData&block=1&adr=f/s/2", client.context(),
                    round < 2 ? statusPacket(2, static_cast<std::int32_t>(round)) : statusPacket(0, 0));
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{10240, 10240, 4520}));
    EXPECT_TRUE(received == file);
    EXPECT_TRUE(fileOf("host2", QStringLiteral("f_s_2__big.bin")).toStdString() == file);
    EXPECT_TRUE(fileOf("host1", QStringLiteral("f_s_2__big.bin")).toStdString() == file);
    EXPECT_TRUE(testsupport::eventually(
        [] { return savedRecords("host2", "f").contains(QStringLiteral("s/2=big.bin")); }, 60s))
        << "the slave's file names the record's file";

    // getData on the slave asks the master, whose copy comes to the slave in blocks; the asker gets
    // the record from the slave once it is whole there.
    RouterPeer asker(entry.attacher(), "client2", "st05");
    ASSERT_TRUE(asker.waitFor(connected, 60s));
    asker.send("host2", "SyncRelay", "cmd=getData&adr=f/s/2", asker.context());
    received.clear();
    for (std::uint32_t round = 0; round < 3; ++round) {
        std::string block;
        ASSERT_TRUE(asker.waitFor(
            [&](const PeerMessage& m) {
                return m.senderHost == "host2" && m.data == "cmd=getData&block=1&adr=f/s/2" &&
                       blockOf(m.body, "big.bin", round, 3, block);
            },
            60s))
            << "getData block " << round;
        received += block;
        asker.send("host2", "SyncRelay", "cmd=getData&block=1&adr=f/s/2", asker.context(),
                   round < 2 ? statusPacket(2, static_cast<std::int32_t>(round)) : statusPacket(0, 0));
    }
    EXPECT_TRUE(received == file);
}

TEST_F(Replication, ARecordInAFileWrittenThroughASlaveReachesTheMasterAndASecondWriterTakesItOver)
{
    startStation("host1", "");
    startStation("host2", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer writer(entry.attacher(), "client", "st05");
    RouterPeer second(entry.attacher(), "client2", "st05");
    ASSERT_TRUE(writer.waitFor(connected, 60s));
    ASSERT_TRUE(second.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(writer, "host1"));
    ASSERT_TRUE(reachable(writer, "host2"));
    ASSERT_TRUE(ask(writer, "host2", "cmd=addData&adr=f/s/0", "small", "cmd=addData&adr=f/s/0"));

    // Three blocks through the slave: each answered with the master's status.
    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += static_cast<char>(i * 17 + 9);
    const std::string expected[] = {statusPacket(2, 0), statusPacket(2, 1), statusPacket(0, 0)};
    for (int block = 0; block < 3; ++block) {
        PeerMessage answer;
        ASSERT_TRUE(ask(writer, "host2", "cmd=addData&block=1&adr=f/s/5",
                        dataPacket("rel.bin", 3, block, file.substr(static_cast<std::size_t>(block) * 10240, 10240)),
                        "cmd=addData&block=1&adr=f/s/5", &answer))
            << "block " << block;
        EXPECT_EQ(answer.body, expected[block]) << "block " << block;
    }
    EXPECT_TRUE(fileOf("host1", QStringLiteral("f_s_5__rel.bin")).toStdString() == file) << "the master has the record";
    EXPECT_TRUE(fileOf("host2", QStringLiteral("f_s_5__rel.bin")).toStdString() == file) << "and the slave too";
    EXPECT_TRUE(testsupport::eventually(
        [] { return savedRecords("host1", "f").contains(QStringLiteral("s/5=rel.bin")); }, 60s));

    // A second writer starts the same record while the first is under way: it takes the transfer
    // over and the first is told to abort.
    PeerMessage answer;
    ASSERT_TRUE(ask(writer, "host2", "cmd=addData&block=1&adr=f/s/6", dataPacket("a.bin", 3, 0, std::string(10240, 'a')),
                    "cmd=addData&block=1&adr=f/s/6", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    const std::size_t before = writer.messages().size();
    ASSERT_TRUE(ask(second, "host2", "cmd=addData&block=1&adr=f/s/6", dataPacket("b.bin", 2, 0, std::string(10240, 'b')),
                    "cmd=addData&block=1&adr=f/s/6", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    std::string abort = "?type=blockCat\r\nS";
    abort += "\xFF\xFF";
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::vector<PeerMessage> all = writer.messages();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].senderHost == "host2" && all[i].body == abort)
                return true;
        return false;
    })) << "the first writer is told to abort";
    ASSERT_TRUE(ask(second, "host2", "cmd=addData&block=1&adr=f/s/6", dataPacket("b.bin", 2, 1, std::string(100, 'c')),
                    "cmd=addData&block=1&adr=f/s/6", &answer));
    EXPECT_EQ(answer.body, statusPacket(0, 0));
    const std::string wanted = std::string(10240, 'b') + std::string(100, 'c');
    EXPECT_TRUE(fileOf("host1", QStringLiteral("f_s_6__b.bin")).toStdString() == wanted) << "the master has the second writer's record";
    EXPECT_TRUE(fileOf("host2", QStringLiteral("f_s_6__b.bin")).toStdString() == wanted) << "and the slave too";
    EXPECT_FALSE(QFileInfo::exists(stationFolder("host1") + QStringLiteral("/Multitude/temp__f_s_6__a.bin")));
    EXPECT_FALSE(QFileInfo::exists(stationFolder("host1") + QStringLiteral("/Multitude/f_s_6__a.bin")));

    // The slave cannot write a relayed block (its temporary name is taken by a folder): the writer
    // is told to abort and so is the master, which drops what it had.
    ASSERT_TRUE(QDir().mkpath(stationFolder("host2") + QStringLiteral("/Multitude/temp__f_s_7__x.bin")));
    ASSERT_TRUE(ask(writer, "host2", "cmd=addData&block=1&adr=f/s/7", dataPacket("x.bin", 2, 0, std::string(10240, 'x')),
                    "cmd=addData&block=1&adr=f/s/7", &answer));
    EXPECT_TRUE(answer.body == abort);
    // The master was told first: the record is free there for a new transfer of another sender.
    ASSERT_TRUE(ask(writer, "host1", "cmd=addData&block=1&adr=f/s/7", dataPacket("y.bin", 1, 0, "y"),
                    "cmd=addData&block=1&adr=f/s/7", &answer));
    EXPECT_TRUE(answer.body == statusPacket(0, 0)) << answer.data;
    EXPECT_FALSE(QFileInfo::exists(stationFolder("host1") + QStringLiteral("/Multitude/temp__f_s_7__x.bin")));
    EXPECT_FALSE(QFileInfo::exists(stationFolder("host1") + QStringLiteral("/Multitude/f_s_7__x.bin")));
}

// The master of slave "host2" is played by this process ("st05"): it holds a relayed transfer,
// and the slave passes the hold to the writer; the master's later status of its own lets the
// writer go on.
TEST_F(Replication, AMastersHoldOfARelayedRecordReachesTheWriterAndItsLaterStatusResumesIt)
{
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    ScriptedMaster master(entry.attacher(), "st05");
    RouterPeer writer(entry.attacher(), "client", "st05");
    ASSERT_TRUE(writer.waitFor(connected, 60s));
    startStation("host2", "st05");
    ASSERT_TRUE(master.peer.waitFor(
        [](const PeerMessage& m) { return m.senderHost == "host2" && m.data.rfind("cmd=getSession", 0) == 0; }, 60s));
    ASSERT_TRUE(ask(writer, "host2", "cmd=addData&adr=f/s/0", "small", "cmd=addData&adr=f/s/0", nullptr, true));

    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += static_cast<char>(i * 19 + 7);
    const std::string address = "cmd=addData&block=1&adr=f/s/5";
    master.answer(1, statusPacket(1, 1));
    master.answer(2, statusPacket(0, 0));
    PeerMessage answer;
    ASSERT_TRUE(ask(writer, "host2", address, dataPacket("held.bin", 3, 0, file.substr(0, 10240)), address, &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    ASSERT_TRUE(ask(writer, "host2", address, dataPacket("held.bin", 3, 1, file.substr(10240, 10240)), address, &answer));
    EXPECT_EQ(answer.body, statusPacket(1, 1)) << "the master's hold reaches the writer";

    const std::size_t before = writer.messages().size();
    ASSERT_TRUE(master.peer.send("host2", "SyncRelay", address, master.peer.context(), statusPacket(2, 1)));
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::vector<PeerMessage> all = writer.messages();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].senderHost == "host2" && all[i].data == address && all[i].body == statusPacket(2, 1))
                return true;
        return false;
    })) << "the hold is over";
    ASSERT_TRUE(ask(writer, "host2", address, dataPacket("held.bin", 3, 2, file.substr(20480)), address, &answer));
    EXPECT_EQ(answer.body, statusPacket(0, 0));
    EXPECT_TRUE(fileOf("host2", QStringLiteral("f_s_5__held.bin")).toStdString() == file) << "the slave has the record";
}

namespace {

// A JSON message for the rogue station (tools/rogue.py).
QJsonObject rogueMessage(const std::string& data, const std::string& context, const std::string& body,
                         const std::string& from = {})
{
    QJsonObject m;
    m["host"] = "host2";
    m["service"] = "SyncRelay";
    m["fromService"] = "client";
    m["data"] = QString::fromStdString(data);
    // The reply envelope comes first, as a router puts it; the rest is the rogue's.
    m["context"] = QString::fromStdString(context.rfind("host=", 0) == 0 ? context
                                          : "host=host3&service=client" + (context.empty() ? "" : "&" + context));
    m["body"] = QString::fromLatin1(QByteArray::fromStdString(body).toHex());
    if (!from.empty())
        m["from"] = QString::fromStdString(from);
    return m;
}

// Every line of the logs in a station's folder.
QString logsOf(const std::string& station)
{
    QString out;
    const QString folder = stationFolder(station) + QStringLiteral("/Multitude");
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.log")}, QDir::Files)) {
        QFile log(folder + QLatin1Char('/') + name);
        if (log.open(QIODevice::ReadOnly))
            out += QString::fromUtf8(log.readAll());
    }
    return out;
}

} // namespace

// A station that breaks the rules, written with Debian's MQTT client for Python on the router's
// forms: its names, counts, lengths and markers are refused or taken as plain data, its terminate
// and useMult are refused and traced, and nothing is written outside the folder.
TEST_F(Replication, AHostilePeerOnTheBrokerIsRefusedAndWritesNothingOutsideTheFolder)
{
    startStation("host1", "");
    startStation("host2", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer client(entry.attacher(), "client", "st05");
    ASSERT_TRUE(client.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(client, "host2"));
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/0", "real", "cmd=addData&adr=m/s/0"));

    std::string lyingChunk = "?type=blockAdd\r\n";
    putBE(lyingChunk, 0xFFFF, 2);
    lyingChunk += "s/9";
    const QJsonArray messages{
        rogueMessage("cmd=addData&block=1&adr=m/s/1", "", dataPacket("../../escape", 1, 0, "x")),
        rogueMessage("cmd=addData&block=1&adr=m/s/2", "", dataPacket("n.bin", 2147483647, 0, "x")),
        rogueMessage("cmd=addData&block=1&adr=m/s/3", "", dataPacket("n.bin", 1, 0, "x", 5000)),
        rogueMessage("cmd=addData&block=1&adr=../s/1", "", dataPacket("n.bin", 1, 0, "x")),
        rogueMessage("cmd=addData&adr=../up/1", "", "evil"),
        rogueMessage("cmd=getData&adr=m", "host=host1&service=SyncRelay&asMst=1&toWB=1", lyingChunk),
        rogueMessage("cmd=addData&adr=ERRORm/s/1", "", "x"),
        rogueMessage("cmd=addData&adr=m/s/4", "note=asSlv1", "asSlv=1"),
        rogueMessage("cmd=useMult&master=host3&adr=x&alias=y", "", ""),
        rogueMessage("cmd=terminate&adr=", "", ""),
        rogueMessage("cmd=addData&adr=m/s/7", "host=host1&service=SyncRelay&asMst=1", "forged", "host1"),
    };
    const QString path = QString::fromStdString(testenv::root()) + QStringLiteral("/rogue.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(messages).toJson());
    file.close();
    QProcess rogue;
    rogue.start(QStringLiteral("/usr/bin/python3"),
                {QString::fromUtf8(SYNCRELAY_ROGUE_PY), QString::number(broker.port()), QStringLiteral("host3"),
                 QString::fromStdString(broker.passwordFile()), path});
    ASSERT_TRUE(rogue.waitForFinished(120000));
    ASSERT_EQ(rogue.exitCode(), 0) << rogue.readAllStandardError().toStdString();

    // The slave still runs; what came as plain data is plain data.
    ASSERT_TRUE(ask(client, "host2", "cmd=addData&adr=m/s/8", "after", "cmd=addData&adr=m/s/8"));
    EXPECT_TRUE(testsupport::eventually([] {
        const QStringList records = savedRecords("host1", "m");
        return records.contains("s/4=asSlv=1") && records.contains("s/8=after");
    }, 60s)) << "a marker inside a value is part of the value";
    EXPECT_TRUE(testsupport::eventually([] { return savedRecords("host1", "ERRORm").contains("s/1=x"); }, 60s))
        << "a marker inside a name is part of the name";
    const QStringList master = savedRecords("host1", "m");
    EXPECT_FALSE(master.contains("s/7=forged")) << "the broker refused the master's name";
    for (const QString& record : master)
        EXPECT_FALSE(record.startsWith(QStringLiteral("s/9"))) << "no record from a lying chunk";
    EXPECT_TRUE(testsupport::eventually([] {
        const QString logs = logsOf("host2");
        return logs.contains(QStringLiteral("Refused: terminate from \"host3\"")) &&
               logs.contains(QStringLiteral("Refused: useMult from \"host3\""));
    }, 60s)) << "refusals are traced";
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "host2", "cmd=enumMult&adr=", "", "cmd=enumMult", &answer));
    EXPECT_EQ(answer.body.find("host3"), std::string::npos) << "no multitude bound for the rogue";

    // Nothing outside the stations' folders, no half record left.
    const QString root = QString::fromStdString(testenv::root());
    for (const QString& outside : {root + QStringLiteral("/escape"), stationFolder("host2") + QStringLiteral("/escape"),
                                   stationFolder("host2") + QStringLiteral("/up"), root + QStringLiteral("/up")})
        EXPECT_FALSE(QFileInfo::exists(outside)) << outside.toStdString();
    for (const std::string station : {"host1", "host2"})
        for (const QString& name : QDir(stationFolder(station) + QStringLiteral("/Multitude")).entryList(QDir::Files))
            EXPECT_FALSE(name.contains(QStringLiteral("n.bin")) || name.contains(QStringLiteral("escape")))
                << station << "/" << name.toStdString();
}

namespace {

// The records of a station's saved file in section "b" (a record in a file of its own is
// "b/<id>=<name part>"; an empty "b/<id>=" is a slot that holds no record).
std::string blockRecords(const std::string& station, const QString& key)
{
    QStringList out;
    for (const QString& r : savedRecords(station, key))
        if (r.startsWith(QStringLiteral("b/")))
            out << r;
    return out.join(QLatin1Char(' ')).toStdString();
}

} // namespace

// A record relayed in blocks that never ends (its writer's slave, then the master, killed while
// the record was under way) leaves no record behind: the slot taken for it holds nothing that a
// store pass may write, and it goes when the transfer is abandoned, so no station keeps an empty
// record that the others lack.
TEST_F(Replication, ARelayedRecordThatNeverEndsLeavesNoEmptyRecordOnTheMasterOrTheSlave)
{
    startStation("host1", "");
    startStation("host2", "host1");
    ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
    RouterPeer writer(entry.attacher(), "client", "st05");
    ASSERT_TRUE(writer.waitFor(connected, 60s));
    ASSERT_TRUE(reachable(writer, "host1"));
    ASSERT_TRUE(reachable(writer, "host2"));
    ASSERT_TRUE(ask(writer, "host2", "cmd=addData&adr=m/s/0", "small", "cmd=addData&adr=m/s/0"));

    struct Case {
        const char* victim; // the station killed while the record is under way
        int id;
    };
    int stored = 1;
    for (const Case c : {Case{"host2", 7}, Case{"host1", 8}}) {
        SCOPED_TRACE(c.victim);
        const std::string address = "cmd=addData&block=1&adr=m/b/" + std::to_string(c.id);
        const std::string name = "r" + std::to_string(c.id) + ".bin";
        PeerMessage answer;
        ASSERT_TRUE(ask(writer, "host2", address, dataPacket(name, 2, 0, std::string(10240, 'a')), address, &answer));
        ASSERT_EQ(answer.body, statusPacket(2, 0)) << "the master and the slave hold the first block";

        // Store passes on both stations while the record is under way (or already abandoned, on a
        // slow machine) write no empty record.
        const QString later = QStringLiteral("s/%1=later").arg(stored);
        ASSERT_TRUE(ask(writer, "host2", "cmd=addData&adr=m/s/" + std::to_string(stored), "later",
                        "cmd=addData&adr=m/s/" + std::to_string(stored)));
        ++stored;
        for (const char* station : {"host1", "host2"}) {
            ASSERT_TRUE(testsupport::eventually([&] { return savedRecords(station, "m").contains(later); }, 60s))
                << station;
            EXPECT_EQ(blockRecords(station, "m"), "") << station << " while the record is under way";
        }

        // The victim dies with the record under way. The transfer is abandoned once its sender is
        // silent: by whichever station counts its silence first, which tells the other (or by the
        // survivor alone when the victim was first to die). A store pass after that holds no
        // record for it either.
        stations[c.victim]->kill(SIGKILL);
        stations.erase(c.victim);
        const QString abandoned = QStringLiteral("/b/%1 abandoned").arg(c.id);
        ASSERT_TRUE(testsupport::eventually(
            [&] { return logsOf("host1").contains(abandoned) || logsOf("host2").contains(abandoned); }, 60s))
            << "the transfer is abandoned";
        startStation(c.victim, std::string(c.victim) == "host1" ? "" : "host1");
        ASSERT_TRUE(reachable(writer, c.victim));
        const QString after = QStringLiteral("s/%1=after").arg(stored);
        ASSERT_TRUE(ask(writer, "host1", "cmd=addData&adr=m/s/" + std::to_string(stored), "after",
                        "cmd=addData&adr=m/s/" + std::to_string(stored), nullptr, true));
        ++stored;
        ASSERT_TRUE(testsupport::eventually([&] { return savedRecords("host1", "m").contains(after); }, 60s));
        for (const char* station : {"host1", "host2"})
            EXPECT_TRUE(testsupport::eventually([&] { return blockRecords(station, "m").empty(); }, 60s))
                << station << " after the transfer was abandoned: " << blockRecords(station, "m");
    }

    // The slave takes the master's multitude again; both copies agree.
    ASSERT_TRUE(ask(writer, "host2", "cmd=openSubsData&name=all&adr=m", "", "cmd=openSubsData&name=all&adr=m",
                    nullptr, true));
    QStringList master;
    EXPECT_TRUE(testsupport::eventually(
        [&] {
            master = savedRecords("host1", "m");
            return !master.isEmpty() && savedRecords("host2", "m") == master;
        },
        60s))
        << master.join(QLatin1Char(' ')).toStdString() << " | "
        << savedRecords("host2", "m").join(QLatin1Char(' ')).toStdString();
}
