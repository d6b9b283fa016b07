#pragma once
// CListOfItem: a list of records, a ring of records inside one record file. Every record names the
// record that follows it (`next`); the list keeps only the identifier of its last record and its
// count, in its head (ListHead, records.h), which lies inside the record that describes the list.
// A list never copies records: it asks its record file for the in-memory record, links or unlinks it
// by rewriting identifiers, and gives it back.
//
// Invariants of a ring: the records form one ring; the last record names the first; a list of one
// record has it name itself; `count` is the number of records in the ring; the head's last
// identifier is -1 exactly when `count` is 0.
//
// The allocator lists hold the records of a file that belong to no other list:
// CAllocatorAsListItem (class 31) for every file but the start-up file, CAllocatorAsListDescribe
// (class 32, in listofdescribe.h) for the start-up file.
//
// Class numbers: 30 and 53 CListOfItem, 31 CAllocatorAsListItem; ids -2, 401, 402 (and 403).
#include "dataserver/datanexus_api.h"
#include "dataserver/store/storeinterfaces.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class DATANEXUS_API CListOfItem : public CInterCounted<CInterListItem> {
public:
    CListOfItem();
    ~CListOfItem() override;

    int QueryObject(int id, void** out) override;

    int IsKind(std::uint32_t kind) override;
    int Close(int arg) override;
    int IsOpen() override { return m_head.describe != nullptr; }
    int IsEmpty() override { return GetCount() == 0; }
    int Open(HeadRef head) override;
    int Create(HeadRef head) override;
    int OnOpenChildren(std::uint32_t mask) override { return 1; }
    int OnCloseChildren(std::uint32_t mask, int arg) override { return 1; }
    int OpenChildren() override;
    int GetOpenMask(std::uint32_t* out) override;
    int GetCloseMask(std::uint32_t* out) override;
    int AddClient(CInterListClient* client) override;
    int RemoveClient(CInterListClient* client) override;
    int Attach(CDescribe* rec) override;
    CDescribe* Detach(int id, int* next) override;
    CDescribe* DetachFirst(int* next) override;
    CDescribe* GetFirst() override;
    CDescribe* GetLast() override;
    CDescribe* GetRecord(int id) override;
    CDescribe* GetNext(CDescribe* rec) override;
    CDescribe* FindPrev(CDescribe* rec) override;
    CDescribe* NewRecord() override;
    CDescribe* AddNewObject(CDescribe* image) override { return nullptr; }
    int CommitRecord(CDescribe* rec, int write) override;
    int OnChanged(CDescribe* rec) override { return 1; }
    int MarkRemoving(CDescribe* rec) override;
    int DeleteRecord(int id, int* next) override;
    int DeleteFirst(int* next) override;
    int Clear() override;
    int QueryDeviceObject(CInterDeviceRecords* file, int id, int number, void** out) override;
    int QueryListObject(CInterDeviceRecords* file, int id, int number, void** out) override;
    int QueryList(const CGID_List& list, int number, void** out) override;
    int OpenDevice(const CGID_Device& device, int number, void** out) override;
    int GetListOfDevice(CGID_List* out, std::uint32_t kind, const CGID_Device& device) override;
    int NewListRecord(std::uint32_t kind, CDescribe** out) override;
    int DeviceCall(int deviceClass, int group, std::uint32_t count, std::uint32_t size, std::uint32_t step,
                   const char* path, CDescribe** out) override;
    int ReleaseRecord(CDescribe* rec, int write) override;
    std::uint32_t GetCount() override;
    int Lock() override;
    int Unlock() override;
    int GetItemType() override { return kTypeNone; }
    int GetRecordSize() override { return 0; }
    int GetListId(CGID_List* out) override;
    int GetDeviceId(CGID_Device* out) override;
    int OnAttach(CDescribe* rec) override { return 1; }
    int OnOpenRecord(CDescribe* rec) override { return 1; }
    int OnCloseRecord(CDescribe* rec) override { return 1; }
    int OnDetach(CDescribe* rec) override { return 1; }
    int ConnectionOpened() override { return 0; }
    int ConnectionClosed() override { return 0; }
    int GetConnectionCount() override { return 0; }
    std::uint32_t NextId() override { return 0; }
    int SetNextId(std::uint32_t) override { return 1; }
    std::uint32_t NextIdAlt() override { return 0; }
    int SetNextIdAlt(std::uint32_t) override { return 1; }
    void OnRecordOpened(CDescribe*) override {}
    int UnregisterInstance() override { return 1; }
    int GetChildListCount(CDescribe*) override { return 0; }
    int GetChildList(CDescribe*, ChildListInfo*) override { return 0; }
    int GetPropertyRowFlags(CDescribe* rec, int row) override;
    int GetPropertyRow(CDescribe* rec, PropertyRowRequest* request) override;
    int CheckUnique(CDescribe*, std::string&) override { return 1; }
    int BeforeDetach(CDescribe*) override { return 1; }
    std::string LastError() override { return m_lastError; }
    CDescribe* FindByKey(std::uint32_t) override { return nullptr; }

    // ---- for the store
    ListHead* Head() const { return m_head.Head(); }
    HeadRef HeadReference() const { return m_head; }
    CInterDeviceRecords* Records() const { return m_records; }
    std::uint32_t Mode() const { return m_mode; }
    // The list's identifier as text (traces).
    std::string ListText();

    // One record of the ring as a key column holds it: its number and its 32-bit word at the
    // column's byte offset.
    struct KeyedRecord {
        std::int32_t id;
        std::uint32_t word;
    };
    using KeyColumnPtr = std::shared_ptr<const std::vector<KeyedRecord>>;
    // Requires the lock: the ring, in the order a walk from GetFirst meets it, with each record's
    // word at byte `offset`. Read by one walk and kept while the record file's change count stays
    // (CDeviceRecordsAsFile::Changes: any write, attach, detach or commit in the file starts a new
    // read), so a filter that refuses by that word (IFilterUser::KeyOffset) needs to read only the
    // records whose word it accepts. Null when the word does not lie inside the record, the list
    // is not open on a record file, or the ring could not be read whole (walk it then).
    KeyColumnPtr KeyColumn(std::uint32_t offset);

protected:
    // Binds the head: holds its describing record and registers this list as the head's list
    // object when it has none. 0 without a head or a describing record.
    int BindHead(HeadRef head);
    // Unbinds the head and gives the describing record back written.
    void UnbindHead();
    // Commits the head's describing record through its owning list (the head and count written,
    // the clients of the list of lists told).
    void CommitHead();
    // The clients, each told in turn (a client may remove itself meanwhile).
    template <class F>
    void ForEachClient(F tell)
    {
        const std::vector<CInterListClient*> clients = m_clients;
        for (CInterListClient* c : clients)
            tell(c);
    }
    bool HasClients() const { return !m_clients.empty(); }
    // Unlinks `rec` (the list's hooks and marks run first); the ring and head updated.
    void Unlink(CDescribe* rec);
    // The hint of the record before `id` in the ring (kept in memory so that a detach finds its
    // predecessor without walking the ring; checked before use).
    void HintPrev(std::int32_t id, std::int32_t prev);
    // The ring or a record of it changes: what was read of it no longer holds.
    void NoteChange();

    std::uint32_t m_mode = 0;
    HeadRef m_head;
    CInterDeviceRecords* m_records = nullptr;
    std::vector<CInterListClient*> m_clients;
    std::string m_lastError;
    // While Close runs: a damaged ring can lead the close of the list's records back to the list
    // itself (a ring that holds its own description), and that close must not start again.
    bool m_closing = false;

private:
    struct Column {
        std::uint32_t offset;
        std::uint64_t changes; // the file's change count it was read at
        KeyColumnPtr records;
    };
    std::vector<Column> m_columns;
};

// The allocator list of a record file (class 31, id 403): its records belong to no other list.
class DATANEXUS_API CAllocatorAsListItem : public CListOfItem {
public:
    int QueryObject(int id, void** out) override;
    int Open(HeadRef head) override;
    int Create(HeadRef head) override;
    int OpenChildren() override { return 1; }
};

// The record file a description's block holds (its file object), with one reference, or null.
CInterDeviceRecords* FileOfDescription(CDescribe* desc);

// ---- the open lists of the store by identifier. Lookups take a lock of the directory's own
// only (never the store lock), so they are safe from inside a filter or a list client.
// The list of that identifier with one reference for the caller, or null.
DATANEXUS_API CInterListItem* FindOpenList(const CGID_List& id);
void RegisterOpenList(const CGID_List& id, CInterListItem* list);
void UnregisterOpenList(const CGID_List& id, CInterListItem* list);
