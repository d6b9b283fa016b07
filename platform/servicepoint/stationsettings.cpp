#include "platform/servicepoint/stationsettings.h"

#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"

#include <cstring>
#include <strings.h>

namespace servicepoint {
namespace {

std::string optionValue(const char* options, const char* key)
{
    CString value;
    if (!options || GetValueString(options, key, value) == 0)
        return {};
    return value.toStdString();
}

class StationKey {
public:
    StationKey()
    {
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~StationKey()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    StationKey(const StationKey&) = delete;
    StationKey& operator=(const StationKey&) = delete;

    bool text(const char* name, std::string& out) const
    {
        if (!m_key)
            return false;
        char buffer[256] = {};
        DWORD type = 0;
        DWORD size = sizeof buffer - 1;
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
            type != REG_SZ)
            return false;
        out.assign(buffer, ::strnlen(buffer, size));
        return true;
    }

    bool number(const char* name, DWORD& out) const
    {
        if (!m_key)
            return false;
        DWORD value = 0;
        DWORD type = 0;
        DWORD size = sizeof value;
        if (RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
            type != REG_DWORD || size != sizeof value)
            return false;
        out = value;
        return true;
    }

private:
    HKEY m_key = nullptr;
};

bool isConfigServerName(const std::string& name)
{
    return ::strcasecmp(name.c_str(), kConfigServerHost) == 0;
}

bool isLoopback(const std::string& address)
{
    return address.rfind("127.", 0) == 0;
}

} // namespace

StartArguments parseStartArguments(const char* options)
{
    StartArguments a;
    a.server = optionValue(options, "server");
    a.service = optionValue(options, "event");
    if (a.service.empty())
        a.service = optionValue(options, "process");
    a.instance = optionValue(options, "nameinst");
    return a;
}

Settings stationSettings(const StartArguments& arguments, std::function<void(std::string_view)> trace)
{
    Settings s = Settings::defaults();
    s.trace = std::move(trace);
    auto complain = [&](const std::string& text) {
        if (s.trace)
            s.trace("servicepoint: " + text);
    };

    s.serverAddress = arguments.server;
    if (!arguments.instance.empty()) {
        s.instanceName = arguments.instance;
        s.configServer = isConfigServerName(s.instanceName);
    } else {
        const char* instance = project::GetNameInstance();
        s.instanceName = instance ? instance : "";
        s.configServer = isConfigServerName(s.instanceName) || project::GetType() == 1;
    }
    // The station's other names: its project name and its network addresses. Loopback addresses
    // are left out: on the broker they would name every station at once.
    const char* projectName = project::GetName();
    if (projectName && *projectName && std::string(projectName) != "NULL")
        s.hostNames.emplace_back(projectName);
    for (std::string& address : localAddresses())
        if (!isLoopback(address))
            s.hostNames.push_back(std::move(address));

    const StationKey key;
    std::string text;
    DWORD number = 0;
    if (key.text("BrokerHost", text))
        s.brokerHost = text;
    if (key.number("BrokerPort", number)) {
        if (number >= 1 && number <= 65535)
            s.brokerPort = static_cast<int>(number);
        else
            complain("the setting BrokerPort " + std::to_string(number) + " is no port; " +
                     std::to_string(s.brokerPort) + " is used");
    }
    if (key.number("HttpPort", number)) {
        if (number <= 65535)
            s.httpPort = static_cast<int>(number);
        else
            complain("the setting HttpPort " + std::to_string(number) + " is no port; " +
                     std::to_string(s.httpPort) + " is used");
    }
    if (key.text("HttpAddress", text) && !text.empty())
        s.httpAddress = text;
    return s;
}

} // namespace servicepoint
