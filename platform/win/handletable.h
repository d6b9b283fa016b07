#pragma once
// The process-wide handle table. Kernel handles (events, mutexes, threads, ...) are ids of this
// table, and so are the 32-bit words that the Windows design filled with a pointer where such a
// word is stored in a file or sent to another process: a word that comes from outside is looked
// up here and never dereferenced.
//
// An id is a 32-bit word from 0x01000000 to 0x7FFFFFFF, given out in sequence: a closed id names
// nothing until the whole sequence has gone by (about 2^31 adds, so at least 2^16 reuses of any
// one slot of the table), and a stale id is refused. Small words, 0 and words with the top bit
// set (the predefined registry keys, 0xFFFFFFFF) are never ids. At most 2^24 entries are live.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <cstddef>
#include <memory>

namespace win {

enum class ObjectKind : std::uint8_t {
    Any = 0, // matches every kind in lookups
    Event,
    Mutex,
    Semaphore,
    Thread,
    Process,
    FileMapping,
    File,
    Module,
    Window,
    Timer,
    Heap,
    Pointer,
    String,
    Other,
};

// Base of objects owned through the table.
class PLATFORM_API HandleObject {
public:
    virtual ~HandleObject();
    virtual ObjectKind kind() const = 0;
};

class PLATFORM_API HandleTable {
public:
    // Owned entry: the table keeps a reference until remove(). Returns 0 when the table is full.
    static DWORD add(std::shared_ptr<HandleObject> object);
    // Borrowed entry: a pointer whose owner removes the id before the object goes.
    static DWORD addPointer(void* pointer, ObjectKind kind);

    // The object of an owned entry, or null when the id is unknown, stale, borrowed or of
    // another kind (ObjectKind::Any matches every kind).
    static std::shared_ptr<HandleObject> get(DWORD id, ObjectKind kind = ObjectKind::Any);
    template <class T>
    static std::shared_ptr<T> getAs(DWORD id, ObjectKind kind)
    {
        return std::static_pointer_cast<T>(get(id, kind));
    }
    // The pointer of a borrowed entry, or null.
    static void* getPointer(DWORD id, ObjectKind kind);
    // The kind of a live entry; ObjectKind::Any when the id is not live.
    static ObjectKind kindOf(DWORD id);

    // Frees the id; false when it was not live.
    static bool remove(DWORD id);
    // Number of live entries.
    static std::size_t size();
};

inline DWORD handleId(HANDLE h)
{
    auto v = reinterpret_cast<std::uintptr_t>(h);
    return v > 0xFFFFFFFFu ? 0 : static_cast<DWORD>(v);
}
inline HANDLE toHandle(DWORD id) { return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(id)); }

} // namespace win
