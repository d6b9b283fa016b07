#pragma once
// Mirrored record lists. Over a link the two data servers keep record lists in step: a list of
// one station is mirrored at the other; records added, attached, changed or deleted on one side
// are sent as list items (class 4) and applied on the other. One ExternListRegistry per link and
// side (owned by the server registration link on the outgoing side, by the passive-side worker on
// the incoming side) holds one ExternListEntry per mirrored list.
//
// The exchange on an open link: the side that opened sends ListOpen; the other opens its local
// list and answers ListOpened; the opener asks ListRequestAll; the answering side sends each
// record as ExternAttach (answered with RecordAttached) and then ListEnd; the opener confirms with
// ListEndConfirmed, cleans up what the far side no longer has (when erasing is enabled) and is
// ready; from then on both sides forward their local adds, changes and deletes. The answering side
// forwards them from the moment it has sent its records, not only once the confirmation is back: a
// record added or changed while the confirmation travels would otherwise never reach the far side
// (the items follow ListEnd on the same level, so the far side applies them after its clean-up).
// ListOpened goes on level 0 of the channel, every other list item on level 1.
//
// The local list is reached through IExternList, the narrow part of a list proxy (list-item
// proxies of the list component) that an entry needs: its records by handle and by key, adding,
// committing and deleting under its lock, a far handle kept per record, and notifications of the
// changes that others made (window messages base + offset, queued in the list container). The list
// component's proxy answers it; tests answer it with a small fake.
//
// What a far side may do (checked before anything is applied):
//   - open only the lists that links mirror (parameters, stations, interface devices, user
//     groups), through a ListOpen whose sender owner matches the link's far owner; its transit
//     part, key position and filter must lie inside the list's records;
//   - write records only through entries of the link, images no longer than the entry's transit
//     part, and only records that pass the entry's filter (a far side cannot put records of
//     another station into a list, nor change ones outside what it mirrors);
//   - a changed image whose key is not the record's key is refused (a stale record handle).
// "No far handle" is kNoFarHandle on every path (the Windows design used both 0xFFFF and -1).
//
// Threads: every registry operation runs on its owner's thread; the lists tell their changes on
// whatever thread changed them, through the owner's window.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/store/listfilter.h"
#include "runtime/records/gid.h"

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

class CDescribe;

constexpr DWORD kNoFarHandle = 0xFFFFFFFFu;

// The local list as an extern list entry sees it.
class DATANEXUS_API IExternList {
public:
    virtual ~IExternList() = default;

    // Where the changes others make go: the list container's queue of (window, base + 13), each
    // entry {word, 13 + offset, record handle}: offset 0 a record was added (committed), 1
    // changed, 2 deleted, 4 entered the view. Changes made through this list are not told to it.
    virtual void SetReaction(HWND window, UINT base, UINT_PTR word) = 0;
    // Records that fail the filter are neither walked nor told.
    virtual void SetFilter(const CFilterUINT& filter) = 0;
    virtual unsigned RecordSize() = 0;
    virtual int ItemType() = 0;
    // The list's interface name (traces).
    virtual std::string Name() = 0;

    // The list's lock, held around every change made through it.
    virtual void Lock() = 0;
    virtual void Unlock() = 0;

    // Records (no reference; valid while the list holds them and the caller holds the lock).
    virtual CDescribe* FindByHandle(DWORD handle) = 0;
    // The record whose word at `keyPosition` is `key`.
    virtual CDescribe* FindByKey(DWORD key, unsigned keyPosition) = 0;
    virtual DWORD HandleOf(const CDescribe* record) = 0;
    // Every record that passes the filter, in list order.
    virtual void ForEach(const std::function<void(CDescribe*)>& each) = 0;
    // A new record made from `image` (a whole record of the list's type), or null (refused).
    virtual CDescribe* Add(CDescribe* image) = 0;
    // Writes the record and tells the list's other clients; 1 when done.
    virtual int Commit(CDescribe* record) = 0;
    virtual int Delete(CDescribe* record) = 0;
    // Whether the list would take the record (the proxy's check; the filter at least).
    virtual bool Check(const CDescribe* record) = 0;

    // The far handle kept for a record handle of this view (kNoFarHandle when none); kept after
    // the record went, until set to kNoFarHandle.
    virtual DWORD FarHandle(DWORD record) = 0;
    virtual void SetFarHandle(DWORD record, DWORD far) = 0;
};

class DATANEXUS_API IExternListSource {
public:
    // A new view of the list of that identifier, or null when it is not open.
    virtual std::unique_ptr<IExternList> OpenList(const CGID_List& list) = 0;

protected:
    ~IExternListSource() = default;
};

// The list source of the data server (set by the owner of the record store; null: none).
DATANEXUS_API void SetExternListSource(IExternListSource* source);
DATANEXUS_API IExternListSource* ExternListSource();

// Whether erasing is enabled: the data server's process-wide erase switch (set from the project's
// erase setting: not empty and holding no "<disable>"; CStoreHooks::eraseEnabled).
DATANEXUS_API bool ExternEraseEnabled();

class ExternListRegistry;

struct DATANEXUS_API ExternListEntry {
    CGID_List localList;
    CGID_List farList;
    DWORD farEntry = 0;            // the far side's entry handle, 0 when unknown
    std::unique_ptr<IExternList> view;
    DWORD handle = 0;              // this entry's handle (handle table)
    unsigned transitOffset = 0;
    unsigned transitLength = 0;
    DWORD option = 0;
    unsigned keyPosition = 0;
    CFilterUINT filter;
    DWORD farStation = 0;          // whose records the clean-up may delete; 0 for far-opened entries
    std::vector<unsigned char> work;
    bool ready = false;            // the full list has been exchanged
    bool sentAll = false;          // this side sent its whole list: later local changes follow it
    bool farOpened = false;        // made by a far ListOpen; deleted when closed
    int mode = 0;                  // 0 normal; 1 receive only; 2 the applied record's folder word -1
};

class DATANEXUS_API ExternListRegistry {
public:
    ExternListRegistry() = default;
    ~ExternListRegistry();
    ExternListRegistry(const ExternListRegistry&) = delete;
    ExternListRegistry& operator=(const ExternListRegistry&) = delete;

    // The owner's window and base message (1124), the list source, the link.
    void Setup(HWND window, UINT base, IExternListSource* source, LinkRecordPtr link);
    // A new entry, opened (below); null when it cannot be opened.
    ExternListEntry* OpenLocal(const CGID_List& local, const CGID_List& far, unsigned transitOffset,
                               unsigned transitLength, DWORD option, unsigned keyPosition, const CFilterUINT& filter,
                               DWORD farStation, int mode);
    void ReopenAll();
    // Both handles stored; every entry opened at the far side (ListOpen).
    void OpenAllAtFar(DWORD ownOwner, DWORD farOwner);
    // The link went: ListClose where it can still go; far handles forgotten.
    void CloseAll();
    void ReleaseAll();
    void DestroyAll();
    // One received class-4 item.
    void ReceiveListItem(const CItemHead* item);
    // The owner's handlers of its lists' notifications (word = entry handle, record handle).
    void OnLocalAdd(UINT_PTR word, DWORD record);
    void OnLocalChange(UINT_PTR word, DWORD record);
    void OnLocalDelete(UINT_PTR word, DWORD record);
    // The batch message (base + 13, lParam the queue) of the owner's window; `closing` drops it.
    void OnQueuedNotifications(LPARAM queue, bool closing);
    bool HasEntry(UINT_PTR word);

    // The far side's owner handle from its registration: the first ListOpen must carry it.
    void SetExpectedFarOwner(DWORD owner) { m_expectedFarOwner = owner; }
    // The word the far side's owner handle is kept in (the network proxies send to it).
    const std::atomic<DWORD>* FarOwnerPlace() const { return &m_farOwner; }
    DWORD FarOwner() const { return m_farOwner.load(); }
    DWORD OwnOwner() const { return m_ownOwner.load(); }
    // Entries (tests): whether each is ready.
    std::vector<const ExternListEntry*> Entries() const;

private:
    ExternListEntry* FindEntry(DWORD handle);
    bool OpenEntry(ExternListEntry& e);
    void FreeEntry(ExternListEntry* e);
    bool Send(int level, CItemHead* item);
    bool ChannelOpen();
    // Key of an image (key position less transit offset), false when the image does not hold it.
    bool KeyOfImage(const ExternListEntry& e, const unsigned char* image, std::uint32_t length, DWORD* key);
    bool KeyOfRecord(const ExternListEntry& e, const CDescribe* record, DWORD* key);
    // Copies the image into the record at the transit offset; false (nothing done) when equal.
    bool ApplyImage(ExternListEntry& e, CDescribe* record, const unsigned char* image, std::uint32_t length, bool force);
    bool CheckImage(ExternListEntry& e, const unsigned char* image, std::uint32_t length);
    // The image length an item may carry for the entry (adapted and traced when shorter).
    std::uint32_t AdaptLength(ExternListEntry& e, std::uint32_t operation, std::uint32_t declared);
    void SendImage(ExternListEntry& e, std::uint32_t operation, std::uint32_t word, CDescribe* record);
    void CleanUp(ExternListEntry& e);
    void ReceiveOpen(const CItemHead* item);

    HWND m_window = nullptr;
    UINT m_base = 0;
    IExternListSource* m_source = nullptr;
    LinkRecordPtr m_link;
    std::atomic<DWORD> m_ownOwner{0};
    std::atomic<DWORD> m_farOwner{0};
    DWORD m_expectedFarOwner = 0;
    std::list<ExternListEntry*> m_entries;
};

// Whether a list identifier names a list that links mirror (parameters, stations, interface
// devices, user groups), after it was corrected to this station.
DATANEXUS_API bool IsMirroredList(const CGID_List& list);
