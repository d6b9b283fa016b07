#include "runtime/basetypes/elements.h"

#include "platform/win/heap.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <ostream>
#include <streambuf>

namespace {

// A stream buffer over a fixed character area: writing past its end fails.
class FixedBuffer : public std::streambuf {
public:
    FixedBuffer(char* data, std::size_t room) { setp(data, data + room); }

protected:
    int_type overflow(int_type) override { return traits_type::eof(); }
};

class elem_stream : private FixedBuffer, public std::ostream {
public:
    elem_stream(char* data, std::size_t room) : FixedBuffer(data, room), std::ostream(static_cast<FixedBuffer*>(this)) {}
};

// The word of the header: the room for text until the stream exists.
constexpr std::int32_t kStreaming = -1;
constexpr std::int32_t kReleased = -2;

struct alignas(std::max_align_t) Header {
    alignas(elem_stream) unsigned char stream[sizeof(elem_stream)];
    std::int32_t word;
};

// The element heap: created when the library starts (or at the first element after it ended),
// destroyed when the last element goes. The library keeps one element of its own from start to
// end, so the heap lives exactly as long as the library.
std::mutex g_heapLock;
std::atomic<HANDLE> g_heap{nullptr};
std::atomic<long> g_live{0};

HANDLE heap()
{
    HANDLE h = g_heap.load(std::memory_order_acquire);
    if (h)
        return h;
    std::lock_guard guard(g_heapLock);
    h = g_heap.load(std::memory_order_relaxed);
    if (!h) {
        h = HeapCreate(0, 4096, 0);
        g_heap.store(h, std::memory_order_release);
    }
    return h;
}

void dropHeapIfUnused()
{
    std::lock_guard guard(g_heapLock);
    if (g_live.load() != 0)
        return;
    if (HANDLE h = g_heap.exchange(nullptr))
        HeapDestroy(h);
}

Header* headerOf(const void* data)
{
    const auto address = reinterpret_cast<std::uintptr_t>(data);
    if (!data || address < sizeof(Header))
        return nullptr;
    return reinterpret_cast<Header*>(address - sizeof(Header));
}

// The header of a live element, or null. The heap looks the block up before anything is read.
Header* elementOf(const void* data)
{
    Header* header = headerOf(data);
    HANDLE h = g_heap.load(std::memory_order_acquire);
    if (!header || !h || HeapSize(h, 0, header) == static_cast<SIZE_T>(-1))
        return nullptr;
    return header;
}

elem_stream* streamOf(Header* header) { return std::launder(reinterpret_cast<elem_stream*>(header->stream)); }

struct OwnElement {
    void* data = elem_alloc(1);
    ~OwnElement() { elem_free(data); }
} g_ownElement;

} // namespace

void* elem_alloc(unsigned int size)
{
    const std::size_t bytes = size ? size : 1;
    if (bytes > static_cast<std::size_t>(INT32_MAX))
        return nullptr;
    g_live.fetch_add(1);
    HANDLE h = heap();
    auto* header = h ? static_cast<Header*>(HeapAlloc(h, HEAP_ZERO_MEMORY, sizeof(Header) + bytes)) : nullptr;
    if (!header) {
        if (g_live.fetch_sub(1) == 1)
            dropHeapIfUnused();
        return nullptr;
    }
    header->word = static_cast<std::int32_t>(bytes - 1);
    return reinterpret_cast<char*>(header) + sizeof(Header);
}

void* elem_bufer_to_stream(char* data)
{
    Header* header = elementOf(data);
    if (!header || header->word == kReleased)
        return nullptr;
    if (header->word != kStreaming) {
        new (header->stream) elem_stream(data, static_cast<std::size_t>(header->word));
        header->word = kStreaming;
    }
    return static_cast<void*>(static_cast<std::ostream*>(streamOf(header)));
}

void elem_release_stream(char* data)
{
    Header* header = elementOf(data);
    if (!header || header->word != kStreaming)
        return;
    streamOf(header)->~elem_stream();
    header->word = kReleased;
}

void elem_free(void* data)
{
    Header* header = elementOf(data);
    if (!header)
        return;
    if (header->word == kStreaming)
        streamOf(header)->~elem_stream();
    HANDLE h = g_heap.load(std::memory_order_acquire);
    if (!h || !HeapFree(h, 0, header))
        return;
    if (g_live.fetch_sub(1) == 1)
        dropHeapIfUnused();
}

void CharXCopy(char* target, const char* source, const int& count)
{
    if (!target || !source || count <= 0)
        return;
    target[count] = '\0';
    const std::size_t n = ::strnlen(source, static_cast<std::size_t>(count));
    std::memcpy(target, source, n);
    target[n] = '\0';
}

void CharXCopyCharX(char* target, const char* source, const int& count)
{
    if (!target || !source || count <= 0)
        return;
    std::memcpy(target, source, static_cast<std::size_t>(count));
    target[count] = '\0';
}
