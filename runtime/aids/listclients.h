#pragma once
// Clients of the data server's list component (IUlvoListOfItems): each owns one component that
// follows one list of records and posts its notices to the owner's window (base + 0 added,
// + 1 changed, + 2 deleted, + 3 detached, + 4 attached; wParam the word given below, lParam the
// item index; dataserver/store/notifications.h).
//
//   CListItems         the plain form; its word is the component's address.
//   CListItemsExBase   can mark all records of its list as working or not working; its word is
//                      the object's address.
//   CListItemsEx_Base  keeps one record object (CRecordBase) in the component's stored word,
//                      through which the owner handles additions, changes and deletions record
//                      by record; its word is the object's address.
//
// A client belongs to the thread whose window receives its notices; the component may be called
// from any thread. Every operation tolerates a missing component. Visits of the items go over the
// whole list: an item emptied by RemoveItem is skipped, not taken for the end.
#include "dataserver/store/listfilter.h"
#include "platform/win/wintypes.h"
#include "runtime/aids/deviceaids_api.h"
#include "runtime/records/gid.h"

#include <cstdint>

struct IUlvoListOfItems;
class CDescribe;

// A cursor over the items of a list, as the list component keeps them: the item's key (set by the
// data server), two words the owner may store per item (m_Data, m_Aux) and its record (owned by
// the data server; null once the record is gone).
class DEVICEAIDS_API CListRecordCursor {
public:
    explicit CListRecordCursor(IUlvoListOfItems* list = nullptr) : m_pList(list) {}

    // Reads the item at `index` (0xFFFFFFFF reads as 0) and answers m_Found.
    BOOL ReadItem(std::uint32_t index);
    // Writes m_Data and m_Aux back into the item at m_Index.
    BOOL WriteItem();
    // When the cursor holds a found item: makes it current and commits its record (changed in
    // place by the caller); TRUE after a commit.
    BOOL Update();

    IUlvoListOfItems* m_pList = nullptr; // not owned
    std::uint32_t m_Index = 0;
    std::uint32_t m_Count = 0;
    BOOL m_Found = FALSE;
    std::uint32_t m_Key = 0xFFFFFFFFu;
    std::uint32_t m_Data = 0;
    std::uint32_t m_Aux = 0;
    CDescribe* m_pDescribe = nullptr;
};

class DEVICEAIDS_API CListItems {
public:
    // Notices posted (8192).
    CListItems() : CListItems(8192) {}
    explicit CListItems(unsigned options) : m_Options(options) {}
    CListItems(const CListItems&) = delete;
    CListItems& operator=(const CListItems&) = delete;
    ~CListItems();

    // Creates the component (UlvoCreateList) and opens it on `list`: mode m_Options, the reaction
    // (window, message, word) when `window` is given, the filter when given (a value filter with a
    // nonzero mask is handed over as a copy; a filter object whose pass-all test answers 0 is
    // handed over with a reference of the component's own). Answers the creation code, 0 for
    // success; a client that already had a component releases it first.
    int Create(const CGID_List& list, HWND window, unsigned message);
    int Create(const CGID_List& list, HWND window, unsigned message, const CFilterUINT& filter);
    int Create(const CGID_List& list, HWND window, unsigned message, IFilterUser* filter);
    // FALSE without component. A mask of 0 removes the value filter.
    BOOL SetFilter(const CFilterUINT& filter);
    BOOL SetFilterUser(IFilterUser* filter);
    // Releases the component; 1.
    int Release();

    IUlvoListOfItems* m_pList = nullptr;
    unsigned m_Options;
};

class DEVICEAIDS_API CListItemsExBase {
public:
    class DEVICEAIDS_API CRecordBase : public CListRecordCursor {
    public:
        using CListRecordCursor::CListRecordCursor;
    };

    CListItemsExBase() : CListItemsExBase(8192) {}
    explicit CListItemsExBase(unsigned options) : m_Options(options) {}
    CListItemsExBase(const CListItemsExBase&) = delete;
    CListItemsExBase& operator=(const CListItemsExBase&) = delete;

    // As CListItems::Create.
    int Create(const CGID_List& list, HWND window, unsigned message);
    int Create(const CGID_List& list, HWND window, unsigned message, const CFilterUINT& filter);
    int Create(const CGID_List& list, HWND window, unsigned message, IFilterUser* filter);
    BOOL SetFilter(const CFilterUINT& filter);
    BOOL SetFilterUser(IFilterUser* filter);

    // Every item whose record exists and whose working mark (status bit 28) is clear (set) gets
    // the mark set (cleared) and its record committed. 1.
    virtual int SetIsWorkingItems();
    virtual int ResetIsWorkingItems();
    // For subclasses that keep per-item objects; 1.
    virtual int ReleaseItems();
    // With a component: ReleaseItems, then the component is released. 1.
    virtual int Release();
    virtual ~CListItemsExBase();

    IUlvoListOfItems* m_pList = nullptr;
    unsigned m_Options;

private:
    int MarkWorking(bool working);
};

class DEVICEAIDS_API CListItemsEx_Base {
public:
    // The list's record object. The owner derives its own and installs it in the component's
    // stored word (IUlvoObject::SetTag) after Create; Release deletes it. `owner` is the object
    // that handles the notices (the command device for its device list).
    class DEVICEAIDS_API CRecordBase : public CListRecordCursor {
    public:
        using CListRecordCursor::CListRecordCursor;
        virtual int Create(void* owner);
        virtual int Release(void* owner);
        virtual void OnAdded(void* owner);
        virtual void OnDeleted(void* owner);
        virtual void OnChanged(void* owner);
        virtual ~CRecordBase();
    };

    CListItemsEx_Base() : CListItemsEx_Base(8192) {}
    explicit CListItemsEx_Base(unsigned options) : m_Options(options) {}
    CListItemsEx_Base(const CListItemsEx_Base&) = delete;
    CListItemsEx_Base& operator=(const CListItemsEx_Base&) = delete;
    ~CListItemsEx_Base();

    // As CListItems::Create; after Open the stored word becomes 0.
    int Create(const CGID_List& list, HWND window, unsigned message);
    int Create(const CGID_List& list, HWND window, unsigned message, const CFilterUINT& filter);
    int Create(const CGID_List& list, HWND window, unsigned message, IFilterUser* filter);
    BOOL SetFilter(const CFilterUINT& filter);
    BOOL SetFilterUser(IFilterUser* filter);

    // The record object of the stored word, or null.
    CRecordBase* GetRecord() const;
    // Installs a record object (owned from now on; null removes none).
    void SetRecord(CRecordBase* record);
    // With a component: the record object's Release(null) for every found item, the record
    // object deleted and the stored word cleared, then the component released. 1.
    int Release();

    IUlvoListOfItems* m_pList = nullptr;
    unsigned m_Options;
};
