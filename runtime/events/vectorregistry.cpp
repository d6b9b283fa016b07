#include "runtime/events/vectorregistry.h"

#include "platform/mfc/cstring.h"
#include "platform/win/heap.h"
#include "runtime/basetypes/elements.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"
#include "runtime/events/vectorlinks.h"
#include "tracing/tracer.h"

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>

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

// The record of one live vector.
struct Record {
    char owner[80];
    char captureOwner[16];
};

struct Registry {
    std::mutex lock;
    std::map<const void*, Record*> map;
    ulvo::ITracePage* reportPage = nullptr;
    ulvo::ITraceTable* table = nullptr;
    std::string lastError;
};

// The vector heap: created at install or with the first vector, destroyed at uninstall.
std::mutex gHeapLock;
std::atomic<HANDLE> gVectorHeap{nullptr};
std::atomic<long> gVectorBlocks{0};
// The registry heap, its records' count and the registry itself.
HANDLE gRegistryHeap = nullptr;
std::atomic<long> gRecordBlocks{0};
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

void freeRecord(Record* record)
{
    if (record && HeapFree(gRegistryHeap, 0, record))
        --gRecordBlocks;
}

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
        int line = 0;
        for (const auto& [vector, record] : r.map) {
            if (line++ == kReportLines) {
                text += "...";
                break;
            }
            if (!record) {
                text += "Ptr==NULL\n";
                continue;
            }
            text += kLeakAllocated.data();
            text += fieldText(record->owner);
            text += "} ";
            text += kLeakOwner.data();
            text += fieldText(record->captureOwner);
            text += "}\n";
        }
        if (text.size() > kReportRoom - 1)
            text.resize(kReportRoom - 1);
        for (auto& entry : r.map)
            freeRecord(entry.second);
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
        gRecordBlocks.store(0);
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
    for (auto& entry : r->map)
        freeRecord(entry.second);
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
        gRecordBlocks.store(0);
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
    if (r->map.count(vector))
        return false;
    auto* record = static_cast<Record*>(HeapAlloc(gRegistryHeap, HEAP_ZERO_MEMORY, sizeof(Record)));
    if (!record)
        return false;
    ++gRecordBlocks;
    if (owner)
        CharXCopy(record->owner, owner, sizeof record->owner - 1);
    try {
        r->map.emplace(vector, record);
    } catch (const std::bad_alloc&) {
        freeRecord(record);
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
    auto it = r->map.find(vector);
    if (it == r->map.end()) {
        reportError(*r, notFound(vector));
        return 0;
    }
    if (it->second && owner)
        CharXCopy(it->second->captureOwner, owner, sizeof it->second->captureOwner - 1);
    return 1;
}

int checkVector(const void* vector)
{
    Registry* r = gRegistry.load();
    if (!r)
        return 1;
    std::lock_guard guard(r->lock);
    if (r->map.count(vector))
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
    auto it = r->map.find(vector);
    if (it == r->map.end()) {
        CString text;
        text.Format("%s Try to delete %p.This Vector wasn't found", owner ? owner : "", vector);
        reportError(*r, text);
        return 0;
    }
    freeRecord(it->second);
    r->map.erase(it);
    showCount(*r);
    return 1;
}

} // namespace detail
} // namespace runtime
