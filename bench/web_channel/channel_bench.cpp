// Real-time delivery of the websocket channel against a Node socket.io server 2: one parameter
// changes R = 50 times a second and N = 10, 100 and 500 socket.io client 2 connections, each
// subscribed to it, receive every change as the same two frames (the binary event's text frame
// and its 14-byte record) from either server, measured for 4 s in the same run; then R = 500 at
// N = 100, 500 and 1,000, where the work is enough for a side to fall behind (at R = 50 both
// deliver exactly what is offered). Each case reports the delivered events per second, the share
// of the offered (R x N) delivered, and the p50/p99 latency from the event's time to its arrival;
// its time per iteration is the time per delivered event, so the printed ratio ours / Node is
// Node's rate over ours. Goals at N = 100 and more: at least Node's rate (ratio <= 1.0) and at
// most 1.5 times its p99, printed at the end for the cases where both sides delivered at least
// 98 % of what was offered: the p99 of a side that fell behind is that of the few events it still
// sent (Node's interval timer fires late under load, so it offers fewer), not comparable. Needs
// node and npm; without them the cases are skipped. Leaves nothing behind but the npm folder
// below its own build folder.
#include "bench/ratios.h"
#include "bench/statedir.h"
#include "bench/scratch.h"
#include "bench/web/benchserver.h"
#include "core/types/timeulvo.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <thread>
#include <vector>

namespace {

using webbench::freePort;
using webbench::OurServer;
using webbench::writeFile;

constexpr int kRate = 50;
constexpr int kFastRate = 500;
constexpr int kSeconds = 4;
// The share of the offered events a side must deliver for its p99 to be compared.
constexpr double kKeptUp = 0.98;
constexpr double kP99Goal = 1.5;

QString g_root;
QString g_modules;
int g_ourChannel = 0;
int g_nodePort = 0;     // the peer changing kRate times a second
int g_nodeFastPort = 0; // and kFastRate times

// What each case delivered, by side (ours first) and (clients, changes a second).
struct Delivery {
    double share = 0;
    double p99Ms = 0;
};
std::map<std::pair<int, int>, Delivery> g_delivered[2];

// The clients for one measurement, spread over several client processes; false (and the state
// skipped) when they could not run.
bool measure(benchmark::State& state, bool ours, const QString& url, const std::function<void(std::atomic<bool>&)>& changes)
{
    const int total = int(state.range(0));
    // At most 125 connections a client process, so that the clients keep up at the higher rate.
    const int processes = total >= 100 ? std::max(4, total / 125) : 1;
    std::atomic<bool> running{true};
    std::thread source([&] { changes(running); });
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("node"), {(QString::fromUtf8(WEB_BENCH_SOURCE_DIR) + QStringLiteral("/clients.js")), g_modules, url,
                                                QString::number(total / processes), QString::number(kSeconds)});
        clients.push_back(std::move(process));
    }
    double events = 0;
    std::vector<double> latencies;
    bool ok = true;
    for (auto& process : clients) {
        process->waitForFinished(180000);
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
        state.SkipWithError("the clients did not measure");
        return false;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [&](double q) { return latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))]; };
    const double rate = events / kSeconds;
    state.SetIterationTime(1.0 / rate);
    state.counters["events_per_s"] = rate;
    state.counters["delivered_share"] = rate / (double(total) * double(state.range(1)));
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    g_delivered[ours ? 0 : 1][{total, int(state.range(1))}] = {state.counters["delivered_share"], at(0.99)};
    return true;
}

void BM_ChannelDelivery(benchmark::State& state)
{
    if (!g_ourChannel) {
        state.SkipWithError("the web server did not start");
        return;
    }
    const auto period = std::chrono::microseconds(1000000 / state.range(1));
    for (auto _ : state) {
        measure(state, true, QStringLiteral("http://127.0.0.1:%1/rt").arg(g_ourChannel), [period](std::atomic<bool>& running) {
            const CGID_Par gid(1, 1);
            // On a schedule, as the peer's interval timer: a late change does not push the next.
            auto next = std::chrono::steady_clock::now();
            while (running) {
                CValueEvent event(TimeUlvo::currentTime().value(), 0, 1);
                event.SetFloat(42.5f);
                inmemory::store().fire(inmemory::ObjectKind::Parameter, gid.AsValue(), event);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
    }
}

void BM_NodeSocketIoDelivery(benchmark::State& state)
{
    const int port = state.range(1) == kFastRate ? g_nodeFastPort : g_nodePort;
    if (!port) {
        state.SkipWithError("the node server did not start");
        return;
    }
    for (auto _ : state)
        measure(state, false, QStringLiteral("http://127.0.0.1:%1/rt").arg(port), [](std::atomic<bool>&) {});
}

// args: clients, changes a second.
void cases(benchmark::internal::Benchmark* b)
{
    b->Args({10, kRate})->Args({100, kRate})->Args({500, kRate});
    b->Args({100, kFastRate})->Args({500, kFastRate})->Args({1000, kFastRate});
}

BENCHMARK(BM_ChannelDelivery)->Apply(cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeSocketIoDelivery)->Apply(cases)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The p99 goal, case by case, where both sides kept up.
void printLatencyGoals()
{
    std::printf("\np99 latency, ours / Node's (goal <= %.1f at 100 clients and more, where both delivered %.0f %% of the offered):\n",
                kP99Goal, kKeptUp * 100);
    for (const auto& [at, our] : g_delivered[0]) {
        const auto peer = g_delivered[1].find(at);
        if (peer == g_delivered[1].end())
            continue;
        const Delivery& node = peer->second;
        std::printf("p99  %4d clients, %3d a second: ours %.0f ms (%.1f %% delivered), Node's %.0f ms (%.1f %%): ", at.first, at.second,
                    our.p99Ms, our.share * 100, node.p99Ms, node.share * 100);
        if (our.share < kKeptUp || node.share < kKeptUp)
            std::printf("not compared (%s fell behind)\n", our.share < kKeptUp && node.share < kKeptUp ? "both" : our.share < kKeptUp ? "ours" : "Node's");
        else if (node.p99Ms <= 0)
            std::printf("not compared (Node's p99 is 0 ms)\n");
        else {
            const double ratio = our.p99Ms / node.p99Ms;
            std::printf("%.2f%s\n", ratio, at.first < 100 ? "" : ratio > kP99Goal ? "  (goal, over)" : "  (goal, met)");
        }
    }
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    benchscratch::Folder scratch;
    QCoreApplication app(argc, argv);
    g_root = QString::fromStdString(scratch.path());
    DevRuntimeInstall();
    inmemory::registerWithRuntime();
    IUlvoServerData* dataServer = inmemory::createServer();
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* parameter = static_cast<CDescribeOfParameter*>(image);
    parameter->gid = CGID_Par(1, 1);
    parameter->type = CDescribeOfParameter::TypeAnalog;
    inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
    CDescribe::ReleaseDescribe(image);

    const bool haveNode = !QStandardPaths::findExecutable(QStringLiteral("node")).isEmpty() &&
                          !QStandardPaths::findExecutable(QStringLiteral("npm")).isEmpty();
    const QString nodeDir = QString::fromStdString(benchstate::folder(WEB_BENCH_NODE_DIR));
    g_modules = nodeDir + QStringLiteral("/node_modules");
    if (haveNode)
        QProcess::execute(QStringLiteral("/bin/sh"), {QString::fromUtf8(WEB_NODE_SETUP), nodeDir,
                                                     QStringLiteral("socket.io@2"), QStringLiteral("socket.io-client@2")});

    const int port = freePort();
    g_ourChannel = freePort();
    writeFile(g_root + QStringLiteral("/app/web.json"),
              QStringLiteral("{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":%1},\"SocketIo\":{\"port\":%2}}")
                  .arg(port)
                  .arg(g_ourChannel)
                  .toUtf8());
    auto ours = std::make_unique<OurServer>();
    if (!haveNode || !ours->start(g_root))
        g_ourChannel = 0;

    QProcess node, nodeFast;
    const auto startNode = [&](QProcess& process, int rate) {
        if (!haveNode)
            return 0;
        const int nodePort = freePort();
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("node"), {(QString::fromUtf8(WEB_BENCH_SOURCE_DIR) + QStringLiteral("/nodeserver.js")), g_modules,
                                               QString::number(nodePort), QString::number(rate)});
        return process.waitForReadyRead(30000) ? nodePort : 0;
    };
    g_nodePort = startNode(node, kRate);
    g_nodeFastPort = startNode(nodeFast, kFastRate);
    const auto pair = [](int clients, int rate, double goal) {
        const std::string args = std::to_string(clients) + "/" + std::to_string(rate) + "/iterations:1/manual_time";
        return benchratio::Pair{"BM_ChannelDelivery/" + args, "BM_NodeSocketIoDelivery/" + args, goal};
    };
    const int result = benchratio::run(argc, argv,
                                       {pair(10, kRate, 0), pair(100, kRate, 1.0), pair(500, kRate, 1.0),
                                        pair(100, kFastRate, 1.0), pair(500, kFastRate, 1.0), pair(1000, kFastRate, 1.0)});
    printLatencyGoals();
    for (QProcess* process : {&node, &nodeFast}) {
        process->kill();
        process->waitForFinished();
    }
    ours.reset();
    dataServer->Release();
    inmemory::registerWithRuntime(false);
    DevRuntimeUninstall();
    return result;
}
