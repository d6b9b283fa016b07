// The creators of the in-memory data server's components.
#include "tests/support/inmemoryinternal.h"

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

} // namespace inmemory
