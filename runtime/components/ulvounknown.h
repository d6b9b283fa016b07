#pragma once
// The root of the component system: interface ids and the root interface every component serves.
#include "platform/win/wintypes.h"

// An interface id, passed by reference; its first (and only used) member is the interface number.
struct ULVOIID {
    DWORD number;
};
inline bool operator==(const ULVOIID& a, const ULVOIID& b) { return a.number == b.number; }

// Interface numbers of the component system itself. Device interfaces of plug-ins use numbers from
// 0x2000000 upwards.
constexpr DWORD IID_IUlvoUnknownNumber = 0;
constexpr DWORD IID_IIUDeviceNumber = 1;
constexpr DWORD IID_IOwnerIUDeviceNumber = 2;
constexpr DWORD IID_IOutterCreatorNumber = 3;
constexpr DWORD IID_IServicePointEntryNumber = 0x1000005;

// The root interface, in this slot order. QueryInterface answers nonzero on success and then holds
// one reference for the caller; Release answers the remaining count.
struct IUlvoUnknown {
    virtual int AddRef() = 0;
    virtual int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) = 0;
    virtual int Release() = 0;

protected:
    ~IUlvoUnknown() = default;
};
