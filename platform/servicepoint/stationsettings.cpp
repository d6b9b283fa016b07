/*
 * Builds a router's settings in layers: the defaults, then the start arguments and the project
 * environment for the station's names, then the registry for broker and HTTP values.
 * parseStartArguments cuts the option text into fields, and stationSettings takes them and does
 * the rest. A registry value that is missing or of the wrong type leaves the earlier layer's value
 * in place. Nothing here stops the start: unusable values are reported through the trace function,
 * and a Settings comes back in every case.
 */
#include "platform/servicepoint/stationsettings.h"

#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/projectenv.h"

#include <cstring>
#include <strings.h>

namespace servicepoint {
namespace {

// A missing key and a null option text both give an empty string, so callers test only for empty.
std::string optionValue(const char* options, const char* key)
{
    CString value;
    if (!options || GetValueString(options, key, value) == 0)
        return {};
    return value.toStdString();
}

// Holds the registry key open for a run of reads and remembers the first real failure among them.
// When the key did not open, every read answers false and leaves `out` untouched.
class StationKey {
public:
    StationKey()
    {
        m_status = RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSettingsKey, 0, KEY_READ, &m_key);
        if (m_status != ERROR_SUCCESS)
            m_key = nullptr;
    }
    // Why the key could not be read: ERROR_SUCCESS, ERROR_FILE_NOT_FOUND when there is none
    // (nothing set), or the registry's failure.
    LSTATUS status() const { return m_status; }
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
        char buffer[1024] = {};
        DWORD type = 0;
        // One byte is held back, so the zeroed buffer stays terminated; a text of more than 1023
        // bytes gives ERROR_MORE_DATA and counts as not set.
        DWORD size = sizeof buffer - 1;
        LSTATUS rc = RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
        note(rc);
        if (rc != ERROR_SUCCESS || type != REG_SZ)
            return false;
        // The stored size may or may not include a closing zero: "abc" can come back as 3 or 4
        // bytes, and both give "abc".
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
        LSTATUS rc = RegQueryValueExA(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
        note(rc);
        if (rc != ERROR_SUCCESS || type != REG_DWORD || size != sizeof value)
            return false;
        out = value;
        return true;
    }

private:
    // A value that is missing is no failure; one the registry cannot read is.
    void note(LSTATUS rc) const
    {
        // Only the first failure is kept, so a later one does not hide the cause.
        if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_MORE_DATA && m_status == ERROR_SUCCESS)
            m_status = rc;
    }

    HKEY m_key = nullptr;
    // Mutable because the const read methods record failures through note().
    mutable LSTATUS m_status = ERROR_SUCCESS;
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
    // "process" counts only when "event" is absent or empty.
    if (a.service.empty())
        a.service = optionValue(options, "process");
    a.instance = optionValue(options, "nameinst");
    return a;
}

Settings stationSettings(const StartArguments& arguments, std::function<void(std::string_view)> trace)
{
    Settings s = Settings::defaults();
    // Stored before anything else, since complain writes through s.trace and stays silent when it
    // is empty.
    s.trace = std::move(trace);
    auto complain = [&](const std::string& text) {
        if (s.trace)
            s.trace("servicepoint: " + text);
    };

    s.serverAddress = arguments.server;
    // An instance given in the start arguments decides the role by its name alone; the project's
    // type is consulted only when the name comes from the project environment.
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
    // The literal text "NULL" is treated like a missing project name and does not become a host
    // name.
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
    if (key.text("BrokerUser", text))
        s.brokerUser = text;
    if (key.text("BrokerPasswordFile", text))
        s.brokerPasswordFile = text;
    if (key.text("BrokerCaFile", text))
        s.brokerCaFile = text;
    if (key.text("BrokerCertFile", text))
        s.brokerCertFile = text;
    if (key.text("BrokerKeyFile", text))
        s.brokerKeyFile = text;
    if (key.number("BrokerPort", number)) {
        // Checked while still unsigned, before the cast to int: 70000 is reported and the default
        // 1883 stays, and so does 0.
        if (number >= 1 && number <= 65535)
            s.brokerPort = static_cast<int>(number);
        else
            complain("the setting BrokerPort " + std::to_string(number) + " is no port; " +
                     std::to_string(s.brokerPort) + " is used");
    }
    if (key.number("HttpPort", number)) {
        // Unlike the broker port, 0 is accepted here: it turns the HTTP face off.
        if (number <= 65535)
            s.httpPort = static_cast<int>(number);
        else
            complain("the setting HttpPort " + std::to_string(number) + " is no port; " +
                     std::to_string(s.httpPort) + " is used");
    }
    // An empty text is ignored, so the loopback default stays.
    if (key.text("HttpAddress", text) && !text.empty())
        s.httpAddress = text;
    if (s.configServer && !s.brokerUser.empty() && s.brokerUser != kConfigServerHost)
        complain("the setting BrokerUser \"" + s.brokerUser + "\" is not used: the configuration server logs in as " +
                 kConfigServerHost);
    // Must follow the last read, because each read can still change the status. A key that does
    // not exist means nothing was set and is not reported.
    if (key.status() != ERROR_SUCCESS && key.status() != ERROR_FILE_NOT_FOUND)
        complain("the station settings (HKEY_LOCAL_MACHINE\\" + std::string(kSettingsKey) +
                 ") cannot be read: registry error " + std::to_string(key.status()) +
                 "; the router starts without a broker and with its defaults");
    return s;
}

} // namespace servicepoint
