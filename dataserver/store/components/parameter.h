#pragma once
// CUlvoParameter: the parameter component (IUlvoParameter, dataserver/store/ulvoparameter.h). It
// holds the binding (kind and identifier), its server and its name and forwards to its parameter
// proxy (dataserver/net/proxyparameter.h), which attaches to the object's node in the runtime
// object tree (TreeObject()) and delivers values, states, vectors, records and history replies to
// the consumer window. Values written through it reach the object's runtime (state translator and
// alarm scanner) and come back to every subscriber with the states that runtime derives.
//
// Values of string parameters and string inputs marked for routing (flags bit 29) go to the
// synchronisation service instead (ServicePointDataCommand, through the data server's service
// point client) while the project uses that service; while that client has no router, or without
// the service, they are dropped.
//
// History requests reach the process's history source (SetProxyHistorySource) as a CHistoryQuery.
//
// Threads: free-threaded; the proxy and the runtime serialise themselves.
#include "dataserver/store/components/serverdata.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/basetypes/timeulvo.h"

class CProxyParameter;

// A history request handed to the history source; `owner` is written by the source.
struct CHistoryQuery {
    void* owner = nullptr;
    DWORD parameter = 0;  // station half-word 0 replaced by the current user with bit 15 set
    CTimeUlvoRange range;
    UINT idRequest = 0;
    int type = 0;         // 0 segment, 1 history, 2 outflow
    LONGLONG value = 0;
};

class DATANEXUS_API CUlvoParameter final : public CUnknown, public IUlvoParameter {
public:
    ULVO_COMPONENT_ON_HEAP(components::ParameterComponentHeap)

    CUlvoParameter();

    int AddRef() override { return DelegateAddRef(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int Release() override { return DelegateRelease(); }

#include "dataserver/store/components/parameterslots.inc"
    // Once opened with a binding: the binding's text ("3 [station]"); before, the label.
    CString Name() const override;

    int Kind() const { return m_kind; }
    DWORD Id() const { return m_id; }

protected:
    ~CUlvoParameter() override;
    void* FindInterface(REFIID iid) override;

private:
    HRESULT Bind(int kind, DWORD id);
    HRESULT History(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted, int type);
    // -2 not routed, -1 routed but nowhere, else the routing identifier.
    long long RoutingOf();
    void DropProxy();

    DWORD m_id = 0xFFFFFFFFu;
    int m_kind = UlvoBindNone;
    // The binding of the last Open that named the component (its name is made when asked for).
    int m_nameKind = UlvoBindNone;
    DWORD m_nameId = 0;
    DWORD m_data = 0;
    DWORD m_dataAux = 0;
    CProxyParameter* m_proxy = nullptr;
    CServerBinding m_server;
};
