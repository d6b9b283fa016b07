// Record blocks: the reference operations on record pointers, the shared null record and the
// arenas that hold the blocks of each record file.
#include "dataserver/store/recordblock.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <shared_mutex>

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
    }
    void Remove(const void* start)
    {
        std::unique_lock lock(m_mutex);
        m_ranges.erase(reinterpret_cast<std::uintptr_t>(start));
    }
    // Whether [p - before, p) lies inside one registered range.
    bool Holds(const void* p, std::size_t before) const
    {
        const auto address = reinterpret_cast<std::uintptr_t>(p);
        std::shared_lock lock(m_mutex);
        auto it = m_ranges.upper_bound(address - before);
        if (it == m_ranges.begin())
            return false;
        --it;
        return it->first <= address - before && address <= it->second;
    }

private:
    mutable std::shared_mutex m_mutex;
    std::map<std::uintptr_t, std::uintptr_t> m_ranges;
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
    // FNV-1a over 8-byte words, then over the tail.
    std::uint64_t h = 0xcbf29ce484222325ull;
    const auto* p = static_cast<const unsigned char*>(bytes);
    unsigned i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t w;
        std::memcpy(&w, p + i, 8);
        h = (h ^ w) * 0x100000001b3ull;
        h ^= h >> 29;
    }
    for (; i < size; ++i)
        h = (h ^ p[i]) * 0x100000001b3ull;
    return h ? h : 1;
}

// ---- arenas

struct CBlockArena::Chunk {
    Chunk* next;
    std::size_t size;
    std::size_t used;
    unsigned char* bytes() { return reinterpret_cast<unsigned char*>(this + 1); }
};

CBlockArena::CBlockArena() = default;

CBlockArena::~CBlockArena()
{
    while (Chunk* c = m_chunks) {
        m_chunks = c->next;
        ranges().Remove(c->bytes());
        std::free(c);
    }
}

void* CBlockArena::Take(std::size_t bytes)
{
    bytes = (bytes + 15) & ~std::size_t(15);
    if (!m_chunks || m_chunks->size - m_chunks->used < bytes) {
        // Chunks grow with the arena, so a large file needs few of them.
        std::size_t size = std::max<std::size_t>(bytes, std::max<std::size_t>(64 * 1024, m_bytes / 2));
        auto* c = static_cast<Chunk*>(std::calloc(1, sizeof(Chunk) + size));
        if (!c)
            return nullptr;
        c->next = m_chunks;
        c->size = size;
        c->used = 0;
        m_chunks = c;
        ranges().Add(c->bytes(), size);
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
