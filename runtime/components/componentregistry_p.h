#pragma once
// Inside the component runtime: the registry (CUlvoFactories), its entries (CFactoryEntry), the
// interface cache record and the private heap they live in.
#include "platform/mfc/cstring.h"
#include "platform/win/critsec.h"
#include "platform/win/wintypes.h"
#include "runtime/components/components.h"
#include "runtime/heap.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <new>
#include <string>

namespace ulvo {
class ITracePage;
}

namespace runtime::components {

// The runtime's registry heap: the registry, its map nodes and its entries. Released (with a leak
// report) at the library's shut-down and when the library is unloaded.
Heap& registryHeap();

// An allocator over the registry heap. Every allocation happens under the registry's lock (or
// while the registry is made or destroyed, which no other operation can overlap).
template <class T>
struct HeapAllocator {
    using value_type = T;
    HeapAllocator() = default;
    template <class U>
    HeapAllocator(const HeapAllocator<U>&) noexcept
    {
    }
    T* allocate(std::size_t n)
    {
        if (void* p = registryHeap().Alloc(n * sizeof(T)))
            return static_cast<T*>(p);
        throw std::bad_alloc();
    }
    void deallocate(T* p, std::size_t) noexcept { registryHeap().Free(p); }
    template <class U>
    bool operator==(const HeapAllocator<U>&) const noexcept
    {
        return true;
    }
};

using HeapString = std::basic_string<char, std::char_traits<char>, HeapAllocator<char>>;

// The interface cache record: one file of exactly 64 bytes per component in the file-value topic
// "CLSIDS", little-endian.
#pragma pack(push, 1)
struct CacheRecord {
    static constexpr std::uint32_t kMarker = 0x140;
    static constexpr unsigned kMaxIds = 10;

    std::uint32_t marker = kMarker;    // 0
    std::uint32_t reserved4 = 0;       // 4
    std::uint32_t fileTimeLow = 0;     // 8: last write of the library file (FILETIME)
    std::uint32_t fileTimeHigh = 0;    // 12
    std::uint32_t ids[kMaxIds] = {};   // 16: interface numbers, zero after the last valid one
    std::uint32_t count = 0;           // 56: valid numbers, at most 10
    std::uint32_t reserved60 = 0;      // 60
};
#pragma pack(pop)
static_assert(sizeof(CacheRecord) == 64);
static_assert(offsetof(CacheRecord, ids) == 16 && offsetof(CacheRecord, count) == 56);

inline constexpr char kCacheTopic[] = "CLSIDS";

// Reads the record of a component; true when exactly 64 bytes were read.
bool readCacheRecord(const char* key, CacheRecord& record);
// Writes the record; true on success.
bool writeCacheRecord(const char* key, const CacheRecord& record);

// "Интерфейсы:" and the numbers in lower-case hexadecimal, "," between them, then ". "; an empty
// list gives "Нет интерфейсов. ".
CString interfaceListText(const CacheRecord& record);

// The library file of a component: "<name>.so" in the first trusted folder that holds it, found
// without regard to case. False with a Windows error code when there is none.
bool findLibraryFile(const char* fileStem, std::string& path, DWORD& error);

class CUlvoFactories;

// One registered name.
class CFactoryEntry {
public:
    enum Condition { NotLoaded = 0, Usable = 1, Broken = 2 };

    CFactoryEntry(CUlvoFactories* owner, const CString& name);

    // Looks for the library and reads the interface cache; loads nothing.
    void Register();
    // The library's CreateObject with one reference added for the caller, or null with `state`
    // set; the steps are appended to `message`.
    UlvoCreateObjectFunction ObtainCreate(EStateCLSID& state, CString& message);
    // Loads the component, asks it for its interface numbers and writes the cache; true when a
    // non-empty list was obtained.
    bool CheckInterfaces(EStateCLSID& state, CString& message);
    // Frees the library (the entry stays).
    void Unload();
    // Frees the library if loaded and traces the end of the entry; the caller frees the entry.
    void Destroy();

    void AddRef();
    void RemoveRef();
    LONG References() const { return m_References.load(); }

    void MakeBroken(EStateCLSID state)
    {
        m_Condition = Broken;
        m_LastState = state;
    }

    HeapString m_Name;                 // as first registered
    HMODULE m_hModule = nullptr;
    std::atomic<LONG> m_References{0}; // living instances and creations in progress
    DWORD m_IdleTicks = 0;
    bool m_InterfacesKnown = false;
    CacheRecord m_Cache;
    int m_Condition = NotLoaded;
    EStateCLSID m_LastState = EStateCLSID(0);
    UlvoCreateObjectFunction m_Create = nullptr;
    CUlvoFactories* m_Owner;
    char m_FileName[96] = {};  // "<name>.dll", empty when the name gives no library name
    char m_FullPath[256] = {}; // where the library was found at registration
};

// The registry of one process.
class CUlvoFactories {
public:
    // The registry; made on first use when `create` is set (null otherwise, or when it cannot be
    // made).
    static CUlvoFactories* Get(bool create);
    // Stops the check thread and destroys the registry, if it exists.
    static void Destroy();
    // At the library's unload: stops the check thread so the registry's memory can go; false when
    // it could not be stopped.
    static bool StopForUnload();

    CFactoryEntry* Find(const CString& name); // under the lock
    static CString Lower(const CString& name);

    // Trace into the registry's page (dropped without one).
    void Trace(const char* text, std::uint32_t color);

    CRITICAL_SECTION m_Lock;
    using Map = std::map<HeapString, CFactoryEntry*, std::less<>,
                         HeapAllocator<std::pair<const HeapString, CFactoryEntry*>>>;
    Map m_Map;

private:
    CUlvoFactories();
    ~CUlvoFactories();
    // False when the thread had to be abandoned. Quiet at the library's unload, when the report
    // machinery may be gone already.
    bool StopThread(bool quiet = false);
    void Tick();
    static DWORD CheckThread(LPVOID self);

    HANDLE m_hThread = nullptr;
    HANDLE m_hStop = nullptr;
    std::atomic<bool> m_Quiet{false};
    ulvo::ITracePage* m_Page = nullptr;
};

// Colours of the registry's messages (0x00BBGGRR).
inline constexpr std::uint32_t kGreen = 0x0000FF00;
inline constexpr std::uint32_t kRed = 0x000000FF;
inline constexpr std::uint32_t kCyan = 0x00FFFF00;
inline constexpr std::uint32_t kErrorColor = 0x008080FF;

} // namespace runtime::components
