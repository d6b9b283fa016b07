// Values between two stations beside two Mosquitto brokers bridged, passing the same values.
//
// The stations: two data servers in processes of their own on loopback (the station host of the
// network's tests, each with its store in a private folder), station 2 linked to station 3 and
// subscribed to every event of 100 of its parameters. Station 3 fires N values a second in turn
// on those parameters, each at its time on a steady schedule, for the run's seconds; station 2's
// consumers take each value's latency from its time at station 3 (one clock: one machine).
//
// The peer: the same values as MQTT messages (QoS 0, one topic per parameter, the value and its
// send time in the payload) published at the same schedule to a broker of station 3, bridged
// (Debian's mosquitto, "connection" of a second broker pulling the station's topics) to a broker
// of station 2, where a subscriber takes them. The brokers run as stations sharing a broker run
// (every client logs in, a client publishes only under its own name).
//
// For each rate the run prints both sides' offered and delivered values, the rate delivered (to
// the last delivery), latency p50/p99/max, the ratios station / bridge and the goal: every value
// offered delivered at the offered rate, and the station's p99 at most the bridge's (ratio <=
// 1.0: the station link is one hop where the bridge makes three). Latency is compared only where
// both sides delivered everything offered.
//
//   stationlinks_bench [SECONDS [RATE ...]]     default 10 s at 1,000, 10,000 and 30,000 values/s
#include "platform/servicepoint/tests/testing.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kParameters = 100;

struct Side {
    std::uint64_t offered = 0;
    std::uint64_t delivered = 0;
    double seconds = 0; // from the first value's time to the last delivery
    double p50 = 0, p99 = 0, max = 0; // microseconds
    double lagMs = 0;   // how late the source fired its last value
    double rate() const { return seconds > 0 ? double(delivered) / seconds : 0; }
    bool whole() const { return offered > 0 && delivered == offered; }
};

// A station host driven through its standard streams.
class Station {
public:
    Station(const std::string& folder, int number, int port, int farNumber, int farPort)
        : m_child(STATION_HOST, {folder, std::to_string(number), std::to_string(port), std::to_string(farNumber),
                                 std::to_string(farPort), "2"})
    {
        std::string line;
        m_ready = m_child.pid() > 0 && m_child.readUntil([](const std::string& l) { return l == "ready"; }, line, 60s);
    }
    ~Station()
    {
        std::string line;
        if (m_child.pid() > 0 && m_child.writeLine("quit"))
            m_child.readUntil([](const std::string& l) { return l == "bye"; }, line, 30s);
    }
    bool ready() const { return m_ready; }
    // Sends the command and answers the first line starting with `until` (empty when none came).
    std::string ask(const std::string& command, const std::string& until, std::chrono::milliseconds limit = 60s)
    {
        if (!command.empty() && !m_child.writeLine(command))
            return {};
        std::string line;
        if (!m_child.readUntil([&](const std::string& l) { return l.rfind(until, 0) == 0 || l.rfind("error", 0) == 0; },
                               line, limit))
            return {};
        return line.rfind(until, 0) == 0 ? line : std::string();
    }
    std::uint64_t tally()
    {
        std::istringstream s(ask("tally", "tally"));
        std::string word;
        std::uint64_t n = 0;
        s >> word >> n;
        return n;
    }

private:
    sptest::Child m_child;
    bool m_ready = false;
};

// Waits until `count()` reaches `offered` or stays the same for three seconds; answers the time
// of its last growth (since `start`).
double waitForDeliveries(const std::function<std::uint64_t()>& count, std::uint64_t offered, Clock::time_point start)
{
    std::uint64_t last = count();
    auto grew = Clock::now();
    while (last < offered && Clock::now() - grew < 3s) {
        std::this_thread::sleep_for(20ms);
        const std::uint64_t now = count();
        if (now != last) {
            last = now;
            grew = Clock::now();
        }
    }
    return std::chrono::duration<double>(grew - start).count();
}

Side stationRun(Station& from, Station& to, double rate, double seconds)
{
    Side side;
    to.ask("stats", "stats"); // clears what came before
    const auto start = Clock::now();
    std::istringstream paced(from.ask("pace 1 " + std::to_string(kParameters) + " " + std::to_string(rate) + " " +
                                          std::to_string(seconds),
                                      "paced", std::chrono::milliseconds(static_cast<long long>(seconds * 1000) + 120000)));
    std::string word;
    paced >> word >> side.offered >> side.lagMs;
    if (!side.offered)
        return side;
    side.seconds = std::max(seconds, waitForDeliveries([&] { return to.tally(); }, side.offered, start));
    std::istringstream stats(to.ask("stats", "stats"));
    stats >> word >> side.delivered >> side.p50 >> side.p99 >> side.max;
    return side;
}

std::int64_t wallNs()
{
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

Side bridgeRun(sptest::RawMqtt& publisher, sptest::RawMqtt& subscriber, const std::vector<std::string>& topics,
               double rate, double seconds)
{
    Side side;
    std::vector<double> latencies;
    std::mutex mutex;
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<bool> stop{false};
    // The subscriber's side: every record's latency as it is taken.
    std::thread taker([&] {
        sptest::RawMqtt::Record r;
        while (!stop) {
            if (!subscriber.next(r, 100ms))
                continue;
            std::int64_t sent = 0;
            if (r.payload.size() < sizeof sent)
                continue;
            std::memcpy(&sent, r.payload.data(), sizeof sent);
            const double us = double(wallNs() - sent) / 1000.0;
            {
                std::lock_guard hold(mutex);
                latencies.push_back(us);
            }
            ++delivered;
        }
    });
    const auto total = static_cast<std::uint64_t>(rate * seconds);
    const auto start = Clock::now();
    auto due = [&](std::uint64_t i) {
        return start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(double(i) / rate));
    };
    std::string payload(sizeof(std::int64_t) + sizeof(float), '\0');
    std::uint64_t i = 0;
    while (i < total) {
        const auto t = Clock::now();
        for (; i < total && due(i) <= t; ++i) {
            const std::int64_t now = wallNs();
            const float value = float(i % 1000) * 0.25f;
            std::memcpy(payload.data(), &now, sizeof now);
            std::memcpy(payload.data() + sizeof now, &value, sizeof value);
            if (publisher.publish(topics[i % topics.size()], payload))
                ++side.offered;
        }
        if (i < total)
            std::this_thread::sleep_until(due(i));
    }
    side.lagMs = std::chrono::duration<double, std::milli>(Clock::now() - due(total - 1)).count();
    side.seconds = std::max(seconds, waitForDeliveries([&] { return delivered.load(); }, side.offered, start));
    stop = true;
    taker.join();
    std::sort(latencies.begin(), latencies.end());
    auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[std::min(latencies.size() - 1, std::size_t(q * double(latencies.size())))];
    };
    side.delivered = latencies.size();
    side.p50 = at(0.5);
    side.p99 = at(0.99);
    side.max = latencies.empty() ? 0 : latencies.back();
    return side;
}

void print(const char* name, const Side& s)
{
    std::printf("  %-22s offered %8llu  delivered %8llu (%5.1f%%)  %9.0f/s  p50 %9.0f us  p99 %9.0f us  max %9.0f us  "
                "source late %.1f ms\n",
                name, static_cast<unsigned long long>(s.offered), static_cast<unsigned long long>(s.delivered),
                s.offered ? 100.0 * double(s.delivered) / double(s.offered) : 0.0, s.rate(), s.p50, s.p99, s.max, s.lagMs);
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = 10;
    std::vector<double> rates = {1000, 10000, 30000};
    if (argc > 1)
        seconds = std::atof(argv[1]);
    if (argc > 2) {
        rates.clear();
        for (int k = 2; k < argc; ++k)
            rates.push_back(std::atof(argv[k]));
    }

    // The stations, each with its store below a private folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "ulvo-linksbench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    const std::string folder = pattern;
    int result = 0;
    {
        const int port2 = sptest::freePort();
        const int port3 = sptest::freePort();
        Station st2(folder + "/st2", 2, port2, 3, port3);
        Station st3(folder + "/st3", 3, port3, 2, port2);
        if (!st2.ready() || !st3.ready()) {
            std::fprintf(stderr, "the stations did not start\n");
            return 1;
        }
        for (int k = 1; k <= kParameters; ++k)
            st3.ask("add " + std::to_string(k) + " p" + std::to_string(k), "added");
        st2.ask("quiet 1", "quiet");
        for (int k = 1; k <= kParameters; ++k)
            st2.ask("watch 3." + std::to_string(k) + " 2", "watching");
        // Values flow once the lists are mirrored and the subscriptions are open.
        bool linked = false;
        for (const auto until = Clock::now() + 120s; !linked && Clock::now() < until;) {
            st3.ask("fire 3." + std::to_string(kParameters) + " 1", "fired");
            std::this_thread::sleep_for(50ms);
            linked = st2.tally() > 0;
        }
        if (!linked) {
            std::fprintf(stderr, "the stations did not link\n");
            return 1;
        }
        // Every parameter's subscription answers before the runs.
        st2.ask("stats", "stats");
        for (const auto until = Clock::now() + 60s; Clock::now() < until;) {
            const std::uint64_t before = st2.tally();
            for (int k = 1; k <= kParameters; ++k)
                st3.ask("fire 3." + std::to_string(k) + " 2", "fired");
            std::this_thread::sleep_for(200ms);
            if (st2.tally() - before >= std::uint64_t(kParameters))
                break;
        }

        // The brokers: station 3's, and station 2's with a bridge that pulls station 2's topics.
        sptest::Broker brokerA;
        brokerA.addLogin("bridge");
        if (!brokerA.start()) {
            std::fprintf(stderr, "station 3's broker did not start\n");
            return 1;
        }
        std::string password;
        {
            std::ifstream in(brokerA.passwordFile());
            std::getline(in, password);
        }
        sptest::Broker brokerB;
        brokerB.configure("connection station3\n"
                          "address 127.0.0.1:" + std::to_string(brokerA.port()) + "\n"
                          "remote_username bridge\n"
                          "remote_password " + password + "\n"
                          "remote_clientid bridge-st02\n"
                          "cleansession true\n"
                          "topic servicepoint/st02/# in 0\n");
        if (!brokerB.start()) {
            std::fprintf(stderr, "station 2's broker did not start\n");
            return 1;
        }
        sptest::RawMqtt publisher(brokerA.port(), "host3", brokerA.passwordFile());
        sptest::RawMqtt subscriber(brokerB.port(), "host2", brokerB.passwordFile());
        if (!publisher.connected() || !subscriber.connected() || !subscriber.subscribe("servicepoint/st02/#")) {
            std::fprintf(stderr, "the MQTT clients did not connect\n");
            return 1;
        }
        std::vector<std::string> topics;
        for (int k = 1; k <= kParameters; ++k)
            topics.push_back("servicepoint/st02/p" + std::to_string(k) + "/host3");
        // The bridge carries messages once it is up.
        bool bridged = false;
        for (const auto until = Clock::now() + 60s; !bridged && Clock::now() < until;) {
            publisher.publish(topics[0], std::string(12, '\0'));
            sptest::RawMqtt::Record r;
            bridged = subscriber.next(r, 200ms);
        }
        if (!bridged) {
            std::fprintf(stderr, "the bridge carried nothing\n");
            return 1;
        }
        for (sptest::RawMqtt::Record r; subscriber.next(r, 500ms);) {
        }

        std::printf("values between two stations beside two Mosquitto brokers bridged: %d parameters, %.0f s a rate\n",
                    kParameters, seconds);
        for (double rate : rates) {
            const Side station = stationRun(st3, st2, rate, seconds);
            const Side bridge = bridgeRun(publisher, subscriber, topics, rate, seconds);
            std::printf("%.0f values/s:\n", rate);
            print("station link", station);
            print("mosquitto bridge", bridge);
            const double rateRatio = bridge.rate() > 0 ? station.rate() / bridge.rate() : 0;
            std::printf("  ratio station / bridge: rate %.2f", rateRatio);
            if (station.whole() && bridge.whole()) {
                const double p50 = bridge.p50 > 0 ? station.p50 / bridge.p50 : 0;
                const double p99 = bridge.p99 > 0 ? station.p99 / bridge.p99 : 0;
                const bool met = p99 <= 1.0;
                std::printf(", p50 %.2f, p99 %.2f (goal: all delivered, p99 ratio <= 1.0: %s)\n", p50, p99,
                            met ? "met" : "missed");
            } else {
                std::printf(" (goal: all delivered: %s; latency not compared where a side dropped values)\n",
                            station.whole() ? "station met, the bridge dropped" : "missed by the station");
            }
            std::fflush(stdout);
        }
    }
    std::filesystem::remove_all(folder);
    return result;
}
