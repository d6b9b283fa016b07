#pragma once
// CListOfDescribe: the list of records that knows its items are typed configuration records, and
// the list kinds built on it. It adds to CListOfItem (listofitem.h):
//   - the open walk: over all records when the list opens, checking the ring (loops, a count that
//     lies, a missing element, a record of another list or of another type than the list's, the
//     list's own description, a list description whose list cannot be made), registering each record's unique key, dealing with duplicates,
//     holding the records and creating and starting their runtime objects (open mask bits 0 hold,
//     1 create, 2 start, 3 tell OnRecordOpened); the matching close walk;
//   - the set of unique keys of the list (key -> record), so two records of one list never carry
//     the same identifying value; FindByKey reads it under a lock of its own, never the store lock;
//   - the add protocol shared by every kind (AddNewObject): the type checked, a free record taken and
//     attached, the kind's fields and identifiers filled, the key registered (a duplicate is refused:
//     the record is deleted again and LastError says why), the record committed;
//   - the dispatch of the record-type operations (recordtypes.h) from the list's hooks.
//
// The kinds (class number, id, item type, item size, open mask; "first" keeps a process-wide first
// instance, rootinstances.h):
//   33 CListOfDescribe 405 (by head) 32 15      34 CListOfList 406 102 64 15
//   35 CMainListOfList 406 102 64 15 first      36 CListOfDevice 407 103 268 15
//   37 CMainListOfDevice 407 103 268 15 first   38 CListOfRegistrator 411 104 380 1 first
//   39 CListOfClient 412 104 380 1              40 CListOfStation 413 105 748 15 first
//   41 CListOfAlgorithm 414 109 932 15          42-45 CListOfCategory..3 415-418 110-113 124 15
//   46 CListOfInput 419 114 1316 1              47 CListOfModul 420 115 1184 1
//   48 CListOfComplex 421 116 1172 1            49 CListOfParameter 422 117 788 1 first
//   50 CListOfArchive 408 106 148 1 first       51 CListOfIUDevice 423 118 848 1 first
//   52 CListOfGroupUser 424 119 120 1 first     69 CListOfFolder 861 862 556 15 first
//   32 CAllocatorAsListDescribe 404: the allocator list of the start-up file.
// Every kind has the close mask 0x700.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/classtable.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/keytable.h"

#include <functional>
#include <shared_mutex>
#include <string>

class DATANEXUS_API CListOfDescribe : public CListOfItem {
public:
    CListOfDescribe();
    ~CListOfDescribe() override;

    int QueryObject(int id, void** out) override;
    int OnOpenChildren(std::uint32_t mask) override;
    int OnCloseChildren(std::uint32_t mask, int arg) override;
    int GetOpenMask(std::uint32_t* out) override;
    int GetCloseMask(std::uint32_t* out) override;
    int MarkRemoving(CDescribe* rec) override;
    int GetItemType() override;
    int GetRecordSize() override { return KindRecordSize(); }
    int OnAttach(CDescribe* rec) override;
    int OnOpenRecord(CDescribe* rec) override;
    int OnCloseRecord(CDescribe* rec) override;
    int OnDetach(CDescribe* rec) override { return OnCloseRecord(rec); }
    int GetChildListCount(CDescribe* rec) override;
    int GetChildList(CDescribe* rec, ChildListInfo* request) override;
    int GetPropertyRowFlags(CDescribe* rec, int row) override;
    int GetPropertyRow(CDescribe* rec, PropertyRowRequest* request) override;
    int CheckUnique(CDescribe* rec, std::string& stream) override;
    int BeforeDetach(CDescribe* rec) override;
    CDescribe* AddNewObject(CDescribe* image) override;
    CDescribe* FindByKey(std::uint32_t key) override;

    // Deletes a record that the open walk rejected; the delete's result.
    virtual int DeleteRejected(CDescribe* rec, std::string& stream);
    // Whether the open walk keeps a record (base: CheckUnique).
    virtual int ValidateOnOpen(CDescribe* rec, std::string& stream);

    // The class name of the list kind (traces).
    std::string ClassName();

protected:
    virtual int KindInterfaceId() { return 0; }
    virtual std::uint32_t KindOpenMask() { return 15; }
    // The fixed item type of the kind; -1: by the head's kind (the plain CListOfDescribe).
    virtual int KindItemType() { return -1; }
    virtual int KindRecordSize() { return 32; }
    // The add protocol for kinds that add records.
    virtual bool CanAdd() { return false; }
    virtual const char* LogName() { return "ListOfDescribe::AddNewObject"; }
    // Before a record is taken: refuses an image whose own key is a duplicate already.
    virtual bool PrecheckImage(CDescribe* image, std::string& stream) { return true; }
    // Steps 4 and 5 of the add protocol: fill `rec` from `image`, derive identifiers and names,
    // register the key. False refuses the add (the record is deleted again; `stream` says why).
    virtual bool AddFields(CDescribe* rec, CDescribe* image, std::string& stream) { return true; }
    // Step 7: what the kind copies back into the image after the commit.
    virtual void AfterCommit(CDescribe* rec, CDescribe* image) {}

    // Registers the record's key, drawing a new identifier with `redraw` while it is a duplicate,
    // `limit` attempts at most; each attempt traces `attemptText` + n (or the stream when
    // `attemptText` is null). False when it stays a duplicate (`giveUpText` + n traced).
    bool RegisterWithRetry(CDescribe* rec, std::string& stream, int limit, const std::function<bool()>& redraw,
                           const char* attemptText, const char* giveUpText);
    // For identifiers drawn from the list's counter (complexes, modules at offset 56, inputs at
    // 48): one that is taken already (a counter that wrapped) is skipped, a few times at most,
    // then false. `number` gives the word kept at offset 44.
    bool DrawFreeIdentifier(CDescribe* rec, unsigned offset, std::string& stream, std::uint32_t (*number)(std::uint32_t));
    // Whether `key` is registered (for another record than `rec`).
    bool KeyTaken(std::uint32_t key, const CDescribe* rec = nullptr);
    void RemoveKey(std::uint32_t key, const CDescribe* rec);
    // Every registered key (parameters look for the highest number of a station).
    std::vector<std::uint32_t> Keys();

    // The counter words of the list record (offsets 64 and 68 of a list description).
    std::uint32_t& CounterA();
    std::uint32_t& CounterB();
    // Writes the list record (its counters) through its owning list.
    void SaveCounters();

private:
    void ReportDamage(const std::string& what);

    CRecordKeyTable m_keys;
    mutable std::shared_mutex m_keysMutex;
    std::uint32_t m_scratch = 0;
};

// The record of a list kind by its class number with `id` asked: the common creator of the kinds.
template <class T>
int CreateListKind(int id, int, CDescribe*, void** out)
{
    return CreateOnHeap<T>(id, out);
}
