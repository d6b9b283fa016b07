#pragma once
// Opening and closing a desktop tool of the running station, marking the records of the device
// the station's service hosts, and naming who holds a project.
//
// A station's desktop tools are its device records of type "UserTool", started by its device
// supervisor when their record is turned on ("enable work") and stopped when it is turned off. A
// tool is opened or closed on the running station by turning its record on or off through the
// station's own data server, in the station's own process:
//
//     StationService /device=HttpGate /tool=open:TreeStudio      (or close:TreeStudio)
//
// The command writes the request into the machine's registry (the value named by the service
// under "Software\ulvo\ToolRequests"), sends the service the control kToolControl through the
// service manager and prints the answer the service wrote meanwhile (the control is answered once
// the service's handler has returned). The service reads the request there, finds the tool's
// record among its station's devices (by its component, any letter case, or by its record name)
// and commits the change through the data server's list component: the server's rights check
// decides, and its refusal is the answer. "open" turns the record off first when it is on (a tool
// whose window was closed opens again), then on, with its started mark (so that the supervisor
// opens it also when it first meets the record at the station's start); "close" turns it off and
// clears the mark. Requests are taken one at a time (a machine
// mutex of the service).
#include "station/service/hostoptions.h"

#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

namespace stationservice {

// The user control of the service manager that carries a tool request.
constexpr DWORD kToolControl = 131;

// The command's side: sends the request `value` to the running service `service`, prints the
// answer in one line ("StationService: ...") and answers true when the tool was opened or closed.
bool requestTool(const CString& service, const CString& value);

// The service's side (on the service manager's thread): carries out the waiting request of the
// service `service` and writes its answer.
void serveToolRequest(const CString& service);

// The records of the device that the station's service hosts itself (the station's device records
// of type "OSService" whose component is `component`, any letter case, and which may run on this
// station) carry the working mark while the service hosts the device: `working` true once it has
// opened, false when it stops. Nothing is done in a process without a data server.
void markHostedDevice(const CString& component, bool working);

// Who holds the record store of the project folder `folder` open (its lock file): "process PID
// (service NAME)" or "process PID (PROGRAM)"; empty when no process holds it or none is found.
CString projectHolder(const CString& folder);

} // namespace stationservice
