// Record blocks: the reference operations on record pointers, the shared null record and the
// arenas that hold the blocks of each record file.
#include "dataserver/store/recordblock.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <sys/mman.h>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>
#include <vector>

namespace {

// The address ranges that hold blocks: [start, end) of every arena chunk and memory block. A
// pointer is looked up here before the bytes in front of it are read, so that a foreign pointer is
// never read outside its own memory.
class RangeRegistry {
public:
    void Add(const void* start, std::size_t size)
    {
        std::unique_lock lock(m_mutex);
        m_ranges[reinterpret_cast<std::uintptr_t>(start)] = reinterpret_cast<std::uintptr_t>(start) + size;
        m_generation.fetch_add(1, std::memory_order_release);
    }
    void Remove(const void* start)
    {
        std::unique_lock lock(m_mutex);
        m_ranges.erase(reinterpret_cast<std::uintptr_t>(start));
        m_generation.fetch_add(1, std::memory_order_release);
    }
    // Whether [p - before, p) lies inside one registered range. Each thread remembers the last
    // range it found, valid while no range was added or removed since.
    bool Holds(const void* p, std::size_t before) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        const std::uint64_t generation = m_generation.load(std::memory_order_acquire);
        thread_local std::uintptr_t lastStart = 0, lastEnd = 0;
        thread_local std::uint64_t lastGeneration = ~0ull;
        if (lastGeneration == generation && lastStart <= address - before && address <= lastEnd)
            return true;
        std::shared_lock lock(m_mutex);
        auto it = m_ranges.upper_bound(address - before);
        if (it == m_ranges.begin())
            return false;
        --it;
        if (!(it->first <= address - before && address <= it->second))
            return false;
        lastStart = it->first;
        lastEnd = it->second;
        lastGeneration = m_generation.load(std::memory_order_acquire); // stable under the lock
        return true;
    }

private:
    mutable std::shared_mutex m_mutex;
    std::map<std::uintptr_t, std::uintptr_t> m_ranges;
    std::atomic<std::uint64_t> m_generation{0};
};

RangeRegistry& ranges()
{
    static RangeRegistry* registry = new RangeRegistry; // outlives every arena
    return *registry;
}

CDescribe g_nullRecord = [] {
    CDescribe d{};
    d.idNext = -1;
    d.idRecord = 0xFFFFFFFFu;
    d.wordStore = 0;
    d.gidListOwner = CGID_List();
    d.status = 0;
    d.typeDescribe = IDI_ENonDescribe;
    return d;
}();

std::atomic<std::int32_t>* nullCount()
{
    static_assert(sizeof(std::atomic<std::int32_t>) == sizeof(std::uint32_t));
    return reinterpret_cast<std::atomic<std::int32_t>*>(&g_nullRecord.wordStore);
}

} // namespace

CDescribe* SharedNullRecord() { return &g_nullRecord; }

DescribeRecordBlock* GetRecordBlock(const CDescribe* record)
{
    if (!record || record == &g_nullRecord)
        return nullptr;
    if (!ranges().Holds(record, sizeof(DescribeRecordBlock)))
        return nullptr;
    auto* block = reinterpret_cast<DescribeRecordBlock*>(const_cast<CDescribe*>(record)) - 1;
    return block->marker == DescribeRecordBlock::kMarker ? block : nullptr;
}

CDescribe* GetBlockRecord(DescribeRecordBlock* block)
{
    if (!block || block->marker != DescribeRecordBlock::kMarker)
        return nullptr;
    return block->Record();
}

std::atomic<std::int32_t>* GetRecordRefCount(const CDescribe* record)
{
    if (record == &g_nullRecord)
        return nullCount();
    DescribeRecordBlock* block = GetRecordBlock(record);
    return block ? &block->refs : nullptr;
}

void AddRefDescribeRecord(const CDescribe* record)
{
    if (auto* count = GetRecordRefCount(record))
        count->fetch_add(1, std::memory_order_relaxed);
}

std::int32_t ReleaseDescribeRecordRef(const CDescribe* record)
{
    auto* count = GetRecordRefCount(record);
    return count ? count->fetch_sub(1, std::memory_order_acq_rel) - 1 : 0;
}

std::uint64_t RecordImageHash(const void* bytes, unsigned size)
{
    // Independent sums over 8-byte words, each word first marked with its position so that moved
    // words count as changed (the compiler runs the lanes side by side); mixed once at the end.
    const auto* p = static_cast<const unsigned char*>(bytes);
    std::uint64_t lane[4] = {size, 0, 0, 0};
    unsigned i = 0;
    std::uint64_t mark = 0x9E3779B97F4A7C15ull;
    for (; i + 32 <= size; i += 32) {
        std::uint64_t w[4];
        std::memcpy(w, p + i, 32);
        for (int k = 0; k < 4; ++k)
            lane[k] += w[k] ^ (mark + std::uint64_t(k) * 0xC2B2AE3D27D4EB4Full);
        mark += 0x9E3779B97F4A7C15ull;
    }
    for (; i < size; ++i)
        lane[i & 3] += std::uint64_t(p[i]) << ((i & 7) * 8);
    std::uint64_t h = lane[0] ^ (lane[1] * 0xC2B2AE3D27D4EB4Full) ^ (lane[2] * 0x165667B19E3779F9ull) ^
                      (lane[3] * 0x27D4EB2F165667C5ull);
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDull;
    h ^= h >> 33;
    return h | 1;
}

// ---- arenas

struct CBlockArena::Chunk {
    Chunk* next;
    std::size_t size;
    std::size_t used;
    bool mapped;
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

namespace {
// Chunks of a megabyte and more come straight from the system in whole 2 MB pages where the system
// gives them (one fault and one clearing per 2 MB instead of per 4 KB), their pages made present at
// once: much cheaper than a fault per page while the records are read in.
constexpr std::size_t kMappedChunk = 1u << 20;
constexpr std::size_t kHugePage = 2u << 20;
#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23
#endif
// `*bytes` is rounded up to what the chunk really has.
void* allocateChunk(std::size_t* bytes, bool* mapped)
{
    *mapped = *bytes >= kMappedChunk;
    if (!*mapped)
        return std::calloc(1, *bytes);
    const std::size_t size = (*bytes + kHugePage - 1) & ~(kHugePage - 1);
    // Mapped one huge page longer, then cut to a huge-page boundary.
    auto* raw = static_cast<unsigned char*>(
        ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    if (raw == MAP_FAILED)
        return nullptr;
    const std::uintptr_t start = (reinterpret_cast<std::uintptr_t>(raw) + kHugePage - 1) & ~(kHugePage - 1);
    auto* p = reinterpret_cast<unsigned char*>(start);
    if (p > raw)
        ::munmap(raw, static_cast<std::size_t>(p - raw));
    if (p + size < raw + size + kHugePage)
        ::munmap(p + size, static_cast<std::size_t>(raw + size + kHugePage - (p + size)));
    ::madvise(p, size, MADV_HUGEPAGE);
    if (::madvise(p, size, MADV_POPULATE_WRITE) != 0) {
        // An older system: the pages come at the first touch.
    }
    *bytes = size;
    return p;
}
void freeChunk(void* p, std::size_t bytes, bool mapped)
{
    if (mapped)
        ::munmap(p, bytes);
    else
        std::free(p);
}
} // namespace

CBlockArena::CBlockArena() = default;

CBlockArena::~CBlockArena()
{
    while (Chunk* c = m_chunks) {
        m_chunks = c->next;
        ranges().Remove(c->bytes());
        freeChunk(c, sizeof(Chunk) + c->size, c->mapped);
    }
}

void* CBlockArena::Take(std::size_t bytes)
{
    bytes = (bytes + 15) & ~std::size_t(15);
    if (!m_chunks || m_chunks->size - m_chunks->used < bytes) {
        // Chunks grow with the arena, so a large file needs few of them.
        std::size_t size = std::max<std::size_t>(bytes, std::max<std::size_t>(8 * 1024, m_bytes / 2));
        bool mapped = false;
        std::size_t whole = sizeof(Chunk) + size;
        auto* c = static_cast<Chunk*>(allocateChunk(&whole, &mapped));
        if (!c)
            return nullptr;
        c->next = m_chunks;
        c->size = whole - sizeof(Chunk);
        c->used = 0;
        c->mapped = mapped;
        m_chunks = c;
        ranges().Add(c->bytes(), c->size);
    }
    void* p = m_chunks->bytes() + m_chunks->used;
    m_chunks->used += bytes;
    m_bytes += bytes;
    return p;
}

namespace {
DescribeRecordBlock* initBlock(void* memory, std::int32_t number, CDeviceRecordsAsFile* file)
{
    auto* block = static_cast<DescribeRecordBlock*>(memory);
    new (block) DescribeRecordBlock{};
    block->file = file;
    block->number = number;
    block->next = -1;
    block->prev = -1;
    block->list = CGID_List();
    block->refs.store(1, std::memory_order_relaxed);
    block->marker = DescribeRecordBlock::kMarker;
    return block;
}
} // namespace

DescribeRecordBlock* NewRecordBlock(CBlockArena& arena, unsigned recordSize, std::int32_t number)
{
    void* memory = arena.Take(sizeof(DescribeRecordBlock) + recordSize);
    return memory ? initBlock(memory, number, nullptr) : nullptr;
}

DescribeRecordBlock* RecycleRecordBlock(DescribeRecordBlock* block, unsigned recordSize, std::int32_t number)
{
    if (!block)
        return nullptr;
    initBlock(block, number, nullptr);
    std::memset(block->Record(), 0, recordSize);
    return block;
}

std::size_t RecordBlockStride(unsigned recordSize)
{
    return (sizeof(DescribeRecordBlock) + recordSize + 15) & ~std::size_t(15);
}

bool NewRecordBlocks(CBlockArena& arena, unsigned recordSize, std::int32_t first, std::uint32_t count,
                     std::vector<DescribeRecordBlock*>& out)
{
    const std::size_t stride = RecordBlockStride(recordSize);
    auto* memory = static_cast<unsigned char*>(arena.Take(stride * count));
    if (!memory)
        return false;
    for (std::uint32_t i = 0; i < count; ++i)
        out.push_back(initBlock(memory + i * stride, first + static_cast<std::int32_t>(i), nullptr));
    return true;
}

DescribeRecordBlock* NewMemoryBlock(unsigned recordSize)
{
    void* memory = std::calloc(1, sizeof(DescribeRecordBlock) + recordSize);
    if (!memory)
        return nullptr;
    ranges().Add(memory, sizeof(DescribeRecordBlock) + recordSize);
    return initBlock(memory, 0, nullptr);
}

void FreeMemoryBlock(DescribeRecordBlock* block)
{
    if (!block)
        return;
    ranges().Remove(block);
    block->marker = 0;
    std::free(block);
}
