#pragma once
// List-item proxies: the data server's end of one consumer's view of one record list. The list
// component (dataserver/store/components/listofitems.h) owns one per component; the mirrored lists
// of the station links (externlist.h) and the runtime records of the tree use them too.
//
// A proxy is a client of its list (CInterListClient, id 450): it keeps the consumer's own table of
// the list's records that pass the consumer's filter (CItemIndex: key, two caller words taken from
// the record, the record held with one reference), lets the consumer walk and edit the table by
// index, key or word, and turns the list's changes into notifications to the consumer's window
// (offsets and mode bits in dataserver/store/notifications.h; lParam the item index):
//
//   +0 re-attach  a record added to the list (appended and committed) that passes; item count + 1
//   +1 change     a record of the table changed and still passes
//   +2 delete     a record of the table was deleted: its entry stays, without record
//   +3 detach     a record of the table no longer passes: its entry stays, without record
//   +4 attach     a record entered the table (fill, refilter, or changed so that it passes)
//   +5 fill end   end of Bind (lParam 1 bound, 0 not); only with a base message above 1024
//   +7 filter end end of a refilter (lParam 0); only with a base message above 1024
//
// Deleted items (the seam with the object lists of core/lists): an item whose record went stays
// in place, without record, and the count of entries does not fall, until the consumer releases it
// (ReleaseItem) after handling +2 or +3; so indexes stay stable within one batch of notifications.
// A record that was appended and deleted before it was ever committed (a refused add) was never
// announced: it leaves the table without a word.
//
// Sending: with a send bit a notification is sent (the consumer sees the table in the state of the
// change); sends are made after the proxy's lock is left and, when the store lock is held (the
// list tells its clients under it), after the store lock is left, so a consumer may call back.
// Without a send bit it is posted, or queued in queued mode (kind 13 + offset, one base + 13 per
// batch, ListQueueContainer). A failed send or post of attach, change or detach is traced in the
// error colour with the system's text and the proxy goes on.
//
// Locks: the store lock (the list's Lock), then the proxy's counted lock; never the reverse. Every
// table change and notification decision is made under the proxy's lock. A consumer that edits the
// list through the proxy takes Lock(flags): bit 0 (kLockQuiet) holds back the notifications of its
// own edits, bit 1 (kLockAddCurrent) makes a record it adds the current entry.
//
// Threads: list notifications come on the thread that changed the list; the consumer calls from
// its own thread.
#include "dataserver/datanexus_api.h"
#include "dataserver/store/components/itemindex.h"
#include "dataserver/store/countedlock.h"
#include "dataserver/store/listfilter.h"
#include "dataserver/store/storeinterfaces.h"

#include <atomic>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

struct PropertyRowRequest;
struct ChildListInfo;
struct CListItemCursor;

// Class number of the list-item proxy and its own interface id (450 is the list client).
constexpr int kClassProxyListItem = 29;
enum : int { kIdProxyListItem = 451 };

class DATANEXUS_API CProxyListItem final : public CInterCounted<CInterListClient> {
public:
    // Lock flags (Lock).
    static constexpr std::uint32_t kLockQuiet = 1;
    static constexpr std::uint32_t kLockAddCurrent = 2;
    // A mode bit of the proxy's own low byte: notifications carry the record's key in lParam, not
    // the item index (the mirrored lists of the station links address records by handle), and an
    // item whose record went leaves the table at once.
    static constexpr std::uint32_t kModeKeyParam = 0x10;

    CProxyListItem();

    int QueryObject(int id, void** out) override;

    // ---- the list's notifications (CInterListClient)
    void OnAppend(CDescribe* rec) override;
    void OnReattach(CDescribe* rec) override;
    void OnChange(CDescribe* rec) override;
    void OnDelete(CDescribe* rec) override;
    void DetachList(CInterListItem* list) override;

    // ---- binding
    // Every bit above the low byte replaces the mode (ListMode* of notifications.h); the low byte
    // takes the proxy's own bits of `ownBits`.
    void SetMode(std::uint32_t mode);
    void SetOwnMode(std::uint32_t ownBits);
    std::uint32_t Mode() const { return m_flags.load(std::memory_order_relaxed); }
    void SetItemDataOffset(int offset);
    void SetItemDataAuxOffset(int offset);
    // Fills the table from the list and joins its clients: true when `list` is a list.
    bool Bind(CInterListItem* list);
    // Leaves the list: the reaction is cleared first (the consumer hears nothing of it).
    void Unbind();
    bool IsBound() const { return Mode() & 1u; }
    // Where notifications go; (null, 0, 0) stops them.
    void SetReaction(HWND window, UINT baseMessage, UINT_PTR word);

    // ---- filters: replacing one removes the other; refilters a bound table when it changed
    // Takes over `filter` (made with new; null removes it).
    void SetFilter(CFilterUINT* filter);
    // Keeps a reference of `filter` (null removes it).
    void SetFilterUser(IFilterUser* filter);
    void ApplyFilter();
    // Whether a record passes the filter in force.
    bool Passes(const CDescribe* rec);

    // ---- the table
    int GetCount();
    int GetItemCount();
    int GetItemType();
    int GetRecordSize();
    CInterListItem* List() const { return m_list; }

    // Navigation: the entry's record, or null (also for an entry without record); `found` tells
    // whether the position exists. First, Last, MoveTo, Next, Prev and the Select* make it current.
    CDescribe* First(bool* found = nullptr);
    CDescribe* Last(bool* found = nullptr);
    CDescribe* MoveTo(int index, bool* found = nullptr);
    CDescribe* Next(bool* found = nullptr);
    CDescribe* Prev(bool* found = nullptr);
    CDescribe* GetAt(int index, bool* found = nullptr);
    CDescribe* SelectByKey(DWORD key, int* index = nullptr);
    CDescribe* SelectByData(DWORD word, int* index = nullptr);
    CDescribe* SelectByAux(DWORD word, int* index = nullptr);
    CDescribe* FindByKey(DWORD key, int* index = nullptr);
    CDescribe* FindByData(DWORD word, int* index = nullptr);
    CDescribe* FindByAux(DWORD word, int* index = nullptr);
    CDescribe* Current();
    int CurrentIndex();

    // Caller words of entries (0 outside the table).
    bool SetItemData(int index, DWORD word, bool aux);
    DWORD GetItemData(int index, bool aux);
    DWORD EntryKey(int index);
    // Fills / writes a cursor (index -1 reads 0); whether the index was valid.
    bool GetEntry(CListItemCursor* cursor);
    bool SetEntryData(const CListItemCursor* cursor);
    // The entry without record at `index` leaves the table: its key is forgotten and the item
    // count falls; with ListModeCompact its place goes too (the entries after it move down one
    // place and the entry count falls). True when done.
    bool ReleaseItem(int index);

    // Two free words of the owner.
    DWORD m_data = 0xFFFFFFFFu;
    DWORD m_dataAux = 0xFFFFFFFFu;

    // ---- edits through the proxy (under the list's lock; the list tells every client)
    // A new record of the list's defaults at the end, made current (announced when committed).
    CDescribe* NewItem();
    // A record from a caller's image: the new record (no reference for the caller), or null with
    // the list's reason in `reason`.
    CDescribe* AddNewObject(CDescribe* image, std::string* reason);
    // Sets bit 31 of the current record and writes it; 1 when done. 0 with a reason in `reason`
    // when the change was made but the store could not save it.
    int UpdateCurrent(std::string* reason = nullptr);
    // Under the list's lock and the tree lock: copies the current record into `image` (a record
    // of the same kind, as large as the kind's record); 1 when done, 0 with a reason in `reason`.
    int CopyCurrent(CDescribe* image, std::string* reason = nullptr);
    // Under the list's lock and the tree lock: the current record takes the fields and caller
    // flags of `image`, an edited copy of it (same kind and identifier; its identity, chain and
    // the store's flag bits stay, and so does the last event of a parameter or input, which the
    // value path keeps), and is written as UpdateCurrent writes it; 1 when done, 0 with a reason
    // in `reason`.
    int UpdateCurrentFrom(const CDescribe* image, std::string* reason = nullptr);
    // Deletes the current record; 1 when done (0 and `reason` as for UpdateCurrent).
    int DeleteCurrent(std::string* reason = nullptr);
    // Sets or clears bit 29 of the current record and commits it without writing; 1 when changed.
    int SetCurrentMark(bool on);
    int ClearCurrentMark() { return SetCurrentMark(false); }
    // Bit 0 of the current record's flags; 1 without a current record.
    int IsCurrentRemoved();
    // Whether the current record is enabled (bit 29 of its flags, the record's enable flag, the
    // bit the current mark sets); 1 without a current record.
    int IsCurrentEnabled();

    // ---- the current entry against the list
    // Under the list's lock and the proxy's (with kLockAddCurrent, so that a record the list adds
    // meanwhile becomes current): the current entry's record when the list still holds that very
    // record under the entry's key; null for no current entry, an entry without record, or a
    // record the list no longer has there.
    CDescribe* RefreshCurrent();
    // Under the list's lock: makes the current entry hold the list's record of the entry's key
    // again (an entry whose record was dropped with DropItem takes it back); 1 when the entry holds
    // the list's live record afterwards, 0 without list, current entry or such a record.
    int SyncCurrent();
    // The entry at `index` lets its record go (the list's release) and the consumer hears a detach
    // (+3: sent with ListModeSendDetach, queued or posted otherwise); the entry stays, without
    // record, until ReleaseItem. 1 when it held a record.
    int DropItem(int index);

    // ---- the chain of proxies of one list (the list walks it)
    // Releases the old next proxy and holds `next` (its list-client interface), or none for null.
    void SetNextProxy(CInter* next);
    // The next proxy (no reference added), or null.
    CInterListClient* GetNextProxy() const { return m_next; }
    // Forwarded to the list with the current record (0 without list or record).
    int GetChildListCount();
    int GetChildList(ChildListInfo* request);
    int GetPropertyRowFlags(int row);
    int GetPropertyRow(PropertyRowRequest* request);
    // The list's unique-key check of the record, with what it says in `stream`.
    int Verify(CDescribe* rec, std::string& stream);

    // The consumer's hold on the list (store lock, then the proxy's lock with `flags`). Unlock
    // answers false when the store's commit at its outermost Unlock could not write the journal
    // (the change made under the hold is not safe yet).
    void Lock(std::uint32_t flags);
    bool Unlock();

    // Live proxies of the process.
    static long LiveCount();

protected:
    ~CProxyListItem() override;

private:
    struct Send {
        HWND window;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
    };
    enum class How { None, Send, Post };
    How HowFor(UINT offset, bool pass) const;
    void Notify(UINT offset, int index, DWORD key, How how, std::vector<Send>& sends);
    static void Flush(std::vector<Send>& sends);
    std::uint32_t Word(const CDescribe* rec, int offset);
    void Refilter(std::vector<Send>& sends);
    void ReleaseEntries(bool notify, std::vector<Send>& sends);
    CDescribe* Navigate(int index, bool makeCurrent, bool* found);
    void DropIfKeyed(int index);

    CCountedLock m_lock;
    CItemIndex m_table;
    CInterListItem* m_list = nullptr;
    std::atomic<std::uint32_t> m_flags{0};
    int m_dataOffset = -1;
    int m_auxOffset = -1;
    int m_itemCount = 0;
    int m_recordSize = 0;
    HWND m_window = nullptr;
    UINT m_base = 0;
    UINT_PTR m_word = 0;
    CFilterUINT* m_filter = nullptr;
    IFilterUser* m_user = nullptr;
    int m_lockDepth = 0;
    CInterListClient* m_next = nullptr; // held with one reference
};

// The private heap of list proxies (4 KB, growable).
DATANEXUS_API CInterHeap& ProxyListItemHeap();
