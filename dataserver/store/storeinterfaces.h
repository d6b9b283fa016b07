#pragma once
// The internal interfaces of the record store: a record file (CInterDeviceRecords, id 300), a list
// of records (CInterListItem, id 401) and a client of a list (CInterListClient, id 450). They are
// members of the data server's object family (net/inter.h): reference counted, asked for by
// integer id, created by class number through the class table (net/classtable.h).
//
// Conventions: operations answer 1 for success and 0 for failure or for a question that does not
// apply; "rec" is an in-memory record (a record block's record, recordblock.h). Every record handed
// out by a list or a file carries one reference that the receiver gives back (ReleaseRecord) or
// hands on to an operation documented as consuming it. No exception leaves these operations.
//
// Locks: every operation that reads or changes a ring, a head, a client chain or a file takes the
// store lock itself (recordstore.h); Lock and Unlock of a list take it too, so a caller that walks a
// list brackets the walk with them. Lists call their clients and filters with the store lock held.
#include "dataserver/net/inter.h"
#include "dataserver/store/records.h"

#include <cstdint>
#include <string>

class CInterListItem;
class CInterListClient;
struct PropertyRowRequest;
struct ChildListInfo;

// Interface ids of the record store.
enum : int {
    kIdInterDeviceRecords = 300,
    kIdDeviceRecordsAsFile = 301,
    kIdInterListItem = 401,
    kIdListOfItem = 402,
    kIdAllocatorAsListItem = 403,
    kIdAllocatorAsListDescribe = 404,
    kIdListOfDescribe = 405,
    kIdListClient = 450,
};

// A list head inside its describing record: the record and the head's offset in it (32 in a list
// description, 40 or 72 in a record-file description).
struct HeadRef {
    CDescribe* describe = nullptr;
    unsigned offset = 0;

    explicit operator bool() const { return describe != nullptr; }
    ListHead* Head() const
    {
        return describe ? reinterpret_cast<ListHead*>(reinterpret_cast<char*>(describe) + offset) : nullptr;
    }
    // The block slot of the list object opened on the head.
    int Slot() const { return offset == CDescribeOfDevice::kListsHeadOffset ? 1 : 0; }
};

// ---- a record file (Parts of the record files and their kinds)
class CInterDeviceRecords : public CInter {
public:
    // Gives the held description back written through its owning list; 1.
    virtual int SaveDeviceRecord() = 0;
    // Closes the file; 0 when not open.
    virtual int Close(int mode) = 0;
    virtual int IsOpen() = 0;
    // Opens the existing file that `desc` describes (the description is held while open).
    virtual int Open(CDescribeOfDevice* desc) = 0;
    // Creates (or empties) the file that `desc` describes; every record starts on the allocator list.
    virtual int Create(CDescribeOfDevice* desc) = 0;
    virtual int OpenListOfLists() = 0;
    virtual int CloseListOfLists() = 0;
    // Makes the file's built-in lists (the kinds); 1.
    virtual int InitNewFile() = 0;
    // The record `id` with one reference added (bound to `list` when given), or null.
    virtual CDescribe* GetRecord(int id, CInterListItem* list) = 0;
    // Drops one reference, writing first when asked; at 0 the list's OnCloseRecord runs.
    virtual int ReleaseRecord(CDescribe* rec, int write, CInterListItem* list) = 0;
    // Writes the record's image at its place (in the store's next commit, recordstore.h).
    virtual int WriteRecord(CDescribe* rec) = 0;
    // A free record detached from the allocator list, with one reference; null when none.
    virtual CDescribe* AllocRecord() = 0;
    // Puts the record on the allocator list and gives it back written (consumes the caller's
    // reference); its block is retired (recordblock.h).
    virtual int FreeRecord(CDescribe* rec) = 0;
    // A new list description of class `kind` in the file's list of lists, its list object made.
    virtual int CreateListRecord(std::uint32_t kind, CDescribe** out) = 0;
    virtual int GetDeviceId(CGID_Device* out) = 0;
    virtual std::uint32_t GetRecordCount() = 0;
    virtual int Grow() = 0;
    virtual int GetAllocatorClass() = 0;
    // The description with one reference added; 0 and null when there is none.
    virtual int GetDeviceRecord(CDescribeOfDevice** out) = 0;
    virtual int UnregisterInstance() = 0;
};

// ---- a client of a list: told of every change (the list-item proxies are clients)
class CInterListClient : public CInter {
public:
    // A record was appended and is not committed yet (flags bit 30).
    virtual void OnAppend(CDescribe* rec) = 0;
    // An appended record was committed.
    virtual void OnReattach(CDescribe* rec) = 0;
    // A record changed (committed).
    virtual void OnChange(CDescribe* rec) = 0;
    // A record is being removed from the list.
    virtual void OnDelete(CDescribe* rec) = 0;
    // The list closes: the client calls the list's RemoveClient.
    virtual void DetachList(CInterListItem* list) = 0;
};

// ---- a list of records (a ring of records inside one record file)
class CInterListItem : public CInter {
public:
    virtual int IsKind(std::uint32_t kind) = 0;
    virtual int Close(int arg) = 0;
    virtual int IsOpen() = 0;
    virtual int IsEmpty() = 0;
    virtual int Open(HeadRef head) = 0;
    virtual int Create(HeadRef head) = 0;
    virtual int OnOpenChildren(std::uint32_t mask) = 0;
    virtual int OnCloseChildren(std::uint32_t mask, int arg) = 0;
    virtual int OpenChildren() = 0;
    virtual int GetOpenMask(std::uint32_t* out) = 0;
    virtual int GetCloseMask(std::uint32_t* out) = 0;
    virtual int AddClient(CInterListClient* client) = 0;
    virtual int RemoveClient(CInterListClient* client) = 0;
    virtual int Attach(CDescribe* rec) = 0;
    virtual CDescribe* Detach(int id, int* next) = 0;
    virtual CDescribe* DetachFirst(int* next) = 0;
    virtual CDescribe* GetFirst() = 0;
    virtual CDescribe* GetLast() = 0;
    virtual CDescribe* GetRecord(int id) = 0;
    // The record after `rec`; gives `rec` back (written).
    virtual CDescribe* GetNext(CDescribe* rec) = 0;
    virtual CDescribe* FindPrev(CDescribe* rec) = 0;
    virtual CDescribe* NewRecord() = 0;
    // Adds a record made from the caller's image (of the list's item type); the new record with one
    // reference for the caller, or null (refused: the reason in LastError).
    virtual CDescribe* AddNewObject(CDescribe* image) = 0;
    virtual int CommitRecord(CDescribe* rec, int write) = 0;
    virtual int OnChanged(CDescribe* rec) = 0;
    virtual int MarkRemoving(CDescribe* rec) = 0;
    virtual int DeleteRecord(int id, int* next) = 0;
    virtual int DeleteFirst(int* next) = 0;
    virtual int Clear() = 0;
    virtual int QueryDeviceObject(CInterDeviceRecords* file, int id, int number, void** out) = 0;
    virtual int QueryListObject(CInterDeviceRecords* file, int id, int number, void** out) = 0;
    virtual int QueryList(const CGID_List& list, int number, void** out) = 0;
    virtual int OpenDevice(const CGID_Device& device, int number, void** out) = 0;
    virtual int GetListOfDevice(CGID_List* out, std::uint32_t kind, const CGID_Device& device) = 0;
    virtual int NewListRecord(std::uint32_t kind, CDescribe** out) = 0;
    // Makes a new record file description (main list of devices only).
    virtual int DeviceCall(int deviceClass, int group, std::uint32_t count, std::uint32_t size, std::uint32_t step,
                           const char* path, CDescribe** out) = 0;
    virtual int ReleaseRecord(CDescribe* rec, int write) = 0;
    virtual std::uint32_t GetCount() = 0;
    virtual int Lock() = 0;
    virtual int Unlock() = 0;
    virtual int GetItemType() = 0;
    virtual int GetRecordSize() = 0;
    virtual int GetListId(CGID_List* out) = 0;
    virtual int GetDeviceId(CGID_Device* out) = 0;
    virtual int OnAttach(CDescribe* rec) = 0;
    virtual int OnOpenRecord(CDescribe* rec) = 0;
    virtual int OnCloseRecord(CDescribe* rec) = 0;
    virtual int OnDetach(CDescribe* rec) = 0;
    virtual int ConnectionOpened() = 0;
    virtual int ConnectionClosed() = 0;
    virtual int GetConnectionCount() = 0;
    virtual std::uint32_t NextId() = 0;
    virtual int SetNextId(std::uint32_t value) = 0;
    virtual std::uint32_t NextIdAlt() = 0;
    virtual int SetNextIdAlt(std::uint32_t value) = 0;
    virtual void OnRecordOpened(CDescribe* rec) = 0;
    virtual int UnregisterInstance() = 0;
    virtual int GetChildListCount(CDescribe* rec) = 0;
    virtual int GetChildList(CDescribe* rec, ChildListInfo* request) = 0;
    virtual int GetPropertyRowFlags(CDescribe* rec, int row) = 0;
    virtual int GetPropertyRow(CDescribe* rec, PropertyRowRequest* request) = 0;
    // Registers the record's unique key; 0 (and why, in `stream`) for a duplicate.
    virtual int CheckUnique(CDescribe* rec, std::string& stream) = 0;
    virtual int BeforeDetach(CDescribe* rec) = 0;

    // Why the last AddNewObject refused, empty after one that added (Windows-1251).
    virtual std::string LastError() = 0;
    // The record of the list whose unique key is `key`, or null. Takes no lock the caller may
    // hold: safe from inside a filter (recordstore.h). The record carries no reference.
    virtual CDescribe* FindByKey(std::uint32_t key) = 0;
};
