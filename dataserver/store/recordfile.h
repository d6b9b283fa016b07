#pragma once
// CDeviceRecordsAsFile: one record file of the store, a file of fixed-size records with no header
// (the file format is in recordstore.h). It reads its records into memory on demand, keeps one
// block per record (recordblock.h), writes records back through the store's commits
// (storelock.h), hands out free records from its allocator list and takes them back, and grows
// the file when it runs out of free records. Everything that describes the file (name, record size,
// record count, growth step, the heads of its two built-in lists) is its description record
// (CDescribeOfDevice, kind 103), which lives in another record file.
//
// Created only through the class table (class 17 for the plain file, the kinds in filekinds.h),
// normally by the runtime operation of a description record, and destroyed by its last
// ReleaseObject. Answers the ids 300, 301 and -2 (and its kind's own id).
//
// Threads: every operation takes the store lock; Open, Create and Close run when the
// description's runtime object is opened or released.
#include "dataserver/datanexus_api.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/storeinterfaces.h"
#include "tracing/itracepage.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

class DATANEXUS_API CDeviceRecordsAsFile : public CInterCounted<CInterDeviceRecords> {
public:
    CDeviceRecordsAsFile();
    ~CDeviceRecordsAsFile() override;

    int QueryObject(int id, void** out) override;

    int SaveDeviceRecord() override;
    int Close(int mode) override;
    int IsOpen() override;
    int Open(CDescribeOfDevice* desc) override;
    int Create(CDescribeOfDevice* desc) override;
    int OpenListOfLists() override;
    int CloseListOfLists() override;
    int InitNewFile() override { return 1; }
    CDescribe* GetRecord(int id, CInterListItem* list) override;
    int ReleaseRecord(CDescribe* rec, int write, CInterListItem* list) override;
    int WriteRecord(CDescribe* rec) override;
    CDescribe* AllocRecord() override;
    int FreeRecord(CDescribe* rec) override;
    int CreateListRecord(std::uint32_t kind, CDescribe** out) override;
    int GetDeviceId(CGID_Device* out) override;
    std::uint32_t GetRecordCount() override;
    int Grow() override;
    int GetAllocatorClass() override { return 31; }
    int GetDeviceRecord(CDescribeOfDevice** out) override;
    int UnregisterInstance() override { return 1; }

    // ---- added by the file class
    // Fixes up a record image while the file is widened; 1.
    virtual int ConvertRecord(unsigned char* image) { return 1; }
    // 0 when the file does not exist; otherwise widens it when the kind needs larger records and
    // answers 1.
    virtual int CheckRecordSize(CDescribeOfDevice* desc);
    // The record size the kind needs (0: never widened).
    virtual unsigned GetKindRecordSize() { return 0; }
    // Whether the file is made anew at every start by design (its kind refuses to open it): only
    // such a file, or a missing one, is ever created over.
    virtual bool IsRecreatedAtEveryStart() { return false; }

    // ---- for the store
    // The file's name (no folder) and full path, built from the description's device identifier.
    const std::string& FileName() const { return m_name; }
    const std::string& FilePath() const { return m_path; }
    int Fd() const { return m_fd; }
    unsigned RecordSize() const;
    CDescribeOfDevice* Description() const { return m_desc; }
    CInterListItem* Allocator() const { return m_allocator; }
    CInterListItem* ListOfLists() const { return m_listOfLists; }
    // The current block of a record (the cache), or null while it is not in memory.
    DescribeRecordBlock* CachedBlock(int id) const;
    // Requires the lock: the block of record `id`, to read the record in place without a reference,
    // when taking one and giving it back unwritten would change nothing (in memory, bound to a
    // list, not deleted and already held by someone); else null, and the caller takes the record
    // with GetRecord. For walks that only look at most records of a list.
    DescribeRecordBlock* PeekHeldBlock(int id) const;
    // Requires the lock: a count that moves whenever a record of the file may have changed: a write
    // that differs from what the file holds, an allocation, a deletion, growth, open and close, and
    // every attach, detach and commit of the file's lists (NoteChange). What a reader kept of the
    // records (CListOfItem::KeyColumn) still holds while the count is the one it read.
    std::uint64_t Changes() const { return m_changes; }
    void NoteChange() { ++m_changes; }
    // Bytes of record blocks this file holds in memory.
    std::size_t MemoryBytes() const { return m_arena.Bytes(); }
    // Requires the lock: the numbers of the records that name a list as theirs while no list's
    // ring holds them (after an open, a sign of a list head that lost its ring).
    std::vector<int> RecordsOfNoRing() const;
    // The path of the file a description names: project folder, separator, GetNameDevice.
    static std::string PathOf(const CGID_Device& device);
    // Writes a line on the file's trace page (and, for failures, on the common page).
    void Trace(const char* text, std::uint32_t color, bool alsoCommon = false);
    // The widening of a file of `oldSize` records to `newSize` through "<path>.ResizeRecord" and a
    // rename; 1 when done (the file is untouched otherwise).
    int ResizeRecords(const std::string& path, unsigned oldSize, unsigned newSize);

protected:
    // The kinds that register a process-wide first instance use these.
    template <class T>
    static void Claim(T*& slot, T* self)
    {
        if (!slot)
            slot = self;
    }
    template <class T>
    static int Unclaim(T*& slot, T* self)
    {
        if (slot == self)
            slot = nullptr;
        return 1;
    }
    // The id the kind answers besides 300, 301 and -2 (0: none).
    virtual int KindInterfaceId() { return 0; }
    // Opens the file and reads it; the kinds that refuse to open override Open itself.
    int OpenFile(bool create);
    void CloseFile();
    // Makes the open file `length` bytes of zeros (a file made anew).
    bool EmptyFile(std::uint64_t length);
    void ResetCache(std::uint32_t count);
    DescribeRecordBlock* ReadBlock(int id);
    // Reads the first `count` records into blocks at once (the open).
    void LoadRecords(std::uint32_t count);
    // Reconciles a block with its record (the anomaly line with `prefix`).
    void Reconcile(DescribeRecordBlock* block, CDescribe* rec, const char* prefix);
    void TitleFromDescription(CDescribeOfDevice* desc);

    CDescribeOfDevice* m_desc = nullptr;
    int m_fd = -1;
    CInterListItem* m_listOfLists = nullptr;
    std::vector<DescribeRecordBlock*> m_cache;
    CBlockArena m_arena;
    CInterListItem* m_allocator = nullptr;
    ulvo::TracePagePtr m_page;
    std::string m_name;
    std::string m_path;
    // While Create runs: records are new (zero, never written).
    bool m_creating = false;
    // The blocks of deleted records, oldest first, until one that nobody holds any more is taken
    // again for a later deletion's new block (recordblock.h, the lifetime rule).
    std::deque<DescribeRecordBlock*> m_retired;
    DescribeRecordBlock* TakeRetiredBlock(std::int32_t number);
    std::uint64_t m_changes = 0;

public:
    // Retired blocks waiting to be taken again (for tests and benchmarks).
    std::size_t RetiredBlocks() const { return m_retired.size(); }
};
