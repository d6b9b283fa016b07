#pragma once
// The long-term storage as the station host runs it, for the benchmarks that feed it through the
// history controller's event ring and read it over the service point router: the ring writer with
// a drain test, the channel table made before the device opens, the owner of the device lgst, and
// request times as the storage reads them.
#include "history/ring/ringformat.h"
#include "history/ring/ringwriter.h"
#include "lgst/processing/channels/lgst_confdb.h"
#include "platform/win/cmdline.h"
#include "platform/win/time.h"
#include "runtime/components/ulvocomdevice.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace lgstbench {

namespace mmf = norvane::communication::mmf;

// The history controller's ring writer of this process, with the drain test of the bench: every
// queued message is in the ring and the reader has acknowledged all of it (the files given up are
// deleted, rc = wc in the current one).
class ring_writer {
public:
    ring_writer(const std::string& storage, std::uint32_t size, const char* project)
    {
        mmf::mmf_datastream_writer::setFirstFileSize(size);
        m_writer = mmf::mmf_datastream_writer::instance(storage.c_str(), project);
        m_writer->start();
    }
    ~ring_writer()
    {
        mmf::mmf_datastream_writer::destroyInstance();
        mmf::mmf_datastream_writer::setFirstFileSize(0);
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
            files += e.path().extension() == mmf::kExtension;
        if (files != 1 || current.empty())
            return false;
        mmf::datastream_header h{};
        const int fd = ::open(current.c_str(), O_RDONLY);
        const bool read = fd >= 0 && ::pread(fd, &h, sizeof h, 0) == static_cast<ssize_t>(sizeof h);
        if (fd >= 0)
            ::close(fd);
        return read && h.wc == h.rc && h.round == 0;
    }

private:
    mmf::mmf_datastream_writer* m_writer = nullptr;
};

// Channel i of the benchmarks: parameter i + 1 of station 5.
inline std::uint32_t gid_of(int c) { return (std::uint32_t(c + 1) << 16) | 5; }

// The channel table "lgst.confdb" at `path` with `n` channels of a type that stores every point,
// gid_of(0) ... gid_of(n - 1), named "5.<i>".
inline bool make_channels(const QString& path, int n)
{
    { norvane::lgst::lgst_confdb db(path); }
    sqlite3* db = nullptr;
    if (sqlite3_open(path.toUtf8().constData(), &db) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO channels VALUES(?, ?, ?, 'L', '0', 0.01)", -1, &st, nullptr);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t gid = gid_of(i);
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

// The station host's part: counts the device's heartbeats.
class owner_double : public CUlvoComDevice {
public:
    owner_double() : CUlvoComDevice(Flavor::Core) {}
    void NtfOwner_Executing() override { ++executing; }
    std::atomic<int> executing{0};
};

// A fresh storage below `folder` with `channels` channels in its table, and the device lgst opened
// by `owner` and beating (or a minute passed); false, said on the error output, when it did not open.
inline bool open_storage(const QString& folder, int channels, owner_double& owner)
{
    using namespace std::chrono;
    QDir(folder + QStringLiteral("/storage")).removeRecursively();
    QFile::remove(folder + QStringLiteral("/lgst.confdb"));
    QDir().mkpath(folder + QStringLiteral("/storage/bench/_buffer"));
    make_channels(folder + QStringLiteral("/lgst.confdb"), channels);
    if (!owner.OpenInner("lgst")) {
        std::fprintf(stderr, "the device lgst did not open\n");
        return false;
    }
    const auto opened = steady_clock::now() + seconds(60);
    while (owner.executing < 1 && steady_clock::now() < opened)
        std::this_thread::sleep_for(milliseconds(10));
    return true;
}

inline QString request_time(std::int64_t t)
{
    SYSTEMTIME st{};
    FILETIME ft = win::toFileTime(static_cast<ULONGLONG>(t));
    FileTimeToSystemTime(&ft, &st);
    return QString::asprintf("%04u-%02u-%02u %02u:%02u:%02u.%03u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond,
                             st.wMilliseconds);
}

// The process made a station of its own in `base` (station 5 of project "bench", instance "st1"),
// its times read in UTC as the points' are, with the storage's component registered.
inline void become_station(const char* program, const std::string& base)
{
    qputenv("TZ", "UTC");
    tzset();
    const std::string line = std::string(program) + " /pathinstance=" + base + " /pathstorage=" + base
                             + "/storage /project=bench /nameinst=st1 /station=5 /serverhost=127.0.0.1";
    win::setCommandLine(line.c_str());
    UlvoRegister("lgst");
}

} // namespace lgstbench
