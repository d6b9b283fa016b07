// List-item proxies.
#include "dataserver/net/proxylistitem.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/heaps.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/listitems.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordfile.h"
#include "dataserver/store/records.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/storetrace.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>

namespace {

using runtime::detail::cp1251;

constexpr UINT kEndsAbove = 1024; // fill and filter ends only for base messages above it
// The low byte of m_flags belongs to SetOwnMode and the bits above it to SetMode. Each setter
// leaves the other's part alone, so the two can be called in any order.
constexpr std::uint32_t kOwnBits = 0xFF;
// Lies inside the low byte, yet neither setter changes it: Bind sets it, Unbind and DetachList
// clear it.
constexpr std::uint32_t kBound = 1;
// Status bits of a record, not of the proxy. The edits below refuse a record that carries
// kRemoving; kAppended tells OnDelete that the record was not announced yet; kWritten is set just
// before an edited record is committed.
constexpr std::uint32_t kRemoving = 0x1;
constexpr std::uint32_t kMarked = 0x20000000u;
constexpr std::uint32_t kAppended = 0x40000000u;
constexpr std::uint32_t kWritten = 0x80000000u;

constexpr auto kSendAttach = cp1251(u8"Сообщение Send WM_PROXY_ATTACH отправить не удалось.");
constexpr auto kPostAttach = cp1251(u8"Сообщение Post WM_PROXY_ATTACH отправить не удалось.");
constexpr auto kSendChange = cp1251(u8"Сообщение Send WM_PROXY_CHG отправить не удалось.");
constexpr auto kPostChange = cp1251(u8"Сообщение Post WM_PROXY_CHG отправить не удалось.");
constexpr auto kSendDetach = cp1251(u8"Сообщение Send WM_PROXY_DETACH отправить не удалось.");
constexpr auto kPostDetach = cp1251(u8"Сообщение Post WM_PROXY_DETACH отправить не удалось.");

// A plain count of live objects. No other data is published through it, so relaxed order is
// enough.
std::atomic<long> g_live{0};

void TraceFailure(UINT offset, bool send)
{
    const char* text = nullptr;
    switch (offset) {
    case ListAttach:
        text = send ? kSendAttach.data() : kPostAttach.data();
        break;
    case ListChange:
        text = send ? kSendChange.data() : kPostChange.data();
        break;
    case ListDetach:
        text = send ? kSendDetach.data() : kPostDetach.data();
        break;
    default:
        return;
    }
    std::string line = text;
    line += ' ';
    line += TranslateApiError(GetLastError()).GetString();
    storetrace::Common(line.c_str(), storetrace::kFailure);
}

// The proxy's lock, entered with the word of a consumer that holds it on this thread (else 0).
class WordGuard {
public:
    explicit WordGuard(CCountedLock& lock) : m_lock(lock) { m_lock.LockWithWord(&m_word); }
    ~WordGuard() { m_lock.Unlock(); }
    std::uint32_t Word() const { return m_word; }

private:
    CCountedLock& m_lock;
    std::uint32_t m_word = 0;
};

// After a walk's `visit` of `rec`: a record taken from the list (`inPlace` null) is given back
// unwritten; one read in place whose last reference `visit` gave back (a refilter dropping it) is
// taken and given back, so that the list hears it close as it would have had the walk taken it.
void GiveBack(CInterListItem* list, CDescribe* rec, DescribeRecordBlock* inPlace)
{
    bool taken = !inPlace;
    if (inPlace && inPlace->refs.load(std::memory_order_acquire) <= 0) {
        CDescribe* again = list->GetRecord(static_cast<int>(rec->idRecord));
        // GetRecord may answer with another object for this number. That one is given back at
        // once, and `rec`, whose last reference is already gone, is then left alone.
        taken = again == rec;
        if (again && !taken)
            list->ReleaseRecord(again, 0);
    }
    if (taken)
        list->ReleaseRecord(rec, 0);
}

// Null for a list that is not a CListOfItem or whose records are not kept in such a file. The
// walks then take every record through GetRecord, which gives the same result without the reading
// in place.
CDeviceRecordsAsFile* FileOf(CInterListItem* list)
{
    auto* own = dynamic_cast<CListOfItem*>(list);
    return own ? dynamic_cast<CDeviceRecordsAsFile*>(own->Records()) : nullptr;
}

// Requires the list's lock: hands every record of the list's ring to `visit`, in ring order. A
// record someone already holds is read in place; any other is taken from the list and given back
// unwritten, as the list hands it out. A record `visit` keeps takes its own reference.
template <class Visit>
void WalkRing(CInterListItem* list, Visit&& visit)
{
    const std::uint32_t count = list->GetCount();
    if (!count)
        return;
    CDeviceRecordsAsFile* file = FileOf(list);
    CDescribe* rec = list->GetFirst();
    DescribeRecordBlock* inPlace = nullptr; // the block of a record read in place; null: taken
    for (std::uint32_t i = 0; rec; ++i) {
        visit(rec);
        // Read before GiveBack, because the record may be gone once its reference is returned.
        const std::int32_t next = rec->idNext;
        GiveBack(list, rec, inPlace);
        // The last record of a ring links on to the first, so the count ends the walk. With three
        // records the loop visits i = 0, 1 and 2 and leaves here before it takes a fourth, which
        // would be the first again and would need giving back.
        if (i + 1 >= count)
            break;
        inPlace = file ? file->PeekHeldBlock(next) : nullptr;
        rec = inPlace ? inPlace->Record() : list->GetRecord(next);
    }
}

// Requires the list's lock: as WalkRing, over the records of the list's key column (in the same
// order) whose word `wanted` accepts; the others are not read. `wanted` is asked once per word
// (a small table keeps the last answer of each slot: words repeat, a folder's many times).
template <class Wanted, class Visit>
void WalkKeyed(CInterListItem* list, const std::vector<CListOfItem::KeyedRecord>& column,
               const std::vector<std::uint32_t>& reads, Wanted&& wanted, Visit&& visit)
{
    CDeviceRecordsAsFile* file = FileOf(list);
    struct Answer {
        std::uint32_t word;
        std::int8_t yes = -1; // -1: not asked
    };
    // A slot is picked by the low 12 bits of the word, so 5 and 4101 share slot 5. The stored word
    // tells them apart: a newcomer overwrites the slot, and a word that returns after that is
    // asked again. `wanted` must therefore give the same answer each time within one walk.
    std::vector<Answer> answers(4096);
    // The accepted numbers are gathered before any record is read, so that the loop below knows
    // which records come next and can ask for them ahead.
    std::vector<std::int32_t> ids;
    for (const CListOfItem::KeyedRecord& keyed : column) {
        Answer& a = answers[keyed.word & 4095u];
        if (a.yes < 0 || a.word != keyed.word)
            a = {keyed.word, static_cast<std::int8_t>(wanted(keyed.word) ? 1 : 0)};
        if (a.yes)
            ids.push_back(keyed.id);
    }
    // The records lie far apart in memory: the lines a fill reads of a record a few ahead (its
    // block's header, the record's first line and the parts the filter reads) are asked for while
    // this one is read, so that their cache misses overlap instead of coming one after another.
    constexpr std::size_t kAhead = 8;
    const std::size_t header = sizeof(DescribeRecordBlock);
    auto ask = [&](std::size_t at) {
        if (!file || at >= ids.size())
            return;
        if (const DescribeRecordBlock* block = file->CachedBlock(ids[at])) {
            const char* b = reinterpret_cast<const char*>(block);
            __builtin_prefetch(b);
            __builtin_prefetch(b + header - 8);
            __builtin_prefetch(b + header);
            // The record begins right after the block's header and need not start on a cache line,
            // so its first 64 bytes can span two lines; both ends are asked for.
            __builtin_prefetch(b + header + 63);
            for (std::uint32_t offset : reads)
                __builtin_prefetch(b + header + offset);
        }
    };
    // Primes the first eight records. From then on step i asks for i + 8: while record 0 is read,
    // record 8 is on its way. Past the end `ask` does nothing.
    for (std::size_t i = 0; i < kAhead; ++i)
        ask(i);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ask(i + kAhead);
        DescribeRecordBlock* inPlace = file ? file->PeekHeldBlock(ids[i]) : nullptr;
        CDescribe* rec = inPlace ? inPlace->Record() : list->GetRecord(ids[i]);
        // A number without a record is passed over and the walk goes on, whereas WalkRing has to
        // stop there, having lost the link to the next.
        if (!rec)
            continue;
        visit(rec);
        GiveBack(list, rec, inPlace);
    }
}

int CreateProxy(int id, int, CDescribe*, void** out)
{
    ProxyListItemHeap().Create();
    return CreateOnHeap<CProxyListItem>(id, out, ProxyListItemHeap());
}
const InterClassRegistrar kRegistrar(kClassProxyListItem, &CreateProxy);

} // namespace

CInterHeap& ProxyListItemHeap()
{
    // Built on the first call, so code that runs during static initialisation can already use it.
    static CInterHeap heap("list proxies", 4096);
    return heap;
}

long CProxyListItem::LiveCount() { return g_live.load(std::memory_order_relaxed); }

CProxyListItem::CProxyListItem() : m_table(this)
{
    g_live.fetch_add(1, std::memory_order_relaxed);
    EnsureNotificationHeaps();
}

CProxyListItem::~CProxyListItem()
{
    SetNextProxy(nullptr);
    // The list is left before the filters go, because a notification that still arrives tests its
    // record with them in Passes. The proxy owns m_filter outright but holds only a reference on
    // m_user.
    Unbind();
    delete m_filter;
    if (m_user)
        m_user->Release();
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

int CProxyListItem::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == kInterSelf || id == kIdListClient || id == kIdProxyListItem)
        return Answer(this, out);
    return Refuse(out);
}

// ======================================================================= notifications

CProxyListItem::How CProxyListItem::HowFor(UINT offset, bool pass) const
{
    const std::uint32_t mode = Mode();
    // If both attach bits are set, Send wins. With neither, attaches are not told at all, while
    // changes, deletes and detaches fall back to Post when their own bit is missing.
    const How attach = (mode & ListModeSendAttach) ? How::Send : (mode & ListModePostAttach) ? How::Post : How::None;
    switch (offset) {
    case ListReattach:
    case ListChange:
        return (mode & ListModeSendChange) ? How::Send : How::Post;
    case ListDelete:
        return (mode & ListModeSendDelete) ? How::Send : How::Post;
    case ListDetach:
        // The fill and filter passes detach as they attach; changes by their own bit.
        return pass ? attach : (mode & ListModeSendDetach) ? How::Send : How::Post;
    case ListAttach:
        return attach;
    default:
        return How::Post;
    }
}

// Posts leave at once, even under the locks, since they do not wait for the window. Sends are only
// collected in `sends`: SendMessageA waits for the window procedure, which may need these same
// locks on another thread. Every caller that passes a list in has to Flush it after leaving the
// proxy's lock.
void CProxyListItem::Notify(UINT offset, int index, DWORD key, How how, std::vector<Send>& sends)
{
    if (how == How::None || !m_window)
        return;
    // In the key mode the window gets the record's number instead of the table index, which is the
    // only handle that stays meaningful there, as DropIfKeyed removes the entry at once.
    const LPARAM lParam = (Mode() & kModeKeyParam) && offset <= ListAttach ? static_cast<LPARAM>(key)
                                                                            : static_cast<LPARAM>(index);
    if (how == How::Send) {
        sends.push_back({m_window, m_base + offset, m_word, lParam});
        return;
    }
    bool done;
    if (Mode() & ListModeQueued)
        done = ListQueueContainer().EnqueueList(m_window, m_base, m_word, ListQueuedKindBase + offset, lParam);
    else
        done = PostMessageA(m_window, m_base + offset, m_word, lParam);
    if (!done)
        TraceFailure(offset, false);
}

void CProxyListItem::Flush(std::vector<Send>& sends)
{
    if (sends.empty())
        return;
    // The batch is moved into the closure, and each Send carries its own window, message and
    // parameters. Nothing here refers to the proxy, which may be destroyed before a deferred run
    // happens.
    auto run = [batch = std::move(sends)] {
        for (const Send& s : batch) {
            // Time can pass between collecting and sending, so the window may have been destroyed
            // meanwhile. Its message is skipped and the rest of the batch still goes.
            if (!IsWindow(s.window)) {
                TraceFailure(s.message, true);
                continue;
            }
            SendMessageA(s.window, s.message, s.wParam, s.lParam);
        }
    };
    // A moved-from vector has no promised content; clearing it makes it definitely empty for the
    // caller.
    sends.clear();
    // The list tells its clients under the store lock: the consumer hears of it after it is left.
    if (StoreLock().IsHeldByCurrentThread())
        StoreLock().DeferUntilUnlocked(std::move(run));
    else
        run();
}

// ======================================================================= filters and words

std::uint32_t CProxyListItem::Word(const CDescribe* rec, int offset)
{
    if (!rec || offset < 0 || offset + 4 > m_recordSize)
        return 0;
    // Copied bytewise because the offset is the caller's choice and need not be aligned. In a
    // record of 100 bytes the last usable offset is 96; from 97 on the answer is 0, the same as
    // for a null record or a negative offset.
    std::uint32_t w = 0;
    std::memcpy(&w, reinterpret_cast<const char*>(rec) + offset, 4);
    return w;
}

// The mask filter decides alone when it has a nonzero mask; only otherwise is the user filter
// asked, and with neither every record passes. With mask 0xF and value 2 the word 0x32 passes
// (0x32 & 0xF = 2) and 0x33 does not. A value with bits outside the mask matches nothing.
bool CProxyListItem::Passes(const CDescribe* rec)
{
    if (!rec)
        return false;
    if (m_filter && m_filter->mask) {
        // A word that would reach past the record refuses it, so a filter made for a larger kind
        // of record yields an empty table instead of reading foreign memory.
        if (m_filter->offset + 4 > static_cast<std::uint32_t>(m_recordSize))
            return false;
        std::uint32_t w = 0;
        std::memcpy(&w, reinterpret_cast<const char*>(rec) + m_filter->offset, 4);
        return (w & m_filter->mask) == m_filter->value;
    }
    if (m_user && !m_user->IsPassAll())
        return m_user->IsAccept(const_cast<CDescribe*>(rec)) != 0;
    return true;
}

// ======================================================================= binding

void CProxyListItem::SetMode(std::uint32_t mode)
{
    std::uint32_t old = m_flags.load();
    // Bits of both halves can change on other threads, so the new value is computed again from the
    // fresh one until the exchange succeeds. With m_flags 0x1213 and mode 0x4477 the result is
    // 0x4413: the low byte stays, the rest is replaced.
    while (!m_flags.compare_exchange_weak(old, (old & kOwnBits) | (mode & ~kOwnBits)))
    {
    }
}

void CProxyListItem::SetOwnMode(std::uint32_t ownBits)
{
    std::uint32_t old = m_flags.load();
    // Keeps the upper bits and kBound and replaces the other low bits. From 0x1201 with ownBits
    // 0x13 comes 0x1213: bit 1 of the argument is masked out, and the one in the result is the old
    // bound state.
    while (!m_flags.compare_exchange_weak(old, (old & (~kOwnBits | kBound)) | (ownBits & kOwnBits & ~kBound)))
    {
    }
}

// The word at this offset is copied into an entry when the entry is made. Entries already in the
// table keep what they have, so the offsets are to be set before Bind.
void CProxyListItem::SetItemDataOffset(int offset)
{
    CCountedLockGuard hold(m_lock);
    m_dataOffset = offset;
}

void CProxyListItem::SetItemDataAuxOffset(int offset)
{
    CCountedLockGuard hold(m_lock);
    m_auxOffset = offset;
}

void CProxyListItem::SetReaction(HWND window, UINT baseMessage, UINT_PTR word)
{
    CCountedLockGuard hold(m_lock);
    m_window = window;
    m_base = baseMessage;
    m_word = word;
}

bool CProxyListItem::Bind(CInterListItem* list)
{
    // Leaving a previous list also clears the window, base and word given to SetReaction. To hear
    // the fill of a second list, call Unbind, then SetReaction, then Bind.
    Unbind();
    std::vector<Send> sends;
    CInterListItem* held = QueryAs<CInterListItem>(list, kIdInterListItem);
    if (!held) {
        CCountedLockGuard hold(m_lock);
        m_itemCount = 0;
        // A consumer waiting for the end of the fill is told even when there is no list to fill
        // from: index 0 here, 1 after a real fill.
        if (m_window && m_base > kEndsAbove)
            Notify(ListFillEnd, 0, 0, How::Post, sends);
        return false;
    }
    // The list's lock comes before the proxy's, here and in every other method that needs both.
    // Taking them the other way round could deadlock with a thread that is in the middle of a
    // notification.
    held->Lock();
    {
        CCountedLockGuard hold(m_lock);
        // The reference from QueryAs stays with m_list until Unbind or DetachList gives it back.
        m_list = held;
        m_itemCount = 0;
        m_lockDepth = 0;
        m_recordSize = held->GetRecordSize();
        const How how = HowFor(ListAttach, true);
        // The table grows with what passes: a filter that keeps a tenth of a large list does not
        // pay for a table of all of it.
        m_table.SetSize(0);
        int n = 0;
        auto fill = [&](CDescribe* rec) {
            if (!Passes(rec))
                return;
            // The entry takes its own reference, so the record outlives the walk's GiveBack. A
            // negative index means that nothing was stored, and such a record is neither counted
            // nor announced.
            const int at = m_table.AppendEntry(rec, Word(rec, m_dataOffset), Word(rec, m_auxOffset));
            if (at < 0)
                return;
            Notify(ListAttach, at, rec->idRecord, how, sends);
            n = at + 1;
        };
        // A caller's filter that refuses by one word of the record reads only the records whose
        // word it accepts, from the list's column of words (the same records in the same order).
        std::uint32_t keyOffset = 0;
        CListOfItem::KeyColumnPtr column;
        // The column serves only where the user filter would decide in Passes anyway: a mask
        // filter takes precedence over it, and a pass-all filter has nothing to narrow. If any
        // condition fails, `column` stays null and the whole ring is walked.
        if ((!m_filter || !m_filter->mask) && m_user && !m_user->IsPassAll() && m_user->KeyOffset(&keyOffset) &&
            keyOffset + 4 <= static_cast<std::uint32_t>(m_recordSize))
            if (auto* own = dynamic_cast<CListOfItem*>(held))
                column = own->KeyColumn(keyOffset);
        if (column) {
            std::vector<std::uint32_t> reads(8);
            const int n = m_user->ReadOffsets(reads.data(), static_cast<int>(reads.size()));
            // The count comes from the filter and is clamped before it is used as a size, since a
            // negative one would turn into a huge number. The offsets only steer the prefetching,
            // so those beyond the record are simply dropped.
            reads.resize(static_cast<std::size_t>(std::clamp(n, 0, 8)));
            reads.push_back(keyOffset);
            reads.erase(std::remove_if(reads.begin(), reads.end(),
                                       [&](std::uint32_t at) { return at >= static_cast<std::uint32_t>(m_recordSize); }),
                        reads.end());
            // The column merely narrows the choice, because `fill` still runs Passes on each
            // record. IsAcceptKey may accept too much, but a word it refuses must be one that
            // IsAccept would refuse too, or the record would be missing from the table.
            WalkKeyed(held, *column, reads, [&](std::uint32_t word) { return m_user->IsAcceptKey(word) != 0; }, fill);
        } else
            WalkRing(held, fill);
        m_table.SetCurrent(n ? 0 : -1);
        m_itemCount = n;
        m_flags.fetch_or(kBound);
        // If attaches are sent, the fill end must join them in `sends`. Posted from here it could
        // reach the window before attaches that are still waiting for Flush.
        if (m_window && m_base > kEndsAbove) {
            // The fill end follows the attaches the same way.
            if (Mode() & ListModeSendAttach)
                sends.push_back({m_window, m_base + ListFillEnd, m_word, 1});
            else
                Notify(ListFillEnd, 1, 0, How::Post, sends);
        }
    }
    // Done while the list's lock is still held, so that no change can fall between the fill and
    // the first notification.
    held->AddClient(this);
    held->Unlock();
    Flush(sends);
    return true;
}

// Gives up the records but leaves the entries with their keys in place. After DetachList the
// consumer can still match an index to its key, and frees the entries one by one with ReleaseItem;
// Unbind clears the table itself.
void CProxyListItem::ReleaseEntries(bool notify, std::vector<Send>& sends)
{
    const How how = HowFor(ListDetach, false);
    for (int i = 0; i < m_table.Size(); ++i) {
        CItemIndex::Entry* e = m_table.At(i);
        if (e && e->record) {
            ReleaseDescribeRecordRef(e->record);
            e->record = nullptr;
            if (notify)
                Notify(ListDetach, i, e->key, how, sends);
        }
    }
}

void CProxyListItem::Unbind()
{
    CInterListItem* list = nullptr;
    {
        CCountedLockGuard hold(m_lock);
        if (!IsBound() && !m_list)
            return;
        list = m_list;
    }
    const bool closing = IsDataServerClosing();
    if (!closing)
        list->Lock();
    std::vector<Send> none;
    {
        CCountedLockGuard hold(m_lock);
        // The reaction goes first: from here on Notify finds no window, so nothing more is told to
        // a consumer that is leaving.
        m_window = nullptr;
        m_base = 0;
        m_word = 0;
        m_list = nullptr;
        ReleaseEntries(false, none);
        m_table.Clear();
        m_itemCount = 0;
        // Gives back the list locks taken through Lock and not yet undone. With a depth of 2 the
        // list is unlocked twice here; the consumer's own Unlock calls then find depth 0 and
        // release just the proxy's lock.
        while (m_lockDepth > 0) {
            --m_lockDepth;
            list->Unlock();
        }
        m_flags.fetch_and(~kBound);
    }
    list->RemoveClient(this);
    if (!closing)
        list->Unlock();
    // Comes last, since this reference may be the one that keeps the list alive through
    // RemoveClient and Unlock.
    list->ReleaseObject();
}

void CProxyListItem::DetachList(CInterListItem* list)
{
    std::vector<Send> sends;
    {
        CCountedLockGuard hold(m_lock);
        // A call from a list the proxy no longer follows is ignored, so it cannot tear down a
        // newer binding.
        if (!m_list || m_list != list)
            return;
        ReleaseEntries(!IsDataServerClosing(), sends);
        m_list = nullptr;
        m_flags.fetch_and(~kBound);
    }
    list->RemoveClient(this);
    list->ReleaseObject();
    Flush(sends);
}

// ======================================================================= filters

void CProxyListItem::Refilter(std::vector<Send>& sends)
{
    // Requires the list's lock and the proxy's lock.
    const std::uint32_t mode = Mode();
    // Both directions of a filter pass use the attach mode. With neither attach bit set the table
    // changes silently, and the consumer learns of it only from the filter end.
    const How how = (mode & ListModeSendAttach) ? How::Send : (mode & ListModePostAttach) ? How::Post : How::None;
    // Only records whose state differs are touched: one that is listed and still passes keeps its
    // entry, index and data words, so the consumer's positions survive a new filter. A dropped
    // record leaves an entry without a record behind, unless DropIfKeyed removes it.
    WalkRing(m_list, [&](CDescribe* rec) {
        int index = -1;
        const CItemIndex::Entry& found = m_table.FindByKey(rec->idRecord, &index);
        const bool inTable = index >= 0 && found.record;
        const bool pass = Passes(rec);
        if (inTable && !pass) {
            CItemIndex::Entry* e = m_table.At(index);
            ReleaseDescribeRecordRef(e->record);
            e->record = nullptr;
            Notify(ListDetach, index, rec->idRecord, how, sends);
            DropIfKeyed(index);
        } else if (!inTable && pass) {
            const int at = m_table.AppendEntry(rec, Word(rec, m_dataOffset), Word(rec, m_auxOffset));
            if (at >= 0) {
                ++m_itemCount;
                Notify(ListAttach, at, rec->idRecord, how, sends);
            }
        }
    });
    if (m_window && m_base > kEndsAbove) {
        if (how == How::Send)
            sends.push_back({m_window, m_base + ListFilterEnd, m_word, 0});
        else
            Notify(ListFilterEnd, 0, 0, How::Post, sends);
    }
}

// Takes ownership of `filter` and deletes it later. A mask filter and a user filter exclude each
// other, so setting one discards the other; null removes both and lets everything pass.
void CProxyListItem::SetFilter(CFilterUINT* filter)
{
    CInterListItem* list = nullptr;
    {
        CCountedLockGuard hold(m_lock);
        list = m_list;
        // The proxy's lock has to be left before the list's can be taken, in keeping with the
        // order of the two. This reference keeps the list alive in between.
        if (list)
            list->AddRef();
    }
    if (list)
        list->Lock();
    std::vector<Send> sends;
    {
        CCountedLockGuard hold(m_lock);
        delete m_filter;
        m_filter = filter;
        if (m_user) {
            m_user->Release();
            m_user = nullptr;
        }
        // The proxy may have been unbound or bound to another list while neither lock was held.
        // The filter is stored all the same, but the pass runs only if the list that was locked is
        // still the current one.
        if (list && m_list == list)
            Refilter(sends);
    }
    if (list) {
        list->Unlock();
        list->ReleaseObject();
    }
    Flush(sends);
}

void CProxyListItem::SetFilterUser(IFilterUser* filter)
{
    // Taken before the old filter is released, so that setting the same filter again does not
    // destroy it.
    if (filter)
        filter->AddRef();
    CInterListItem* list = nullptr;
    {
        CCountedLockGuard hold(m_lock);
        list = m_list;
        if (list)
            list->AddRef();
    }
    if (list)
        list->Lock();
    std::vector<Send> sends;
    IFilterUser* old = nullptr;
    {
        CCountedLockGuard hold(m_lock);
        delete m_filter;
        m_filter = nullptr;
        old = m_user;
        m_user = filter;
        if (list && m_list == list)
            Refilter(sends);
    }
    if (list) {
        list->Unlock();
        list->ReleaseObject();
    }
    // Released outside the locks, because the last release may run the filter's own destructor.
    if (old)
        old->Release();
    Flush(sends);
}

// For a filter whose own criteria changed while the object stayed the same: the same pass as after
// setting a new one. Without a list there is nothing to do, as Bind applies the filter itself.
void CProxyListItem::ApplyFilter()
{
    CInterListItem* list = nullptr;
    {
        CCountedLockGuard hold(m_lock);
        list = m_list;
        if (list)
            list->AddRef();
    }
    if (!list)
        return;
    list->Lock();
    std::vector<Send> sends;
    {
        CCountedLockGuard hold(m_lock);
        if (m_list == list)
            Refilter(sends);
    }
    list->Unlock();
    list->ReleaseObject();
    Flush(sends);
}

// ======================================================================= the list's notifications

void CProxyListItem::OnAppend(CDescribe* rec)
{
    WordGuard hold(m_lock);
    if (!m_list || !rec)
        return;
    // Adding takes two steps. Here the record enters the table untested, uncounted and
    // unannounced; OnReattach then tests it against the filter and counts it, or OnDelete takes it
    // out again if the add was refused.
    const int at = m_table.AppendEntry(rec, Word(rec, m_dataOffset), Word(rec, m_auxOffset));
    if (at >= 0 && (hold.Word() & kLockAddCurrent))
        m_table.SetCurrent(at);
}

void CProxyListItem::OnReattach(CDescribe* rec)
{
    std::vector<Send> sends;
    {
        WordGuard hold(m_lock);
        if (!m_list || !rec)
            return;
        int index = -1;
        const CItemIndex::Entry& found = m_table.FindByKey(rec->idRecord, &index);
        if (index < 0 || !found.record)
            return;
        if (Passes(rec)) {
            ++m_itemCount;
            if (!(hold.Word() & kLockQuiet))
                Notify(ListReattach, index, rec->idRecord, HowFor(ListReattach, false), sends);
        } else {
            // An added record that fails the filter leaves the table without a word.
            CItemIndex::Entry* e = m_table.At(index);
            ReleaseDescribeRecordRef(e->record);
            m_table.RemoveEntry(index);
            // Undoes the append completely when the entry is the last one: with index 7 in a table
            // of 8 the size goes back to 7. An entry further inside cannot be cut off this way
            // without losing those behind it.
            if (index + 1 == m_table.Size())
                m_table.SetSize(index);
        }
    }
    Flush(sends);
}

void CProxyListItem::OnChange(CDescribe* rec)
{
    std::vector<Send> sends;
    {
        WordGuard hold(m_lock);
        if (!m_list || !rec)
            return;
        const bool quiet = hold.Word() & kLockQuiet;
        int index = -1;
        const CItemIndex::Entry& found = m_table.FindByKey(rec->idRecord, &index);
        // Together with the lookup this gives four cases: listed and passing is a change, listed
        // and failing a detach, unlisted and passing an attach, and unlisted and failing is
        // nothing. Under a quiet lock a listed record that fails keeps its entry.
        const bool pass = Passes(rec);
        if (index >= 0 && found.record) {
            CItemIndex::Entry* e = m_table.At(index);
            if (pass) {
                if (!quiet)
                    Notify(ListChange, index, rec->idRecord, HowFor(ListChange, false), sends);
            } else if (!quiet) {
                ReleaseDescribeRecordRef(e->record);
                e->record = nullptr;
                Notify(ListDetach, index, rec->idRecord, HowFor(ListDetach, false), sends);
                DropIfKeyed(index);
            }
        } else if (pass) {
            const int at = m_table.AppendEntry(rec, Word(rec, m_dataOffset), Word(rec, m_auxOffset));
            if (at >= 0) {
                ++m_itemCount;
                if (hold.Word() & kLockAddCurrent)
                    m_table.SetCurrent(at);
                if (!quiet)
                    Notify(ListAttach, at, rec->idRecord, HowFor(ListAttach, false), sends);
            }
        }
    }
    Flush(sends);
}

void CProxyListItem::OnDelete(CDescribe* rec)
{
    std::vector<Send> sends;
    {
        WordGuard hold(m_lock);
        if (!m_list || !rec)
            return;
        int index = -1;
        const CItemIndex::Entry& found = m_table.FindByKey(rec->idRecord, &index);
        if (index < 0)
            return;
        CItemIndex::Entry* e = m_table.At(index);
        if (found.record)
            ReleaseDescribeRecordRef(e->record);
        // The entry outlives its record so that the consumer can still look up the index it is
        // told about. It goes with ReleaseItem, or right below in the key mode.
        e->record = nullptr;
        // m_itemCount is left alone on this path, because only OnReattach would have counted the
        // record.
        if (rec->status & kAppended) {
            // Appended and never committed (a refused add): never announced, so nothing to tell.
            m_table.RemoveEntry(index);
            if (index + 1 == m_table.Size())
                m_table.SetSize(index);
            return;
        }
        if (!(hold.Word() & kLockQuiet))
            Notify(ListDelete, index, rec->idRecord, HowFor(ListDelete, false), sends);
        DropIfKeyed(index);
    }
    Flush(sends);
}

// ======================================================================= the table

int CProxyListItem::GetCount()
{
    CCountedLockGuard hold(m_lock);
    return m_table.Size();
}

// Differs from GetCount, which is the extent of the table. This number is raised when a record is
// taken in by Bind, Refilter, OnReattach or OnChange, and lowered only when the entry goes, in
// ReleaseItem or DropIfKeyed; entries that lost their record still count.
int CProxyListItem::GetItemCount()
{
    CCountedLockGuard hold(m_lock);
    return m_itemCount;
}

int CProxyListItem::GetItemType()
{
    CCountedLockGuard hold(m_lock);
    return m_list ? m_list->GetItemType() : 100;
}

int CProxyListItem::GetRecordSize()
{
    CCountedLockGuard hold(m_lock);
    return m_list ? m_recordSize : 0;
}

// Requires the proxy's lock. A null answer has two meanings that `found` separates: false is no
// entry at that index, true an entry whose record is gone. The pointer is the entry's own, with no
// reference added, so a caller that goes on using it should be inside Lock.
CDescribe* CProxyListItem::Navigate(int index, bool makeCurrent, bool* found)
{
    CItemIndex::Entry* e = m_table.At(index);
    if (found)
        *found = e != nullptr;
    if (!e)
        return nullptr;
    // Reached only for an existing entry. At the end of a table of three, Next asks for index 3,
    // gets nothing and leaves the current position at 2.
    if (makeCurrent)
        m_table.SetCurrent(index);
    return e->record;
}

CDescribe* CProxyListItem::First(bool* found)
{
    CCountedLockGuard hold(m_lock);
    return Navigate(0, true, found);
}

CDescribe* CProxyListItem::Last(bool* found)
{
    CCountedLockGuard hold(m_lock);
    return Navigate(m_table.Size() - 1, true, found);
}

CDescribe* CProxyListItem::MoveTo(int index, bool* found)
{
    CCountedLockGuard hold(m_lock);
    return Navigate(index, true, found);
}

CDescribe* CProxyListItem::Next(bool* found)
{
    CCountedLockGuard hold(m_lock);
    return Navigate(m_table.Current() + 1, true, found);
}

CDescribe* CProxyListItem::Prev(bool* found)
{
    CCountedLockGuard hold(m_lock);
    const int current = m_table.Current();
    // Without a current entry the index is held at -1, which has no entry, so stepping back before
    // the start finds nothing.
    return Navigate(current < 0 ? -1 : current - 1, true, found);
}

CDescribe* CProxyListItem::GetAt(int index, bool* found)
{
    CCountedLockGuard hold(m_lock);
    return Navigate(index, false, found);
}

CDescribe* CProxyListItem::SelectByKey(DWORD key, int* index)
{
    CCountedLockGuard hold(m_lock);
    return m_table.SelectByKey(key, index).record;
}

CDescribe* CProxyListItem::SelectByData(DWORD word, int* index)
{
    CCountedLockGuard hold(m_lock);
    return m_table.SelectByData(word, index).record;
}

CDescribe* CProxyListItem::SelectByAux(DWORD word, int* index)
{
    CCountedLockGuard hold(m_lock);
    return m_table.SelectByAux(word, index).record;
}

CDescribe* CProxyListItem::FindByKey(DWORD key, int* index)
{
    CCountedLockGuard hold(m_lock);
    return m_table.FindByKey(key, index).record;
}

CDescribe* CProxyListItem::FindByData(DWORD word, int* index)
{
    CCountedLockGuard hold(m_lock);
    return m_table.FindByData(word, index).record;
}

CDescribe* CProxyListItem::FindByAux(DWORD word, int* index)
{
    CCountedLockGuard hold(m_lock);
    return m_table.FindByAux(word, index).record;
}

CDescribe* CProxyListItem::Current()
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(m_table.Current());
    return e ? e->record : nullptr;
}

int CProxyListItem::CurrentIndex()
{
    CCountedLockGuard hold(m_lock);
    return m_table.At(m_table.Current()) ? m_table.Current() : -1;
}

// Changes the entry's copy of the word, not the record. The searches by data and aux work on the
// table, so they go by the value set here.
bool CProxyListItem::SetItemData(int index, DWORD word, bool aux)
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(index);
    if (!e)
        return false;
    (aux ? e->aux : e->data) = word;
    return true;
}

DWORD CProxyListItem::GetItemData(int index, bool aux)
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(index);
    return e ? (aux ? e->aux : e->data) : 0;
}

DWORD CProxyListItem::EntryKey(int index)
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(index);
    return e ? e->key : CItemIndex::kNoKey;
}

bool CProxyListItem::GetEntry(CListItemCursor* cursor)
{
    if (!cursor)
        return false;
    CCountedLockGuard hold(m_lock);
    // The index 0xFFFFFFFF means the start: it is turned into 0 and written back, so that the
    // caller can count on from there.
    const std::uint32_t index = cursor->index == 0xFFFFFFFFu ? 0 : cursor->index;
    cursor->index = index;
    cursor->count = static_cast<std::uint32_t>(m_table.Size());
    // Larger values would become negative in the cast to int and are treated as no entry. The
    // count is already filled in by now, so a caller learns the table's size even from a miss.
    CItemIndex::Entry* e = index < 0x7FFFFFFFu ? m_table.At(static_cast<int>(index)) : nullptr;
    // An entry without a record is still found as long as it has a key; the cursor's record is
    // then null and has to be checked apart from `found`.
    if (e && e->key != CItemIndex::kNoKey) {
        cursor->found = TRUE;
        cursor->key = e->key;
        cursor->data = e->data;
        cursor->aux = e->aux;
        cursor->record = e->record;
        return true;
    }
    cursor->found = FALSE;
    cursor->key = 0xFFFFFFFFu;
    cursor->data = cursor->aux = 0;
    cursor->record = nullptr;
    return false;
}

bool CProxyListItem::SetEntryData(const CListItemCursor* cursor)
{
    if (!cursor)
        return false;
    CCountedLockGuard hold(m_lock);
    // Reads the index by the same rule as GetEntry, so a cursor filled there can be changed and
    // handed back unaltered otherwise. Only data and aux are taken from it; key and record are
    // ignored.
    const std::uint32_t index = cursor->index == 0xFFFFFFFFu ? 0 : cursor->index;
    CItemIndex::Entry* e = index < 0x7FFFFFFFu ? m_table.At(static_cast<int>(index)) : nullptr;
    if (!e)
        return false;
    e->data = cursor->data;
    e->aux = cursor->aux;
    return true;
}

// Called under the proxy's lock once the entry's record has been given up. Pointers to the entry
// are not to be used afterwards.
void CProxyListItem::DropIfKeyed(int index)
{
    // A consumer that addresses records by handle never releases items: they go at once.
    if (!(Mode() & kModeKeyParam))
        return;
    m_table.RemoveEntry(index);
    --m_itemCount;
}

bool CProxyListItem::ReleaseItem(int index)
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(index);
    // Refuses a live entry, so a consumer cannot lose a record it still shows. An entry that has
    // no key left was released before, and refusing it keeps m_itemCount from falling twice.
    if (!e || e->record || e->key == CItemIndex::kNoKey)
        return false;
    if (Mode() & ListModeCompact)
        m_table.RemoveAt(index);
    else
        m_table.RemoveEntry(index);
    --m_itemCount;
    return true;
}

// ======================================================================= edits

void CProxyListItem::Lock(std::uint32_t flags)
{
    CInterListItem* list = nullptr;
    {
        CCountedLockGuard hold(m_lock);
        list = m_list;
    }
    if (list)
        list->Lock();
    // The flags travel with the lock. When the list calls back on this thread during an edit,
    // WordGuard reads them there; that is how OnAppend learns that the new entry should become
    // current, and OnChange that it should stay quiet.
    std::uint32_t word = flags;
    m_lock.LockWithWord(&word);
    // The list was read before its lock was taken and may have been replaced since. Only a lock on
    // the present list is counted for Unlock to give back; any other is returned at once.
    if (list && list == m_list)
        ++m_lockDepth;
    else if (list)
        list->Unlock();
}

bool CProxyListItem::Unlock()
{
    CInterListItem* list = nullptr;
    // Must run on the thread that called Lock, since depth and list are read under the lock it
    // still holds. The two locks are then left in the reverse order of entry.
    if (m_lockDepth > 0 && m_list) {
        --m_lockDepth;
        list = m_list;
    }
    m_lock.Unlock();
    // False only if the list's Unlock reports failure, which the edits below take as a change that
    // did not reach the journal. Without a list there is nothing to write, and the answer is true.
    return !list || list->Unlock() != 0;
}

CDescribe* CProxyListItem::NewItem()
{
    Lock(kLockAddCurrent);
    CDescribe* rec = m_list ? m_list->NewRecord() : nullptr;
    // The creation reference is not needed any more: the entry made in OnAppend holds its own.
    if (rec)
        m_list->ReleaseRecord(rec, 0);
    // Confirms that the new record really became this proxy's current entry. If it did not, the
    // caller gets null, although the list may have created the record.
    CDescribe* current = rec && Current() == rec ? rec : nullptr;
    Unlock();
    return current;
}

CDescribe* CProxyListItem::AddNewObject(CDescribe* image, std::string* reason)
{
    Lock(0);
    CDescribe* rec = nullptr;
    if (m_list) {
        rec = m_list->AddNewObject(image);
        if (rec)
            m_list->ReleaseRecord(rec, 0);
        else if (reason)
            *reason = m_list->LastError();
    }
    // Unlock has to be the first operand. With `rec` tested first, a refused add would skip the
    // call and leave both locks held. The same holds for the other edits that test Unlock like
    // this.
    if (!Unlock() && rec) {
        // Added in memory, but the journal did not take it: not safe yet.
        rec = nullptr;
        if (reason)
            *reason = "the store could not write its journal";
    }
    return rec;
}

// For a consumer that has already changed the current record in place; this marks it as written
// and commits it.
int CProxyListItem::UpdateCurrent(std::string* reason)
{
    Lock(0);
    int done = 0;
    CDescribe* rec = m_list ? Current() : nullptr;
    if (rec && !(rec->status & kRemoving)) {
        rec->status |= kWritten;
        done = m_list->CommitRecord(rec, 1);
    }
    // A 0 from here means that the change is not stored. The record in memory is not set back.
    if (!Unlock() && done) {
        done = 0;
        if (reason)
            *reason = "the store could not write its journal";
    }
    return done;
}

namespace {
// The size of a record a copy may carry: kinds of the store's own (lists, devices) hold list
// heads that only the store writes, and are never copied back.
unsigned CopyableSize(const CDescribe* rec)
{
    if (!rec || rec->typeDescribe == kTypeList || rec->typeDescribe == kTypeDevice)
        return 0;
    const unsigned size = CDescribe::SizeOf(rec->typeDescribe);
    return size > sizeof(CDescribe) ? size : 0;
}

void Because(std::string* reason, const char* text)
{
    if (reason)
        *reason = text;
}

// The last event a parameter or input record carries: the value path keeps it in the record, and
// reads the record's settings, under the tree lock rather than the store lock.
CValueEvent* LastEventOf(CDescribe* rec)
{
    if (rec->typeDescribe == IDI_EDescribeOfParameter)
        return &static_cast<CDescribeOfParameter*>(rec)->lastEvent;
    if (rec->typeDescribe == IDI_EDescribeOfInput)
        return &static_cast<CDescribeOfInput*>(rec)->lastEvent;
    return nullptr;
}
} // namespace

// The caller sets typeDescribe in `image` beforehand and provides room for a whole record of that
// kind. The head is copied too, so the copy carries the idRecord that UpdateCurrentFrom later
// compares.
int CProxyListItem::CopyCurrent(CDescribe* image, std::string* reason)
{
    Lock(0);
    int done = 0;
    CDescribe* rec = m_list ? Current() : nullptr;
    const unsigned size = CopyableSize(rec);
    if (!rec || (rec->status & kRemoving))
        Because(reason, "no current record");
    else if (!image || image->typeDescribe != rec->typeDescribe || !size)
        Because(reason, "the copy is not a record of the list's kind");
    else {
        TreeLockGuard values; // the value path writes the last event meanwhile
        std::memcpy(static_cast<void*>(image), rec, size);
        done = 1;
    }
    Unlock();
    return done;
}

int CProxyListItem::UpdateCurrentFrom(const CDescribe* image, std::string* reason)
{
    // The bits of the flag word that the store keeps for itself.
    constexpr std::uint32_t kStoreBits = kRemoving | kAppended | kWritten;
    Lock(0);
    int done = 0;
    CDescribe* rec = m_list ? Current() : nullptr;
    const unsigned size = CopyableSize(rec);
    if (!rec || (rec->status & kRemoving))
        Because(reason, "no current record");
    else if (!image || image->typeDescribe != rec->typeDescribe || !size)
        Because(reason, "the copy is not a record of the list's kind");
    else if (image->idRecord != rec->idRecord)
        Because(reason, "the copy is of another record");
    else {
        {
            // The copy's last event is the one of when it was taken: a value that came since stays.
            TreeLockGuard values;
            CValueEvent* event = LastEventOf(rec);
            const CValueEvent live = event ? *event : CValueEvent();
            // Starts behind the common head, so the record's number, owner and ring link stay as
            // the list has them, however old the copy is.
            std::memcpy(reinterpret_cast<char*>(rec) + sizeof(CDescribe),
                        reinterpret_cast<const char*>(image) + sizeof(CDescribe), size - sizeof(CDescribe));
            if (event)
                *event = live;
            // The store's bits come from the live record, the rest from the copy. A live
            // 0x40000002 and a copy's 0x20000005 give 0x40000000 | 0x20000004 | kWritten =
            // 0xE0000004: the copy's kRemoving bit is ignored, and the live bit 2 goes because the
            // copy lacks it.
            rec->status = (rec->status & kStoreBits) | (image->status & ~kStoreBits) | kWritten;
        }
        // The tree lock is already left here, so the value path is not held up while the record is
        // committed.
        done = m_list->CommitRecord(rec, 1);
    }
    if (!Unlock() && done) {
        done = 0;
        Because(reason, "the store could not write its journal");
    }
    return done;
}

int CProxyListItem::DeleteCurrent(std::string* reason)
{
    Lock(0);
    int done = 0;
    CDescribe* rec = m_list ? Current() : nullptr;
    if (rec && !(rec->status & kRemoving)) {
        int next = -1;
        done = m_list->DeleteRecord(static_cast<int>(rec->idRecord), &next);
    }
    if (!Unlock() && done) {
        done = 0;
        if (reason)
            *reason = "the store could not write its journal";
    }
    return done;
}

int CProxyListItem::SetCurrentMark(bool on)
{
    Lock(0);
    int done = 0;
    CDescribe* rec = m_list ? Current() : nullptr;
    // A mark that is already as asked returns 0 and commits nothing, so 0 does not by itself mean
    // that there was no record.
    if (rec && !(rec->status & kRemoving) && ((rec->status & kMarked) != 0) != on) {
        if (on)
            rec->status |= kMarked;
        else
            rec->status &= ~kMarked;
        m_list->CommitRecord(rec, 0);
        done = 1;
    }
    Unlock();
    return done;
}

int CProxyListItem::IsCurrentRemoved()
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(m_table.Current());
    // kRemoving is bit 1, so the masked value is already 0 or 1. No current record counts as
    // removed.
    return e && e->record ? static_cast<int>(e->record->status & kRemoving) : 1;
}

int CProxyListItem::IsCurrentEnabled()
{
    CCountedLockGuard hold(m_lock);
    CItemIndex::Entry* e = m_table.At(m_table.Current());
    // kMarked is a high bit and needs the comparison to become 0 or 1. Here, too, the answer
    // without a record is 1.
    return e && e->record ? static_cast<int>((e->record->status & kMarked) != 0) : 1;
}

CDescribe* CProxyListItem::RefreshCurrent()
{
    Lock(kLockAddCurrent);
    CDescribe* answer = nullptr;
    if (m_list) {
        CCountedLockGuard hold(m_lock);
        CItemIndex::Entry* e = m_table.At(m_table.Current());
        if (e && e->record && e->key != CItemIndex::kNoKey) {
            CDescribe* listed = m_list->GetRecord(static_cast<int>(e->key));
            // The entry is confirmed only if the list still gives out the very same object for its
            // key. If the object was replaced the answer is null, and SyncCurrent is the call that
            // repairs the entry.
            if (listed == e->record && !(listed->status & kRemoving))
                answer = listed;
            if (listed)
                m_list->ReleaseRecord(listed, 0);
        }
    }
    Unlock();
    return answer;
}

int CProxyListItem::SyncCurrent()
{
    Lock(0);
    int done = 0;
    if (m_list) {
        CGID_List own;
        m_list->GetListId(&own);
        CCountedLockGuard hold(m_lock);
        CItemIndex::Entry* e = m_table.At(m_table.Current());
        // Asked by the entry's key and not by its record, so an entry whose record was given up
        // can get a live one again.
        CDescribe* listed = e && e->key != CItemIndex::kNoKey ? m_list->GetRecord(static_cast<int>(e->key)) : nullptr;
        // The record file answers any number: only a live record of this list under that key counts.
        const bool live = listed && listed->idRecord == e->key && !(listed->status & kRemoving) &&
                          listed->gidListOwner == own;
        if (live && e->record != listed) {
            if (e->record)
                ReleaseDescribeRecordRef(e->record);
            e->record = listed; // the list's reference becomes the entry's
            listed = nullptr;
        }
        // Tells that the entry now points at a live record, whether or not it had to be exchanged.
        done = live ? 1 : 0;
        if (listed)
            m_list->ReleaseRecord(listed, 0);
    }
    Unlock();
    return done;
}

// Takes a record out of this proxy's table only; the list keeps it. If it passes the filter, its
// next change or the next filter pass can bring it in again as a new entry.
int CProxyListItem::DropItem(int index)
{
    std::vector<Send> sends;
    int done = 0;
    {
        CCountedLockGuard hold(m_lock);
        CItemIndex::Entry* e = m_table.At(index);
        if (e && e->record) {
            const DWORD key = e->key;
            // The entry's reference, taken when it entered the table, goes as the other ways out go.
            ReleaseDescribeRecordRef(e->record);
            e->record = nullptr;
            Notify(ListDetach, index, key, HowFor(ListDetach, false), sends);
            DropIfKeyed(index);
            done = 1;
        }
    }
    Flush(sends);
    return done;
}

void CProxyListItem::SetNextProxy(CInter* next)
{
    CInterListClient* taken = nullptr;
    // A proxy is not linked to itself: passing `this` acts like null and ends the chain. The
    // reference obtained by QueryObject is owned by m_next.
    if (next && next != this) {
        void* out = nullptr;
        if (next->QueryObject(kIdListClient, &out))
            taken = static_cast<CInterListClient*>(out);
    }
    // The member already has its new value when the old one is released, so code run by that
    // release does not meet a dangling link.
    CInterListClient* old = std::exchange(m_next, taken);
    if (old)
        old->ReleaseObject();
}

int CProxyListItem::GetChildListCount()
{
    Lock(0);
    CDescribe* rec = m_list ? Current() : nullptr;
    const int n = rec ? m_list->GetChildListCount(rec) : 0;
    Unlock();
    return n;
}

int CProxyListItem::GetChildList(ChildListInfo* request)
{
    Lock(0);
    CDescribe* rec = m_list ? Current() : nullptr;
    // No list, no current record or a null request all answer 0 without asking the list.
    const int n = rec && request ? m_list->GetChildList(rec, request) : 0;
    Unlock();
    return n;
}

int CProxyListItem::GetPropertyRowFlags(int row)
{
    Lock(0);
    CDescribe* rec = m_list ? Current() : nullptr;
    const int n = rec ? m_list->GetPropertyRowFlags(rec, row) : 0;
    Unlock();
    return n;
}

int CProxyListItem::GetPropertyRow(PropertyRowRequest* request)
{
    Lock(0);
    CDescribe* rec = m_list ? Current() : nullptr;
    const int n = rec && request ? m_list->GetPropertyRow(rec, request) : 0;
    Unlock();
    return n;
}

// The text is appended to `stream`, not written over it. Without a list or a record the result is
// 0 as well, so only the text tells these cases from a 0 returned by CheckUnique.
int CProxyListItem::Verify(CDescribe* rec, std::string& stream)
{
    Lock(0);
    int result = 0;
    if (!m_list)
        stream += "ProxyList::Verify fail m_pList==NULL";
    else if (!rec)
        stream += "ProxyList::Verify fail pRecord==NULL";
    else
        result = m_list->CheckUnique(rec, stream);
    Unlock();
    return result;
}
