// CListOfDescribe: the open and close walks, the unique keys, the add protocol and the record-type
// dispatch shared by every list kind.
#include "dataserver/store/listofdescribe.h"

#include "dataserver/store/listitems.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storehooks.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/enumnames.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <signal.h>
#include <unistd.h>
#include <vector>

using runtime::detail::cp1251;

namespace {
} // namespace

// ---- CStoreHooks

void CStoreHooks::ReportFatal(const std::string& reason)
{
    {
        // The mutex covers only the push and is released before the store lock is asked to
        // discard, so the two are not held together here.
        std::lock_guard hold(m_mutex);
        m_fatal.push_back(reason);
    }
    // Damage found while the store opens fails the open: from here on nothing of this open may
    // reach the files (a list that closes on the way out would otherwise write back what the
    // open had normalised), so that they stay as they were found.
    if (!CRecordStore::IsOpenInProcess())
        StoreLock().SetDiscard(true);
}

// Hands out the collected reasons and leaves an empty list, so a reason is returned once. The
// exchange runs while the guard is still held, so one added at the same moment is either in this
// answer or kept for the next.
std::vector<std::string> CStoreHooks::TakeFatal()
{
    std::lock_guard hold(m_mutex);
    return std::exchange(m_fatal, {});
}

// Zero in m_killAtStep turns this off. With 3, the first two calls count it down to 2 and 1, and
// the third reaches 0 and ends the process. SIGKILL cannot be caught, so no destructor or buffered
// write runs afterwards and the files stay as a sudden stop would leave them.
void CStoreHooks::CreationStep()
{
    if (m_killAtStep.load() && --m_killAtStep == 0)
        ::kill(::getpid(), SIGKILL);
}

CStoreHooks& StoreHooks()
{
    // Allocated once and not deleted, so the object can still be used by code that runs while
    // static objects are being destroyed.
    static CStoreHooks* hooks = new CStoreHooks;
    return *hooks;
}

// ---- CListOfDescribe

CListOfDescribe::CListOfDescribe() = default;

CListOfDescribe::~CListOfDescribe()
{
    std::unique_lock hold(m_keysMutex);
    m_keys.Clear();
}

int CListOfDescribe::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    // An interface identifier of 0 means that the kind has none of its own, so 0 must not match
    // it. CListOfRegistrator, for example, answers here both to kIdListOfDescribe and to its own
    // 411. Other identifiers go to the base class.
    if (id == kIdListOfDescribe || (id != 0 && id == KindInterfaceId()))
        return Answer(static_cast<CInterListItem*>(this), out);
    return CListOfItem::QueryObject(id, out);
}

// The name comes from the kind stored in the list head, not from the C++ class, so lists of
// different kinds served by one class are told apart in messages. A list without a head is looked
// up as -1.
std::string CListOfDescribe::ClassName()
{
    ListHead* h = Head();
    return CreateNameInterObj(EInterObj(h ? static_cast<std::int32_t>(h->kind) : -1)).toStdString();
}

int CListOfDescribe::GetOpenMask(std::uint32_t* out)
{
    if (out)
        *out = KindOpenMask();
    return 1;
}

int CListOfDescribe::GetCloseMask(std::uint32_t* out)
{
    // 0x700 is 0x100, 0x200 and 0x400 together: all three steps of OnCloseChildren.
    if (out)
        *out = 0x700;
    return 1;
}

// A kind that states its item type (zero or above) wins. A negative answer leaves the choice to
// the kind number in the head, so it depends on the file: a head of kind 38 or 39 gives 104.
// Without a head, or with a kind not listed, the answer is kTypeNone.
int CListOfDescribe::GetItemType()
{
    const int fixed = KindItemType();
    if (fixed >= 0)
        return fixed;
    ListHead* h = Head();
    if (!h)
        return kTypeNone;
    switch (h->kind) {
    case 33: return 101;
    case 34: return 102;
    case 36: return 103;
    case 38:
    case 39: return 104;
    case 40: return 105;
    case 50: return 106;
    default: return kTypeNone;
    }
}

int CListOfDescribe::MarkRemoving(CDescribe* rec)
{
    // The mark is set before the clients are told, so a client that looks at the record inside
    // OnDelete already finds it being removed.
    rec->status |= 0x1u;
    ForEachClient([rec](CInterListClient* c) { c->OnDelete(rec); });
    // In this mode the list holds a reference of its own on its records, taken in OnOpenChildren,
    // and gives it up here. The record is still read below, so the caller needs its own reference.
    if (m_mode & 1)
        ReleaseDescribeRecordRef(rec);
    return recordtype::CanRemove(rec);
}

int CListOfDescribe::OnAttach(CDescribe* rec)
{
    // A record taken from the allocator may hold the bytes of a deleted one: its body starts empty.
    if (DescribeRecordBlock* block = GetRecordBlock(rec); block && block->file) {
        // The size is that of the file's records, which may be larger than the common part. Only
        // the bytes behind CDescribe are cleared; the common part keeps the record's identifier
        // and owner.
        const unsigned size = block->file->RecordSize();
        if (size > sizeof(CDescribe))
            std::memset(reinterpret_cast<char*>(rec) + sizeof(CDescribe), 0, size - sizeof(CDescribe));
    }
    // The list's item type decides which initialiser fills the record.
    const int type = GetItemType();
    // A type of 100 or below is not written, and the record keeps the type it came with. The write
    // has to come before InitForList.
    if (type > 100)
        rec->typeDescribe = EInterface(type);
    recordtype::InitForList(rec, this);
    return 1;
}

int CListOfDescribe::OnOpenRecord(CDescribe* rec)
{
    recordtype::BindToList(rec, this);
    return 1;
}

int CListOfDescribe::OnCloseRecord(CDescribe* rec)
{
    recordtype::ReleaseRuntimeObject(rec);
    // The owner is cleared in the block before it is released: the release may end the list's
    // life, and a second close of the same record then finds null and does not release the list
    // twice.
    if (DescribeRecordBlock* block = GetRecordBlock(rec))
        if (CInterListItem* owner = std::exchange(block->owner, nullptr))
            owner->ReleaseObject();
    return 1;
}

int CListOfDescribe::GetChildListCount(CDescribe* rec) { return recordtype::GetChildListCount(rec); }
int CListOfDescribe::GetChildList(CDescribe* rec, ChildListInfo* request) { return recordtype::GetChildList(rec, request); }
int CListOfDescribe::GetPropertyRowFlags(CDescribe* rec, int row) { return recordtype::GetPropertyRowFlags(rec, row); }
int CListOfDescribe::GetPropertyRow(CDescribe* rec, PropertyRowRequest* request)
{
    return recordtype::GetPropertyRow(rec, request);
}

// ---- unique keys

int CListOfDescribe::CheckUnique(CDescribe* rec, std::string& stream)
{
    // Insert tests and claims the key under one exclusive lock, so two threads cannot both win the
    // same key. A null answer or the record itself counts as success, which makes it harmless to
    // call this again for a record already registered.
    const std::uint32_t key = recordtype::GetUniqueKey(rec);
    {
        std::unique_lock hold(m_keysMutex);
        CDescribe* holder = m_keys.Insert(key, rec);
        if (!holder || holder == rec)
            return 1;
    }
    // The text is built after the lock is released. It is appended to the stream only for a
    // duplicate; on success the stream is left as it came.
    char line[256];
    std::snprintf(line, sizeof line, " id=%u unique=%u name=", rec->idRecord, key);
    stream += cp1251(u8"Обнаружен дубликат записи ").data();
    stream += CreateNameInterface(EInterface(GetItemType())).toStdString();
    stream += line;
    stream += recordtype::RecordName(rec).substr(0, 255);
    return 0;
}

// Tells whether another record holds the key; the record's own entry does not count. The answer
// holds only while the lock does and reserves nothing, so the key still has to be claimed through
// CheckUnique.
bool CListOfDescribe::KeyTaken(std::uint32_t key, const CDescribe* rec)
{
    std::shared_lock hold(m_keysMutex);
    CDescribe* holder = m_keys.Find(key);
    return holder && holder != rec;
}

void CListOfDescribe::RemoveKey(std::uint32_t key, const CDescribe* rec)
{
    std::unique_lock hold(m_keysMutex);
    m_keys.Erase(key, rec);
}

// Returns a copy, so the caller can go through the keys without the lock and may change the table
// meanwhile.
std::vector<std::uint32_t> CListOfDescribe::Keys()
{
    std::shared_lock hold(m_keysMutex);
    std::vector<std::uint32_t> out;
    out.reserve(m_keys.Size());
    m_keys.ForEachKey([&out](std::uint32_t key) { out.push_back(key); });
    return out;
}

// The key is worked out from the record's present fields, so this must run while they still give
// the value the record was registered under. Otherwise the old entry would stay behind in the
// table.
int CListOfDescribe::BeforeDetach(CDescribe* rec)
{
    const std::uint32_t key = recordtype::GetUniqueKey(rec);
    bool released = false;
    {
        std::unique_lock hold(m_keysMutex);
        released = m_keys.Erase(key, rec);
    }
    if (released) {
        // The same 32 bits are written into both identifier forms for the log line, without
        // checking which form suits this list.
        CString par, inp;
        CGID_Par p;
        p.AsRef() = key;
        CGID_Input i;
        i.AsRef() = key;
        p.String(par);
        i.String(inp);
        char line[256];
        std::snprintf(line, sizeof line, cp1251(u8"Освобожден уникальный ключ id=(%d) par=%s inp=%s").data(),
                      static_cast<int>(key), par.GetString(), inp.GetString());
        storetrace::Common(line, storetrace::kList);
    }
    return 1;
}

// The lock covers only the lookup, not the life of the record after the return.
CDescribe* CListOfDescribe::FindByKey(std::uint32_t key)
{
    std::shared_lock hold(m_keysMutex);
    return m_keys.Find(key);
}

// Claims the record's key, calling redraw to change the identifier after each duplicate. With a
// limit of 3 there are at most four checks and three redraws: the fourth failure makes n 4, which
// exceeds the limit. A redraw that returns false ends it sooner.
bool CListOfDescribe::RegisterWithRetry(CDescribe* rec, std::string& stream, int limit,
                                        const std::function<bool()>& redraw, const char* attemptText,
                                        const char* giveUpText)
{
    const std::string start = LogName();
    for (int n = 1;; ++n) {
        if (CheckUnique(rec, stream))
            return true;
        char line[128];
        if (attemptText) {
            std::snprintf(line, sizeof line, "%s%d", attemptText, n);
            storetrace::Common(line, storetrace::kList);
        } else {
            storetrace::Common(stream.c_str(), storetrace::kList);
        }
        // The limit is tested first, so redraw is not called once the tries are used up and the
        // record keeps the identifier that was last refused.
        if (n > limit || !redraw()) {
            std::snprintf(line, sizeof line, "%s%d", giveUpText, n);
            storetrace::Common(line, storetrace::kList);
            stream += " ";
            stream += line;
            return false;
        }
        // Drops the text of the duplicate just logged, so the stream describes only the latest
        // try. On success it holds just the log name, ready for further text.
        stream = start + " ";
    }
}

// Replaces the 4-byte identifier at the given offset until no other record holds it. The
// identifier already present is tried first and kept if free. True means free when looked up, not
// registered: the caller still has to claim the key. The bytes are copied with memcpy because the
// offset need not suit an aligned access.
bool CListOfDescribe::DrawFreeIdentifier(CDescribe* rec, unsigned offset, std::string& stream,
                                         std::uint32_t (*number)(std::uint32_t))
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::uint32_t id;
        std::memcpy(&id, reinterpret_cast<char*>(rec) + offset, 4);
        if (!KeyTaken(id, rec))
            return true;
        const std::uint32_t next = NextId();
        std::memcpy(reinterpret_cast<char*>(rec) + offset, &next, 4);
        // The number derived from the identifier is rewritten with every new draw, so the two
        // fields stay in step.
        const std::uint32_t kept = number(next);
        std::memcpy(reinterpret_cast<char*>(rec) + 44, &kept, 4);
    }
    CheckUnique(rec, stream);
    return false;
}

// ---- counters

std::uint32_t& CListOfDescribe::CounterA()
{
    // The counter lives in the list's own description, and only a record of type kTypeList has
    // that field; the cast would be wrong for another. Otherwise the caller gets m_scratch, which
    // both counters then share and which belongs to no record.
    if (m_head.describe && m_head.describe->typeDescribe == kTypeList)
        return static_cast<CDescribeOfList*>(m_head.describe)->counterA;
    return m_scratch;
}

std::uint32_t& CListOfDescribe::CounterB()
{
    if (m_head.describe && m_head.describe->typeDescribe == kTypeList)
        return static_cast<CDescribeOfList*>(m_head.describe)->counterB;
    return m_scratch;
}

// The counters are changed in place through the references above and are part of the head's
// description, so a change has to be followed by this call to be written.
void CListOfDescribe::SaveCounters() { CommitHead(); }

// ---- the walks

void CListOfDescribe::ReportDamage(const std::string& what)
{
    // Reports only; it does not stop a walk. The caller has to set its damage flag and leave the
    // ring itself. While the store is still opening, ReportFatal also makes the store lock discard
    // what would be written.
    const std::string line = cp1251(u8"Список ").data() + ClassName() + " " + ListText() + ": " + what;
    storetrace::Common(line.c_str(), storetrace::kList);
    // The file too: the same list identifier names nothing a user can find on the disk.
    const auto* file = static_cast<CDeviceRecordsAsFile*>(Records());
    const std::string where = file && !file->FileName().empty() ? " in " + file->FileName() : std::string();
    StoreHooks().ReportFatal("the list " + ListText() + " (" + ClassName() + ")" + where + " is damaged: " + what);
}

// Walks the ring of records once and does what the mask asks for each: 1 keeps a reference, 2
// creates the runtime object, 4 opens it, 8 calls OnRecordOpened. Returns 1 for an empty list, and
// 0 without a head, without any of these bits, or when damage was found.
int CListOfDescribe::OnOpenChildren(std::uint32_t mask)
{
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || !(mask & 0xF))
        return 0;
    // Remembers whether an earlier open already took the list's references, so that opening again
    // does not take a second set which the close would not give back.
    const bool wasHolding = m_mode & 1;
    if (mask & 1)
        m_mode |= 1;
    const std::uint32_t count = h->count;
    if (count == 0)
        return 1;
    // The number of records in the file bounds both the key reservation and the visited table. A
    // damaged count of four billion in a file of 200 records reserves 200 keys.
    const std::uint32_t fileRecords = Records() ? Records()->GetRecordCount() : 0;
    {
        // The count is read from the file: a damaged one must not decide what is allocated.
        std::unique_lock keys(m_keysMutex);
        m_keys.Reserve(std::min(count, fileRecords));
    }
    CDescribe* rec = GetFirst();
    if (!rec)
        rec = GetFirst();
    std::vector<bool> visited(fileRecords, false);
    const std::int32_t first = rec ? static_cast<std::int32_t>(rec->idRecord) : -1;
    std::int32_t lastVisited = -1;
    // The record the walk wants next (named by the head's last record, then by each record).
    std::int32_t missing = h->last;
    // Finds out which link is broken. If the head's last record is 9 and can be read, the missing
    // one is the record it names as next, say 4. If 9 itself cannot be read, missing stays 9 and
    // the message blames the head.
    if (!rec)
        if (CDescribe* last = GetLast()) {
            missing = last->idNext;
            ReleaseRecord(last, 0);
        }
    bool damaged = false;
    std::string stream;
    std::uint32_t i = 0;
    // The walk takes one step more than the count to see the ring close. For records 5, 7, 9 with
    // 9 as the head's last, the step at i = 3 must find 5 again with lastVisited at 9. This test
    // stands before the visited test, which would otherwise report the first record as a false
    // loop.
    for (; rec; ++i) {
        if (i == count) {
            // The ring must close exactly here, at its first record, behind the head's last one.
            if (static_cast<std::int32_t>(rec->idRecord) != first || lastVisited != h->last) {
                char line[256];
                std::snprintf(line, sizeof line, "the count says %u records but the ring does not close there", count);
                ReportDamage(line);
                damaged = true;
            }
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        const std::uint32_t id = rec->idRecord;
        // Catches an identifier outside the file as well as a ring shorter than the count: with a
        // count of 5 on the ring 5, 7, 9, the step at i = 3 meets 5 again. Without it the same
        // records would be opened twice.
        if (id >= visited.size() || visited[id]) {
            const std::string line = cp1251(u8"Список ").data() + ClassName() +
                                     cp1251(u8"поврежден\nСистема работает в ограниченной конфигурации.").data();
            storetrace::Common(line.c_str(), storetrace::kList);
            ReportUlvoError(line.c_str(), cp1251(u8"Ошибка при обходе элементов списка").data(), 4);
            char what[128];
            std::snprintf(what, sizeof what, "the ring comes back to record %u after %u records of %u", id, i, count);
            ReportDamage(what);
            damaged = true;
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        visited[id] = true;
        // A link that leads into another list would make this one open, and later close, records
        // it does not own.
        if (!(rec->gidListOwner == h->list)) {
            char what[160];
            std::snprintf(what, sizeof what, "record %u in the ring belongs to the list %s", id,
                          CString(rec->gidListOwner).GetString());
            ReportDamage(what);
            damaged = true;
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        if (rec == m_head.describe) {
            char what[160];
            std::snprintf(what, sizeof what, "record %u in the ring is the list's own description", id);
            ReportDamage(what);
            damaged = true;
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        if (const int itemType = GetItemType(); itemType > 101 && static_cast<int>(rec->typeDescribe) != itemType) {
            // Every kind but the generic one holds records of one type (a list that held its own
            // description would start and close itself through it).
            char what[160];
            std::snprintf(what, sizeof what, "record %u in the ring is of type %d, not of the list's type %d", id,
                          static_cast<int>(rec->typeDescribe), itemType);
            ReportDamage(what);
            damaged = true;
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        // This is the list's own reference, on top of the one the walk holds. It is taken only
        // after the checks above, so their early exits have just the walk's reference to give
        // back. OnCloseChildren returns it under 0x400.
        if ((mask & 1) && !wasHolding)
            AddRefDescribeRecord(rec);
        stream.clear();
        // The next record is fetched before this one is validated, because a rejected record is
        // deleted below and its link could no longer be relied on. A failed read is tried once
        // more before the ring counts as broken.
        CDescribe* next = GetRecord(rec->idNext);
        if (!next)
            next = GetRecord(rec->idNext);
        if (next)
            HintPrev(next->idRecord, static_cast<std::int32_t>(id));
        lastVisited = static_cast<std::int32_t>(id);
        missing = rec->idNext;
        // In the base class this also fills the key table: the first record with a key claims it,
        // and a later one with the same key is taken for a duplicate and deleted. The count was
        // copied at the start, so a deletion does not move the end of the loop.
        if (ValidateOnOpen(rec, stream)) {
            if (mask & 8)
                OnRecordOpened(rec);
            if (mask & 2)
                recordtype::CreateRuntimeObject(rec);
            if ((mask & 2) && rec->typeDescribe == kTypeList) {
                // A list description whose list cannot be made is damage, not a record to pass
                // over: the store would otherwise start without the list (a parameter file whose
                // list head was overwritten opened as a store of no parameters).
                const std::uint32_t kind = static_cast<CDescribeOfList*>(rec)->head.kind;
                DescribeRecordBlock* block = GetRecordBlock(rec);
                // Without mask 2 no list would have been made yet, so the test is tied to that
                // bit. The walk goes on after this damage, since the links of the ring are still
                // good.
                if (kind != ListHead::kNotInUse && block && !block->headObject[0]) {
                    char what[160];
                    std::snprintf(what, sizeof what, "record %u describes a list of kind %u, which no list has", id, kind);
                    ReportDamage(what);
                    damaged = true;
                }
            }
            if ((mask & 4) && !recordtype::OpenRuntimeObject(rec)) {
                // Reported; the list still opens with the record (the store does not fail on it).
                char line[512];
                std::snprintf(line, sizeof line,
                              cp1251(u8"Списку <%s> не удалось открыть дочерний элемент. <%s>").data(),
                              ClassName().c_str(), recordtype::RecordName(rec).c_str());
                ReportUlvoError(line, nullptr, 2);
            }
        } else {
            DeleteRejected(rec, stream);
            storetrace::Common(stream.c_str(), storetrace::kList);
        }
        ReleaseRecord(rec, 1);
        rec = next;
    }
    // Reached with too few records only when a link could not be read. The flag keeps damage
    // already reported from being reported again as a missing element.
    if (!damaged && i < count) {
        char message[512];
        std::snprintf(message, sizeof message,
                      cp1251(u8"Элемент %d из %d имеет адрес NULL.Операция прервана.\nСистема работает в ограниченной конфигурации.\nРекомандуется восстановить профиль из резерва").data(),
                      static_cast<int>(i), static_cast<int>(count));
        const std::string caption = cp1251(u8"Ошибка при открытии дочерних элементов списка ").data() +
                                    CreateNameInterface(EInterface(GetItemType())).toStdString() + ".";
        ReportUlvoError(message, caption.c_str(), 4);
        char what[192];
        if (i == 0 && missing == h->last)
            std::snprintf(what, sizeof what, "element %u of %u is missing (the ring breaks off): the head names record %d as the last, which the file does not have",
                          i, count, missing);
        else
            std::snprintf(what, sizeof what, "element %u of %u is missing (the ring breaks off): record %d names record %d as the next, which the file does not have",
                          i, count, i == 0 ? h->last : lastVisited, missing);
        ReportDamage(what);
        damaged = true;
    }
    // Damage does not undo the work: records opened before it stay open until OnCloseChildren.
    return damaged ? 0 : 1;
}

// Walks the ring again and undoes the open: 0x100 closes the runtime objects, 0x200 releases them,
// 0x400 gives back the list's references. A ring that ends early is reported but still gives 1; 0
// means only that there was no head or none of these bits.
int CListOfDescribe::OnCloseChildren(std::uint32_t mask, int arg)
{
    CStoreLockGuard hold;
    ListHead* h = Head();
    if (!h || !(mask & 0x700))
        return 0;
    const std::uint32_t count = h->count;
    const std::uint32_t fileRecords = Records() ? Records()->GetRecordCount() : 0;
    std::vector<bool> visited(fileRecords, false);
    CDescribe* rec = count ? GetFirst() : nullptr;
    std::uint32_t i = 0;
    for (; rec && i < count; ++i) {
        const std::uint32_t id = rec->idRecord;
        // The close cannot count on an intact ring, since a list whose open reported damage is
        // closed as well. It stops at the first record that is outside the file or already seen.
        if (id >= visited.size() || visited[id]) {
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        visited[id] = true;
        if (!(rec->gidListOwner == h->list) || rec == m_head.describe) {
            // The ring leaves the list here, or holds the list's own description (the open
            // reported it): what follows is not ours to close, and closing or releasing our own
            // description's list would close and free this list while it closes.
            ReleaseRecord(rec, 0);
            rec = nullptr;
            break;
        }
        if (mask & 0x100)
            recordtype::CloseRuntimeObject(rec, arg);
        if (mask & 0x200)
            recordtype::ReleaseRuntimeObject(rec);
        // Only the list's own reference goes here; the walk still holds one, so the record can be
        // used below.
        if ((mask & 0x400) && (m_mode & 1))
            ReleaseRecord(rec, 0);
        // Stops at the last record without following its link, which would lead back to the first,
        // already closed. Raising i to the count keeps the message below from appearing after a
        // full walk.
        if (i + 1 == count) {
            ReleaseRecord(rec, 1);
            rec = nullptr;
            ++i;
            break;
        }
        rec = GetNext(rec);
    }
    if (rec)
        ReleaseRecord(rec, 0);
    if (i < count) {
        char message[256];
        std::snprintf(message, sizeof message, cp1251(u8"Елемент %d из %d имеет адрес NULL.Операция прервана.").data(),
                      static_cast<int>(i), static_cast<int>(count));
        const std::string caption = cp1251(u8"Ошибка при закрытии дочерних элементов списка ").data() +
                                    CreateNameInterface(EInterface(GetItemType())).toStdString() + ".";
        ReportUlvoError(message, caption.c_str(), 3);
    }
    // Cleared only after the walk, because the loop tests this bit for every record before giving
    // back its reference.
    if (mask & 0x400)
        m_mode &= ~1u;
    return 1;
}

// Deletes a record that ValidateOnOpen refused and adds the outcome to the stream, so the caller
// logs the reason and the result in one line.
int CListOfDescribe::DeleteRejected(CDescribe* rec, std::string& stream)
{
    int next = -1;
    const int deleted = DeleteRecord(static_cast<int>(rec->idRecord), &next);
    stream += deleted ? cp1251(u8".Удалил.").data() : cp1251(u8".Не удалось удалить.").data();
    return deleted;
}

int CListOfDescribe::ValidateOnOpen(CDescribe* rec, std::string& stream) { return CheckUnique(rec, stream); }

// ---- the add protocol

CDescribe* CListOfDescribe::AddNewObject(CDescribe* image)
{
    // Cleared first, so the text belongs to this call. A kind that does not allow adding returns
    // null with the text left empty.
    m_lastError.clear();
    if (!CanAdd())
        return nullptr;
    if (!image || static_cast<int>(image->typeDescribe) != GetItemType()) {
        m_lastError = "the record is not of the list's type";
        return nullptr;
    }
    // Held until the return, so the new record, its fields, the counters and the commit form one
    // step for other threads.
    CStoreLockGuard hold;
    if (!IsOpen()) {
        m_lastError = "the list is not open";
        return nullptr;
    }
    std::string stream = std::string(LogName()) + " ";
    // Checked before a record is taken from the file, so a refusal here leaves nothing to undo.
    if (!PrecheckImage(image, stream)) {
        storetrace::Common(stream.c_str(), storetrace::kList);
        m_lastError = stream;
        return nullptr;
    }
    CDescribe* rec = NewRecord();
    if (!rec) {
        m_lastError = "the record file has no free record";
        return nullptr;
    }
    // The caller's image learns its identifier and owner before AddFields runs, which may need
    // them. A refusal takes both back below.
    image->idRecord = rec->idRecord;
    image->gidListOwner = rec->gidListOwner;
    if (!AddFields(rec, image, stream)) {
        // Refused: the record goes back to the file's allocator, the list as it was.
        storetrace::Common(stream.c_str(), storetrace::kList);
        m_lastError = stream;
        // The identifier is saved first, because the record must not be read once its reference
        // has been released, and the deletion goes by identifier.
        const int id = static_cast<int>(rec->idRecord);
        ReleaseRecord(rec, 0);
        int next = -1;
        DeleteRecord(id, &next);
        image->idRecord = 0xFFFFFFFFu;
        image->gidListOwner = CGID_List();
        // Saved on refusal too: identifiers drawn during the failed attempt remain used up and are
        // not handed out again after a restart.
        SaveCounters();
        return nullptr;
    }
    // The record is written first, then the kind's follow-up work runs, then the counters are
    // saved, so that the journal commit below takes in all three.
    CommitRecord(rec, 1);
    AfterCommit(rec, image);
    SaveCounters();
    // Null does not mean here that nothing was added: the image keeps its identifier and the
    // record is still in the list. A caller that simply tries again would add a second one.
    if (!StoreLock().CommitIfOutermost()) {
        // Not safe yet: the record stays and goes with the next commit that reaches the journal.
        m_lastError = "the store could not write its journal";
        ReleaseRecord(rec, 0);
        return nullptr;
    }
    // The reference from NewRecord passes to the caller, who has to release it; the failure paths
    // above release it themselves.
    return rec;
}
