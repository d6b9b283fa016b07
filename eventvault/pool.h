#pragma once
// Pools of zipped segments ("PullOfSegment" in texts and reports): the segments of one old day of
// a primary vault gathered into one day file, kept in the zip folder of the vault with an index
// of all pools. The records stay as they were in the segment files (no compression); the gain is
// one file per day instead of one per segment.
//
// Files below a vault folder F:
//   F\zip\zip.index   8-byte records (signed 64-bit time, little-endian), no header: one per pool,
//                     the key of its oldest segment when the pool was made (raised by
//                     utilisation); non-zero and strictly ascending. A size of 0 or one that is
//                     not a multiple of 8 is no index.
//   F\zip\<day>.zdt   a pool: day = key / Day * Day of its pool key, lower-case hex
//
// Pool file (little-endian):
//   offset          size           field
//   0               4              capacity: entry slots
//   4               4              count: used entries (at most the capacity)
//   8               4              reserved, 0
//   12              8              pool key: the oldest segment key of the pool
//   20              16 x capacity  entry slots, used ones first, newest segment first:
//                                    0  8  segment key (time of its first event)
//                                    8  4  state word: event count (1 to 4999) in bits 0-15
//                                    12 4  file offset of the segment's blob
//   20 + 16 x cap   ...            blobs, in entry order (older segments further back): a 12-byte
//                                  header (segment key, state word) and count x 14-byte events
//                                  exactly as in the segment file
//
// Everything read is checked before it is used: a pool whose capacity does not fit its file,
// whose count passes its capacity, whose keys are not strictly descending, whose counts are 0 or
// above 4999, or whose blobs lie outside the file or do not carry their entry's key and count is
// refused (and moved aside by the service, never used).
//
// Writing: a pool and the index are always written whole into a temporary file and renamed, so
// readers on the owner thread and a crash see the old file or the new one. Zipping a day merges
// the day's segment files into the day's pool (an existing pool keeps every entry); a segment
// file is removed only once the renamed pool holds it. Segment files that cannot be read, and
// segments of a day older than the newest pool (no pool may be made for it), are moved aside
// (F\aside), never deleted. Utilisation deletes whole pools older than the cut and cuts the pool
// that holds it.
//
// The service thread writes; the owner thread of the vault reads (Get, LocatePool, FindInPools,
// ReadZipRange). Pool blocks come from the calling thread's private heap and never leave it.
#include "eventvault/eventvault_api.h"
#include "eventvault/vaultspace.h"
#include "platform/mfc/cstring.h"
#include "runtime/basetypes/timeulvo.h"

#include <iosfwd>
#include <vector>

#pragma pack(push, 1)
struct CPoolHeader {
    DWORD m_Capacity;
    DWORD m_Count;
    DWORD m_Reserved;
    LONGLONG m_Key;
};
struct CPoolEntry {
    LONGLONG m_Key;
    DWORD m_State;
    DWORD m_Offset;
};
#pragma pack(pop)
static_assert(sizeof(CPoolHeader) == 20);
static_assert(sizeof(CPoolEntry) == 16);

class EVENTVAULT_PRIVATE_API PullOfSegment {
public:
    // The largest index accepted (a million pools: more than two thousand years of days).
    static constexpr ULONGLONG kMaxIndexBytes = 8ull * 1000000;

    // ---- pools in memory

    // Opens the pool of the day of `key` (no create): null when it is missing, empty or refused
    // (reported "Поврежден пул сегментов"), or `key` is 0 ("Попытка содания пула сегментов
    // NULL").
    static PullOfSegment* Open(const char* folder, LONGLONG key);
    static void Free(PullOfSegment* pool);

    // The entry index (0 = newest) of the greatest key not after t, or -1. Traces the search.
    static int Search(const PullOfSegment* pool, LONGLONG t, std::ostream* trace);
    // The same over ascending index records.
    static int Search(const std::vector<LONGLONG>& records, LONGLONG t, std::ostream* trace);

    // ---- the service's operations (service thread)

    // Zips one day: `keys` are the day's segment keys (any order). `consumed` receives every key
    // whose segment file is gone from the vault folder (held by the pool, moved aside, or missing).
    // 1 unless the stop event ended it (then the pool is as before).
    static int ZipDay(CTimeUlvoRange& range, const char* folder, const std::vector<LONGLONG>& keys,
                      std::vector<LONGLONG>& consumed, HANDLE stop, DWORD& work, LONGLONG& poolKey,
                      std::ostream* trace);
    // Appends `key` to the index when it is after the last record: 1; 0 when refused.
    static int AppendZipIndex(CTimeUlvoRange& range, const char* folder, LONGLONG key);
    // Deletes zipped data older than `days` days before the end of the union of `range` and the
    // index. `oldest` receives the oldest zipped key that remains. 1 unless stopped.
    static int Utilise(const char* folder, unsigned days, HANDLE stop, CTimeUlvoRange& range, LONGLONG& oldest,
                       DWORD& work, std::ostream* trace);
    // Drops the entries older than the newest entry not after t (rewriting the pool); 1 when
    // entries were dropped. `oldest` receives the key of the oldest remaining entry.
    static int EraseBefore(const char* folder, PullOfSegment* pool, LONGLONG t, LONGLONG& oldest,
                           std::ostream* trace);
    // Makes the index again from the pool files (refused pools are moved aside). 1 when written.
    static int RebuildZipIndex(const char* folder);
    // Brings the index and the pool files together again after the process ended inside file
    // work (called when a failed vault index is rebuilt): a pool the index does not name is named
    // (a zip writes its pool before the index), one of a day before the first record is deleted
    // (utilisation shrinks the index before it deletes pools). Bit 0 of `work` is set when a file
    // changed. 1 unless a file could not be written.
    static int RecoverZipIndex(const char* folder, DWORD& work);

    // ---- readers (owner thread)

    // Takes an entry of the pool for the context (loaded into its train, or not needed): 1.
    static int Get(PullOfSegment* pool, VaultEventSpace::CContextVaultEvents* context, std::ostream& trace);
    // The index of F: the pool holding t (cur) and the one after it (next); 1 when the index was
    // read. The range becomes {first, last} record.
    static int LocatePool(CTimeUlvoRange& range, const char* folder, LONGLONG t, LONGLONG& cur, LONGLONG& next,
                          std::ostream& trace);
    // Finds the context's segment in the pools of P and Q; 1 when one was taken.
    static int FindInPools(CTimeUlvoRange& range, const char* primary, const char* second,
                           VaultEventSpace::CContextVaultEvents* context, int repeat);
    // {first, last} of F's index; 1 when read.
    static int ReadZipRange(const char* folder, CTimeUlvoRange& range);
    // The events of the entry whose key is exactly `key`, as a new vector (owner text "Pull"), or
    // null.
    static CVectorEvent* LoadExact(const char* folder, LONGLONG key);

    // ---- files

    // Reads F\zip\zip.index: 1 read (damaged ones reported and still given), 0 no index.
    static int ReadZipIndex(const char* folder, std::vector<LONGLONG>& records, bool* damaged = nullptr);
    static bool WriteZipIndex(const char* folder, const std::vector<LONGLONG>& records);
    static CString ZipFolder(const char* folder);
    static CString IndexName(const char* folder);
    static CString PoolName(const char* folder, LONGLONG key);
    static CString SegmentName(const char* folder, LONGLONG key);
    static LONGLONG DayOf(LONGLONG key);

    // ---- the block (24 + 16 x capacity bytes on the Windows design; here the handle is 8 bytes)

    HANDLE m_hFile;
    ULONGLONG m_FileSize;
    CPoolHeader m_Header;
    CPoolEntry m_Entries[1]; // m_Header.m_Capacity of them

    unsigned Count() const { return m_Header.m_Count; }
    const CPoolEntry& Entry(unsigned i) const { return m_Entries[i]; }

private:
    PullOfSegment() = delete;
};

// Makes the folder with all missing parents; 1 when it exists afterwards.
EVENTVAULT_PRIVATE_API int MakeFolder(const char* path);
