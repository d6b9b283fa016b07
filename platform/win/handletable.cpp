#include "platform/win/handletable.h"

#include <mutex>
#include <shared_mutex>
#include <vector>

namespace win {

HandleObject::~HandleObject() = default;

namespace {

constexpr DWORD kIndexBits = 24;
constexpr DWORD kIndexMask = (1u << kIndexBits) - 1;
constexpr DWORD kMaxIndex = kIndexMask - 1; // keeps 0xFFFFFFFF out of the id space

struct Slot {
    std::shared_ptr<HandleObject> object;
    void* pointer = nullptr;
    ObjectKind kind = ObjectKind::Any; // Any: free
    std::uint8_t generation = 1;
    DWORD nextFree = 0;
};

struct Table {
    std::shared_mutex lock;
    std::vector<Slot> slots{1}; // slot 0 is never used
    // Free slots are reused oldest first, so a slot's 8-bit generation wraps only after many
    // handles have come and gone.
    DWORD freeHead = 0;
    DWORD freeTail = 0;
    std::size_t live = 0;

    DWORD insert(std::shared_ptr<HandleObject> object, void* pointer, ObjectKind kind)
    {
        std::unique_lock guard(lock);
        DWORD index = freeHead;
        if (index) {
            freeHead = slots[index].nextFree;
            if (!freeHead)
                freeTail = 0;
        } else {
            if (slots.size() > kMaxIndex)
                return 0;
            index = static_cast<DWORD>(slots.size());
            slots.emplace_back();
        }
        Slot& s = slots[index];
        s.object = std::move(object);
        s.pointer = pointer;
        s.kind = kind;
        ++live;
        return (static_cast<DWORD>(s.generation) << kIndexBits) | index;
    }

    // Requires the lock.
    Slot* find(DWORD id)
    {
        DWORD index = id & kIndexMask;
        if (index == 0 || index >= slots.size())
            return nullptr;
        Slot& s = slots[index];
        if (s.kind == ObjectKind::Any || s.generation != static_cast<std::uint8_t>(id >> kIndexBits))
            return nullptr;
        return &s;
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
    {
        std::unique_lock guard(t.lock);
        Slot* s = t.find(id);
        if (!s)
            return false;
        released = std::move(s->object);
        s->pointer = nullptr;
        s->kind = ObjectKind::Any;
        if (++s->generation == 0)
            s->generation = 1;
        DWORD index = id & kIndexMask;
        s->nextFree = 0;
        if (t.freeTail)
            t.slots[t.freeTail].nextFree = index;
        else
            t.freeHead = index;
        t.freeTail = index;
        --t.live;
    }
    return true;
}

std::size_t HandleTable::size()
{
    Table& t = table();
    std::shared_lock guard(t.lock);
    return t.live;
}

} // namespace win
