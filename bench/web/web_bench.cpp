// Static file rate of the web server against Debian's nginx: one 4 KiB file served by both in the
// same run, loaded by wrk over 1 and 8 keep-alive connections for 3 s each. Each case reports the
// rate (requests per second) and the 99th percentile latency; its time per iteration is the time
// per request, so the printed ratio ours / nginx is nginx's rate over ours. Goal: at least 0.3 of
// nginx's rate with 8 connections (ratio <= 3.33). Needs /usr/sbin/nginx and /usr/bin/wrk
// (scripts/install-deps); a missing one skips its cases. Leaves nothing behind.
#include "bench/ratios.h"
#include "bench/scratch.h"
#include "bench/web/benchserver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QThread>

#include <memory>

namespace {

using webbench::freePort;
using webbench::OurServer;
using webbench::writeFile;

// Set by main before the benchmarks run and only read by them and by Nginx::start. A port of 0
// means that server did not start, and runWrk then skips its cases.
QString g_root;
int g_ourPort = 0;
int g_nginxPort = 0;

// nginx in the foreground with a configuration of its own.
class Nginx {
public:
    // Returns true only once nginx accepts a connection on g_nginxPort, so g_root and the port
    // must be set first. After a false return a process that did start is left to the destructor.
    bool start()
    {
        if (!QFile::exists(QStringLiteral("/usr/sbin/nginx")))
            return false;
        const QString prefix = g_root + QStringLiteral("/nginx/");
        QDir().mkpath(prefix + QStringLiteral("logs"));
        const QString conf = prefix + QStringLiteral("nginx.conf");
        // "daemon off" keeps nginx as the child that m_process can stop. The high
        // keepalive_requests keeps nginx from closing wrk's connections after its much smaller
        // default, which would add reconnects to the measurement. Each arg() fills every
        // occurrence of the lowest marker left, so prefix, port and root must come in this order.
        writeFile(conf, QStringLiteral("daemon off;\nuser root root;\nworker_processes auto;\npid %1nginx.pid;\n"
                                       "error_log %1logs/error.log;\nevents { worker_connections 1024; }\n"
                                       "http { access_log off; keepalive_requests 100000000;\n"
                                       "client_body_temp_path %1tmp; proxy_temp_path %1tmp; fastcgi_temp_path %1tmp;\n"
                                       "uwsgi_temp_path %1tmp; scgi_temp_path %1tmp;\n"
                                       "server { listen 127.0.0.1:%2; root %3; } }\n")
                                .arg(prefix)
                                .arg(g_nginxPort)
                                .arg(g_root + QStringLiteral("/app/www"))
                                .toUtf8());
        m_process.start(QStringLiteral("/usr/sbin/nginx"), {QStringLiteral("-p"), prefix, QStringLiteral("-c"), conf});
        if (!m_process.waitForStarted(5000))
            return false;
        // waitForStarted only tells that the program was launched, not that it listens. A refused
        // connection fails at once, so 500 tries with 10 ms pauses give it about 5 s.
        for (int i = 0; i < 500; ++i) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, quint16(g_nginxPort));
            if (probe.waitForConnected(100))
                return true;
            QThread::msleep(10);
        }
        return false;
    }
    // Waits for the process to end even after kill(), so it is gone before main's scratch folder
    // is destroyed.
    ~Nginx()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000)) {
                m_process.kill();
                m_process.waitForFinished();
            }
        }
    }

private:
    QProcess m_process;
};

// 850 us gives 0.85 and 1.2 s gives 1200; ms passes through unchanged.
double toMs(const QString& value, const QString& unit)
{
    const double v = value.toDouble();
    if (unit == QLatin1String("us"))
        return v / 1000;
    if (unit == QLatin1String("s"))
        return v * 1000;
    return v;
}

void runWrk(benchmark::State& state, int port)
{
    if (port == 0 || !QFile::exists(QStringLiteral("/usr/bin/wrk"))) {
        state.SkipWithError("the server or wrk is missing");
        return;
    }
    const int connections = int(state.range(0));
    for (auto _ : state) {
        QProcess wrk;
        // wrk refuses fewer connections than threads, hence the minimum: 1 connection runs on 1
        // thread, 8 run on 4.
        wrk.start(QStringLiteral("/usr/bin/wrk"),
                  {QStringLiteral("-t%1").arg(qMin(connections, 4)), QStringLiteral("-c%1").arg(connections),
                   QStringLiteral("-d3s"), QStringLiteral("--latency"),
                   QStringLiteral("http://127.0.0.1:%1/file4k.bin").arg(port)});
        wrk.waitForFinished(30000);
        const QString out = QString::fromUtf8(wrk.readAllStandardOutput());
        const QRegularExpressionMatch rate = QRegularExpression(QStringLiteral("Requests/sec:\\s+([0-9.]+)")).match(out);
        const QRegularExpressionMatch p99 = QRegularExpression(QStringLiteral("99%\\s+([0-9.]+)(us|ms|s)")).match(out);
        // wrk prints this line only when such responses occurred, so a match alone fails the case:
        // a rate of error pages must not count.
        const QRegularExpressionMatch errors = QRegularExpression(QStringLiteral("Non-2xx or 3xx responses: (\\d+)")).match(out);
        if (!rate.hasMatch() || rate.captured(1).toDouble() <= 0 || errors.hasMatch()) {
            state.SkipWithError(("wrk: " + out.toStdString()).c_str());
            return;
        }
        const double perSecond = rate.captured(1).toDouble();
        // The wall time of the 3 s run is replaced by the time per request: 50,000 requests per
        // second are reported as 20 us.
        state.SetIterationTime(1.0 / perSecond);
        state.counters["rate"] = perSecond;
        // -1 marks a percentile that was not found in the output.
        state.counters["p99_ms"] = p99.hasMatch() ? toMs(p99.captured(1), p99.captured(2)) : -1;
    }
}

void BM_HttpGateFile4k(benchmark::State& state) { runWrk(state, g_ourPort); }
void BM_NginxFile4k(benchmark::State& state) { runWrk(state, g_nginxPort); }

// One iteration is one whole wrk run. Without the fixed count the library would repeat the 3 s run
// until the tiny manual times added up to its minimum time.
BENCHMARK(BM_HttpGateFile4k)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_NginxFile4k)->Arg(1)->Arg(8)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // Declared first so that it is destroyed last, after both servers that use files in it have
    // stopped.
    benchscratch::Folder scratch;
    QCoreApplication app(argc, argv);
    g_root = QString::fromStdString(scratch.path());
    g_ourPort = freePort();
    // Must be on disk before ours.start(), which reads the configuration from this app folder.
    writeFile(g_root + QStringLiteral("/app/web.json"),
              QStringLiteral("{\"serverHttp\":{\"host\":\"127.0.0.1\",\"port\":%1,\"maxThreads\":16}}").arg(g_ourPort).toUtf8());
    QByteArray content(4096, 'x');
    for (int i = 0; i < content.size(); ++i)
        content[i] = char('a' + i % 26);
    writeFile(g_root + QStringLiteral("/app/www/file4k.bin"), content);
    OurServer ours;
    if (!ours.start(g_root))
        g_ourPort = 0;
    // Chosen after our server has taken its own port, so the two do not collide.
    g_nginxPort = freePort();
    Nginx nginx;
    if (!nginx.start())
        g_nginxPort = 0;
    // The names must match what the library builds from the argument, the iteration count and
    // manual time, so changes to the BENCHMARK lines belong here too. At the limit, 30,000 against
    // 100,000 requests per second is 33.3 us against 10 us, a ratio of 3.33.
    return benchratio::run(argc, argv,
                           {{"BM_HttpGateFile4k/1/iterations:1/manual_time", "BM_NginxFile4k/1/iterations:1/manual_time", 0},
                            {"BM_HttpGateFile4k/8/iterations:1/manual_time", "BM_NginxFile4k/8/iterations:1/manual_time",
                             3.33}});
}
