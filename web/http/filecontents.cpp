/*
 * Answers a request for a small file from memory when one stat shows the same stamps as the stored
 * copy, and otherwise reads it through a descriptor. The lookup takes the shared lock, the file is
 * read with no lock held, and the exclusive lock is taken just to insert. A fresh read is returned
 * even when it is not stored; storing also needs stamps that held during the read and are old
 * enough.
 */
#include "web/http/filecontents.h"

#include <QFile>
#include <QHash>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <shared_mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace webfiles {

namespace {

// A file changed within this many seconds before it was read may change again under the same
// stamps (see the header).
constexpr time_t kSettledSeconds = 2;

struct Stamps {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    static Stamps of(const struct stat& info)
    {
        return Stamps{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
    }
    bool operator==(const Stamps& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct Kept {
    Stamps stamps;
    QByteArray bytes;
};

// The counters are atomic because hits are counted under the shared lock, by several threads at
// once, and reads under no lock.
struct Store {
    std::shared_mutex mutex;
    QHash<QString, Kept> files;
    std::atomic<unsigned long long> kept{0};
    std::atomic<unsigned long long> read{0};
};

Store& store()
{
    static Store* const instance = new Store; // never destroyed: requests may run during exit
    return *instance;
}

bool settled(const Stamps& stamps)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are compared strictly: a status change at second 100 is not settled at 102,
    // but is at 103. A change time ahead of the clock is not settled either.
    return stamps.changed.tv_sec + kSettledSeconds < now.tv_sec;
}

// The whole of an open regular file of `size` bytes; false when it read otherwise.
bool readAll(int fd, off_t size, QByteArray& bytes)
{
    bytes.resize(int(size));
    off_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd, bytes.data() + done, std::size_t(size - done));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero here means the file ended before `size` bytes, so it shrank after it was examined.
        if (got <= 0)
            return false;
        done += got;
    }
    // One byte past the expected end must find end of file; if it yields data, the file grew and
    // the read is refused.
    char more = 0;
    return ::read(fd, &more, 1) == 0;
}

} // namespace

Found smallFile(const QString& fileName, QByteArray& bytes)
{
    if (fileName.startsWith(QLatin1Char(':')) || fileName.isEmpty())
        return Found::Elsewhere;
    const QByteArray path = QFile::encodeName(fileName);
    struct stat info {};
    if (::stat(path.constData(), &info) != 0)
        return Found::Missing;
    if (S_ISDIR(info.st_mode))
        return Found::Missing;
    if (!S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > kMaxKeptSize)
        return Found::Elsewhere;
    const Stamps now = Stamps::of(info);
    Store& kept = store();
    {
        const std::shared_lock<std::shared_mutex> lock(kept.mutex);
        const auto it = kept.files.constFind(fileName);
        if (it != kept.files.constEnd() && it->stamps == now) {
            bytes = it->bytes;
            ++kept.kept;
            return Found::Whole;
        }
    }
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return Found::Unreadable;
    struct stat opened {};
    QByteArray contents;
    // The path may name another file since the stat, so type and size are checked again on the
    // descriptor, which also bounds the buffer.
    const bool whole = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_size > 0 &&
                       opened.st_size <= kMaxKeptSize && readAll(fd, opened.st_size, contents);
    struct stat after {};
    const bool unchanged = whole && ::fstat(fd, &after) == 0 && Stamps::of(after) == Stamps::of(opened);
    ::close(fd);
    if (!whole)
        return Found::Elsewhere; // it changed between the looks: read the ordinary way
    ++kept.read;
    bytes = contents;
    const Stamps read = Stamps::of(opened);
    if (unchanged && settled(read)) {
        const std::unique_lock<std::shared_mutex> lock(kept.mutex);
        // With 256 copies, a new name empties the table and is then its one entry; a name already
        // there just has its copy replaced.
        if (kept.files.size() >= kMaxKeptFiles && !kept.files.contains(fileName))
            kept.files.clear();
        kept.files.insert(fileName, Kept{read, contents});
    }
    return Found::Whole;
}

Counts counts()
{
    const Store& kept = store();
    return Counts{kept.kept.load(), kept.read.load()};
}

} // namespace webfiles
