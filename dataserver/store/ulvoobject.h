#pragma once
// The common head of the data server's three components (server data, list of records,
// parameter) and the interface ids under which they answer QueryInterface.
//
// Every component is reached through one of these interfaces, obtained from the device runtime's
// creators (UlvoCreateServer, UlvoCreateList, UlvoCreateParameter) with one reference for the
// caller. The components are free-threaded: any thread may call them; each consumer keeps its
// own component and receives notifications in a window of its own thread.
//
// Slot order is the order of declaration and matters: the operations below are numbered from 1
// (QueryInterface, AddRef and Release of the root interface take slots 1-3). Reserved slots keep
// the positions of the operations that follow them and answer 0. Every operation answers an
// HRESULT-sized integer, 0 for success, unless its comment says otherwise; an operation that needs
// the component's proxy and has none writes a neutral default (0, null, 100 for a record type)
// and answers 0.
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"

// Interface numbers of the data server's components (first word of their ULVOIID).
constexpr DWORD IID_IUlvoObjectNumber = 0x1000010;
constexpr DWORD IID_IUlvoServerDataNumber = 0x1000011;
constexpr DWORD IID_IUlvoListOfItemsNumber = 0x1000012;
constexpr DWORD IID_IUlvoParameterNumber = 0x1000013;
inline constexpr ULVOIID IID_IUlvoObject{IID_IUlvoObjectNumber};
inline constexpr ULVOIID IID_IUlvoServerData{IID_IUlvoServerDataNumber};
inline constexpr ULVOIID IID_IUlvoListOfItems{IID_IUlvoListOfItemsNumber};
inline constexpr ULVOIID IID_IUlvoParameter{IID_IUlvoParameterNumber};

// Record type code of "no type": what GetItemType writes without a list or a bound object.
constexpr int kUlvoNoItemType = 100;

struct IUlvoObject : IUlvoUnknown {
    // 4, 5: one caller word kept by the component. The list component stores it (the MFC layer
    // keeps the address of its record object there; -1 at creation); the server data component
    // ignores SetTag and answers this station's number from GetTag; the parameter component
    // ignores both.
    virtual HRESULT SetTag(UINT_PTR word) = 0;
    virtual HRESULT GetTag(UINT_PTR* out) = 0;
    // 6-9
    virtual HRESULT Reserved6() = 0;
    virtual HRESULT Reserved7() = 0;
    virtual HRESULT Reserved8() = 0;
    virtual HRESULT Reserved9() = 0;
    // 10: list and parameter components drop a proxy they hold (closing it first) and make a new
    // one (0 when made, 1 otherwise); the server data component starts the data server.
    virtual HRESULT Create() = 0;
    // 11: list and parameter components attach their proxy to what they were bound to.
    virtual HRESULT Open() = 0;
    // 12: detaches the proxy (the binding stays and Open may run again).
    virtual HRESULT Close() = 0;
    // 13: Close, then the proxy is dropped.
    virtual HRESULT Destroy() = 0;
    // 14, 15
    virtual HRESULT Reserved14() = 0;
    virtual HRESULT Reserved15() = 0;

protected:
    ~IUlvoObject() = default;
};
