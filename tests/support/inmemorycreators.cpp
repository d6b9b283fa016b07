// The creators of the in-memory data server's components.
#include "tests/support/inmemoryinternal.h"

#include "runtime/components/dllloaders.h"

namespace inmemory {

IUlvoServerData* createServer() { return new detail::ServerComponent; }
IUlvoListOfItems* createList() { return new detail::ListComponent; }
IUlvoParameter* createParameter() { return new detail::ParameterComponent; }

namespace {
template <class Make>
long answer(IUlvoUnknown** out, Make make)
{
    if (!out)
        return 1;
    *out = make();
    return 0;
}
} // namespace

long createServerComponent(IUlvoUnknown** out) { return answer(out, createServer); }
long createListComponent(IUlvoUnknown** out) { return answer(out, createList); }
long createParameterComponent(IUlvoUnknown** out) { return answer(out, createParameter); }

void registerWithRuntime(bool on)
{
    // The runtime hands the components out as its older root interface; each creator answers the
    // component under that name.
    // Callers that touch a record in place hold the store's lock meanwhile.
    static const UlvoRecordLock recordLock{&detail::lockStore, &detail::unlockStore};
    RegisterRecordLock(on ? &recordLock : nullptr);
    if (!on) {
        RegisterCreatorServer(nullptr);
        RegisterCreatorList(nullptr);
        RegisterCreatorParameter(nullptr);
        return;
    }
    RegisterCreatorServer([](IUnknown** out) { return createServerComponent(reinterpret_cast<IUlvoUnknown**>(out)); });
    RegisterCreatorList([](IUnknown** out) { return createListComponent(reinterpret_cast<IUlvoUnknown**>(out)); });
    RegisterCreatorParameter(
        [](IUnknown** out) { return createParameterComponent(reinterpret_cast<IUlvoUnknown**>(out)); });
}

} // namespace inmemory
