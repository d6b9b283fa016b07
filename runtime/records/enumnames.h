#pragma once
// The legacy enumerations of the MFC layer and their display names (Windows-1251). Every name
// function looks its code up in a fixed table (first matching row wins) and answers a fallback
// text for an unknown code; none fails.
#include "runtime/devruntime_api.h"
#include "platform/mfc/cstring.h"

#include <cstdint>

// How an input's value is treated (4099 inverts a discrete input).
enum EAction : std::int32_t {};
// Comparison of a stream-enable condition (0 none, 1 greater, 2 less, 3 equal, 4 not equal).
enum EComparison : std::int32_t {};
// Level of access: 0 user, 1 advanced user, 2 editor, 3 chief editor, 4 administrator.
enum ERTLevelAccess : std::int32_t {};
// Refusal check of an input (bit 0 upper bound, bit 1 lower bound, bit 2 increment; 17 changes
// per second; -1 every check).
enum ERefusal : std::int32_t {};
// Load states (0-7) and run states and commands (8-19) of a device.
enum EStateIUDevice : std::int32_t {};
// Kind of device: 0 system service, 1 user tool, 2 user service, 3 OS service, 4 I/O server.
enum ETypeIUDevice : std::int32_t {};

// Kinds of objects of the data server: record kinds, list kinds, complex, module and input types.
enum EInterface : std::int32_t {
    IDI_Inter = -2,
    IDI_InterObj = 0,
    IDI_InterActiveSocketObj = 1,
    IDI_ActiveSocket = 2,
    IDI_InterActiveSocketThreadObj = 3,
    IDI_ActiveSocketThread = 4,
    IDI_ActiveSocketWnd = 5,
    IDI_InterPassiveSocketObj = 6,
    IDI_PassiveSocket = 7,
    IDI_InterPassiveSocketThreadObj = 8,
    IDI_PassiveSocketThread = 9,
    IDI_InterPSWorkThreadObj = 10,
    IDI_PSWorkThread = 11,
    IDI_InterListenSocketObj = 12,
    IDI_ListenSocket = 13,
    IDI_InterListenSocketThreadObj = 14,
    IDI_ListenSocketThread = 15,
    IDI_InterServerObj = 16,
    IDI_ServersUlvoThread = 17,
    IDI_InterServerRegThreadObj = 18,
    IDI_ServerRegThread = 19,
    IDI_InterChanalSocketObj = 20,
    IDI_ChanalSocket = 21,
    IDI_ENonDescribe = 100,
    IDI_EDescribe = 101,
    IDI_EDescribeOfList = 102,
    IDI_EDescribeOfDevice = 103,
    IDI_EDescribeOfComputer = 104,
    IDI_EDescribeOfStation = 105,
    IDI_EDescribeOfArchive = 106,
    IDI_EDescribeOfWasPoint = 107,
    IDI_EDescribeOfRefsArchive = 108,
    IDI_EDescribeOfAlgorithm = 109,
    IDI_EDescribeOfCategory = 110,
    IDI_EDescribeOfCategory1 = 111,
    IDI_EDescribeOfCategory2 = 112,
    IDI_EDescribeOfCategory3 = 113,
    IDI_EDescribeOfInput = 114,
    IDI_EDescribeOfModul = 115,
    IDI_EDescribeOfComplex = 116,
    IDI_EDescribeOfParameter = 117,
    IDI_EDescribeOfIUDevice = 118,
    IDI_EDescribeOfGroupUser = 119,
    IDI_ListItems = 200,
    IDI_DeviceRecords = 201,
    IDI_ListRecords = 202,
    IDI_ListRecordsAsFile = 203,
    IDI_ListDescribesAsFile = 204,
    IDI_ListRecordsAsMemory = 205,
    IDI_ListDescribesAsMemory = 206,
    IDI_ListItemsWithDevice = 207,
    IDI_ListDescribes = 208,
    IDI_ListArchives = 209,
    IDI_ListComputers = 210,
    IDI_ArchiveUlvo = 211,
    IDI_InterDeviceRecords = 300,
    IDI_DeviceRecordsAsFile = 301,
    IDI_DeviceForDescStation = 302,
    IDI_DeviceForDescComp = 303,
    IDI_StartUpDevice = 304,
    IDI_DeviceForDescAlgorithm = 305,
    IDI_DeviceForDescCategory = 306,
    IDI_DeviceForDescComplex = 307,
    IDI_DeviceForDescPar = 308,
    IDI_DeviceForDescArchive = 309,
    IDI_UnknownList = 400,
    IDI_InterListItem = 401,
    IDI_ListOfItem = 402,
    IDI_AllocatorAsListItem = 403,
    IDI_AllocatorAsListDescribe = 404,
    IDI_ListOfDescribe = 405,
    IDI_ListOfList = 406,
    IDI_ListOfDevice = 407,
    IDI_ListOfArchive = 408,
    IDI_ListOfPoint = 409,
    IDI_ListOfComputer = 410,
    IDI_ListOfRegistrator = 411,
    IDI_ListOfClient = 412,
    IDI_ListOfStation = 413,
    IDI_ListOfAlgorithm = 414,
    IDI_ListOfCategory = 415,
    IDI_ListOfCategory1 = 416,
    IDI_ListOfCategory2 = 417,
    IDI_ListOfCategory3 = 418,
    IDI_ListOfInput = 419,
    IDI_ListOfModul = 420,
    IDI_ListOfComplex = 421,
    IDI_ListOfParameter = 422,
    IDI_ListOfIUDevice = 423,
    IDI_ListOfGroupUser = 424,
    IDI_InterProxyListItem = 450,
    IDI_ProxyListItem = 451,
    IDI_InterParameter = 500,
    IDI_ParameterAcceptor = 501,
    IDI_ComplexAsParameter = 502,
    IDI_ModulAsParameter = 503,
    IDI_InputAsParameter = 504,
    IDI_Parameter = 505,
    IDI_ParameterFinal = 506,
    IDI_RandomScanerAnalogPar = 507,
    IDI_RandomAnalogPar = 508,
    IDI_RandomDiscretPar = 509,
    IDI_WasRegistratorAsParameter = 510,
    IDI_OutflowEventPar = 511,
    IDI_IUDeviceAsParameter = 512,
    IDI_GroupUserAsParameter = 513,
    IDI_InterProxyParameter = 550,
    IDI_ProxyParameter = 551,
    IDI_ProxyNetParameter = 552,
    IDI_ProxyNetFarParameter = 553,
    // 700-714 complex types, 750-840 module types, 850-855 input types (names only as texts)
    IDI_ListOfFolder = 861,
    IDI_EDescribeOfFolder = 862,
};

// Runtime object classes of the data server and the parameter kinds.
enum EInterObj : std::int32_t {
    IDO_ActiveSocket = 0,
    IDO_ActiveSocketThread = 1,
    IDO_PassiveSocket = 2,
    IDO_PassiveSocketThread = 3,
    IDO_PSWorkThread = 4,
    IDO_ListenSocket = 5,
    IDO_ListenSocketThread = 6,
    IDO_ServersUlvoThread = 7,
    IDO_ServerRegThread = 8,
    IDO_ChanalSocket = 9,
    IDO_ListRecordsAsFile = 10,
    IDO_ListDescribesAsFile = 11,
    IDO_DeviceRecords = 12,
    IDO_ListDescribes = 13,
    IDO_ListArchives = 14,
    IDO_ListComputers = 15,
    IDO_ArchiveUlvo = 16,
    IDO_DeviceRecordsAsFile = 17,
    IDO_StartUpDevice = 18,
    IDO_MainDeviceForDescDev = 19,
    IDO_MainDeviceForDescList = 20,
    IDO_DeviceForDescStation = 21,
    IDO_DeviceForDescComp = 22,
    IDO_DeviceForDescAlgorithm = 23,
    IDO_DeviceForDescCategory = 24,
    IDO_DeviceForDescComplex = 25,
    IDO_DeviceForDescPar = 26,
    IDO_DeviceForDescArchive = 27,
    IDO_DeviceForDescIUDevice = 28,
    IDO_ListOfItem = 30,
    IDO_AllocatorAsListItem = 31,
    IDO_AllocatorAsListDescribe = 32,
    IDO_ListOfDescribe = 33,
    IDO_ListOfList = 34,
    IDO_MainListOfList = 35,
    IDO_ListOfDevice = 36,
    IDO_MainListOfDevice = 37,
    IDO_ListOfRegistrator = 38,
    IDO_ListOfClient = 39,
    IDO_ListOfStation = 40,
    IDO_ListOfAlgorithm = 41,
    IDO_ListOfCategory = 42,
    IDO_ListOfCategory1 = 43,
    IDO_ListOfCategory2 = 44,
    IDO_ListOfCategory3 = 45,
    IDO_ListOfInput = 46,
    IDO_ListOfModul = 47,
    IDO_ListOfComplex = 48,
    IDO_ListOfParameter = 49,
    IDO_ListOfArchive = 50,
    IDO_ListOfIUDevice = 51,
    IDO_ListOfGroupUser = 52,
    // 53-57 and 71 are parameter types, named only as texts (56 analog, 57 discrete, 54 outflow,
    // 71 string)
    IDO_WasRegistratorAsParameter = 58,
    IDO_ComplexAsParameter = 59,
    IDO_ModulAsParameter = 60,
    IDO_InputAsParameter = 61,
    IDO_IUDeviceAsParameter = 62,
    IDO_GroupUserAsParameter = 63,
    IDO_ProxyParameter = 64,
    IDO_ProxyNetParameter = 65,
    IDO_ProxyNetFarParameter = 66,
    IDO_OutputAsParameter = 67,
    IDO_DeviceForDescFolder = 68,
    IDO_ListOfFolder = 69,
    IDO_FolderAsParameter = 70,
    IDO_DeviceOff = 65520,
    IDO_ListOff = 65521,
    IDO_ParameterOff = 65522,
    IDO_ComputerOff = 65523,
};

// Fallback "Action_Undefined".
DEVRUNTIME_API CString CreateNameAction(EAction action);
// Fallback "-?-".
DEVRUNTIME_API const char* CreateNameComparison(EComparison comparison);
// Fallback "-?-".
DEVRUNTIME_API const char* CreateNameLevelAccess(ERTLevelAccess level);
// Fallback "Refusal_Undefined".
DEVRUNTIME_API CString CreateNameRefusal(ERefusal refusal);
// Fallback "-?-".
DEVRUNTIME_API const char* CreateNameStateIUDevice(EStateIUDevice state);
// Fallback "-?-".
DEVRUNTIME_API const char* CreateNameTypeIUDevice(ETypeIUDevice type);
// Fallback "-?-".
DEVRUNTIME_API const char* CreateShortNameTypeIUDevice(ETypeIUDevice type);
// Fallback "IDI_Undefined".
DEVRUNTIME_API CString CreateNameInterface(EInterface kind);
// Fallback "IDO_Undefined".
DEVRUNTIME_API CString CreateNameInterObj(EInterObj kind);
