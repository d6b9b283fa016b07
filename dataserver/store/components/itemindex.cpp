// The item table of a list proxy.
#include "dataserver/store/components/itemindex.h"

#include "dataserver/net/heaps.h"
#include "dataserver/store/recordblock.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <cstring>

namespace {
// Counts the entry pages held by all tables together. The arrays of page pointers come from the
// same heap but are not counted.
std::atomic<long> g_pages{0};
constexpr auto kBadSetSize = runtime::detail::cp1251(u8"не правильный вызов SetSize");
} // namespace

CInterHeap& CItemIndex::Heap()
{
    static CInterHeap heap("item index", 131072);
    return heap;
}

long CItemIndex::PageCount() { return g_pages.load(std::memory_order_relaxed); }

const CItemIndex::Entry& CItemIndex::Empty()
{
    static const Entry empty;
    return empty;
}

// ---- the index

CItemIndex::CItemIndex(void* owner) : m_owner(owner) {}

CItemIndex::~CItemIndex() { Clear(); }

// Only the key map is guarded here; pages and counters change without the lock. Records are not
// released either, so references taken by SetEntry have to be given back by the caller first.
void CItemIndex::Clear()
{
    {
        std::lock_guard hold(m_keyLock);
        m_keys.Clear();
    }
    for (int i = 0; i < m_pagesInUse; ++i) {
        // A page leaves the count only when the heap confirms it was freed.
        if (m_pages[i] && Heap().Free(m_pages[i]))
            g_pages.fetch_sub(1, std::memory_order_relaxed);
    }
    if (m_pages)
        Heap().Free(m_pages);
    m_pages = nullptr;
    m_pagesInUse = m_pageSlots = 0;
    m_current = m_size = m_capacity = 0;
}

// Grows or shrinks the table by whole pages and returns 1, or 0 on failure. m_size is written only
// at the end, so a failed call leaves the old size in force.
int CItemIndex::SetSize(int n)
{
    if (!m_owner || n < 0) {
        ReportUlvoError(kBadSetSize.data(), nullptr, 3);
        return 0;
    }
    Heap().Create();
    // Rounds up: kPageEntries items need one page, kPageEntries + 1 need two, and 0 needs none.
    const int needed = n / kPageEntries + (n % kPageEntries ? 1 : 0);
    if (m_capacity < needed * kPageEntries) {
        Entry** array = m_pages;
        if (m_pageSlots < needed) {
            const int missing = needed - m_pageSlots;
            // The pointer array grows in steps of eight slots, so most page additions need no new
            // array: 1 missing slot adds 8, 9 missing add 16.
            const int slots = m_pageSlots + ((missing + 7) / 8) * 8;
            // Allocated into a local first, so a failure returns with the existing pages and array
            // untouched.
            array = static_cast<Entry**>(Heap().Alloc(sizeof(Entry*) * slots, true));
            if (!array)
                return 0;
            if (m_pages)
                std::memcpy(array, m_pages, sizeof(Entry*) * m_pageSlots);
            m_pageSlots = slots;
        }
        Entry** old = m_pages;
        m_pages = array;
        while (m_pagesInUse < needed) {
            auto* page = static_cast<Entry*>(Heap().Alloc(sizeof(Entry) * kPageEntries, true));
            if (!page)
                break;
            // Heap memory runs no constructor, so each slot has to be marked empty by hand before
            // searches can skip it.
            for (int i = 0; i < kPageEntries; ++i)
                page[i].key = kNoKey;
            g_pages.fetch_add(1, std::memory_order_relaxed);
            // Counted page by page: if a later allocation fails, the pages already obtained stay
            // owned by the table and a repeated call continues from them.
            m_pages[m_pagesInUse++] = page;
            m_capacity += kPageEntries;
        }
        // The old array goes only after its pointers were copied; when no new array was needed,
        // both names point to the same block, which must stay.
        if (old && old != array)
            Heap().Free(old);
        if (m_pagesInUse < needed)
            return 0;
    } else if (n > 0) {
        // Surplus pages are freed from the end. A size of 0 does not come here, so an emptied
        // table keeps its pages for refilling until Clear.
        while (m_pagesInUse > needed) {
            Entry* page = m_pages[--m_pagesInUse];
            m_pages[m_pagesInUse] = nullptr;
            if (Heap().Free(page))
                g_pages.fetch_sub(1, std::memory_order_relaxed);
            m_capacity -= kPageEntries;
        }
    }
    // Entries beyond the new size are empty again (their records were released by the proxy).
    for (int i = n; i < m_size && i < m_capacity; ++i) {
        // The loop is also bounded by m_capacity because the shrink above may have freed the pages
        // that held the tail.
        Entry& e = m_pages[i / kPageEntries][i % kPageEntries];
        if (e.key != kNoKey) {
            std::lock_guard hold(m_keyLock);
            m_keys.Erase(e.key, i);
        }
        e = Entry{};
    }
    m_size = n;
    // Keeps the current position inside the table; at size 0 it becomes -1, meaning no current
    // item.
    if (m_current >= n)
        m_current = n - 1;
    return 1;
}

// The pointer survives growth, since only the pointer array is reallocated and pages never move.
// Shrinking or Clear may free the page behind it.
CItemIndex::Entry* CItemIndex::At(int position)
{
    if (position < 0 || position >= m_size || position >= m_capacity)
        return nullptr;
    return &m_pages[position / kPageEntries][position % kPageEntries];
}

// Never fails: a position out of range, including the -1 of a missed search, yields the shared
// empty entry and writes -1 to the optional output.
const CItemIndex::Entry& CItemIndex::Lookup(int position, int* out) const
{
    if (position < 0 || position >= m_capacity || position >= m_size) {
        if (out)
            *out = -1;
        return Empty();
    }
    if (out)
        *out = position;
    return m_pages[position / kPageEntries][position % kPageEntries];
}

const CItemIndex::Entry& CItemIndex::FindByKey(std::uint32_t key, int* position)
{
    int found = -1;
    {
        // The lock covers the map search alone; the position found is then checked against the
        // current size by Lookup.
        std::lock_guard hold(m_keyLock);
        found = m_keys.Find(key);
    }
    return Lookup(found, position);
}

const CItemIndex::Entry& CItemIndex::SelectByKey(std::uint32_t key, int* position)
{
    return Select(&CItemIndex::FindByKey, key, position);
}

const CItemIndex::Entry& CItemIndex::FindByData(std::uint32_t word, int* position)
{
    return FindByWord(&Entry::data, word, position);
}

const CItemIndex::Entry& CItemIndex::SelectByData(std::uint32_t word, int* position)
{
    return Select(&CItemIndex::FindByData, word, position);
}

const CItemIndex::Entry& CItemIndex::FindByAux(std::uint32_t word, int* position)
{
    return FindByWord(&Entry::aux, word, position);
}

const CItemIndex::Entry& CItemIndex::SelectByAux(std::uint32_t word, int* position)
{
    return Select(&CItemIndex::FindByAux, word, position);
}

// Linear search that returns the lowest matching position. Blank slots are skipped, otherwise a
// search for a word equal to their default contents would hit one.
const CItemIndex::Entry& CItemIndex::FindByWord(std::uint32_t Entry::*field, std::uint32_t word, int* position)
{
    for (int i = 0; i < m_size; ++i) {
        const Entry& e = m_pages[i / kPageEntries][i % kPageEntries];
        if (e.key != kNoKey && e.*field == word)
            return Lookup(i, position);
    }
    return Lookup(-1, position);
}

const CItemIndex::Entry& CItemIndex::Select(FindOperation find, std::uint32_t word, int* position)
{
    int found = -1;
    const Entry& e = (this->*find)(word, &found);
    // A miss leaves the current item as it was.
    if (found >= 0)
        m_current = found;
    if (position)
        *position = found;
    return e;
}

// Takes a reference on the record and files its key under this position. The slot must already lie
// within the size; otherwise, or with a null record, it returns false and no reference is taken.
bool CItemIndex::SetEntry(int position, CDescribe* record, std::uint32_t data, std::uint32_t aux)
{
    Entry* e = At(position);
    if (!e || !record)
        return false;
    e->key = record->idRecord;
    e->data = data;
    e->aux = aux;
    e->record = record;
    AddRefDescribeRecord(record);
    std::lock_guard hold(m_keyLock);
    m_keys.Set(e->key, position);
    return true;
}

int CItemIndex::AppendEntry(CDescribe* record, std::uint32_t data, std::uint32_t aux)
{
    const int position = m_size;
    // On failure the size has not changed, so nothing needs undoing.
    if (!SetSize(position + 1))
        return -1;
    SetEntry(position, record, data, aux);
    return position;
}

// Closes the gap by shifting later entries down: removing 1 of 4 moves 2 to 1 and 3 to 2, blanks
// slot 3 and sets the size to 3. The record's reference is not released here.
void CItemIndex::RemoveAt(int position)
{
    if (!At(position))
        return;
    // Runs before the lock below is taken, because RemoveEntry locks the key map itself.
    RemoveEntry(position);
    {
        std::lock_guard hold(m_keyLock);
        for (int i = position; i + 1 < m_size; ++i) {
            Entry* to = At(i);
            *to = *At(i + 1);
            // The key is in the map already: its position changes, the map does not grow.
            if (to->key != kNoKey)
                m_keys.Set(to->key, i);
        }
    }
    *At(m_size - 1) = Entry{};
    // The current item moved down with its neighbours: removing position 2 turns a current 5 into
    // 4.
    if (m_current > position)
        --m_current;
    // The last slot was blanked beforehand, so SetSize finds no key there and leaves the moved
    // entry's mapping alone.
    SetSize(m_size - 1);
}

// Empties the slot without shifting the others, so positions stay stable and the size is
// unchanged.
void CItemIndex::RemoveEntry(int position)
{
    Entry* e = At(position);
    if (!e)
        return;
    if (e->key != kNoKey) {
        std::lock_guard hold(m_keyLock);
        m_keys.Erase(e->key, position);
    }
    *e = Entry{};
}
