// CListOfItem and the allocator list of record files.
#include "dataserver/store/listofitem.h"

#include "dataserver/net/classtable.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/rootinstances.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <shared_mutex>

namespace {

// The process-wide index of open lists, keyed by device and list number. It stores plain pointers
// and holds no reference of its own, so a list has to take itself out before it goes away;
// UnbindHead does that.
struct Directory {
    std::shared_mutex mutex;
    std::map<std::pair<std::uint32_t, std::uint32_t>, CInterListItem*> lists;
};
Directory& directory()
{
    // Allocated once and never deleted, so lists that are destroyed late during process exit can
    // still unregister here.
    static Directory* d = new Directory;
    return *d;
}
std::pair<std::uint32_t, std::uint32_t> keyOf(const CGID_List& id)
{
    // Both numbers are needed because lists in different files may carry the same list number.
    return {std::uint32_t(id.GIdDevice()), id.LIdList()};
}

std::string listText(const CGID_List& id)
{
    const CString s(id);
    return std::string(s.GetString(), static_cast<std::size_t>(s.GetLength()));
}

} // namespace

CInterListItem* FindOpenList(const CGID_List& id)
{
    Directory& d = directory();
    std::shared_lock hold(d.mutex);
    auto it = d.lists.find(keyOf(id));
    if (it == d.lists.end())
        return nullptr;
    // The reference is taken while the shared lock is held, so an unregister on another thread has
    // to wait until the caller owns the list. The caller releases it, as QueryList does.
    it->second->AddRef();
    return it->second;
}

void RegisterOpenList(const CGID_List& id, CInterListItem* list)
{
    Directory& d = directory();
    std::unique_lock hold(d.mutex);
    // emplace leaves an existing entry alone, so the list registered first for an identifier keeps
    // its place.
    d.lists.emplace(keyOf(id), list);
}

void UnregisterOpenList(const CGID_List& id, CInterListItem* list)
{
    Directory& d = directory();
    std::unique_lock hold(d.mutex);
    auto it = d.lists.find(keyOf(id));
    // The pointer is compared as well as the key: a second object bound to the same head was never
    // registered, and its closing must not remove the entry of the first.
    if (it != d.lists.end() && it->second == list)
        d.lists.erase(it);
}

// Finds the record file behind a file description through slot 0 of its runtime objects. Null when
// the record has no block or the file has no runtime object yet. The result carries a reference,
// which CAllocatorAsListItem keeps in m_records until the list closes.
CInterDeviceRecords* FileOfDescription(CDescribe* desc)
{
    DescribeRecordBlock* block = GetRecordBlock(desc);
    if (!block || !block->runtime[0])
        return nullptr;
    return QueryAs<CInterDeviceRecords>(block->runtime[0], kIdInterDeviceRecords);
}

// ---- CListOfItem

CListOfItem::CListOfItem() = default;

// Teardown for a list destroyed while still open. Virtual calls no longer reach derived classes
// here, so the close walk of Close is not attempted: clients are told, their references dropped,
// then the file and the head are given up.
CListOfItem::~CListOfItem()
{
    if (IsOpen()) {
        CStoreLockGuard hold;
        ForEachClient([this](CInterListClient* c) { c->DetachList(this); });
        for (CInterListClient* c : m_clients)
            c->ReleaseObject();
        m_clients.clear();
        if (m_records)
            std::exchange(m_records, nullptr)->ReleaseObject();
        UnbindHead();
    }
}

int CListOfItem::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == kInterSelf || id == kIdInterListItem || id == kIdListOfItem)
        return Answer(static_cast<CInterListItem*>(this), out);
    return Refuse(out);
}

std::string CListOfItem::ListText()
{
    ListHead* h = Head();
    return h ? listText(h->list) : std::string("NULL");
}

int CListOfItem::IsKind(std::uint32_t kind)
{
    ListHead* h = Head();
    return h && h->kind == kind;
}

// Ties this object to the list head inside a description record and holds that record. The first
// object bound to a head also enters the block's slot, which keeps a reference to it, and the
// directory. A later object on the same head works without being findable there.
int CListOfItem::BindHead(HeadRef head)
{
    if (!head || IsOpen())
        return 0;
    DescribeRecordBlock* block = GetRecordBlock(head.describe);
    if (!block)
        return 0;
    m_head = head;
    AddRefDescribeRecord(head.describe);
    CInterListItem*& slot = block->headObject[head.Slot()];
    if (!slot) {
        AddRef();
        slot = this;
    }
    if (slot == this)
        RegisterOpenList(head.Head()->list, this);
    return 1;
}

void CListOfItem::UnbindHead()
{
    if (!IsOpen())
        return;
    // Done while the head is still bound, since the identifier is read from it.
    UnregisterOpenList(Head()->list, this);
    CDescribe* describe = m_head.describe;
    // Cleared before the record is released, so anything the release calls back into sees this
    // list as closed already.
    m_head = HeadRef{};
    if (!recordtype::ReleaseDescribeRecord(describe))
        ReleaseDescribeRecordRef(describe); // a description made in memory: only the reference
}

// Opens the list on a head and runs the open walk. The head must be bound first because it names
// the device whose file is looked up next, and the file must be in m_records before NoteChange and
// the walk use it.
int CListOfItem::Open(HeadRef head)
{
    CStoreLockGuard hold;
    if (IsOpen() || !head)
        return 0;
    if (!BindHead(head))
        return 0;
    void* file = nullptr;
    if (!OpenDevice(Head()->device, kIdInterDeviceRecords, &file) || !file)
        return 0;
    m_records = static_cast<CInterDeviceRecords*>(file);
    NoteChange();
    return OpenChildren();
}

int CListOfItem::Create(HeadRef head)
{
    CStoreLockGuard hold;
    if (ListHead* h = head.Head()) {
        // Emptied before opening, so the open walk meets an empty ring instead of following
        // leftover values.
        h->last = -1;
        h->count = 0;
    }
    return Open(head);
}

int CListOfItem::OpenChildren()
{
    std::uint32_t mask = 0;
    GetOpenMask(&mask);
    return OnOpenChildren(mask);
}

// The base asks for no work on its records when opening; list kinds override this with their own
// mask bits.
int CListOfItem::GetOpenMask(std::uint32_t* out)
{
    if (out)
        *out = 0;
    return 1;
}

int CListOfItem::GetCloseMask(std::uint32_t* out)
{
    if (out)
        *out = 0;
    return 1;
}

int CListOfItem::Close(int arg)
{
    CStoreLockGuard hold;
    // m_closing turns away a nested Close that a client or a closing record may trigger from the
    // steps below.
    if (!IsOpen() || m_closing)
        return 0;
    m_closing = true;
    // Held while it closes: a record it closes may release the last other reference to it.
    AddRef();
    // Takes over the reference just added. Being declared after the lock guard, it is destroyed
    // first, so a final release still runs under the store lock.
    InterPtr<CInterListItem> self(this);
    ForEachClient([this](CInterListClient* c) { c->DetachList(this); });
    std::uint32_t mask = 0;
    GetCloseMask(&mask);
    // The records are closed while the file and the head are still there, because the walk reads
    // both; they are released only afterwards.
    OnCloseChildren(mask, arg);
    NoteChange();
    if (m_records)
        std::exchange(m_records, nullptr)->ReleaseObject();
    UnbindHead();
    m_closing = false;
    return 1;
}

int CListOfItem::AddClient(CInterListClient* client)
{
    CStoreLockGuard hold;
    if (!client || std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end())
        return 0;
    // QueryAs hands back a reference, which the client list keeps until RemoveClient or the
    // destructor releases it.
    auto* held = QueryAs<CInterListClient>(client, kIdListClient);
    if (!held)
        return 0;
    m_clients.push_back(held);
    return 1;
}

int CListOfItem::RemoveClient(CInterListClient* client)
{
    CStoreLockGuard hold;
    auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it == m_clients.end())
        return 0;
    m_clients.erase(it);
    client->ReleaseObject();
    return 1;
}

std::uint32_t CListOfItem::GetCount()
{
    ListHead* h = Head();
    return h ? h->count : 0;
}

int CListOfItem::Lock()
{
    StoreLock().Lock();
    return 1;
}

int CListOfItem::Unlock()
{
    // 0 when the outermost Unlock's commit could not write the journal.
    return StoreLock().Unlock() ? 1 : 0;
}

int CListOfItem::GetListId(CGID_List* out)
{
    ListHead* h = Head();
    if (out)
        *out = h ? h->list : CGID_List();
    return h != nullptr;
}

int CListOfItem::GetDeviceId(CGID_Device* out)
{
    ListHead* h = Head();
    if (out)
        *out = h ? h->device : CGID_Device();
    return h != nullptr;
}

// The head is part of a description record that belongs to another list, so that list writes it
// and tells its own clients. A description without an owner is not written.
void CListOfItem::CommitHead()
{
    CDescribe* describe = m_head.describe;
    if (CInterListItem* owner = recordtype::Owner(describe))
        owner->CommitRecord(describe, 1);
}

// ---- records

CDescribe* CListOfItem::GetRecord(int id)
{
    return m_records ? m_records->GetRecord(id, this) : nullptr;
}

int CListOfItem::ReleaseRecord(CDescribe* rec, int write)
{
    return m_records ? m_records->ReleaseRecord(rec, write, this) : 1;
}

CDescribe* CListOfItem::GetLast()
{
    ListHead* h = Head();
    return h && h->count ? GetRecord(h->last) : nullptr;
}

// The head stores only the last record. Its idNext closes the ring, so it names the first.
CDescribe* CListOfItem::GetFirst()
{
    CDescribe* last = GetLast();
    return last ? GetNext(last) : nullptr;
}

// Steps along the ring and gives back the reference to rec, so a walk holds one record at a time.
// There is no end mark: after the last record comes the first again, and callers must count with
// GetCount. The next record is taken before rec is released because in a ring of one they are the
// same.
CDescribe* CListOfItem::GetNext(CDescribe* rec)
{
    if (!rec)
        return nullptr;
    CDescribe* next = GetRecord(rec->idNext);
    ReleaseRecord(rec, 1);
    return next;
}

// Appends rec behind the last record. With the ring 3, 8, 5 and last = 5, attaching 9 sets 9's
// idNext to 3 and 5's to 9, then last = 9 and count = 4. The changed neighbour and the head are
// written here; rec itself is left for the caller to write.
int CListOfItem::Attach(CDescribe* rec)
{
    if (!rec)
        return 0;
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || !m_records)
        return 0;
    const std::int32_t id = static_cast<std::int32_t>(rec->idRecord);
    NoteChange();
    if (h->count == 0) {
        // A lone record is its own successor, which keeps the ring closed.
        rec->idNext = id;
        HintPrev(id, id);
    } else {
        CDescribe* last = GetRecord(h->last);
        if (!last) {
            // The ring stays as it is: cutting it here would lose every record it holds.
            char line[256];
            std::snprintf(line, sizeof line, "CListOfItem:%s:Attach count=%u lastitem(%d)==NULL", ListText().c_str(),
                          h->count, h->last);
            storetrace::Common(line, 0xFF);
            m_lastError = line;
            return 0;
        }
        rec->idNext = last->idNext;
        last->idNext = id;
        HintPrev(id, static_cast<std::int32_t>(last->idRecord));
        HintPrev(rec->idNext, id);
        ReleaseRecord(last, 1);
    }
    h->last = id;
    ++h->count;
    rec->status = 0;
    rec->gidListOwner = h->list;
    OnAttach(rec);
    if (HasClients()) {
        // Marks a record whose append the clients know but which is not committed yet;
        // CommitRecord reads this bit to choose between OnReattach and OnChange.
        rec->status |= 0x40000000u;
        ForEachClient([rec](CInterListClient* c) { c->OnAppend(rec); });
    }
    CommitHead();
    return 1;
}

// Returns the record whose idNext names rec, and uses up the caller's reference to rec on every
// path past the first check. A caller that still needs rec takes another reference first, as
// Detach does.
CDescribe* CListOfItem::FindPrev(CDescribe* rec)
{
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || !rec || h->count == 0)
        return nullptr;
    if (h->count == 1) {
        CDescribe* again = GetRecord(static_cast<int>(rec->idRecord));
        ReleaseRecord(rec, 1);
        return again;
    }
    // In a ring of two the successor is also the predecessor.
    if (h->count == 2)
        return GetNext(rec);
    const std::int32_t target = static_cast<std::int32_t>(rec->idRecord);
    // The hint of the record's predecessor, when it still names it.
    if (DescribeRecordBlock* block = GetRecordBlock(rec); block && block->prev >= 0 && block->prev != target) {
        if (CDescribe* prev = GetRecord(block->prev)) {
            // A hint may be stale, so it counts only when that record still points at rec and
            // still belongs to this list; otherwise the walk below decides.
            if (prev->idNext == target && prev->gidListOwner == h->list) {
                ReleaseRecord(rec, 0);
                return prev;
            }
            ReleaseRecord(prev, 0);
        }
    }
    CDescribe* walk = GetRecord(rec->idNext);
    // The walk goes forward from rec until it comes round to it. In the ring 3, 8, 5, looking for
    // the predecessor of 3 reads 8, then 5, whose idNext is 3. The step limit ends the walk on a
    // ring that never returns to rec.
    for (std::uint32_t step = 0; walk && step < h->count; ++step) {
        if (walk->idNext == target) {
            ReleaseRecord(rec, 0);
            return walk;
        }
        CDescribe* next = GetRecord(walk->idNext);
        ReleaseRecord(walk, 0);
        walk = next;
    }
    if (walk)
        ReleaseRecord(walk, 0);
    ReleaseRecord(rec, 0);
    return nullptr;
}

// Announces a removal before the ring is touched. Bit 0x1 is set before the clients are told and
// 0x2 after. The base result is nonzero; the detaching methods take 0 from an override as a
// refusal and leave the ring as it was.
int CListOfItem::MarkRemoving(CDescribe* rec)
{
    NoteChange();
    rec->status |= 0x1u;
    ForEachClient([rec](CInterListClient* c) { c->OnDelete(rec); });
    // Gives back the extra reference NewRecord took in this mode.
    if (m_mode & 1)
        ReleaseDescribeRecordRef(rec);
    rec->status |= 0x2u;
    return rec->status & 0x1u;
}

// Stores a shortcut for FindPrev, and only in a block that is already cached: reading a record
// just to set a hint would cost more than it saves.
void CListOfItem::HintPrev(std::int32_t id, std::int32_t prev)
{
    auto* file = static_cast<CDeviceRecordsAsFile*>(m_records);
    if (DescribeRecordBlock* block = file ? file->CachedBlock(id) : nullptr)
        block->prev = prev;
}

// Drops the cached columns and marks the file as changed. It must run while m_records is still
// set, since the file is reached through it.
void CListOfItem::NoteChange()
{
    m_columns.clear();
    if (auto* file = dynamic_cast<CDeviceRecordsAsFile*>(m_records))
        file->NoteChange();
}

// Returns the 32-bit word at offset of each record in ring order, together with the record's id.
// The shared pointer lets a caller go on reading its column after the cache has dropped it. Null
// means the column could not be read whole, never a partial one.
CListOfItem::KeyColumnPtr CListOfItem::KeyColumn(std::uint32_t offset)
{
    CStoreLockGuard hold;
    auto* file = dynamic_cast<CDeviceRecordsAsFile*>(m_records);
    ListHead* h = Head();
    // Added in 64 bits: an offset of 0xFFFFFFFE would wrap to 2 in 32 bits and pass. With records
    // of 32 bytes, 28 is the highest offset accepted.
    if (!file || !h || std::uint64_t(offset) + 4 > file->RecordSize())
        return nullptr;
    const std::uint64_t changes = file->Changes();
    // A cached column is reused only if the file's change count and the list's length are still
    // those it was built with.
    for (const Column& c : m_columns)
        if (c.offset == offset && c.changes == changes && c.records->size() == h->count)
            return c.records;
    // Each record as the list's walks meet it: in place when someone holds it (taking a reference
    // and giving it back unwritten would change nothing), else taken and given back unwritten.
    auto visit = [&](std::int32_t id, auto&& use) {
        if (DescribeRecordBlock* block = file->PeekHeldBlock(id)) {
            use(*block->Record());
            return true;
        }
        CDescribe* taken = GetRecord(id);
        if (!taken)
            return false;
        use(*taken);
        ReleaseRecord(taken, 0);
        return true;
    };
    auto records = std::make_shared<std::vector<KeyedRecord>>();
    records->reserve(h->count);
    if (h->count) {
        // The first record is the one the last names.
        std::int32_t id = -1;
        if (!visit(h->last, [&](const CDescribe& last) { id = last.idNext; }))
            return nullptr;
        for (std::uint32_t i = 0; i < h->count; ++i) {
            const bool read = visit(id, [&](const CDescribe& rec) {
                std::uint32_t word = 0;
                std::memcpy(&word, reinterpret_cast<const char*>(&rec) + offset, 4);
                records->push_back({id, word});
                // The successor is copied inside the visit, as the record may be gone once visit
                // has released it.
                id = rec.idNext;
            });
            if (!read)
                return nullptr;
        }
    }
    // A record that opened or closed on the way changed the file: what was read may not hold.
    if (file->Changes() != changes || records->size() != h->count)
        return nullptr;
    // At most four columns are kept; the oldest makes room.
    if (m_columns.size() >= 4)
        m_columns.erase(m_columns.begin());
    m_columns.push_back({offset, changes, records});
    return records;
}

// Makes the record a ring of its own without an owner, so the owner check in Detach turns it away
// later. Call it after the neighbour and the caller's next have copied idNext, which is
// overwritten here.
void CListOfItem::Unlink(CDescribe* rec)
{
    NoteChange();
    rec->idNext = static_cast<std::int32_t>(rec->idRecord);
    rec->gidListOwner = CGID_List();
}

// Takes a record out of the ring and returns it still held, for the caller to free or attach
// elsewhere. With the ring 3, 8, 5 and last = 5, detaching 5 makes 8 point to 3, gives next = 3,
// and sets last = 8 and count = 2.
CDescribe* CListOfItem::Detach(int id, int* next)
{
    if (next)
        *next = -1;
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || h->count == 0 || id == -1)
        return nullptr;
    if (h->count == 1)
        return id == h->last ? DetachFirst(next) : nullptr;
    CDescribe* rec = GetRecord(id);
    if (!rec)
        return nullptr;
    if (rec->gidListOwner != h->list) {
        // Not a record of this ring.
        ReleaseRecord(rec, 0);
        return nullptr;
    }
    // FindPrev uses up one reference, and this second one keeps rec alive for the steps after it.
    AddRefDescribeRecord(rec);
    CDescribe* prev = FindPrev(rec);
    if (!prev || !MarkRemoving(rec)) {
        ReleaseRecord(rec, 1);
        if (prev)
            ReleaseRecord(prev, 1);
        return nullptr;
    }
    // Both hooks run while the record is still linked and still names its owner.
    BeforeDetach(rec);
    OnDetach(rec);
    prev->idNext = rec->idNext;
    HintPrev(rec->idNext, static_cast<std::int32_t>(prev->idRecord));
    if (next)
        *next = rec->idNext;
    if (h->last == id)
        h->last = static_cast<std::int32_t>(prev->idRecord);
    Unlink(rec);
    --h->count;
    ReleaseRecord(prev, 1);
    CommitHead();
    return rec;
}

// Removes the first record without a search, since its predecessor is the last one. With several
// records head.last stays valid; with a single one the head goes back to -1 and 0, and next stays
// -1.
CDescribe* CListOfItem::DetachFirst(int* next)
{
    if (next)
        *next = -1;
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || h->count == 0)
        return nullptr;
    if (h->count == 1) {
        CDescribe* rec = GetRecord(h->last);
        if (!rec || !MarkRemoving(rec)) {
            if (rec)
                ReleaseRecord(rec, 1);
            return nullptr;
        }
        BeforeDetach(rec);
        OnDetach(rec);
        h->last = -1;
        h->count = 0;
        Unlink(rec);
        CommitHead();
        return rec;
    }
    CDescribe* last = GetRecord(h->last);
    if (!last)
        return nullptr;
    CDescribe* rec = GetRecord(last->idNext);
    if (!rec || !MarkRemoving(rec)) {
        if (rec)
            ReleaseRecord(rec, 1);
        ReleaseRecord(last, 0);
        return nullptr;
    }
    BeforeDetach(rec);
    OnDetach(rec);
    last->idNext = rec->idNext;
    HintPrev(rec->idNext, static_cast<std::int32_t>(last->idRecord));
    if (next)
        *next = rec->idNext;
    --h->count;
    ReleaseRecord(last, 1);
    Unlink(rec);
    CommitHead();
    return rec;
}

CDescribe* CListOfItem::NewRecord()
{
    CStoreLockGuard hold;
    if (!m_records)
        return nullptr;
    CDescribe* rec = m_records->AllocRecord();
    if (!rec)
        return nullptr;
    if (!Attach(rec)) {
        // Attach failed, so the record belongs to no list and goes back to the file's free ones.
        m_records->FreeRecord(rec);
        return nullptr;
    }
    if (m_mode & 1)
        AddRefDescribeRecord(rec);
    return rec;
}

// Writes the record if asked and tells the clients. With write 0 it only notifies. A failed write
// returns before the status bits are cleared, so a later commit still reports the record as
// appended.
int CListOfItem::CommitRecord(CDescribe* rec, int write)
{
    if (!rec)
        return 0;
    CStoreLockGuard hold;
    // Told to the clients below whether or not the image differs from the file's.
    NoteChange();
    if (write && (!m_records || !m_records->WriteRecord(rec)))
        return 0;
    const bool appended = rec->status & 0x40000000u;
    rec->status &= ~0xC0000000u;
    ForEachClient([rec, appended](CInterListClient* c) {
        if (appended)
            c->OnReattach(rec);
        else
            c->OnChange(rec);
    });
    OnChanged(rec);
    // Committed here and not left to the guard, because a destructor could not hand a failed
    // commit back to the caller.
    return StoreLock().CommitIfOutermost() ? 1 : 0;
}

int CListOfItem::DeleteRecord(int id, int* next)
{
    CStoreLockGuard hold;
    CDescribe* rec = Detach(id, next);
    if (!rec)
        return 0;
    m_records->FreeRecord(rec);
    return StoreLock().CommitIfOutermost() ? 1 : 0;
}

int CListOfItem::DeleteFirst(int* next)
{
    CStoreLockGuard hold;
    CDescribe* rec = DetachFirst(next);
    if (!rec)
        return 0;
    m_records->FreeRecord(rec);
    return StoreLock().CommitIfOutermost() ? 1 : 0;
}

// Deletes record after record, following the next each deletion returns. With the ring 3, 8, 5 and
// last = 5 it deletes 5, 3 and 8, and the final next of -1 ends the loop. The starting count
// bounds it, and the outer lock makes the deletions one locked step.
int CListOfItem::Clear()
{
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || h->count == 0)
        return 0;
    const std::uint32_t initial = h->count;
    int id = h->last;
    for (std::uint32_t i = 0; i < initial && id != -1; ++i) {
        int next = -1;
        if (!DeleteRecord(id, &next))
            break;
        id = next;
    }
    return 1;
}

// ---- finding files and lists

int CListOfItem::QueryDeviceObject(CInterDeviceRecords* file, int id, int number, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!file)
        return 0;
    CStoreLockGuard hold;
    CDescribe* rec = file->GetRecord(id, nullptr);
    if (!rec)
        return 0;
    int answered = 0;
    DescribeRecordBlock* block = GetRecordBlock(rec);
    // The GetRecord above accounts for one reference; two or more mean that someone else holds the
    // description as well.
    if (rec->typeDescribe == kTypeDevice && block && block->refs.load() >= 2 &&
        static_cast<CDescribeOfDevice*>(rec)->allocatorHead.kind != ListHead::kNotInUse && block->headObject[0]) {
        CInterListItem* list = block->headObject[0];
        if (list->QueryObject(number, out)) {
            if (list->IsOpen())
                answered = 1;
            else {
                // An answer from a list that is not open is given back, so the caller gets either
                // an open list or null.
                static_cast<CInter*>(*out)->ReleaseObject();
                *out = nullptr;
            }
        }
    }
    file->ReleaseRecord(rec, 0, nullptr);
    return answered;
}

// The record's type picks the slot: a list description keeps its list in slot 0 and is opened here
// on demand, while a file description keeps its list of lists in slot 1, which has to be open
// already.
int CListOfItem::QueryListObject(CInterDeviceRecords* file, int id, int number, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (!file)
        return 0;
    CStoreLockGuard hold;
    CDescribe* rec = file->GetRecord(id, nullptr);
    if (!rec)
        return 0;
    int answered = 0;
    DescribeRecordBlock* block = GetRecordBlock(rec);
    if (block && rec->typeDescribe == kTypeList &&
        static_cast<CDescribeOfList*>(rec)->head.kind != ListHead::kNotInUse) {
        if (CInterListItem* list = block->headObject[0]) {
            if (!list->IsOpen())
                recordtype::OpenRuntimeObject(rec);
            answered = list->QueryObject(number, out);
        }
    } else if (block && rec->typeDescribe == kTypeDevice &&
               static_cast<CDescribeOfDevice*>(rec)->listsHead.kind != ListHead::kNotInUse) {
        if (CInterListItem* list = block->headObject[1]) {
            if (list->QueryObject(number, out)) {
                if (list->IsOpen())
                    answered = 1;
                else {
                    static_cast<CInter*>(*out)->ReleaseObject();
                    *out = nullptr;
                }
            }
        }
    }
    file->ReleaseRecord(rec, 0, nullptr);
    return answered;
}

int CListOfItem::QueryList(const CGID_List& list, int number, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (list.IsNull())
        return 0;
    // Every list of the store registers itself when it opens on its head.
    CInterListItem* found = FindOpenList(list);
    if (!found)
        return 0;
    const int answered = found->QueryObject(number, out);
    // Releases the lookup's reference; what the caller received is the one from QueryObject.
    found->ReleaseObject();
    return answered;
}

int CListOfItem::OpenDevice(const CGID_Device& device, int number, void** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    CInterListItem* main = rootinstances::MainListOfDevice();
    // The main list may come through this base method itself; comparing with this stops it from
    // calling itself without end.
    return main && main != this ? main->OpenDevice(device, number, out) : 0;
}

int CListOfItem::GetListOfDevice(CGID_List* out, std::uint32_t kind, const CGID_Device& device)
{
    if (out)
        *out = CGID_List();
    CInterListItem* main = rootinstances::MainListOfList();
    return main && main != this ? main->GetListOfDevice(out, kind, device) : 0;
}

int CListOfItem::NewListRecord(std::uint32_t kind, CDescribe** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return m_records ? m_records->CreateListRecord(kind, out) : 0;
}

int CListOfItem::DeviceCall(int deviceClass, int group, std::uint32_t count, std::uint32_t size, std::uint32_t step,
                            const char* path, CDescribe** out)
{
    CInterListItem* main = rootinstances::MainListOfDevice();
    return main && main != this ? main->DeviceCall(deviceClass, group, count, size, step, path, out) : 0;
}

int CListOfItem::GetPropertyRowFlags(CDescribe* rec, int row)
{
    // Only the low 16 bits count: -1 and 0x1FFFF both give 1, while -2 ends in 0xFFFE and gives 0.
    return (row & 0xFFFF) == 0xFFFF ? 1 : 0;
}

int CListOfItem::GetPropertyRow(CDescribe* rec, PropertyRowRequest* request)
{
    if (!request || !rec)
        return 0;
    // Row -2 asks whether the record has property rows and row -1 asks for the heading of a group;
    // parameter records alone say yes, and for the heading only in group 0.
    if (request->row == -2)
        return rec->typeDescribe == IDI_EDescribeOfParameter;
    if (request->row == -1) {
        request->image = 0;
        return request->group == 0 && rec->typeDescribe == IDI_EDescribeOfParameter;
    }
    return 0;
}

// ---- CAllocatorAsListItem

int CAllocatorAsListItem::QueryObject(int id, void** out)
{
    if (out && id == kIdAllocatorAsListItem)
        return Answer(static_cast<CInterListItem*>(this), out);
    return CListOfItem::QueryObject(id, out);
}

// Takes the file from the description that holds the head, without the lookup through the main
// device list that CListOfItem::Open makes, and walks no records.
int CAllocatorAsListItem::Open(HeadRef head)
{
    CStoreLockGuard hold;
    if (IsOpen() || !head || !BindHead(head))
        return 0;
    m_records = FileOfDescription(head.describe);
    return m_records != nullptr;
}

int CAllocatorAsListItem::Create(HeadRef head)
{
    CStoreLockGuard hold;
    if (ListHead* h = head.Head()) {
        h->last = -1;
        h->count = 0;
    }
    if (!Open(head))
        return 0;
    // A new file starts with all its records free, in ascending order.
    const std::uint32_t count = m_records->GetRecordCount();
    // Each record is appended in turn, so a file of three gives the ring 0, 1, 2 with last = 2 and
    // count = 3. The links are reset first so that no old owner or successor remains.
    for (std::uint32_t id = 0; id < count; ++id) {
        CDescribe* rec = GetRecord(static_cast<int>(id));
        if (!rec)
            break;
        rec->idNext = -1;
        rec->gidListOwner = CGID_List();
        Attach(rec);
        ReleaseRecord(rec, 1);
    }
    return 1;
}

namespace {
template <class T>
int createList(int id, int, CDescribe*, void** out)
{
    return CreateOnHeap<T>(id, out);
}
// These objects register the creators during static initialization, before any list can be asked
// for by class number. Numbers IDO_ListOfItem and 53 both produce a plain CListOfItem.
const InterClassRegistrar g_r30(IDO_ListOfItem, &createList<CListOfItem>);
const InterClassRegistrar g_r53(53, &createList<CListOfItem>);
const InterClassRegistrar g_r31(IDO_AllocatorAsListItem, &createList<CAllocatorAsListItem>);
} // namespace
