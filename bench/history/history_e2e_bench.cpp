// History end to end beside PostgreSQL 15 holding the same points, one run.
//
// The station's side: the history controller's parameter containers (CContainerEvent: the door
// that thins analog values, the vectors, the trains), its event ring writer, and the long-term
// storage as the station host runs it (the device lgst through the runtime: ring reader, channel
// manager, router client), read over the service point router by a peer on the same station.
// Cases: 10 parameters with a day of one value a second each, 1,000 parameters with an hour;
// every parameter an analog wave with a little noise. Values are offered second by second, all
// parameters in turn, and every 2 s the archive pass runs (the held-point check, then a hand-over
// of each container: its trains go into the ring as "cmd=write"). Measured:
//   - ingest: from the first value offered until the storage has acknowledged the last train (rc =
//     wc: every stored point is in the channel files, synced); values offered per second and
//     points stored (what the containers handed over);
//   - a value to its reader: one value stored as it came, handed over at once, until a read over
//     the router returns it (median and largest of 20);
//   - a day read: the last day of parameter 1 (all of it when shorter), until the answer with
//     "eof=1" (median of 5).
// PostgreSQL: the very points the containers handed over, in the same order, one COPY for the
// points of each archive pass, committed with fsync and synchronous_commit on (the station
// acknowledges as often: its reader checkpoints at least once a second); a value to its reader: one row
// inserted and committed, then selected; the same day selected and converted to records.
// Goals: ingest at least PostgreSQL's rate on the same points; the day read no slower than
// PostgreSQL's; a value readable within one archive pass plus one second of acknowledgement (3 s).
#include "bench/lgst/postgres_peer.h"
#include "bench/lgst/station_storage.h"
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
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono;
using lgstbench::gid_of;

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr int kPassSeconds = 2;

// One archived parameter: its container hands trains over as the controller does, straight into
// the ring ("cmd=write&gid=<gid>&szstream=<bytes>", the train's events without its 4-byte
// header); the stored events are also kept for the peer.
class Parameter final : public IContainerOwner {
public:
    Parameter(int index, lgstbench::ring_writer* ring, std::vector<char>* stored)
        : m_Gid(gid_of(index)), m_Name("Station5.Plant.Param" + std::to_string(index + 1)), m_Ring(ring), m_Stored(stored),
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
        std::vector<char> events(stream.begin() + 4, stream.end());
        if (m_Stored) {
            // gid, then the events: the peer's rows in the order they reached the ring.
            for (std::size_t k = 0; k + 14 <= events.size(); k += 14) {
                m_Stored->insert(m_Stored->end(), reinterpret_cast<const char*>(&m_Gid), reinterpret_cast<const char*>(&m_Gid) + 4);
                m_Stored->insert(m_Stored->end(), events.begin() + static_cast<long>(k), events.begin() + static_cast<long>(k + 14));
            }
        }
        points += events.size() / 14;
        m_Ring->append(m_Gid, events);
        train.Release();
    }
    CContainerEvent& container() { return m_Container; }
    std::uint32_t gid() const { return m_Gid; }
    std::size_t points = 0;

private:
    std::uint32_t m_Gid;
    std::string m_Name;
    lgstbench::ring_writer* m_Ring;
    std::vector<char>* m_Stored;
    CContainerEvent m_Container;
};

float wave(int parameter, long long second)
{
    const std::uint32_t h = static_cast<std::uint32_t>((second * 2654435761ULL) ^ static_cast<std::uint32_t>(parameter * 40503));
    return static_cast<float>(50.0 + 20.0 * std::sin(static_cast<double>(second) / 300.0 + parameter) + (h % 100) / 1000.0);
}

struct figures {
    double offered_per_s = 0;
    double stored_per_s = 0;
    long long stored = 0;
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
            points += static_cast<long long>(m.body.size() / 14);
    return points;
}

int g_tags = 0;

// `stored` gets the points handed over (gid, then the 14-byte event), `passes` where each archive
// pass's points end in it.
figures run_station(const QTemporaryDir& dir, int parameters, int seconds_of_values, std::vector<char>& stored,
                    std::vector<std::size_t>& passes)
{
    const std::string base = dir.path().toStdString();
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
        std::vector<std::unique_ptr<Parameter>> pars;
        for (int i = 0; i < parameters; ++i)
            pars.push_back(std::make_unique<Parameter>(i, &ring, &stored));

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
            passes.push_back(stored.size());
        }
        while (!ring.drained())
            std::this_thread::sleep_for(microseconds(200));
        const double took = duration<double>(steady_clock::now() - t0).count();
        for (const auto& p : pars)
            f.stored += static_cast<long long>(p->points);
        f.offered_per_s = double(parameters) * seconds_of_values / took;
        f.stored_per_s = double(f.stored) / took;

        // The last day of parameter 1.
        const LONGLONG last = start + seconds_of_values * kSecond;
        const LONGLONG from = std::max(start, last - 86400 * kSecond + kSecond);
        std::vector<double> day;
        for (int i = 0; i < 5 && f.ok; ++i) {
            const auto t = steady_clock::now();
            const long long got = read_over_router(peer, pars[0]->gid(), from, last, "tag=d" + std::to_string(++g_tags));
            if (got < 0) {
                std::fprintf(stderr, "the day read got no answer\n");
                f.ok = false;
                break;
            }
            day.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
            f.day_points = got;
        }
        f.day_ms = median(day);

        // A value to its reader: stored as it came, handed over at once, read back over the router
        // until it is there.
        std::vector<double> ms;
        const std::size_t ingested = stored.size(); // only the ingest's points go to the peer
        for (int i = 0; i < 20 && f.ok; ++i) {
            // A whole millisecond: request times are written to the millisecond.
            const LONGLONG t = LONGLONG(_Now()) / 10000 * 10000;
            CValueEvent e(t, 0, 1, 0);
            e.SetFloat(float(i));
            const auto started = steady_clock::now();
            pars[0]->container().Add(e, false);
            pars[0]->container().Flush(false);
            long long got = 0;
            while (got == 0 && steady_clock::now() - started < seconds(60)) {
                got = read_over_router(peer, pars[0]->gid(), t, t, "tag=v" + std::to_string(++g_tags));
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
        pars.clear();
        stored.resize(ingested);
    }
    owner.CloseInner();
    owner.ReleaseInnerDevice();
    return f;
}

figures run_postgres(lgstbench::postgres_server& pg, const std::vector<char>& stored, const std::vector<std::size_t>& passes,
                     std::uint32_t gid, LONGLONG from, LONGLONG to)
{
    figures f;
    pg.exec("DROP TABLE IF EXISTS points");
    pg.exec("CREATE TABLE points(gid bigint NOT NULL, time bigint NOT NULL, value real NOT NULL, state smallint NOT NULL,"
            " PRIMARY KEY(gid, time))");
    std::string batch;
    char line[96];
    const auto t0 = steady_clock::now();
    std::size_t pass = 0;
    for (std::size_t k = 0; k + 18 <= stored.size(); k += 18) {
        std::uint32_t g = 0;
        std::int64_t t = 0;
        float v = 0;
        std::memcpy(&g, stored.data() + k, 4);
        std::memcpy(&t, stored.data() + k + 4, 8);
        std::memcpy(&v, stored.data() + k + 12, 4);
        const unsigned state = static_cast<unsigned char>(stored[k + 16]);
        const int n = std::snprintf(line, sizeof line, "%u\t%lld\t%.9g\t%u\n", g, static_cast<long long>(t), static_cast<double>(v), state);
        batch.append(line, static_cast<std::size_t>(n));
        while (pass < passes.size() && passes[pass] <= k + 18) {
            if (!batch.empty())
                f.ok = pg.copy("points", batch) && f.ok;
            batch.clear();
            ++pass;
        }
    }
    if (!batch.empty())
        f.ok = pg.copy("points", batch) && f.ok;
    const double took = duration<double>(steady_clock::now() - t0).count();
    f.stored = static_cast<long long>(stored.size() / 18);
    f.stored_per_s = double(f.stored) / took;
    pg.exec("VACUUM ANALYZE points");

    const std::string gs = std::to_string(gid), fs = std::to_string(from), ts = std::to_string(to);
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

const char* verdict(bool met) { return met ? "met" : "missed"; }

} // namespace

int main(int argc, char** argv)
{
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
    std::printf("%-10s %-9s %-9s %12s %12s %10s %10s %10s %10s %9s\n", "parameters", "seconds", "side", "offered/s", "stored/s",
                "stored", "value ms", "value max", "day ms", "day pts");
    for (const Case c : {Case{10, 86400}, Case{1000, 3600}}) {
        std::vector<char> stored;
        std::vector<std::size_t> passes;
        stored.reserve(static_cast<std::size_t>(c.parameters) * c.seconds * 18);
        const figures s = run_station(dir, c.parameters, c.seconds, stored, passes);
        std::printf("%-10d %-9d %-9s %12.0f %12.0f %10lld %10.1f %10.1f %10.2f %9lld%s\n", c.parameters, c.seconds, "station",
                    s.offered_per_s, s.stored_per_s, s.stored, s.value_median_ms, s.value_max_ms, s.day_ms, s.day_points,
                    s.ok ? "" : "  (failed)");
        if (!pg.conn())
            continue;
        // The peer's day: the same range of parameter 1, taken from the points it is given.
        LONGLONG last = 0, first = 0;
        for (std::size_t k = 0; k + 18 <= stored.size(); k += 18) {
            std::uint32_t g = 0;
            std::int64_t t = 0;
            std::memcpy(&g, stored.data() + k, 4);
            std::memcpy(&t, stored.data() + k + 4, 8);
            if (g == gid_of(0)) {
                last = std::max<LONGLONG>(last, t);
                first = first == 0 ? t : std::min<LONGLONG>(first, t);
            }
        }
        const figures p = run_postgres(pg, stored, passes, gid_of(0), std::max(first, last - 86400 * kSecond + kSecond), last);
        std::printf("%-10s %-9s %-9s %12s %12.0f %10lld %10.1f %10.1f %10.2f %9lld%s\n", "", "", "postgres", "-", p.stored_per_s,
                    p.stored, p.value_median_ms, p.value_max_ms, p.day_ms, p.day_points, p.ok ? "" : "  (failed)");
        const double ingest = p.stored_per_s > 0 ? s.stored_per_s / p.stored_per_s : 0;
        const double day = p.day_ms > 0 ? s.day_ms / p.day_ms : 0;
        std::printf("%-10s %-9s %-9s %25.2f %32.2f   ingest x pg >= 1 (%s), day x pg <= 1 (%s), value <= 3000 ms (%s)\n", "", "",
                    "ratio", ingest, day, verdict(ingest >= 1), verdict(day > 0 && day <= 1), verdict(s.value_max_ms <= 3000));
        std::fflush(stdout);
    }
    UlvoUnRegister("lgst");
    return 0;
}
