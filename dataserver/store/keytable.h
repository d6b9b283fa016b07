// The unique keys of a list: key -> record, in one flat table (no allocation per key, so a list of
// a hundred thousand records registers its keys at open in a few milliseconds). Open addressing with
// linear probing; a removal shifts the following entries back, so there are no tombstones. Not
// locked: its owner locks.
#ifndef ULVO_DATASERVER_STORE_KEYTABLE_H
#define ULVO_DATASERVER_STORE_KEYTABLE_H

#include <cstddef>
#include <cstdint>
#include <vector>

struct CDescribe;

class CRecordKeyTable {
public:
    // Room for `count` keys without growing.
    void Reserve(std::size_t count)
    {
        std::size_t want = 16;
        while (want / 2 < count)
            want *= 2;
        if (want > m_slots.size())
            Rehash(want);
    }
    void Clear()
    {
        m_slots.clear();
        m_size = 0;
        m_shift = 64;
    }
    std::size_t Size() const { return m_size; }

    // Registers `key` for `rec`; returns the record that already has the key (null when added).
    CDescribe* Insert(std::uint32_t key, CDescribe* rec)
    {
        if ((m_size + 1) * 2 > m_slots.size())
            Rehash(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (std::size_t i = Home(key);; i = Next(i)) {
            Slot& s = m_slots[i];
            if (!s.rec) {
                s = Slot{key, rec};
                ++m_size;
                return nullptr;
            }
            if (s.key == key)
                return s.rec;
        }
    }
    CDescribe* Find(std::uint32_t key) const
    {
        if (m_slots.empty())
            return nullptr;
        for (std::size_t i = Home(key);; i = Next(i)) {
            const Slot& s = m_slots[i];
            if (!s.rec)
                return nullptr;
            if (s.key == key)
                return s.rec;
        }
    }
    // Removes `key` when `rec` has it.
    bool Erase(std::uint32_t key, const CDescribe* rec)
    {
        if (m_slots.empty())
            return false;
        std::size_t i = Home(key);
        for (;; i = Next(i)) {
            if (!m_slots[i].rec)
                return false;
            if (m_slots[i].key == key)
                break;
        }
        if (m_slots[i].rec != rec)
            return false;
        // Shift back every following entry that the gap would cut off from its home slot.
        std::size_t gap = i;
        for (std::size_t j = Next(i); m_slots[j].rec; j = Next(j)) {
            const std::size_t home = Home(m_slots[j].key);
            const bool between = gap <= j ? (gap < home && home <= j) : (gap < home || home <= j);
            if (!between) {
                m_slots[gap] = m_slots[j];
                gap = j;
            }
        }
        m_slots[gap] = Slot{};
        --m_size;
        return true;
    }
    template <class F> void ForEachKey(F&& f) const
    {
        for (const Slot& s : m_slots)
            if (s.rec)
                f(s.key);
    }

private:
    struct Slot {
        std::uint32_t key = 0;
        CDescribe* rec = nullptr;
    };
    // Keys are identifiers whose halves carry a station and a number: every bit is mixed into the
    // slot number (a plain multiplication leaves keys that differ only in their high half in long
    // runs of neighbouring slots).
    std::size_t Home(std::uint32_t key) const
    {
        std::uint32_t x = key;
        x ^= x >> 16;
        x *= 0x85EBCA6Bu;
        x ^= x >> 13;
        x *= 0xC2B2AE35u;
        x ^= x >> 16;
        return static_cast<std::size_t>((std::uint64_t(x) * 0x9E3779B97F4A7C15ull) >> m_shift);
    }
    std::size_t Next(std::size_t i) const { return (i + 1) & (m_slots.size() - 1); }
    void Rehash(std::size_t capacity)
    {
        std::vector<Slot> old;
        old.swap(m_slots);
        m_slots.assign(capacity, Slot{});
        m_shift = 64;
        for (std::size_t c = capacity; c > 1; c >>= 1)
            --m_shift;
        m_size = 0;
        for (const Slot& s : old)
            if (s.rec)
                Insert(s.key, s.rec);
    }

    std::vector<Slot> m_slots;
    std::size_t m_size = 0;
    unsigned m_shift = 64;
};

#endif
