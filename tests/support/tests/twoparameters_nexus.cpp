// The data server's parameter runtime object, seen from a translation unit of its own: the other
// class of the same name (DeviceAids) may not be visible here.
#include "dataserver/net/heaps.h"
#include "dataserver/net/parameteracceptor.h"

#include <typeinfo>

namespace twoparameters {

const void* nexusParameterVtable()
{
    CInterHeap heap("twoparameters", 64 * 1024);
    if (!heap.Create())
        return nullptr;
    auto* parameter = new (heap) CParameter;
    const void* vtable = parameter ? *reinterpret_cast<void* const*>(parameter) : nullptr;
    if (parameter) {
        parameter->AddRef();
        parameter->ReleaseObject();
    }
    heap.Destroy();
    return vtable;
}

const std::type_info& nexusParameterType() { return typeid(CParameter); }

} // namespace twoparameters
