// The long-term storage fed through its event ring, one run:
//   - ingest: 1,000,000 points in trains of 50 per channel (100 and 10,000 channels of a type
//     that stores every point) queued to the ring writer at once, timed until the
//     reader has acknowledged the last one (rc = wc: every point is in the channel files);
//   - acknowledgement: one record appended at a time to 1, 100 or 10,000 channels, the time until
//     rc passes it (median and largest of 40).
// The ring is written by the history controller's own writer (a first file of 16 MiB; when the
// reader falls a lap behind, the writer moves on to a larger file, as in service).
// Goal: acknowledgement at most 2 s at any channel count. The ingest of the same points by
// PostgreSQL 15 is measured by lgst_bench (COPY in batches); compare the two lines by hand.
#include "history/ring/ringformat.h"
#include "history/ring/ringwriter.h"
#include "lgst/communication/mmf_datastream_reader.h"
#include "lgst/processing/channels/lgst_channel_manager.h"
#include "lgst/processing/channels/lgst_confdb.h"
#include "platform/win/cmdline.h"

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

using namespace norvane::communication::mmf;
using norvane::lgst::channel::lgst_channel_manager;
using namespace std::chrono;

namespace {

constexpr std::int64_t kStart = 133500000000000000LL;
constexpr std::int64_t kSecond = 10000000;

// The history controller's ring writer of this process, with the drain test of the bench: every
// queued message is in the ring and the reader has acknowledged all of it (the files given up are
// deleted, rc = wc in the current one).
class ring_writer {
public:
    ring_writer(const std::string& storage, std::uint32_t size, const char* project)
    {
        mmf_datastream_writer::setFirstFileSize(size);
        m_writer = mmf_datastream_writer::instance(storage.c_str(), project);
        m_writer->start();
    }
    ~ring_writer()
    {
        mmf_datastream_writer::destroyInstance();
        mmf_datastream_writer::setFirstFileSize(0);
    }
    // Queues one record of `points` points of `gid`.
    void append(std::uint32_t gid, const std::vector<char>& points)
    {
        char first[64];
        const int a = std::snprintf(first, sizeof first, "cmd=write&gid=%u&szstream=%zu", gid, points.size());
        if (!m_writer->push(static_cast<std::uint32_t>(a), first, static_cast<std::uint32_t>(points.size()), points.data(), 0,
                            nullptr))
            std::fprintf(stderr, "push refused\n");
    }
    bool drained()
    {
        if (m_writer->pending() != 0)
            return false;
        const std::string current = m_writer->currentFile();
        int files = 0;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(m_writer->folder(), ec))
            files += e.path().extension() == kExtension;
        if (files != 1 || current.empty())
            return false;
        datastream_header h{};
        const int fd = ::open(current.c_str(), O_RDONLY);
        const bool read = fd >= 0 && ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
        if (fd >= 0)
            ::close(fd);
        return read && h.wc == h.rc && h.round == 0;
    }

private:
    mmf_datastream_writer* m_writer = nullptr;
};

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

bool make_channels(const QString& path, int n)
{
    { norvane::lgst::lgst_confdb db(path); }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO channels VALUES(?, ?, ?, 'L', '0', 0.01)", -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t gid = (std::uint32_t(i + 1) << 16) | 5;
        const QByteArray text = QStringLiteral("5.%1").arg(i + 1).toUtf8();
        sqlite3_bind_int64(st, 1, gid);
        sqlite3_bind_text(st, 2, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(st, 3, text.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return true;
}

struct run_result {
    double points_per_s = 0;
    double ack_median_ms = 0;
    double ack_max_ms = 0;
};

// The project environment keeps the first folders it reads: one folder for every case, emptied
// before each.
run_result run_case(const QTemporaryDir& dir, int channels, long long points)
{
    const std::string base = dir.path().toStdString();
    const std::string line = "lgstbench /pathinstance=" + base + " /pathstorage=" + base + "/storage /project=bench /nameinst=st1";
    win::setCommandLine(line.c_str());
    QDir(dir.path() + QStringLiteral("/storage")).removeRecursively();
    QFile::remove(dir.path() + QStringLiteral("/lgst.confdb"));
    QDir().mkpath(dir.path() + QStringLiteral("/storage/bench/_buffer"));
    make_channels(dir.path() + QStringLiteral("/lgst.confdb"), channels);
    lgst_channel_manager* manager = lgst_channel_manager::instance();
    std::thread loop([manager] { manager->run(); });
    run_result result;
    {
        ring_writer ring(base + "/storage", 40 + 16 * 1024 * 1024, "bench");
        auto gid_of = [](int c) { return (std::uint32_t(c + 1) << 16) | 5; };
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
        // Acknowledgement of single records.
        std::vector<double> ms;
        const long long next = points / channels / per * per + per;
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
    delete manager;
    loop.join();
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    std::printf("%-10s %14s %14s %14s\n", "channels", "ring pts/s", "ack median ms", "ack max ms");
    for (int channels : {1, 100, 10000}) {
        const run_result r = run_case(dir, channels, channels == 1 ? 200000 : 1000000);
        std::printf("%-10d %14.0f %14.1f %14.1f%s\n", channels, r.points_per_s, r.ack_median_ms, r.ack_max_ms,
                    r.ack_max_ms <= 2000 ? "" : "  (goal: ack <= 2000 ms)");
        std::fflush(stdout);
    }
    return 0;
}
