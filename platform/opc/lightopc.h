#pragma once
// OpcDaServer.so: the server side of the OPC DA stand-in (the wire of opcda.h), behind the calls
// of the OPC server toolkit that an OPC DA server program makes: a service with an address space
// of real tags and their cache, clients created by the program's class factory, and the driver's
// callbacks for reads, writes and subscriptions.
//
// Where clients come from. The service listens on the OPC DA port (opcda::port()) on the
// addresses of ULVO_OPCDA_LISTEN ("a.b.c.d,e.f.g.h"; default 127.0.0.1 only). A connection's
// "hello" names a class: the class object that this process registered for it
// (CoRegisterClassObject, local or remote context) is asked for a new instance; the factory calls
// loClientCreate, and the client answers the connection's requests until the connection ends,
// when its last reference goes and the release callback of loClientCreate runs. A class that no
// class object serves answers REGDB_E_CLASSNOTREG; a port nobody listens on is, for the clients,
// a server that cannot start (RPC_S_SERVER_UNAVAILABLE).
//
// Bounds: kMaxClients connections, kMaxGroups groups a client, kMaxItems items a client; a frame
// above opcda::kMaxFrame or that is no JSON object ends that connection only; a request whose
// fields do not fit answers E_INVALIDARG. Callbacks to a client are queued in memory up to
// kMaxQueuedBytes; beyond that a group's data callback waits for its next tick, which carries the
// newest value of every item changed meanwhile (loCacheUpdate never waits on a client). A client
// whose unread answers pass twice that bound is disconnected.
//
// Threads: loCacheUpdate and loAddRealTagW may be called on any thread; the driver's callbacks
// and the release callbacks run on the service's own I/O thread.
#include "platform/opc/opcda.h"

#include <cstddef>
#include <cstdint>

#define LIGHTOPC_API __attribute__((visibility("default")))

struct loService;
// A client of the service: a COM object (IUnknown) whose interfaces are served over the wire.
using loClient = IUnknown;
// The toolkit's id of a published tag: 1, 2, ... in the order of publication, 0 for none.
using loTagId = std::uint32_t;
// The caller's handle of a real tag, handed back in every callback (never dereferenced here).
using loRealTag = void*;

struct loCaller {
    void* ca_drv_arg;      // the driver record's ldDriverArg
    loService* ca_se;      // the service
    void* ca_se_arg;       // the client's release argument
};

struct loTagPair {
    loTagId tpTi;
    loRealTag tpRt;
    std::uint32_t tpAP;    // reserved, 0
};

struct loTagState {
    FILETIME tsTime;
    HRESULT tsError;
    WORD tsQuality;
    loTagId tsTi;
};

struct loTagValue {
    VARIANT tvValue;
    loTagState tvState;
    loTagId tvTi;
};

// Answers 0 when the values are to be taken from the cache.
using loReadTagsFn = int (*)(const loCaller* caller, unsigned count, loTagPair* tags, VARIANT* values,
                             WORD* qualities, FILETIME* stamps, HRESULT* errors);
// Answers 0 when the values are to be written into the cache; otherwise `errors` holds the outcome
// of each item (S_OK where nothing was said).
using loWriteTagsFn = int (*)(const loCaller* caller, unsigned count, loTagPair* tags, VARIANT* values,
                              HRESULT* errors);
// Tags whose first active item appeared (count > 0) or whose last one went (count < 0).
using loSubscribeFn = void (*)(const loCaller* caller, int count, loTagPair* tags);

struct loDriver {
    void* ldDriverArg = nullptr;
    unsigned ldRefreshRate = 0;      // ms: the rate of a group that asks for none
    unsigned ldRefreshRate_min = 0;  // ms: no group is served faster
    unsigned ldQueueMax = 0;
    unsigned ldFlags = 0;
    char ldBranchSep = 0;            // flat address spaces only here: kept, not used
    loReadTagsFn ldReadTags = nullptr;
    loWriteTagsFn ldWriteTags = nullptr;
    void* ldConvertTags = nullptr;
    void* ldAskItemID = nullptr;
    loSubscribeFn ldSubscribe = nullptr;
};

struct loVendorInfo {
    WORD lviMajor;
    WORD lviMinor;
    WORD lviBuild;
    WORD lviReserv;
    const char* lviInfo;             // UTF-8
};

using loClientReleaseFn = void (*)(void* arg, loService* service, loClient* client);

// loSetState operations.
enum : int {
    loOP_OPERATE = 1,     // the client's server state becomes `state`
    loOP_STOP = 2,        // the client gets no more callbacks; its requests but "status" fail
    loOP_SHUTDOWN = 4,    // the client is asked to release the server ("shutdown" callback)
    loOP_DISCONNECT = 8,  // the client's connection is closed
};

namespace lightopc {
inline constexpr unsigned kMaxClients = 64;
inline constexpr unsigned kMaxGroups = 256;
inline constexpr unsigned kMaxItems = 200000;
inline constexpr unsigned kMaxQueuedBytes = 32u << 20;
} // namespace lightopc

// 0 or an errno-like code: EINVAL for bad arguments, EADDRINUSE/EACCES when no address could be
// bound, ENOMEM.
extern "C" LIGHTOPC_API int loServiceCreate(loService** service, const loDriver* driver, unsigned tagCapacity);
// Closes every connection (releasing its client) and frees the service; 0, or EINVAL for null.
extern "C" LIGHTOPC_API int loServiceDestroy(loService* service);
extern "C" LIGHTOPC_API int loClientCreate(loService* service, loClient** client, int reserved,
                                           const loVendorInfo* vendor, loClientReleaseFn release, void* arg);
// client null: every client of the service.
extern "C" LIGHTOPC_API int loSetState(loService* service, loClient* client, int operation, int state,
                                       const char* reason);
// 0 on success; EEXIST for a second tag of the same name, ENOSPC beyond the capacity, EINVAL.
extern "C" LIGHTOPC_API int loAddRealTagW(loService* service, loTagId* id, loRealTag realTag, LPCWSTR name,
                                          int flags, unsigned rights, const VARIANT* value, int euType,
                                          const VARIANT* euInfo);
// Stores each value (by its tvTi) as the tag's newest; `stamp` (may be null) is the update's time.
extern "C" LIGHTOPC_API int loCacheUpdate(loService* service, unsigned count, const loTagValue* values,
                                          const FILETIME* stamp);
// Writes the class into the registry: CLSID\{clsid} (description, LocalServer32 = path, ProgID,
// Implemented Categories of OPC DA 1.0 and 2.0) and <progid>\CLSID. 0, or a Windows error code.
extern "C" LIGHTOPC_API int loServerRegister(const GUID* clsid, const char* progId, const char* description,
                                             const char* path, int flags);
extern "C" LIGHTOPC_API int loServerUnregister(const GUID* clsid, const char* progId);

namespace lightopc {
// Figures for tests.
struct Statistics {
    unsigned long long connectionsRefused = 0;  // over kMaxClients
    unsigned long long connectionsBroken = 0;   // garbage frames
    unsigned long long badRequests = 0;         // answered E_INVALIDARG
    unsigned long long callbacksDeferred = 0;   // data ticks skipped for a full queue
};
LIGHTOPC_API Statistics statistics();
// The port the service bound (the OPC DA port), 0 while none.
LIGHTOPC_API unsigned short boundPort(const loService* service);
// Runs bytes, as a client would send them, through the decoding and the handlers of a connection
// without a socket (the fuzz target and its tests); the service's other connections are left
// alone. Never call it while a client of the service is in a handler.
LIGHTOPC_API void feedRequests(loService* service, const std::uint8_t* data, size_t size);
} // namespace lightopc
