// The solution around the project: name, title, identifiers, aliases, registry paths, and the
// deployment settings.
#include "runtime/environment/cmdkeys.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectstate_p.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/winreg/winreg.h"

#include <mutex>
#include <string>

namespace {

using project::detail::env;
using project::detail::lock;
using runtime::detail::cp1251;

constexpr auto kEarlyServerHost = cp1251(u8"обращение к <ServerHost> до инициализации");
constexpr auto kEarlyStorage = cp1251(u8"обращение к <solution::Storage> до инициализации");

constexpr const char kDeploymentKey[] = "Software\\ulvo\\Deployment";

// The base name of the running program without its extension; "ulvo" for the programs of the
// data server ("tyvela" in the name).
CString titleOfProgram()
{
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string name(path);
    const std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    CString title(name);
    CString lower(title);
    lower.MakeLower();
    if (lower.Find("tyvela") >= 0)
        title = "ulvo";
    return title;
}

} // namespace

CString GetPathRegistry()
{
    CString path;
    path.Format("Software\\%s", solution::GetTitleName());
    return path;
}

namespace project {

CString DeploymentSetting(const char* name, const char* fallback)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDeploymentKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return CString(fallback);
    CString value(fallback);
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ) {
        std::string data(size + 1, '\0');
        DWORD got = size;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got) == ERROR_SUCCESS)
            value = CString(data.c_str());
    }
    RegCloseKey(key);
    return value;
}

namespace {
// A deployment setting read once; the text stays in the environment.
const char* deploymentOnce(std::optional<CString> project::detail::Environment::*slot, const char* name)
{
    std::lock_guard guard(lock());
    std::optional<CString>& value = env().*slot;
    if (!value)
        value = DeploymentSetting(name);
    return *value;
}
} // namespace

const char* const_server_wks9() { return deploymentOnce(&detail::Environment::serverWks9, "ServerWKS9"); }

const char* const_server_wks10() { return deploymentOnce(&detail::Environment::serverWks10, "ServerWKS10"); }

} // namespace project

namespace solution {

const char* GetName()
{
    std::lock_guard guard(lock());
    CString& name = env().solutionName;
    if (name == "NULL") {
        CString found;
        if (GetValueEnvironment("solution", found) != 0)
            name = found;
    }
    return name;
}

const char* GetTitleName()
{
    std::lock_guard guard(lock());
    CString& title = env().title;
    if (title != "NULL")
        return title;
    CString found;
    if (GetValueEnvironment("titlename", found) != 0)
        title = found;
    else
        title = titleOfProgram();
    return title;
}

void SetTitleName(const char* title)
{
    std::lock_guard guard(lock());
    env().title = title;
}

const char* GetScada()
{
    std::lock_guard guard(lock());
    return env().scada;
}

void SetScada(const char* guids)
{
    std::lock_guard guard(lock());
    env().scada = guids;
}

const char* GetAlias()
{
    std::lock_guard guard(lock());
    return env().aliasText;
}

void SetAlias(const char* text)
{
    std::lock_guard guard(lock());
    project::detail::Environment& e = env();
    e.aliasText = text;
    e.aliasTable.clear();
    CString copy(text);
    copy.Replace("--", "/");
    const std::string walk = copy.toStdString();
    std::size_t at = walk.find('/');
    while (at != std::string::npos) {
        std::size_t end = walk.find('=', at + 1);
        if (end == std::string::npos)
            end = walk.find('/', at + 1);
        if (end == std::string::npos)
            break;
        std::string key;
        for (std::size_t i = at + 1; i < end; ++i) {
            if (walk[i] != ' ')
                key += cp1251::toLower(walk[i]);
        }
        CString value;
        if (!key.empty() && GetValueString(copy, key.c_str(), value) != 0 && !value.IsEmpty())
            e.aliasTable.emplace(CString(key), value);
        at = walk.find('/', end);
    }
    CString head;
    head.Format("alias(%d)=", static_cast<int>(e.aliasTable.size()));
    ulvo::Tracer::traceCommonPage(head, MaskSecretValues(text), ulvo::TraceColor{0});
}

const char* GetServerHost()
{
    static std::mutex hostLock;
    std::lock_guard outer(hostLock);
    const char* host;
    {
        std::lock_guard guard(lock());
        CString& value = env().solutionServerHost;
        if (value == "NULL") {
            CString found;
            if (GetValueEnvironment("serverhost", found) != 0)
                value = found;
        }
        host = value;
    }
    if (std::string_view(host) == "NULL")
        ReportUlvoError(kEarlyServerHost.data(), nullptr, DirectThreadPage | DirectCommonPage);
    return host;
}

unsigned GetServerPort()
{
    std::lock_guard guard(lock());
    return env().solutionServerPort;
}

const char* GetVarStorage()
{
    ReportUlvoError(kEarlyStorage.data(), nullptr, DirectThreadPage | DirectCommonPage);
    return "NULL";
}

CString GetPathRegistry()
{
    CString path;
    path.Format("%s\\%s", ::GetPathRegistry(), GetName());
    return path;
}

HINSTANCE GetAppInstance() { return GetModuleHandleA(nullptr); }

CString GetAccessPassword()
{
    const CString scada = GetScada();
    if (scada != "NULL")
        return scada;
    return project::DeploymentSetting("AccessPassword", "5834");
}

} // namespace solution
