#pragma once
// HandleTable: records kept by a 64-bit handle that is never 0 (the record's member `rt`), in one
// array (platform::ProbeTable). A server with a hundred thousand subscriptions keeps each in one
// slot of the array instead of a node of its own with a bucket pointing at it; the array doubles
// when 7/8 full and halves when less than 1/8 is used; a lookup stays one hash and a short probe,
// helped by handles that are consecutive numbers (spread evenly by the hash).
//
// A pointer to a record is valid until the next insert or erase.
#include "platform/probetable.h"

#include <QtGlobal>

#include <utility>

template <class Record>
class HandleTable {
public:
    int size() const { return int(m_records.size()); }

    Record* find(quint64 rt) { return rt == 0 ? nullptr : m_records.find(rt); }

    // Adds a record whose handle is not in the table yet; the record in its slot.
    Record* insert(Record record) { return m_records.insert(std::move(record)); }

    // Removes the record of the handle (nothing when there is none).
    void erase(quint64 rt)
    {
        if (rt != 0)
            m_records.erase(rt);
    }

    template <class F>
    void forEach(F&& visit)
    {
        m_records.forEach(visit);
    }

private:
    struct Traits {
        using Key = quint64;
        static constexpr unsigned kFullEighths = 7;
        static Key key(const Record& record) { return record.rt; }
        static bool empty(const Record& record) { return record.rt == 0; }
    };
    platform::ProbeTable<Record, Traits> m_records;
};
