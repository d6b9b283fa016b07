#pragma once
// What the runtime object tree needs of the record store, and no more: look a record up by the
// identifier of its runtime object, walk the records of one kind, keep a record alive while a
// runtime object holds it, write a changed record back through its list, and be told of records
// added, changed and removed. The record store answers it for its lists; tests answer it with a
// small fake. Installed process-wide (SetRuntimeRecords); without it, records are not counted and
// WriteRecord answers 0.
//
// CRuntimeObjectLoader builds the runtime side from it: one runtime object per record (through the
// class table), opened on the record and bound into the tree, rebuilt or refreshed when the record
// changes and closed when it goes. It is the seam through which the supervision window brings
// records to life.
//
// Threads: the store calls the observer with its own lock held, from the thread that changed the
// record; the loader then takes the tree lock (store lock before tree lock, never the reverse).
#include "dataserver/datanexus_api.h"
#include "platform/win/wintypes.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

class CDescribe;
class CInterParameter;
class CTreeObject;

// Kinds of runtime objects, as the tree's node kinds.
enum RuntimeRecordKind : int {
    RecordInput = 1,     // inputs, modules and complexes (CGID_Input forms)
    RecordParameter = 2, // CGID_Par
    RecordStation = 3,   // station number
    RecordIUDevice = 4,  // CGID_IUDevice
    RecordGroupUser = 5, // group number
    RecordFolder = 6,    // folder number
    RecordConnection = 7, // a connection record of the registrator list: its record number (its
                          // object is the station network's link, which the main window starts)
};

struct IRuntimeRecordsObserver {
    virtual void OnRecordAdded(int kind, DWORD id, CDescribe* record) = 0;
    virtual void OnRecordChanged(int kind, DWORD id, CDescribe* record) = 0;
    virtual void OnRecordRemoved(int kind, DWORD id, CDescribe* record) = 0;

protected:
    ~IRuntimeRecordsObserver() = default;
};

struct IRuntimeRecords {
    // The live record of the object (kind, id), or null.
    virtual CDescribe* FindRecord(int kind, DWORD id) = 0;
    // Calls `each` with (id, record) for every record of the kind.
    virtual void ForEachRecord(int kind, const std::function<void(DWORD, CDescribe*)>& each) = 0;
    // Reference of a holder that keeps the pointer (no effect on records without a count).
    virtual void AddRefRecord(CDescribe* record) = 0;
    virtual void ReleaseRecord(CDescribe* record) = 0;
    // Commits the record through its list (its list's views and the node's proxies hear of it);
    // 1 when done, 0 when the record has no list.
    virtual int WriteRecord(CDescribe* record) = 0;
    // The one observer (null removes it).
    virtual void SetObserver(IRuntimeRecordsObserver* observer) = 0;
    // Keeps the item word of the record in its list's table of the observer's (1 while the record
    // is enabled and served, 0 otherwise; a station's follows its enable flag): that is how the
    // list knows the item was handled. No effect for a source without such a table.
    virtual void CommitItemData(CDescribe* /*record*/, DWORD /*word*/) {}

protected:
    ~IRuntimeRecords() = default;
};

// The runtime object a record stands for: its kind and identifier; false for records that have
// none (archives, algorithms, categories ...).
DATANEXUS_API bool RuntimeKeyOf(const CDescribe* record, int* kind, DWORD* id);

DATANEXUS_API void SetRuntimeRecords(IRuntimeRecords* records);
DATANEXUS_API IRuntimeRecords* RuntimeRecords();

// Builds and keeps the runtime objects of every parameter, input, interface device, user group
// and folder record of `records` in `tree`, and follows their changes. Stations are bound (they
// have no runtime object here: their links belong to the station network). A parameter's option
// commands (recorditems.h) run once its object exists, when it is added and when it changes;
// a parameter without identifier is traced and neither bound nor served.
//
// Every record is bound; its runtime object is made and opened only while the record is enabled
// (CDescribe::StatusEnableWork; folders are served whenever their record is there):
//   - an input only while its module has a runtime object, a module only while its complex has
//     one; making a complex makes its enabled modules, making a module its enabled inputs, and
//     releasing them releases their children;
//   - a change that disables a record closes and releases its object, except for a complex,
//     module, input, interface device or user group whose running mark (CDescribe::StatusWork,
//     set by the device that runs it) is set: it keeps object and item word until it stops;
//   - a parameter of a far station (neither 0 nor this station) is bound but not made while the
//     records are first loaded: its first change or a consumer's request for it (ServeParameter)
//     makes it; a parameter whose object no longer suits it is made again.
// The item word of every handled record is committed (IRuntimeRecords::CommitItemData): 1 while
// enabled and served, 0 otherwise.
class DATANEXUS_API CRuntimeObjectLoader final : public IRuntimeRecordsObserver {
public:
    CRuntimeObjectLoader(IRuntimeRecords& records, CTreeObject& tree);
    ~CRuntimeObjectLoader();
    CRuntimeObjectLoader(const CRuntimeObjectLoader&) = delete;
    CRuntimeObjectLoader& operator=(const CRuntimeObjectLoader&) = delete;

    // Binds every record and opens its runtime object; then lets every parameter find its source.
    void LoadAll();
    // Closes and releases every runtime object it made.
    void CloseAll();

    void OnRecordAdded(int kind, DWORD id, CDescribe* record) override;
    void OnRecordChanged(int kind, DWORD id, CDescribe* record) override;
    void OnRecordRemoved(int kind, DWORD id, CDescribe* record) override;

    // The runtime object made for the object (kind, id), or null.
    CInterParameter* ObjectOf(int kind, DWORD id);
    // Closes and releases that object (a change of its record makes it again).
    void Release(int kind, DWORD id) { Drop(kind, id); }
    // A consumer asks for the parameter: its runtime object is made when it is missing and its
    // record is enabled (a far station's parameter not made at the first load). True when it has
    // one. The caller holds the store lock.
    bool ServeParameter(DWORD id);

private:
    // Whether a record of the kind may be bound and served: a parameter without identifier is only
    // traced.
    bool Servable(int kind, CDescribe* record);
    // Whether the record's object may be made now: enabled (folders: always), and for inputs and
    // modules their owner served.
    bool MayServe(int kind, DWORD id, CDescribe* record);
    // Makes and opens the record's object when it may be served and has none (with its enabled
    // children for complexes and modules); commits the item word. True when it has one.
    bool Serve(int kind, DWORD id, CDescribe* record);
    // Closes and releases the object (with those of its children for complexes and modules) and
    // commits the item word 0.
    void Unserve(int kind, DWORD id, CDescribe* record);
    void Commit(int kind, DWORD id, CDescribe* record);
    // The children of a complex (its modules) or a module (its inputs), as (address, record).
    std::vector<std::pair<DWORD, CDescribe*>> ChildrenOf(DWORD address);
    // The parameter's option commands once its runtime object exists; a changed record is told to
    // its list (under a new identifier its object and node move with it).
    void RunParameterCommands(DWORD id, CDescribe* record);
    void Bind(int kind, DWORD id, CDescribe* record);
    CInterParameter* Make(CDescribe* record);
    void Drop(int kind, DWORD id);

    IRuntimeRecords& m_records;
    CTreeObject& m_tree;
    std::recursive_mutex m_mutex;
    std::map<std::pair<int, DWORD>, CInterParameter*> m_objects; // one reference each
};
