#pragma once
// The settings of a router device: what its start arguments, the station's registry settings and
// the process's project environment say.
//
// Start arguments (the device record's local options, as the clients write them):
//   /server=<address>   the configuration server's address: the "target" of the loop events
//   /event=<service>    and /process=<service>: the client's service (shown on the status page)
//   /nameinst=<name>    the station name the router answers as (default: the process's instance
//                       name); a process may thereby play a second station
//   /http and /cmd      accepted and not used: the HTTP face is one per station and follows the
//                       station's settings, whatever a client asks for
//
// Station settings, HKEY_LOCAL_MACHINE "Software\ulvo\ServicePoint":
//   "BrokerHost" (REG_SZ)     the MQTT broker's address; empty or absent: no broker, delivery
//                             inside this process only
//   "BrokerPort" (REG_DWORD)  its port (1883)
//   "BrokerUser" (REG_SZ)     the name the router logs in as and sends under (default: the
//                             instance name; always "serverconfig" on the configuration server);
//                             it also answers to it. A station whose instance name is not known
//                             beforehand (the project check's temporary name) logs in under it.
//   "BrokerPasswordFile" (REG_SZ)  a file whose first line is the login's password (none)
//   "BrokerCaFile", "BrokerCertFile", "BrokerKeyFile" (REG_SZ)  TLS to the broker: the CA
//                             certificates that vouch for it (TLS is on when given), and the
//                             station's own certificate and key where the broker asks for one
//   "HttpPort" (REG_DWORD)    the port of the HTTP face (10003; 0: none)
//   "HttpAddress" (REG_SZ)    the address the HTTP face binds ("127.0.0.1": this machine only)
// Values out of range are traced and replaced by their defaults. Nothing a peer sends changes
// where the router connects or listens. A registry that cannot be read is traced: the router then
// starts with the defaults (no broker), and the trace says why.
#include "platform/servicepoint/settings.h"

#include <string>

namespace servicepoint {

// The registry key of the station settings (below HKEY_LOCAL_MACHINE).
inline constexpr const char kSettingsKey[] = "Software\\ulvo\\ServicePoint";

struct StartArguments {
    std::string server;
    std::string service;
    std::string instance;
};

// Reads the start arguments from an option string (null: none).
StartArguments parseStartArguments(const char* options);

// The settings of a router for these start arguments on this station. `trace` receives the
// router's trace lines.
Settings stationSettings(const StartArguments& arguments, std::function<void(std::string_view)> trace);

} // namespace servicepoint
