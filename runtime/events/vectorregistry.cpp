#include "runtime/events/vectorregistry.h"

#include "platform/mfc/cstring.h"
#include "platform/probetable.h"
#include "platform/win/heap.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"
#include "runtime/events/vectorlinks.h"
#include "tracing/tracer.h"

#include <atomic>
#include <cstring>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>

namespace runtime {
namespace {

using runtime::detail::cp1251;

constexpr auto kItemCount = cp1251(u8"Количество векторов");
constexpr auto kItemErrors = cp1251(u8"Ошибки в векторах");
constexpr auto kReportPage = cp1251(u8"Отчет по векторам");
constexpr auto kLeakTitle = cp1251(u8"Обнаружена утечка векторов");
constexpr auto kLeakCount = cp1251(u8"Количество=");
constexpr auto kLeakAllocated = cp1251(u8"Выделен {");
constexpr auto kLeakOwner = cp1251(u8"Владелец {");
constexpr auto kNoMemory = cp1251(u8"Не достаточно памяти для создания отчета");
constexpr std::uint32_t kErrorColor = 0x0000FF;
constexpr SIZE_T kHeapSize = 0x20000;
constexpr std::size_t kReportRoom = 4400;
constexpr int kReportLines = 20;

constexpr std::size_t kOwnerRoom = 79;   // the owner's text is kept up to this many bytes
constexpr std::size_t kCaptureRoom = 15; // and the capturing owner's up to this many

// The owners' texts of the live vectors, each kept once with the number of records naming it:
// thousands of vectors share a handful of owners (the driver's inputs, the feeder's containers).
class OwnerTexts {
public:
    // The text (up to `room` bytes) held once more; null for a null or empty text.
    const std::string* hold(const char* text, std::size_t room)
    {
        if (!text || !*text)
            return nullptr;
        const std::string_view key(text, ::strnlen(text, room));
        auto it = m_texts.find(key);
        if (it == m_texts.end())
            it = m_texts.emplace(std::string(key), 0).first;
        ++it->second;
        return &it->first;
    }
    void drop(const std::string* text)
    {
        if (!text)
            return;
        auto it = m_texts.find(std::string_view(*text));
        if (it != m_texts.end() && --it->second == 0)
            m_texts.erase(it);
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    std::unordered_map<std::string, std::size_t, Hash, std::equal_to<>> m_texts;
};

// The record of one live vector: who made it and who captured it last.
struct Record {
    const std::string* owner = nullptr;
    const std::string* captureOwner = nullptr;
};

// The records of the live vectors by address, in one array (about 40 bytes a vector where a node
// of a tree map costs 64).
struct VectorSlot {
    const void* vector = nullptr; // null: an empty slot
    Record record;
};
struct VectorSlotTraits {
    using Key = std::uintptr_t;
    static constexpr unsigned kFullEighths = 6;
    static Key key(const VectorSlot& slot) { return reinterpret_cast<Key>(slot.vector); }
    static bool empty(const VectorSlot& slot) { return !slot.vector; }
};

class VectorTable {
public:
    std::size_t size() const { return m_slots.size(); }
    bool empty() const { return m_slots.empty(); }

    // The vector's record, or null.
    Record* find(const void* vector)
    {
        VectorSlot* slot = vector ? m_slots.find(reinterpret_cast<std::uintptr_t>(vector)) : nullptr;
        return slot ? &slot->record : nullptr;
    }
    // Adds a vector the table does not hold; std::bad_alloc when it cannot grow (nothing changed).
    void insert(const void* vector, const Record& record) { m_slots.insert(VectorSlot{vector, record}); }
    void erase(const void* vector)
    {
        if (vector)
            m_slots.erase(reinterpret_cast<std::uintptr_t>(vector));
    }
    template <class Each>
    void forEach(Each each) const
    {
        m_slots.forEach([&each](const VectorSlot& slot) { each(slot.vector, slot.record); });
    }
    void clear() { m_slots.clear(); }

private:
    platform::ProbeTable<VectorSlot, VectorSlotTraits> m_slots;
};

struct Registry {
    std::mutex lock;
    VectorTable map;
    OwnerTexts owners;
    ulvo::ITracePage* reportPage = nullptr;
    ulvo::ITraceTable* table = nullptr;
    std::string lastError;
};

// The vector heap: created at install or with the first vector, destroyed at uninstall.
std::mutex gHeapLock;
std::atomic<HANDLE> gVectorHeap{nullptr};
std::atomic<long> gVectorBlocks{0};
// The registry heap and the registry itself.
HANDLE gRegistryHeap = nullptr;
std::atomic<Registry*> gRegistry{nullptr};
std::atomic<DetectLeakVectorSource> gDetectLeak{nullptr};

HANDLE vectorHeap()
{
    if (HANDLE h = gVectorHeap.load())
        return h;
    std::lock_guard guard(gHeapLock);
    if (!gVectorHeap.load())
        gVectorHeap.store(HeapCreate(HEAP_GROWABLE, kHeapSize, 0));
    return gVectorHeap.load();
}

// The error goes into item 1 of the table and, in red, to the common page. Called under the lock.
void reportError(Registry& r, const CString& text)
{
    r.lastError = text.toStdString();
    if (r.table)
        r.table->setItemValue(1, text.GetString());
    events::traceCommon(text, kErrorColor);
}

void showCount(Registry& r)
{
    if (r.table)
        r.table->setItemValue(0, static_cast<unsigned long long>(r.map.size()), 0);
}

void freeRecord(Registry& r, const Record& record)
{
    r.owners.drop(record.owner);
    r.owners.drop(record.captureOwner);
}

std::string_view textOf(const std::string* text) { return text ? std::string_view(*text) : std::string_view(); }

CString notFound(const void* vector)
{
    CString text;
    text.Format("???  %p->Check(%s)", vector, "Check=Wasn't Found");
    return text;
}


// The leak report of the vectors still registered; empties the map.
void reportLeaks(Registry& r)
{
    {
        std::lock_guard guard(r.lock);
        if (r.map.empty())
            return;
    }
    std::string text;
    try {
        text.reserve(kReportRoom);
    } catch (const std::bad_alloc&) {
        events::report(kNoMemory.data(), kLeakTitle.data(), DirectInfoBox);
        return;
    }
    {
        std::lock_guard guard(r.lock);
        text += kLeakCount.data();
        text += std::to_string(r.map.size());
        text += "\n";
        // The lines of the vectors of the lowest addresses, in address order; one more than the
        // lines shown tells that there are more.
        std::pair<const void*, Record> first[kReportLines + 1];
        std::size_t found = 0;
        const std::less<const void*> below;
        r.map.forEach([&](const void* vector, const Record& record) {
            if (found == std::size(first) && below(first[found - 1].first, vector))
                return;
            std::size_t at = found < std::size(first) ? found++ : found - 1;
            for (; at > 0 && below(vector, first[at - 1].first); --at)
                first[at] = first[at - 1];
            first[at] = {vector, record};
        });
        for (std::size_t line = 0; line < found; ++line) {
            if (line == kReportLines) {
                text += "...";
                break;
            }
            text += kLeakAllocated.data();
            text += textOf(first[line].second.owner);
            text += "} ";
            text += kLeakOwner.data();
            text += textOf(first[line].second.captureOwner);
            text += "}\n";
        }
        if (text.size() > kReportRoom - 1)
            text.resize(kReportRoom - 1);
        r.map.forEach([&r](const void*, const Record& record) { freeRecord(r, record); });
        r.map.clear();
        showCount(r);
    }
    events::report(text.c_str(), kLeakTitle.data(), DirectInfoBox);
}

} // namespace

// ---- install and uninstall

void createVectorHeaps()
{
    vectorHeap();
    std::lock_guard guard(gHeapLock);
    if (!gRegistryHeap) {
        gRegistryHeap = HeapCreate(HEAP_GROWABLE, kHeapSize, 0);
    }
}

void createVectorRegistry()
{
    if (gRegistry.load())
        return;
    createVectorHeaps();
    void* memory = gRegistryHeap ? HeapAlloc(gRegistryHeap, 0, sizeof(Registry)) : nullptr;
    if (!memory)
        return; // the vectors then work without a registry
    auto* r = new (memory) Registry();
    if (ulvo::ITracePage* common = ulvo::Tracer::getCommonPage()) {
        r->table = common->createTable(0);
        if (r->table) {
            r->table->setItemName(0, kItemCount.data());
            r->table->setItemName(1, kItemErrors.data());
            showCount(*r);
        }
        r->reportPage = common->createPage(10000, kReportPage.data(), nullptr);
        common->release();
    }
    gRegistry.store(r);
}

void destroyVectorRegistry()
{
    Registry* r = gRegistry.load();
    if (!r)
        return;
    const DetectLeakVectorSource source = gDetectLeak.load();
    if (source && source() != 0)
        reportLeaks(*r);
    gRegistry.store(nullptr);
    if (r->table)
        r->table->release();
    if (r->reportPage)
        r->reportPage->release();
    r->~Registry();
    HeapFree(gRegistryHeap, 0, r);
}

void destroyVectorHeaps()
{
    std::lock_guard guard(gHeapLock);
    if (HANDLE h = gVectorHeap.exchange(nullptr)) {
        detail::forgetAllVectorLinks();
        HeapDestroy(h);
        gVectorBlocks.store(0);
    }
    if (gRegistryHeap) {
        HeapDestroy(gRegistryHeap);
        gRegistryHeap = nullptr;
    }
}

std::size_t registeredVectorCount()
{
    Registry* r = gRegistry.load();
    if (!r)
        return 0;
    std::lock_guard guard(r->lock);
    return r->map.size();
}

void setDetectLeakVectorSource(DetectLeakVectorSource source) { gDetectLeak.store(source); }

// ---- blocks and registry operations

namespace detail {

void* allocVectorBlock(std::size_t bytes, bool zero)
{
    HANDLE heap = vectorHeap();
    void* block = heap ? HeapAlloc(heap, zero ? HEAP_ZERO_MEMORY : 0, bytes) : nullptr;
    if (block)
        ++gVectorBlocks;
    return block;
}

bool freeVectorBlock(void* block)
{
    HANDLE heap = gVectorHeap.load();
    if (!heap || !HeapFree(heap, 0, block))
        return false;
    --gVectorBlocks;
    return true;
}

bool registerVector(const void* vector, const char* owner)
{
    Registry* r = gRegistry.load();
    if (!r)
        return true;
    std::lock_guard guard(r->lock);
    if (r->map.find(vector))
        return false;
    Record record;
    try {
        record.owner = r->owners.hold(owner, kOwnerRoom);
        r->map.insert(vector, record);
    } catch (const std::bad_alloc&) {
        freeRecord(*r, record);
        return false;
    }
    showCount(*r);
    return true;
}

int captureVector(const void* vector, const char* owner)
{
    Registry* r = gRegistry.load();
    if (!r)
        return 1;
    std::lock_guard guard(r->lock);
    Record* record = r->map.find(vector);
    if (!record) {
        reportError(*r, notFound(vector));
        return 0;
    }
    if (owner) {
        try {
            const std::string* held = r->owners.hold(owner, kCaptureRoom);
            r->owners.drop(record->captureOwner);
            record->captureOwner = held;
        } catch (const std::bad_alloc&) {
            return 1; // the vector is known; only its capturing owner's text is not kept
        }
    }
    return 1;
}

int checkVector(const void* vector)
{
    Registry* r = gRegistry.load();
    if (!r)
        return 1;
    std::lock_guard guard(r->lock);
    if (r->map.find(vector))
        return 1;
    reportError(*r, notFound(vector));
    return 0;
}

int unregisterVector(const void* vector, const char* owner)
{
    Registry* r = gRegistry.load();
    if (!r)
        return 1;
    std::lock_guard guard(r->lock);
    Record* record = r->map.find(vector);
    if (!record) {
        CString text;
        text.Format("%s Try to delete %p.This Vector wasn't found", owner ? owner : "", vector);
        reportError(*r, text);
        return 0;
    }
    freeRecord(*r, *record);
    r->map.erase(vector);
    showCount(*r);
    return 1;
}

} // namespace detail
} // namespace runtime
