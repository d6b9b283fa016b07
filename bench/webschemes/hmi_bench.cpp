// The mimic-scheme controller under browsers, beside a Node socket.io server 2 holding the same
// tree and sending the same frames. The project publishes 1,000 schemes of 100 elements (each
// element shows one of 100 parameters); first the web server's load of that tree is printed (time
// from start until /hmi/info lists every scheme, and the resident memory it took, per node).
// Then the parameters change R = 200 and R = 1,000 times a second in all (in turn, a hundredth of
// a second's share at a time; each parameter is shown by 1,000 elements; the values keep their
// state, as the data server's parameter runtime judges it, so only watched elements hear them) and
// 100 socket.io client 2 connections each watch one element of a scheme of its own ("node_on");
// the controller batches a watched element's changes into one "evt" frame every 250 ms, so each
// browser gets at most four frames a second. Each case, measured for 4 s in the same run on both servers,
// reports the frames per second that carry the watched parameter and the p50/p99 latency from the
// change (the value fired into the data server is its time) to the browser; its time per
// iteration is the time per frame, so the printed ratio ours / Node is Node's rate over ours.
// Goals: at least Node's rate (ratio <= 1.0) and at most 1.5 times its p99 (compare p99_ms).
// Needs node and npm; without them the cases are skipped.
#include "bench/ratios.h"
#include "bench/statedir.h"
#include "bench/scratch.h"
#include "bench/web/benchserver.h"
#include "core/types/timeulvo.h"
#include "dataserver/store/notifications.h"
#include "dataserver/supervision/treeobject.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using webbench::freePort;
using webbench::OurServer;
using webbench::writeFile;

constexpr int kSchemes = 1000;
constexpr int kElements = 100;
constexpr int kParameters = 100;
constexpr int kBrowsers = 100;
constexpr int kSeconds = 4;
// Changes are made in this many ticks a second, each the tick's share of the rate.
constexpr int kTicks = 100;

QString g_root;
QString g_modules;
QString g_parametersFile;
int g_ourChannel = 0;
std::map<int, int> g_nodePorts; // rate -> port of the peer changing at that rate
// Values are ms after this time (ms since 1970), read by the browsers from each frame.
qint64 g_base = 0;

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

qint64 nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Scheme s has the id s * 101 + 1, its element e the id s * 101 + 2 + e, showing 1.(1 + e % 100);
// hmiclients.js names the same ids.
QByteArray schemeList()
{
    QJsonArray list;
    for (int s = 0; s < kSchemes; ++s) {
        const int id = s * (kElements + 1) + 1;
        QJsonObject scheme{{"id", QString::number(id)}, {"name", QStringLiteral("scheme%1").arg(s)}, {"v", "1"}};
        QJsonArray children;
        for (int e = 0; e < kElements; ++e)
            children.append(QJsonObject{{"id", QString::number(id + 1 + e)},
                                        {"name", QStringLiteral("element%1").arg(e)},
                                        {"parameters", QStringLiteral("1.%1").arg(1 + e % kParameters)}});
        scheme.insert("children", children);
        list.append(scheme);
    }
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

// The number of schemes /hmi/info lists (-1 when it does not answer).
int listedSchemes(int port)
{
    QProcess curl;
    curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--max-time"), QStringLiteral("10"),
                                        QStringLiteral("http://127.0.0.1:%1/hmi/info").arg(port)});
    if (!curl.waitForFinished(20000) || curl.exitCode() != 0)
        return -1;
    const QJsonDocument answer = QJsonDocument::fromJson(curl.readAllStandardOutput());
    return answer.isArray() ? answer.array().size() : -1;
}

// The browsers of one measurement in four client processes; false (and the state skipped) when
// they could not run.
// `changes` runs until `running` is cleared and sets `begun` once every parameter has changed.
bool measure(benchmark::State& state, const QString& url,
             const std::function<void(std::atomic<bool>& running, std::atomic<bool>& begun)>& changes)
{
    constexpr int processes = 4;
    std::atomic<bool> running{true};
    std::atomic<bool> begun{false};
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("node"),
                       {(QString::fromUtf8(WEB_BENCH_SOURCE_DIR) + QStringLiteral("/hmiclients.js")), g_modules, url,
                        QString::number(i * kBrowsers / processes), QString::number(kBrowsers / processes),
                        QString::number(kSeconds), QString::number(g_base)});
        clients.push_back(std::move(process));
    }
    // The changes begin once every browser watches: a server that falls behind them shows it in
    // its rate and latency, not by keeping browsers from connecting.
    bool watching = true;
    for (auto& process : clients) {
        process->waitForStarted(30000);
        while (process->state() != QProcess::NotRunning && !process->canReadLine())
            process->waitForReadyRead(1000);
        watching = watching && process->readLine().trimmed() == "watching";
    }
    std::thread source([&] {
        if (watching)
            changes(running, begun);
    });
    // The browsers count from the moment every parameter has changed once (on both servers).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (watching && !begun && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (auto& process : clients) {
        process->write("go\n");
        process->waitForBytesWritten(1000);
    }
    double events = 0;
    std::vector<double> latencies;
    bool ok = true;
    for (auto& process : clients) {
        process->waitForFinished(240000);
        const QByteArray output = process->readAllStandardOutput();
        const QJsonObject result = QJsonDocument::fromJson(output).object();
        if (!result.contains(QStringLiteral("events"))) {
            std::fprintf(stderr, "clients: %s\n", output.left(200).constData());
            ok = false;
        }
        events += result.value(QStringLiteral("events")).toDouble();
        for (const QJsonValue& value : result.value(QStringLiteral("latencies")).toArray())
            latencies.push_back(value.toDouble());
    }
    running = false;
    source.join();
    if (!ok || events <= 0 || latencies.empty()) {
        state.SkipWithError("the browsers did not measure");
        return false;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) {
        return latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))];
    };
    const double rate = events / kSeconds;
    state.SetIterationTime(1.0 / rate);
    state.counters["events_per_s"] = rate;
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    return true;
}

void BM_HmiDelivery(benchmark::State& state)
{
    if (!g_ourChannel) {
        state.SkipWithError("the web server did not start");
        return;
    }
    const int perTick = std::max(1, int(state.range(1)) / kTicks);
    for (auto _ : state) {
        measure(state, QStringLiteral("http://127.0.0.1:%1/hmi").arg(g_ourChannel), [perTick](std::atomic<bool>& running, std::atomic<bool>& begun) {
            // On a schedule, as the peer's interval timer: a late tick does not push the next.
            const auto period = std::chrono::microseconds(1000000 / kTicks);
            auto next = std::chrono::steady_clock::now();
            int turn = 0;
            // As a driver writes: every value "normal, changed", the data server's parameter
            // runtime judging whether the state did change (it does not, so only the watched
            // elements hear the values; marking each one a change without the runtime made all
            // 1,000 elements showing a parameter hear every value, a flood no station sends).
            long fired = 0;
            while (running) {
                const auto value = std::uint32_t(nowMs() - g_base);
                const LONGLONG time = TimeUlvo::systemTime().value();
                for (int i = 0; i < perTick; ++i, turn = (turn + 1) % kParameters)
                    inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(1, std::uint16_t(1 + turn)).AsValue(),
                                           CValueEvent(time, value, std::uint8_t(1 | EventStateChanged)));
                fired += perTick;
                if (fired >= kParameters)
                    begun = true;
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
}

void BM_NodeHmiDelivery(benchmark::State& state)
{
    const int port = g_nodePorts.count(int(state.range(1))) ? g_nodePorts[int(state.range(1))] : 0;
    if (!port) {
        state.SkipWithError("the node server did not start");
        return;
    }
    for (auto _ : state)
        measure(state, QStringLiteral("http://127.0.0.1:%1/hmi").arg(port),
                [](std::atomic<bool>&, std::atomic<bool>& begun) { begun = true; });
}

constexpr int kRates[] = {200, 1000};

// args: browsers, changes a second.
void cases(benchmark::internal::Benchmark* b)
{
    for (int rate : kRates)
        b->Args({kBrowsers, rate});
}

BENCHMARK(BM_HmiDelivery)->Apply(cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeHmiDelivery)->Apply(cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    QCoreApplication app(argc, argv);
    g_root = QString::fromStdString(scratch.path());
    g_base = nowMs();
    DevRuntimeInstall();
    inmemory::registerWithRuntime();
    // Values run through the data server's parameter runtime, which judges their states as on a
    // station (the station's switches from this tree).
    CTreeObject stationTree;
    inmemory::store().setRealRuntime(true);
    IUlvoServerData* dataServer = inmemory::createServer();
    for (std::uint16_t p = 1; p <= kParameters; ++p) {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* parameter = static_cast<CDescribeOfParameter*>(image);
        parameter->gid = CGID_Par(1, p);
        parameter->type = CDescribeOfParameter::TypeDiscrete;
        parameter->status |= CDescribe::StatusEnableWork;
        std::snprintf(parameter->name, sizeof parameter->name, "P%u", unsigned(p));
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
    }

    const bool haveNode = !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&
                          !QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty();
    const QString nodeDir = QString::fromStdString(benchstate::folder(WEB_BENCH_NODE_DIR));
    g_modules = nodeDir + QStringLiteral("/node_modules");
    if (haveNode)
        QProcess::execute(QStringLiteral("/bin/sh"), {QString::fromUtf8(WEB_NODE_SETUP), nodeDir,
                                                     QStringLiteral("socket.io@2"), QStringLiteral("socket.io-client@2")});

    g_parametersFile = g_root + QStringLiteral("/prj/www/hmi/content/parameters.json");
    writeFile(g_parametersFile, schemeList());
    const int port = freePort();
    g_ourChannel = freePort();
    writeFile(g_root + QStringLiteral("/app/web.json"),
              QStringLiteral("{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":%1,\"maxThreads\":64,\"handlers\":["
                             "{\"controller\":\"AuthenticationController\",\"allowAnonimous\":true},"
                             "{\"controller\":\"HMIController\"}]},\"SocketIo\":{\"port\":%2}}")
                  .arg(port)
                  .arg(g_ourChannel)
                  .toUtf8());

    // The load: from the start until every scheme is listed.
    const long before = residentKb();
    QElapsedTimer loading;
    loading.start();
    auto ours = std::make_unique<OurServer>();
    if (!ours->start(g_root)) {
        g_ourChannel = 0;
    } else {
        int listed = -1;
        while (listed != kSchemes && loading.elapsed() < 300000) {
            listed = listedSchemes(port);
            if (listed != kSchemes)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const double ms = double(loading.elapsed());
        const long nodes = long(kSchemes) * (kElements + 1);
        if (listed == kSchemes)
            std::printf("load  %d schemes x %d elements (%ld nodes): %.0f ms, %.0f ns/node, %.0f bytes/node "
                        "resident\n",
                        kSchemes, kElements, nodes, ms, ms * 1e6 / double(nodes),
                        double(residentKb() - before) * 1024.0 / double(nodes));
        else
            std::printf("load  the tree was not listed within 300 s (%d schemes)\n", listed);
        std::fflush(stdout);
    }
    if (!haveNode)
        g_ourChannel = 0;

    std::vector<std::unique_ptr<QProcess>> peers;
    if (haveNode) {
        for (int rate : kRates) {
            const int nodePort = freePort();
            auto process = std::make_unique<QProcess>();
            process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            process->start(QStringLiteral("node"),
                           {(QString::fromUtf8(WEB_BENCH_SOURCE_DIR) + QStringLiteral("/hminodeserver.js")), g_modules,
                            QString::number(nodePort), QString::number(rate), QString::number(kTicks),
                            g_parametersFile, QString::number(g_base)});
            if (process->waitForReadyRead(60000))
                g_nodePorts[rate] = nodePort;
            peers.push_back(std::move(process));
        }
    }
    std::vector<benchratio::Pair> pairs;
    for (int rate : kRates) {
        const std::string args = std::to_string(kBrowsers) + "/" + std::to_string(rate) + "/iterations:1/manual_time";
        pairs.push_back({"BM_HmiDelivery/" + args, "BM_NodeHmiDelivery/" + args, 1.0});
    }
    const int result = benchratio::run(argc, argv, pairs);
    for (auto& process : peers) {
        process->kill();
        process->waitForFinished();
    }
    ours.reset();
    dataServer->Release();
    inmemory::registerWithRuntime(false);
    DevRuntimeUninstall();
    return result;
}
