// The writer of the event ring: the queue, the writer thread, the data files and the write log.
#include "history/ring/ringwriter.h"

#include "history/ring/ringformat.h"
#include "platform/mfc/codepage.h"
#include "platform/win/paths.h"
#include "platform/win/sync.h"
#include "platform/win/wintypes.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

namespace norvane::communication::mmf {

namespace {

namespace fs = std::filesystem;
using runtime::detail::cp1251;

constexpr auto kDamaged = cp1251(u8"Повреждён файл кольцевого буфера, запись в него невозможна: ");
constexpr auto kRefused = cp1251(u8"Сообщение не помещается ни в один файл кольцевого буфера, длина ");
constexpr auto kLost = cp1251(u8"Сообщения кольцевого буфера потеряны: ");
constexpr auto kNames = cp1251(u8"Имя не помещается в буфер: ");

constexpr std::size_t kFolderWidth = 128, kProjectWidth = 128, kEventWidth = 128, kFileWidth = 256;
constexpr DWORD kMutexStepMs = 100;
constexpr auto kStopWriteLimit = std::chrono::seconds(10);
constexpr auto kRetryPeriod = std::chrono::seconds(1);

const ulvo::TraceColor kLogColor = ulvo::TraceColor(RGB(192, 192, 192));
const ulvo::TraceColor kInfoColor = ulvo::TraceColor(RGB(128, 255, 128));
const ulvo::TraceColor kErrorColor = ulvo::TraceColor(RGB(255, 128, 128));

std::atomic<std::uint32_t> g_firstFileSize{kDefaultFileSize};
std::atomic<std::size_t> g_maxPendingBytes{0}; // 0: kMaxPendingBytes
// How long a push past the bound waits for the writer at most.
constexpr auto kPushWait = std::chrono::seconds(2);
std::atomic<std::int64_t> g_pushWaitMs{0}; // 0: kPushWait
std::mutex g_instanceLock;
mmf_datastream_writer* g_instance = nullptr;

// A message's buffer: push writes every byte of it, so growing it leaves the new bytes as they
// are (a plain vector zeroed each message first, a second pass over every byte pushed).
template <class T>
struct UninitializedAllocator : std::allocator<T> {
    template <class U>
    struct rebind {
        using other = UninitializedAllocator<U>;
    };
    UninitializedAllocator() = default;
    template <class U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new (static_cast<void*>(p)) U;
    }
    template <class U, class... Args>
    void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
// A queued message is kept as its whole record: the length word, then the message. Its bytes then
// go into the file as one part (a wrapped record as two): the length word as a part of its own
// cost the kernel a copy call of four bytes for every record.
using Buffer = std::vector<std::uint8_t, UninitializedAllocator<std::uint8_t>>;
constexpr std::size_t kLengthWord = 4;
// The length of the message a record buffer holds.
inline std::uint32_t messageLength(const Buffer& record) { return static_cast<std::uint32_t>(record.size() - kLengthWord); }

std::string stamp(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// The name one second after a "%Y%m%d%H%M%S" stem, by calendar arithmetic (no zone involved).
std::string secondAfter(const std::string& stem)
{
    std::tm tm{};
    if (stem.size() != 14 || !strptime(stem.c_str(), "%Y%m%d%H%M%S", &tm))
        return stem + "0"; // a foreign name: anything longer sorts after it
    std::time_t t = timegm(&tm) + 1;
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

} // namespace

struct mmf_datastream_writer::Impl {
    mmf_datastream_writer* self = nullptr;
    bool valid = false;
    std::string folder;      // UTF-8, Linux
    std::string project;     // Windows-1251, names the mutex
    std::string event;       // Windows-1251

    // Queue
    mutable std::mutex queueLock;
    std::condition_variable queued;
    std::deque<Buffer> queue;
    std::size_t queueBytes = 0;
    bool moveFailed = false; // the last move to a new file could not make it (writer thread)
    // Messages taken out of the queue whose batch is not yet finished. Raised under queueLock as
    // they leave the queue (so pending() never misses one); lowered without it once published,
    // which the writer does every few hundred messages while pushes take the lock for each.
    std::atomic<std::size_t> busy{0};
    std::deque<Buffer> taken; // taken out of the queue, not yet in hand (writer thread)
    std::condition_variable drained; // the writer took messages out of the queue
    bool ringOpen = false;           // the writer has a data file mapped (under queueLock)
    bool stalled = false; // a push waited in vain for the writer; no push waits until it takes again
    // Pushes keep pace with the writer while it writes: past kPaceBytes queued a push waits for
    // the writer to take messages, at most kPaceWait. A queue let run far ahead (up to the bound)
    // held a burst in memory that no cache kept, so every push wrote fresh pages and the writer
    // copied them back from main memory: both sides slower than when the push waits its turn.
    // A writer that takes nothing within kPaceWait (the reader keeps the ring mutex) lets pushes
    // run ahead again until it takes, so the device thread waits at most that long here.
    static constexpr std::size_t kPaceBytes = 4u << 20;
    static constexpr auto kPaceWait = std::chrono::milliseconds(20);
    bool unpaced = false; // a push waited in vain at kPaceBytes; none waits there until the writer takes
    bool stopping = false;
    std::thread thread;

    // Buffers of written messages, kept for later pushes: a push took a fresh block from the
    // allocator and the writer's thread gave it back, so both met at the allocator's lock for
    // every message (and a burst touched new pages all the time). At most kSpareBytes are kept,
    // only of buffers up to kSpareLargest bytes, so a message of megabytes is not held.
    //
    // Pushes take them from `handy` and, when it is empty, take all that the writer gave back
    // since (`spares`) in one swap. So a push meets the writer at spareLock once for every batch
    // of buffers, not once for every message: a writer that gave buffers back while pushes came
    // every microsecond made most of them sleep on the lock and itself wake them.
    static constexpr std::size_t kSpareBytes = 4u << 20;
    static constexpr std::size_t kSpareLargest = 128u << 10;
    std::mutex handyLock;      // taken by pushes only
    std::vector<Buffer> handy; // under handyLock
    std::mutex spareLock;
    std::vector<Buffer> spares;                // under spareLock
    std::atomic<std::size_t> spareBytes{0};    // capacity held in handy and spares together

    // A buffer of n bytes, a kept one when there is one.
    Buffer buffer(std::size_t n)
    {
        Buffer out;
        {
            std::lock_guard guard(handyLock);
            if (handy.empty()) {
                std::lock_guard spareGuard(spareLock);
                handy.swap(spares);
            }
            if (!handy.empty()) {
                out = std::move(handy.back());
                handy.pop_back();
                spareBytes -= out.capacity();
            }
        }
        out.resize(n);
        return out;
    }
    // Keeps the written messages' buffers (within the bounds); the rest are freed here. The
    // buffers are chosen outside the lock (pushes only take spares meanwhile, so the room seen is
    // there).
    void keepBuffers(std::vector<Buffer>& used)
    {
        const std::size_t room = kSpareBytes - std::min(kSpareBytes, spareBytes.load());
        std::size_t kept = 0;
        for (auto& b : used) {
            const std::size_t capacity = b.capacity();
            if (capacity == 0 || capacity > kSpareLargest || kept + capacity > room)
                continue;
            b.clear();
            kept += capacity;
            keep.push_back(std::move(b));
        }
        if (!keep.empty()) {
            spareBytes += kept;
            std::lock_guard guard(spareLock);
            if (spares.size() < keep.size())
                spares.swap(keep);
            std::move(keep.begin(), keep.end(), std::back_inserter(spares));
        }
        keep.clear();
        used.clear(); // what was not kept is freed outside the lock
        usedBytes = 0;
    }
    std::vector<Buffer> keep; // buffers on their way to spares (writer thread)
    std::vector<Buffer> used; // the batch's written buffers (writer thread)
    std::size_t usedBytes = 0; // their sizes

    // Ring (writer thread only, after construction)
    HANDLE mutex = nullptr;
    HANDLE written = nullptr;
    int fd = -1;
    std::uint8_t* view = nullptr;
    std::size_t viewSize = 0;
    // Records reach the data area through the file (pwritev), never through the mapping: written
    // through the view, every page of every lap was faulted in and, to keep the writer's resident
    // share small, handed back again behind wc (page-table work and TLB flushes of every thread,
    // more than the copies themselves). The writer's view keeps the header only; the page cache
    // is one, so the reader's mapping sees the bytes as soon as the call returns.
    struct Gather {
        std::uint32_t start = 0;            // data-area offset of the first byte gathered
        std::uint32_t end = 0;              // and one past the last
        std::vector<iovec> parts;
        std::size_t records = 0;            // whole records gathered since the last publish
        std::uint32_t wc = 0;               // cursors after those records, not yet in the header
        bool round = false;
        bool msync = false;                 // one of them went into an empty ring
        std::uint32_t msyncAt = 0;
    } gather;
    mutable std::mutex fileLock; // guards `file` for the test accessor
    std::string file;            // current data file, empty without ring
    std::string lastStem;        // greatest name stem seen or made
    std::uint32_t lastSize = g_firstFileSize.load();
    std::FILE* wlog = nullptr;
    std::string wlogName;
    ulvo::ITracePage* common = nullptr;
    ulvo::ITracePage* page = nullptr;
    bool logging = true;
    std::vector<std::string> reported; // damaged files already reported

    datastream_header* header() const { return reinterpret_cast<datastream_header*>(view); }
    std::uint8_t* data() const { return view + kHeaderSize; }

    // Errors go to the common page as well, where the station's staff look first.
    void trace(const char* text, ulvo::TraceColor color)
    {
        if (page)
            page->trace(text, color);
        if (color == kErrorColor)
            ulvo::Tracer::traceCommonPage(text, color);
    }

    // ---- write log
    void openLog()
    {
        wlogName = file + kLogExtension;
        wlog = std::fopen(wlogName.c_str(), "ab");
        trace(cp1251::fromUtf8(wlogName).c_str(), kInfoColor);
    }
    void closeLog()
    {
        if (wlog)
            std::fclose(wlog);
        wlog = nullptr;
    }
    void rotateLog()
    {
        struct stat st{};
        if (wlogName.empty())
            return;
        if (::stat(wlogName.c_str(), &st) == 0 && std::uint64_t(st.st_size) <= kLogRotateSize)
            return;
        const std::string old = wlogName + ".1";
        ::unlink(old.c_str());
        closeLog();
        ::rename(wlogName.c_str(), old.c_str());
        wlog = std::fopen(wlogName.c_str(), "ab");
    }
    void writeLog(const char* line)
    {
        if (!logging)
            return;
        rotateLog();
        if (wlog) {
            std::fputs(line, wlog);
            std::size_t len = std::strlen(line);
            if (!len || line[len - 1] != '\n')
                std::fputc('\n', wlog);
            std::fflush(wlog);
        }
        trace(line, kLogColor);
    }

    // ---- data files
    void closeFile()
    {
        baseKnown = false;
        if (view)
            ::munmap(view, viewSize);
        view = nullptr;
        viewSize = 0;
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        closeLog();
        std::lock_guard guard(fileLock);
        file.clear();
    }

    bool lockRing(bool& stop)
    {
        for (;;) {
            const DWORD w = WaitForSingleObject(mutex, kMutexStepMs);
            if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED)
                return true;
            if (w != WAIT_TIMEOUT || stop)
                return false;
        }
    }

    // Maps an existing file, or makes a new one of `newSize` bytes with a fresh header. A new file
    // is made under a temporary name and renamed once its header is in place, so that a reader
    // never meets a file without its header.
    bool mapFile(const std::string& path, std::uint32_t newSize)
    {
        struct stat st{};
        const bool fresh = ::stat(path.c_str(), &st) != 0;
        const std::string making = fresh ? path + ".new" : path;
        fd = ::open(making.c_str(), O_RDWR | O_CLOEXEC | (fresh ? O_CREAT | O_TRUNC : 0), 0600);
        if (fd < 0) {
            self->log("error create data file[%u]", unsigned(errno));
            return false;
        }
        if (::fstat(fd, &st) != 0) {
            self->log("error get size data file[%u]", unsigned(errno));
            ::close(fd);
            fd = -1;
            return false;
        }
        const std::uint64_t size = fresh ? newSize : std::uint64_t(st.st_size);
        if (fresh && ::ftruncate(fd, off_t(size)) != 0) {
            self->log("error CreateFileMapping[%u]", unsigned(errno));
            ::close(fd);
            fd = -1;
            ::unlink(making.c_str());
            return false;
        }
        void* v = size ? ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0) : MAP_FAILED;
        if (v == MAP_FAILED) {
            self->log("error MapViewOfFile[%u]", unsigned(errno));
            ::close(fd);
            fd = -1;
            if (fresh)
                ::unlink(making.c_str());
            return false;
        }
        view = static_cast<std::uint8_t*>(v);
        viewSize = size;
        if (fresh) {
            datastream_header h = newHeader(static_cast<std::uint32_t>(size));
            std::memcpy(view, &h, sizeof h);
        }
        // The mutex id is in the header before anyone can see the file: before a fresh file is
        // renamed into place and before its name is published.
        header()->mutex = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mutex));
        if (fresh) {
            if (::rename(making.c_str(), path.c_str()) != 0) {
                self->log("error create data file[%u]", unsigned(errno));
                ::munmap(view, viewSize);
                view = nullptr;
                ::close(fd);
                fd = -1;
                ::unlink(making.c_str());
                return false;
            }
        }
        lastSize = static_cast<std::uint32_t>(size);
        setRingOpen(true);
        // Named once it is open: whoever sees the file (currentFile) finds pushes waiting for the
        // writer past the bound, not dropping as while there is no ring.
        {
            std::lock_guard guard(fileLock);
            file = path;
        }
        openLog();
        self->log("create_open datastream file %s size %u", cp1251::fromUtf8(path).c_str(), unsigned(size));
        return true;
    }

    // Reads the header of a file that is not mapped: Sane, Damaged when it fails the checks, or
    // Gone when the file no longer exists (the reader deletes a file it has read to its end, also
    // while a starting writer goes through the folder).
    enum class HeaderState { Sane, Damaged, Gone };
    static HeaderState readHeader(const std::string& path, datastream_header& h, std::uint64_t& size)
    {
        const int f = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (f < 0)
            return errno == ENOENT ? HeaderState::Gone : HeaderState::Damaged;
        struct stat st{};
        bool ok = ::fstat(f, &st) == 0 && ::pread(f, &h, sizeof h, 0) == ssize_t(sizeof h);
        ::close(f);
        size = ok ? std::uint64_t(st.st_size) : 0;
        return ok && headerSane(h, size) ? HeaderState::Sane : HeaderState::Damaged;
    }

    // Makes a new file of `size` bytes with a fresh header, under a temporary name renamed once
    // the header is in place; never over an existing name. Not mapped.
    bool makeFile(const std::string& path, std::uint32_t size)
    {
        struct stat st{};
        if (::stat(path.c_str(), &st) == 0) {
            self->log("error create data file[%u]", unsigned(EEXIST));
            return false;
        }
        const std::string making = path + ".new";
        const int f = ::open(making.c_str(), O_RDWR | O_CLOEXEC | O_CREAT | O_TRUNC, 0600);
        if (f < 0) {
            self->log("error create data file[%u]", unsigned(errno));
            return false;
        }
        datastream_header h = newHeader(size);
        h.mutex = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(mutex));
        bool ok = ::ftruncate(f, off_t(size)) == 0 && ::pwrite(f, &h, sizeof h, 0) == ssize_t(sizeof h);
        int error = ok ? 0 : errno;
        ::close(f);
        if (ok && ::rename(making.c_str(), path.c_str()) != 0) {
            ok = false;
            error = errno;
        }
        if (!ok) {
            self->log("error create data file[%u]", unsigned(error));
            ::unlink(making.c_str());
        }
        return ok;
    }

    // Gives up an older file still open for writing: its next word is set under the mutex.
    void giveUp(const std::string& path, bool& stop)
    {
        const int f = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        if (f < 0)
            return;
        void* v = ::mmap(nullptr, kHeaderSize, PROT_READ | PROT_WRITE, MAP_SHARED, f, 0);
        if (v != MAP_FAILED) {
            if (lockRing(stop)) {
                auto* h = static_cast<datastream_header*>(v);
                if (h->next == 0)
                    h->next = givenUpNext(*h);
                ReleaseMutex(mutex);
            }
            ::munmap(v, kHeaderSize);
        }
        ::close(f);
    }

    std::string newName()
    {
        std::string stem = stamp(std::time(nullptr));
        if (!lastStem.empty() && stem <= lastStem)
            stem = secondAfter(lastStem);
        lastStem = stem;
        return folder + "/" + stem + kExtension;
    }

    // First open: continue the newest usable file, give up the older ones, report damaged ones.
    bool openFirst(bool& stop)
    {
        std::error_code ec;
        fs::create_directories(folder, ec);
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.is_regular_file(ec) && entry.path().extension() == kExtension)
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        std::string resume, newest;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string path = folder + "/" + names[i];
            const std::string stem = names[i].substr(0, names[i].size() - 4);
            lastStem = std::max(lastStem, stem);
            datastream_header h{};
            std::uint64_t size = 0;
            const HeaderState state = readHeader(path, h, size);
            if (state == HeaderState::Gone)
                continue; // read to its end and deleted since the folder was listed
            newest = std::max(newest, stem);
            if (state == HeaderState::Damaged) {
                if (std::find(reported.begin(), reported.end(), path) != reported.end())
                    continue;
                reported.push_back(path);
                const std::string text = std::string(kDamaged.data()) + cp1251::fromUtf8(path);
                ReportUlvoError(text.c_str(), "HistoryFeeder", 3);
                trace(text.c_str(), kErrorColor);
                continue;
            }
            lastSize = std::max(lastSize, h.file_size);
            if (h.next != 0)
                continue;
            if (!resume.empty())
                giveUp(resume, stop);
            resume = path;
        }
        // Compared with the newest file found, not with lastStem: a name taken by a new file that
        // could not be made must not make the file that stayed current look older than it.
        if (!resume.empty() && resume != folder + "/" + newest + kExtension) {
            giveUp(resume, stop); // a damaged or foreign file is newer: start after it
            resume.clear();
        }
        if (!resume.empty())
            return mapFile(resume, 0);
        return mapFile(newName(), lastSize);
    }

    // Moves to a new file that can take a message of n bytes; the current one is given up.
    //
    // The new file is in place before the current one is given up. The reader deletes a given-up
    // file once it has read it to its end, so a writer killed between the two steps, or one whose
    // new file could not be made, would otherwise leave a folder with no file left to continue:
    // the next start would make a first-size file, smaller than the one before. Now a given-up
    // file always has its successor beside it; a killed writer leaves at worst two files with
    // next = 0, of which the next start gives up the older one. A new file that cannot be made
    // leaves the current one current (closed; the next open continues it after a pause).
    bool moveOn(std::uint32_t n)
    {
        const std::uint32_t size = nextFileSize(header()->end_offset, n);
        const std::string next = size ? newName() : std::string();
        if (size && !makeFile(next, size)) {
            ::msync(view, viewSize, MS_ASYNC);
            closeFile();
            moveFailed = true;
            return false;
        }
        header()->next = givenUpNext(*header());
        ::msync(view, viewSize, MS_ASYNC);
        closeFile();
        return size && mapFile(next, 0);
    }

    // ---- records in the data area (writer thread, ring mutex held)

    // The header as the records gathered so far leave it (rc and the round flag as the reader
    // left them: live while we hold the mutex, else as they were when we last held it).
    datastream_header cursors() const
    {
        datastream_header h;
        if (detached)
            h = base;
        else
            std::memcpy(&h, view, sizeof h);
        if (gather.records) {
            h.wc = gather.wc;
            if (gather.round)
                h.round = 1;
        }
        return h;
    }

    // Writes what is gathered into the file. False when the file refused it (the gathered parts
    // are then dropped: their records count as lost, nothing of them is published).
    bool writeGathered()
    {
        std::size_t i = 0;
        off_t at = off_t(kHeaderSize) + gather.start;
        bool ok = true;
        while (i < gather.parts.size()) {
            const int count = int(std::min<std::size_t>(gather.parts.size() - i, IOV_MAX));
            const ssize_t w = ::pwritev(fd, gather.parts.data() + i, count, at);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                self->log("error write data file[%u]", unsigned(errno));
                ok = false;
                break;
            }
            at += w;
            // Past the parts written whole; a part written in part goes on from where it stopped.
            std::size_t left = std::size_t(w);
            while (i < gather.parts.size() && left >= gather.parts[i].iov_len)
                left -= gather.parts[i++].iov_len;
            if (left) {
                gather.parts[i].iov_base = static_cast<std::uint8_t*>(gather.parts[i].iov_base) + left;
                gather.parts[i].iov_len -= left;
            }
        }
        gather.parts.clear();
        return ok;
    }

    void dropGathered()
    {
        gather.parts.clear();
        gather.records = 0;
        gather.round = false;
        gather.msync = false;
        lostParts = false;
    }

    // Writes the gathered bytes and then publishes the cursors of the whole records among them
    // (wc before the round flag). Answers how many records were lost to a refused write: none of
    // the records gathered since the last publish is then published.
    std::size_t publish()
    {
        if (!view)
            return 0;
        const bool ok = !lostParts && (gather.parts.empty() || writeGathered());
        lostParts = false;
        gather.parts.clear();
        std::size_t lost = 0;
        if (!ok) {
            lost = gather.records;
        } else if (gather.records) {
            __atomic_thread_fence(__ATOMIC_RELEASE);
            header()->wc = gather.wc;
            if (gather.round) {
                __atomic_thread_fence(__ATOMIC_RELEASE);
                header()->round = 1;
            }
            if (gather.msync)
                ::msync(reinterpret_cast<void*>(reinterpret_cast<std::uintptr_t>(data() + gather.msyncAt) & ~std::uintptr_t(4095)),
                        4096, MS_ASYNC);
        }
        gather.records = 0;
        gather.round = false;
        gather.msync = false;
        return lost;
    }

    // Adds `length` bytes at data-area offset `at` to the gathered ones; a gap (a wrap, a record
    // that starts at 0) writes what is gathered first, without publishing a record half gathered.
    void gatherPart(std::uint32_t at, const void* bytes, std::uint32_t length)
    {
        if (!length)
            return;
        if (gather.parts.empty()) {
            gather.start = gather.end = at;
        } else if (at != gather.end || gather.parts.size() >= kMaxParts) {
            if (!writeGathered())
                lostParts = true;
            gather.start = gather.end = at;
        }
        gather.parts.push_back(iovec{const_cast<void*>(bytes), length});
        gather.end = at + length;
    }
    static constexpr std::size_t kMaxParts = 2 * IOV_MAX;
    bool lostParts = false; // a part of the records gathered since the last publish was refused

    // While the writer copies without the mutex: the header as it last read it under the mutex.
    // The reader only frees room meanwhile (rc goes on, a wrap clears the round flag), so records
    // placed by these cursors land in room that is still free, and stay unseen until published.
    bool detached = false;
    datastream_header base{};
    bool baseKnown = false; // base was read under the mutex from the file mapped now

    // Places one message; its bytes go out with the next publish (with the mutex held). Without
    // the mutex (detached) a message that does not fit is left for the next turn (Retry): moving
    // on to a new file is done under the mutex only.
    enum class Outcome { Written, Retry, Lost };
    Outcome place(const Buffer& record)
    {
        const std::uint32_t n = messageLength(record);
        if (!view)
            return Outcome::Retry;
        datastream_header h = cursors();
        const bool wasEmpty = h.wc == h.rc && !h.round;
        Placement p = placeRecord(h, n);
        if (!p.fits && detached)
            return Outcome::Retry;
        if (!p.fits) {
            // The file is given up at its last record: what is gathered goes out first.
            lostRecords += publish();
            h = cursors();
            log("no room end_offset: %u record: %u wc: %u rc:%u round:%u", h.end_offset, n + 4, h.wc, h.rc,
                unsigned(h.round));
            if (!moveOn(n))
                return view ? Outcome::Lost : Outcome::Retry;
            h = cursors();
            p = placeRecord(h, n);
            if (!p.fits)
                return Outcome::Lost;
        } else if (p.setsRound) {
            log("round wc <= rc end_offset: %u first_block: %u second_block: %u wc: %u rc:%u\r\n", h.end_offset,
                p.first, n - p.first, p.newWc, h.rc);
        }
        gatherPart(p.at, record.data(), kLengthWord + p.first);
        if (p.first < n)
            gatherPart(0, record.data() + kLengthWord + p.first, n - p.first);
        if (wasEmpty && !gather.msync) {
            gather.msync = true;
            gather.msyncAt = p.at;
        }
        ++gather.records;
        gather.wc = p.newWc;
        gather.round = gather.round || p.setsRound;
        return Outcome::Written;
    }
    std::size_t lostRecords = 0; // records of this batch lost to a refused write

    // Takes the next queued message into `message` when there is one (queue lock taken here).
    bool takeNext(Buffer& message)
    {
        if (taken.empty()) {
            std::lock_guard guard(queueLock);
            takeQueuedLocked();
        }
        if (taken.empty())
            return false;
        message = std::move(taken.front());
        taken.pop_front();
        return true;
    }

    // Moves what is queued to the writer's side (taken is empty here) in one swap under the queue
    // lock: taking messages one at a time, and then a batch of them one by one, held the lock that
    // every push takes for as long as the moves took, and pushes slept on it. They count as busy
    // (pending) from now on; pushes waiting at kPaceBytes go on at once.
    void takeQueuedLocked()
    {
        const std::size_t n = queue.size();
        taken.swap(queue);
        queueBytes = 0;
        busy += n;
        if (n) {
            stalled = false;
            unpaced = false;
            drained.notify_all();
        }
    }
    void setRingOpen(bool open)
    {
        {
            std::lock_guard guard(queueLock);
            ringOpen = open;
        }
        if (!open)
            drained.notify_all();
    }

    // Writes the message in hand and then what else is queued. The reader holds the mutex while it
    // copies records out; the writer needs it only to read the cursors and to publish them. When
    // the message in hand fits the room seen at the writer's last hold of the mutex (the reader
    // only frees room meanwhile), the copies into that room are made without the mutex, beside the
    // reader's, and the turn goes on while messages are queued and fit: every kOfferBytes the
    // records placed so far go into the file and are published at once when the mutex is free,
    // so the reader takes them while the writer copies the next ones. A turn that found the mutex
    // busy at every offer ends once kDetachedBatchBytes wait to be published and then waits for
    // it. A message that does not fit the room seen is written under the mutex, with what is
    // queued behind it (at most kBatch messages), where the move to a new file stays. Answers the
    // outcome of the last message tried; a message that could not be written stays in hand
    // (inHand).
    static constexpr int kBatch = 512;
    static constexpr std::size_t kOfferBytes = 512u << 10;
    static constexpr std::size_t kKeepBatch = 512;
    static constexpr std::size_t kKeepBatchBytes = 1u << 20;
    static constexpr std::size_t kDetachedBatchBytes = 4u << 20;
    Outcome writeBatch(Buffer& message, bool& inHand, bool& stop)
    {
        if (!view)
            return Outcome::Retry;
        detached = baseKnown && placeRecord(base, messageLength(message)).fits;
        if (!detached) {
            if (!lockRing(stop))
                return Outcome::Retry;
            readBase();
            detached = placeRecord(base, messageLength(message)).fits;
            if (detached)
                ReleaseMutex(mutex);
        }
        Outcome outcome = Outcome::Retry;
        bool written = false;   // records published by the last hold of the mutex, not yet signalled
        std::size_t done = 0;   // messages written or lost since the last publish, still counted busy
        std::size_t waiting = 0; // bytes placed since the last publish
        for (int i = 0;; ++i) {
            const std::size_t size = messageLength(message);
            outcome = place(message);
            if (outcome == Outcome::Retry)
                break;
            written = written || outcome == Outcome::Written;
            if (outcome == Outcome::Lost)
                trace((std::string(kLost.data()) + "1").c_str(), kErrorColor);
            inHand = false;
            ++done;
            waiting += size;
            usedBytes += message.size();
            used.push_back(std::move(message));
            message = Buffer();
            if (detached && waiting >= kOfferBytes) {
                if (offerGathered()) {
                    finishPublished(written, done);
                    waiting = 0;
                } else if (waiting >= kDetachedBatchBytes) {
                    break;
                }
            }
            if (!detached && i + 1 >= kBatch)
                break;
            if (!takeNext(message))
                break;
            inHand = true;
        }
        if (detached) {
            detached = false;
            if (!lockRing(stop)) {
                // Stopping, and the reader kept the mutex past the limit: the records were copied
                // but are never published.
                lostRecords += gather.records;
                dropGathered();
                written = false;
                outcome = Outcome::Lost;
            } else {
                lostRecords += publish();
                readBase();
                ReleaseMutex(mutex);
            }
        } else {
            // The batch's bytes go out and its cursors are published before the reader may look.
            lostRecords += publish();
            if (view)
                readBase();
            ReleaseMutex(mutex);
        }
        finishPublished(written, done);
        // A message left in hand because it did not fit the room seen: the next turn looks again
        // under the mutex (and moves on to a new file if it must).
        if (inHand && outcome == Outcome::Retry && view)
            outcome = Outcome::Written;
        return outcome;
    }

    // The header as it is now, the base of the next records placed without the mutex (held).
    void readBase()
    {
        std::memcpy(&base, view, sizeof base);
        baseKnown = true;
    }

    // Without the mutex: writes the records placed so far into the file and, when the mutex is
    // free at once, publishes them and reads the room again. False when the reader holds the
    // mutex: they wait for the next offer or the end of the turn.
    bool offerGathered()
    {
        if (!gather.parts.empty() && !writeGathered())
            lostParts = true;
        const DWORD w = WaitForSingleObject(mutex, 0);
        if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED)
            return false;
        lostRecords += publish();
        readBase();
        ReleaseMutex(mutex);
        return true;
    }

    // After a publish, with the mutex given back: what was lost is traced, the reader is told, the
    // messages' buffers go back and they no longer count as pending.
    void finishPublished(bool& written, std::size_t& done)
    {
        if (lostRecords) {
            trace((std::string(kLost.data()) + std::to_string(lostRecords)).c_str(), kErrorColor);
            lostRecords = 0;
        }
        // Only now: the gathered parts pointed into these buffers. Within a turn they go back a
        // few hundred (or a megabyte) at a time, since each return takes a lock pushes take too.
        if (!detached || used.size() >= kKeepBatch || usedBytes >= kKeepBatchBytes)
            keepBuffers(used);
        if (written)
            SetEvent(this->written);
        written = false;
        busy -= done;
        done = 0;
    }

    void log(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        writeLog(line);
    }

    void run()
    {
        bool stop = false;
        openFirst(stop);
        auto stopDeadline = std::chrono::steady_clock::time_point::max();
        Buffer message;
        bool inHand = false;
        for (;;) {
            {
                std::unique_lock guard(queueLock);
                if (stopping && stopDeadline == std::chrono::steady_clock::time_point::max())
                    stopDeadline = std::chrono::steady_clock::now() + kStopWriteLimit;
                if (!inHand) {
                    if (taken.empty() && queue.empty()) {
                        if (stopping)
                            break;
                        queued.wait(guard, [this] { return stopping || !queue.empty(); });
                        continue;
                    }
                    // One message only: without a ring the rest stays in the queue and under
                    // its bound.
                    if (taken.empty()) {
                        message = std::move(queue.front());
                        queue.pop_front();
                        queueBytes -= messageLength(message);
                        ++busy;
                        stalled = false;
                        unpaced = false;
                        drained.notify_all();
                    } else {
                        message = std::move(taken.front());
                        taken.pop_front();
                    }
                    inHand = true;
                }
            }
            stop = std::chrono::steady_clock::now() > stopDeadline;
            if (!view && !stop && !openFirst(stop)) {
                if (ringOpen)
                    setRingOpen(false);
                std::unique_lock guard(queueLock);
                queued.wait_for(guard, kRetryPeriod, [this] { return stopping; });
                continue;
            }
            const Outcome outcome = writeBatch(message, inHand, stop);
            if (!view && ringOpen) // moving on to a new file failed: pushes no longer wait
                setRingOpen(false);
            if (moveFailed) {
                // The file stays current but is full: opening it again at once would only fail
                // to move again.
                moveFailed = false;
                if (!stop) {
                    std::unique_lock guard(queueLock);
                    queued.wait_for(guard, kRetryPeriod, [this] { return stopping; });
                    continue;
                }
            }
            if (outcome != Outcome::Retry || !inHand || !stop)
                continue;
            // Stopping and the ring cannot be written within the limit: the message is lost.
            trace((std::string(kLost.data()) + "1").c_str(), kErrorColor);
            std::lock_guard guard(queueLock);
            inHand = false;
            --busy;
        }
        std::lock_guard guard(queueLock);
        if (!queue.empty() || !taken.empty()) {
            trace((std::string(kLost.data()) + std::to_string(queue.size() + taken.size())).c_str(), kErrorColor);
            busy -= taken.size();
            taken.clear();
            queue.clear();
            queueBytes = 0;
        }
    }
};

// ---- instance

mmf_datastream_writer* mmf_datastream_writer::instance(const char* storagePath, const char* projectName)
{
    std::lock_guard guard(g_instanceLock);
    if (!g_instance)
        g_instance = new mmf_datastream_writer(storagePath, projectName);
    return g_instance;
}

void mmf_datastream_writer::destroyInstance()
{
    mmf_datastream_writer* writer = nullptr;
    {
        std::lock_guard guard(g_instanceLock);
        writer = g_instance;
        g_instance = nullptr;
    }
    delete writer;
}

mmf_datastream_writer::mmf_datastream_writer(const char* storagePath, const char* projectName) : d(std::make_unique<Impl>())
{
    d->self = this;
    // The common page's handle is kept while the child page lives: the trace thread stays with it.
    if ((d->common = ulvo::Tracer::getCommonPage()))
        d->page = d->common->createPage(1000, "MMF", nullptr);
    const std::string path = storagePath ? storagePath : "";
    d->project = projectName ? projectName : "";
    d->event = eventName(d->project);
    const std::string windowsFolder = bufferFolder(path, d->project);
    d->folder = win::toNativePath(cp1251::toUtf8(windowsFolder));
    d->valid = !path.empty() && !d->project.empty() && !d->folder.empty() && windowsFolder.size() < kFolderWidth &&
               d->project.size() < kProjectWidth && d->event.size() < kEventWidth &&
               d->folder.size() + 1 + 14 + sizeof kExtension + sizeof kLogExtension < kFileWidth;
    if (!d->valid) {
        const std::string text = std::string(kNames.data()) + windowsFolder;
        ReportUlvoError(text.c_str(), "HistoryFeeder", 3);
        d->trace(text.c_str(), kErrorColor);
        return;
    }
    d->written = CreateEventA(nullptr, FALSE, FALSE, d->event.c_str());
    d->mutex = CreateMutexA(nullptr, FALSE, d->project.c_str());
    d->trace(("create mmf reader for project " + d->project).c_str(), kInfoColor);
    d->trace(("working directory " + cp1251::fromUtf8(d->folder)).c_str(), kInfoColor);
    d->trace(("connect to write event " + d->event).c_str(), kInfoColor);
}

mmf_datastream_writer::~mmf_datastream_writer()
{
    {
        std::lock_guard guard(d->queueLock);
        d->stopping = true;
    }
    d->queued.notify_all();
    d->drained.notify_all();
    if (d->thread.joinable())
        d->thread.join();
    d->closeFile();
    if (d->mutex)
        CloseHandle(d->mutex);
    if (d->written)
        CloseHandle(d->written);
    if (d->page)
        d->page->release();
    if (d->common)
        d->common->release();
}

void mmf_datastream_writer::setFirstFileSize(std::uint32_t bytes)
{
    g_firstFileSize = bytes ? std::clamp<std::uint32_t>(bytes, kHeaderSize + 64, kMaxFileSize) : kDefaultFileSize;
}

void mmf_datastream_writer::setMaxPendingBytes(std::size_t bytes) { g_maxPendingBytes = bytes; }

void mmf_datastream_writer::setPushWait(std::chrono::milliseconds wait) { g_pushWaitMs = wait.count(); }

std::size_t mmf_datastream_writer::maxPendingBytes()
{
    const std::size_t bytes = g_maxPendingBytes.load();
    return bytes ? bytes : kMaxPendingBytes;
}

void mmf_datastream_writer::start()
{
    if (!d->valid || d->thread.joinable())
        return;
    d->thread = std::thread([this] { d->run(); });
}

bool mmf_datastream_writer::push(std::uint32_t l1, const void* b1, std::uint32_t l2, const void* b2, std::uint32_t l3,
                                 const void* b3)
{
    const std::uint64_t n = std::uint64_t(l1) + l2 + l3 + 16;
    if (!d->valid || n > kMaxMessage || n < kMinMessage) {
        d->trace((std::string(kRefused.data()) + std::to_string(n)).c_str(), kErrorColor);
        return false;
    }
    const auto length = static_cast<std::uint32_t>(n);
    Buffer message = d->buffer(kLengthWord + n);
    std::memcpy(message.data(), &length, 4);
    std::uint8_t* const body = message.data() + kLengthWord;
    std::uint8_t* p = body + 4;
    for (auto [blockLength, block] : {std::pair{l1, b1}, std::pair{l2, b2}, std::pair{l3, b3}}) {
        std::memcpy(p, &blockLength, 4);
        p += 4;
        if (blockLength)
            std::memcpy(p, block, blockLength);
        p += blockLength;
    }
    const std::uint32_t crc = messageCrc(body);
    std::memcpy(body, &crc, 4);
    std::size_t dropped = 0;
    {
        std::unique_lock guard(d->queueLock);
        // While the ring is written, a push past the bound waits for the writer to take messages
        // (as a sender waits at a full queue) rather than dropping what the writer would write a
        // moment later: a burst is slower, never lost. A writer that takes nothing within the wait
        // is stalled, and pushes drop the oldest at once until it takes again.
        const std::size_t bound = maxPendingBytes();
        const std::size_t pace = std::min(bound, Impl::kPaceBytes);
        if (d->queueBytes + length > pace && d->queueBytes + length <= bound && d->ringOpen &&
            !d->unpaced && !d->stalled && !d->stopping) {
            d->queued.notify_one();
            if (!d->drained.wait_for(guard, Impl::kPaceWait, [&] {
                    return d->queueBytes + length <= pace || !d->ringOpen || d->stopping;
                }))
                d->unpaced = true;
        }
        if (d->queueBytes + length > bound && d->ringOpen && !d->stalled && !d->stopping) {
            d->queued.notify_one();
            const std::int64_t waitMs = g_pushWaitMs.load();
            const auto limit = waitMs > 0 ? std::chrono::milliseconds(waitMs) : std::chrono::milliseconds(kPushWait);
            if (!d->drained.wait_for(guard, limit, [&] {
                    return d->queueBytes + length <= bound || !d->ringOpen || d->stopping;
                }))
                d->stalled = true;
        }
        d->queueBytes += length;
        d->queue.push_back(std::move(message));
        while (d->queueBytes > bound && d->queue.size() > 1) {
            d->queueBytes -= messageLength(d->queue.front());
            d->queue.pop_front();
            ++dropped;
        }
    }
    if (dropped)
        d->trace((std::string(kLost.data()) + std::to_string(dropped)).c_str(), kErrorColor);
    d->queued.notify_one();
    return true;
}

void mmf_datastream_writer::log(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    d->writeLog(line);
}

std::size_t mmf_datastream_writer::pending() const
{
    std::lock_guard guard(d->queueLock);
    return d->queue.size() + d->busy;
}

bool mmf_datastream_writer::valid() const { return d->valid; }

std::string mmf_datastream_writer::currentFile() const
{
    std::lock_guard guard(d->fileLock);
    return d->file;
}

std::string mmf_datastream_writer::folder() const { return d->folder; }

} // namespace norvane::communication::mmf
