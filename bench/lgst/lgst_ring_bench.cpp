// The long-term storage fed through its event ring, one run:
//   - ingest: 1,000,000 points in trains of 50 per channel (100 and 10,000 channels of a type
//     that stores every point) appended to the ring as fast as it takes them, timed until the
//     reader has acknowledged the last one (rc = wc: every point is in the channel files);
//   - acknowledgement: one record appended at a time to 1, 100 or 10,000 channels, the time until
//     rc passes it (median and largest of 40).
// The ring is written by a small writer of this program (the format of the history controller:
// 40-byte header, CRC-checked records, the project's named mutex around each header change).
// Goal: acknowledgement at most 2 s at any channel count. The ingest of the same points by
// PostgreSQL 15 is measured by lgst_bench (COPY in batches); compare the two lines by hand.
#include "lgst/communication/mmf_datastream_reader.h"
#include "lgst/processing/channels/lgst_channel_manager.h"
#include "lgst/processing/channels/lgst_confdb.h"
#include "platform/win/cmdline.h"
#include "platform/win/sync.h"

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
#include <fcntl.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

using norvane::lgst::channel::lgst_channel_manager;
using namespace std::chrono;

namespace {

constexpr std::int64_t kStart = 133500000000000000LL;
constexpr std::int64_t kSecond = 10000000;

class ring_writer {
public:
    ring_writer(const std::string& path, std::uint32_t size, const char* project) : m_mutex(CreateMutexA(nullptr, FALSE, project))
    {
        m_fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        if (::ftruncate(m_fd, size) != 0)
            std::perror("ftruncate");
        m_view = static_cast<char*>(::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, 0));
        std::memcpy(m_view, "NRVDRB", 6);
        const std::uint32_t words[] = {size, 40, size - 40};
        std::memcpy(m_view + 12, words, sizeof words);
        m_end = size - 40;
    }
    ~ring_writer()
    {
        ::munmap(m_view, m_end + 40);
        ::close(m_fd);
        CloseHandle(m_mutex);
    }
    std::uint32_t word(int off) { return std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(m_view + off)).load(); }
    void set_word(int off, std::uint32_t v)
    {
        std::atomic_ref<std::uint32_t>(*reinterpret_cast<std::uint32_t*>(m_view + off)).store(v);
    }
    // Appends one record of `points` points of `gid`; waits while the ring is full. Answers the
    // position after the record and whether it wrapped.
    std::uint32_t append(std::uint32_t gid, const std::vector<char>& points)
    {
        char first[64];
        const int a = std::snprintf(first, sizeof first, "cmd=write&gid=%u&szstream=%zu", gid, points.size());
        std::vector<char> body(16 + a + points.size());
        const std::uint32_t b = static_cast<std::uint32_t>(points.size()), c = 0, ua = static_cast<std::uint32_t>(a);
        std::memcpy(body.data() + 4, &ua, 4);
        std::memcpy(body.data() + 8, first, a);
        std::memcpy(body.data() + 8 + a, &b, 4);
        std::memcpy(body.data() + 12 + a, points.data(), b);
        std::memcpy(body.data() + 12 + a + b, &c, 4);
        const std::uint32_t crc = norvane::communication::mmf::datastream_crc32(body.data() + 4, 32);
        std::memcpy(body.data(), &crc, 4);
        const std::uint32_t total = static_cast<std::uint32_t>(body.size() + 4);
        for (;;) {
            WaitForSingleObject(m_mutex, INFINITE);
            const std::uint32_t wc = word(24), rc = word(28);
            const bool round = m_view[32] != 0;
            const std::uint32_t skip = m_end - wc <= 4 ? m_end - wc : 0;
            const std::uint32_t free = round ? (rc >= wc ? rc - wc : 0) : (wc >= rc ? m_end - wc + rc : 0);
            if (!(skip && round) && free >= skip + total) {
                const std::uint32_t p = skip ? 0 : wc;
                std::vector<char> frame(total);
                const std::uint32_t length = static_cast<std::uint32_t>(body.size());
                std::memcpy(frame.data(), &length, 4);
                std::memcpy(frame.data() + 4, body.data(), body.size());
                const std::uint32_t first_part = std::min(total, m_end - p);
                std::memcpy(m_view + 40 + p, frame.data(), first_part);
                std::memcpy(m_view + 40, frame.data() + first_part, total - first_part);
                const std::uint32_t after = p + total;
                if (skip || after >= m_end)
                    m_view[32] = 1;
                const std::uint32_t next = after >= m_end ? after - m_end : after;
                set_word(24, next);
                ReleaseMutex(m_mutex);
                return next;
            }
            ReleaseMutex(m_mutex);
            std::this_thread::sleep_for(microseconds(200));
        }
    }
    bool drained() { return word(24) == word(28) && m_view[32] == 0; }

private:
    void* m_mutex;
    int m_fd = -1;
    char* m_view = nullptr;
    std::uint32_t m_end = 0;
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
        ring_writer ring(base + "/storage/bench/_buffer/20240101000000.rbm", 40 + 16 * 1024 * 1024, "bench");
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
