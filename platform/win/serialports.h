#pragma once
// Serial ports by their Windows names: "COMn" (letter case ignored) to the device path that
// opens the port here. One rule for every driver that speaks on a serial line:
//   1. the registry stand-in: HKEY_LOCAL_MACHINE "Software\ulvo\SerialPorts", a string value
//      named after the port ("COM3") holding the device path (a test's pseudo-terminal, a
//      USB adapter's "/dev/ttyUSB0");
//   2. otherwise "/dev/ttyS<n-1>".
// Any other name (no digits, n of 0, other text) gives an empty path. The "\\.\" prefix of the
// Windows device namespace is accepted and ignored.
#include "platform/platform_api.h"

#include <string>

PLATFORM_API std::string serialDevicePath(const char* name);

// The registry key of rule 1.
inline constexpr const char kSerialPortsKey[] = "Software\\ulvo\\SerialPorts";
