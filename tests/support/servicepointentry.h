#pragma once
// The router component "ServicePoint" created as the suite's clients create it: the name
// registered, the device made through an outer device object whose record carries the start
// arguments, the entry interface asked for. Tests attach their scripted peers through it, so that
// they meet the code under test on the same routers.
//
// A second station in the same process: start arguments with "/nameinst=<name>"; the
// configuration server's: "/nameinst=serverconfig" (ConfigServer below).
#include "platform/servicepoint/servicepoint.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/support/configservice.h"
#include "tests/support/routerpeer.h"

#include <string>

namespace testsupport {

class ServicePointEntry {
public:
    explicit ServicePointEntry(const std::string& options = "/server=127.0.0.1 /http=0 /cmd=0");
    // Gives the entry and the device back (peers attached through it detach first).
    ~ServicePointEntry();
    ServicePointEntry(const ServicePointEntry&) = delete;
    ServicePointEntry& operator=(const ServicePointEntry&) = delete;

    bool created() const { return m_entry != nullptr; }
    IServicePointEntry* entry() const { return m_entry; }
    // AttachClient of the entry, for RouterPeer and ConfigService.
    RouterPeer::Attach attacher() const;

private:
    CUlvoComDevice m_device{CUlvoComDevice::Flavor::Runtime};
    IServicePointEntry* m_entry = nullptr;
};

// The station settings of the routers (HKEY_LOCAL_MACHINE "Software\ulvo\ServicePoint", read when
// a router is made): "BrokerHost", "HttpAddress" and the login's files as texts, "BrokerPort",
// "HttpPort" as numbers (stationsettings.h). Child processes that inherit the test's environment
// read the same values.
bool setStationSetting(const char* name, const std::string& text);
bool setStationSetting(const char* name, DWORD number);
// Removes every station setting (the defaults hold again). Each test starts with a registry of
// its own (the shared test main), so only a test that empties it midway needs this.
bool clearStationSettings();
// The broker of the station (127.0.0.1 and `port`, logging in with the password in
// `passwordFile` when one is given) and no HTTP face.
bool useBroker(int port, const std::string& passwordFile = {});

// The configuration server of a test: its router (instance "serverconfig") and the scripted
// configuration service on it.
struct ConfigServer {
    explicit ConfigServer(const std::string& options = "/server=127.0.0.1 /http=0 /cmd=0 /nameinst=serverconfig")
        : entry(options), service(entry.attacher())
    {
    }
    ServicePointEntry entry;
    ConfigService service;
};

} // namespace testsupport
