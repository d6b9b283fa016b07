#pragma once
// The service mode of the service host: its control keys (install, start, stop, uninstall
// through the service control manager) and the run as the service itself (dispatcher, control
// handler, pending-status sender).
//
// Each control operation answers 1 (success) or 0 (failure) and reports every failing call with
// the system's text; none of them ever traces or stores the record's password.
#include "station/service/hostoptions.h"

#include "platform/win/wintypes.h"

#include <functional>

namespace stationservice {

// Installs the service, or updates the configuration and description of an existing one; with
// `start` it is then started (restarted when its image path, account or dependencies changed).
// `failureCommand` is the command of the third failure action (empty: no command action).
int installService(const ServiceInfo& info, bool start, const CString& failureCommand);
// Starts the service and waits while it reports start pending. An already running service
// answers 0, unless `restart` (then it is stopped and started again).
int startService(const CString& name, bool restart);
// Stops the service and waits while it reports stop pending.
int stopService(const CString& name);
// Stops and deletes the service; a service that does not exist is a success.
int uninstallService(const CString& name);

// What the running service does with its device, called on the manager's threads.
struct ServiceHooks {
    std::function<void()> startDevice;
    std::function<void()> stopDevice; // at a stop, a shutdown and a pause
    // At a stop or a shutdown, after stopDevice and before the stop is reported: what must be
    // finished by the time the manager (and whoever asked it) sees the service stopped, such as
    // the station's files closed. A process that reported its stop may be ended at any moment.
    std::function<void()> endService;
    // At the control kToolControl (toolrequest.h): the waiting tool request carried out.
    std::function<void()> toolRequest;
};
// Runs this process as the service `name` until it is stopped. Answers 0 (ERROR_SUCCESS) after
// the stop, else the error of the connection to the manager (1063 for a process the manager did
// not start).
DWORD runAsService(const CString& name, ServiceHooks hooks);
// Asks the running service of this process to stop as the manager would (a stop signal). While
// its start runs the service takes no control: the request is made again until it is taken or
// `patience` (ms) has passed; false then (the start still runs, or there is no manager to ask).
bool requestOwnStop(const CString& name, DWORD patience);
// Reports the service of this process stopped (exit code 0), for a process that ends itself on a
// stop request without its dispatcher's help; the dispatcher then returns.
void reportOwnStop();

} // namespace stationservice
