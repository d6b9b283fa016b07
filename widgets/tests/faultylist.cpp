/*
 * Puts a creator that wraps each in-memory list in a FaultyList into the object model, and keeps
 * the replaced creators until uninstall hands them back.
 */
#include "widgets/tests/faultylist.h"

namespace widgettest {
namespace {

model::DataServerCreators g_previous;

long createFaultyList(IUlvoUnknown** out)
{
    if (!out)
        return 1;
    IUlvoListOfItems* inner = inmemory::createList();
    if (!inner)
        return 1;
    *out = new FaultyList(inner);
    // The wrapper's initial reference passes to the caller.
    return 0;
}

} // namespace

ListFaults& listFaults()
{
    static ListFaults faults;
    return faults;
}

void FaultyList::install()
{
    listFaults().clear();
    // Pair each call with uninstall: a second install in a row would save these creators as the
    // previous ones.
    g_previous = model::setDataServerCreators(
        {inmemory::createServerComponent, createFaultyList, inmemory::createParameterComponent});
}

void FaultyList::uninstall()
{
    listFaults().clear();
    model::setDataServerCreators(g_previous);
}

} // namespace widgettest
