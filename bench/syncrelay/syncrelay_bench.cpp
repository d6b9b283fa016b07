// A master with a multitude of 10,000 records of 100 bytes, and a fresh slave that subscribes to
// it: the time until the slave's file holds every record, then the time until 100 records changed
// at the master are in the slave's file (store period scaled short). Beside it Debian's rsync
// copies the master's folder into an empty folder, then again after the same changes.
//
// Both sides are equally durable: the station syncs every file it writes before it renames it into
// place, so rsync runs with --fsync.
//
// Every case runs kRounds rounds of one iteration each, the rounds of all cases interleaved in a
// random order, and each ratio is the median of the rounds' ratios (bench/ratios.h): a drift of the
// shared machine's load over the run hits ours and rsync alike. On both sides of the fresh copy
// the clock starts as the process is started (the last round's copy already removed) and stops
// once the copy is whole on disk: at rsync's exit, at the event of the slave's file renamed into
// place with every record (an inotify watch, not a polling loop whose period the figure would
// carry).
//
// Each station is a process of its own (syncrelay_host) on a Mosquitto broker that this program
// starts on a free loopback port. The broker sends without Nagle's delay (set_tcp_nodelay), as the
// stations' own router clients do: otherwise a small message behind a large one waits up to 40 ms
// for the receiver's delayed acknowledgement, and the figure measures that wait.
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "platform/win/cmdline.h"
#include "runtime/environment/projectenv.h"
#include "syncrelay/relaystore.h"
#include "tests/support/eventually.h"
#include "tests/support/freeport.h"
#include "tests/support/servicepointentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using testsupport::PeerMessage;
using testsupport::RouterPeer;

namespace {

constexpr int kRecords = 10000;
constexpr int kRounds = 9;
QString g_root;
int g_round = 0;

using testsupport::freePort;

std::unique_ptr<QProcess> startStation(const QString& name, const QString& master)
{
    const QString folder = g_root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    auto p = std::make_unique<QProcess>();
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QString::fromUtf8(SYNCRELAY_HOST),
             {QStringLiteral("--line"),
              QStringLiteral("program /nameinst=%1 /project=prj /pathinstance=%2").arg(name, folder),
              QStringLiteral("--options"),
              QStringLiteral("/Device=SyncRelay /trace=-1") + (master.isEmpty() ? QString() : QStringLiteral(" /master=") + master)});
    p->waitForStarted();
    while (p->state() == QProcess::Running && !p->canReadLine())
        p->waitForReadyRead(100);
    p->readLine();
    return p;
}

void stop(std::unique_ptr<QProcess>& p)
{
    if (!p)
        return;
    p->kill();
    p->waitForFinished();
    p.reset();
}

// How many items of the saved file of "m" in a station's folder hold `marker` in their data. The
// file is read again only when another one has taken its name (it is only ever renamed into place
// whole), so that the bench's polling takes little from the stations it measures.
int recordsWith(const QString& station, const QByteArray& marker)
{
    static std::string lastPath;
    static struct stat last {};
    static QByteArray lastMarker;
    static int lastCount = 0;
    const QString folder = g_root + QLatin1Char('/') + station + QStringLiteral("/Multitude");
    for (const QString& name : QDir(folder).entryList({QStringLiteral("*.multitude")}, QDir::Files)) {
        const std::string path = QFile::encodeName(folder + QLatin1Char('/') + name).toStdString();
        struct stat now {};
        if (::stat(path.c_str(), &now) != 0)
            continue;
        if (path == lastPath && marker == lastMarker && now.st_ino == last.st_ino && now.st_size == last.st_size &&
            now.st_mtim.tv_sec == last.st_mtim.tv_sec && now.st_mtim.tv_nsec == last.st_mtim.tv_nsec)
            return lastCount;
        QFile f(QString::fromStdString(path));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        lastPath = path;
        last = now;
        lastMarker = marker;
        lastCount = static_cast<int>(f.readAll().count(marker));
        return lastCount;
    }
    return 0;
}

// Wakes the bench as soon as a file is renamed into a station's "Multitude" folder, so that a
// copy's end is taken at that event, as rsync's is at its exit, rather than at the next look of
// a polling loop; it also spares the stations the bench's polling of the folder. The folder is
// made by the station after its start: until it is there its parent is watched for it. A look
// every 100 ms remains for what a watch could miss (the folder made and filled between two looks).
class FolderWatch {
public:
    explicit FolderWatch(const QString& station)
        : m_station(g_root + QLatin1Char('/') + station), m_fd(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK))
    {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(m_station).constData(), IN_CREATE | IN_MOVED_TO | IN_ONLYDIR);
    }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;
    ~FolderWatch()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    // Waits until `done` holds, asking it again after each event; `at` is the time of the event
    // after which it held (or of the first look, when it held at once). False after `limit`.
    bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point& at,
                   std::chrono::milliseconds limit)
    {
        const auto end = std::chrono::steady_clock::now() + limit;
        at = std::chrono::steady_clock::now();
        for (;;) {
            if (!m_watching && m_fd >= 0 &&
                ::inotify_add_watch(m_fd, QFile::encodeName(m_station + QStringLiteral("/Multitude")).constData(),
                                    IN_MOVED_TO | IN_CLOSE_WRITE | IN_ONLYDIR) >= 0)
                m_watching = true;
            if (done())
                return true;
            if (at > end)
                return false;
            pollfd p{m_fd, POLLIN, 0};
            ::poll(&p, m_fd >= 0 ? 1 : 0, 100);
            at = std::chrono::steady_clock::now();
            char events[4096];
            while (m_fd >= 0 && ::read(m_fd, events, sizeof events) > 0) {
            }
        }
    }

private:
    QString m_station;
    int m_fd;
    bool m_watching = false;
};

struct World {
    World()
    {
        g_root = QDir::currentPath();
        port = freePort();
        QFile conf(g_root + QStringLiteral("/mosquitto.conf"));
        conf.open(QIODevice::WriteOnly);
        conf.write(QStringLiteral("listener %1 127.0.0.1\nallow_anonymous true\nmessage_size_limit 0\nset_tcp_nodelay true\n").arg(port).toUtf8());
        conf.close();
        broker.start(QStringLiteral("/usr/sbin/mosquitto"), {QStringLiteral("-c"), conf.fileName()});
        broker.waitForStarted();
        testsupport::useBroker(port);
        ::setenv("ULVO_TIME_SCALE", "100", 0); // a scale given to the run holds
        std::printf("time scale %s: the store and peer periods of 15 s are %.0f ms\n", std::getenv("ULVO_TIME_SCALE"),
                    15000.0 / std::atof(std::getenv("ULVO_TIME_SCALE")));
        win::setCommandLine("bench /nameinst=st05 /project=prj");
        runtime::resetProjectEnvironment();

        // The master's multitude, written once.
        const QString folder = g_root + QStringLiteral("/host1/Multitude");
        QDir().mkpath(folder);
        syncrelay::RelayStore store(folder, nullptr);
        syncrelay::Multitude* m = store.findMultitude(QStringLiteral("m"), true);
        syncrelay::MultitudeSection* s = m->findSection(QStringLiteral("s"), true, true);
        s->items.resize(kRecords);
        for (int i = 0; i < kRecords; ++i) {
            s->items[static_cast<std::size_t>(i)] = std::make_unique<syncrelay::MultitudeItem>();
            s->items[static_cast<std::size_t>(i)]->data = QByteArray("v0:") + QByteArray(97, char('a' + i % 26));
        }
        store.writeFile(*m, false);
        m->lock.unlock();
        master = startStation(QStringLiteral("host1"), QString());
        entry = std::make_unique<testsupport::ServicePointEntry>("/server=127.0.0.1 /http=0 /cmd=0 /event=client");
        client = std::make_unique<RouterPeer>(entry->attacher(), "client", "st05");
        client->onReceived([this](const PeerMessage& m) {
            std::lock_guard<std::mutex> guard(heardLock);
            heard.emplace_back(m.senderHost, m.data);
            heardChanged.notify_all();
        });
        ask("host1", "cmd=enumMult&adr=", "cmd=enumMult");
    }
    ~World()
    {
        client.reset();
        entry.reset();
        stop(master);
        broker.kill();
        broker.waitForFinished();
    }
    // Sends `data` to `host` until an answer starting with `prefix` comes, resending after `round`
    // without one (a station that has just started is not yet on the broker and misses it).
    bool ask(const std::string& host, const std::string& data, const std::string& prefix,
             std::chrono::milliseconds round = 300ms)
    {
        std::unique_lock<std::mutex> lock(heardLock);
        const std::size_t before = heard.size();
        const int rounds = static_cast<int>(60000ms / round);
        for (int n = 0; n < rounds; ++n) {
            lock.unlock();
            client->send(host, "SyncRelay", data, client->context());
            lock.lock();
            if (heardChanged.wait_for(lock, round, [&] {
                    for (std::size_t i = before; i < heard.size(); ++i)
                        if (heard[i].first == host && heard[i].second.rfind(prefix, 0) == 0)
                            return true;
                    return false;
                }))
                return true;
        }
        return false;
    }
    // Sender and data of every message the client received: the bodies (a whole multitude per
    // subscription) are not copied again at every look.
    std::mutex heardLock;
    std::condition_variable heardChanged;
    std::vector<std::pair<std::string, std::string>> heard;
    int port = 0;
    QProcess broker;
    std::unique_ptr<QProcess> master;
    std::unique_ptr<testsupport::ServicePointEntry> entry;
    std::unique_ptr<RouterPeer> client;
};

World& world()
{
    static World w;
    return w;
}

// 100 records changed at the master; answered once each is stored there.
void changeAtMaster(World& w, int round)
{
    for (int i = 0; i < 100; ++i) {
        const std::string data = "cmd=changeData&adr=m/s/" + std::to_string(i * 97 % kRecords);
        w.client->send("host1", "SyncRelay", data, w.client->context(), "v" + std::to_string(round) + ":" + std::string(96, 'c'));
    }
}

// A fresh slave: its station process started, then subscribed, until its file holds every record.
// The whole (process start included) is the ratio's figure, from the process's start until the
// file with every record is renamed into place (the event, not the look that found it); the
// removal of the last round's folder before it is not counted, as it is not on rsync's side.
// Counted apart: the start (the program and its plugins loaded, its first line written), the
// subscription until its answer, and from there until the slave's file holds every record; the
// subscription's part is split at the slave's first answer (reach: from its first line until it is
// on the broker).
void BM_SyncRelayFreshSlave(benchmark::State& state)
{
    World& w = world();
    double startMs = 0, reachMs = 0, subscribeMs = 0, recordsMs = 0;
    for (auto _ : state) {
        QDir(g_root + QStringLiteral("/host2")).removeRecursively();
        QDir().mkpath(g_root + QStringLiteral("/host2"));
        FolderWatch watch(QStringLiteral("host2"));
        const auto begun = std::chrono::steady_clock::now();
        auto slave = startStation(QStringLiteral("host2"), QStringLiteral("host1"));
        startMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
        const auto asked = std::chrono::steady_clock::now();
        // A station that has just started is not on the broker yet and misses what comes before:
        // a cheap question, resent every millisecond, finds the moment without adding a period of
        // the bench's own to the figure; the subscription then goes once (a resent one would be
        // answered with every record again). It asks for chunks, as the data server's
        // subscriptions do.
        w.ask("host2", "cmd=enumMult&adr=", "cmd=enumMult", 1ms);
        const auto reached = std::chrono::steady_clock::now();
        reachMs += std::chrono::duration<double, std::milli>(reached - asked).count();
        w.ask("host2", "cmd=openSubsData&name=all&block=51200&adr=m", "cmd=openSubsData", 60000ms);
        const auto answered = std::chrono::steady_clock::now();
        subscribeMs += std::chrono::duration<double, std::milli>(answered - reached).count();
        // Any version: the changed-records cases, interleaved with this one, change records at the master.
        std::chrono::steady_clock::time_point whole;
        if (!watch.waitUntil([&] { return recordsWith(QStringLiteral("host2"), "Data=v") >= kRecords; }, whole, 120s)) {
            state.SkipWithError("the slave did not receive every record");
            stop(slave);
            break;
        }
        recordsMs += std::chrono::duration<double, std::milli>(whole - answered).count();
        state.SetIterationTime(std::chrono::duration<double>(whole - begun).count());
        stop(slave);
    }
    state.counters["start_ms"] = benchmark::Counter(startMs, benchmark::Counter::kAvgIterations);
    state.counters["reach_ms"] = benchmark::Counter(reachMs, benchmark::Counter::kAvgIterations);
    state.counters["subscribe_ms"] = benchmark::Counter(subscribeMs, benchmark::Counter::kAvgIterations);
    state.counters["records_ms"] = benchmark::Counter(recordsMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SyncRelayFreshSlave)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRounds);

// From rsync's start until its exit, the last round's copy removed before.
void BM_RsyncFreshCopy(benchmark::State& state)
{
    world();
    for (auto _ : state) {
        QDir(g_root + QStringLiteral("/copy")).removeRecursively();
        const auto begun = std::chrono::steady_clock::now();
        QProcess::execute(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--fsync"), g_root + QStringLiteral("/host1/Multitude/"),
                                                    g_root + QStringLiteral("/copy/")});
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count());
    }
}
BENCHMARK(BM_RsyncFreshCopy)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRounds);

void BM_SyncRelayChangedRecords(benchmark::State& state)
{
    World& w = world();
    QDir(g_root + QStringLiteral("/host3")).removeRecursively();
    auto slave = startStation(QStringLiteral("host3"), QStringLiteral("host1"));
    w.ask("host3", "cmd=enumMult&adr=", "cmd=enumMult", 5ms);
    w.ask("host3", "cmd=openSubsData&name=all&block=51200&adr=m", "cmd=openSubsData", 60000ms);
    testsupport::eventually([&] { return recordsWith(QStringLiteral("host3"), "Data=v") >= kRecords; }, 120s);
    for (auto _ : state) {
        const int round = ++g_round;
        const QByteArray marker = "Data=v" + QByteArray::number(round) + ":";
        changeAtMaster(w, round);
        if (!testsupport::eventually([&] { return recordsWith(QStringLiteral("host3"), marker) >= 100; }, 120s))
            state.SkipWithError("the changes did not arrive");
    }
    stop(slave);
}
BENCHMARK(BM_SyncRelayChangedRecords)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRounds);

void BM_RsyncChangedRecords(benchmark::State& state)
{
    World& w = world();
    const QString copy = g_root + QStringLiteral("/copy2/");
    QProcess::execute(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--fsync"), g_root + QStringLiteral("/host1/Multitude/"), copy});
    for (auto _ : state) {
        state.PauseTiming();
        const int round = ++g_round;
        changeAtMaster(w, round);
        const QByteArray marker = "Data=v" + QByteArray::number(round) + ":";
        testsupport::eventually([&] { return recordsWith(QStringLiteral("host1"), marker) >= 100; }, 120s);
        state.ResumeTiming();
        QProcess::execute(QStringLiteral("rsync"), {QStringLiteral("-a"), QStringLiteral("--fsync"), g_root + QStringLiteral("/host1/Multitude/"), copy});
    }
}
BENCHMARK(BM_RsyncChangedRecords)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(kRounds);

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    QCoreApplication application(argc, argv);
    QDir::setCurrent(QString::fromStdString(scratch.path()));
    const std::string rounds = "/iterations:1/repeats:" + std::to_string(kRounds) + "/real_time";
    const std::string manualRounds = "/iterations:1/repeats:" + std::to_string(kRounds) + "/manual_time";
    return benchratio::run(argc, argv,
                           {{"BM_SyncRelayFreshSlave" + manualRounds, "BM_RsyncFreshCopy" + manualRounds, 1.0},
                            {"BM_SyncRelayChangedRecords" + rounds, "BM_RsyncChangedRecords" + rounds, 1.0}},
                           {}, true);
}
