// The data server library: its three component creators and its unload at the end of the process.
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/components/dllloaders.h"
#include "runtime/events/valueeventreport.h"

#include <atomic>

namespace {

using runtime::detail::cp1251;

constexpr auto kStopping = cp1251(u8"Останавливаю устройство %s...");
constexpr auto kNoCanUnload = cp1251(u8"Не найдена функция CanUnloadNow.");
constexpr auto kWaitingRefs = cp1251(u8"Ожидаем освобождения ссылок на сервер");
constexpr auto kGaveUp = cp1251(u8"Сервер данных не освободил ссылки за отведенное время, библиотека остается загруженной: %s");
constexpr auto kCannotLoad = cp1251(u8"Не могу загрузить сервер данных %s.");

constexpr DWORD kPollMs = 50;
constexpr int kWaitTextEvery = 21;
constexpr DWORD kUnloadLimitMs = 30000;

// Written when the data server starts and read afterwards, from any thread.
std::atomic<UlvoComponentCreator> gCreateServer{nullptr};
std::atomic<UlvoComponentCreator> gCreateList{nullptr};
std::atomic<UlvoComponentCreator> gCreateParameter{nullptr};
std::atomic<HINSTANCE> gServerModule{nullptr};
std::atomic<const UlvoRecordLock*> gRecordLock{nullptr};

long create(const std::atomic<UlvoComponentCreator>& slot, IUnknown** out)
{
    UlvoComponentCreator creator = slot.load();
    if (!creator)
        return 1;
    if (out)
        *out = nullptr;
    const long result = creator(out);
    // Success without a component would hand the caller a null interface.
    if (result == 0 && out && !*out)
        return 1;
    return result;
}

CString fileNameOf(HMODULE module)
{
    char path[MAX_PATH + 1] = {};
    GetModuleFileNameA(module, path, sizeof path);
    CString full(path);
    const int slash = full.ReverseFind('/');
    return slash < 0 ? full : full.Mid(slash + 1);
}

} // namespace

void RegisterCreatorServer(UlvoComponentCreator creator) { gCreateServer.store(creator); }
void RegisterCreatorList(UlvoComponentCreator creator) { gCreateList.store(creator); }
void RegisterCreatorParameter(UlvoComponentCreator creator) { gCreateParameter.store(creator); }

long RegisterServer(HINSTANCE module)
{
    gServerModule.store(module);
    return 0;
}

HINSTANCE GetRegisteredServer() { return gServerModule.load(); }

void RegisterRecordLock(const UlvoRecordLock* lock) { gRecordLock.store(lock); }

CRecordLockGuard::CRecordLockGuard() : m_pLock(gRecordLock.load())
{
    if (m_pLock)
        m_pLock->lock();
}

CRecordLockGuard::~CRecordLockGuard()
{
    if (m_pLock)
        m_pLock->unlock();
}

long UlvoCreateServer(IUnknown** out) { return create(gCreateServer, out); }
long UlvoCreateList(IUnknown** out) { return create(gCreateList, out); }
long UlvoCreateParameter(IUnknown** out) { return create(gCreateParameter, out); }

HMODULE DevRuntimeLoadServer(const char* name)
{
    HMODULE module = LoadLibraryA(name);
    if (!module) {
        CString text;
        text.Format(kCannotLoad.data(), name ? name : "");
        runtime::events::reportApiError(::GetLastError(), text, nullptr, 3);
        return nullptr;
    }
    if (!gServerModule.load())
        RegisterServer(module);
    return module;
}

CDllServer::~CDllServer()
{
    if (m_hModule)
        Unload();
}

bool CDllServer::Unload()
{
    if (!m_hModule)
        return false;
    const CString file = fileNameOf(m_hModule);
    CString text;
    text.Format(kStopping.data(), file.GetString());
    runtime::events::report(text, nullptr, 3);
    using CanUnloadNow = long (*)();
    auto canUnload = reinterpret_cast<CanUnloadNow>(GetProcAddress(m_hModule, "DllCanUnloadNow"));
    if (!canUnload) {
        runtime::events::reportError(kNoCanUnload.data(), nullptr, 3);
    } else {
        // The Windows design waited here for ever; a component that is never released must not
        // keep the process from ending.
        const ULONGLONG deadline = GetTickCount64() + win::scaled(kUnloadLimitMs);
        for (int poll = 0; canUnload() != 0; ++poll) {
            if (GetTickCount64() >= deadline) {
                text.Format(kGaveUp.data(), file.GetString());
                runtime::events::reportError(text, nullptr, 3);
                m_hModule = nullptr;
                return false;
            }
            if (poll % kWaitTextEvery == 0)
                runtime::events::traceCommon(kWaitingRefs.data(), 0);
            Sleep(kPollMs);
        }
    }
    Sleep(1);
    // The creators live in the library: nobody may call them once it is gone.
    gCreateServer.store(nullptr);
    gCreateList.store(nullptr);
    gCreateParameter.store(nullptr);
    gRecordLock.store(nullptr);
    if (gServerModule.load() == m_hModule)
        gServerModule.store(nullptr);
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
    return true;
}
