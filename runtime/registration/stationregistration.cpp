// The factory of registration clients.
#include "runtime/registration/stationregistration.h"

#include "runtime/registration/rtregistration.h"

#include <mutex>

namespace project {

namespace {

// The conversation through the service point router.
class RouterRegistration final : public StationRegistration {
public:
    bool Create(const char* serviceName) override { return m_client.Create(serviceName) != FALSE; }
    bool Wait(unsigned milliseconds) override { return m_client.Wait(milliseconds) != FALSE; }
    RegistrationAnswer Answer() const override
    {
        // The client's handlers fill these fields while Wait runs on the calling thread, so they
        // are meaningful only after Wait has returned.
        RegistrationAnswer answer;
        answer.result = m_client.m_Result;
        answer.error = m_client.m_ErrorText;
        answer.log = m_client.m_LogText;
        answer.address = m_client.m_Address;
        answer.port = m_client.m_Port;
        answer.instance = m_client.m_Instance;
        answer.idStation = m_client.m_IdStation;
        return answer;
    }

private:
    CRtRegistration m_client;
};

std::mutex g_factoryLock;
StationRegistrationFactory g_factory;

} // namespace

StationRegistrationFactory SetStationRegistrationFactory(StationRegistrationFactory factory)
{
    std::lock_guard guard(g_factoryLock);
    // After the swap the parameter holds the previous factory, which the caller can pass back
    // later to restore it.
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<StationRegistration> CreateStationRegistration()
{
    StationRegistrationFactory factory;
    {
        // Only the copy is made under the lock. The factory runs after the lock is released, so it
        // may itself install another factory without blocking on this non-recursive mutex.
        std::lock_guard guard(g_factoryLock);
        factory = g_factory;
    }
    // An empty factory and one that returns null both lead to the router's client.
    std::unique_ptr<StationRegistration> client = factory ? factory() : nullptr;
    if (!client)
        client = std::make_unique<RouterRegistration>();
    return client;
}

} // namespace project
