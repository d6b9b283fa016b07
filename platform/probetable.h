#pragma once
// ProbeTable: a hash table in one array (open addressing: linear probing, removal by moving the
// later entries of a run back into the hole), for tables of very many small entries where a node
// per entry (std::map, std::unordered_map, QHash) costs more than the entry itself: the live
// blocks of a heap, the records of event vectors, list positions by key, subscriptions by handle.
//
// Keys are integers or addresses, spread by Fibonacci hashing (the top bits of the key times the
// golden ratio), which suits consecutive numbers and aligned addresses alike. The array doubles
// before a new entry would fill more than `Traits::kFullEighths` eighths of it and halves when
// less than an eighth is used (a shrink that cannot get memory keeps the larger array). A pointer
// to an entry stays valid until the next insert or erase.
//
// Traits: `using Key` (an unsigned integer type), `static Key key(const Slot&)`,
// `static bool empty(const Slot&)` (true for a value-initialised Slot), `kFullEighths` (1 to 7).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

template <class Slot, class Traits>
class ProbeTable {
public:
    using Key = typename Traits::Key;
    static constexpr std::size_t kMinSlots = 16;

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }

    Slot* find(Key key) { return const_cast<Slot*>(std::as_const(*this).find(key)); }
    const Slot* find(Key key) const
    {
        if (m_count == 0)
            return nullptr;
        const Slot& slot = m_slots[probe(key)];
        return Traits::empty(slot) ? nullptr : &slot;
    }

    // Adds an entry whose key the table does not hold yet; the entry in its slot. Throws
    // std::bad_alloc, the table unchanged, when it cannot grow.
    Slot* insert(Slot slot)
    {
        if ((m_count + 1) * 8 > m_slots.size() * Traits::kFullEighths)
            resize(m_slots.empty() ? kMinSlots : m_slots.size() * 2);
        Slot& place = m_slots[probe(Traits::key(slot))];
        place = std::move(slot);
        ++m_count;
        return &place;
    }

    // Removes the entry of the key; false when there is none.
    bool erase(Key key)
    {
        if (m_count == 0)
            return false;
        std::size_t hole = probe(key);
        if (Traits::empty(m_slots[hole]))
            return false;
        // Later entries of the run whose home is not after the hole move into it, so that every
        // probe still meets its entry before an empty slot.
        for (std::size_t j = (hole + 1) & m_mask; !Traits::empty(m_slots[j]); j = (j + 1) & m_mask) {
            if (((j - home(Traits::key(m_slots[j]))) & m_mask) >= ((j - hole) & m_mask)) {
                m_slots[hole] = std::move(m_slots[j]);
                hole = j;
            }
        }
        m_slots[hole] = Slot();
        --m_count;
        if (m_count == 0) {
            clear();
        } else if (m_slots.size() > kMinSlots && m_count * 8 < m_slots.size()) {
            try {
                resize(m_slots.size() / 2);
            } catch (const std::bad_alloc&) {
                // the larger array stays
            }
        }
        return true;
    }

    template <class Each>
    void forEach(Each&& each)
    {
        for (Slot& slot : m_slots)
            if (!Traits::empty(slot))
                each(slot);
    }
    template <class Each>
    void forEach(Each&& each) const
    {
        for (const Slot& slot : m_slots)
            if (!Traits::empty(slot))
                each(slot);
    }

    void clear()
    {
        std::vector<Slot>().swap(m_slots);
        m_mask = 0;
        m_shift = 64;
        m_count = 0;
    }

private:
    std::size_t home(Key key) const
    {
        return static_cast<std::size_t>((static_cast<std::uint64_t>(key) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    // The slot of the key, or the empty slot where its run ends.
    std::size_t probe(Key key) const
    {
        std::size_t i = home(key);
        while (!Traits::empty(m_slots[i]) && Traits::key(m_slots[i]) != key)
            i = (i + 1) & m_mask;
        return i;
    }
    void resize(std::size_t capacity)
    {
        std::vector<Slot> fresh(capacity); // throws before anything changed
        fresh.swap(m_slots);
        m_mask = capacity - 1;
        m_shift = 64 - static_cast<unsigned>(std::countr_zero(capacity));
        for (Slot& slot : fresh) {
            if (!Traits::empty(slot)) {
                std::size_t i = home(Traits::key(slot));
                while (!Traits::empty(m_slots[i]))
                    i = (i + 1) & m_mask;
                m_slots[i] = std::move(slot);
            }
        }
    }

    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
    unsigned m_shift = 64;
    std::size_t m_count = 0;
};

} // namespace platform
