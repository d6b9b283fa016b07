// History end to end beside PostgreSQL 15 holding the same points.
//
// The station's side: the history controller's parameter containers (CContainerEvent: the door
// that thins analog values, the vectors, the trains), its event ring writer, and the long-term
// storage as the station host runs it (the device lgst through the runtime: ring reader, channel
// manager, router client), read over the service point router by a peer on the same station.
// Cases: 10 parameters with a day of one value a second each, 1,000 parameters with an hour;
// every parameter an analog wave with a little noise.
//
// The points: made once for each case by the containers, values offered second by second, all
// parameters in turn, an archive pass every 2 s (the held-point check, then a hand-over of each
// container); each pass's trains are kept as they would go into the ring ("cmd=write", the train's
// events without its 4-byte header). The containers' own rate is printed for information: the
// peer has nothing of theirs to set beside it.
//
// Rounds (3, or --rounds=N): each stores the same points on both sides, the station and the peer
// in turn, the one that goes first changing from round to round; a fresh storage and a fresh table
// for each. Measured on each side, from the first point of the first pass handed over until the
// last is durable and acknowledged:
//   - station: the passes' trains pushed into the ring one pass after the other, until the storage
//     has acknowledged the last (rc = wc: every stored point is in the channel files, synced);
//   - PostgreSQL: one COPY for the points of each pass, in transactions committed (fsync and
//     synchronous_commit on) as the storage acknowledges: once a second has passed since the last
//     commit, and after the last pass. The storage's reader acknowledges at least once a second
//     while records flow and at once when it has read everything: once a pass as the station
//     runs, about once a second here, where the passes come as fast as they are taken. A commit
//     for every pass would sync a hundred times as often as the station does;
// the acknowledgements the station made (rc seen to move) and the peer's commits are printed
// beside the passes.
// Also in each round: a value to its reader (one value stored as it came, handed over at once,
// until a read over the router returns it; for the peer one row inserted and committed, then
// selected; median and largest of 20) and a day read (the last day of parameter 1, all of it when
// shorter, until the answer with "eof=1"; the peer selects the same rows and converts them to
// records; median of 5).
// Goals: ingest at least PostgreSQL's rate (time per point at most the peer's; the median of the
// rounds' ratios, bench/ratios.h); the day read no slower than PostgreSQL's; a value readable
// within one archive pass plus one second of acknowledgement (3 s).
#include "bench/lgst/postgres_peer.h"
#include "bench/lgst/station_storage.h"
#include "bench/ratios.h"
#include "history/feeder/containerevent.h"
#include "platform/win/cmdline.h"
#include "runtime/components/components.h"
#include "runtime/events/train.h"
#include "runtime/records/describe.h"
#include "tests/support/routerpeer.h"
#include "tests/support/servicepointentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using lgstbench::gid_of;

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr int kPassSeconds = 2;
constexpr std::size_t kEvent = 14; // one stored point: time, value, state

// The points of a case as the containers handed them over: each train's events (without the
// train's header) with its parameter, in the order they reached the ring, and where each archive
// pass's trains end.
struct points {
    struct train {
        std::uint32_t gid;
        std::size_t offset, bytes; // in `events`
    };
    std::vector<char> events;
    std::vector<train> trains;
    std::vector<std::size_t> pass_ends; // in `trains`
    std::size_t count() const { return events.size() / kEvent; }
};

// Where a parameter's container hands its trains: kept in `points`, or pushed into the ring.
class Parameter final : public IContainerOwner {
public:
    Parameter(int index, points* kept, lgstbench::ring_writer* ring)
        : m_Gid(gid_of(index)), m_Name("Station5.Plant.Param" + std::to_string(index + 1)), m_Kept(kept), m_Ring(ring),
          m_Container(this)
    {
        m_Container.Init(600);
    }
    std::uint32_t ContainerType() const override { return CDescribeOfParameter::TypeAnalog; }
    const char* ContainerName() const override { return m_Name.c_str(); }
    const char* ContainerShortName() const override { return m_Name.c_str(); }
    void SendTrain(CShortTrainVectorEvent& train) override
    {
        const unsigned n = train.SizeBinaryStream();
        std::vector<unsigned char> stream(n);
        Binary::stream out(stream.data(), stream.size());
        out << train;
        train.Release();
        if (n <= 4)
            return;
        if (m_Kept) {
            m_Kept->trains.push_back({m_Gid, m_Kept->events.size(), n - 4});
            m_Kept->events.insert(m_Kept->events.end(), stream.begin() + 4, stream.end());
        }
        if (m_Ring)
            m_Ring->append(m_Gid, std::vector<char>(stream.begin() + 4, stream.end()));
    }
    CContainerEvent& container() { return m_Container; }
    std::uint32_t gid() const { return m_Gid; }

private:
    std::uint32_t m_Gid;
    std::string m_Name;
    points* m_Kept;
    lgstbench::ring_writer* m_Ring;
    CContainerEvent m_Container;
};

float wave(int parameter, long long second)
{
    const std::uint32_t h = static_cast<std::uint32_t>((second * 2654435761ULL) ^ static_cast<std::uint32_t>(parameter * 40503));
    return static_cast<float>(50.0 + 20.0 * std::sin(static_cast<double>(second) / 300.0 + parameter) + (h % 100) / 1000.0);
}

// The case's points as the containers make them; `offered_per_s`: values the containers took a
// second (their hand-overs included).
points make_points(int parameters, int seconds_of_values, double& offered_per_s)
{
    points made;
    made.events.reserve(static_cast<std::size_t>(parameters) * seconds_of_values * kEvent);
    std::vector<std::unique_ptr<Parameter>> pars;
    for (int i = 0; i < parameters; ++i)
        pars.push_back(std::make_unique<Parameter>(i, &made, nullptr));
    // Times end a little before now: the held-point check reads the clock.
    const LONGLONG start = LONGLONG(_Now()) - (seconds_of_values + 5) * kSecond;
    const auto t0 = steady_clock::now();
    for (int s = 1; s <= seconds_of_values; ++s) {
        const LONGLONG t = start + s * kSecond;
        for (int i = 0; i < parameters; ++i) {
            CValueEvent e(t, 0, 1, 0);
            e.SetFloat(wave(i, s));
            pars[static_cast<std::size_t>(i)]->container().Add(e, true);
        }
        if (s % kPassSeconds)
            continue;
        for (auto& p : pars) {
            p->container().CheckTimeout();
            p->container().Flush(false);
        }
        made.pass_ends.push_back(made.trains.size());
    }
    offered_per_s = double(parameters) * seconds_of_values / duration<double>(steady_clock::now() - t0).count();
    return made;
}

// The first and the last time of parameter 1's points.
std::pair<LONGLONG, LONGLONG> span_of_first(const points& p)
{
    LONGLONG first = 0, last = 0;
    for (const points::train& t : p.trains) {
        if (t.gid != gid_of(0))
            continue;
        for (std::size_t k = 0; k < t.bytes; k += kEvent) {
            std::int64_t time = 0;
            std::memcpy(&time, p.events.data() + t.offset + k, 8);
            last = std::max<LONGLONG>(last, time);
            first = first == 0 ? time : std::min<LONGLONG>(first, time);
        }
    }
    return {first, last};
}

// The day read's range: the last day of parameter 1, all of it when shorter.
std::pair<LONGLONG, LONGLONG> day_of_first(const points& p)
{
    const auto [first, last] = span_of_first(p);
    return {std::max(first, last - 86400 * kSecond + kSecond), last};
}

struct figures {
    double ingest_s = 0;     // the passes handed over until durable
    long long acknowledged = 0; // the station's acknowledgements seen (rc moved), the peer's commits
    double value_median_ms = 0, value_max_ms = 0;
    double day_ms = 0;
    long long day_points = 0;
    bool ok = true;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Points in the answers to the read tagged `tag`, once its last answer ("eof=1") came; -1 when
// none came within the limit.
long long read_over_router(testsupport::RouterPeer& peer, std::uint32_t gid, LONGLONG from, LONGLONG to, const std::string& tag)
{
    const std::string request = "cmd=read&gid=" + std::to_string(gid) + "&from=" + lgstbench::request_time(from).toStdString()
                                + "&to=" + lgstbench::request_time(to).toStdString();
    if (!peer.send("st1", "lgst", request, peer.context() + "&" + tag))
        return -1;
    const std::string key = tag + "&";
    auto ours = [&](const testsupport::PeerMessage& m) { return (m.context + "&").find(key) != std::string::npos; };
    if (!peer.waitFor([&](const testsupport::PeerMessage& m) { return ours(m) && m.data.find("eof=1") != std::string::npos; },
                      seconds(120)))
        return -1;
    long long points = 0;
    for (const testsupport::PeerMessage& m : peer.messages())
        if (ours(m) && m.data.find("p_id=") != std::string::npos)
            points += static_cast<long long>(m.body.size() / kEvent);
    return points;
}

int g_tags = 0;

// The read position of the ring's current file, to count the storage's acknowledgements; 0 when
// there is no single file.
std::uint32_t ring_rc(const std::string& folder)
{
    std::string current;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.path().extension() == lgstbench::mmf::kExtension)
            current = current.empty() ? e.path().string() : std::string();
    lgstbench::mmf::datastream_header h{};
    const int fd = current.empty() ? -1 : ::open(current.c_str(), O_RDONLY);
    const bool read = fd >= 0 && ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
    if (fd >= 0)
        ::close(fd);
    return read ? h.rc : 0;
}

figures run_station(const QTemporaryDir& dir, int parameters, const points& made)
{
    const std::string base = dir.path().toStdString();
    const std::string buffer = base + "/storage/bench/_buffer";
    figures f;
    lgstbench::owner_double owner;
    if (!lgstbench::open_storage(dir.path(), parameters, owner)) {
        f.ok = false;
        return f;
    }
    {
        testsupport::ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0");
        testsupport::RouterPeer peer(entry.attacher(), "asker", "st1");
        lgstbench::ring_writer ring(base + "/storage", 40 + 16 * 1024 * 1024, "bench");
        std::uint32_t rc = ring_rc(buffer);
        const auto seen = [&] {
            const std::uint32_t now = ring_rc(buffer);
            f.acknowledged += now != rc;
            rc = now;
        };
        std::vector<char> train;
        const auto t0 = steady_clock::now();
        std::size_t from = 0;
        for (const std::size_t end : made.pass_ends) {
            for (; from < end; ++from) {
                const points::train& t = made.trains[from];
                train.assign(made.events.begin() + static_cast<long>(t.offset), made.events.begin() + static_cast<long>(t.offset + t.bytes));
                ring.append(t.gid, train);
            }
            seen();
        }
        // Looked at every millisecond: a look costs a listing of the folder and a read of the
        // header, on the processors the storage works on.
        while (!ring.drained()) {
            std::this_thread::sleep_for(milliseconds(1));
            seen();
        }
        f.ingest_s = duration<double>(steady_clock::now() - t0).count();

        const auto [from_time, last] = day_of_first(made);
        std::vector<double> day;
        for (int i = 0; i < 5 && f.ok; ++i) {
            const auto t = steady_clock::now();
            const long long got = read_over_router(peer, gid_of(0), from_time, last, "tag=d" + std::to_string(++g_tags));
            if (got < 0) {
                std::fprintf(stderr, "the day read got no answer\n");
                f.ok = false;
                break;
            }
            day.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
            f.day_points = got;
        }
        f.day_ms = median(day);

        // A value to its reader: parameter 1's container stores it as it came and hands it over
        // at once; read back over the router until it is there.
        Parameter first(0, nullptr, &ring);
        std::vector<double> ms;
        for (int i = 0; i < 20 && f.ok; ++i) {
            // A whole millisecond: request times are written to the millisecond.
            const LONGLONG t = LONGLONG(_Now()) / 10000 * 10000;
            CValueEvent e(t, 0, 1, 0);
            e.SetFloat(float(i));
            const auto started = steady_clock::now();
            first.container().Add(e, false);
            first.container().Flush(false);
            long long got = 0;
            while (got == 0 && steady_clock::now() - started < seconds(60)) {
                got = read_over_router(peer, gid_of(0), t, t, "tag=v" + std::to_string(++g_tags));
                if (got < 0)
                    break;
            }
            if (got <= 0) {
                std::fprintf(stderr, "a value never became readable\n");
                f.ok = false;
                break;
            }
            ms.push_back(duration<double, std::milli>(steady_clock::now() - started).count());
        }
        std::sort(ms.begin(), ms.end());
        f.value_median_ms = median(ms);
        f.value_max_ms = ms.empty() ? 0 : ms.back();
    }
    owner.CloseInner();
    owner.ReleaseInnerDevice();
    return f;
}

figures run_postgres(lgstbench::postgres_server& pg, const points& made)
{
    figures f;
    pg.exec("DROP TABLE IF EXISTS points");
    pg.exec("CREATE TABLE points(gid bigint NOT NULL, time bigint NOT NULL, value real NOT NULL, state smallint NOT NULL,"
            " PRIMARY KEY(gid, time))");
    std::string batch;
    char line[96];
    const auto t0 = steady_clock::now();
    auto committed = t0;
    bool open = false;
    std::size_t from = 0;
    for (const std::size_t end : made.pass_ends) {
        if (!open)
            f.ok = pg.exec("BEGIN") && f.ok;
        open = true;
        for (; from < end; ++from) {
            const points::train& t = made.trains[from];
            for (std::size_t k = 0; k < t.bytes; k += kEvent) {
                const char* e = made.events.data() + t.offset + k;
                std::int64_t time = 0;
                float v = 0;
                std::memcpy(&time, e, 8);
                std::memcpy(&v, e + 8, 4);
                const unsigned state = static_cast<unsigned char>(e[12]);
                const int n = std::snprintf(line, sizeof line, "%u\t%lld\t%.9g\t%u\n", t.gid, static_cast<long long>(time),
                                            static_cast<double>(v), state);
                batch.append(line, static_cast<std::size_t>(n));
            }
        }
        if (!batch.empty())
            f.ok = pg.copy("points", batch) && f.ok;
        batch.clear();
        if (end == made.trains.size() || steady_clock::now() - committed >= seconds(1)) {
            f.ok = pg.exec("COMMIT") && f.ok;
            committed = steady_clock::now();
            open = false;
            ++f.acknowledged;
        }
    }
    f.ingest_s = duration<double>(steady_clock::now() - t0).count();
    pg.exec("VACUUM ANALYZE points");

    const auto [from_time, to_time] = day_of_first(made);
    const std::string gs = std::to_string(gid_of(0)), fs = std::to_string(from_time), ts = std::to_string(to_time);
    std::vector<double> day;
    for (int i = 0; i < 5; ++i) {
        const auto started = steady_clock::now();
        const int n = pg.read_points(gs, fs, ts);
        day.push_back(duration<double, std::milli>(steady_clock::now() - started).count());
        f.day_points = n;
    }
    f.day_ms = median(day);

    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
        const std::string t = std::to_string(LONGLONG(_Now()) + i);
        const char* values[] = {gs.c_str(), t.c_str()};
        const auto started = steady_clock::now();
        PGresult* r = PQexecParams(pg.conn(), "INSERT INTO points VALUES($1, $2, 1, 1)", 2, nullptr, values, nullptr, nullptr, 0);
        f.ok = PQresultStatus(r) == PGRES_COMMAND_OK && f.ok;
        PQclear(r);
        const char* one[] = {gs.c_str(), t.c_str(), t.c_str()};
        r = PQexecParams(pg.conn(), "SELECT time, value, state FROM points WHERE gid = $1 AND time BETWEEN $2 AND $3", 3, nullptr, one,
                         nullptr, nullptr, 0);
        f.ok = PQntuples(r) == 1 && f.ok;
        PQclear(r);
        ms.push_back(duration<double, std::milli>(steady_clock::now() - started).count());
    }
    std::sort(ms.begin(), ms.end());
    f.value_median_ms = median(ms);
    f.value_max_ms = ms.back();
    pg.exec("DROP TABLE points");
    return f;
}

void print_round(const char* side, int round, const points& made, const figures& f)
{
    std::printf("%-9s %5d %12.0f %10zu %8zu %6lld %10.1f %10.1f %10.2f %9lld%s\n", side, round, double(made.count()) / f.ingest_s,
                made.count(), made.pass_ends.size(), f.acknowledged, f.value_median_ms, f.value_max_ms, f.day_ms, f.day_points,
                f.ok ? "" : "  (failed)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    int rounds = 3;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rounds=", 9) == 0)
            rounds = std::max(1, std::atoi(argv[i] + 9));
    // Request times are read in the station's zone: UTC, as the values' times are.
    QTemporaryDir dir;
    lgstbench::become_station("historybench", dir.path().toStdString());
    QCoreApplication app(argc, argv);
    lgstbench::postgres_server pg(true);
    if (!pg.conn())
        std::printf("PostgreSQL 15 skipped: %s\n", pg.skip().c_str());
    struct Case {
        int parameters, seconds;
    };
    std::map<std::string, double> times;
    std::map<std::string, std::vector<double>> per_round;
    std::vector<benchratio::Pair> pairs;
    bool value_met = true;
    for (const Case c : {Case{10, 86400}, Case{1000, 3600}}) {
        double offered = 0;
        const points made = make_points(c.parameters, c.seconds, offered);
        std::printf("\n%d parameters, %d s of values: the containers took %.0f values/s and handed over %zu points\n", c.parameters,
                    c.seconds, offered, made.count());
        std::printf("%-9s %5s %12s %10s %8s %6s %10s %10s %10s %9s\n", "side", "round", "stored/s", "stored", "passes", "syncs",
                    "value ms", "value max", "day ms", "day pts");
        const std::string name = std::to_string(c.parameters) + "x" + std::to_string(c.seconds);
        const std::string ingest = "ingest " + name, day = "day read " + name;
        std::vector<double>& ours = per_round[ingest + " station"];
        std::vector<double>& theirs = per_round[ingest + " postgres"];
        std::vector<double>& our_day = per_round[day + " station"];
        std::vector<double>& their_day = per_round[day + " postgres"];
        for (int r = 0; r < rounds; ++r) {
            // The side that goes first changes from round to round.
            for (int side = 0; side < 2; ++side) {
                if ((side + r) % 2 == 0) {
                    const figures s = run_station(dir, c.parameters, made);
                    print_round("station", r + 1, made, s);
                    ours.push_back(s.ok ? s.ingest_s * 1e9 / double(made.count()) : 0);
                    our_day.push_back(s.ok ? s.day_ms : 0);
                    value_met = value_met && s.ok && s.value_max_ms <= 3000;
                } else if (pg.conn()) {
                    const figures p = run_postgres(pg, made);
                    print_round("postgres", r + 1, made, p);
                    theirs.push_back(p.ok ? p.ingest_s * 1e9 / double(made.count()) : 0);
                    their_day.push_back(p.ok ? p.day_ms : 0);
                }
            }
        }
        for (const std::string& side : {std::string(" station"), std::string(" postgres")}) {
            times[ingest + side] = median(per_round[ingest + side]);
            times[day + side] = median(per_round[day + side]);
        }
        pairs.push_back({ingest + " station", ingest + " postgres", 1});
        pairs.push_back({day + " station", day + " postgres", 1});
    }
    // Ingest: nanoseconds per point; the day read: milliseconds.
    benchratio::print(times, pairs, per_round);
    std::printf("a value readable within 3000 ms in every round: %s\n", value_met ? "met" : "missed");
    UlvoUnRegister("lgst");
    return 0;
}
