// Real-time delivery of the websocket channel against a Node socket.io server 2: one parameter
// changes R = 50 times a second and N = 10, 100 and 500 socket.io client 2 connections, each
// subscribed to it, receive every change as the same two frames (the binary event's text frame
// and its 14-byte record) from either server, measured for 4 s in the same run. Each case
// reports the delivered events per second and the p50/p99 latency from the event's time to its
// arrival; its time per iteration is the time per delivered event, so the printed ratio ours /
// Node is Node's rate over ours. Goals at N = 100 and 500: at least Node's rate (ratio <= 1.0)
// and at most 1.5 times its p99 (compare the p99_ms counters). Needs node and npm; without them
// the cases are skipped. Leaves nothing behind but the npm folder below the build folder.
#include "bench/ratios.h"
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
#include <memory>
#include <thread>
#include <vector>

namespace {

using webbench::freePort;
using webbench::OurServer;
using webbench::writeFile;

constexpr int kRate = 50;
constexpr int kSeconds = 4;

QString g_root;
QString g_modules;
int g_ourChannel = 0;
int g_nodePort = 0;

// The clients for one measurement, spread over several client processes; false (and the state
// skipped) when they could not run.
bool measure(benchmark::State& state, const QString& url, const std::function<void(std::atomic<bool>&)>& changes)
{
    const int total = int(state.range(0));
    const int processes = total >= 100 ? 4 : 1;
    std::atomic<bool> running{true};
    std::thread source([&] { changes(running); });
    std::vector<std::unique_ptr<QProcess>> clients;
    for (int i = 0; i < processes; ++i) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process->start(QStringLiteral("node"), {QStringLiteral(WEB_BENCH_SOURCE_DIR "/clients.js"), g_modules, url,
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
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    return true;
}

void BM_ChannelDelivery(benchmark::State& state)
{
    if (!g_ourChannel) {
        state.SkipWithError("the web server did not start");
        return;
    }
    for (auto _ : state) {
        measure(state, QStringLiteral("http://127.0.0.1:%1/rt").arg(g_ourChannel), [](std::atomic<bool>& running) {
            const CGID_Par gid(1, 1);
            while (running) {
                CValueEvent event(TimeUlvo::currentTime().value(), 0, 1);
                event.SetFloat(42.5f);
                inmemory::store().fire(inmemory::ObjectKind::Parameter, gid.AsValue(), event);
                std::this_thread::sleep_for(std::chrono::milliseconds(1000 / kRate));
            }
        });
    }
}

void BM_NodeSocketIoDelivery(benchmark::State& state)
{
    if (!g_nodePort) {
        state.SkipWithError("the node server did not start");
        return;
    }
    for (auto _ : state)
        measure(state, QStringLiteral("http://127.0.0.1:%1/rt").arg(g_nodePort), [](std::atomic<bool>&) {});
}

BENCHMARK(BM_ChannelDelivery)->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NodeSocketIoDelivery)->Arg(10)->Arg(100)->Arg(500)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
    g_modules = QStringLiteral(WEB_BENCH_NODE_DIR "/node_modules");
    if (haveNode)
        QProcess::execute(QStringLiteral("/bin/sh"), {QStringLiteral(WEB_NODE_SETUP), QStringLiteral(WEB_BENCH_NODE_DIR),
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

    QProcess node;
    if (haveNode) {
        g_nodePort = freePort();
        node.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        node.start(QStringLiteral("node"), {QStringLiteral(WEB_BENCH_SOURCE_DIR "/nodeserver.js"), g_modules,
                                            QString::number(g_nodePort), QString::number(kRate)});
        if (!node.waitForReadyRead(30000))
            g_nodePort = 0;
    }
    const int result = benchratio::run(
        argc, argv,
        {{"BM_ChannelDelivery/10/iterations:1/manual_time", "BM_NodeSocketIoDelivery/10/iterations:1/manual_time", 0},
         {"BM_ChannelDelivery/100/iterations:1/manual_time", "BM_NodeSocketIoDelivery/100/iterations:1/manual_time", 1.0},
         {"BM_ChannelDelivery/500/iterations:1/manual_time", "BM_NodeSocketIoDelivery/500/iterations:1/manual_time", 1.0}});
    node.kill();
    node.waitForFinished();
    ours.reset();
    dataServer->Release();
    inmemory::registerWithRuntime(false);
    DevRuntimeUninstall();
    return result;
}
