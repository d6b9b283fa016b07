#pragma once
// The registration of this station at the configuration server, as the project check uses it.
//
// The registration travels through the service point router: by default the factory gives the
// router's registration client (CRtRegistration, rtregistration.h). Tests install fakes
// (SetStationRegistrationFactory).
#include "platform/mfc/cstring.h"
#include "runtime/devruntime_api.h"

#include <functional>
#include <memory>

namespace project {

// What the check reads after the wait.
struct RegistrationAnswer {
    // 0 no answer came, -1 the server answered with an error, -2 the client's error handler ran;
    // any other value: registered, the station id.
    int result = 0;
    CString error;    // the server's or the client's error text
    CString log;      // the server's log text
    CString address;  // registered: the station's interface address
    int port = 0;     // registered: the local port (0: keep the configured one)
    CString instance; // registered: the instance name
    int idStation = 0;
};

class StationRegistration {
public:
    virtual ~StationRegistration() = default;
    // Opens the conversation on the service `serviceName`; false when no entry point to the
    // services can be made.
    virtual bool Create(const char* serviceName) = 0;
    // Runs the conversation on the calling thread for up to `milliseconds`; true when an answer or
    // an error ended it, false when the time ran out.
    virtual bool Wait(unsigned milliseconds) = 0;
    virtual RegistrationAnswer Answer() const = 0;
};

using StationRegistrationFactory = std::function<std::unique_ptr<StationRegistration>()>;

// Installs the factory of registration clients (an empty one restores the default: the router's
// registration client); answers the previous one.
DEVRUNTIME_API StationRegistrationFactory SetStationRegistrationFactory(StationRegistrationFactory factory);
// A new client from the installed factory (never null).
DEVRUNTIME_API std::unique_ptr<StationRegistration> CreateStationRegistration();

} // namespace project
