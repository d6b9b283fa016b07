#pragma once
// The list-of-records component: one consumer's view of one list of the data server. The consumer
// names a list, opens it, walks its items, reads and writes the items' two caller words, adds,
// changes and deletes records, and receives notifications of every change in a window of its own
// thread (SetReaction; offsets and mode bits in notifications.h).
//
// The view keeps one item per record that passes the filter, in a stable order: item 0 is the
// first record indexed. An item whose record was deleted or no longer passes keeps its index
// without record (MoveTo answers null for it) until RemoveEmptyItem drops it; records added later
// are appended. Records are owned by the data server and stay valid while the view holds them.
//
// "Current item": the item that the navigation operations last made current. Navigation answers 1
// (and writes null) when the position asked for does not exist (an index outside the view, a key
// not found, past the end), else 0. Record changes answer 1 when the data server refused them;
// GetLastError then gives the reason.
#include "dataserver/store/listfilter.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/ulvoobject.h"
#include "platform/mfc/cstring.h"
#include "runtime/records/gid.h"

class CDescribe;
struct IUlvoServerData;

struct IUlvoListOfItems : IUlvoObject {
    // 16-21: the list the next Open attaches to.
    virtual HRESULT SetList(const CGID_List& list) = 0;
    virtual HRESULT SetList(DWORD deviceWord, DWORD listNumber) = 0;
    virtual HRESULT SetListOfDevice() = 0;
    virtual HRESULT SetListOfList() = 0;
    virtual HRESULT SetListOfStation() = 0;
    virtual HRESULT SetListOfRegistrator() = 0;
    // 22: takes over the value filter (see CFilterUINT; null removes it), releases a caller filter,
    // and refilters an open view.
    virtual HRESULT SetFilter(CFilterUINT* filter) = 0;
    // 23: frees the value filter, releases the previous caller filter, keeps a reference of
    // `filter` (null removes it) and refilters an open view.
    virtual HRESULT SetFilterUser(IFilterUser* filter) = 0;
    // 24: refilters an open view with the filter in force: records that now pass are announced as
    // attached, those that no longer pass as detached.
    virtual HRESULT ApplyFilter() = 0;
    // 25: number of items of the view (items without record included).
    virtual HRESULT GetCount(int* out) = 0;
    // 26: record type code of the list's items; 100 without a proxy or an open list.
    virtual HRESULT GetItemType(int* out) = 0;
    // 27-38: navigation (see the header comment); 27-34 make the found item current.
    virtual HRESULT First(CDescribe** out) = 0;
    virtual HRESULT Next(CDescribe** out) = 0;
    virtual HRESULT Prev(CDescribe** out) = 0;
    virtual HRESULT Last(CDescribe** out) = 0;
    virtual HRESULT MoveTo(int index, CDescribe** out) = 0;
    virtual HRESULT SelectByKey(DWORD key, CDescribe** out) = 0;
    virtual HRESULT SelectByData(DWORD word, CDescribe** out) = 0;
    virtual HRESULT SelectByDataAux(DWORD word, CDescribe** out) = 0;
    virtual HRESULT GetAt(int index, CDescribe** out) = 0;
    virtual HRESULT FindByKey(DWORD key, CDescribe** out) = 0;
    virtual HRESULT FindByData(DWORD word, CDescribe** out) = 0;
    virtual HRESULT FindByDataAux(DWORD word, CDescribe** out) = 0;
    // 39: a new record (defaults of the list's type) at the end of the list becomes the current
    // item; it is announced as added when Uodate commits it.
    virtual HRESULT NewItem(CDescribe** out) = 0;
    // 40: adds a copy of a caller-filled record of the list's type and writes the new record's
    // identifier and list back into `record`. A record of another type changes nothing (0).
    virtual HRESULT AddNewObject(CDescribe* record) = 0;
    // 41: commits the current item's record (changed in place by the caller): every view of the
    // list hears of the change. A caller beside running data server threads edits a copy instead
    // (CopyCurrent, UpdateFrom).
    virtual HRESULT Uodate() = 0;
    // 42: deletes the current item's record from the list.
    virtual HRESULT Delete() = 0;
    // 43: bit 0 (being removed) of the current record's flags; 1 without a current record.
    virtual HRESULT IsCurrentRemoved() = 0;
    // 44: where notifications go: window, base message, word (wParam of each); (0, 0, 0) stops
    // them. Closing the view clears it.
    virtual HRESULT SetReaction(HWND window, UINT baseMessage, UINT_PTR word) = 0;
    // 45: notification mode; every bit above the low byte is replaced (ListMode* bits).
    virtual HRESULT SetMode(UINT flags) = 0;
    // 46, 47: byte offset in each record of the 32-bit word copied into an item's data (aux) word
    // when the item is made; -1 for none (the word is then 0).
    virtual HRESULT SetDataOffset(int offset) = 0;
    virtual HRESULT SetAuxOffset(int offset) = 0;
    // 48: drops the item at `index` when its record is gone: the item stays in place, empty.
    virtual HRESULT RemoveEmptyItem(int index) = 0;
    // 49-52: two words of the view itself.
    virtual HRESULT SetData(DWORD word) = 0;
    virtual HRESULT GetData(DWORD* out) = 0;
    virtual HRESULT SetDataAux(DWORD word) = 0;
    virtual HRESULT GetDataAux(DWORD* out) = 0;
    // 53-60: the caller words of the current item, or of the item at an index (ignored and read
    // as 0 outside the view).
    virtual HRESULT SetItemData(DWORD word) = 0;
    virtual HRESULT GetItemData(DWORD* out) = 0;
    virtual HRESULT SetItemDataAux(DWORD word) = 0;
    virtual HRESULT GetItemDataAux(DWORD* out) = 0;
    virtual HRESULT SetItemDataAt(int index, DWORD word) = 0;
    virtual HRESULT GetItemDataAt(int index, DWORD* out) = 0;
    virtual HRESULT SetItemDataAuxAt(int index, DWORD word) = 0;
    virtual HRESULT GetItemDataAuxAt(int index, DWORD* out) = 0;
    // 61: index of the current item (-1 when none).
    virtual HRESULT GetCurrentIndex(int* out) = 0;
    // 62-64: index of the item with that key or word, -1 when absent.
    virtual HRESULT IndexOfKey(DWORD key, int* out) = 0;
    virtual HRESULT IndexOfData(DWORD word, int* out) = 0;
    virtual HRESULT IndexOfDataAux(DWORD word, int* out) = 0;
    // 65-68: child lists and property rows of the current record.
    virtual HRESULT GetChildListCount(int* out) = 0;
    virtual HRESULT GetChildList(ChildListInfo* request) = 0;
    virtual HRESULT GetPropertyRowFlags(int row, int* out) = 0;
    virtual HRESULT GetPropertyRow(PropertyRowRequest* request) = 0;
    // 69, 70: set or clear bit 29 of the current record's flags and tell the views of the list of
    // the change; 1 when changed, 0 when it already was so or there is no current record.
    virtual HRESULT MarkCurrent() = 0;
    virtual HRESULT UnmarkCurrent() = 0;
    // 71, 72: see CListItemCursor.
    virtual HRESULT GetItem(CListItemCursor* cursor) = 0;
    virtual HRESULT SetItem(CListItemCursor* cursor) = 0;
    // 73: as IUlvoServerData::FindObject.
    virtual HRESULT FindObject(DWORD id, int kind, CDescribe** out) = 0;
    // 74: binds the component to that server data component when it is one present in the
    // calling thread's table; otherwise nothing changes.
    virtual HRESULT SetServer(IUlvoObject* server) = 0;
    // 75: the bound server's interface (no reference added), or null.
    virtual IUlvoServerData* GetServerData() = 0;
    // 76
    virtual HRESULT Reserved76() = 0;
    // 77: the last error text (Windows-1251), empty after an operation that cleared it.
    virtual CString GetLastError() = 0;
    // 78: the bound server data component itself (no reference added), or null.
    virtual IUlvoObject* GetServerObject() = 0;
    // 79, 80: edits on a copy. The data server's own threads read and write the records while a
    // client works on them, under the store's lock; a record changed in place and then committed
    // (Uodate) is changed outside that lock. CopyCurrent copies the current item's record into
    // `image` under the lock: `image` is a record of the list's kind (CDescribe::CreateDescribe of
    // GetItemType). UpdateFrom commits an edited copy under the lock: the current record takes the
    // copy's fields and its caller flags (its identifier, chain, owner, kind and the store's own
    // flag bits stay the record's) and is written as Uodate writes it; every view hears of the
    // change. Both answer 1, with a reason in GetLastError, without a current record, for a null
    // image, one of another kind or (UpdateFrom) a copy of another record; UpdateFrom also when the
    // data server refused the change or could not save it.
    //     CDescribe* copy = CDescribe::CreateDescribe(kind);
    //     if (list->SelectByKey(id, &live) == 0 && list->CopyCurrent(copy) == 0) { edit copy; list->UpdateFrom(copy); }
    virtual HRESULT CopyCurrent(CDescribe* image) = 0;
    virtual HRESULT UpdateFrom(const CDescribe* image) = 0;

    // Names other callers use for the same operations.
    HRESULT RemoveItem(int index) { return RemoveEmptyItem(index); }
    HRESULT RemoveAt(int index) { return RemoveEmptyItem(index); }
    HRESULT WriteItem(CListItemCursor* cursor) { return SetItem(cursor); }
    HRESULT GetStoredIndex(int* out) { return GetCurrentIndex(out); }

protected:
    ~IUlvoListOfItems() = default;
};
