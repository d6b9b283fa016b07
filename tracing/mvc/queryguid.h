#pragma once
// The two interfaces every object of the view framework has: asking for one of its interfaces by
// identifier, and counting references. All interfaces of the framework are plain abstract classes;
// a class that implements several of them carries one sub-object per interface, and the identity
// query hands out the right sub-object.
#include "platform/com/guid.h"
#include "platform/win/wintypes.h"

inline constexpr GUID IID_IRefCount = com::guid("{8407B2B0-4B5E-11D3-AF1B-006008AFE059}");
inline constexpr GUID IID_IQueryGuid = com::guid("{8407B2B1-4B5E-11D3-AF1B-006008AFE059}");

// Reference counting: AddRef and Release return the new count.
class IRefCount {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IRefCount() = default;
};

// Identity: QueryGuid first sets *out to null; when the object implements `id` it stores the
// matching sub-object there and returns true. It never adds a reference: a caller that keeps the
// pointer beyond the current call adds one itself.
class IQueryGuid {
public:
    virtual bool QueryGuid(const GUID& id, void** out) = 0;

protected:
    ~IQueryGuid() = default;
};

namespace mvc {
// The interface `I` of `object` under `id`, or null (also for a null object). No reference is
// added.
template <class I, class Object>
I* queryGuid(Object* object, const GUID& id)
{
    void* p = nullptr;
    if (!object || !object->QueryGuid(id, &p))
        return nullptr;
    return static_cast<I*>(p);
}
} // namespace mvc
