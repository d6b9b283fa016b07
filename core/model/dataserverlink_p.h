#pragma once
// The object model's private access to the data server: its components through the installed
// creators (dataserverlink.h), and lookups of runtime objects' records.
#include "core/model/dataserverlink.h"
#include "platform/win/wintypes.h"

class CDescribe;
struct IUlvoListOfItems;
struct IUlvoParameter;

namespace model::detail {

// A new component with one reference for the caller, or null when the process has no data server.
IUlvoListOfItems* createList();
IUlvoParameter* createParameter();

// The data server's record of a runtime object (kind as IUlvoServerData::FindObject: 0 parameter,
// 1 input, module or complex, 2 station, 3 device, 4 user group, 5 folder), looked up through a
// parameter component made for the call; null when there is none or no data server.
CDescribe* findObject(DWORD id, int kind);

} // namespace model::detail
