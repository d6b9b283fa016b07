#pragma once
// The data server's main thread (CServersUlvoThread, class 7, interface 16 or 17) and its hidden
// window (CServersUlvoWnd), the supervisor of the station's runtime.
//
// The server data component creates the thread when the station's user is set and starts it with
// Open: the thread makes its window, which opens the record store, builds the runtime object tree
// from the records (CRuntimeObjectLoader), installs what the station network and the consumer
// proxies ask of the main window (the private heaps, the list source, the parameter service, the
// history source, the window told of links) and starts the connection records' objects (this
// station's listener, the links to far servers). Open returns once that is done, or false when the
// thread could not make its window or did not finish within its start limit: the caller never
// hangs.
//
// Stop (Close): the window asks every link to stop without waiting (their threads still write
// their records under the store lock), waits for their ends (1039 from the links, or the 5 s
// timer asking again), closes the connections only then, and takes the rest down in order: the
// runtime objects, the tree, the lists, the store, the heaps. "Все закрыто." ends the common page's
// account of it. A Close that waits on the thread of the process's Qt application object serves
// that thread's events until the server thread has ended: the station's Qt devices take their
// last steps there, and the host is not running its loop while it waits (or has left it).
//
// Devices: once built (1048 with -1, only with a store), the window starts the record-list
// synchronisation service SyncRelay when the synchronisation mode asks for it on this station and
// the service's device record (when there is one) lets it run, and then the device supervisor
// DeviceSupervisor with the manager context {window, 1344, the context}: the supervisor answers
// on 1344 (2 its frame exists: the window tells it to begin; 1 it wants to close; 6 and 7 it
// fails: it is unloaded), starts the station's devices from their records and is found by the
// history client's search through the same context. At the stop request the supervisor is asked
// (synchronously, bounded) to close the user tools; the close releases it, which stops every
// device it started, and then SyncRelay, before any list or runtime object goes.
//
// Threads: every handler runs on the server thread; other threads reach the window by posted
// messages only (the history search sends its query to the supervisor's frame, not here).
#include "dataserver/supervision/serverdevice.h"
#include "dataserver/net/netthread.h"
#include "station/supervisor/supervisor.h"

#include <atomic>
#include <memory>
#include <vector>

class CDescribe;
class CDllDevice;
class CUlvoComDevice;
class CGID_List;
class CInterListItem;
class CProxyListSource;
class CProxyRuntimeRecords;
class CRecordStore;
class CRuntimeObjectLoader;
class CServicePointWorker;
class CTreeObject;
class CTreeObjectNode;

constexpr int kClassServersUlvoThread = 7;
constexpr int kIdServersUlvoThread = 16;
constexpr int kIdServersUlvoThreadSelf = 17;

// Messages of the window besides the network's (netmessages.h).
enum : UINT {
    SrvMsgBuilt = 1048,     // with wParam -1: the server is built
    SrvMsgSupervisor = 1344, // from DeviceSupervisor: wParam the manager context, lParam a code
    SrvMsgIUDeviceChg = 1285, // an interface-device record changed: wParam its identifier
    SrvMsgInputChg = 1286,    // an input, module or complex record added or changed: wParam its address
    SrvMsgStationChg = 1287,  // a station record added or changed: wParam its number
    SrvMsgConnectionChg = 1288, // a connection record added, changed or removed
    SrvTimerHousekeep = 1,  // every 5 s
    SrvTimerService = 10,   // every 1 s
};

class CServersUlvoThread;

class DATANEXUS_API CServersUlvoWnd final : public CNetWindow {
public:
    explicit CServersUlvoWnd(CServersUlvoThread& thread);
    ~CServersUlvoWnd() override;

    // Whether the record store is open (between the build and the close).
    bool StoreOpen() const { return m_store != nullptr; }
    // Whether the device supervisor and the synchronisation service are loaded (any thread).
    bool SupervisorLoaded() const { return m_supervisorLoaded.load(); }
    bool SyncRelayLoaded() const { return m_syncRelayLoaded.load(); }
    // The manager context's address, the word that 1344 must carry to be heard.
    WPARAM ManagerContextWord() const { return reinterpret_cast<WPARAM>(&m_context); }

    // The codes DeviceSupervisor posts with 1344.
    enum : LPARAM {
        SupervisorWantsClose = 1,
        SupervisorCreated = 2,
        SupervisorIdle = 3,
        SupervisorError = 6,
        SupervisorCritical = 7,
    };
    // The list `list` of the store with one reference for the caller, or null (no store or no such
    // list). Any thread, between the end of Open and the start of Close.
    CInterListItem* GetList(const CGID_List& list) const;
    // A consumer asks for a parameter of a far station (the tree's parameter service hook): its
    // runtime object is made when its record is enabled and has none yet, then its station's link
    // is asked for its values. Any thread, holding neither the store nor the tree lock.
    static void QueryService(CTreeObjectNode* node);
    // The station's service point client: connected at the start and every 5 s while it has no
    // router, its session timer driven every second, disconnected before the server closes.
    CServicePointWorker& ServicePoint() const { return *m_servicePoint; }

protected:
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void OnCreate();
    void OnStart();
    bool BuildServer();
    void OnBuilt();
    void OnStop();
    void OnLinkEnded();
    void OnHousekeep();
    void OnServiceTick();
    bool LinksEnded();
    void CloseServer();
    void StartSyncRelay();
    void OnIUDeviceChanged(DWORD id);
    // The texts an added or changed input, module or complex keeps (inputaddress.h).
    void OnInputChanged(DWORD address);
    // The same for every input, module and complex of the store, once the runtime objects are made.
    void UpdateAddressTexts();
    // A station record added or changed: this station's settings (recorditems.h).
    void OnStationChanged(DWORD number);
    void ApplyOwnStationSettings();
    // This station's record carries the working mark while its data server runs.
    void MarkOwnStationWorking(bool working);
    // The connection records follow the stations (stationlinks.h): an enabled one without
    // connection object gets one and starts; a disabled one's link is asked to stop and is closed
    // once it has ended (EndStoppedConnections, also on 1039 and every 5 s).
    void KeepConnections();
    // Starts and stops the links as the connection records' enable flags say; a record no longer
    // in the list is stopped too.
    void StartStopConnections();
    void EndStoppedConnections();
    void StopSyncRelay();
    void StartSupervisor();
    bool ReleaseSupervisor();
    void OnSupervisor(WPARAM context, LPARAM code);
    void CloseSupervisorTools();
    void OnDestroy();

    CServersUlvoThread& m_thread;
    std::unique_ptr<CRecordStore> m_store;
    std::unique_ptr<CTreeObject> m_tree;
    std::unique_ptr<CProxyRuntimeRecords> m_records;
    std::unique_ptr<CRuntimeObjectLoader> m_loader;
    std::unique_ptr<CServicePointWorker> m_servicePoint;
    class RecordsObserver;
    std::unique_ptr<RecordsObserver> m_observer;
    std::unique_ptr<CProxyListSource> m_lists;
    CInterListItem* m_registrators = nullptr;
    std::vector<CDescribe*> m_connections; // connection records started
    std::vector<CDescribe*> m_ending;      // of these, those disabled: stopping, closed once ended
    std::vector<CDescribe*> m_held;        // connection records held (one reference each)
    HANDLE m_serverEvent = nullptr;
    // The manager context shared with DeviceSupervisor: words 0 and 1 name the window and message
    // to reach (ours until the supervisor's frame writes its own), word 2 the context itself.
    devicesupervisor::ControlBlock m_context{};
    std::unique_ptr<CDllDevice> m_supervisor;
    std::unique_ptr<CDllDevice> m_syncRelay;
    std::unique_ptr<CUlvoComDevice> m_syncRelayOuter;
    std::atomic<bool> m_supervisorLoaded{false};
    std::atomic<bool> m_syncRelayLoaded{false};
    int m_openLinks = 0;
    bool m_closing = false;
    bool m_stopping = false;
    bool m_built = false;
    bool m_destroying = false;
};

class DATANEXUS_API CServersUlvoThread final : public CNetThread<CInterObj> {
public:
    // How long Open waits for the server to be built before it gives up (ms).
    static constexpr DWORD kStartLimit = 300000;

    CServersUlvoThread();
    ~CServersUlvoThread() override;

    int QueryObject(int id, void** out) override;

    // The window while the thread runs (tests), or null.
    CServersUlvoWnd* Wnd() const { return m_wnd; }
    // The thread's identity as a device ("Мнемосхемы", serverdevice.h), as long as the thread
    // object lives.
    IIUDeviceImp* Device() { return &m_device; }
    // The named server event "<server host>.<instance>.Server" (set once the lists are built).
    HANDLE ServerEvent() const { return m_serverEvent; }

    // The thread's own operations: the list `list` of the store into *out with one reference (its
    // count 1), or null and 0 while the store is not open; set and reset the named server event.
    int GetList(const CGID_List& list, CInterListItem** out);
    int SetServerEventState(bool set);

    // Called by the window: the server is built (Open may return).
    void SignalStarted() { SetEvent(m_started); }
    void SetServerEvent(HANDLE event) { m_serverEvent = event; }

protected:
    BOOL InitInstance() override;
    void ExitInstance() override;
    BOOL AfterStart() override;
    int OnClose(int wait) override;
    // The calling thread is the one of the process's application object (Qt's main thread).
    static bool IsApplicationThread();
    // Serves that thread's pending Qt events once, deferred deletions included.
    static void ServeApplicationEvents();

private:
    datanexus::CIUProxyDevice m_device;
    CServersUlvoWnd* m_wnd = nullptr;
    HANDLE m_started;
    HANDLE m_serverEvent = nullptr;
};
