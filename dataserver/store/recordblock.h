#pragma once
// In-memory record blocks. Every record that the store reads from a file lives in memory behind
// a block header, in one block of its record file's heap; the record starts right behind the
// header. The header carries the record's reference count, so any code holding a record pointer
// can take and drop references without knowing the store.
//
// Discipline: whoever keeps a record pointer beyond the call that gave it takes a reference
// (AddRefDescribeRecord) and drops it when done (ReleaseDescribeRecordRef). The store creates a
// block with the count 1 for the reference that it hands out first.
//
// Lifetime of a record address (the rule every holder of a CDescribe* may rely on):
//   - A block never moves and is never freed while its store is open: its address stays valid until
//     the record file that holds it is destroyed (the store closes), whatever its count.
//   - When its record is deleted (freed to the file's allocator list) the block is retired: it
//     keeps the record's bytes as they were at the deletion, marked deleted (flags bit 0
//     "being removed" and bit 1 set, the null list, `next` naming itself), and the record number
//     gets a new block for its next use. A handle that outlives its record (holding its
//     reference) therefore reads a record marked deleted, never another record's bytes.
//   - A retired block that nobody holds any more (count 0, not waiting for a commit, no side
//     object left) is taken again by its file for the next deletion's new block: a file whose
//     records are added and deleted without end keeps a bounded number of blocks. So a pointer
//     to a deleted record stays good exactly as long as its reference is kept.
//   - A record made in memory (CDescribe::CreateDescribe, a caller's image) has no block: these
//     operations find no count for it (null, 0), and the store never writes it.
//
// The shared null record: one process-wide record that stands for "no record"; it has no block
// and counts its references in its own third word (`wordStore`); it is never freed.
//
// Threads: counts change atomically; the other fields of a block are the store's and change only
// under the store lock (recordstore.h).
#include "dataserver/datanexus_api.h"
#include "dataserver/store/records.h"

#include <atomic>
#include <cstdint>
#include <vector>

class CInter;
class CInterListItem;
class CDeviceRecordsAsFile;

// The header in front of every in-memory record.
struct DescribeRecordBlock {
    static constexpr std::int32_t kMarker = 1234;

    // ---- addresses the Windows design kept inside the record (64-bit addresses do not fit the
    // 32-bit slots of the file image); all null in a new block.
    CInterListItem* owner;   // the list through which the record was obtained (record word 28)
    CInter* runtime[4];      // runtime objects of the record: [0] the object at record offset 32
                             // (records as parameters) or 36 (a description's file object, a
                             // connection's object), [1..3] a connection's further objects (40-48)
    CInterListItem* headObject[2]; // the list objects opened on the record's list heads
                                   // ([0] offset 32 of a list or 40 of a description, [1] offset 72)
    CDeviceRecordsAsFile* file;    // the record file that made the block (null for one made in memory)
    std::uint32_t retired;         // 1 once the record was deleted (see the lifetime rule)
    std::uint32_t dirty;           // 1 while the record waits for the store's next commit
    std::uint64_t imageHash;       // hash of the image the file holds (0: unknown, always written;
                                   // kImageNotHashed: read at open, hashed when first handed out)
    std::int32_t prev;             // the record before this one in its ring, as last seen (-1
                                   // unknown); a hint checked before use, never stored

    // ---- the header of the Windows design
    std::int32_t number;              // the record's number in its file
    std::int32_t next;                // the record's `next` as last reconciled
    CGID_List list;                   // the record's `list` as last reconciled
    std::atomic<std::int32_t> refs;   // reference count
    std::int32_t marker;              // 1234
    std::uint32_t extra;              // kept by the registrator list: a copy of a connection's owner word

    CDescribe* Record() { return reinterpret_cast<CDescribe*>(this + 1); }
};
static_assert(sizeof(DescribeRecordBlock) % 8 == 0, "the record follows at an aligned address");

// The shared null record.
DATANEXUS_API CDescribe* SharedNullRecord();

// The block in front of a record pointer, or null: for null, for the shared null record, for a
// pointer that is not a record of an open record file, and for a header whose marker is not 1234.
DATANEXUS_API DescribeRecordBlock* GetRecordBlock(const CDescribe* record);
// The record behind a block header; null for null or a marker other than 1234.
DATANEXUS_API CDescribe* GetBlockRecord(DescribeRecordBlock* block);
// The address of the record's count (the shared null record: its third word), or null.
DATANEXUS_API std::atomic<std::int32_t>* GetRecordRefCount(const CDescribe* record);
// Adds one reference; nothing when the record has no count.
DATANEXUS_API void AddRefDescribeRecord(const CDescribe* record);
// Drops one reference and answers the new count; 0 without any change when there is no count.
// The record is never freed here (see the lifetime rule).
DATANEXUS_API std::int32_t ReleaseDescribeRecordRef(const CDescribe* record);

// A hash of a record image (always odd: never 0 nor kImageNotHashed), to skip writing records
// that did not change.
DATANEXUS_API std::uint64_t RecordImageHash(const void* bytes, unsigned size);
// The image hash of a block whose record holds what the file holds but was not hashed yet: the
// file hashes it when it first hands the record out, before anyone can change it (a store opens
// without a second pass over its records). Compared with a hash it never matches, so a write of
// such a record always happens.
constexpr std::uint64_t kImageNotHashed = 2;

// ---- blocks of the record files (recordfile.cpp)

// A new block of `recordSize` bytes with the header filled (count 1, marker 1234) and the record
// bytes zero; registered so that GetRecordBlock finds it. Null when memory runs out. `arena` is
// the file's block arena.
class CBlockArena;
DescribeRecordBlock* NewRecordBlock(CBlockArena& arena, unsigned recordSize, std::int32_t number);
// `count` new blocks of consecutive numbers from `first`, in one region of the arena (appended to
// `out`); false when memory runs out.
bool NewRecordBlocks(CBlockArena& arena, unsigned recordSize, std::int32_t first, std::uint32_t count,
                     std::vector<DescribeRecordBlock*>& out);

// Makes a retired block of a file new again for record `number` (the header as NewRecordBlock
// leaves it, the record's `recordSize` bytes zero); the caller has checked that nobody holds it.
DescribeRecordBlock* RecycleRecordBlock(DescribeRecordBlock* block, unsigned recordSize, std::int32_t number);

// A block made in memory (the start-up file's own description): registered like the file blocks,
// with `file` null; freed with FreeMemoryBlock.
DATANEXUS_API DescribeRecordBlock* NewMemoryBlock(unsigned recordSize);
DATANEXUS_API void FreeMemoryBlock(DescribeRecordBlock* block);

// The blocks of one record file: carved from large chunks of a private heap, registered as address
// ranges for GetRecordBlock, all freed together when the arena goes (the file is destroyed).
class CBlockArena {
public:
    CBlockArena();
    ~CBlockArena();
    CBlockArena(const CBlockArena&) = delete;
    CBlockArena& operator=(const CBlockArena&) = delete;

    // `bytes` from the current chunk (a new chunk when it is full), zero-filled; null when memory runs out.
    void* Take(std::size_t bytes);
    std::size_t Bytes() const { return m_bytes; }

private:
    struct Chunk;
    Chunk* m_chunks = nullptr;
    std::size_t m_bytes = 0;
};
