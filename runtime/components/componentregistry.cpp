// The registry of the component runtime: its life, its operations and its check thread.
#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "runtime/components/componentregistry_p.h"
#include "runtime/cp1251literal.h"
#include "runtime/components/iudevice.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <algorithm>
#include <mutex>

namespace runtime::components {
namespace {

using runtime::detail::cp1251;

constexpr auto kPageName = cp1251(u8"Служба COM УЛВО");
constexpr int kPageId = 200;
constexpr auto kNotFound = cp1251(u8"Не найден.");
constexpr auto kExceptionCall = cp1251(u8"Искл.ситуац. ");
constexpr auto kCreated = cp1251(u8"Cоздан. ");
constexpr auto kNotCreated = cp1251(u8"Не удалось создать");
constexpr auto kUnregisterRefused = cp1251(u8"Попытка удалить фабрику при наличии экземпляров отклонена");
constexpr auto kDestroyWithRefs = cp1251(u8"Попытка удалить фабрику при наличии экземпляров");
constexpr auto kLibraryBroken = cp1251(u8"Библиотека не исправна ");
constexpr auto kCopy = cp1251(u8"Копия: ");
constexpr auto kBackgroundCheck = cp1251(u8"Фоновая проверка интерфейсов");
constexpr auto kUnloading = cp1251(u8"Выгружаю ");
constexpr auto kCannotUnload = cp1251(u8" не удалось выгрузить библиотеку\n");
constexpr auto kUnloaded = cp1251(u8" выгружен");
constexpr auto kChecking = cp1251(u8"Проверяю интерфейс ");
constexpr auto kCheckOf = cp1251(u8" проверка интерфейса ");

constexpr DWORD kFirstCheckMs = 30000;
constexpr DWORD kTickMs = 1000;
constexpr DWORD kIdleTicksBeforeUnload = 10;
constexpr DWORD kStopWaitMs = 30000;
constexpr int kMessageRoom = 127; // the creation message lives in a 128-byte buffer

std::mutex gMakeLock;
std::atomic<CUlvoFactories*> gRegistry{nullptr};
std::atomic<IExternCreatorDevice*> gExternCreator{nullptr};

// The registry heap, made when the library is loaded; released when it is unloaded, after the
// check thread of a registry that was never destroyed has been stopped.
struct RegistryHeapHolder {
    Heap heap;
    ~RegistryHeapHolder()
    {
        if (CUlvoFactories::StopForUnload())
            heap.Release();
    }
};
RegistryHeapHolder gHeapHolder;

void capMessage(CString& message)
{
    if (message.GetLength() > kMessageRoom)
        message = CString(message.GetString(), kMessageRoom);
}

} // namespace

Heap& registryHeap() { return gHeapHolder.heap; }

// ---- Life of the registry

CUlvoFactories::CUlvoFactories()
{
    InitializeCriticalSection(&m_Lock);
    if (ulvo::ITracePage* common = ulvo::Tracer::getCommonPage()) {
        m_Page = common->createPage(kPageId, kPageName.data(), nullptr);
        common->release();
    }
    m_hStop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (m_hStop)
        m_hThread = CreateThread(nullptr, 0, &CUlvoFactories::CheckThread, this, 0, nullptr);
    if (!m_hThread) {
        // Without the thread nothing is unloaded and no interface is checked in the background.
        if (m_hStop)
            CloseHandle(m_hStop);
        m_hStop = nullptr;
    } else {
        SetThreadPriority(m_hThread, THREAD_PRIORITY_LOWEST);
    }
}

CUlvoFactories::~CUlvoFactories()
{
    m_Map.clear();
    if (m_Page)
        m_Page->release();
    DeleteCriticalSection(&m_Lock);
}

CUlvoFactories* CUlvoFactories::Get(bool create)
{
    CUlvoFactories* r = gRegistry.load(std::memory_order_acquire);
    if (r || !create)
        return r;
    std::lock_guard guard(gMakeLock);
    r = gRegistry.load(std::memory_order_acquire);
    if (!r) {
        void* memory = registryHeap().Alloc(sizeof(CUlvoFactories));
        if (!memory)
            return nullptr;
        r = new (memory) CUlvoFactories();
        gRegistry.store(r, std::memory_order_release);
    }
    return r;
}

bool CUlvoFactories::StopThread(bool quiet)
{
    if (!m_hThread)
        return true;
    m_Quiet = quiet;
    SetEvent(m_hStop);
    const bool ended = WaitForSingleObject(m_hThread, win::scaled(kStopWaitMs)) == WAIT_OBJECT_0;
    if (!ended) {
        // Never killed: the platform abandons the thread and reports it.
        TerminateThread(m_hThread, static_cast<DWORD>(-1));
        if (!quiet)
            events::report("CUlvoFactories::_Do- Aborted", nullptr, 2);
    } else if (!quiet) {
        events::report("CUlvoFactories::_Do- Terminated", nullptr, 2);
    }
    CloseHandle(m_hThread);
    m_hThread = nullptr;
    CloseHandle(m_hStop);
    m_hStop = nullptr;
    return ended;
}

void CUlvoFactories::Destroy()
{
    std::lock_guard guard(gMakeLock);
    CUlvoFactories* r = gRegistry.exchange(nullptr);
    if (!r)
        return;
    if (!r->StopThread()) {
        // An abandoned thread may still use the registry: it stays, with its libraries and heap.
        gRegistry.store(r);
        return;
    }
    {
        win::CriticalSectionGuard lock(r->m_Lock);
        for (auto& [key, entry] : r->m_Map) {
            if (entry->References() != 0) {
                // Instances live on: their library stays loaded.
                events::traceCommon(CString(kDestroyWithRefs.data()) + " " + entry->m_FullPath, kErrorColor);
            } else {
                entry->Destroy();
            }
            entry->~CFactoryEntry();
            registryHeap().Free(entry);
        }
        r->m_Map.clear();
    }
    r->~CUlvoFactories();
    registryHeap().Free(r);
}

bool CUlvoFactories::StopForUnload()
{
    CUlvoFactories* r = gRegistry.load();
    return !r || r->StopThread(true);
}

// ---- Helpers

CString CUlvoFactories::Lower(const CString& name)
{
    CString lower(name);
    for (int i = 0; i < lower.GetLength(); ++i)
        lower.SetAt(i, cp1251::toLower(lower.GetAt(i)));
    return lower;
}

CFactoryEntry* CUlvoFactories::Find(const CString& name)
{
    const CString key = Lower(name);
    auto it = m_Map.find(std::string_view(key.GetString(), static_cast<std::size_t>(key.GetLength())));
    return it == m_Map.end() ? nullptr : it->second;
}

void CUlvoFactories::Trace(const char* text, std::uint32_t color) { events::tracePage(m_Page, text, color); }

// ---- The check thread

DWORD CUlvoFactories::CheckThread(LPVOID self)
{
    auto* r = static_cast<CUlvoFactories*>(self);
    win::setCurrentThreadName("UlvoFactories");
    const HANDLE stop = r->m_hStop;
    if (WaitForSingleObject(stop, win::scaled(kFirstCheckMs)) == WAIT_TIMEOUT) {
        r->Trace(kBackgroundCheck.data(), 0);
        while (WaitForSingleObject(stop, win::scaled(kTickMs)) == WAIT_TIMEOUT)
            r->Tick();
    }
    if (!r->m_Quiet)
        events::report("CUlvoFactories::_Do- Terminating", nullptr, 2);
    return 0;
}

void CUlvoFactories::Tick()
{
    win::CriticalSectionGuard lock(m_Lock);
    for (auto& [key, entry] : m_Map) {
        CFactoryEntry& e = *entry;
        if (e.m_hModule && e.References() == 0) {
            if (++e.m_IdleTicks > kIdleTicksBeforeUnload) {
                Trace(CString(kUnloading.data()) + e.m_Name.c_str(), kGreen);
                CString message;
                if (!::FreeLibrary(e.m_hModule)) {
                    message = CString("CLSID=") + e.m_Name.c_str() + kCannotUnload.data() +
                              TranslateApiError(::GetLastError());
                    events::reportError(message, nullptr, 3);
                }
                message = CString("CLSID=") + e.m_Name.c_str() + kUnloaded.data();
                events::report(message, nullptr, 2);
                Trace(message, kGreen);
                e.m_hModule = nullptr;
                e.m_Create = nullptr;
            }
            break;
        }
        if (!e.m_InterfacesKnown) {
            Trace(CString(kChecking.data()) + e.m_Name.c_str(), kGreen);
            CString message = CString("CLSID=") + e.m_Name.c_str() + kCheckOf.data();
            EStateCLSID state{};
            if (!e.CheckInterfaces(state, message))
                events::reportError(message, nullptr, 3);
            Trace(message, kGreen);
            break;
        }
    }
}

} // namespace runtime::components

// ---- The operations

using namespace runtime::components;
namespace events = runtime::events;

int UlvoRegister(const CString& name)
{
    CUlvoFactories* r = CUlvoFactories::Get(true);
    if (!r)
        return 1;
    win::CriticalSectionGuard lock(r->m_Lock);
    if (r->Find(name))
        return 1;
    const CString key = CUlvoFactories::Lower(name);
    void* memory = registryHeap().Alloc(sizeof(CFactoryEntry));
    if (!memory)
        return 1;
    auto* entry = new (memory) CFactoryEntry(r, name);
    try {
        r->m_Map.emplace(HeapString(key.GetString(), static_cast<std::size_t>(key.GetLength())), entry);
    } catch (const std::bad_alloc&) {
        entry->~CFactoryEntry();
        registryHeap().Free(entry);
        return 1;
    }
    entry->Register();
    return 1;
}

int UlvoUnRegister(const CString& name)
{
    CUlvoFactories* r = CUlvoFactories::Get(true);
    if (!r)
        return 1;
    win::CriticalSectionGuard lock(r->m_Lock);
    CFactoryEntry* entry = r->Find(name);
    if (!entry)
        return 1;
    if (entry->References() != 0) {
        events::traceCommon(CString(kUnregisterRefused.data()) + " " + entry->m_FullPath, kErrorColor);
        return 1;
    }
    entry->Destroy();
    const CString key = CUlvoFactories::Lower(name);
    r->m_Map.erase(r->m_Map.find(std::string_view(key.GetString(), static_cast<std::size_t>(key.GetLength()))));
    entry->~CFactoryEntry();
    registryHeap().Free(entry);
    return 1;
}

int UlvoCreateInstance(const CString& name, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out,
                       EStateCLSID* state)
{
    CUlvoFactories* r = CUlvoFactories::Get(true);
    if (!r) {
        if (state)
            *state = StateCLSID_NotRegistered;
        return 0;
    }
    r->Trace("Create", 0);
    int result = 0;
    EStateCLSID failure = EStateCLSID(0);
    CString message;
    {
        win::CriticalSectionGuard lock(r->m_Lock);
        message = CString("CLSID=") + CUlvoFactories::Lower(name);
        CFactoryEntry* entry = r->Find(name);
        if (!entry) {
            failure = StateCLSID_NotRegistered;
            message += kNotFound.data();
        } else if (UlvoCreateObjectFunction create = entry->ObtainCreate(failure, message)) {
            try {
                if (out)
                    *out = nullptr;
                result = create(name, iid, outer, out);
                if (!result) {
                    failure = StateCLSID_Refused;
                } else if (out && !*out) {
                    // Success without an object is no success: the caller would use a null pointer.
                    result = 0;
                    failure = StateCLSID_Refused;
                }
            } catch (...) {
                message += kExceptionCall.data();
                failure = StateCLSID_Exception;
                entry->MakeBroken(failure);
                result = 0;
            }
            entry->RemoveRef(); // a living instance keeps its library by its own lock
        }
        message += result ? kCreated.data() : kNotCreated.data();
        capMessage(message);
        if (!result)
            events::reportError(message, nullptr, 3);
    }
    if (!result && state)
        *state = failure;
    r->Trace(message, 0);
    return result;
}

int UlvoLockInstance(const CString& name)
{
    CUlvoFactories* r = CUlvoFactories::Get(true);
    if (!r)
        return 0;
    win::CriticalSectionGuard lock(r->m_Lock);
    CFactoryEntry* entry = r->Find(name);
    if (!entry)
        return 0;
    entry->AddRef();
    return 1;
}

int UlvoFreeInstance(const CString& name)
{
    CUlvoFactories* r = CUlvoFactories::Get(true);
    if (!r)
        return 0;
    win::CriticalSectionGuard lock(r->m_Lock);
    CFactoryEntry* entry = r->Find(name);
    if (!entry)
        return 0;
    entry->RemoveRef();
    return 1;
}

int UlvoQueryIID(const CString& name, ULVOIID* ids, unsigned* count, EStateCLSID* state)
{
    CUlvoFactories* r = CUlvoFactories::Get(true);
    if (!r) {
        if (state)
            *state = StateCLSID_NotRegistered;
        return 0;
    }
    win::CriticalSectionGuard lock(r->m_Lock);
    CFactoryEntry* entry = r->Find(name);
    if (!entry) {
        if (state)
            *state = StateCLSID_NotRegistered;
        return 0;
    }
    CString message = CString("CLSID=") + entry->m_Name.c_str() + " ";
    EStateCLSID failure = EStateCLSID(0);
    int answer = 0;
    if (entry->m_Condition == CFactoryEntry::Broken) {
        message += kLibraryBroken.data();
        message.AppendFormat("%d", static_cast<int>(entry->m_LastState));
        failure = entry->m_LastState;
    } else {
        bool known = entry->m_InterfacesKnown;
        if (!known) {
            known = entry->CheckInterfaces(failure, message);
            entry->m_InterfacesKnown = known; // a failed check is tried again by a later query
        }
        if (known) {
            message += kCopy.data();
            if (ids && count) {
                const unsigned n = std::min<unsigned>(*count, unsigned{entry->m_Cache.count});
                for (unsigned i = 0; i < n; ++i)
                    ids[i] = ULVOIID{entry->m_Cache.ids[i]};
                *count = n;
                message += interfaceListText(entry->m_Cache);
                answer = 1;
            }
        }
    }
    if (!answer) {
        events::reportError(message, nullptr, 3);
        if (state && failure)
            *state = failure;
    }
    return answer;
}

void UlvoRegisterCreatorDevice(IExternCreatorDevice* creator) { gExternCreator.store(creator); }

int UlvoQueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector)
{
    IExternCreatorDevice* creator = gExternCreator.load();
    return creator ? creator->QueryInterface(iid, out, count, selector) : 0;
}

void runtime::destroyComponentRegistry() { CUlvoFactories::Destroy(); }

bool runtime::componentRegistryExists() { return CUlvoFactories::Get(false) != nullptr; }
