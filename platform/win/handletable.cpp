#include "platform/win/handletable.h"

#include <cassert>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace win {

HandleObject::~HandleObject() = default;

namespace {

// Ids run from kFirstId to kLastId and then start again; an id still live is skipped. Small
// words, words with the top bit set (the predefined registry keys, pseudo-handles) and
// 0xFFFFFFFF are never ids.
constexpr DWORD kFirstId = 0x01000000u;
constexpr DWORD kLastId = 0x7FFFFFFFu;
constexpr std::size_t kMaxLive = std::size_t(1) << 24;

struct Slot {
    std::shared_ptr<HandleObject> object;
    void* pointer = nullptr;
    ObjectKind kind = ObjectKind::Any; // Any: free
    DWORD id = 0;
    std::uint32_t nextFree = 0;
};

// Entries live in `slots`; `index` finds the slot of an id (open addressing with linear probing,
// 0 for an empty place, never more than half full). An id is not tied to a slot: every add takes
// the next id of the sequence, so a freed slot comes back under a new id and an id comes back
// only after the whole sequence (about 2^31 adds) has gone by.
struct Table {
    std::shared_mutex lock;
    std::vector<Slot> slots{1}; // slot 0 is never used
    std::vector<std::uint32_t> index = std::vector<std::uint32_t>(64, 0);
    std::uint32_t freeHead = 0;
    DWORD nextId = kFirstId;
    std::size_t live = 0;

    static std::size_t hash(DWORD id) { return static_cast<std::size_t>(id * 0x9E3779B1u); }

    // Requires the lock (shared or exclusive). The place in `index` of `id`, or of the empty
    // place where it would go.
    std::size_t place(DWORD id) const
    {
        const std::size_t mask = index.size() - 1;
        std::size_t at = hash(id) & mask;
        while (index[at] != 0 && slots[index[at]].id != id)
            at = (at + 1) & mask;
        return at;
    }

    // Requires the lock held exclusively.
    void grow()
    {
        std::vector<std::uint32_t> old(index.size() * 2, 0);
        old.swap(index);
        for (std::uint32_t s : old)
            if (s)
                index[place(slots[s].id)] = s;
    }

    DWORD insert(std::shared_ptr<HandleObject> object, void* pointer, ObjectKind kind)
    {
        std::unique_lock guard(lock);
        if (live >= kMaxLive)
            return 0;
        if ((live + 1) * 2 > index.size())
            grow();
        DWORD id = nextId;
        std::size_t at = place(id);
        while (index[at] != 0) { // still live from an earlier round of the sequence
            id = id == kLastId ? kFirstId : id + 1;
            at = place(id);
        }
        nextId = id == kLastId ? kFirstId : id + 1;

        std::uint32_t s = freeHead;
        if (s) {
            freeHead = slots[s].nextFree;
        } else {
            s = static_cast<std::uint32_t>(slots.size());
            slots.emplace_back();
        }
        Slot& slot = slots[s];
        slot.object = std::move(object);
        slot.pointer = pointer;
        slot.kind = kind;
        slot.id = id;
        index[at] = s;
        ++live;
        return id;
    }

    // Requires the lock (shared or exclusive).
    Slot* find(DWORD id)
    {
        if (id < kFirstId || id > kLastId)
            return nullptr;
        std::uint32_t s = index[place(id)];
        return s ? &slots[s] : nullptr;
    }

    // Requires the lock held exclusively. Frees the entry of a live id; the object is moved
    // into `released` so that it is destroyed outside the lock.
    bool erase(DWORD id, std::shared_ptr<HandleObject>& released)
    {
        if (id < kFirstId || id > kLastId)
            return false;
        const std::size_t mask = index.size() - 1;
        std::size_t at = place(id);
        const std::uint32_t s = index[at];
        if (!s)
            return false;
        Slot& slot = slots[s];
        assert(slot.id == id && slot.kind != ObjectKind::Any);
        released = std::move(slot.object);
        slot.pointer = nullptr;
        slot.kind = ObjectKind::Any;
        slot.id = 0;
        slot.nextFree = freeHead;
        freeHead = s;
        --live;
        // Backward-shift deletion: entries after the hole that belong at or before it move up,
        // so that every probe sequence stays unbroken.
        std::size_t hole = at;
        for (std::size_t next = (hole + 1) & mask; index[next] != 0; next = (next + 1) & mask) {
            const std::size_t home = hash(slots[index[next]].id) & mask;
            const bool movable = hole <= next ? (home <= hole || home > next) : (home <= hole && home > next);
            if (movable) {
                index[hole] = index[next];
                hole = next;
            }
        }
        index[hole] = 0;
        return true;
    }
};

Table& table()
{
    static Table* t = new Table; // never destroyed: handles may be closed during static teardown
    return *t;
}

bool kindMatches(ObjectKind have, ObjectKind want) { return want == ObjectKind::Any || have == want; }

} // namespace

DWORD HandleTable::add(std::shared_ptr<HandleObject> object)
{
    if (!object)
        return 0;
    ObjectKind kind = object->kind();
    return table().insert(std::move(object), nullptr, kind == ObjectKind::Any ? ObjectKind::Other : kind);
}

DWORD HandleTable::addPointer(void* pointer, ObjectKind kind)
{
    if (!pointer)
        return 0;
    return table().insert(nullptr, pointer, kind == ObjectKind::Any ? ObjectKind::Pointer : kind);
}

std::shared_ptr<HandleObject> HandleTable::get(DWORD id, ObjectKind kind)
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    Slot* s = t.find(id);
    if (!s || !s->object || !kindMatches(s->kind, kind))
        return nullptr;
    return s->object;
}

void* HandleTable::getPointer(DWORD id, ObjectKind kind)
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    Slot* s = t.find(id);
    if (!s || s->object || !kindMatches(s->kind, kind))
        return nullptr;
    return s->pointer;
}

ObjectKind HandleTable::kindOf(DWORD id)
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    Slot* s = t.find(id);
    return s ? s->kind : ObjectKind::Any;
}

bool HandleTable::remove(DWORD id)
{
    std::shared_ptr<HandleObject> released; // destroyed outside the lock
    Table& t = table();
    std::unique_lock guard(t.lock);
    return t.erase(id, released);
}

std::size_t HandleTable::size()
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    return t.live;
}

} // namespace win
