// Values between two data servers over loopback, with and without LZO on the same work: two
// station processes (the station host of the network's tests) are linked; station 2 subscribes a
// parameter of station 3 (every event) and station 3 fires bursts of values into it as fast as its
// runtime takes them. For each burst size the run reports values per second delivered to station
// 2's consumer window, the latency from the value's time to its handling there (percentiles, in
// microseconds), the ratio LZO / plain of the rates, and the compression ratio of that traffic
// (bytes before / after compression on station 3's link).
//
// A consumer that falls behind gets the newest value of the subscription in place of older ones
// still queued (the runtime conflates past its queue's bound): the run counts the values that did
// not arrive apart, ends a burst once nothing more arrives for two seconds, and takes its time to
// the last delivery, never to a time-out.
//
// The stations keep their stores in a private temporary folder, removed at the end.
#include "tests/support/freeport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

using testsupport::freePort;

// A station host driven through its standard streams (started with an argument vector).
class Host {
public:
    Host(const std::vector<std::string>& args)
    {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Host()
    {
        Ask("quit", "bye", 10s);
        if (m_pid > 0) {
            int status = 0;
            const auto until = Clock::now() + 10s;
            while (::waitpid(m_pid, &status, WNOHANG) == 0) {
                if (Clock::now() > until) {
                    ::kill(m_pid, SIGKILL);
                    ::waitpid(m_pid, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(10ms);
            }
        }
        ::close(m_in);
        ::close(m_out);
    }
    // Sends the command and reads until a line starting with `until`; that line.
    std::string Ask(const std::string& command, const std::string& until, std::chrono::milliseconds limit = 60s)
    {
        if (!command.empty()) {
            const std::string line = command + "\n";
            if (::write(m_in, line.data(), line.size()) < 0)
                return {};
        }
        const auto end = Clock::now() + limit;
        std::string line;
        while (ReadLine(line, end))
            if (line.rfind(until, 0) == 0)
                return line;
        return {};
    }

private:
    bool ReadLine(std::string& line, Clock::time_point end)
    {
        for (;;) {
            const std::size_t at = m_buffer.find('\n');
            if (at != std::string::npos) {
                line = m_buffer.substr(0, at);
                m_buffer.erase(0, at + 1);
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            pollfd p{m_out, POLLIN, 0};
            if (left <= 0 || ::poll(&p, 1, static_cast<int>(left)) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0)
                return false;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

struct Pair {
    std::string folder;
    std::unique_ptr<Host> a, b;
    bool ready = false;
};

Pair& Stations()
{
    static Pair pair = [] {
        Pair p;
        // A private folder (mode 0700) under the user's temporary folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "ulvo-netbench-XXXXXX").string();
        p.folder = ::mkdtemp(pattern.data()) ? pattern : "";
        const int portA = freePort();
        const int portB = freePort();
        p.a = std::make_unique<Host>(std::vector<std::string>{STATION_HOST, p.folder + "/a", "2", std::to_string(portA), "3",
                                                              std::to_string(portB), "2"});
        p.b = std::make_unique<Host>(std::vector<std::string>{STATION_HOST, p.folder + "/b", "3", std::to_string(portB), "2",
                                                              std::to_string(portA), "2"});
        if (p.a->Ask("", "ready").empty() || p.b->Ask("", "ready").empty())
            return p;
        p.b->Ask("add 1 measured", "added");
        p.a->Ask("quiet 1", "quiet");
        p.a->Ask("watch 3.1 2", "watching");
        // The value flows once the lists are mirrored and the subscription is open.
        const auto until = Clock::now() + 60s;
        while (Clock::now() < until) {
            p.b->Ask("fire 3.1 1", "fired");
            std::this_thread::sleep_for(50ms);
            std::istringstream s(p.a->Ask("stats", "stats"));
            std::string word;
            std::size_t count = 0;
            s >> word >> count;
            if (count > 0) {
                p.ready = true;
                break;
            }
        }
        return p;
    }();
    return pair;
}

struct Run {
    double rate = 0, seconds = 0, p50 = 0, p99 = 0, max = 0, compression = 0;
    std::size_t delivered = 0;
    std::size_t missing = 0; // offered less delivered: conflated (the last value always arrives)
};

// One burst of `count` values with compression on or off.
Run Burst(Pair& p, int count, bool lzo)
{
    Run r;
    p.b->Ask(std::string("compress ") + (lzo ? "1" : "0"), "compress");
    p.a->Ask("stats", "stats");
    std::istringstream before(p.b->Ask("traffic", "traffic"));
    std::string word;
    std::uint64_t plain0 = 0, sent0 = 0;
    before >> word >> plain0 >> sent0;
    const auto start = Clock::now();
    p.b->Ask("burst 3.1 " + std::to_string(count), "burst done");
    std::size_t got = 0;
    std::string stats;
    const auto until = Clock::now() + 120s;
    double sumP50 = 0, sumP99 = 0, max = 0;
    auto last = start;
    while (got < static_cast<std::size_t>(count) && Clock::now() < until) {
        std::this_thread::sleep_for(2ms);
        std::istringstream s(p.a->Ask("stats", "stats"));
        std::size_t n = 0;
        double p50 = 0, p99 = 0, m = 0;
        s >> word >> n >> p50 >> p99 >> m;
        if (n) {
            got += n;
            last = Clock::now();
            sumP50 += p50 * static_cast<double>(n);
            sumP99 = std::max(sumP99, p99);
            max = std::max(max, m);
        } else if (Clock::now() - last > 2s) {
            break; // the rest was conflated: the last delivery is the end
        }
    }
    const double seconds = std::chrono::duration<double>(last - start).count();
    std::istringstream after(p.b->Ask("traffic", "traffic"));
    std::uint64_t plain1 = 0, sent1 = 0;
    after >> word >> plain1 >> sent1;
    r.delivered = got;
    r.seconds = seconds;
    r.missing = got < static_cast<std::size_t>(count) ? static_cast<std::size_t>(count) - got : 0;
    r.rate = seconds > 0 ? static_cast<double>(got) / seconds : 0;
    r.p50 = got ? sumP50 / static_cast<double>(got) : 0;
    r.p99 = sumP99;
    r.max = max;
    r.compression = sent1 > sent0 ? static_cast<double>(plain1 - plain0) / static_cast<double>(sent1 - sent0) : 0;
    return r;
}

} // namespace

// arg: values per burst.
void BM_ValuesBetweenStations(benchmark::State& state)
{
    Pair& p = Stations();
    if (!p.ready) {
        state.SkipWithError("the two stations did not link");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    Run lzo, plain;
    for (auto _ : state) {
        lzo = Burst(p, count, true);
        plain = Burst(p, count, false);
    }
    state.counters["lzo_per_s"] = lzo.rate;
    state.counters["plain_per_s"] = plain.rate;
    state.counters["ratio"] = plain.rate > 0 ? lzo.rate / plain.rate : 0;
    state.counters["lzo_p50_us"] = lzo.p50;
    state.counters["lzo_p99_us"] = lzo.p99;
    state.counters["plain_p50_us"] = plain.p50;
    state.counters["plain_p99_us"] = plain.p99;
    state.counters["compression"] = lzo.compression;
    state.counters["lzo_conflated"] = static_cast<double>(lzo.missing);
    state.counters["plain_conflated"] = static_cast<double>(plain.missing);
    std::printf("%d values:\n"
                "  LZO   %.0f delivered/s in %.3f s to the last (%zu delivered, %zu conflated), p50 %.0f us, p99 %.0f us, max %.0f us\n"
                "  plain %.0f delivered/s in %.3f s to the last (%zu delivered, %zu conflated), p50 %.0f us, p99 %.0f us, max %.0f us\n"
                "  ratio LZO/plain %.2f%s, compression %.2f : 1\n",
                count, lzo.rate, lzo.seconds, lzo.delivered, lzo.missing, lzo.p50, lzo.p99, lzo.max, plain.rate,
                plain.seconds, plain.delivered, plain.missing, plain.p50, plain.p99, plain.max,
                plain.rate > 0 ? lzo.rate / plain.rate : 0.0,
                lzo.missing != plain.missing ? " (not like work: the two conflated differently)" : "", lzo.compression);
}

// One value at a time, each sent after the previous arrived: the latency of a lone value from its
// time at station 3 to its consumer at station 2, with and without LZO.
void BM_LatencyBetweenStations(benchmark::State& state)
{
    Pair& p = Stations();
    if (!p.ready) {
        state.SkipWithError("the two stations did not link");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    double results[2][3] = {};
    for (auto _ : state) {
        for (int mode = 0; mode < 2; ++mode) {
            p.b->Ask(mode == 0 ? "compress 1" : "compress 0", "compress");
            p.a->Ask("stats", "stats");
            std::vector<double> latencies;
            for (int i = 0; i < count; ++i) {
                p.b->Ask("burst 3.1 1", "burst done");
                const auto until = Clock::now() + 10s;
                while (Clock::now() < until) {
                    std::istringstream s(p.a->Ask("stats", "stats"));
                    std::string word;
                    std::size_t n = 0;
                    double p50 = 0;
                    s >> word >> n >> p50;
                    if (n) {
                        latencies.push_back(p50);
                        break;
                    }
                }
            }
            std::sort(latencies.begin(), latencies.end());
            auto at = [&](double q) {
                return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(q * latencies.size()))];
            };
            results[mode][0] = at(0.5);
            results[mode][1] = at(0.99);
            results[mode][2] = latencies.empty() ? 0.0 : latencies.back();
        }
    }
    state.counters["lzo_p50_us"] = results[0][0];
    state.counters["lzo_p99_us"] = results[0][1];
    state.counters["plain_p50_us"] = results[1][0];
    state.counters["plain_p99_us"] = results[1][1];
    std::printf("%d lone values: LZO p50 %.0f us, p99 %.0f us, max %.0f us; plain p50 %.0f us, p99 %.0f us, max %.0f us\n",
                count, results[0][0], results[0][1], results[0][2], results[1][0], results[1][1], results[1][2]);
}

BENCHMARK(BM_LatencyBetweenStations)->Arg(300)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ValuesBetweenStations)->Arg(1000)->Arg(20000)->Arg(200000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    Pair& p = Stations();
    p.a.reset();
    p.b.reset();
    if (!p.folder.empty())
        std::filesystem::remove_all(p.folder);
    return 0;
}
