// The store lock, the commits and the journal.
#include "dataserver/store/storelock.h"

#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/storetrace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr char kJournalName[] = "store.journal";
constexpr std::uint32_t kMagic = 0x4C4E4A55; // "UJNL"
constexpr std::uint64_t kCheckpointSize = 4u * 1024 * 1024;

std::uint32_t g_crcTable[256];
const bool g_crcReady = [] {
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        g_crcTable[i] = c;
    }
    return true;
}();

void put32(std::vector<unsigned char>& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void put64(std::vector<unsigned char>& out, std::uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
std::uint32_t get32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}
std::uint64_t get64(const unsigned char* p) { return std::uint64_t(get32(p)) | std::uint64_t(get32(p + 4)) << 32; }

bool writeAll(int fd, const void* data, std::size_t size, off_t offset)
{
    const auto* p = static_cast<const unsigned char*>(data);
    while (size) {
        const ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
    return true;
}

std::string journalPath(const std::string& folder) { return folder + "/" + kJournalName; }

} // namespace

std::uint32_t StoreCrc32(const void* data, std::size_t size, std::uint32_t crc)
{
    (void)g_crcReady;
    crc = ~crc;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i)
        crc = g_crcTable[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

CStoreLock& StoreLock()
{
    static CStoreLock* lock = new CStoreLock; // lives as long as any record may be touched
    return *lock;
}

void CStoreLock::Lock() { m_lock.Lock(); }

void CStoreLock::Unlock()
{
    std::vector<std::function<void()>> deferred;
    if (m_lock.Count() == 1) {
        if (!m_dirty.empty() && !m_committing)
            Commit();
        deferred.swap(m_deferred);
    }
    m_lock.Unlock();
    for (auto& action : deferred)
        action();
}

void CStoreLock::MarkDirty(CDeviceRecordsAsFile* file, DescribeRecordBlock* block)
{
    if (!block || block->dirty)
        return;
    block->dirty = 1;
    m_dirty.push_back({file, block});
}

bool CStoreLock::CommitNow()
{
    CCountedLockGuard hold(m_lock);
    return m_dirty.empty() || Commit();
}

void CStoreLock::ForgetFile(CDeviceRecordsAsFile* file)
{
    CCountedLockGuard hold(m_lock);
    if (!m_dirty.empty())
        Commit();
    auto it = std::find(m_touchedSinceCheckpoint.begin(), m_touchedSinceCheckpoint.end(), file);
    if (it == m_touchedSinceCheckpoint.end())
        return;
    // Its writes must be on the disk before the journal that holds them may be emptied.
    if (m_durability == StoreDurability::Full && file->Fd() >= 0)
        ::fdatasync(file->Fd());
    m_touchedSinceCheckpoint.erase(it);
}

void CStoreLock::DeferUntilUnlocked(std::function<void()> action)
{
    if (!action)
        return;
    if (!m_lock.IsHeldByCurrentThread()) {
        action();
        return;
    }
    m_deferred.push_back(std::move(action));
}

bool CStoreLock::Commit()
{
    m_committing = true;
    std::vector<Dirty> dirty;
    dirty.swap(m_dirty);
    if (m_discard) {
        for (const Dirty& d : dirty)
            d.block->dirty = 0;
        m_committing = false;
        return true;
    }
    // One entry of every dirty record's current image.
    std::vector<unsigned char> entry;
    put32(entry, kMagic);
    put32(entry, 0); // length, filled below
    put32(entry, ++m_sequence);
    put32(entry, static_cast<std::uint32_t>(dirty.size()));
    std::erase_if(dirty, [](const Dirty& d) {
        d.block->dirty = 0;
        return d.block->retired != 0; // a deleted record's old block is never written
    });
    for (const Dirty& d : dirty) {
        const std::string& name = d.file->FileName();
        const unsigned size = d.file->RecordSize();
        put32(entry, static_cast<std::uint32_t>(name.size()));
        entry.insert(entry.end(), name.begin(), name.end());
        put64(entry, std::uint64_t(d.block->number) * size);
        put32(entry, size);
        const auto* bytes = reinterpret_cast<const unsigned char*>(d.block->Record());
        entry.insert(entry.end(), bytes, bytes + size);
    }
    const std::uint32_t length = static_cast<std::uint32_t>(entry.size() + 4);
    std::memcpy(entry.data() + 4, &length, 4);
    put32(entry, StoreCrc32(entry.data(), entry.size()));

    bool ok = true;
    if (m_journalFd >= 0)
        ok = AppendEntry(entry);
    if (ok) {
        for (const Dirty& d : dirty) {
            const unsigned size = d.file->RecordSize();
            if (d.file->Fd() < 0 ||
                !writeAll(d.file->Fd(), d.block->Record(), size, off_t(d.block->number) * size)) {
                ok = false;
                storetrace::Common(("fail write " + d.file->FileName()).c_str(), storetrace::kFailure);
                continue;
            }
            d.block->imageHash = RecordImageHash(d.block->Record(), size);
            ++m_recordsWritten;
            if (std::find(m_touchedSinceCheckpoint.begin(), m_touchedSinceCheckpoint.end(), d.file) ==
                m_touchedSinceCheckpoint.end())
                m_touchedSinceCheckpoint.push_back(d.file);
        }
    } else {
        storetrace::Common("The store could not write its journal: the changes stay in memory only",
                           storetrace::kFailure);
    }
    ++m_commits;
    if (ok && m_journalFd >= 0 && m_journalSize > kCheckpointSize)
        Checkpoint();
    m_committing = false;
    return ok;
}

bool CStoreLock::AppendEntry(const std::vector<unsigned char>& entry)
{
    if (m_killAfter && --m_killAfter == 0) {
        // The crash test: a kill with half an entry written.
        writeAll(m_journalFd, entry.data(), entry.size() / 2, static_cast<off_t>(m_journalSize));
        ::kill(::getpid(), SIGKILL);
    }
    if (!writeAll(m_journalFd, entry.data(), entry.size(), static_cast<off_t>(m_journalSize)))
        return false;
    m_journalSize += entry.size();
    if (m_durability == StoreDurability::Full && ::fdatasync(m_journalFd) != 0)
        return false;
    return true;
}

bool CStoreLock::Checkpoint()
{
    // The record files hold every entry's writes: once they are on the disk the journal can go.
    bool ok = true;
    if (m_durability == StoreDurability::Full) {
        for (CDeviceRecordsAsFile* f : m_touchedSinceCheckpoint)
            if (f->Fd() >= 0 && ::fdatasync(f->Fd()) != 0)
                ok = false;
    }
    if (!ok)
        return false;
    m_touchedSinceCheckpoint.clear();
    if (::ftruncate(m_journalFd, 0) != 0)
        return false;
    m_journalSize = 0;
    m_sequence = 0;
    if (m_durability == StoreDurability::Full)
        ::fdatasync(m_journalFd);
    return true;
}

bool CStoreLock::OpenJournal(const std::string& folder, StoreDurability durability, std::string* reason)
{
    CCountedLockGuard hold(m_lock);
    CloseJournal();
    if (ReplayStoreJournal(folder, reason) < 0)
        return false;
    const std::string path = journalPath(folder);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason)
            *reason = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    if (::ftruncate(fd, 0) != 0) {
        if (reason)
            *reason = "cannot empty the journal " + path + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    m_journalFd = fd;
    m_journalPath = path;
    m_journalSize = 0;
    m_sequence = 0;
    m_durability = durability;
    return true;
}

void CStoreLock::CloseJournal()
{
    CCountedLockGuard hold(m_lock);
    if (!m_dirty.empty())
        Commit();
    if (m_journalFd >= 0) {
        Checkpoint();
        ::close(m_journalFd);
    }
    m_journalFd = -1;
    m_touchedSinceCheckpoint.clear();
}

int ReplayStoreJournal(const std::string& folder, std::string* reason)
{
    const std::string path = journalPath(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : (reason ? (*reason = "cannot read the journal " + path), -1 : -1);
    std::vector<unsigned char> bytes;
    {
        struct stat st {};
        ::fstat(fd, &st);
        bytes.resize(static_cast<std::size_t>(st.st_size));
        std::size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<std::size_t>(n);
        }
        bytes.resize(got);
        ::close(fd);
    }
    // Whole entries, in order; the first torn or damaged one ends the journal.
    struct Write {
        std::string name;
        std::uint64_t offset;
        const unsigned char* data;
        std::uint32_t size;
    };
    std::vector<Write> writes;
    int entries = 0;
    std::size_t at = 0;
    while (bytes.size() - at >= 20) {
        const unsigned char* e = bytes.data() + at;
        const std::uint32_t length = get32(e + 4);
        if (get32(e) != kMagic || length < 20 || length > bytes.size() - at)
            break;
        if (StoreCrc32(e, length - 4) != get32(e + length - 4))
            break;
        std::vector<Write> entryWrites;
        std::size_t p = 16;
        bool whole = true;
        for (std::uint32_t n = get32(e + 12); n > 0; --n) {
            if (length - 4 - p < 4) { whole = false; break; }
            const std::uint32_t nameLength = get32(e + p);
            p += 4;
            if (nameLength > 255 || length - 4 - p < nameLength + 12) { whole = false; break; }
            Write w;
            w.name.assign(reinterpret_cast<const char*>(e + p), nameLength);
            p += nameLength;
            w.offset = get64(e + p);
            w.size = get32(e + p + 8);
            p += 12;
            // A name is a plain file name of the store's folder, never a path.
            if (w.name.empty() || w.name.find('/') != std::string::npos || w.name == "." || w.name == ".." ||
                length - 4 - p < w.size) { whole = false; break; }
            w.data = e + p;
            p += w.size;
            entryWrites.push_back(std::move(w));
        }
        if (!whole)
            break;
        writes.insert(writes.end(), entryWrites.begin(), entryWrites.end());
        ++entries;
        at += length;
    }
    // Apply them in order, each record file opened once.
    std::vector<std::pair<std::string, int>> files;
    bool ok = true;
    for (const Write& w : writes) {
        auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == w.name; });
        int wfd;
        if (it == files.end()) {
            wfd = ::open((folder + "/" + w.name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            files.emplace_back(w.name, wfd);
        } else {
            wfd = it->second;
        }
        if (wfd < 0 || !writeAll(wfd, w.data, w.size, static_cast<off_t>(w.offset))) {
            ok = false;
            if (reason)
                *reason = "cannot replay the journal into " + w.name + ": " + std::strerror(errno);
        }
    }
    for (auto& f : files) {
        if (f.second >= 0) {
            if (::fsync(f.second) != 0)
                ok = false;
            ::close(f.second);
        }
    }
    if (!ok)
        return -1;
    if (entries > 0)
        storetrace::Common(("The store replayed " + std::to_string(entries) + " journal entries").c_str(),
                           storetrace::kInfo);
    // Emptied only once the record files hold it all.
    const int wfd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (wfd >= 0) {
        if (::ftruncate(wfd, 0) != 0)
            ok = false;
        ::fsync(wfd);
        ::close(wfd);
    }
    return ok ? entries : -1;
}
