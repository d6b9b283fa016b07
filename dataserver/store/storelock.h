#pragma once
// The store lock and the store's journal: how the record files stay whole when the process is
// killed at any moment.
//
// One recursive lock guards the whole record store: every ring, list head, client chain, record
// cache and file of the store (the list locks, client locks and file locks of the Windows design
// are all this one lock, so their order can never be violated). Every operation that changes a
// record marks the record dirty instead of writing it at once; when the outermost holder leaves the
// lock, the images of all dirty records are written as one journal entry (appended to the journal
// and, in full durability, flushed to the disk). The record files get the images later, at a
// checkpoint, in file order (the journal is the only write of a commit, as in a write-ahead log).
// A kill before the entry is whole loses the operation; a kill after it leaves an entry that the
// next open replays. So the store opens as it was between two operations. A replay counts once the
// store has opened whole: an open that fails (a record file found damaged) takes it back, so the
// record files stay as they were found and the journal waits for the open of the repaired store.
//
// The journal, "store.journal" in the project folder (little-endian): a header, then the entries
// of the current generation one after the other, then whatever earlier generations left.
//
//   OFFSET  SIZE  DESCRIPTION (the header)
//        0     4  magic "UJHD"
//        4     4  version 1
//        8     8  salt: a random number of the current generation
//       16    12  0
//       28     4  CRC-32 (IEEE) of bytes 0-27
//
//   OFFSET  SIZE  DESCRIPTION (one entry, the first at offset 32)
//        0     4  magic "UJNL"
//        4     4  entry length in bytes, these 24 bytes and the CRC included
//        8     8  the salt of the header
//       16     4  sequence number (1 for the first entry of a generation, then counting up)
//       20     4  number of writes n
//       24     .  n writes: name length (4), record file name (no path), offset in the file (8),
//                 length (4), the bytes
//      end-4   4  CRC-32 (IEEE) of the entry's bytes before it
//
// A torn or damaged entry, one of another generation or out of sequence ends the journal: it and
// whatever follows are ignored. A checkpoint writes the committed images into the record files
// (flushed to the disk first in full durability) and starts a new generation (a new header): when
// the journal passes 4 MB, when the images waiting for a checkpoint hold 512 KB of memory, and when
// the store closes; a record file that closes gets its own images first. The journal keeps its length and grows in steps of zeros, so a commit overwrites blocks the
// file has (a flush then writes no change of the file's size). The record files on the disk are
// whole only after a checkpoint or a replay: read them through an open store, or after it closed.
// A new header that cannot be written (or flushed) takes no entry behind it: every commit fails
// until one can be.
//
// Lock order of the whole data server: the store lock first. Filters and list clients are called
// with it held: they must not wait for another thread that may need it (post, queue, or defer a send
// with DeferUntilUnlocked), and lookups from inside them use FindByKey and the record index, which
// take no lock a caller may hold.
#include "dataserver/datanexus_api.h"
#include "dataserver/store/countedlock.h"

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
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
    // actions. False when that commit could not write the journal: the changes stay in memory,
    // still dirty, and go with the next commit that can (nothing is lost from the journal's
    // order), but they are not safe yet; true otherwise (also for a nested Unlock).
    bool Unlock();
    bool IsHeldByCurrentThread() const { return m_lock.IsHeldByCurrentThread(); }

    // Requires the lock: the record's image goes to its file at the next commit.
    void MarkDirty(CDeviceRecordsAsFile* file, DescribeRecordBlock* block);
    // Requires the lock: commits now (a file that closes calls it before it lets its records go).
    bool CommitNow();
    // Requires the lock: where the calling thread's hold is the outermost one, commits now, so an
    // operation that changed records can answer whether its change is safe. False when the
    // journal could not be written (the change stays dirty, as at Unlock); true when there was
    // nothing to commit or the lock is held further out (the outermost Unlock commits and answers).
    //     CStoreLockGuard hold;
    //     ... change records ...
    //     if (!StoreLock().CommitIfOutermost()) return failure;
    bool CommitIfOutermost();
    // Requires the lock: a record file that closes (commits, flushes it in full durability and
    // forgets it).
    void ForgetFile(CDeviceRecordsAsFile* file);
    // Runs `action` after the outermost Unlock, without the lock (at once when the lock is free).
    void DeferUntilUnlocked(std::function<void()> action);

    // The journal of the store in `folder`: replays what an earlier process left, then opens it
    // for appending. False (with the reason) when the journal cannot be read or written.
    // The replay is provisional until KeepReplay: a store that does not open (a file found
    // damaged) closes its journal with the replay taken back, so that its record files stay as they
    // were found and the journal keeps the changes for the next open.
    //     OpenJournal(folder, durability, &why);
    //     ... the store's files opened and checked ...
    //     if (whole) KeepReplay(); else SetDiscard(true);   // then CloseJournal takes it back
    bool OpenJournal(const std::string& folder, StoreDurability durability, std::string* reason);
    // The store opened whole: what the replay wrote into its record files stays.
    void KeepReplay();
    // Commits, checkpoints and closes the journal; takes back a replay that was not kept.
    void CloseJournal();
    bool HasJournal() const { return m_journalFd >= 0; }
    StoreDurability Durability() const { return m_durability; }

    // Statistics (for tests and benchmarks).
    std::uint64_t Commits() const { return m_commits; }
    std::uint64_t RecordsWritten() const { return m_recordsWritten; }
    std::uint64_t Checkpoints() const { return m_checkpoints; }
    // Commits that could not write the journal.
    std::uint64_t FailedCommits() const { return m_failedCommits; }
    // Requires the lock: the records waiting for the next commit (a caller compares it before and
    // after its work to know whether the work changed records).
    std::size_t DirtyCount() const { return m_dirty.size(); }
    // What the committed images waiting for the next checkpoint hold in memory.
    std::size_t PendingMemory() const { return m_pendingMemory; }
    // While set, commits write nothing: a store that refuses to start leaves its files as they were.
    void SetDiscard(bool on) { m_discard = on; }
    // For the crash test: after this many more commits the process kills itself halfway through
    // writing an entry (0 never).
    void SetTestKillAfterCommits(std::uint64_t commits) { m_killAfter = commits; }
    // For the fault tests: the journal write of the commit this many commits from now fails once
    // (half of its entry written, then an I/O error), as a full or failing disk would (0 never).
    void SetTestFailJournalWriteAfter(std::uint64_t commits) { m_failWriteAfter = commits; }
    // For the fault tests: the header write of the new generation this many generations from now
    // fails once (half of it written, then an I/O error), as at a checkpoint on a failing disk (0
    // never).
    void SetTestFailJournalHeaderAfter(std::uint64_t generations) { m_failHeaderAfter = generations; }

    // What a replay changed, to take it back: the journal's bytes as they were, and for each record
    // file the bytes that the replay overwrote (in the order written) and its length before it.
    struct ReplayUndo {
        struct Overwritten {
            std::string name;
            std::uint64_t offset;
            std::vector<unsigned char> bytes;
        };
        struct FileBefore {
            std::string name;
            bool existed;
            std::uint64_t length;
        };
        std::string folder;
        std::vector<unsigned char> journal;
        std::vector<Overwritten> overwritten;
        std::vector<FileBefore> files;
    };

private:
    struct Dirty {
        CDeviceRecordsAsFile* file;
        DescribeRecordBlock* block;
    };
    // Puts the journal back as it was, then the record files (a kill halfway leaves a journal that
    // the next open replays again); false when the journal could not be put back (the files then
    // keep the replayed images: the changes stay somewhere).
    bool TakeBackReplay(const ReplayUndo& undo);
    bool Commit();
    // Unmarks the dirty records of one file (all with null) that no commit could take.
    void DropDirty(CDeviceRecordsAsFile* file);
    bool AppendEntry(const std::vector<unsigned char>& entry);
    bool Checkpoint();
    // Starts a new generation of the journal: a new header, entries from its start again.
    bool NewGeneration();
    // Writes the pending images (of one file, or of all with null).
    bool WritePending(CDeviceRecordsAsFile* only);

    CCountedLock m_lock;
    std::vector<Dirty> m_dirty;
    std::vector<std::function<void()>> m_deferred;
    // The committed images that the record files do not have yet, by file and record number: the
    // journal holds them; a checkpoint writes them.
    using PendingImages = std::map<std::pair<CDeviceRecordsAsFile*, std::int32_t>, std::vector<unsigned char>>;
    PendingImages m_pending;
    std::size_t m_pendingMemory = 0; // what the waiting images hold, their nodes included
    PendingImages::iterator ErasePending(PendingImages::iterator it);
    int m_journalFd = -1;
    std::string m_journalPath;
    std::uint64_t m_journalSize = 0;   // where the next entry goes
    std::uint64_t m_journalLength = 0; // the file's length (it keeps it from one generation to the next)
    std::uint64_t m_salt = 0;          // the current generation
    std::uint32_t m_sequence = 0;
    StoreDurability m_durability = StoreDurability::Full;
    std::uint64_t m_commits = 0;
    std::uint64_t m_recordsWritten = 0;
    std::uint64_t m_checkpoints = 0;
    std::uint64_t m_killAfter = 0;
    std::uint64_t m_failWriteAfter = 0;
    std::uint64_t m_failHeaderAfter = 0;
    // Set while a new generation's header is not whole on the disk (no entry may follow it).
    bool m_generationDue = false;
    std::uint64_t m_failedCommits = 0;
    bool m_committing = false;
    bool m_discard = false;
    // Set when a closing record file could not take its images: the journal is kept until the next
    // open replays it.
    bool m_keepJournal = false;
    // The replay of the open, until the store keeps it.
    std::optional<ReplayUndo> m_replay;
};

// The process's store lock.
DATANEXUS_API CStoreLock& StoreLock();

// Holds the store lock for its life.
class CStoreLockGuard {
public:
    CStoreLockGuard() { StoreLock().Lock(); }
    ~CStoreLockGuard()
    {
        if (m_held)
            StoreLock().Unlock();
    }
    // Leaves now; false when the commit of this (outermost) Unlock could not write the journal.
    bool Release()
    {
        if (!m_held)
            return true;
        m_held = false;
        return StoreLock().Unlock();
    }
    CStoreLockGuard(const CStoreLockGuard&) = delete;
    CStoreLockGuard& operator=(const CStoreLockGuard&) = delete;

private:
    bool m_held = true;
};

// Replays the journal of the store in `folder` into its record files and empties it; used by
// OpenJournal. Answers the number of entries replayed, or -1 (with the reason) when the journal
// exists but cannot be read or a record file cannot be written. With `undo`, what is needed to take
// the replay back is kept there (left empty when nothing was replayed).
DATANEXUS_API int ReplayStoreJournal(const std::string& folder, std::string* reason,
                                     CStoreLock::ReplayUndo* undo = nullptr);

// CRC-32 (IEEE 802.3) of a byte range.
DATANEXUS_API std::uint32_t StoreCrc32(const void* data, std::size_t size, std::uint32_t crc = 0);
// Writes all of `size` bytes at `offset` (retrying short writes); false on an error.
bool StoreWriteAll(int fd, const void* data, std::size_t size, off_t offset);
// Reads `size` bytes at `offset` (retrying short reads); false at the end of the file or on an
// error, with the bytes read so far in *got.
bool StoreReadAll(int fd, void* data, std::size_t size, off_t offset, std::size_t* got);
