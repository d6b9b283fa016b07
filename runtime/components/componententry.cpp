// One registered component: finding its library, loading it, resolving CreateObject, asking it
// for its interfaces, and unloading it again.
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/components/componentregistry_p.h"
#include "runtime/cp1251literal.h"
#include "runtime/components/iudevice.h"
#include "runtime/report.h"
#include "runtime/events/valueeventreport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace runtime::components {
namespace {

using runtime::detail::cp1251;

constexpr auto kSearchResult = cp1251(u8".Результат поиска.");
constexpr auto kPrepareVersion = cp1251(u8".Подготовка к чтению версии.");
constexpr auto kReadVersion = cp1251(u8"Чтение версии.");
constexpr auto kVersionOf = cp1251(u8"Версия от ");
constexpr auto kCacheChecked = cp1251(u8" Проверка кэша интерфейсов! ");
constexpr auto kCacheRebuild = cp1251(u8" Требуется перезагрузка кэша интерфейсов!");
constexpr auto kBroken = cp1251(u8"Устройство не исправно. ");
constexpr auto kNewReference = cp1251(u8"Новая ссылка. ");
constexpr auto kNoLibraryName = cp1251(u8" Нет имени библиотеки. ");
constexpr auto kLoaded = cp1251(u8"Загружено. ");
constexpr auto kLoadFailed = cp1251(u8"LoadLibrary==FALSE для ");
constexpr auto kRequest = cp1251(u8"Запрос. ");
constexpr auto kNotCreated = cp1251(u8"Не удалось создать. ");
constexpr auto kException = cp1251(u8"Искл. ситуация. ");
constexpr auto kAddRef = cp1251(u8"CLSID=%s ++Ссылка=%d");
constexpr auto kRemoveRef = cp1251(u8"CLSID=%s --Ссылка=%d");
constexpr auto kRefsAtEnd = cp1251(u8"CLSID=%s При завершении приложения обнаружены ссылки на фабрику классов");
constexpr auto kUnregistered = cp1251(u8"Разрегистрирован ");

// The library file name of a component: "<name>.dll" (the runtime's name for "<name>.so"), empty
// for a name that cannot name a library file: empty, with a path separator or "..", or too long.
void makeFileName(const HeapString& name, char (&fileName)[96])
{
    fileName[0] = 0;
    if (name.empty() || name.find('/') != HeapString::npos || name.find('\\') != HeapString::npos ||
        name.find("..") != HeapString::npos || name.size() + 4 > sizeof fileName - 1)
        return;
    std::memcpy(fileName, name.data(), name.size());
    std::memcpy(fileName + name.size(), ".dll", 5);
}

// The component name of a library file name ("<name>.dll" without the suffix).
std::string stemOf(const char* fileName)
{
    std::string stem = fileName;
    if (stem.size() > 4)
        stem.resize(stem.size() - 4);
    return stem;
}

ULONGLONG fileTimeOf(const struct stat& st)
{
    const auto seconds = static_cast<long long>(st.st_mtim.tv_sec);
    const auto ticks = static_cast<long long>(win::kUnixEpochTicks) + seconds * 10000000LL +
                       static_cast<long long>(st.st_mtim.tv_nsec / 100);
    return ticks > 0 ? static_cast<ULONGLONG>(ticks) : 0;
}

} // namespace

CFactoryEntry::CFactoryEntry(CUlvoFactories* owner, const CString& name)
    : m_Name(name.GetString(), static_cast<std::size_t>(name.GetLength())), m_Owner(owner)
{
    makeFileName(m_Name, m_FileName);
}

void CFactoryEntry::Register()
{
    if (!m_FileName[0])
        return; // no library name: every creation answers state 7
    CString message;
    std::string path;
    DWORD error = 0;
    const std::string stem = stemOf(m_FileName);
    if (!findLibraryFile(stem.c_str(), path, error)) {
        MakeBroken(StateCLSID_NotLoaded);
        message = TranslateApiError(error);
        message += kSearchResult.data();
        message += m_FileName;
    } else {
        std::memcpy(m_FullPath, path.c_str(), path.size() + 1);
        struct stat st {};
        const int fd = ::open(m_FullPath, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            MakeBroken(StateCLSID_NotLoaded);
            message = TranslateApiError(win::errorFromErrno(errno));
            message += kPrepareVersion.data();
            message += m_FullPath;
        } else if (::fstat(fd, &st) != 0) {
            MakeBroken(StateCLSID_NotLoaded);
            message = TranslateApiError(win::errorFromErrno(errno));
            message += kReadVersion.data();
            message += m_FullPath;
        } else {
            const ULONGLONG time = fileTimeOf(st);
            m_Cache.fileTimeLow = static_cast<std::uint32_t>(time);
            m_Cache.fileTimeHigh = static_cast<std::uint32_t>(time >> 32);
            message = m_FullPath;
            CTimeUlvo local;
            CTimeUlvo(static_cast<LONGLONG>(time)).AsLocal(local);
            CString when;
            message += kVersionOf.data();
            message += local.StringAsExist(when);

            const CString key = CUlvoFactories::Lower(CString(m_Name.c_str()));
            CacheRecord cached;
            if (readCacheRecord(key, cached) && cached.marker == CacheRecord::kMarker &&
                (cached.fileTimeLow | cached.fileTimeHigh) != 0 && cached.fileTimeLow == m_Cache.fileTimeLow &&
                cached.fileTimeHigh == m_Cache.fileTimeHigh) {
                const unsigned count = std::min<unsigned>(unsigned{cached.count}, CacheRecord::kMaxIds);
                std::memset(m_Cache.ids, 0, sizeof m_Cache.ids); // a packed record: no references into it
                std::memcpy(m_Cache.ids, cached.ids, count * sizeof m_Cache.ids[0]);
                m_Cache.count = count;
                m_InterfacesKnown = true;
                message += kCacheChecked.data();
                message += interfaceListText(m_Cache);
                if (count == 0)
                    MakeBroken(StateCLSID_NoInterfaces);
                else
                    m_Condition = Usable;
            } else {
                message += kCacheRebuild.data();
            }
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (!message.IsEmpty())
        m_Owner->Trace(message, m_InterfacesKnown ? kGreen : kRed);
}

UlvoCreateObjectFunction CFactoryEntry::ObtainCreate(EStateCLSID& state, CString& message)
{
    if (m_Condition == Broken) {
        state = m_LastState;
        message += kBroken.data();
        return nullptr;
    }
    if (m_hModule && m_Create) {
        message += kNewReference.data();
        AddRef();
        return m_Create;
    }
    if (!m_FileName[0]) {
        state = StateCLSID_NoLibraryName;
        message += kNoLibraryName.data();
        return nullptr;
    }
    AddRef();
    if (!m_hModule) {
        const std::string stem = stemOf(m_FileName);
        m_hModule = win::loadComponent(stem.c_str());
        if (!m_hModule) {
            const DWORD error = ::GetLastError();
            state = StateCLSID_NotLoaded;
            MakeBroken(state);
            const CString reason = TranslateApiError(error);
            message += reason;
            CString second(m_FileName);
            second += " error=";
            second += reason;
            events::traceCommon(CString(kLoadFailed.data()) + second, kErrorColor);
            RemoveRef();
            return nullptr;
        }
        message += kLoaded.data();
    }
    auto create = reinterpret_cast<UlvoCreateObjectFunction>(::GetProcAddress(m_hModule, kUlvoCreateObjectSymbol));
    if (!create) {
        const CString reason = TranslateApiError(::GetLastError());
        message += reason;
        CString second(m_FileName);
        second += " error=";
        second += reason;
        events::traceCommon(CString(kLoadFailed.data()) + second, kErrorColor);
        state = StateCLSID_NoCreateObject;
        MakeBroken(state);
        RemoveRef(); // the library stays loaded until the check thread finds it idle
        return nullptr;
    }
    events::traceCommon(CString("LoadLibrary ") + m_FileName, kCyan);
    m_Create = create;
    m_Condition = Usable;
    return create;
}

bool CFactoryEntry::CheckInterfaces(EStateCLSID& state, CString& message)
{
    message += kRequest.data();
    UlvoCreateObjectFunction create = ObtainCreate(state, message);
    if (!create) {
        m_InterfacesKnown = true; // so that the check thread does not repeat it
        return false;
    }
    bool ok = false;
    try {
        IUlvoUnknown* object = nullptr;
        const CString name(m_Name.c_str());
        if (!create(name, ULVOIID{IID_IIUDeviceNumber}, nullptr, &object) || !object) {
            message += kNotCreated.data();
            state = StateCLSID_Refused;
        } else {
            auto* device = static_cast<IIUDevice*>(object);
            ULVOIID ids[CacheRecord::kMaxIds] = {};
            unsigned count = CacheRecord::kMaxIds;
            if (!device->QueryULVOIID(ids, &count))
                count = 0;
            device->Release();
            count = std::min<unsigned>(count, CacheRecord::kMaxIds);
            std::memset(m_Cache.ids, 0, sizeof m_Cache.ids); // a packed record: no references into it
            for (unsigned i = 0; i < count; ++i)
                m_Cache.ids[i] = ids[i].number;
            m_Cache.count = count;
            m_Cache.marker = CacheRecord::kMarker;
            message += interfaceListText(m_Cache);
            if (count == 0) {
                state = StateCLSID_NoInterfaces;
                MakeBroken(state);
            } else {
                m_Condition = Usable;
                ok = true;
            }
            writeCacheRecord(CUlvoFactories::Lower(name), m_Cache);
        }
    } catch (...) {
        message += kException.data();
        state = StateCLSID_Exception;
        MakeBroken(state);
        ok = false;
    }
    RemoveRef();
    m_InterfacesKnown = true;
    return ok;
}

void CFactoryEntry::AddRef()
{
    const LONG count = ++m_References;
    CString text;
    text.Format(kAddRef.data(), m_Name.c_str(), static_cast<int>(count));
    m_Owner->Trace(text, kGreen);
}

void CFactoryEntry::RemoveRef()
{
    const LONG count = --m_References;
    if (count == 0)
        m_IdleTicks = 0;
    CString text;
    text.Format(kRemoveRef.data(), m_Name.c_str(), static_cast<int>(count));
    m_Owner->Trace(text, kGreen);
}

void CFactoryEntry::Unload()
{
    if (m_hModule)
        ::FreeLibrary(m_hModule);
    m_hModule = nullptr;
    m_Create = nullptr;
}

void CFactoryEntry::Destroy()
{
    if (m_hModule) {
        if (m_References.load() != 0) {
            CString text;
            text.Format(kRefsAtEnd.data(), m_Name.c_str());
            events::reportError(text, nullptr, 3);
            m_Owner->Trace(text, kGreen);
        }
        Unload();
    }
    m_Owner->Trace(CString(kUnregistered.data()) + m_Name.c_str(), kGreen);
}

} // namespace runtime::components
