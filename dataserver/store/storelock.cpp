// The store lock, the commits and the journal.
#include "dataserver/store/storelock.h"

#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/storetrace.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace {

constexpr char kJournalName[] = "store.journal";
constexpr std::uint32_t kMagic = 0x4C4E4A55;       // "UJNL"
constexpr std::uint32_t kHeaderMagic = 0x44484A55; // "UJHD"
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kHeaderSize = 32;
constexpr std::size_t kEntryHead = 24;
constexpr std::uint64_t kCheckpointSize = 4u * 1024 * 1024;
// A checkpoint also comes when the images waiting for it hold this much memory: a store that
// changes many records once (a station's start) and then little would otherwise keep them all
// until the journal reaches the size above, which may be never.
constexpr std::size_t kPendingMemory = 512 * 1024;
// What a waiting image costs besides its bytes: its node in the map and its block.
constexpr std::size_t kPendingEntryCost = 96;
// The journal grows in steps of this many zero bytes, so that most commits overwrite blocks the
// file already has (a flush then carries no change of the file's size or blocks).
constexpr std::uint64_t kGrowStep = 256 * 1024;
constexpr std::int32_t kFirstNumber = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kLastNumber = std::numeric_limits<std::int32_t>::max();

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

std::string journalPath(const std::string& folder) { return folder + "/" + kJournalName; }

std::uint64_t newSalt()
{
    static std::atomic<std::uint64_t> counter{0};
    std::random_device device;
    const std::uint64_t random = (std::uint64_t(device()) << 32) ^ device();
    const std::uint64_t now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    const std::uint64_t salt = random ^ (now * 0x9E3779B97F4A7C15ull) ^ ++counter;
    return salt ? salt : 1;
}

// Writes the journal's header with `salt` (a new generation: what the journal held before no longer
// counts).
bool writeHeader(int fd, std::uint64_t salt)
{
    std::vector<unsigned char> header;
    put32(header, kHeaderMagic);
    put32(header, kVersion);
    put64(header, salt);
    header.resize(28, 0);
    put32(header, StoreCrc32(header.data(), header.size()));
    return StoreWriteAll(fd, header.data(), header.size(), 0);
}

} // namespace

bool StoreWriteAll(int fd, const void* data, std::size_t size, off_t offset)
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

bool StoreReadAll(int fd, void* data, std::size_t size, off_t offset, std::size_t* got)
{
    auto* p = static_cast<unsigned char*>(data);
    *got = 0;
    while (*got < size) {
        const ssize_t n = ::pread(fd, p + *got, size - *got, offset + static_cast<off_t>(*got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        *got += static_cast<std::size_t>(n);
    }
    return true;
}

std::uint32_t StoreCrc32(const void* data, std::size_t size, std::uint32_t crc)
{
    return static_cast<std::uint32_t>(::crc32_z(crc, static_cast<const Bytef*>(data), size));
}

CStoreLock& StoreLock()
{
    static CStoreLock* lock = new CStoreLock; // lives as long as any record may be touched
    return *lock;
}

void CStoreLock::Lock() { m_lock.Lock(); }

bool CStoreLock::Unlock()
{
    std::vector<std::function<void()>> deferred;
    bool committed = true;
    if (m_lock.Count() == 1) {
        if (!m_dirty.empty() && !m_committing)
            committed = Commit();
        deferred.swap(m_deferred);
    }
    m_lock.Unlock();
    for (auto& action : deferred)
        action();
    return committed;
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

bool CStoreLock::CommitIfOutermost()
{
    if (!m_lock.IsHeldByCurrentThread() || m_lock.Count() != 1 || m_committing)
        return true;
    return m_dirty.empty() || Commit();
}

void CStoreLock::DropDirty(CDeviceRecordsAsFile* file)
{
    // Changes no commit could take: their blocks go with their file (or the store), so no later
    // commit may reach for them.
    std::erase_if(m_dirty, [file](const Dirty& d) {
        if (file && d.file != file)
            return false;
        d.block->dirty = 0;
        return true;
    });
}

void CStoreLock::ForgetFile(CDeviceRecordsAsFile* file)
{
    CCountedLockGuard hold(m_lock);
    if (!m_dirty.empty() && !Commit()) {
        storetrace::Common(("The store could not save the last changes of " + file->FileName()).c_str(),
                           storetrace::kFailure);
        DropDirty(file);
    }
    // Its committed images go into it (flushed to the disk in full durability) before the journal
    // that holds them may be emptied; what cannot be written is dropped with the file (the journal
    // keeps it for the next open).
    if (!WritePending(file))
        m_keepJournal = true; // the next open replays what this file could not take
    for (auto it = m_pending.lower_bound({file, kFirstNumber}); it != m_pending.end() && it->first.first == file;)
        it = ErasePending(it);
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
    // A deleted record's old block is never written (its number's new block is dirty instead).
    std::erase_if(dirty, [](const Dirty& d) {
        if (d.block->retired == 0)
            return false;
        d.block->dirty = 0;
        return true;
    });
    // A generation that could not start (its header) takes no entry until it has started.
    const bool ready = m_journalFd < 0 || !m_generationDue || NewGeneration();
    // One entry of every dirty record's current image. It takes the next sequence number only once
    // it is in the journal: an entry that could not be written leaves no gap behind it.
    std::vector<unsigned char> entry;
    put32(entry, kMagic);
    put32(entry, 0); // length, filled below
    put64(entry, m_salt);
    put32(entry, m_sequence + 1);
    put32(entry, static_cast<std::uint32_t>(dirty.size()));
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

    if (!ready || (m_journalFd >= 0 && !AppendEntry(entry))) {
        // Nothing of it counts: the records stay dirty (in the order they were changed, before any
        // marked meanwhile), so the next commit that reaches the journal carries them, and the
        // operation that needed this one is told it failed.
        storetrace::Common("The store could not write its journal: the change is not saved yet", storetrace::kFailure);
        dirty.insert(dirty.end(), m_dirty.begin(), m_dirty.end());
        m_dirty.swap(dirty);
        ++m_failedCommits;
        m_committing = false;
        return false;
    }
    if (m_journalFd >= 0)
        ++m_sequence;
    bool ok = true;
    for (const Dirty& d : dirty) {
        d.block->dirty = 0;
        const unsigned size = d.file->RecordSize();
        const auto* bytes = reinterpret_cast<const unsigned char*>(d.block->Record());
        if (d.file->Fd() < 0) {
            ok = false;
            storetrace::Common(("fail write " + d.file->FileName()).c_str(), storetrace::kFailure);
            continue;
        }
        if (m_journalFd >= 0) {
            // The journal holds it: the record file gets this image at the next checkpoint.
            auto [at, added] = m_pending.try_emplace({d.file, d.block->number});
            m_pendingMemory += size - at->second.size() + (added ? kPendingEntryCost : 0);
            at->second.assign(bytes, bytes + size);
        } else if (!StoreWriteAll(d.file->Fd(), bytes, size, off_t(d.block->number) * size)) {
            ok = false;
            storetrace::Common(("fail write " + d.file->FileName()).c_str(), storetrace::kFailure);
            continue;
        }
        d.block->imageHash = RecordImageHash(bytes, size);
        ++m_recordsWritten;
    }
    ++m_commits;
    if (ok && m_journalFd >= 0 && (m_journalSize > kCheckpointSize || m_pendingMemory > kPendingMemory))
        Checkpoint();
    m_committing = false;
    return ok;
}

bool CStoreLock::AppendEntry(const std::vector<unsigned char>& entry)
{
    if (m_killAfter && --m_killAfter == 0) {
        // The crash test: a kill with half an entry written.
        StoreWriteAll(m_journalFd, entry.data(), entry.size() / 2, static_cast<off_t>(m_journalSize));
        ::kill(::getpid(), SIGKILL);
    }
    if (m_failWriteAfter && --m_failWriteAfter == 0) {
        // The fault test: the disk refuses this write after taking half of it.
        StoreWriteAll(m_journalFd, entry.data(), entry.size() / 2, static_cast<off_t>(m_journalSize));
        errno = EIO;
        return false;
    }
    // Where the entry goes moves on only once the entry (and the zeros after it) are written: a
    // failed write is overwritten by the next entry, which takes its place and its number.
    if (!StoreWriteAll(m_journalFd, entry.data(), entry.size(), static_cast<off_t>(m_journalSize)))
        return false;
    const std::uint64_t size = m_journalSize + entry.size();
    std::uint64_t length = m_journalLength;
    if (size > length) {
        // Grown past its end: zeros up to the next step, flushed with this entry.
        static const std::vector<unsigned char> zeros(kGrowStep, 0);
        const std::uint64_t end = (size + kGrowStep - 1) / kGrowStep * kGrowStep;
        if (end > size && !StoreWriteAll(m_journalFd, zeros.data(), end - size, off_t(size)))
            return false;
        length = end;
    }
    if (m_durability == StoreDurability::Full && ::fdatasync(m_journalFd) != 0)
        return false;
    m_journalSize = size;
    m_journalLength = length;
    return true;
}

bool CStoreLock::WritePending(CDeviceRecordsAsFile* only)
{
    // Each record file gets the last committed image of each of its records, in file order; the
    // files are flushed to the disk in full durability. An image that cannot be written stays
    // pending (and the journal that holds it stays).
    bool ok = true;
    std::vector<CDeviceRecordsAsFile*> written;
    auto it = only ? m_pending.lower_bound({only, kFirstNumber}) : m_pending.begin();
    if (m_discard) {
        // An open that failed: what it committed (records it normalised before it found the
        // damage) never reaches the files, which stay as they were found.
        while (it != m_pending.end() && (!only || it->first.first == only))
            it = ErasePending(it);
        return true;
    }
    while (it != m_pending.end() && (!only || it->first.first == only)) {
        CDeviceRecordsAsFile* file = it->first.first;
        const std::vector<unsigned char>& image = it->second;
        if (file->Fd() < 0 ||
            !StoreWriteAll(file->Fd(), image.data(), image.size(), off_t(it->first.second) * off_t(image.size()))) {
            ok = false;
            storetrace::Common(("fail write " + file->FileName()).c_str(), storetrace::kFailure);
            ++it;
            continue;
        }
        if (written.empty() || written.back() != file)
            written.push_back(file);
        it = ErasePending(it);
    }
    if (m_durability == StoreDurability::Full)
        for (CDeviceRecordsAsFile* f : written)
            if (f->Fd() >= 0 && ::fdatasync(f->Fd()) != 0)
                ok = false;
    return ok;
}

CStoreLock::PendingImages::iterator CStoreLock::ErasePending(PendingImages::iterator it)
{
    m_pendingMemory -= it->second.size() + kPendingEntryCost;
    return m_pending.erase(it);
}

bool CStoreLock::Checkpoint()
{
    // The record files get every entry's writes: once they hold them (on the disk, in full
    // durability) the journal can go.
    if (!WritePending(nullptr) || m_keepJournal)
        return false;
    ++m_checkpoints;
    return NewGeneration();
}

bool CStoreLock::NewGeneration()
{
    // Until a new header is whole on the disk, no entry may be appended: the header there may be
    // torn or of the new generation already, and an entry behind it would not be replayed. The
    // next commit tries again, and fails while it cannot.
    m_generationDue = true;
    // The file keeps its length (its blocks are reused); a journal grown far past the checkpoint
    // size by a huge entry is cut back first.
    if (m_journalLength > 2 * kCheckpointSize) {
        if (::ftruncate(m_journalFd, 0) != 0)
            return false;
        m_journalLength = 0;
    }
    const std::uint64_t salt = newSalt();
    if (m_failHeaderAfter && --m_failHeaderAfter == 0) {
        // The fault test: the disk refuses the header after taking half of it.
        std::vector<unsigned char> torn(kHeaderSize / 2, 0xA5);
        StoreWriteAll(m_journalFd, torn.data(), torn.size(), 0);
        errno = EIO;
        return false;
    }
    if (!writeHeader(m_journalFd, salt))
        return false;
    if (m_durability == StoreDurability::Full && ::fdatasync(m_journalFd) != 0)
        return false;
    m_salt = salt;
    m_journalLength = std::max<std::uint64_t>(m_journalLength, kHeaderSize);
    m_journalSize = kHeaderSize;
    m_sequence = 0;
    m_generationDue = false;
    return true;
}

bool CStoreLock::OpenJournal(const std::string& folder, StoreDurability durability, std::string* reason)
{
    CCountedLockGuard hold(m_lock);
    CloseJournal();
    m_replay.emplace();
    if (ReplayStoreJournal(folder, reason, &*m_replay) < 0) {
        m_replay.reset();
        return false;
    }
    if (m_replay->journal.empty())
        m_replay.reset();
    const std::string path = journalPath(folder);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        if (reason)
            *reason = "cannot open the journal " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    ::fstat(fd, &st);
    m_journalFd = fd;
    m_journalLength = static_cast<std::uint64_t>(st.st_size);
    m_keepJournal = false;
    m_journalPath = path;
    m_durability = durability;
    if (!NewGeneration()) {
        if (reason)
            *reason = "cannot write the journal " + path + ": " + std::strerror(errno);
        ::close(fd);
        m_journalFd = -1;
        return false;
    }
    return true;
}

void CStoreLock::KeepReplay()
{
    CCountedLockGuard hold(m_lock);
    m_replay.reset();
}

void CStoreLock::CloseJournal()
{
    CCountedLockGuard hold(m_lock);
    if (!m_dirty.empty() && !Commit()) {
        // The files keep what the last commit that reached the journal left: every change that
        // was answered as done.
        storetrace::Common("The store could not save its last changes when it closed", storetrace::kFailure);
        DropDirty(nullptr);
    }
    if (m_journalFd >= 0) {
        Checkpoint();
        ::close(m_journalFd);
    }
    m_journalFd = -1;
    // A store that did not open: the files it refused are left as they were found, and the
    // journal's changes wait for the open that finds them whole.
    if (std::optional<ReplayUndo> undo = std::exchange(m_replay, std::nullopt); undo && TakeBackReplay(*undo))
        storetrace::Common("The store did not open: its journal's replay was taken back, and the journal is kept",
                           storetrace::kInfo);
}

bool CStoreLock::TakeBackReplay(const ReplayUndo& undo)
{
    // The journal first, its entries before its header: until the header is back no entry of it
    // counts, and once it is, the journal replays again onto files that hold its images already.
    const std::string path = journalPath(undo.folder);
    const int jfd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    const std::size_t head = std::min(undo.journal.size(), kHeaderSize);
    bool ok = jfd >= 0 &&
              StoreWriteAll(jfd, undo.journal.data() + head, undo.journal.size() - head, static_cast<off_t>(head)) &&
              ::ftruncate(jfd, static_cast<off_t>(undo.journal.size())) == 0 && ::fsync(jfd) == 0 &&
              StoreWriteAll(jfd, undo.journal.data(), head, 0) && ::fsync(jfd) == 0;
    if (jfd >= 0)
        ::close(jfd);
    if (!ok) {
        storetrace::Common(("The store could not put its journal back (" + std::string(std::strerror(errno)) +
                            "): the record files keep what the replay wrote").c_str(),
                           storetrace::kFailure);
        return false;
    }
    // Then the record files, the last overwrite first: each as it was before the replay.
    for (const ReplayUndo::FileBefore& f : undo.files) {
        const std::string file = undo.folder + "/" + f.name;
        if (!f.existed) {
            ::unlink(file.c_str());
            continue;
        }
        const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0) {
            ok = false;
            continue;
        }
        for (auto o = undo.overwritten.rbegin(); o != undo.overwritten.rend(); ++o)
            if (o->name == f.name && !StoreWriteAll(fd, o->bytes.data(), o->bytes.size(), static_cast<off_t>(o->offset)))
                ok = false;
        if (::ftruncate(fd, static_cast<off_t>(f.length)) != 0 || ::fsync(fd) != 0)
            ok = false;
        ::close(fd);
    }
    if (!ok)
        storetrace::Common("The store could not take its journal's replay back from every record file (the journal is "
                           "kept and replays again)",
                           storetrace::kFailure);
    return ok;
}

int ReplayStoreJournal(const std::string& folder, std::string* reason, CStoreLock::ReplayUndo* undo)
{
    const std::string path = journalPath(folder);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? 0 : (reason ? (*reason = "cannot read the journal " + path), -1 : -1);
    auto readAt = [fd](unsigned char* into, std::size_t size, off_t at) {
        std::size_t got = 0;
        StoreReadAll(fd, into, size, at, &got);
        return got;
    };
    // The header names the current generation; only its entries count. Most journals hold none:
    // then only the header and the first entry's head are read.
    unsigned char head[kHeaderSize + kEntryHead];
    const std::size_t headBytes = readAt(head, sizeof head, 0);
    const bool valid = headBytes >= kHeaderSize && get32(head) == kHeaderMagic && get32(head + 4) == kVersion &&
                       StoreCrc32(head, 28) == get32(head + 28);
    const std::uint64_t salt = valid ? get64(head + 8) : 0;
    if (!valid || headBytes < sizeof head || get32(head + kHeaderSize) != kMagic ||
        get64(head + kHeaderSize + 8) != salt) {
        ::close(fd);
        return 0;
    }
    std::vector<unsigned char> bytes;
    {
        struct stat st {};
        ::fstat(fd, &st);
        bytes.resize(static_cast<std::size_t>(st.st_size));
        bytes.resize(readAt(bytes.data(), bytes.size(), 0));
        ::close(fd);
    }
    // Whole entries of this generation, numbered from 1 in order; the first torn or damaged one, or
    // one of another generation, ends the journal.
    struct Write {
        std::string name;
        std::uint64_t offset;
        const unsigned char* data;
        std::uint32_t size;
    };
    std::vector<Write> writes;
    int entries = 0;
    std::size_t at = kHeaderSize;
    while (bytes.size() - at >= kEntryHead + 4) {
        const unsigned char* e = bytes.data() + at;
        const std::uint32_t length = get32(e + 4);
        if (get32(e) != kMagic || length < kEntryHead + 4 || length > bytes.size() - at || get64(e + 8) != salt ||
            get32(e + 16) != std::uint32_t(entries + 1))
            break;
        if (StoreCrc32(e, length - 4) != get32(e + length - 4))
            break;
        std::vector<Write> entryWrites;
        std::size_t p = kEntryHead;
        bool whole = true;
        for (std::uint32_t n = get32(e + 20); n > 0; --n) {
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
        if (!whole || p != length - 4)
            break;
        writes.insert(writes.end(), entryWrites.begin(), entryWrites.end());
        ++entries;
        at += length;
    }
    if (undo) {
        *undo = {};
        if (!writes.empty()) {
            undo->folder = folder;
            undo->journal = bytes;
        }
    }
    // Apply them in order, each record file opened once.
    std::vector<std::pair<std::string, int>> files;
    bool ok = true;
    bool undoable = true;
    for (const Write& w : writes) {
        auto it = std::find_if(files.begin(), files.end(), [&](const auto& f) { return f.first == w.name; });
        int wfd;
        if (it == files.end()) {
            const std::string path = folder + "/" + w.name;
            wfd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
            const bool existed = wfd >= 0;
            if (!existed && errno == ENOENT)
                wfd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            files.emplace_back(w.name, wfd);
            if (undo && wfd >= 0) {
                struct stat st {};
                if (existed && ::fstat(wfd, &st) != 0)
                    undoable = false; // its old length unknown: the replay could not be taken back
                undo->files.push_back({w.name, existed, existed ? std::uint64_t(st.st_size) : 0});
            }
        } else {
            wfd = it->second;
        }
        if (undo && wfd >= 0) {
            // The bytes this write covers of what the file held before the replay (the part past
            // its old end goes with the cut back to its old length).
            const auto before = std::find_if(undo->files.begin(), undo->files.end(),
                                             [&](const auto& f) { return f.name == w.name; });
            if (w.offset < before->length) {
                CStoreLock::ReplayUndo::Overwritten o{w.name, w.offset, {}};
                o.bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(w.size, before->length - w.offset)));
                std::size_t got = 0;
                if (!StoreReadAll(wfd, o.bytes.data(), o.bytes.size(), static_cast<off_t>(w.offset), &got))
                    undoable = false;
                undo->overwritten.push_back(std::move(o));
            }
        }
        if (wfd < 0 || !StoreWriteAll(wfd, w.data, w.size, static_cast<off_t>(w.offset))) {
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
    if (undo && !undoable) {
        // What the replay overwrote could not all be read: it stays, as a replay always did.
        storetrace::Common("The store cannot take back its journal's replay should it not open", storetrace::kFailure);
        *undo = {};
    }
    if (!ok)
        return -1;
    if (entries > 0)
        storetrace::Common(("The store replayed " + std::to_string(entries) + " journal entries").c_str(),
                           storetrace::kInfo);
    // Retired only once the record files hold it all: a new header, which no entry matches.
    const int wfd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (wfd >= 0) {
        if (!writeHeader(wfd, newSalt()) || ::fsync(wfd) != 0)
            ok = false;
        ::close(wfd);
    }
    return ok ? entries : -1;
}
