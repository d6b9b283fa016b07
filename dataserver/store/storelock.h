#pragma once
// The store lock and the store's journal: how the record files stay whole when the process is
// killed at any moment.
//
// One recursive lock guards the whole record store: every ring, list head, client chain, record
// cache and file of the store (the list locks, client locks and file locks of the Windows design
// are all this one lock, so their order can never be violated). Every operation that changes a
// record marks the record dirty instead of writing it at once; when the outermost holder leaves the
// lock, the images of all dirty records are written as one journal entry (appended to the journal
// and, in full durability, flushed to the disk) and only then into the record files. A kill before
// the entry is whole leaves the record files as they were; a kill after it leaves an entry that the
// next open replays. So the record files always show the store as it was between two operations.
//
// The journal, "store.journal" in the project folder (little-endian):
//
//   OFFSET  SIZE  DESCRIPTION (one entry; entries follow each other)
//        0     4  magic "UJNL"
//        4     4  entry length in bytes, these 16 bytes and the CRC included
//        8     4  sequence number (counts up from 1 in each journal)
//       12     4  number of writes n
//       16     .  n writes: name length (4), record file name (no path), offset in the file (8),
//                 length (4), the bytes
//      end-4   4  CRC-32 (IEEE) of the entry's bytes before it
//
// A torn or damaged entry ends the journal: it and whatever follows are ignored. The journal is
// emptied at a checkpoint (the record files flushed to the disk first) when it passes 4 MB and when
// the store closes.
//
// Lock order of the whole data server: the store lock first. Filters and list clients are called
// with it held: they must not wait for another thread that may need it (post, queue, or defer a send
// with DeferUntilUnlocked), and lookups from inside them use FindByKey and the record index, which
// take no lock a caller may hold.
#include "dataserver/datanexus_api.h"
#include "dataserver/store/countedlock.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct DescribeRecordBlock;
class CDeviceRecordsAsFile;

enum class StoreDurability {
    Full,   // each commit reaches the disk before the operation returns (survives a power cut)
    Normal, // each commit reaches the system (survives a kill of the process, not a power cut)
};

class DATANEXUS_API CStoreLock {
public:
    void Lock();
    // The outermost Unlock commits the dirty records first, then leaves, then runs the deferred
    // actions.
    void Unlock();
    bool IsHeldByCurrentThread() const { return m_lock.IsHeldByCurrentThread(); }

    // Requires the lock: the record's image goes to its file at the next commit.
    void MarkDirty(CDeviceRecordsAsFile* file, DescribeRecordBlock* block);
    // Requires the lock: commits now (a file that closes calls it before it lets its records go).
    bool CommitNow();
    // Requires the lock: a record file that closes (commits, flushes it in full durability and
    // forgets it).
    void ForgetFile(CDeviceRecordsAsFile* file);
    // Runs `action` after the outermost Unlock, without the lock (at once when the lock is free).
    void DeferUntilUnlocked(std::function<void()> action);

    // The journal of the store in `folder`: replays what an earlier process left, then opens it
    // for appending. False (with the reason) when the journal cannot be read or written.
    bool OpenJournal(const std::string& folder, StoreDurability durability, std::string* reason);
    // Commits, checkpoints and closes the journal.
    void CloseJournal();
    bool HasJournal() const { return m_journalFd >= 0; }
    StoreDurability Durability() const { return m_durability; }

    // Statistics (for tests and benchmarks).
    std::uint64_t Commits() const { return m_commits; }
    std::uint64_t RecordsWritten() const { return m_recordsWritten; }
    // While set, commits write nothing: a store that refuses to start leaves its files as they were.
    void SetDiscard(bool on) { m_discard = on; }
    // For the crash test: after this many more commits the process kills itself halfway through
    // writing an entry (0 never).
    void SetTestKillAfterCommits(std::uint64_t commits) { m_killAfter = commits; }

private:
    struct Dirty {
        CDeviceRecordsAsFile* file;
        DescribeRecordBlock* block;
    };
    bool Commit();
    bool AppendEntry(const std::vector<unsigned char>& entry);
    bool Checkpoint();

    CCountedLock m_lock;
    std::vector<Dirty> m_dirty;
    std::vector<std::function<void()>> m_deferred;
    std::vector<CDeviceRecordsAsFile*> m_touchedSinceCheckpoint;
    int m_journalFd = -1;
    std::string m_journalPath;
    std::uint64_t m_journalSize = 0;
    std::uint32_t m_sequence = 0;
    StoreDurability m_durability = StoreDurability::Full;
    std::uint64_t m_commits = 0;
    std::uint64_t m_recordsWritten = 0;
    std::uint64_t m_killAfter = 0;
    bool m_committing = false;
    bool m_discard = false;
};

// The process's store lock.
DATANEXUS_API CStoreLock& StoreLock();

// Holds the store lock for its life.
class CStoreLockGuard {
public:
    CStoreLockGuard() { StoreLock().Lock(); }
    ~CStoreLockGuard() { StoreLock().Unlock(); }
    CStoreLockGuard(const CStoreLockGuard&) = delete;
    CStoreLockGuard& operator=(const CStoreLockGuard&) = delete;
};

// Replays the journal of the store in `folder` into its record files and empties it; used by
// OpenJournal. Answers the number of entries replayed, or -1 (with the reason) when the journal
// exists but cannot be read or a record file cannot be written.
DATANEXUS_API int ReplayStoreJournal(const std::string& folder, std::string* reason);

// CRC-32 (IEEE 802.3) of a byte range.
DATANEXUS_API std::uint32_t StoreCrc32(const void* data, std::size_t size, std::uint32_t crc = 0);
