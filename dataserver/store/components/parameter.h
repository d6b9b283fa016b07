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
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/ulvoparameter.h"
#include "runtime/basetypes/timeulvo.h"

class CProxyParameter;
class CServerData;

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

    HRESULT SetTag(UINT_PTR) override { return 0; }
    HRESULT GetTag(UINT_PTR*) override { return 0; }
    HRESULT Reserved6() override { return 0; }
    HRESULT Reserved7() override { return 0; }
    HRESULT Reserved8() override { return 0; }
    HRESULT Reserved9() override { return 0; }
    HRESULT Create() override;
    HRESULT Open() override;
    HRESULT Close() override;
    HRESULT Destroy() override;
    HRESULT Reserved14() override { return 0; }
    HRESULT Reserved15() override { return 0; }

    HRESULT SetParameter(DWORD id) override { return Bind(UlvoBindParameter, id); }
    HRESULT SetInput(DWORD id) override { return Bind(UlvoBindInput, id); }
    HRESULT SetStation(DWORD number) override { return Bind(UlvoBindStation, number); }
    HRESULT SetIUDevice(DWORD id) override { return Bind(UlvoBindIUDevice, id); }
    HRESULT SetGroupUser(DWORD number) override { return Bind(UlvoBindGroupUser, number); }
    HRESULT SetFolder(DWORD number) override { return Bind(UlvoBindFolder, number); }
    HRESULT GetItemType(int* out) override;
    HRESULT GetDescribe(CDescribe** out) override;
    HRESULT Refresh() override;
    HRESULT SetReaction(HWND window, UINT baseMessage, UINT_PTR word) override;
    HRESULT SetMode(DWORD flags) override;
    HRESULT SetData(DWORD word) override;
    HRESULT GetData(DWORD* out) override;
    HRESULT SetDataAux(DWORD word) override;
    HRESULT GetDataAux(DWORD* out) override;
    HRESULT QueryHistory(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted) override;
    HRESULT Fire(const CValueEvent* event) override;
    HRESULT FireDirect(const CValueEvent* event) override;
    HRESULT GetLastEvent(CValueEvent* out) override;
    HRESULT Reserved35() override { return 0; }
    HRESULT GetLinkedDescribe(CDescribe** out) override;
    HRESULT FireBlink(int flag) override;
    HRESULT FireEvent(CVectorEvent* vector) override;
    HRESULT FireEventDirect(CVectorEvent* vector) override;
    HRESULT Reserved40() override { return 0; }
    HRESULT QueryHistorySegment(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted) override;
    HRESULT GetMode(DWORD* out) override;
    HRESULT FindObject(DWORD id, int kind, CDescribe** out) override;
    HRESULT LockStream(DWORD word) override;
    HRESULT QueryLastEvent(int* out, UINT word) override;
    HRESULT GetPendingHistory(int* out) override;
    HRESULT QueryIoInfo(int* out, UINT word) override;
    HRESULT QueryHistoryOutflow(const CTimeUlvoRange* range, UINT idRequest, LONGLONG value, int* accepted) override;
    HRESULT SetServer(IUlvoObject* server) override;
    IUlvoServerData* GetServerData() override;
    HRESULT Reserved51() override { return 0; }
    CString GetName() override { return Name(); }
    // Once opened with a binding: the binding's text ("3 [station]"); before, the label.
    CString Name() const override;
    IUlvoObject* GetServerObject() override;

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
    CServerData* m_server = nullptr;
};
