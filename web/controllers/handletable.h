#pragma once
// HandleTable: records kept by a 64-bit handle that is never 0 (the record's member `rt`), in one
// array with open addressing (linear probing, deletion by shifting back). A server with a hundred
// thousand subscriptions keeps each in one slot of the array instead of a node of its own with a
// bucket pointing at it (the array doubles when 7/8 full and halves when less than 1/8 is used);
// a lookup stays one hash and a short probe, helped by handles that are consecutive numbers
// (spread evenly by the hash).
//
// A pointer to a record is valid until the next insert or erase.
#include <QtGlobal>

#include <utility>
#include <vector>

template <class Record>
class HandleTable {
public:
    int size() const { return m_size; }

    Record* find(quint64 rt)
    {
        if (m_size == 0 || rt == 0)
            return nullptr;
        for (std::size_t i = home(rt);; i = (i + 1) & m_mask) {
            Record& slot = m_slots[i];
            if (slot.rt == rt)
                return &slot;
            if (slot.rt == 0)
                return nullptr;
        }
    }

    // Adds a record whose handle is not in the table yet; the record in its slot.
    Record* insert(Record record)
    {
        if (std::size_t(m_size + 1) * 8 > m_slots.size() * 7)
            resize(m_slots.empty() ? 16 : m_slots.size() * 2);
        std::size_t i = home(record.rt);
        while (m_slots[i].rt != 0)
            i = (i + 1) & m_mask;
        m_slots[i] = std::move(record);
        ++m_size;
        return &m_slots[i];
    }

    // Removes the record of the handle (nothing when there is none).
    void erase(quint64 rt)
    {
        Record* found = find(rt);
        if (!found)
            return;
        std::size_t hole = std::size_t(found - m_slots.data());
        // Later records of the same run move back into the hole when their home allows it.
        for (std::size_t i = (hole + 1) & m_mask; m_slots[i].rt != 0; i = (i + 1) & m_mask) {
            const std::size_t want = home(m_slots[i].rt);
            const bool movable = hole <= i ? (want <= hole || want > i) : (want <= hole && want > i);
            if (movable) {
                m_slots[hole] = std::move(m_slots[i]);
                hole = i;
            }
        }
        m_slots[hole] = Record();
        --m_size;
        // The array shrinks as the records go, so that a crowd that left gives its memory back.
        if (m_size == 0)
            std::vector<Record>().swap(m_slots);
        else if (m_slots.size() > 64 && std::size_t(m_size) * 8 < m_slots.size())
            resize(m_slots.size() / 2);
    }

    template <class F>
    void forEach(F&& visit)
    {
        for (Record& slot : m_slots)
            if (slot.rt != 0)
                visit(slot);
    }

private:
    std::size_t home(quint64 rt) const
    {
        // Fibonacci hashing: the top bits of the product, as many as the array needs.
        return std::size_t((rt * 0x9E3779B97F4A7C15ull) >> m_shift) & m_mask;
    }

    void resize(std::size_t count)
    {
        std::vector<Record> old(count);
        old.swap(m_slots);
        m_mask = count - 1;
        m_shift = 64;
        for (std::size_t n = count; n > 1; n >>= 1)
            --m_shift;
        m_size = 0;
        for (Record& record : old)
            if (record.rt != 0)
                insert(std::move(record));
    }

    std::vector<Record> m_slots;
    std::size_t m_mask = 0;
    int m_shift = 64;
    int m_size = 0;
};
