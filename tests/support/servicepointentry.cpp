/*
 * Opens the router entry through an outer device object for tests and writes the registry values
 * that configure routers. Station settings are read when a router is made, so a test sets them
 * before it constructs the entry object.
 */
#include "tests/support/servicepointentry.h"

#include "runtime/basetypes/elements.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/registration/routerentry.h"

namespace testsupport {

ServicePointEntry::ServicePointEntry(const std::string& options)
{
    // The host name and start arguments go into the device before OpenRouterEntry, which is handed
    // that device.
    m_device.SetHostName("test");
    // As the clients do: at most 79 characters.
    CharXCopy(m_device.Describe().localOptions, options.c_str(), 79);
    m_entry = OpenRouterEntry(m_device);
}

ServicePointEntry::~ServicePointEntry()
{
    // The entry is released before the device it was opened from; it is null when opening failed.
    if (m_entry)
        m_entry->Release();
    m_device.ReleaseInnerDevice();
}

RouterPeer::Attach ServicePointEntry::attacher() const
{
    // The callable holds the bare pointer, not a reference of its own, so it must not be called
    // after this object is gone. Without an entry it answers FALSE.
    IServicePointEntry* entry = m_entry;
    return [entry](IServicePointClient* client, IServicePointRouter** router) -> BOOL {
        return entry ? entry->AttachClient(client, router) : FALSE;
    };
}

namespace {

bool setValue(const char* name, DWORD type, const BYTE* data, DWORD size)
{
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\ServicePoint", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &key, nullptr) != ERROR_SUCCESS)
        return false;
    const bool ok = RegSetValueExA(key, name, 0, type, data, size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
}

} // namespace

bool setStationSetting(const char* name, const std::string& text)
{
    return setValue(name, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
}

bool setStationSetting(const char* name, DWORD number)
{
    return setValue(name, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
}

bool clearStationSettings()
{
    const LSTATUS rc = RegDeleteTreeA(HKEY_LOCAL_MACHINE, "Software\\ulvo\\ServicePoint");
    // A key that is already absent counts as cleared, so a second call in a row succeeds too.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

bool useBroker(int port, const std::string& passwordFile)
{
    // Stops at the first write that fails, leaving the earlier ones in place. An empty
    // `passwordFile` leaves that setting untouched.
    return setStationSetting("BrokerHost", std::string("127.0.0.1")) &&
           setStationSetting("BrokerPort", static_cast<DWORD>(port)) && setStationSetting("HttpPort", DWORD{0}) &&
           (passwordFile.empty() || setStationSetting("BrokerPasswordFile", passwordFile));
}

} // namespace testsupport
