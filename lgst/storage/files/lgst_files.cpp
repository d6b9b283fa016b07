/*
 * Stores a channel's records in a data file and describes them block by block in an index file,
 * with file syncs spread over shared helper threads. Both file objects keep a copy of their header
 * in memory and do their I/O at explicit offsets, on a descriptor that can be closed and later
 * opened again. check() has to accept an existing index before lookups: it walks the entry chain
 * against the data file's size and builds the sparse list and last-entry summary that add_entry()
 * and the searches rely on. rebuild_index() makes a new index from the records alone and cuts the
 * data file where they stop being usable.
 */
#include "lgst/storage/files/lgst_files.h"

#include "lgst/storage/lgst_data_block.h"
#include "tracing/tracer.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace norvane::lgst::storage::files {

namespace {

// Writes at an absolute offset without moving the descriptor's file position. The result is -1
// only if an error came before the first byte; an error after 20 of 56 bytes returns 20, so
// callers compare the result with the full count instead of testing for a negative value.
std::int64_t pwrite_all(int fd, const char* bytes, std::size_t count, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pwrite(fd, bytes + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            // A signal that interrupts the call before it transfers a byte is no failure; the same
            // range is tried again.
            if (errno == EINTR)
                continue;
            return done ? static_cast<std::int64_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Counterpart of pwrite_all() for reading. A result below `count` can mean the end of the file as
// well as an error after some bytes, and read_entry() depends on such short reads near the end of
// an index.
std::int64_t pread_all(int fd, char* buffer, std::size_t count, std::int64_t offset)
{
    std::size_t done = 0;
    while (done < count) {
        const ssize_t n = ::pread(fd, buffer + done, count - done, offset + static_cast<std::int64_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return done ? static_cast<std::int64_t>(done) : -1;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
}

// Sets just the fields that are the same for every file of a kind. The type code, gid and times
// stay as the caller filled them, so this can run on a header that is already prepared.
void stamp(file_header& h, const char* magic)
{
    std::memset(h.magic, 0, sizeof h.magic);
    std::memcpy(h.magic, magic, std::strlen(magic));
    h.reserved1 = 1;
    h.reserved2 = 0;
    h.version = file_version;
}

bool magic_is(const file_header& h, const char* magic)
{
    // One byte longer than the stored magic: a damaged header may have no zero among its 8 bytes,
    // and strcmp() needs a terminator.
    char text[9] = {};
    std::memcpy(text, h.magic, 8);
    return std::strcmp(text, magic) == 0;
}

constexpr QIODevice::OpenMode kOpenMode = QIODevice::ReadWrite | QIODevice::Unbuffered;
// One entry in eight is kept in memory as a starting point for searches: entries 0, 8, 16 and so
// on.
constexpr std::uint32_t kSparseStride = 8;
// An entry has fewer state changes than records, so a buffer of this size takes the longest entry
// that can pass the checks.
constexpr std::uint32_t kMaxEntrySize = entry_fixed_size + 4 * records_per_block;

} // namespace

namespace {
// Atomic because the setters may run while helper threads are syncing. Both hooks are called on
// whichever thread does the sync, possibly on several at once.
std::atomic<void (*)(int)> g_sync_observer{nullptr};
std::atomic<bool (*)(int)> g_sync_failure{nullptr};
}

void set_sync_observer(void (*observer)(int fd)) { g_sync_observer = observer; }
void set_sync_failure(bool (*fails)(int fd)) { g_sync_failure = fails; }

// The failure hook comes first and keeps the system call from running, with errno set as a real
// I/O error would leave it. The observer hears only of syncs that succeeded. Files use
// fdatasync(), which still stores a changed file length but may leave out timestamps; folders use
// fsync().
bool sync_descriptor(int fd, bool folder)
{
    if (auto* fails = g_sync_failure.load(); fails && fails(fd)) {
        errno = EIO;
        return false;
    }
    int rc;
    do {
        rc = folder ? ::fsync(fd) : ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) {
        if (auto* observer = g_sync_observer.load())
            observer(fd);
    }
    return rc == 0;
}

void start_writeback(int fd)
{
    if (fd < 0)
        return;
    // Only a hint to the kernel: it fails on nothing a later sync would not report.
    int rc;
    do {
        // Offset 0 with length 0 covers the file up to its end. The call starts the writing
        // without waiting for it and stores no metadata, so it makes nothing durable: a sync must
        // still follow.
        rc = ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    } while (rc != 0 && errno == EINTR);
}

namespace {

// Helper threads kept for the life of the process. A flush runs several steps on many threads
// each; starting and joining 31 threads a step cost a loaded station 4-5 ms a step, more than the
// syncs of a hundred channels. Never destroyed: its threads wait for work until the process ends.
class helper_threads {
public:
    static helper_threads& instance()
    {
        static helper_threads* pool = new helper_threads;
        return *pool;
    }

    // Hands `task` to `count` helpers, started as needed; false when the system gives no thread
    // at all (the caller then does the work alone).
    bool run(std::size_t count, const std::function<void()>& task)
    {
        std::lock_guard guard(m_lock);
        // Each task waits for a free helper: as many helpers as tasks queued and running.
        const std::size_t wanted = std::min(m_busy + m_queue.size() + count, kMaxHelpers);
        // With 5 tasks running, 2 queued and 31 new ones, 38 threads are wanted and only those not
        // yet started are created. Past the limit, tasks stay queued until a helper is free.
        while (m_threads < wanted) {
            try {
                std::thread([this] { serve(); }).detach();
                ++m_threads;
            } catch (const std::system_error&) {
                // Fewer threads than wanted is acceptable as long as there is one: the queue is
                // then served more slowly.
                break;
            }
        }
        if (m_threads == 0)
            return false;
        for (std::size_t i = 0; i < count; ++i)
            m_queue.push_back(task);
        m_wake.notify_all();
        return true;
    }

private:
    // Enough for the widest step (the flush's 32 threads, nested steps of the close queue).
    static constexpr std::size_t kMaxHelpers = 96;

    // The body of each helper. The lock is held around the queue and the counters but released
    // while a task runs, so a task may itself call run() without deadlock.
    void serve()
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            m_wake.wait(guard, [this] { return !m_queue.empty(); });
            std::function<void()> task = std::move(m_queue.front());
            m_queue.pop_front();
            // Counted in the same locked section that takes the task off the queue, so run() sees
            // each unfinished task either as queued or as busy, with no gap between.
            ++m_busy;
            guard.unlock();
            task();
            // Drops what the task captured before the lock is taken again; destroying a captured
            // object could take time or run other code.
            task = nullptr;
            guard.lock();
            --m_busy;
        }
    }

    // Guards the queue and both counters.
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_queue;
    // Threads started so far. It never goes down, since a helper does not leave its loop.
    std::size_t m_threads = 0;
    std::size_t m_busy = 0;
};

} // namespace

// Calls `fn` once for each index below `count` and returns when all calls have ended. The calling
// thread takes indexes too, so the work gets done even if no helper ever starts. With 100 items
// and a limit of 32, up to 31 helpers join the caller. The order of the calls is not fixed, so
// `fn` must allow them to overlap.
void on_threads(std::size_t count, std::size_t max_threads, const std::function<void(std::size_t)>& fn)
{
    // Shared with the helpers' tasks, which may start after the call returned (all work done by
    // then): a task that finds the call closed leaves at once, without touching `fn`.
    struct call_state {
        // The next index to hand out. fetch_add() gives each one to a single thread; values at or
        // past `count` just end that thread's loop.
        std::atomic<std::size_t> next{0};
        std::mutex lock;
        std::condition_variable done;
        std::size_t running = 0;
        bool closed = false;
        // Points at the caller's function object, which lives only until on_threads() returns.
        // Hence a helper must register in `running` before it may use it.
        const std::function<void(std::size_t)>* fn = nullptr;
        std::size_t count = 0;
        void work()
        {
            for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1))
                (*fn)(i);
        }
    };
    auto state = std::make_shared<call_state>();
    state->fn = &fn;
    state->count = count;
    const std::size_t wanted = std::min(count, std::max<std::size_t>(max_threads, 1));
    if (wanted > 1) {
        // The result can be ignored: without helpers, the work() call below goes through every
        // index on this thread.
        helper_threads::instance().run(wanted - 1, [state] {
            {
                // Testing `closed` and raising `running` under one lock leaves two outcomes: the
                // helper is counted before the call closes and is waited for, or it sees the call
                // closed and leaves.
                std::lock_guard guard(state->lock);
                if (state->closed)
                    return;
                ++state->running;
            }
            state->work();
            std::lock_guard guard(state->lock);
            if (--state->running == 0)
                state->done.notify_all();
        });
    }
    state->work();
    std::unique_lock guard(state->lock);
    // By now every index has been handed out. The wait covers helpers still inside `fn` but not
    // tasks still queued, so a nested call cannot hang because all helpers are busy.
    state->closed = true;
    state->done.wait(guard, [&] { return state->running == 0; });
}

std::vector<bool> sync_descriptors(const std::vector<int>& fds, std::size_t max_threads)
{
    // Not std::vector<bool>, which packs several flags into a byte: threads that set neighbouring
    // flags would then overwrite each other's results. With char, each thread writes its own byte.
    std::vector<char> ok(fds.size(), 0);
    // Write-back first, all of it: the disk gets every file's pages at once (and the file system
    // allocates their blocks in one transaction) instead of a file at a time behind each sync.
    on_threads(fds.size(), max_threads, [&](std::size_t i) { start_writeback(fds[i]); });
    // A negative descriptor yields false in its own slot and does not stop the others, so the
    // results line up with `fds` by position.
    on_threads(fds.size(), max_threads, [&](std::size_t i) { ok[i] = fds[i] >= 0 && sync_descriptor(fds[i], false); });
    return std::vector<bool>(ok.begin(), ok.end());
}

// Makes changes to the folder itself durable, such as files created, renamed or removed in it.
// Syncing a file does not by itself guarantee that its name survives a power loss. A read-only
// descriptor is enough for this.
bool sync_directory(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = sync_descriptor(fd, true);
    ::close(fd);
    return ok;
}

// Renames the file within its folder, adding the local time to the stem. The name is split at its
// first dot, so "a.b.nrvdix" becomes "a_<time>.b.nrvdix" and keeps both extensions.
bool move_file_aside(const QString& path)
{
    const QFileInfo info(path);
    const QString name = info.fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    const QString stem = dot < 0 ? name : name.left(dot);
    const QString extension = dot < 0 ? QString() : name.mid(dot);
    const QDateTime now = QDateTime::currentDateTime();
    // The clock is read in milliseconds, so the six digits end in three zeros: 42 ms gives
    // "042000".
    const qint64 micros = (QDateTime::currentMSecsSinceEpoch() % 1000) * 1000;
    const QString moment = now.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral("%1").arg(micros, 6, 10, QLatin1Char('0'));
    QString target = info.absolutePath() + QLatin1Char('/') + stem + QLatin1Char('_') + moment + extension;
    // Two moves in the same millisecond would choose the same name, so a counter from 1 to 999 is
    // appended until the name is free. QFile::rename() does not replace an existing file; if no
    // free name is found it returns false.
    for (int i = 1; QFile::exists(target) && i < 1000; ++i)
        target = info.absolutePath() + QLatin1Char('/') + stem + QLatin1Char('_') + moment + QString::number(i) + extension;
    return QFile::rename(path, target);
}

// ---- file_location

file_location file_location::of(const QString& path, const QString& same_dir)
{
    // Splits a path so that many locations can share one folder string: if the folder equals
    // `same_dir`, that QString is assigned and Qt shares its data. "/a/b/x.nrvdat" gives the
    // folder "/a/b/" with its slash, the stem "x" and the extension ".nrvdat".
    file_location where;
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash >= 0) {
        const QStringView dir = QStringView(path).left(slash + 1);
        where.dir = dir == same_dir ? same_dir : dir.toString();
    }
    QStringView name = QStringView(path).mid(slash + 1);
    for (const char* extension : {".nrvdat", ".nrvdix"}) {
        const QLatin1String text(extension);
        // A name that is nothing but the extension is kept as the stem, so the stem does not
        // become empty. Any other extension also stays in the stem.
        if (name.endsWith(text) && name.size() > text.size()) {
            where.extension = extension;
            name.chop(text.size());
            break;
        }
    }
    where.stem = name.toString();
    return where;
}

// ---- plain_file

bool plain_file::exists(const QString& path)
{
    // An empty path and any stat() error, including a lack of access rights, count as absent. A
    // folder of that name counts as present.
    struct stat st {};
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0;
}

bool plain_file::open(const QString& path, QIODevice::OpenMode mode)
{
    // An open file is left as it is, whatever path or mode is passed now.
    if (m_fd >= 0)
        return true;
    // A mode that includes writing also creates a missing file. Callers that want existing files
    // only must therefore ask exists() first, as open_existing() does.
    int flags = O_CLOEXEC | ((mode & QIODevice::WriteOnly) ? O_RDWR | O_CREAT : O_RDONLY);
    if (mode & QIODevice::NewOnly)
        flags |= O_CREAT | O_EXCL;
    const QByteArray name = QFile::encodeName(path);
    do {
        m_fd = ::open(name.constData(), flags, 0666);
    } while (m_fd < 0 && errno == EINTR);
    // Kept here because later system calls may change errno before errorString() is asked.
    m_errno = m_fd < 0 ? errno : 0;
    return m_fd >= 0;
}

void plain_file::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

bool plain_file::sync()
{
    // A closed file has no descriptor to sync and counts as success.
    if (m_fd < 0)
        return true;
    const bool ok = sync_descriptor(m_fd, false);
    m_errno = ok ? 0 : errno;
    return ok;
}

void plain_file::start_writeback() const { files::start_writeback(m_fd); }

// Hands the descriptor over: the object now counts as closed, and whoever receives the number has
// to close it.
int plain_file::release()
{
    const int fd = m_fd;
    m_fd = -1;
    return fd;
}

bool plain_file::remove(const QString& path)
{
    close();
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return true;
    m_errno = errno;
    return false;
}

QString plain_file::errorString() const
{
    return m_errno ? QString::fromLocal8Bit(std::strerror(m_errno)) : QStringLiteral("Unknown error");
}

// ---- lgst_file_nrvdat

QString lgst_file_nrvdat::dir() const { return QFileInfo(path()).absolutePath(); }

QString lgst_file_nrvdat::stem() const
{
    const QString name = QFileInfo(path()).fileName();
    const int dot = name.indexOf(QLatin1Char('.'));
    return dot < 0 ? name : name.left(dot);
}

lgst_file_nrvdat::lgst_file_nrvdat(const QString& path) : lgst_file_nrvdat(file_location::of(path)) {}

lgst_file_nrvdat::lgst_file_nrvdat(file_location where) : m_where(std::move(where)) { open_existing(); }

// Leaves the object closed if the file is missing, and does not judge the content. Magic and
// version are tested later by check().
void lgst_file_nrvdat::open_existing()
{
    const QString at = path();
    if (plain_file::exists(at) && m_file.open(at, kOpenMode))
        read_header();
}

lgst_file_nrvdat::lgst_file_nrvdat(const QString& path, const file_header& header)
    : lgst_file_nrvdat(file_location::of(path), header)
{
}

lgst_file_nrvdat::lgst_file_nrvdat(file_location where, const file_header& header) : m_header(header), m_where(std::move(where))
{
    create();
}

// An existing file wins over the header passed in: its own header is read and nothing is written.
// Otherwise the file is created with the stamped header and a logical end of 56, where the first
// record will go.
void lgst_file_nrvdat::create()
{
    const QString at = path();
    stamp(m_header, magic_data);
    if (plain_file::exists(at)) {
        if (m_file.open(at, kOpenMode))
            read_header();
        return;
    }
    // NewOnly makes the open fail if the file has appeared since the exists() test, so its content
    // is not overwritten by a fresh header.
    if (!m_file.open(at, kOpenMode | QIODevice::NewOnly))
        return;
    m_header.set_data_end(header_size);
    m_logical_end = header_size;
    if (pwrite_all(m_file.handle(), reinterpret_cast<const char*>(&m_header), header_size, 0) != header_size) {
        // A header that could not be written leaves no file that looks like a data file.
        m_file.close();
        m_file.remove(at);
    }
}

lgst_file_nrvdat::~lgst_file_nrvdat() { close(); }

void lgst_file_nrvdat::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool lgst_file_nrvdat::reopen()
{
    if (m_file.isOpen())
        return true;
    return m_file.open(path(), kOpenMode);
}

bool lgst_file_nrvdat::read_header()
{
    file_header h;
    if (pread_all(m_file.handle(), reinterpret_cast<char*>(&h), header_size, 0) != header_size)
        return false;
    m_header = h;
    const std::int64_t physical = size();
    // The header's end is believed only if it lies between 56 and the real size. With data_end
    // 14056 in a file of 14070 bytes, the logical end is 14056 and the next append overwrites the
    // 14 bytes after it. With data_end 28056 in that file, the real size 14070 is used.
    m_logical_end = (h.data_end() >= header_size && h.data_end() <= physical) ? h.data_end() : physical;
    return true;
}

// Returns 1 for a usable file, -1 if it cannot be opened, -2 for a short header or wrong magic and
// -3 for another version. Success is remembered, so later calls on an open file do not read the
// header again.
int lgst_file_nrvdat::check()
{
    if (!m_file.isOpen() && !m_file.open(path(), kOpenMode)) {
        m_error_text = QStringLiteral("file %1 don't open[%2]").arg(path(), m_file.errorString());
        return -1;
    }
    if (m_checked)
        return 1;
    if (!read_header() || !magic_is(m_header, magic_data)) {
        m_error_text = QStringLiteral("file %1 is not nrvdat").arg(path());
        return -2;
    }
    if (m_header.version != file_version) {
        m_error_text = QStringLiteral("file %1 another version (%2, but not %3)").arg(path()).arg(m_header.version).arg(file_version);
        return -3;
    }
    m_checked = true;
    return 1;
}

std::int64_t lgst_file_nrvdat::size() const
{
    if (!m_file.isOpen())
        return QFileInfo(path()).size();
    // Moving the file position does no harm here, since all reads and writes pass their own
    // offset.
    const off_t end = ::lseek(m_file.handle(), 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

bool lgst_file_nrvdat::write_header()
{
    // The logical end is copied in on every header write, so changing just the times also stores
    // the current end.
    m_header.set_data_end(m_logical_end);
    return m_file.isOpen()
           && pwrite_all(m_file.handle(), reinterpret_cast<const char*>(&m_header), header_size, 0) == header_size;
}

void lgst_file_nrvdat::set_times(std::int64_t begin, std::int64_t end)
{
    m_header.begin = begin;
    m_header.end = end;
    write_header();
}

void lgst_file_nrvdat::set_end(std::int64_t end)
{
    m_header.end = end;
    write_header();
}

// Appends whole records at the logical end when `offset` is 0, or rewrites a block at a given
// place; 0 can carry this meaning because the header lies there. The records must be in time
// order, since the first and last ones supply the times for the header.
s_written lgst_file_nrvdat::write_block(const char* bytes, std::uint32_t count, std::uint32_t offset)
{
    s_written result;
    const std::int64_t at = offset == 0 ? m_logical_end : offset;
    result.position = static_cast<std::uint64_t>(at);
    if (!m_file.isOpen() || count == 0 || count % record_size != 0) {
        // An empty write to an open file counts as success with 0 bytes. A closed file or a size
        // that is not a multiple of the record size gives -1.
        result.bytes = m_file.isOpen() && count == 0 ? 0 : -1;
        return result;
    }
    const std::int64_t n = pwrite_all(m_file.handle(), bytes, count, at);
    result.bytes = n;
    if (n != static_cast<std::int64_t>(count))
        return result; // not complete: nothing moves; the caller retries at the same place
    // The records are on file before the header that covers them is written, so the header does
    // not announce bytes that were never written. These copies allow going back if the header
    // write fails.
    const file_header before = m_header;
    const std::int64_t end_before = m_logical_end;
    // Rewriting inside the file does not pull the end back: 14 bytes written at 56 with an end of
    // 84 leave it at 84.
    m_logical_end = std::max(m_logical_end, at + n);
    const std::int64_t first = record_time(bytes);
    const std::int64_t last = record_time(bytes + count - record_size);
    if (m_header.begin == 0)
        m_header.begin = first;
    if (last > m_header.end)
        m_header.end = last;
    if (!write_header()) {
        // Not written as far as anyone reading the header can tell: nothing moves.
        m_header = before;
        m_logical_end = end_before;
        result.bytes = -1;
    }
    return result;
}

// Opens the file again if it was closed, for example after complete_file(). Fewer bytes than asked
// for are returned at the end of the file.
std::int64_t lgst_file_nrvdat::read_at(char* buffer, std::int64_t offset, std::uint32_t count)
{
    if (!m_file.isOpen() && !reopen())
        return -1;
    return pread_all(m_file.handle(), buffer, count, offset);
}

void lgst_file_nrvdat::rewind(std::int64_t end)
{
    // Changes memory only. The file keeps its length, and the header on disk keeps the old end
    // until the next write_header().
    m_logical_end = std::max<std::int64_t>(header_size, end);
}

bool lgst_file_nrvdat::truncate(std::int64_t size)
{
    if (!m_file.isOpen() || ::ftruncate(m_file.handle(), size) != 0)
        return false;
    // The end moves only after the file has really been shortened; a failed ftruncate() leaves
    // both the memory and the header as they were.
    m_logical_end = size;
    return write_header();
}

// Renames the file and leaves it closed in either case. The stored location changes only on
// success, so a later reopen() uses the name the file really has.
bool lgst_file_nrvdat::complete_file(const file_location& to)
{
    m_file.close();
    const QString from = path();
    const QString new_path = to.path();
    if (QFile::rename(from, new_path)) {
        m_where = to;
        return true;
    }
    qDebug().noquote() << QStringLiteral("complete_file: %1: %2 -> %3").arg(m_file.errorString(), from, new_path);
    return false;
}

// ---- lgst_file_nrvdix

lgst_file_nrvdix::lgst_file_nrvdix(const QString& path) : lgst_file_nrvdix(file_location::of(path)) {}

lgst_file_nrvdix::lgst_file_nrvdix(file_location where) : m_where(std::move(where)) { open_existing(); }

void lgst_file_nrvdix::open_existing()
{
    const QString at = path();
    m_present = plain_file::exists(at);
    if (m_present && m_file.open(at, kOpenMode))
        read_header();
}

lgst_file_nrvdix::lgst_file_nrvdix(const QString& path, const file_header& header)
    : lgst_file_nrvdix(file_location::of(path), header)
{
}

lgst_file_nrvdix::lgst_file_nrvdix(file_location where, const file_header& header) : m_header(header), m_where(std::move(where))
{
    create();
}

// A file of zero length, new or left over, receives the stamped header with an empty chain. A
// longer file keeps its own header, which replaces the one passed in.
void lgst_file_nrvdix::create()
{
    const QString at = path();
    stamp(m_header, magic_index);
    m_header.set_last_entry_offset(0);
    if (!plain_file::exists(at)) {
        if (!m_file.open(at, kOpenMode | QIODevice::NewOnly))
            return;
    } else if (!m_file.open(at, kOpenMode)) {
        return;
    }
    m_present = true;
    if (size() == 0) {
        if (pwrite_all(m_file.handle(), reinterpret_cast<const char*>(&m_header), header_size, 0) != header_size) {
            m_file.close();
            m_file.remove(at);
            m_present = false;
            return;
        }
    } else {
        read_header();
    }
    m_checked = true; // a new file has no chain to check
}

lgst_file_nrvdix::~lgst_file_nrvdix() { close(); }

void lgst_file_nrvdix::close()
{
    if (m_file.isOpen())
        m_file.close();
}

bool lgst_file_nrvdix::reopen()
{
    if (m_file.isOpen())
        return true;
    return m_file.open(path(), kOpenMode);
}

std::int64_t lgst_file_nrvdix::size() const
{
    if (!m_file.isOpen())
        return QFileInfo(path()).size();
    const off_t end = ::lseek(m_file.handle(), 0, SEEK_END);
    return end < 0 ? 0 : static_cast<std::int64_t>(end);
}

bool lgst_file_nrvdix::read_header()
{
    file_header h;
    if (pread_all(m_file.handle(), reinterpret_cast<char*>(&h), header_size, 0) != header_size)
        return false;
    m_header = h;
    return true;
}

// Must run once per new entry in chain order: the position in the count decides which entries
// become sparse points, and searching them needs ascending begin times. A rewrite of the last
// entry must not be counted again.
void lgst_file_nrvdix::remember(const index_entry& e)
{
    if (m_entry_count % kSparseStride == 0)
        m_sparse.emplace_back(e.begin, e.nav.self);
    ++m_entry_count;
}

// Returns 1 if usable, 0 if there is no file, -1 if it cannot be opened or read, -2 for a wrong
// header, -3 for another version and -4 for a damaged chain. `data_file_size` is stored on every
// call, even when the chain was checked before, because read_entry() tests entries against it.
int lgst_file_nrvdix::check(std::int64_t data_file_size)
{
    m_data_file_size = data_file_size;
    if (!m_file.isOpen()) {
        if (!plain_file::exists(path()))
            return 0;
        if (!m_file.open(path(), kOpenMode)) {
            m_error_text = QStringLiteral("file %1 don't open[%2]").arg(path(), m_file.errorString());
            return -1;
        }
    }
    if (m_checked)
        return 1;
    if (!read_header() || !magic_is(m_header, magic_index)) {
        m_error_text = QStringLiteral("file %1 is not nrvdix").arg(path());
        return -2;
    }
    if (m_header.version != file_version) {
        m_error_text = QStringLiteral("file %1 another version (%2, but not %3)").arg(path()).arg(m_header.version).arg(file_version);
        return -3;
    }
    // Walk the whole chain once, from one read of the file.
    const std::int64_t file_size = size();
    // Keeps the size within the int passed to QByteArray and all offsets within the 32-bit fields
    // of an entry.
    if (file_size > 0x7FFFFFFF) {
        m_error_text = QStringLiteral("file %1 is too large").arg(path());
        return -4;
    }
    QByteArray bytes(static_cast<int>(file_size), Qt::Uninitialized);
    if (pread_all(m_file.handle(), bytes.data(), static_cast<std::size_t>(file_size), 0) != file_size) {
        m_error_text = QStringLiteral("file %1 don't read").arg(path());
        return -1;
    }
    m_sparse.clear();
    m_entry_count = 0;
    m_last.reset();
    const std::uint32_t last_offset = m_header.last_entry_offset();
    if (last_offset == 0) {
        // With no entry, the file must be exactly as long as its header.
        if (file_size != header_size) {
            m_error_text = QStringLiteral("file %1 has entries after an empty chain").arg(path());
            return -4;
        }
    } else {
        std::uint32_t offset = header_size;
        index_entry e;
        // The lowest value, so the first entry passes the order test. A block may begin at the
        // very time the one before it ended, but not earlier.
        std::int64_t previous_end = INT64_MIN;
        for (;;) {
            const char* why = "bytes";
            if (offset >= file_size
                || !deserialize_entry(bytes.constData() + offset, static_cast<std::size_t>(file_size - offset), e)
                || !entry_is_sound(e, offset, data_file_size, &why) || e.begin < previous_end) {
                m_error_text = QStringLiteral("file %1: damaged entry at %2 (%3)").arg(path()).arg(offset).arg(QLatin1String(why));
                m_sparse.clear();
                m_entry_count = 0;
                return -4;
            }
            previous_end = e.end;
            remember(e);
            if (e.nav.next == 0)
                break;
            // A sound entry's link points past its own end, so the offset grows with each step and
            // the loop ends at the last entry or at the end of the file.
            offset = e.nav.next;
        }
        // Three things have to agree: where the chain stops, which entry the header calls the
        // last, and the file's length.
        if (offset != last_offset || offset + e.stored_size() != file_size) {
            m_error_text = QStringLiteral("file %1: the chain does not end at the last entry").arg(path());
            m_sparse.clear();
            m_entry_count = 0;
            return -4;
        }
        m_last = last_place{e.nav, e.data_offset, e.stored_size()};
    }
    m_checked = true;
    return 1;
}

bool lgst_file_nrvdix::write_header()
{
    return m_file.isOpen()
           && pwrite_all(m_file.handle(), reinterpret_cast<const char*>(&m_header), header_size, 0) == header_size;
}

void lgst_file_nrvdix::set_times(std::int64_t begin, std::int64_t end)
{
    m_header.begin = begin;
    m_header.end = end;
    write_header();
}

void lgst_file_nrvdix::set_end(std::int64_t end)
{
    m_header.end = end;
    write_header();
}

bool lgst_file_nrvdix::set_next(std::uint32_t entry_offset, std::uint32_t next_offset)
{
    if (!m_file.isOpen())
        return false;
    // The link to the next entry is the third 32-bit field, 8 bytes into the entry. Writing only
    // these 4 bytes leaves the rest of the older entry untouched.
    return pwrite_all(m_file.handle(), reinterpret_cast<const char*>(&next_offset), 4, entry_offset + 8) == 4;
}

// Appends an entry, or rewrites the last one if it describes the same data block, recognised by
// its data offset. This lets a block that is still growing be stored repeatedly under one entry.
// The entry is written first, then the length, the link from its predecessor and the header, so
// that neither link nor header names an entry not yet written.
bool lgst_file_nrvdix::add_entry(index_entry& e, std::uint32_t data_offset)
{
    if (!m_file.isOpen())
        return false;
    // Taken before the write, to see whether old bytes remain behind the entry. An entry at 56
    // that shrinks from 75 to 71 bytes ends at 127 in a file of 131, which is then cut to 127.
    const std::int64_t file_size = size();
    const std::uint32_t last = m_header.last_entry_offset();
    bool new_entry = false;
    std::uint32_t at;
    if (e.data_offset == 0)
        e.data_offset = data_offset;
    if (last == 0) {
        e.nav = {0, header_size, 0};
        at = header_size;
        new_entry = true;
    } else if (!m_last || e.data_offset != m_last->data_offset) {
        // The new entry goes at the end of the last one (the file may hold a torn tail past it).
        const std::uint32_t end_of_last = last + (m_last ? m_last->stored_size : 0);
        at = static_cast<std::uint32_t>(std::max<std::int64_t>(end_of_last, header_size));
        // If the last entry is at 56 with two state changes, it takes 67 + 8 = 75 bytes. The new
        // one goes to 131 with a back link of 56, and the entry at 56 later gets 131 as its next.
        e.nav = {last, at, 0};
        new_entry = true;
    } else {
        at = last;
        // Same place and same links, so the predecessor's link stays valid and needs no update.
        e.nav = m_last->nav;
    }
    const QByteArray bytes = serialize_entry(e);
    if (pwrite_all(m_file.handle(), bytes.constData(), static_cast<std::size_t>(bytes.size()), at) != bytes.size())
        return false;
    // A rewritten last entry that shrank, or an entry written over a torn tail, leaves no bytes
    // after it.
    if (file_size > at + bytes.size() && ::ftruncate(m_file.handle(), at + bytes.size()) != 0)
        return false;
    if (new_entry && last != 0 && !set_next(last, at))
        return false;
    m_header.set_last_entry_offset(at);
    if (!write_header())
        return false;
    if (new_entry)
        remember(e);
    // Updated for a rewrite too, because the entry's size may have changed and the next append is
    // placed by it.
    m_last = last_place{e.nav, e.data_offset, e.stored_size()};
    m_present = true;
    return true;
}

std::optional<index_entry> lgst_file_nrvdix::last_entry() const
{
    if (!m_last)
        return std::nullopt;
    // Memory holds just the links, data offset and size of the last entry, so the full entry is
    // read from the file. last_links() needs no read.
    return read_entry(m_last->nav.self);
}

std::optional<index_entry::links> lgst_file_nrvdix::last_links() const
{
    if (!m_last)
        return std::nullopt;
    return m_last->nav;
}

// Reads one entry and applies the same soundness test as check(). The data size known to this
// object must keep up with the data file, or entries for newer blocks are refused.
std::optional<index_entry> lgst_file_nrvdix::read_entry(std::uint32_t offset) const
{
    if (offset == 0 || offset < header_size || (!m_file.isOpen() && !m_file.open(path(), kOpenMode)))
        return std::nullopt;
    char buffer[kMaxEntrySize];
    // The length of an entry is not known in advance, so the longest possible one is requested.
    // Near the end of the file fewer bytes arrive, which is fine as long as the entry itself is
    // complete.
    const std::int64_t n = pread_all(m_file.handle(), buffer, sizeof buffer, offset);
    index_entry e;
    if (n < entry_fixed_size || !deserialize_entry(buffer, static_cast<std::size_t>(n), e)) {
        ulvo::TracerCommonPage::error(QStringLiteral("error deserialization index to offset %1").arg(offset));
        return std::nullopt;
    }
    if (!entry_is_sound(e, offset, m_data_file_size, nullptr))
        return std::nullopt;
    return e;
}

// Shared search of both find methods. With `containing`, an entry must span `from`; otherwise the
// first one met that ends at or after `from` decides, and it counts only if it begins by `to`. For
// entries 100-200 and 300-400, the time 250 lies in none, the range 250-350 gives the second and
// the range 250-280 gives nothing.
std::optional<index_entry> lgst_file_nrvdix::walk_from(std::int64_t from, std::int64_t to, bool containing) const
{
    if (m_header.last_entry_offset() == 0)
        return std::nullopt;
    // Start at the last sparse point that begins at or before `from`.
    std::uint32_t offset = header_size;
    // upper_bound() finds the first point that begins after `from`, so the one before it is the
    // start. With points at 100 and 900, a search for 950 starts at the second and skips eight
    // entries unread. Without an earlier point the walk starts at the first entry.
    auto it = std::upper_bound(m_sparse.begin(), m_sparse.end(), from,
                               [](std::int64_t t, const auto& item) { return t < item.first; });
    if (it != m_sparse.begin())
        offset = std::prev(it)->second;
    // Limits the number of reads by the known entry count, so the walk ends even if the links on
    // disk have changed since check().
    std::uint32_t guard = 0;
    while (offset != 0 && guard++ <= m_entry_count + 1) {
        std::optional<index_entry> e = read_entry(offset);
        if (!e)
            return std::nullopt;
        if (containing) {
            if (e->begin <= from && from <= e->end)
                return e;
        } else if (e->end >= from) {
            return e->begin <= to ? e : std::nullopt;
        }
        if (e->nav.next != 0 && e->nav.next <= offset)
            return std::nullopt; // a chain that does not move forward
        offset = e->nav.next;
    }
    return std::nullopt;
}

std::optional<index_entry> lgst_file_nrvdix::find_entry(std::int64_t time) const { return walk_from(time, time, true); }

std::optional<index_entry> lgst_file_nrvdix::find_first_entry(std::int64_t from, std::int64_t to) const
{
    return walk_from(from, to, false);
}

void lgst_file_nrvdix::move_aside()
{
    close();
    move_file_aside(path());
}

// As with the data file, the descriptor is closed first and the new location is taken over only on
// success. read_entry() opens the file again when it is next needed.
bool lgst_file_nrvdix::rename(const file_location& to)
{
    m_file.close();
    if (QFile::rename(path(), to.path())) {
        m_where = to;
        return true;
    }
    return false;
}

// ---- rebuild

std::unique_ptr<lgst_file_nrvdix> rebuild_index(lgst_file_nrvdat& data, std::uint32_t gid, const QString& type_letter)
{
    file_header header;
    header.gid = gid;
    header.data_type = type_code(type_letter);
    // Beside the data file, under its stem (shared with it when it has the standard extension).
    const file_location& beside = data.location();
    const file_location where = QLatin1String(beside.extension) == QLatin1String(".nrvdat")
                                    ? file_location{beside.dir, beside.sub, beside.stem, ".nrvdix"}
                                    : file_location::of(data.dir() + QLatin1Char('/') + data.stem() + QStringLiteral(".nrvdix"));
    QFile::remove(where.path());
    auto index = std::make_unique<lgst_file_nrvdix>(where, header);
    std::unique_ptr<char[]> buffer(new char[block_bytes]);
    std::int64_t offset = header_size;
    // The real file size, not the logical end: records written after the last stored header are
    // picked up too, provided their times are in order.
    const std::int64_t end = data.size();
    // Carried over from block to block, so the time order is also enforced across block borders.
    std::int64_t previous = 0;
    bool first = true;
    bool cut = false;
    while (offset + record_size <= end && !cut) {
        // Rounds down to whole records: with 30 bytes left, 30 / 14 * 14 = 28 are read and the
        // torn 2 bytes are left for the cut at the end.
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(block_bytes, end - offset)) / record_size * record_size;
        const std::int64_t n = data.read_at(buffer.get(), offset, want);
        if (n <= 0)
            break;
        std::uint32_t good = 0;
        for (; good + record_size <= n; good += record_size) {
            const std::int64_t t = record_time(buffer.get() + good);
            // A time of zero or below, or one earlier than its predecessor, ends the usable data.
            // Equal times are allowed. If the third record of the first block fails, `good` is 28,
            // the entry covers two records and the data file is cut at 56 + 28 = 84.
            if (t <= 0 || t < previous) {
                cut = true;
                break;
            }
            previous = t;
        }
        if (good == 0)
            break;
        index_entry e;
        summarize_records(buffer.get(), good, e, false);
        e.data_offset = static_cast<std::uint32_t>(offset);
        if (first) {
            index->set_times(e.begin, e.end);
            first = false;
        }
        index->set_data_file_size(offset + good);
        if (!index->add_entry(e, static_cast<std::uint32_t>(offset)))
            break;
        offset += good;
        // A short block is either the end of the file or the place of a bad record; in both cases
        // nothing after it is indexed.
        if (good < block_bytes)
            break;
    }
    // Whatever follows the indexed records (a torn record, bytes out of order) is cut off.
    if (offset < end || data.logical_end() != offset)
        data.truncate(offset);
    // Closes the new index so that a fresh object can read it back from the file. Its check() then
    // walks the finished chain against the data file's size after the cut. The object is returned
    // whatever check() answers.
    index.reset();
    auto opened = std::make_unique<lgst_file_nrvdix>(where);
    opened->check(data.size());
    return opened;
}

} // namespace norvane::lgst::storage::files
