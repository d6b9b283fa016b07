// Older device libraries: loaded by name, started with Create, stopped with Release.
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/components/dllloaders.h"
#include "runtime/events/valueeventreport.h"

namespace {

using runtime::detail::cp1251;

constexpr auto kCannotStart = cp1251(u8"Не могу запустить устройство %s.");
constexpr auto kLoadedPartly = cp1251(u8"Устройство %s загружено.");
constexpr auto kNotAllFunctions = cp1251(u8"Не все функции найдены.");
constexpr auto kStartRefused = cp1251(u8"Устройство %s не удалось запустить");
constexpr auto kUnloadedNamed = cp1251(u8"Устройство %s выгружено");
constexpr auto kStopping = cp1251(u8"Останавливаю устройство %s...");
constexpr auto kStopException = cp1251(u8"Искл сит при остановке устройства %s...");
constexpr auto kStopFailed = cp1251(u8"Устройство %s остановить не удалось");
constexpr auto kUnloaded = cp1251(u8"Устройство выгружено");

} // namespace

CDllDevice::CDllDevice(const char* name, CContextParentCtrl* parent, CContextChildCtrl** child, EDirectReport target)
{
    Create(name, parent, child, target);
}

CDllDevice::~CDllDevice()
{
    if (m_hModule)
        Release(1);
}

int CDllDevice::Create(const char* name, CContextParentCtrl* parent, CContextChildCtrl** child, EDirectReport target)
{
    if (child)
        *child = nullptr;
    const CString device(name);
    CString text;
    m_hModule = LoadLibraryA(device + ".dll");
    if (!m_hModule) {
        text.Format(kCannotStart.data(), device.GetString());
        runtime::events::reportApiError(::GetLastError(), text, nullptr, target);
        return 0;
    }
    m_pCreate = reinterpret_cast<CreateFunction>(GetProcAddress(m_hModule, "Create"));
    m_pRelease = reinterpret_cast<ReleaseFunction>(GetProcAddress(m_hModule, "Release"));
    if (!m_pCreate || !m_pRelease) {
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
        m_pCreate = nullptr;
        m_pRelease = nullptr;
        text.Format(kLoadedPartly.data(), device.GetString());
        text += kNotAllFunctions.data();
        runtime::events::reportError(text, nullptr, target);
        return 0;
    }
    if (!m_pCreate(parent)) {
        text.Format(kStartRefused.data(), device.GetString());
        runtime::events::report(text, nullptr, target);
        FreeLibrary(m_hModule);
        m_hModule = nullptr;
        m_pCreate = nullptr;
        m_pRelease = nullptr;
        text.Format(kUnloadedNamed.data(), device.GetString());
        runtime::events::report(text, nullptr, target);
        return 0;
    }
    if (child)
        *child = reinterpret_cast<CContextChildCtrl*>(parent);
    return 1;
}

int CDllDevice::Release(int code)
{
    if (!m_pRelease)
        return 0;
    const CString name = ShortName();
    CString text;
    text.Format(kStopping.data(), name.GetString());
    runtime::events::report(text, nullptr, 3);
    bool stopped = false;
    try {
        stopped = m_pRelease(code) != 0;
    } catch (...) {
        text.Format(kStopException.data(), name.GetString());
        runtime::events::reportError(text, nullptr, 3);
    }
    if (!stopped) {
        text.Format(kStopFailed.data(), name.GetString());
        runtime::events::reportApiError(0, text, nullptr, 3);
        return 0;
    }
    Sleep(1);
    FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_pCreate = nullptr;
    m_pRelease = nullptr;
    return 1;
}

CString CDllDevice::FullName() const
{
    if (!m_hModule)
        return CString(kUnloaded.data());
    char path[257] = {};
    GetModuleFileNameA(m_hModule, path, sizeof path);
    return CString(path);
}

CString CDllDevice::ShortName() const
{
    if (!m_hModule)
        return CString(kUnloaded.data());
    const CString full = FullName();
    const int slash = full.ReverseFind('/');
    if (slash < 0)
        return CString();
    CString file = full.Mid(slash + 1);
    file.Replace(".so", "");
    return file;
}
