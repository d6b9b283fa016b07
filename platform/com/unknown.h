#pragma once
// IUnknown and IClassFactory, and the binding of an interface type to its IID.
//
// Interfaces are C++ classes of pure virtual functions, as the suite's code declares them; an
// interface declares its IID once after its declaration:
//     struct IThing : IUnknown { STDMETHOD(Run)() PURE; };
//     ULVO_INTERFACE_ID(IThing, "{...}")
// and com::uuidof<IThing>() then answers it. There is no marshalling: interface pointers are
// only used inside one process.
#include "platform/com/guid.h"
#include "platform/com/hresult.h"
#include "platform/win/wintypes.h"

#define STDMETHODCALLTYPE
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define PURE = 0

namespace com {
// Names one interface exactly (a derived interface does not convert to its base).
template <class Interface>
struct InterfaceTag {};

namespace detail {
template <class Interface>
inline constexpr IID interfaceId = ulvoInterfaceId(InterfaceTag<Interface>{});
}
// The IID declared for an interface with ULVO_INTERFACE_ID; an interface without one does not
// compile.
template <class Interface>
constexpr const IID& uuidof()
{
    return detail::interfaceId<Interface>;
}
} // namespace com

// Declares the IID of an interface, in the interface's own namespace (found by argument lookup).
#define ULVO_INTERFACE_ID(Interface, text) \
    [[maybe_unused]] constexpr IID ulvoInterfaceId(com::InterfaceTag<Interface>) { return com::guid(text); }

inline constexpr IID IID_IUnknown = com::guid("00000000-0000-0000-C000-000000000046");
inline constexpr IID IID_IClassFactory = com::guid("00000001-0000-0000-C000-000000000046");

struct IUnknown {
    // Answers S_OK and an added reference in *object, or E_NOINTERFACE and null (E_POINTER when
    // `object` is null).
    STDMETHOD(QueryInterface)(REFIID iid, void** object) PURE;
    STDMETHOD_(ULONG, AddRef)() PURE;
    STDMETHOD_(ULONG, Release)() PURE;

    // Typed query: p->QueryInterface(&thing) for an IThing* thing.
    template <class Q>
    HRESULT QueryInterface(Q** object)
    {
        return QueryInterface(com::uuidof<Q>(), reinterpret_cast<void**>(object));
    }

protected:
    ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
ULVO_INTERFACE_ID(IUnknown, "00000000-0000-0000-C000-000000000046");

struct IClassFactory : IUnknown {
    // A new object answering `iid` in *object. With an outer unknown (aggregation) the iid must
    // be IID_IUnknown, else CLASS_E_NOAGGREGATION.
    STDMETHOD(CreateInstance)(IUnknown* outer, REFIID iid, void** object) PURE;
    // Keeps the server loaded (lock true) or lets it go (false).
    STDMETHOD(LockServer)(BOOL lock) PURE;

protected:
    ~IClassFactory() = default;
};
using LPCLASSFACTORY = IClassFactory*;
ULVO_INTERFACE_ID(IClassFactory, "00000001-0000-0000-C000-000000000046");
