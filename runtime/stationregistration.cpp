// The factory of registration clients.
#include "runtime/stationregistration.h"

#include <mutex>

namespace project {

namespace {

// No router: no entry point to the services, so nothing can be registered.
class UnavailableRegistration final : public StationRegistration {
public:
    bool Create(const char*) override { return false; }
    bool Wait(unsigned) override { return false; }
    RegistrationAnswer Answer() const override
    {
        RegistrationAnswer answer;
        answer.result = -2;
        answer.error = "registration not available";
        return answer;
    }
};

// Guards g_factory, which one thread may replace while another creates a client.
std::mutex g_factoryLock;
StationRegistrationFactory g_factory;

} // namespace

StationRegistrationFactory SetStationRegistrationFactory(StationRegistrationFactory factory)
{
    std::lock_guard guard(g_factoryLock);
    // After the swap the parameter holds the previous factory, so the caller can put it back
    // later.
    std::swap(g_factory, factory);
    return factory;
}

std::unique_ptr<StationRegistration> CreateStationRegistration()
{
    StationRegistrationFactory factory;
    {
        // The lock covers just the copy. A factory that itself calls SetStationRegistrationFactory
        // would otherwise wait for a mutex its own thread holds.
        std::lock_guard guard(g_factoryLock);
        factory = g_factory;
    }
    // An unset factory and one that answers null both lead to the fallback, so callers get a
    // client in either case.
    std::unique_ptr<StationRegistration> client = factory ? factory() : nullptr;
    if (!client)
        client = std::make_unique<UnavailableRegistration>();
    return client;
}

} // namespace project
