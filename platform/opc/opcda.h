#pragma once
// OpcDa.so: the OPC Data Access 2.0 interfaces and the COM calls that the OPC client layer makes
// (component categories, the remote server list, local and remote activation, task memory,
// connection points, the remote registry read of a class id), as proxies to an OPC DA server
// reached over TCP. There is no DCOM here: every host name maps to a loopback (or any IPv4)
// address, and one TCP connection carries one activated object's calls and callbacks.
//
// Where a host is: "localhost" and the empty name are 127.0.0.1, an IPv4 literal is itself, any
// other name is looked up in ULVO_OPCDA_HOSTS ("name=address;name=address"); unknown names answer
// RPC_S_SERVER_UNAVAILABLE. The port is ULVO_OPCDA_PORT (or opcda::setPort).
//
// Bounds: every call waits at most the call time-out (opcda::setCallTimeout, default 5000 ms, or
// ULVO_OPCDA_CALL_TIMEOUT_MS) and then answers RPC_E_TIMEOUT_STANDIN (0x800705B4) and gives the
// connection up; a refused or lost connection answers RPC_S_SERVER_UNAVAILABLE (0x800706BA) at
// once, also for every later call on its objects.
//
// Threads (the apartment): an object is used on the thread that activated it. Callbacks
// (IOPCDataCallback) run on that thread only, one at a time: while the thread waits for one of its
// own calls they run inside that wait (re-entrantly, as in a COM apartment); otherwise the thread's
// Qt event loop reads them (a socket notifier made when the connection is made, on threads that
// have an event dispatcher). A callback that arrives while another runs waits in a bounded queue
// (kMaxQueuedCallbacks; the oldest is dropped and counted).
//
// The wire. Frames both ways: a 32-bit little-endian length (1 to kMaxFrame bytes) and that many
// bytes of a UTF-8 JSON object. A longer length, bad JSON or a non-object ends the connection.
//   request   {"id": n, "op": name, ...arguments}
//   answer    {"id": n, "hr": result, ...results}     (results only when hr is not negative)
//   callback  {"cb": "data"|"read"|"write"|"cancel", "group": server group handle, "tid": id,
//              "items": [{"client": h, "vt": t, "v": value, "q": quality, "t": "filetime", "hr": r}]}
//             {"cb": "shutdown", "reason": text}   the server asks its client to release it
//              (IOPCShutdown); this client layer ignores it (counted as ignored)
// Values are {"vt": type, "v": value}: numbers as JSON numbers, except VT_I8, VT_UI8, VT_CY and
// file times, which are decimal texts; VT_BSTR a JSON string; VT_EMPTY and VT_NULL without "v".
// Operations (arguments -> results):
//   hello      {"clsid", "iid"?, "outer"?}    -> {"ifaces": ["browse","props","async2","cpc",...]}
//              (iid: the interface asked for at activation, default IUnknown; outer: true for an
//              aggregating activation, refused with CLASS_E_NOAGGREGATION)
//   lock       {"lock": bool}                 -> {}                    (IClassFactory::LockServer)
//   classes    {"catid"}                      -> {"clsids": [...]}
//   details    {"clsid"}                      -> {"progid", "name"}
//   clsid      {"progid"}                     -> {"clsid"}             (the host's registry)
//   status     {}                             -> {"start","now","last","state","groups","bw",
//                                                 "major","minor","build","vendor"}
//   browse     {}                             -> {"ids": [...]}        (hr 1: no enumerator)
//   add_group  {"name","active","rate","deadband"} -> {"group","rate"}
//   remove_group {"group","force"}            -> {}
//   set_state  {"group","rate","active","deadband"} -> {"rate"}
//   add_items  {"group","items":[{"id","active","client"}]} -> {"items":[{"hr","server","vt","rights"}]}
//   remove_items {"group","handles"}          -> {"errors"}
//   read       {"group","source","handles"}   -> {"items":[{"client","vt","v","q","t","hr"}]}
//   write      {"group","handles","values"}   -> {"errors"}
//   props      {"item"}                       -> {"props":[{"id","desc","vt"}]}
//   prop_values {"item","props"}              -> {"values":[{"vt","v","hr"}]}
//   advise     {"group"}                      -> {"cookie"}
//   unadvise   {"group","cookie"}             -> {}
//   async_read {"group","handles","tid"}      -> {"cancel","errors"}
//   refresh    {"group","source","tid"}       -> {"cancel"}
//   async_write {"group","handles","values","tid"} -> {"cancel","errors"}
// Every array of an answer must be as long as the request's; otherwise the call answers
// RPC_E_INVALID_DATA and nothing of the answer is used.
#include "platform/com/com.h"
#include "platform/opc/opcda_api.h"
#include "platform/opc/variant.h"

#include <string>

using OPCHANDLE = DWORD;

constexpr HRESULT RPC_S_SERVER_UNAVAILABLE = makeHresult(0x800706BA);
constexpr HRESULT RPC_S_CALL_FAILED = makeHresult(0x800706BE);
constexpr HRESULT RPC_E_INVALID_DATA = makeHresult(0x8001000F);
constexpr HRESULT RPC_E_TIMEOUT_STANDIN = makeHresult(0x800705B4);
constexpr HRESULT CONNECT_E_NOCONNECTION = makeHresult(0x80040200);
constexpr HRESULT CONNECT_E_ADVISELIMIT = makeHresult(0x80040201);
constexpr HRESULT OPC_E_INVALIDHANDLE = makeHresult(0xC0040001);
constexpr HRESULT OPC_E_BADTYPE = makeHresult(0xC0040004);
constexpr HRESULT OPC_E_UNKNOWNITEMID = makeHresult(0xC0040007);
constexpr HRESULT OPC_E_INVALIDITEMID = makeHresult(0xC0040008);
constexpr HRESULT OPC_E_BADRIGHTS = makeHresult(0xC0040006);

enum OPCDATASOURCE : DWORD { OPC_DS_CACHE = 1, OPC_DS_DEVICE = 2 };
enum OPCSERVERSTATE : DWORD {
    OPC_STATUS_RUNNING = 1,
    OPC_STATUS_FAILED = 2,
    OPC_STATUS_NOCONFIG = 3,
    OPC_STATUS_SUSPENDED = 4,
    OPC_STATUS_TEST = 5,
};
enum OPCBROWSETYPE : DWORD { OPC_BRANCH = 1, OPC_LEAF = 2, OPC_FLAT = 3 };
enum OPCNAMESPACETYPE : DWORD { OPC_NS_HIERARCHIAL = 1, OPC_NS_FLAT = 2 };

constexpr WORD OPC_QUALITY_MASK = 0xC0;
constexpr WORD OPC_QUALITY_BAD = 0x00;
constexpr WORD OPC_QUALITY_UNCERTAIN = 0x40;
constexpr WORD OPC_QUALITY_GOOD = 0xC0;
constexpr DWORD OPC_READABLE = 1;
constexpr DWORD OPC_WRITEABLE = 2;
constexpr DWORD MEMCTX_TASK = 1;

using CATID = GUID;
using REFCATID = const GUID&;

inline constexpr CATID CATID_OPCDAServer10 = com::guid("63D5F430-CFE4-11D1-B2C8-0060083BA1FB");
inline constexpr CATID CATID_OPCDAServer20 = com::guid("63D5F432-CFE4-11D1-B2C8-0060083BA1FB");
inline constexpr CATID CATID_OPCDAServer30 = com::guid("CC603642-66D7-48F1-B69A-B625E73652D7");
inline constexpr CLSID CLSID_StdComponentCategoriesMgr = com::guid("0002E005-0000-0000-C000-000000000046");
inline constexpr CLSID CLSID_OpcServerList = com::guid("13486D51-4821-11D2-A494-3CB306C10000");

#pragma pack(push, 4)
struct OPCSERVERSTATUS {
    FILETIME ftStartTime;
    FILETIME ftCurrentTime;
    FILETIME ftLastUpdateTime;
    DWORD dwServerState;
    DWORD dwGroupCount;
    DWORD dwBandWidth;
    WORD wMajorVersion;
    WORD wMinorVersion;
    WORD wBuildNumber;
    WORD wReserved;
    LPWSTR szVendorInfo;
};

struct OPCITEMDEF {
    LPWSTR szAccessPath;
    LPWSTR szItemID;
    BOOL bActive;
    OPCHANDLE hClient;
    DWORD dwBlobSize;
    BYTE* pBlob;
    VARTYPE vtRequestedDataType;
    WORD wReserved;
};

struct OPCITEMRESULT {
    OPCHANDLE hServer;
    VARTYPE vtCanonicalDataType;
    WORD wReserved;
    DWORD dwAccessRights;
    DWORD dwBlobSize;
    BYTE* pBlob;
};

struct OPCITEMSTATE {
    OPCHANDLE hClient;
    FILETIME ftTimeStamp;
    WORD wQuality;
    WORD wReserved;
    VARIANT vDataValue;
};
#pragma pack(pop)

struct COSERVERINFO {
    DWORD dwReserved1;
    LPWSTR pwszName;
    void* pAuthInfo;
    DWORD dwReserved2;
};

struct MULTI_QI {
    const IID* pIID;
    IUnknown* pItf;
    HRESULT hr;
};

struct IMalloc : IUnknown {
    STDMETHOD_(void*, Alloc)(SIZE_T size) PURE;
    STDMETHOD_(void*, Realloc)(void* block, SIZE_T size) PURE;
    STDMETHOD_(void, Free)(void* block) PURE;

protected:
    ~IMalloc() = default;
};
ULVO_INTERFACE_ID(IMalloc, "00000002-0000-0000-C000-000000000046")

struct IEnumGUID : IUnknown {
    // Up to `count` entries; S_OK when all came, S_FALSE when fewer (the end).
    STDMETHOD(Next)(ULONG count, GUID* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;

protected:
    ~IEnumGUID() = default;
};
ULVO_INTERFACE_ID(IEnumGUID, "0002E000-0000-0000-C000-000000000046")
using IEnumCLSID = IEnumGUID;

struct IEnumString : IUnknown {
    // Texts from CoTaskMemAlloc, freed by the caller.
    STDMETHOD(Next)(ULONG count, LPOLESTR* items, ULONG* fetched) PURE;
    STDMETHOD(Skip)(ULONG count) PURE;
    STDMETHOD(Reset)() PURE;

protected:
    ~IEnumString() = default;
};
ULVO_INTERFACE_ID(IEnumString, "00000101-0000-0000-C000-000000000046")

struct ICatInformation : IUnknown {
    STDMETHOD(EnumClassesOfCategories)(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                       const CATID* required, IEnumCLSID** result) PURE;

protected:
    ~ICatInformation() = default;
};
ULVO_INTERFACE_ID(ICatInformation, "0002E013-0000-0000-C000-000000000046")

struct IOPCServerList : IUnknown {
    STDMETHOD(EnumClassesOfCategories)(ULONG implementedCount, const CATID* implemented, ULONG requiredCount,
                                       const CATID* required, IEnumGUID** result) PURE;
    STDMETHOD(GetClassDetails)(REFCLSID clsid, LPOLESTR* progId, LPOLESTR* userType) PURE;
    STDMETHOD(CLSIDFromProgID)(LPCOLESTR progId, LPCLSID clsid) PURE;

protected:
    ~IOPCServerList() = default;
};
ULVO_INTERFACE_ID(IOPCServerList, "13486D50-4821-11D2-A494-3CB306C10000")

struct IOPCServer : IUnknown {
    STDMETHOD(AddGroup)(LPCWSTR name, BOOL active, DWORD requestedRate, OPCHANDLE clientGroup, LONG* timeBias,
                        FLOAT* percentDeadband, DWORD lcid, OPCHANDLE* serverGroup, DWORD* revisedRate, REFIID iid,
                        IUnknown** group) PURE;
    STDMETHOD(GetErrorString)(HRESULT error, LCID locale, LPWSTR* text) PURE;
    STDMETHOD(GetStatus)(OPCSERVERSTATUS** status) PURE;
    STDMETHOD(RemoveGroup)(OPCHANDLE serverGroup, BOOL force) PURE;

protected:
    ~IOPCServer() = default;
};
ULVO_INTERFACE_ID(IOPCServer, "39C13A4D-011E-11D0-9675-0020AFD8ADB3")

struct IOPCBrowseServerAddressSpace : IUnknown {
    STDMETHOD(QueryOrganization)(OPCNAMESPACETYPE* type) PURE;
    STDMETHOD(BrowseOPCItemIDs)(OPCBROWSETYPE type, LPCWSTR filter, VARTYPE dataType, DWORD accessRights,
                                IEnumString** result) PURE;
    STDMETHOD(GetItemID)(LPWSTR browseName, LPWSTR* itemId) PURE;

protected:
    ~IOPCBrowseServerAddressSpace() = default;
};
ULVO_INTERFACE_ID(IOPCBrowseServerAddressSpace, "39C13A4F-011E-11D0-9675-0020AFD8ADB3")

struct IOPCItemProperties : IUnknown {
    STDMETHOD(QueryAvailableProperties)(LPWSTR itemId, DWORD* count, DWORD** propertyIds, LPWSTR** descriptions,
                                        VARTYPE** dataTypes) PURE;
    STDMETHOD(GetItemProperties)(LPWSTR itemId, DWORD count, DWORD* propertyIds, VARIANT** values,
                                 HRESULT** errors) PURE;

protected:
    ~IOPCItemProperties() = default;
};
ULVO_INTERFACE_ID(IOPCItemProperties, "39C13A72-011E-11D0-9675-0020AFD8ADB3")

struct IOPCGroupStateMgt : IUnknown {
    STDMETHOD(SetState)(DWORD* requestedRate, DWORD* revisedRate, BOOL* active, LONG* timeBias,
                        FLOAT* percentDeadband, DWORD* lcid, OPCHANDLE* clientGroup) PURE;

protected:
    ~IOPCGroupStateMgt() = default;
};
ULVO_INTERFACE_ID(IOPCGroupStateMgt, "39C13A50-011E-11D0-9675-0020AFD8ADB3")

struct IOPCSyncIO : IUnknown {
    STDMETHOD(Read)(OPCDATASOURCE source, DWORD count, OPCHANDLE* serverHandles, OPCITEMSTATE** states,
                    HRESULT** errors) PURE;
    STDMETHOD(Write)(DWORD count, OPCHANDLE* serverHandles, VARIANT* values, HRESULT** errors) PURE;

protected:
    ~IOPCSyncIO() = default;
};
ULVO_INTERFACE_ID(IOPCSyncIO, "39C13A52-011E-11D0-9675-0020AFD8ADB3")

struct IOPCAsyncIO2 : IUnknown {
    STDMETHOD(Read)(DWORD count, OPCHANDLE* serverHandles, DWORD transactionId, DWORD* cancelId,
                    HRESULT** errors) PURE;
    STDMETHOD(Write)(DWORD count, OPCHANDLE* serverHandles, VARIANT* values, DWORD transactionId, DWORD* cancelId,
                     HRESULT** errors) PURE;
    STDMETHOD(Refresh2)(OPCDATASOURCE source, DWORD transactionId, DWORD* cancelId) PURE;

protected:
    ~IOPCAsyncIO2() = default;
};
ULVO_INTERFACE_ID(IOPCAsyncIO2, "39C13A71-011E-11D0-9675-0020AFD8ADB3")

struct IOPCItemMgt : IUnknown {
    STDMETHOD(AddItems)(DWORD count, OPCITEMDEF* items, OPCITEMRESULT** results, HRESULT** errors) PURE;
    STDMETHOD(RemoveItems)(DWORD count, OPCHANDLE* serverHandles, HRESULT** errors) PURE;

protected:
    ~IOPCItemMgt() = default;
};
ULVO_INTERFACE_ID(IOPCItemMgt, "39C13A54-011E-11D0-9675-0020AFD8ADB3")

struct IOPCDataCallback : IUnknown {
    STDMETHOD(OnDataChange)(DWORD transactionId, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                            DWORD count, OPCHANDLE* clientItems, VARIANT* values, WORD* qualities,
                            FILETIME* timeStamps, HRESULT* errors) PURE;
    STDMETHOD(OnReadComplete)(DWORD transactionId, OPCHANDLE group, HRESULT masterQuality, HRESULT masterError,
                              DWORD count, OPCHANDLE* clientItems, VARIANT* values, WORD* qualities,
                              FILETIME* timeStamps, HRESULT* errors) PURE;
    STDMETHOD(OnWriteComplete)(DWORD transactionId, OPCHANDLE group, HRESULT masterError, DWORD count,
                               OPCHANDLE* clientItems, HRESULT* errors) PURE;
    STDMETHOD(OnCancelComplete)(DWORD transactionId, OPCHANDLE group) PURE;

protected:
    ~IOPCDataCallback() = default;
};
ULVO_INTERFACE_ID(IOPCDataCallback, "39C13A70-011E-11D0-9675-0020AFD8ADB3")

struct IConnectionPoint : IUnknown {
    STDMETHOD(Advise)(IUnknown* sink, DWORD* cookie) PURE;
    STDMETHOD(Unadvise)(DWORD cookie) PURE;

protected:
    ~IConnectionPoint() = default;
};
ULVO_INTERFACE_ID(IConnectionPoint, "B196B286-BAB4-101A-B69C-00AA00341D07")

struct IConnectionPointContainer : IUnknown {
    STDMETHOD(FindConnectionPoint)(REFIID iid, IConnectionPoint** point) PURE;

protected:
    ~IConnectionPointContainer() = default;
};
ULVO_INTERFACE_ID(IConnectionPointContainer, "B196B284-BAB4-101A-B69C-00AA00341D07")

// Remote activation: the objects of the class on the host that `server` names (null: this
// machine), each entry's interface queried. S_OK when every entry got its interface,
// CO_S_NOTALLINTERFACES when some did, otherwise the failure of the first entry.
constexpr HRESULT CO_S_NOTALLINTERFACES = 0x00080012;
OPCDA_API HRESULT CoCreateInstanceEx(REFCLSID clsid, IUnknown* outer, DWORD context, COSERVERINFO* server,
                                     DWORD count, MULTI_QI* results);
// The task allocator (context MEMCTX_TASK only; E_INVALIDARG otherwise).
OPCDA_API HRESULT CoGetMalloc(DWORD context, IMalloc** malloc);
// The ProgID of a class on this machine's OPC host, in task memory.
OPCDA_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* progId);
// The default value of HKEY_LOCAL_MACHINE\SOFTWARE\Classes\<progid>\Clsid on a host, read over
// the host's connection (the stand-in of RegConnectRegistry + RegOpenKeyEx + RegQueryValueEx):
// ERROR_SUCCESS (0) with the text, or a Windows error code (ERROR_BAD_NETPATH 53 for an
// unreachable host, ERROR_FILE_NOT_FOUND 2 for an unknown ProgID).
OPCDA_API LONG opcRemoteRegistryClassId(const char* host, const char* progId, char* buffer, DWORD* size);

namespace opcda {
// The TCP port at which every host's OPC server is reached (default: ULVO_OPCDA_PORT).
OPCDA_API void setPort(unsigned short port);
OPCDA_API unsigned short port();
// The longest wait for one answer, in ms.
OPCDA_API void setCallTimeout(int ms);
OPCDA_API int callTimeout();
// The IPv4 address of a host name as described above; empty when unknown.
OPCDA_API std::string hostAddress(const std::string& host);

inline constexpr unsigned kMaxFrame = 4u << 20;
inline constexpr unsigned kMaxQueuedCallbacks = 1000;

// Figures of this process's connections (tests).
struct Statistics {
    unsigned long long callbacksDropped = 0;  // queue full: oldest dropped
    unsigned long long callbacksIgnored = 0;  // unknown group, bad content
    unsigned long long badAnswers = 0;        // counts or fields that did not fit
    unsigned long long connectionsLost = 0;   // closed, garbage or time-out
};
OPCDA_API Statistics statistics();
} // namespace opcda
