#pragma once
// CServerData: the server data component (IUlvoServerData, dataserver/store/ulvoserverdata.h).
//
// The first one made in a process becomes the process's server: its Create locks the project,
// starts the station gate and waits (bounded: StationGateWait) until the gate has set the
// current user; a user of 0 or 0xFFFF leaves the server stopped, any other starts the server
// thread object (class 7, interface 16) when the supervision has registered it. Every server data
// component also enters itself, with the device that uses it, in the calling thread's control
// table (the runtime's slot idx_tls_Ctrl), where list and parameter components made on that thread
// find their server.
//
// QueryServiceState reads the service point client of the data server (servicepointworker.h): the
// router's availability event of this server instance, and the client's links with the
// synchronisation service (its session) and the long-term storage (its status).
//
// FindObject answers the record of the runtime object (what the object model and the lists of
// core/ expect), found through the record store (CRecordStore::FindObject), not the runtime object.
//
// Threads: free-threaded; the control table is per thread, touched only by its thread, and freed
// when the thread ends. Create blocks its caller until the station gate answers or the wait ends.
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/ulvoserverdata.h"

class CInterObj;
class CDllDevice;

class DATANEXUS_API CServerData final : public CUnknown, public IUlvoServerData {
public:
    CServerData();

    // IUlvoUnknown
    int AddRef() override { return DelegateAddRef(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    int Release() override { return DelegateRelease(); }
    // IUlvoObject, IUlvoServerData
#include "dataserver/store/components/serverdataslots.inc"

    // The last error of a component of this server, passed on to its device.
    void SetLastError(const CString& text);
    CString LastError() const;
    bool IsProcessServer() const;

    // The process's server (the first made and not yet destroyed), or null.
    static CServerData* ProcessServer();
    // Whether `object` is a server data component entered in the calling thread's table.
    static CServerData* OfThread(IUlvoObject* object);
    // The first server data component of the calling thread's table, or null.
    static CServerData* FirstOfThread();
    // The first device placed on a server of the calling thread (AttachDevice), or null.
    static IIUDeviceImp* FirstDeviceOfThread();

    // The record of a runtime object by kind (EMidlUlvoTypeGid), or null (shared by the three
    // components' FindObject).
    static CDescribe* Lookup(DWORD id, int kind);

protected:
    ~CServerData() override;
    void* FindInterface(REFIID iid) override;

private:
    void StopServer();

    CInterObj* m_thread = nullptr;
    CString m_lastError;
    IIUDeviceImp* m_device = nullptr;
    CDllDevice* m_gate = nullptr;
    bool m_locked = false;
};

// The server data component that a list or parameter component is bound to, with one reference
// held: the first of the calling thread's table when the component is made, then the one that
// SetServer names.
class CServerBinding {
public:
    CServerBinding() : m_server(CServerData::FirstOfThread())
    {
        if (m_server)
            m_server->NondelegatingAddRef();
    }
    ~CServerBinding()
    {
        if (m_server)
            m_server->NondelegatingRelease();
    }
    CServerBinding(const CServerBinding&) = delete;
    CServerBinding& operator=(const CServerBinding&) = delete;

    // SetServer: binds to `server` when it is a server data component present in the calling
    // thread's table; otherwise nothing changes.
    void Bind(IUlvoObject* server)
    {
        if (CServerData* s = CServerData::OfThread(server)) {
            s->NondelegatingAddRef();
            if (m_server)
                m_server->NondelegatingRelease();
            m_server = s;
        }
    }
    explicit operator bool() const { return m_server != nullptr; }
    CServerData* operator->() const { return m_server; }
    // GetServerData, GetServerObject: no reference added.
    IUlvoServerData* Data() const { return m_server; }
    IUlvoObject* Object() const { return m_server ? static_cast<IUlvoServerData*>(m_server) : nullptr; }

private:
    CServerData* m_server;
};
