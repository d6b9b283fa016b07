#pragma once
// The interfaces of the service point router: the client's callbacks, the client's channel to
// the router and the router device's entry interface. The component "ServicePoint" implements the
// entry and the channel; every client implements IServicePointClient.
//
// Clients of different generations name the same operations differently; the other names are kept
// as non-virtual aliases so that each client can be written with the names it knows.
//
// Texts are 8-bit (Windows-1251) and counted: they may hold any byte, zero bytes included, and
// are carried byte for byte.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/components/ulvounknown.h"

namespace ulvo {
class ITracePage;
}

// The id under which the router device answers for its entry interface.
inline constexpr ULONG kServicePointEntryId = IID_IServicePointEntryNumber;

// Implemented by every client; the router calls it on threads of its own.
class IServicePointClient {
public:
    // Writes the client's service name into `buffer`, zero-terminated, at most `size` bytes.
    virtual void GetServiceName(char* buffer, unsigned size) = 0;
    // Messages wait: the client signals its reader and returns at once. It may also read them
    // here (Read may be called from inside DataReady).
    virtual void DataReady() = 0;
    // The router goes away: the client forgets its channel at once and calls nothing on it.
    virtual void ReleaseFromRouter() = 0;

protected:
    ~IServicePointClient() = default;
};

// Who sent a message, as the router knows it: never taken from the message's texts.
//
// `host` is the station the message came from: the name its router sends under and logs in to the
// broker as (the station's instance name; "serverconfig" for the configuration server; the
// station setting "BrokerUser" where one is given). Where stations share a broker that checks
// logins, a host cannot be forged: the broker refuses a record under another station's name.
// `service` is the sending client's service name as its station's router gives it.
// `routerEvent` is nonzero only for the own router's "loop" events (host: this station's instance
// name, service "loop"); a message from anywhere else never has it, whatever its texts say.
//
// An answer goes to `host` and `service`, never to a host or service the message's texts name,
// and a check of who asked compares these two.
struct ServicePointSender {
    CString host;
    CString service;
    BOOL routerEvent = FALSE;
};

// A client's channel to the router, given out by the entry's AttachClient.
class IServicePointRouter {
protected:
    // The leading operation, which no client calls: a channel is never deleted by its client; it
    // ends with Detach (or with the router).
    virtual ~IServicePointRouter() = default;

public:
    // Hands a message to the service `service` on the station `host`. `context` is the reply
    // address and correlation ("?host=%s&service=%s" or "host=%s&service=%s&..." with the
    // sender's own host and service); `body` may be null with length 0. Answers nonzero when the
    // message was accepted for delivery, 0 when it was refused (bad arguments, no such service
    // reachable, full queue, detached channel).
    virtual int Send(const char* host, const char* service, const char* query, int queryLength,
                     const char* context, int contextLength, const char* body, int bodyLength) = 0;
    // Takes the oldest waiting message: nonzero when one was taken, with `more` nonzero while
    // further messages wait; 0 with three empty texts and `more` 0 when none waits.
    virtual BOOL Read(CString& query, CString& context, CString& body, int& more) = 0;
    // The client leaves: no callback reaches it once Detach has returned, and it makes no further
    // call on the channel. Messages still waiting are dropped.
    virtual void Detach() = 0;
    // Read, and also who sent the message (see ServicePointSender); `sender` is emptied when none
    // was taken. Any thread, like Read; a client that answers or checks its asker reads this way:
    //
    //     CString query, context, body;
    //     ServicePointSender from;
    //     int more = 0;
    //     while (router->ReadFrom(query, context, body, more, from)) {
    //         if (from.routerEvent) { /* "onconnect", "netregister", ... */ continue; }
    //         router->Send(from.host, from.service, answer, ...); // to the sender, not to the context
    //     }
    virtual BOOL ReadFrom(CString& query, CString& context, CString& body, int& more, ServicePointSender& sender) = 0;

    // ---- other names of the same operations
    int SendMessage(const char* host, const char* service, const char* data, int dataLength,
                    const char* context, int contextLength, const char* body, int bodyLength)
    {
        return Send(host, service, data, dataLength, context, contextLength, body, bodyLength);
    }
    BOOL Receive(CString& data, CString& context, CString& body, int& more)
    {
        return Read(data, context, body, more);
    }
    BOOL Receive(CString& data, CString& context, CString& body, int* more)
    {
        int m = 0;
        BOOL r = Read(data, context, body, m);
        if (more)
            *more = m;
        return r;
    }
    // The form that reports whether a message was taken (not whether more wait).
    BOOL Receive(CString& data, CString& context, CString& body, bool* got)
    {
        int m = 0;
        BOOL r = Read(data, context, body, m);
        if (got)
            *got = r != 0;
        return r;
    }
    void Release() { Detach(); }
    void ReleaseClient() { Detach(); }
};

// The router device's entry interface, asked for by kServicePointEntryId. The caller releases it
// once it has attached (its channel stays until Detach).
class IServicePointEntry : public IUlvoUnknown {
public:
    // Attaches `client` and sets `*router` to its channel: nonzero on success; 0 with `*router`
    // null otherwise.
    virtual BOOL AttachClient(IServicePointClient* client, IServicePointRouter** router) = 0;
    // The router's trace page, or null; a client creates its own child page under it. The page
    // belongs to the router: the caller does not release it.
    virtual ulvo::ITracePage* GetTracePage() = 0;

    BOOL QueryServicePoint(IServicePointClient* client, IServicePointRouter** router)
    {
        return AttachClient(client, router);
    }
    BOOL ConnectClient(IServicePointClient* client, IServicePointRouter** router)
    {
        return AttachClient(client, router);
    }

protected:
    ~IServicePointEntry() = default;
};
using IServicePointDevice = IServicePointEntry;
using IServicePointFactory = IServicePointEntry;
using IServicePoint = IServicePointEntry;
