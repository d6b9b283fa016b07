// Mirrored record lists: the registry of a link and its entries.
#include "dataserver/net/externlist.h"

#include "dataserver/net/chanal.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/packet.h"
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/handletable.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"

#include <algorithm>
#include <atomic>
#include <cstring>

using namespace netpacket;
using runtime::detail::cp1251;

namespace {

// Keeps record lists alike on the two data servers of a link, through one registry per link and
// one entry per list. The opening side sends ListOpen, the far side makes its own entry and
// answers ListOpened, and the opener then requests all records; they come as ExternAttach images,
// closed by ListEnd and its confirmation. Records are first matched by a key inside the image,
// then each side stores the other's handle for the record and uses it for later changes and
// deletes. Local list notifications are sent on once an entry is ready or has sent all its
// records. Views are locked around record access, and far handles hold for one session.
std::atomic<IExternListSource*> gSource{nullptr};

// Counts every entry of the registry, but is tested in ReceiveOpen alone: it bounds what the far
// side can open, not OpenLocal.
constexpr std::size_t kMaxEntries = 32;
constexpr DWORD kRuntimeObjectWait = 5000; // ms for a deleted record's runtime object to go
constexpr unsigned kRecordHead = sizeof(CDescribe);

DWORD wordAt(const void* base, unsigned offset)
{
    // Copied rather than read through a pointer, because the offset need not be aligned for a
    // DWORD.
    DWORD w = 0;
    std::memcpy(&w, static_cast<const char*>(base) + offset, 4);
    return w;
}

// Holds the list's lock for a scope.
class ViewLock {
public:
    explicit ViewLock(IExternList& view) : m_view(view) { m_view.Lock(); }
    ~ViewLock() { m_view.Unlock(); }
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;

private:
    IExternList& m_view;
};

} // namespace

void SetExternListSource(IExternListSource* source) { gSource.store(source); }
IExternListSource* ExternListSource() { return gSource.load(); }

bool ExternEraseEnabled() { return StoreHooks().eraseEnabled.load(); }

// The lists a far side may open here; ReceiveOpen refuses the others before any entry is made.
bool IsMirroredList(const CGID_List& list)
{
    return list == CGID_List::GetGID_ListOfParameter() || list == CGID_List::GetGID_ListOfStation() ||
           list == CGID_List::GetGID_ListOfIUDevice() || list == CGID_List::GetGID_ListOfGroupUser();
}

// ======================================================================= registry

ExternListRegistry::~ExternListRegistry() { DestroyAll(); }

void ExternListRegistry::Setup(HWND window, UINT base, IExternListSource* source, LinkRecordPtr link)
{
    m_window = window;
    m_base = base;
    m_source = source;
    m_link = std::move(link);
}

std::vector<const ExternListEntry*> ExternListRegistry::Entries() const
{
    // A snapshot of the pointers: it owns nothing, and a pointer in it dangles once its entry is
    // freed.
    return std::vector<const ExternListEntry*>(m_entries.begin(), m_entries.end());
}

ExternListEntry* ExternListRegistry::FindEntry(DWORD handle)
{
    if (!handle)
        return nullptr;
    // The handle comes from an item or a notification, so finding a pointer in the table is not
    // enough. It must also be an entry of this registry; the pointer is compared, not followed,
    // until that is known.
    auto* e = static_cast<ExternListEntry*>(win::HandleTable::getPointer(handle, win::ObjectKind::Pointer));
    if (!e || std::find(m_entries.begin(), m_entries.end(), e) == m_entries.end())
        return nullptr;
    return e;
}

bool ExternListRegistry::HasEntry(UINT_PTR word) { return FindEntry(static_cast<DWORD>(word)) != nullptr; }

bool ExternListRegistry::ChannelOpen()
{
    if (!m_link)
        return false;
    CInter* channel = m_link->Channel();
    if (!channel)
        return false;
    const bool open = static_cast<CChanalSocket*>(channel)->GetState() == 2;
    channel->ReleaseObject();
    return open;
}

// Takes over the item in every outcome: it is freed here when the link has no channel, and
// otherwise belongs to PutOutgoing even if refused. Callers must not touch it afterwards.
bool ExternListRegistry::Send(int level, CItemHead* item)
{
    CInter* channel = m_link ? m_link->Channel() : nullptr;
    if (!channel) {
        FreeItem(&item);
        return false;
    }
    const bool queued = static_cast<CChanalSocket*>(channel)->PutOutgoing(level, item) != 0;
    channel->ReleaseObject();
    return queued;
}

// Makes an entry for a list this side wants mirrored. ListOpen is not sent from here but by
// OpenAllAtFar, once the far owner is known. Null when the list cannot be opened, with the entry
// already freed.
ExternListEntry* ExternListRegistry::OpenLocal(const CGID_List& local, const CGID_List& far, unsigned transitOffset,
                                               unsigned transitLength, DWORD option, unsigned keyPosition,
                                               const CFilterUINT& filter, DWORD farStation, int mode)
{
    auto* e = new ExternListEntry;
    e->localList = local;
    e->farList = far;
    e->transitOffset = transitOffset;
    e->transitLength = transitLength;
    e->option = option;
    e->keyPosition = keyPosition;
    e->filter = filter;
    e->farStation = farStation;
    e->mode = mode;
    // The handle must exist before OpenEntry, which gives it to the view as the word that its
    // notifications bring back.
    e->handle = win::HandleTable::addPointer(e, win::ObjectKind::Pointer);
    m_entries.push_front(e);
    if (!OpenEntry(*e)) {
        FreeEntry(e);
        return nullptr;
    }
    return e;
}

bool ExternListRegistry::OpenEntry(ExternListEntry& e)
{
    // An entry made by ReceiveOpen arrives with its view opened and its reaction set, so this part
    // is skipped for it.
    if (!e.view) {
        if (!m_source)
            return false;
        e.view = m_source->OpenList(e.localList);
        if (!e.view) {
            nettrace::Common("OpenLocal", nettrace::kError);
            return false;
        }
        e.view->SetReaction(m_window, m_base, e.handle);
        e.view->SetFilter(e.filter);
    }
    const unsigned size = e.view->RecordSize();
    // Cuts the transit part to the record: with records of 700 bytes, offset 600 and length 200
    // leave 100. An offset past the end gives 0 instead of wrapping around.
    const unsigned room = size > e.transitOffset ? size - e.transitOffset : 0;
    e.transitLength = std::min(e.transitLength, room);
    e.work.assign(e.transitLength, 0);
    // Only an entry the far side asked for is answered; this answer tells the far side the handle
    // under which it must address the entry.
    if (e.farOpened && ChannelOpen())
        Send(0, BuildListOpened(m_farOwner, e.farEntry, e.handle));
    return true;
}

void ExternListRegistry::FreeEntry(ExternListEntry* e)
{
    m_entries.remove(e);
    // The reaction is switched off while the handle is still valid, so the view stops naming this
    // entry before the handle and the entry go.
    if (e->view)
        e->view->SetReaction(nullptr, 0, 0);
    win::HandleTable::remove(e->handle);
    delete e;
}

void ExternListRegistry::ReopenAll()
{
    // Entries that still have a view are left alone, so this serves to reopen what ReleaseAll let
    // go, and an entry that fails again simply stays without a view.
    for (ExternListEntry* e : std::vector(m_entries.begin(), m_entries.end()))
        if (!e->view)
            OpenEntry(*e);
}

void ExternListRegistry::OpenAllAtFar(DWORD ownOwner, DWORD farOwner)
{
    m_ownOwner = ownOwner;
    m_farOwner = farOwner;
    for (ExternListEntry* e : m_entries) {
        // The far entry and both flags belong to the previous session. Until the new ListOpened
        // and the exchange of records, local changes of this entry are not sent.
        e->farEntry = 0;
        e->ready = e->sentAll = false;
        if (!e->view || !ChannelOpen())
            continue;
        Send(1, BuildListOpen(farOwner, ownOwner, e->farList.GIdDevice(), e->farList.LIdList(), e->keyPosition, e->handle,
                              e->transitOffset, e->transitLength, e->option, e->filter.value, e->filter.mask,
                              e->filter.offset));
        IExternList& view = *e->view;
        ViewLock hold(view);
        // Handles from the previous session may name other records or none at the far side. With
        // all of them cleared, a record without a far handle at ListEnd is one the far side did
        // not send, which is what CleanUp relies on.
        view.ForEach([&view](CDescribe* r) { view.SetFarHandle(view.HandleOf(r), kNoFarHandle); });
    }
}

// Ends the session but keeps entries and views. ListClose goes only for entries whose far handle
// is known; the local state is reset even when the channel is closed and nothing can be sent.
void ExternListRegistry::CloseAll()
{
    const bool open = ChannelOpen();
    for (ExternListEntry* e : m_entries) {
        if (e->farEntry && open)
            Send(1, BuildListClose(m_farOwner, e->farEntry));
        if (e->view) {
            IExternList& view = *e->view;
            ViewLock hold(view);
            view.ForEach([&view](CDescribe* r) { view.SetFarHandle(view.HandleOf(r), kNoFarHandle); });
        }
        e->farEntry = 0;
        e->ready = e->sentAll = false;
    }
}

// Gives the views back but keeps the entries, so ReopenAll can open them again. Clearing the far
// owner lets the next ListOpen name a new one.
void ExternListRegistry::ReleaseAll()
{
    for (ExternListEntry* e : m_entries) {
        e->farEntry = 0;
        e->ready = e->sentAll = false;
        if (e->view) {
            e->view->SetReaction(nullptr, 0, 0);
            e->view.reset();
        }
    }
    m_ownOwner = 0;
    m_farOwner = 0;
}

void ExternListRegistry::DestroyAll()
{
    // FreeEntry takes the entry out of the list itself, so the loop restarts from the front
    // instead of holding an iterator.
    while (!m_entries.empty())
        FreeEntry(m_entries.front());
}

bool ExternListRegistry::KeyOfImage(const ExternListEntry& e, const unsigned char* image, std::uint32_t length, DWORD* key)
{
    if (e.keyPosition < e.transitOffset)
        return false;
    // The key position counts from the start of the record, the image from transitOffset: key 340
    // with offset 300 is read at bytes 40 to 43, so the image needs at least 44 bytes.
    const unsigned at = e.keyPosition - e.transitOffset;
    if (at + 4 > length)
        return false;
    std::memcpy(key, image + at, 4);
    return true;
}

bool ExternListRegistry::KeyOfRecord(const ExternListEntry& e, const CDescribe* record, DWORD* key)
{
    if (!record || !e.view || e.keyPosition + 4 > e.view->RecordSize())
        return false;
    *key = wordAt(record, e.keyPosition);
    return true;
}

// Settles the entry on the shorter of the two sides' lengths. With 200 here, a declared 180 lowers
// the entry to 180 for good, also for the images sent from here; a later declared 200 is then cut
// to 180. The length never grows back while the entry lives without a new assignment.
std::uint32_t ExternListRegistry::AdaptLength(ExternListEntry& e, std::uint32_t operation, std::uint32_t declared)
{
    if (declared >= e.transitLength)
        return e.transitLength;
    char text[256];
    const std::string name = e.view ? e.view->Name() : std::string();
    std::snprintf(text, sizeof text, "%u%s%s%s%u%s%u", operation, cp1251(u8":список объектов ").data(), name.c_str(),
                  cp1251(u8" адаптировал длину транзита с ").data(), e.transitLength, cp1251(u8" до ").data(), declared);
    nettrace::Common(text, nettrace::kError);
    // A key outside the shortened part is reported but does not stop the shortening; KeyOfImage
    // then fails, and images of this entry can no longer be matched by key or add records.
    if (e.keyPosition < e.transitOffset || e.keyPosition + 4 > e.transitOffset + declared) {
        std::snprintf(text, sizeof text, "%u%s%s%s%u%s%u", operation, cp1251(u8":список объектов ").data(), name.c_str(),
                      cp1251(u8" длина транзита ").data(), declared, cp1251(u8" меньше позиции ключа ").data(),
                      e.keyPosition);
        nettrace::Common(text, nettrace::kError);
    }
    e.transitLength = declared;
    return declared;
}

bool ExternListRegistry::ApplyImage(ExternListEntry& e, CDescribe* record, const unsigned char* image,
                                    std::uint32_t length, bool force)
{
    const unsigned size = e.view->RecordSize();
    if (e.transitOffset >= size)
        return false;
    // Bounded by what the item carries, by the agreed length and by the room left in the record,
    // whichever is least.
    const std::uint32_t n = std::min<std::uint32_t>({length, e.transitLength, size - e.transitOffset});
    auto* at = reinterpret_cast<unsigned char*>(record) + e.transitOffset;
    // An equal image answers false and the caller commits nothing. That also ends an echo: a
    // change sent back by the other side finds its bytes already here.
    if (!force && std::memcmp(at, image, n) == 0)
        return false;
    std::memcpy(at, image, n);
    auto* bytes = reinterpret_cast<char*>(record);
    // In mode 1 the text at 72 moves to 432 and the text at 132 moves to 72. The first may run up
    // to 255 bytes, across 132, so it is copied out before anything is overwritten. The zeroed
    // buffers and the cleared fields keep both results terminated.
    if (e.mode == 1 && size >= 432 + 256) {
        char text[256] = {};
        std::memcpy(text, bytes + 72, std::min<std::size_t>(255, size - 72));
        text[255] = 0;
        std::memset(bytes + 432, 0, 256);
        std::memcpy(bytes + 432, text, strnlen(text, 255));
        char shortText[60] = {};
        std::memcpy(shortText, bytes + 132, 59);
        std::memset(bytes + 72, 0, 60);
        std::memcpy(bytes + 72, shortText, strnlen(shortText, 59));
    }
    // In modes 1 and 2 the four bytes at 688 are set to all ones, whatever the image brought for
    // them.
    if ((e.mode == 1 || e.mode == 2) && size >= 692) {
        const DWORD none = 0xFFFFFFFFu;
        std::memcpy(bytes + 688, &none, 4);
    }
    return true;
}

// Tries an image on a throwaway record before anything is added to the list. It is used only when
// no record matches, so with the migration setting above 2 new parameters are refused while known
// ones still take changes.
bool ExternListRegistry::CheckImage(ExternListEntry& e, const unsigned char* image, std::uint32_t length)
{
    const int type = e.view->ItemType();
    if (type == IDI_EDescribeOfParameter && project::GetMigrationTospRelay() > 2)
        return false;
    CDescribe* record = CDescribe::CreateDescribe(static_cast<EInterface>(type));
    // True here adds nothing by itself: the caller creates its own record next and gives up if
    // that fails too.
    if (!record)
        return true;
    const unsigned size = CDescribe::SizeOf(static_cast<EInterface>(type));
    if (e.transitOffset < size)
        std::memcpy(reinterpret_cast<char*>(record) + e.transitOffset, image,
                    std::min<std::uint32_t>({length, e.transitLength, size - e.transitOffset}));
    const bool ok = e.view->Check(record);
    CDescribe::ReleaseDescribe(record);
    return ok;
}

// Sends the transit part of a record. For ExternChange `word` is the far side's handle of the
// record, for the other operations it is the handle on this side. The caller holds the view's
// lock, and the length was cut to the record by OpenEntry.
void ExternListRegistry::SendImage(ExternListEntry& e, std::uint32_t operation, std::uint32_t word, CDescribe* record)
{
    const auto* image = reinterpret_cast<const unsigned char*>(record) + e.transitOffset;
    Send(1, BuildListImage(operation, m_farOwner, e.farEntry, word, image, e.transitLength));
}

void ExternListRegistry::ReceiveOpen(const CItemHead* item)
{
    if (!ItemCovers(item, sizeof(ListOpenItem)))
        return;
    const auto i = ReadItem<ListOpenItem>(item);
    if (m_farOwner == 0) {
        // The first ListOpen names the far owner (it must be the one the registration named).
        if (!i.senderOwner || (m_expectedFarOwner && i.senderOwner != m_expectedFarOwner))
            return;
        m_farOwner = i.senderOwner;
        m_ownOwner = item->address;
    } else if (i.senderOwner != m_farOwner) {
        return;
    }
    CGID_List list(i.listDevice, i.listNumber);
    list.CorrectUser();
    char text[200];
    if (!IsMirroredList(list)) {
        std::snprintf(text, sizeof text, "ListOpen refused: the list %s is not one that links mirror",
                      CString(list).GetString());
        nettrace::Common(text, nettrace::kError);
        return;
    }
    if (m_entries.size() >= kMaxEntries)
        return;
    // A repeated ListOpen for the same far entry is dropped, so one far entry does not get two
    // entries here.
    for (const ExternListEntry* e : m_entries)
        if (e->farOpened && e->farEntry == i.senderEntry)
            return; // opened already
    auto* e = new ExternListEntry;
    e->localList = list;
    e->farList = CGID_List();
    e->transitOffset = i.transitOffset;
    e->transitLength = i.transitLength;
    e->option = i.option;
    e->keyPosition = i.keyPosition;
    e->filter = CFilterUINT{i.filterValue, i.filterMask, i.filterOffset};
    // This side knows the far entry from the start; the opening side learns its counterpart from
    // ListOpened.
    e->farEntry = i.senderEntry;
    e->farOpened = true;
    e->handle = win::HandleTable::addPointer(e, win::ObjectKind::Pointer);
    m_entries.push_front(e);
    // The far side's words are bounded by the list's records before the entry is opened: the
    // transit part never covers the record head, the key and the filter lie inside a record.
    bool sound = m_source != nullptr;
    if (sound) {
        e->view = m_source->OpenList(list);
        if (!e->view) {
            sound = false;
        } else {
            const unsigned size = e->view->RecordSize();
            sound = e->transitOffset >= kRecordHead && e->transitOffset < size && e->keyPosition >= kRecordHead &&
                    e->keyPosition + 4 <= size && (e->filter.mask == 0 || e->filter.offset + 4 <= size);
            // OpenEntry sets the reaction and filter only for views it opens itself, so they are
            // set here, after the far side's offsets passed the checks.
            if (sound) {
                e->view->SetReaction(m_window, m_base, e->handle);
                e->view->SetFilter(e->filter);
            }
        }
    }
    // A refusal sends nothing back: the far side gets no ListOpened and its entry stays without a
    // far handle.
    if (!sound || !OpenEntry(*e)) {
        std::snprintf(text, sizeof text, "ListOpen refused for the list %s", CString(list).GetString());
        nettrace::Common(text, nettrace::kError);
        FreeEntry(e);
    }
}

void ExternListRegistry::ReceiveListItem(const CItemHead* item)
{
    std::uint32_t op = 0;
    if (!ItemOperation(item, &op) || !ItemCovers(item, sizeof(ListItemHead)))
        return;
    if (op == ListOpen) {
        ReceiveOpen(item);
        return;
    }
    ExternListEntry* e = FindEntry(ReadItem<ListItemHead>(item).entry);
    if (!e || op > ExternFreeChange)
        return;
    // An entry whose view was released can still be closed, but nothing else can be done with it.
    if (!e->view && op != ListClose && op != ListCloseOld)
        return;
    // Only computed here; the bytes behind it are read after imageOf has shown that the item holds
    // them.
    const auto* image = reinterpret_cast<const unsigned char*>(item) + sizeof(ListImageItem);
    // The image an item carries: its declared length, bounded by the item.
    auto imageOf = [&](std::uint32_t* length) {
        if (!ItemCovers(item, sizeof(ListImageItem)))
            return false;
        const auto i = ReadItem<ListImageItem>(item);
        // Compared by subtraction, which cannot wrap because ItemCovers was asked first; adding a
        // huge declared length to the head size could.
        if (i.imageLength > item->length - sizeof(ListImageItem))
            return false;
        *length = AdaptLength(*e, op, i.imageLength);
        return true;
    };
    switch (op) {
    case ListOpened:
        if (!ItemCovers(item, sizeof(ListOpenedItem)))
            return;
        e->farEntry = ReadItem<ListOpenedItem>(item).senderEntry;
        Send(1, BuildListRequestAll(m_farOwner, e->farEntry));
        return;
    case ListClose:
    case ListCloseOld:
        e->farEntry = 0;
        e->ready = e->sentAll = false;
        // An entry the far side opened goes with its ListClose; one opened here stays and can be
        // opened at the far side again by OpenAllAtFar.
        if (e->farOpened)
            FreeEntry(e);
        return;
    case ExternChange: {
        std::uint32_t n = 0;
        if (!imageOf(&n))
            return;
        IExternList& view = *e->view;
        ViewLock hold(view);
        // The far side addresses the record by the handle it learned from this side, so a handle
        // that finds nothing is a record already gone and the change is dropped.
        CDescribe* record = view.FindByHandle(ReadItem<ListImageItem>(item).record);
        if (!record)
            return;
        DWORD imageKey = 0, recordKey = 0;
        if (KeyOfImage(*e, image, n, &imageKey) && KeyOfRecord(*e, record, &recordKey) && imageKey != recordKey)
            return; // a stale handle names another record now
        // The image is checked in place, inside the record, so the whole record is saved first; a
        // refused change is undone byte for byte and never committed.
        std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(record),
                                          reinterpret_cast<unsigned char*>(record) + view.RecordSize());
        if (!ApplyImage(*e, record, image, n, false))
            return;
        if (!view.Check(record)) {
            std::memcpy(record, before.data(), before.size());
            return;
        }
        view.Commit(record);
        return;
    }
    case ExternAttach:
    case ExternAdd:
    case ExternFreeChange: {
        std::uint32_t n = 0;
        if (!imageOf(&n))
            return;
        if (op == ExternFreeChange && !ChannelOpen())
            return;
        const DWORD senderRecord = ReadItem<ListImageItem>(item).record;
        DWORD key = 0;
        const bool hasKey = KeyOfImage(*e, image, n, &key);
        IExternList& view = *e->view;
        ViewLock hold(view);
        // The sender does not know this side's handle yet, so the record is looked for by key.
        CDescribe* record = hasKey ? view.FindByKey(key, e->keyPosition) : nullptr;
        bool changed = false;
        if (!record) {
            // ExternFreeChange may update a record but not create one; ExternAttach and ExternAdd
            // create it when the image holds the key and passes the check.
            if (op == ExternFreeChange || !hasKey || !CheckImage(*e, image, n))
                return;
            CDescribe* fresh = CDescribe::CreateDescribe(static_cast<EInterface>(view.ItemType()));
            if (!fresh)
                return;
            const unsigned size = CDescribe::SizeOf(static_cast<EInterface>(view.ItemType()));
            std::memcpy(reinterpret_cast<char*>(fresh) + e->transitOffset, image,
                        std::min<std::uint32_t>({n, e->transitLength, size - e->transitOffset}));
            const int type = view.ItemType();
            // Set before Add, so the list receives a record already enabled, and again below after
            // the image has been written over it.
            if (type == IDI_EDescribeOfParameter || type == IDI_EDescribeOfIUDevice)
                fresh->status |= CDescribe::StatusEnableWork;
            record = view.Add(fresh);
            CDescribe::ReleaseDescribe(fresh);
            if (!record)
                return;
            // Forced because the new record was built from these same bytes: an unforced call
            // could find them equal and skip the field changes of modes 1 and 2.
            ApplyImage(*e, record, image, n, true);
            if (type == IDI_EDescribeOfParameter || type == IDI_EDescribeOfIUDevice)
                record->status |= CDescribe::StatusEnableWork;
            changed = true;
        } else {
            std::vector<unsigned char> before(reinterpret_cast<unsigned char*>(record),
                                              reinterpret_cast<unsigned char*>(record) + view.RecordSize());
            changed = ApplyImage(*e, record, image, n, false);
            if (changed && !view.Check(record)) {
                std::memcpy(record, before.data(), before.size());
                return;
            }
        }
        // Stored before the commit, so the change notification that follows finds the far handle
        // and goes out as ExternChange rather than ExternFreeChange.
        view.SetFarHandle(view.HandleOf(record), senderRecord);
        // The answer returns the sender's handle first and ours second, and is queued ahead of
        // anything the commit brings about. ExternFreeChange gets no answer.
        if (op == ExternAttach)
            Send(1, BuildRecordAttached(m_farOwner, e->farEntry, senderRecord, view.HandleOf(record)));
        else if (op == ExternAdd)
            Send(1, BuildRecordAdded(m_farOwner, e->farEntry, senderRecord, view.HandleOf(record)));
        if (changed)
            view.Commit(record);
        return;
    }
    case RecordAttached:
    case RecordAdded: {
        if (!ItemCovers(item, sizeof(ListRecordPairItem)))
            return;
        const auto i = ReadItem<ListRecordPairItem>(item);
        IExternList& view = *e->view;
        ViewLock hold(view);
        // The first handle is this side's own, sent out with the image; the record may have been
        // deleted meanwhile, and then there is nothing to pair.
        if (view.FindByHandle(i.first))
            view.SetFarHandle(i.first, i.second);
        return;
    }
    case RecordDelete: {
        if (!ItemCovers(item, sizeof(ListRecordItem)) || !ExternEraseEnabled())
            return;
        const DWORD handle = ReadItem<ListRecordItem>(item).record;
        IExternList& view = *e->view;
        view.Lock();
        CDescribe* record = view.FindByHandle(handle);
        if (!record || !view.Check(record)) {
            view.Unlock();
            return;
        }
        // An enabled record is first disabled and committed, and deleted only after its runtime
        // object has let go.
        if (record->status & CDescribe::StatusEnableWork) {
            record->status &= ~CDescribe::StatusEnableWork;
            view.Commit(record);
            view.Unlock();
            // The record's runtime object goes once the disabled record was seen; waited for a
            // bounded time (it may never go while the data server closes).
            const ULONGLONG until = GetTickCount64() + kRuntimeObjectWait;
            // The lock is given up between looks, so others can work on the record. It is searched
            // by handle each time, because a pointer from before the unlock may no longer be
            // valid. The calling thread is held for about five seconds at most.
            for (;;) {
                view.Lock();
                record = view.FindByHandle(handle);
                const bool gone = !record || !(record->status & CDescribe::StatusWork);
                view.Unlock();
                if (gone || GetTickCount64() > until)
                    break;
                Sleep(1);
            }
            view.Lock();
            record = view.FindByHandle(handle);
            // After the wait ran out the record stays in the list, disabled but not deleted, and
            // keeps its far handle.
            if (record && (record->status & CDescribe::StatusWork)) {
                nettrace::Common("RecordDelete: the runtime object of the record did not go; not deleted", nettrace::kError);
                view.Unlock();
                return;
            }
        }
        if (record)
            view.Delete(record);
        // With the far handle forgotten, a delete notification handled after this sends no
        // RecordDelete back to the side that asked for the deletion.
        view.SetFarHandle(handle, kNoFarHandle);
        view.Unlock();
        return;
    }
    case ListRequestAll: {
        IExternList& view = *e->view;
        std::vector<DWORD> handles;
        {
            ViewLock hold(view);
            view.ForEach([&](CDescribe* r) {
                const DWORD h = view.HandleOf(r);
                // Every pairing starts anew; the RecordAttached answers fill the far handles in
                // again, one record at a time.
                view.SetFarHandle(h, kNoFarHandle);
                SendImage(*e, ExternAttach, h, r);
            });
        }
        // Queued at the same level as the images and after them, so the far side has been sent
        // every record before it is told of the end.
        Send(1, BuildListEnd(m_farOwner, e->farEntry));
        // From here local changes are sent without waiting for ListEndConfirmed, so a change made
        // just after the walk is not lost.
        e->sentAll = true;
        return;
    }
    case ListEnd:
        Send(1, BuildListEndConfirmed(m_farOwner, e->farEntry));
        // Runs only now, when all images have been handled: earlier, records still on their way
        // would look as if the far side lacked them.
        if (ExternEraseEnabled())
            CleanUp(*e);
        e->ready = true;
        return;
    case ListEndConfirmed: e->ready = true; return;
    default: return;
    }
}

// Deletes records the far side did not name during the exchange. Only parameters and stations are
// treated; other lists are left as they are.
void ExternListRegistry::CleanUp(ExternListEntry& e)
{
    static constexpr auto kPrefix = cp1251(u8"зачистка профиля клиента:");
    IExternList& view = *e.view;
    const DWORD own = ThisStation();
    // Handles are gathered first and deleted afterwards, so the list is not changed while ForEach
    // walks it.
    std::vector<DWORD> doomed;
    ViewLock hold(view);
    if (e.localList == CGID_List::GetGID_ListOfParameter()) {
        view.ForEach([&](CDescribe* r) {
            const auto* p = static_cast<const CDescribeOfParameter*>(r);
            const DWORD station = p->gid.GetIdRegistrator();
            // Only parameters registered by the far station itself may go. With own station 5 and
            // far station 3, an unpaired parameter of station 3 is deleted, while those of 5, 7 or
            // 0 stay.
            if (view.FarHandle(view.HandleOf(r)) == kNoFarHandle && station != 0 && station != own &&
                station == e.farStation)
                doomed.push_back(view.HandleOf(r));
        });
        for (DWORD h : doomed) {
            CDescribe* r = view.FindByHandle(h);
            if (!r)
                continue;
            const auto* p = static_cast<const CDescribeOfParameter*>(r);
            CString gid;
            p->gid.String(gid);
            char text[400];
            std::snprintf(text, sizeof text, "%sdelete parameter gid=%s name=%s", kPrefix.data(), gid.GetString(),
                          CString(p->name, static_cast<int>(strnlen(p->name, sizeof p->name))).GetString());
            nettrace::Common(text, nettrace::kError);
            view.Delete(r);
        }
    } else if (e.localList == CGID_List::GetGID_ListOfStation()) {
        view.ForEach([&](CDescribe* r) {
            const auto* s = static_cast<const CDescribeOfStation*>(r);
            // Any unpaired station goes, whichever station the link leads to, except this one and
            // station 1.
            if (view.FarHandle(view.HandleOf(r)) == kNoFarHandle && s->gid != own && s->gid != 1)
                doomed.push_back(view.HandleOf(r));
        });
        for (DWORD h : doomed) {
            CDescribe* r = view.FindByHandle(h);
            if (!r)
                continue;
            const auto* s = static_cast<const CDescribeOfStation*>(r);
            char text[300];
            std::snprintf(text, sizeof text, "%sdelete station name=%s", kPrefix.data(),
                          CString(s->name, static_cast<int>(strnlen(s->name, sizeof s->name))).GetString());
            nettrace::Common(text, nettrace::kError);
            view.Delete(r);
        }
    }
}

void ExternListRegistry::OnLocalAdd(UINT_PTR word, DWORD handle)
{
    ExternListEntry* e = FindEntry(static_cast<DWORD>(word));
    if (!e || !e->view || !(e->ready || e->sentAll) || !ChannelOpen())
        return;
    IExternList& view = *e->view;
    ViewLock hold(view);
    CDescribe* record = view.FindByHandle(handle);
    if (!record)
        return;
    // The new record has no counterpart yet; RecordAdded brings the far handle later. In mode 1
    // the clearing still happens but no image is sent.
    view.SetFarHandle(handle, kNoFarHandle);
    if (e->mode != 1)
        SendImage(*e, ExternAdd, handle, record);
}

void ExternListRegistry::OnLocalChange(UINT_PTR word, DWORD handle)
{
    ExternListEntry* e = FindEntry(static_cast<DWORD>(word));
    if (!e || !e->view || !(e->ready || e->sentAll) || !ChannelOpen() || e->mode == 1)
        return;
    IExternList& view = *e->view;
    ViewLock hold(view);
    CDescribe* record = view.FindByHandle(handle);
    if (!record)
        return;
    // A paired record is named by the far side's handle. Without one, its own handle goes along
    // and the far side finds the record by key: own 41 with far 97 sends ExternChange 97, unpaired
    // it sends ExternFreeChange 41.
    const DWORD far = view.FarHandle(handle);
    if (far == kNoFarHandle)
        SendImage(*e, ExternFreeChange, handle, record);
    else
        SendImage(*e, ExternChange, far, record);
}

void ExternListRegistry::OnLocalDelete(UINT_PTR word, DWORD handle)
{
    ExternListEntry* e = FindEntry(static_cast<DWORD>(word));
    if (!e || !e->view)
        return;
    // Works from the handle alone and does not look the record up, since it may already have left
    // the list.
    const DWORD far = e->view->FarHandle(handle);
    if (far != kNoFarHandle && (e->ready || e->sentAll) && ChannelOpen() && ExternEraseEnabled())
        Send(1, BuildRecordDelete(m_farOwner, e->farEntry, far));
    // Forgotten even when nothing was sent, so the handle carries no old pairing.
    e->view->SetFarHandle(handle, kNoFarHandle);
}

void ExternListRegistry::OnQueuedNotifications(LPARAM lParam, bool closing)
{
    auto* queue = reinterpret_cast<deque_univerevent*>(lParam);
    // A queue that cannot be detached is neither read nor released here.
    if (!queue || !queue->Detach())
        return;
    // While closing, the notifications are dropped, but the detached queue is still released
    // below.
    if (!closing) {
        for (const deque_univerevent::Item& item : *queue) {
            const auto handle = static_cast<DWORD>(item.payload);
            switch (item.kind) {
            case 13:
            case 17: OnLocalAdd(item.word, handle); break;
            case 14: OnLocalChange(item.word, handle); break;
            case 15:
            case 16: OnLocalDelete(item.word, handle); break;
            default: break;
            }
        }
    }
    deque_univerevent::Release(queue);
}
