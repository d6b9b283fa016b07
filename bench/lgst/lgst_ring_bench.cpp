// The long-term storage fed through its event ring and read over the service point router, beside
// PostgreSQL 15 holding the same points, one run:
//   - ingest: 5,000,000 points in trains of 50 per channel (1, 100 and 10,000 channels of a type
//     that stores every point) queued to the ring writer at once, timed until the reader has
//     acknowledged the last one (rc = wc: every point is in the channel files, synced). The reader
//     acknowledges at its checkpoints, about once a second behind a backlog: with 200,000 or
//     1,000,000 points (a tenth of a second of work at one or 100 channels) the rate swung tenfold
//     from run to run with where the last checkpoint fell. PostgreSQL: the same points in the same
//     order by COPY in batches of 10,000
//     rows, each committed with fsync and synchronous_commit on;
//   - acknowledgement: one record appended at a time, the time until rc passes it (median and
//     largest of 40); PostgreSQL: one row inserted and committed at a time;
//   - a day read: the last day of channel 1 asked by a peer on the router ("cmd=read", from and
//     to), timed until its answer with "eof=1" (median of 5, points counted from the answers);
//     PostgreSQL: the same range selected and every row converted to a record.
// The storage runs as the station host runs it: the device lgst through the runtime, with the
// ring reader, the channel manager and the router client on threads of their own. The ring is
// written by the history controller's own writer (a first file of 16 MiB; when the reader falls a
// lap behind, the writer moves on to a larger file, as in service).
// Goals: acknowledgement at most 2 s at any channel count; ingest at least PostgreSQL's; the day
// read no slower than PostgreSQL's.
#include "bench/lgst/postgres_peer.h"
#include "bench/lgst/station_storage.h"
#include "platform/win/cmdline.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/support/routerpeer.h"
#include "tests/support/servicepointentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace lgstbench;
using namespace std::chrono;

namespace {

constexpr std::int64_t kStart = 133500000000000000LL;
constexpr std::int64_t kSecond = 10000000;

std::vector<char> train(std::int64_t from, int n)
{
    std::vector<char> out(static_cast<std::size_t>(n) * 14);
    for (int i = 0; i < n; ++i) {
        const std::int64_t t = kStart + (from + i) * kSecond;
        const float v = float(from + i);
        std::memcpy(out.data() + i * 14, &t, 8);
        std::memcpy(out.data() + i * 14 + 8, &v, 4);
        out[i * 14 + 12] = 1;
        out[i * 14 + 13] = 0;
    }
    return out;
}

struct run_result {
    double points_per_s = 0;
    double ack_median_ms = 0;
    double ack_max_ms = 0;
    double day_ms = 0;
    long long day_points = 0;
    bool ok = true;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Points of channel 0 per case: every channel gets points/channels, in whole trains.
long long per_channel(int channels, long long points) { return points / channels; }

// The last day of channel 0: from, to (inclusive) in ticks.
std::pair<std::int64_t, std::int64_t> day_range(int channels, long long points)
{
    const std::int64_t last = kStart + (per_channel(channels, points) - 1) * kSecond;
    return {last - 86400 * kSecond + kSecond, last};
}

// The project environment keeps the first folders it reads: one folder for every case, emptied
// before each.
run_result run_case(const QTemporaryDir& dir, int channels, long long points)
{
    const std::string base = dir.path().toStdString();
    run_result result;
    owner_double owner;
    if (!open_storage(dir.path(), channels, owner)) {
        result.ok = false;
        return result;
    }
    {
        testsupport::ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0");
        testsupport::RouterPeer peer(entry.attacher(), "asker", "st1");
        ring_writer ring(base + "/storage", 40 + 16 * 1024 * 1024, "bench");
        // Ingest.
        const int per = 50;
        const auto t0 = steady_clock::now();
        long long written = 0;
        for (long long k = 0; written < points; ++k)
            for (int c = 0; c < channels && written < points; ++c, written += per)
                ring.append(gid_of(c), train(k * per, per));
        while (!ring.drained())
            std::this_thread::sleep_for(microseconds(200));
        result.points_per_s = double(points) / duration<double>(steady_clock::now() - t0).count();

        // A day read over the router, before the acknowledgement's single records are added.
        const auto [from, to] = day_range(channels, points);
        const std::string range =
            "&from=" + request_time(from).toStdString() + "&to=" + request_time(to).toStdString();
        std::vector<double> day;
        for (int i = 0; i < 5 && result.ok; ++i) {
            const std::string tag = "tag=" + std::to_string(i);
            const auto t = steady_clock::now();
            if (!peer.send("st1", "lgst", "cmd=read&gid=" + std::to_string(gid_of(0)) + range, peer.context() + "&" + tag)
                || !peer.waitFor(
                    [&](const testsupport::PeerMessage& m) {
                        return m.context.find(tag) != std::string::npos && m.data.find("eof=1") != std::string::npos;
                    },
                    seconds(120))) {
                std::fprintf(stderr, "the day read got no answer\n");
                result.ok = false;
                break;
            }
            day.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
            long long got = 0;
            for (const testsupport::PeerMessage& m : peer.messages())
                if (m.context.find(tag) != std::string::npos && m.data.find("p_id=") != std::string::npos)
                    got += static_cast<long long>(m.body.size() / 14);
            result.day_points = got;
        }
        result.day_ms = median(day);

        // Acknowledgement of single records.
        std::vector<double> ms;
        const long long next = per_channel(channels, points) / per * per + per;
        for (int i = 0; i < 40; ++i) {
            const auto t = steady_clock::now();
            ring.append(gid_of(i % channels), train(next + i, 1));
            while (!ring.drained())
                std::this_thread::sleep_for(microseconds(100));
            ms.push_back(duration<double, std::milli>(steady_clock::now() - t).count());
        }
        std::sort(ms.begin(), ms.end());
        result.ack_median_ms = ms[ms.size() / 2];
        result.ack_max_ms = ms.back();
    }
    owner.CloseInner();
    owner.ReleaseInnerDevice();
    return result;
}

// ---- PostgreSQL 15, the same points

run_result run_postgres(lgstbench::postgres_server& pg, int channels, long long points)
{
    run_result result;
    pg.exec("DROP TABLE IF EXISTS points");
    pg.exec("CREATE TABLE points(gid bigint NOT NULL, time bigint NOT NULL, value real NOT NULL, state smallint NOT NULL,"
            " PRIMARY KEY(gid, time))");
    const int per = 50;
    std::string batch;
    long long rows = 0;
    char line[96];
    const auto t0 = steady_clock::now();
    long long written = 0;
    for (long long k = 0; written < points; ++k) {
        for (int c = 0; c < channels && written < points; ++c, written += per) {
            for (int i = 0; i < per; ++i) {
                const long long n = k * per + i;
                const int len = std::snprintf(line, sizeof line, "%u\t%lld\t%.9g\t1\n", gid_of(c),
                                              static_cast<long long>(kStart + n * kSecond), static_cast<double>(float(n)));
                batch.append(line, static_cast<std::size_t>(len));
                if (++rows == 10000) {
                    result.ok = pg.copy("points", batch) && result.ok;
                    batch.clear();
                    rows = 0;
                }
            }
        }
    }
    if (rows > 0)
        result.ok = pg.copy("points", batch) && result.ok;
    result.points_per_s = double(points) / duration<double>(steady_clock::now() - t0).count();
    pg.exec("VACUUM ANALYZE points");

    const auto [from, to] = day_range(channels, points);
    const std::string g = std::to_string(gid_of(0)), f = std::to_string(from), t = std::to_string(to);
    std::vector<double> day;
    for (int i = 0; i < 5; ++i) {
        const auto started = steady_clock::now();
        const int n = pg.read_points(g, f, t);
        day.push_back(duration<double, std::milli>(steady_clock::now() - started).count());
        result.day_points = n;
    }
    result.day_ms = median(day);

    std::vector<double> ms;
    const long long next = per_channel(channels, points) / per * per + per;
    for (int i = 0; i < 40; ++i) {
        const std::string gid = std::to_string(gid_of(i % channels)), time = std::to_string(kStart + (next + i) * kSecond);
        const char* values[] = {gid.c_str(), time.c_str()};
        const auto started = steady_clock::now();
        PGresult* r = PQexecParams(pg.conn(), "INSERT INTO points VALUES($1, $2, 1, 1)", 2, nullptr, values, nullptr, nullptr, 0);
        result.ok = PQresultStatus(r) == PGRES_COMMAND_OK && result.ok;
        PQclear(r);
        ms.push_back(duration<double, std::milli>(steady_clock::now() - started).count());
    }
    std::sort(ms.begin(), ms.end());
    result.ack_median_ms = ms[ms.size() / 2];
    result.ack_max_ms = ms.back();
    pg.exec("DROP TABLE points");
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    // Request times are read in the station's zone: UTC, as the points were made.
    QTemporaryDir dir;
    lgstbench::become_station("lgstbench", dir.path().toStdString());
    QCoreApplication app(argc, argv);
    lgstbench::postgres_server pg(true);
    if (!pg.conn())
        std::printf("PostgreSQL 15 skipped: %s\n", pg.skip().c_str());
    std::printf("%-9s %-9s %12s %10s %10s %10s %9s\n", "channels", "side", "ingest pt/s", "ack med ms", "ack max ms", "day ms",
                "day pts");
    for (int channels : {1, 100, 10000}) {
        const long long points = 5000000;
        const run_result r = run_case(dir, channels, points);
        run_result p;
        if (pg.conn())
            p = run_postgres(pg, channels, points);
        std::printf("%-9d %-9s %12.0f %10.1f %10.1f %10.2f %9lld%s\n", channels, "lgst", r.points_per_s, r.ack_median_ms, r.ack_max_ms,
                    r.day_ms, r.day_points, r.ok ? "" : "  (failed)");
        if (pg.conn()) {
            std::printf("%-9s %-9s %12.0f %10.1f %10.1f %10.2f %9lld%s\n", "", "postgres", p.points_per_s, p.ack_median_ms, p.ack_max_ms,
                        p.day_ms, p.day_points, p.ok ? "" : "  (failed)");
            const double ingest = p.points_per_s > 0 ? r.points_per_s / p.points_per_s : 0;
            const double day = p.day_ms > 0 ? r.day_ms / p.day_ms : 0;
            std::printf("%-9s %-9s %12.2f %32.2f   ingest x pg >= 1 (%s), day x pg <= 1 (%s), ack <= 2000 ms (%s)\n", "", "ratio",
                        ingest, day, ingest >= 1 ? "met" : "missed", day > 0 && day <= 1 ? "met" : "missed",
                        r.ack_max_ms <= 2000 ? "met" : "missed");
        }
        std::fflush(stdout);
    }
    UlvoUnRegister("lgst");
    return 0;
}
