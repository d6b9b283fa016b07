#pragma once
// ServerDataUlvo: a device's binding to the data server of its process (the server data
// component). create() obtains the component through the device runtime, places it in the
// calling thread's table for the device and starts it; destroy() stops and releases it. Both run
// on the device's thread.
#include "core/ulvocore_api.h"

#include <QString>

struct IUlvoServerData;
class IIUDeviceImp;

class ULVOCORE_API ServerDataUlvo {
public:
    // The state of a service of the data server: 0 not available, 1 running, 2 not required.
    struct ServiceState {
        int state = 0;
        QString text;
    };

    ServerDataUlvo() = default;
    ServerDataUlvo(const ServerDataUlvo&) = delete;
    ServerDataUlvo& operator=(const ServerDataUlvo&) = delete;
    // A binding that still holds its component is destroyed first (with a warning).
    ~ServerDataUlvo();

    // False when a component exists already, when none can be obtained (no data server library
    // registered its creator), or when its start answers 65000 or more; in that last case the
    // component stays and destroy() must still be called.
    bool create(IIUDeviceImp* device);
    // False when there is no component.
    bool destroy();

    // The state of "ServicePoint", "SyncRelay" and the other services; state 0 and "Server data is
    // not created" without a component.
    ServiceState serviceState(const char* name) const;

    // The component, for further calls of the device code; null when not created.
    IUlvoServerData* ptr() const { return m_server; }
    bool isCreated() const { return m_server != nullptr; }

private:
    IUlvoServerData* m_server = nullptr;
};
