// The creators of the data server's components and the lookups through them.
#include "core/model/dataserverlink_p.h"

#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/components/dllloaders.h"

#include <mutex>

namespace model {

namespace {

std::mutex gMutex;
// The device runtime's creators, which answer once the data server library has registered its
// own: the model then finds the same data server as every other library of the process.
DataServerCreators gCreators{
    [](IUlvoUnknown** out) { return UlvoCreateServer(out); },
    [](IUlvoUnknown** out) { return UlvoCreateList(out); },
    [](IUlvoUnknown** out) { return UlvoCreateParameter(out); },
};

ComponentCreator creatorOf(ComponentCreator DataServerCreators::*which)
{
    std::lock_guard lock(gMutex);
    return gCreators.*which;
}

// A component of the interface `iid` from the creator, with one reference; null otherwise.
template <class Interface>
Interface* create(ComponentCreator DataServerCreators::*which, const ULVOIID& iid)
{
    const ComponentCreator creator = creatorOf(which);
    if (!creator)
        return nullptr;
    IUlvoUnknown* unknown = nullptr;
    if (creator(&unknown) != 0 || !unknown)
        return nullptr;
    IUlvoUnknown* wanted = nullptr;
    unknown->QueryInterface(iid, &wanted);
    unknown->Release();
    return static_cast<Interface*>(wanted);
}

} // namespace

DataServerCreators setDataServerCreators(const DataServerCreators& creators)
{
    std::lock_guard lock(gMutex);
    const DataServerCreators previous = gCreators;
    gCreators = creators;
    return previous;
}

namespace detail {

IUlvoListOfItems* createList()
{
    return create<IUlvoListOfItems>(&DataServerCreators::list, IID_IUlvoListOfItems);
}

IUlvoParameter* createParameter()
{
    return create<IUlvoParameter>(&DataServerCreators::parameter, IID_IUlvoParameter);
}

CDescribe* findObject(DWORD id, int kind)
{
    IUlvoParameter* finder = createParameter();
    if (!finder)
        return nullptr;
    CDescribe* record = nullptr;
    if (finder->FindObject(id, kind, &record) != 0)
        record = nullptr;
    finder->Release();
    return record;
}

} // namespace detail

} // namespace model
