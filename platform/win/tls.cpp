#include "platform/win/tls.h"

#include "platform/win/errors.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

namespace {

// A slot's word: its generation times two, plus one while it is allocated. Each allocation
// makes a new generation, so a value a thread stored under an older one reads as null.
std::atomic<std::uint32_t> g_slots[TLS_SLOT_COUNT];
std::mutex g_allocLock;

struct Value {
    void* value;
    std::uint32_t word; // the slot word the value was stored under
};

// The calling thread's values, grown on demand; plain thread-local words (no destructor of
// their own), so a late call during thread teardown finds null instead of a destroyed object.
thread_local Value* t_values = nullptr;
thread_local std::uint32_t t_count = 0;
thread_local bool t_ended = false;

struct ValuesOwner {
    ~ValuesOwner()
    {
        std::free(t_values);
        t_values = nullptr;
        t_count = 0;
        t_ended = true;
    }
};

bool isAllocated(std::uint32_t word) { return (word & 1u) != 0; }

bool grow(DWORD index)
{
    thread_local ValuesOwner owner;
    (void)owner;
    std::uint32_t count = std::max<std::uint32_t>(t_count ? t_count * 2 : 16, index + 1);
    if (count > TLS_SLOT_COUNT)
        count = TLS_SLOT_COUNT;
    auto* grown = static_cast<Value*>(std::realloc(t_values, count * sizeof(Value)));
    if (!grown)
        return false;
    for (std::uint32_t i = t_count; i < count; ++i)
        grown[i] = Value{nullptr, 0};
    t_values = grown;
    t_count = count;
    return true;
}

} // namespace

DWORD TlsAlloc()
{
    std::lock_guard guard(g_allocLock);
    for (DWORD i = 0; i < TLS_SLOT_COUNT; ++i) {
        std::uint32_t word = g_slots[i].load(std::memory_order_relaxed);
        if (!isAllocated(word)) {
            // Next generation, allocated; 0 is never a live word.
            g_slots[i].store(word + 1, std::memory_order_release);
            return i;
        }
    }
    SetLastError(ERROR_NO_MORE_ITEMS);
    return TLS_OUT_OF_INDEXES;
}

BOOL TlsFree(DWORD index)
{
    std::lock_guard guard(g_allocLock);
    if (index >= TLS_SLOT_COUNT || !isAllocated(g_slots[index].load(std::memory_order_relaxed))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    g_slots[index].fetch_add(1, std::memory_order_release);
    return TRUE;
}

LPVOID TlsGetValue(DWORD index)
{
    if (index >= TLS_SLOT_COUNT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::uint32_t word = g_slots[index].load(std::memory_order_acquire);
    if (!isAllocated(word)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    SetLastError(ERROR_SUCCESS);
    if (index >= t_count || t_values[index].word != word)
        return nullptr;
    return t_values[index].value;
}

BOOL TlsSetValue(DWORD index, LPVOID value)
{
    if (index >= TLS_SLOT_COUNT) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::uint32_t word = g_slots[index].load(std::memory_order_acquire);
    if (!isAllocated(word)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (index >= t_count) {
        if (t_ended || !grow(index)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return FALSE;
        }
    }
    t_values[index] = Value{value, word};
    return TRUE;
}
