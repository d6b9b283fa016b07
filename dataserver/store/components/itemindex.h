#pragma once
// CItemIndex: the table of items of one list proxy (net/proxylistitem.h). Each item carries the
// record's identifier (its key), two caller words and the record itself, held with one reference.
//
// Items are kept in pages of 16 entries that never move once allocated: growing allocates pages
// and, when needed, a larger array of page pointers, so an entry's address stays valid while the
// index lives. Positions resolve in constant time (page = position / 16, slot = position % 16);
// lookups by key go through a hash from key to position; lookups by data or aux word are linear.
//
// An entry is empty when its key is kNoKey (-1). An entry whose record went (deleted, or no longer
// passing the proxy's filter) keeps its key and words with a null record until the consumer
// releases it (RemoveEntry): positions stay stable for the consumer within one batch.
//
// Pages come from the item index heap (131072 bytes, growable), counted in PageCount().
//
// Threads: the key map is changed only under the index's own lock; the entries are read and
// written by the owning proxy under the proxy's lock.
#include "dataserver/datanexus_api.h"
#include "platform/probetable.h"
#include "platform/win/wintypes.h"

#include <cstdint>
#include <mutex>

class CDescribe;
class CInterHeap;

class DATANEXUS_API CItemIndex {
public:
    static constexpr std::uint32_t kNoKey = 0xFFFFFFFFu;
    static constexpr int kPageEntries = 16;

    struct Entry {
        std::uint32_t key = kNoKey;
        std::uint32_t data = 0;
        std::uint32_t aux = 0;
        CDescribe* record = nullptr;
    };

    // `owner`: the proxy that owns the index; an index without owner refuses SetSize.
    explicit CItemIndex(void* owner = nullptr);
    ~CItemIndex();
    CItemIndex(const CItemIndex&) = delete;
    CItemIndex& operator=(const CItemIndex&) = delete;

    // Makes the index hold `n` entries. Growing allocates zeroed pages (entries of new pages are
    // empty); shrinking frees the pages beyond what `n` needs, except that SetSize(0) keeps all
    // pages. A current position at or beyond `n` becomes n - 1. Answers 1, or 0 (reported, nothing
    // changed) without an owner or when a page cannot be allocated.
    int SetSize(int n);
    // Frees every page and the key map; size, capacity and current become 0. The records are not
    // released here (the proxy does that first).
    void Clear();

    int Size() const { return m_size; }
    int Capacity() const { return m_capacity; }
    int Current() const { return m_current; }
    void SetCurrent(int position) { m_current = position; }
    void SetOwner(void* owner) { m_owner = owner; }

    // The entry at a position below the size, or null.
    Entry* At(int position);

    // Lookups: the entry and its position, or the shared empty entry and -1. Select* also make a
    // found position current.
    const Entry& FindByKey(std::uint32_t key, int* position);
    const Entry& SelectByKey(std::uint32_t key, int* position);
    const Entry& FindByData(std::uint32_t word, int* position);
    const Entry& SelectByData(std::uint32_t word, int* position);
    const Entry& FindByAux(std::uint32_t word, int* position);
    const Entry& SelectByAux(std::uint32_t word, int* position);

    // Fills the entry at `position` (below the size) from the record (key = its identifier) and the
    // two words, takes a reference of the record and indexes its key. False outside the size.
    bool SetEntry(int position, CDescribe* record, std::uint32_t data, std::uint32_t aux);
    // Grows by one and fills the new last entry; its position, or -1 when the index cannot grow.
    int AppendEntry(CDescribe* record, std::uint32_t data, std::uint32_t aux);
    // Removes the entry's key from the hash and clears it to {-1, 0, 0, null} (no release).
    void RemoveEntry(int position);
    // Removes the entry (as RemoveEntry) and its place: the entries after it move down one place
    // and keep their keys, the size falls by one, a current position after it moves with its entry.
    void RemoveAt(int position);

    // Pages allocated by every index of the process.
    static long PageCount();
    // The heap of pages.
    static CInterHeap& Heap();

    // The empty entry every failed lookup answers.
    static const Entry& Empty();

private:
    // Positions by key, in one array of 8-byte slots: about 14 bytes a key, where a node of a hash
    // map costs about 40.
    class KeyPositions {
    public:
        // The key's position, or -1.
        int Find(std::uint32_t key) const
        {
            const Slot* slot = m_slots.find(key);
            return slot ? slot->position : -1;
        }
        // Sets the key's position, adding the key when missing; std::bad_alloc when the table
        // cannot grow (nothing changed).
        void Set(std::uint32_t key, int position)
        {
            if (position < 0)
                return;
            if (Slot* slot = m_slots.find(key))
                slot->position = position;
            else
                m_slots.insert(Slot{key, position});
        }
        // Removes the key when its position is `position`.
        void Erase(std::uint32_t key, int position)
        {
            const Slot* slot = m_slots.find(key);
            if (slot && slot->position == position)
                m_slots.erase(key);
        }
        void Clear() { m_slots.clear(); }

    private:
        struct Slot {
            std::uint32_t key = 0;
            std::int32_t position = -1; // -1: an empty slot
        };
        struct SlotTraits {
            using Key = std::uint32_t;
            static constexpr unsigned kFullEighths = 6;
            static Key key(const Slot& slot) { return slot.key; }
            static bool empty(const Slot& slot) { return slot.position < 0; }
        };
        platform::ProbeTable<Slot, SlotTraits> m_slots;
    };

    const Entry& Lookup(int position, int* out) const;
    // The first entry with a record whose word `field` is `word`.
    const Entry& FindByWord(std::uint32_t Entry::*field, std::uint32_t word, int* position);
    // What `find` finds, its position made current when found.
    using FindOperation = const Entry& (CItemIndex::*)(std::uint32_t, int*);
    const Entry& Select(FindOperation find, std::uint32_t word, int* position);

    void* m_owner;
    Entry** m_pages = nullptr;
    int m_pagesInUse = 0;
    int m_pageSlots = 0;
    int m_current = 0;
    int m_size = 0;
    int m_capacity = 0;
    KeyPositions m_keys;
    std::mutex m_keyLock;
};
