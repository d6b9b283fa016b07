#pragma once
// The classes of the test in-process server (ComTestServer.so).
#include "platform/com/unknown.h"

namespace comtest {
struct ICounter : IUnknown {
    STDMETHOD_(int, Next)() PURE;
};
ULVO_INTERFACE_ID(ICounter, "7F3E2B10-0000-4000-8000-000000000001");
} // namespace comtest

inline constexpr CLSID CLSID_TestCounter = com::guid("7F3E2B10-0000-4000-8000-0000000000C1");
inline constexpr CLSID CLSID_TestPlain = com::guid("7F3E2B10-0000-4000-8000-0000000000C2");
