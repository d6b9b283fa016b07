#pragma once
// The device supervisor's own classes (not API). Everything here lives on the supervisor's one
// thread (CRegistratorThread): its objects come from that thread's private heap, and every other
// thread reaches them only by messages to the hidden frame (CRegistratorFrame). The exceptions are
// written next to them: the owner objects' report operations, called on the devices' threads,
// which only post or send to the frame, and the frame's window handle, read by them.
//
// Ownership:
//   CRegistratorThread  made by Create, deleted by Release after the thread ended
//     CRegistratorFrame  made and deleted on the thread; holds the device map, the queues, the
//                        owner object map, the component registrations, the station object,
//                        the filter and the device list
//       CIOParameter     one supervision object per accepted device (device map, by id value)
//         CNotifyStateIUDevice  its diagnostic subscriber (embedded)
//       CSupervisedDevice  an owner object per created device component, reference counted;
//                        its relay COwnerIUDevice is the component's owner
#include "station/supervisor/supervisor.h"

#include "dataserver/store/listfilter.h"
#include "platform/mfc/cstring.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/aids/listclients.h"
#include "runtime/aids/parameter.h"
#include "runtime/aids/threadheap.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/components.h"
#include "runtime/components/idledevice.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/heap.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "tracing/tracecolor.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <set>

namespace ulvo {
class ITracePage;
}
struct IUlvoServerData;
struct IUlvoListOfItems;
class CValueEvent;
class CVectorEvent;

namespace devicesupervisor {

// ---- messages of the frame
enum : UINT {
    kShutdown = 1024,
    kShutdownStep = 1025,
    kStationBase = 1049,  // the station object's property notifications
    kDeviceBase = 1070,   // a supervision object: +0 property, +3 value event, +9 vector
    kDeviceValue = kDeviceBase + 3,
    kDeviceVector = kDeviceBase + 9,
    kListBase = 1091,     // the device list: +0 added, +1 changed, +2 deleted, +3 detached, +4 attached
    kListAdded = kListBase + 0,
    kListChanged = kListBase + 1,
    kListDeleted = kListBase + 2,
    kListDetached = kListBase + 3,
    kListAttached = kListBase + 4,
    kListFilled = kListBase + 5, // the list's first fill ended: every record it held was posted before
    kStartNext = 1133,
    kStopQueued = 1134,
    kDeviceNotify = 1135,
    kQueryInterface = 1136,
    kWantOpen = 1137,
    kWantActivate = 1138,
    kDiagBase = 1139,     // a diagnostic subscriber: +3 value event
    kDiagValue = kDiagBase + 3,
    kCanDelete = 1160,
    kOwnerRelease = 1161,
    kCloseToolsStep = 1162,
};
constexpr UINT_PTR kTimerId = 1234;
constexpr UINT kTimerPeriod = 1000;

// A text field of a record as a bounded text.
template <std::size_t N>
CString fieldText(const char (&field)[N])
{
    const std::string_view text = ::fieldText(field);
    return CString(text.data(), static_cast<int>(text.size()));
}

// Objects of the supervisor's thread come from its private heap.
struct ThreadHeapObject {
    static void* operator new(std::size_t bytes) { return deviceaids::threadHeapAlloc(bytes); }
    static void operator delete(void* block) noexcept { deviceaids::threadHeapFree(block); }
};

class CRegistratorFrame;
class CIOParameter;
class CSupervisedDevice;

// ---- the stub device that stands for the supervisor's thread
class CIUProxyDevice : public CIdleDevice {
public:
    CIUProxyDevice() : CIdleDevice(nullptr, "DeviceSupervisor", nullptr) {}
    int Release() override { return 1; }
    int GetDescribe(CDescribeOfIUDevice** out) override;

    CDescribeOfIUDevice* m_pEmpty = nullptr; // the thread object's empty record
};

// ---- the thread
class CRegistratorThread {
public:
    explicit CRegistratorThread(ControlBlock* block);
    ~CRegistratorThread();
    bool Start();
    // Posts the shut-down and waits for the end of the thread at most `wait` ms; true when ended.
    bool Stop(DWORD wait);

    static DWORD Run(LPVOID self);
    int InitInstance();
    int RunLoop();
    void ExitInstance();

    ControlBlock* m_pBlock;
    HANDLE m_hThread = nullptr;
    HANDLE m_hEnded = nullptr;
    Heap m_Heap;
    CDescribeOfIUDevice m_EmptyRecord{};
    CIUProxyDevice m_Stub;
    ulvo::ITracePage* m_pPage = nullptr;
    bool m_Activity = false;
    CRegistratorFrame* m_pFrame = nullptr;
    std::atomic<HWND> m_hFrame{nullptr};
};

// ---- the filter of the device list
class CFilterEnableDevice final : public IFilterUser, public ThreadHeapObject {
public:
    CFilterEnableDevice();
    ULONG AddRef() override { return ++m_Refs; }
    ULONG Release() override;
    int IsPassAll() override { return 0; }
    int IsAccept(CDescribe* record) override;

    // Finds this station's record again (the filter keeps the copy it needs).
    void FindStation();

    ULONG m_Refs = 1;
    bool m_HaveStation = false;
    CDescribeOfStation m_Station{};
    std::atomic<int> m_ClosingTools{0};
};

// ---- the station object
class CPStation : public CParameter, public ThreadHeapObject {
public:
    explicit CPStation(CRegistratorFrame* frame) : m_pFrame(frame) {}
    int AfterCreate(void* user) override;
    int AfterOpen() override;
    int BeforeRelease() override;
    // Subscribes when this station's record exists; true when subscribed.
    bool TrySubscribe();
    // Stores the level and re-applies the filter when it changed (or on the first call).
    void OnProperty(CDescribeOfStation* record);

    CRegistratorFrame* m_pFrame;
    bool m_Created = false;
    unsigned m_Station = 0;
    std::int32_t m_Level = -1;
    bool m_LevelKnown = false;
};

// ---- the device list's record object
class CListDevice : public CListItemsEx_Base {
public:
    class CRecord : public CListItemsEx_Base::CRecordBase {
    public:
        using CRecordBase::CRecordBase;
        int Create(void* owner) override;
        int Release(void* owner) override;
        CRegistratorFrame* m_pFrame = nullptr;
        CGID_IUDevice m_Gid;
    };
};

// ---- the diagnostic subscriber of a supervision object
class CNotifyStateIUDevice : public CParameter {
public:
    explicit CNotifyStateIUDevice(CIOParameter* owner) : m_pOwner(owner) {}
    int AfterCreate(void* user) override;
    int AfterOpen() override;
    int BeforeRelease() override;
    bool IsBound() const { return m_pParameter != nullptr; }
    CIOParameter* m_pOwner;
};

// ---- the supervision object of one device
class CIOParameter : public CParameter, public ThreadHeapObject {
public:
    enum : unsigned { FlagAttached = 2, FlagQueuedStart = 4, FlagQueuedStop = 8 };

    CIOParameter(CRegistratorFrame* frame, const CGID_IUDevice& gid);
    ~CIOParameter() override;

    int AfterCreate(void* user) override;
    int AfterOpen() override;
    int BeforeRelease() override;

    virtual int Start();
    virtual int InitialiseFromRecord(CDescribeOfIUDevice* r);
    virtual void ApplyRecordChanges(CDescribeOfIUDevice* r);
    virtual bool RecordUnchanged(CDescribeOfIUDevice* r);
    virtual void CheckAndApply(CDescribeOfIUDevice* r);
    virtual void OnStarted();
    virtual void OnError();
    virtual void StopRequest();
    virtual void OnCriticalError();
    virtual void Tick();
    virtual void OnEvent(const CValueEvent& e);
    virtual void SendValue(std::int32_t value);
    virtual void OnVector(CVectorEvent* v);
    virtual CString NameText();
    virtual CString RecordNameText(CDescribeOfIUDevice* r);
    virtual void Trace(const char* text);
    virtual void Trace(const char* text, ulvo::TraceColor color);
    virtual void Trace(const char* text, const char* text2, ulvo::TraceColor color);

    // Handlers and operations the frame calls.
    void OnChgProperty(CDescribeOfIUDevice* r);
    // The record changed: its copy goes to the one above.
    void OnChgProperty();
    void OnDeviceNotifyState(LPARAM code);
    void Publish(std::int32_t code);
    void QueueStart();
    void QueueStop();
    void StartFromQueue();
    void Stop();
    void Attach(CDescribeOfIUDevice* r);
    void Detach(CDescribeOfIUDevice* r);
    // Sets or clears the record's working mark, written back when it changes.
    void MarkWorking(bool working);
    // The live record (the data server's: read it through Snapshot, change it through EditRecord).
    CDescribeOfIUDevice* Record();
    // A copy of the record taken under the record lock; false when there is none.
    bool Snapshot(CDescribeOfIUDevice& out);
    // Changes the live record under the record lock and (unless told not to) writes it back;
    // false when there is none. `edit` only sets words: it waits for nothing.
    bool EditRecord(const std::function<void(CDescribeOfIUDevice&)>& edit, bool writeBack = true);
    void WriteBack();
    void ReleaseRegistration();
    void Register();

    CRegistratorFrame* m_pFrame;
    CGID_IUDevice m_Gid;
    unsigned m_Flags = 0;
    int m_Silence = 0;
    int m_Refresh = 0;
    int m_Sleep = 0;
    std::int32_t m_SleepLimit = 0;
    std::int32_t m_Queue = -1;
    std::int32_t m_Level = 0;
    std::int32_t m_AutoRun = 0;
    std::int32_t m_Type = -1;
    std::int32_t m_Code = StateStopped;
    CString m_Name;
    int m_Notifications = 0;
    CNotifyStateIUDevice m_Diag;
    CGID_Par m_DiagId;
    CString m_Component;
    CSupervisedDevice* m_pOwnerObject = nullptr;
    struct Registration* m_pRegistration = nullptr;
    ulvo::ITracePage* m_pPage = nullptr;
    bool m_TypeKnown = false;
};

// ---- registration of a component name with the device runtime
struct Registration : ThreadHeapObject {
    int m_Uses = 0;
    CRegistratorFrame* m_pFrame = nullptr;
    CString m_Name;
};

// ---- the relay that is the component's owner
class COwnerIUDevice : public CUlvoComDevice {
public:
    explicit COwnerIUDevice(CSupervisedDevice* owner) : m_pOwnerObject(owner) {}
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override { return CUlvoComDevice::QueryInterface(iid, out); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;
    void NtfOwner_WantOpen(IUlvoUnknown* device, int* result) override;
    void NtfOwner_Opened() override;
    void NtfOwner_Initialized() override {}
    void NtfOwner_WantActivate(IUlvoUnknown* device, int* result) override;
    void NtfOwner_Hiding() override;
    void NtfOwner_Sleeping() override;
    void NtfOwner_Executing() override;
    void NtfOwner_Error() override;
    void NtfOwner_CriticalError() override;
    void NtfOwner_WantClose() override;
    void NtfOwner_Closed() override {}
    int ReleaseInner(IIUDeviceImp* inner) override;

    CSupervisedDevice* m_pOwnerObject;
};

// ---- the owner object of one device component
class CSupervisedDevice : public IUlvoUnknown, public ThreadHeapObject {
public:
    CSupervisedDevice(CRegistratorFrame* frame, const CDescribeOfIUDevice& record);
    virtual ~CSupervisedDevice();

    int AddRef() override { return ++m_Refs; }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    // From any thread: posts the release to the frame.
    int Release() override;
    // On the supervisor's thread: one reference less, deleted at 0.
    void ReleaseDirect();

    // Finds the device's owner object or makes one (when `create`); a reference for the caller.
    static CSupervisedDevice* FindOrCreate(CRegistratorFrame* frame, const CDescribeOfIUDevice& record, bool create);
    int CreateComponent();
    int CreateAndOpen();
    int Open();
    int Activate();
    // The component's interface `iid`, this object answered for it (one reference added).
    bool QueryForLookup(const ULVOIID& iid, IUlvoUnknown** out);
    void ReleaseInner();
    void OnOpenedReport();

    std::atomic<int> m_Refs{0};
    CString m_Component;
    int m_Opened = 0;
    COwnerIUDevice m_Relay;
    CRegistratorFrame* m_pFrame;
    Registration* m_pRegistration = nullptr;
    std::atomic<unsigned> m_OpeningThread{0};
    CGID_IUDevice m_Gid;
    // The notification text is the component name once the device reported that it opened; it is
    // set on the device's thread and read on the supervisor's.
    std::atomic<bool> m_NotifyTextSet{false};
    CString NotifyText() const { return m_NotifyTextSet.load() ? m_Component : CString(); }
};

// Answers of the sent owner messages.
struct WishRequest {
    CGID_IUDevice gid;
    IUlvoUnknown* caller = nullptr;
    int answer = 0;
};
struct LookupRequest {
    CGID_IUDevice asker;        // empty when the runtime asks
    ULVOIID iid{0};
    IUlvoUnknown** answers = nullptr;
    unsigned* count = nullptr;
    ISelectorDevice* selector = nullptr;
    int result = 0;
};

// ---- the frame
class CRegistratorFrame final : public IExternCreatorDevice, public ThreadHeapObject {
public:
    CRegistratorFrame(CRegistratorThread* thread, ControlBlock* block);
    ~CRegistratorFrame();

    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCreate(HWND hwnd);
    void OnInitialise();
    void OnTimer();
    void OnShutdown();
    void OnShutdownStep(WPARAM step);
    void OnDestroy();
    void PostToDataServer(LPARAM code);

    // List and subscriptions.
    void OnListDevAdd(WPARAM word, LPARAM index);
    void OnListDevChg(WPARAM word, LPARAM index);
    void OnListDevDel(WPARAM word, LPARAM index);
    void ApplyFilter();
    bool IsSyncRelay(const CDescribeOfIUDevice& r) const;
    void EnsureSupervision(const CGID_IUDevice& gid);
    void DeleteSupervision(const CGID_IUDevice& gid);
    CIOParameter* FindSupervision(const CGID_IUDevice& gid);
    bool IsSupervised(const CIOParameter* object) const;

    // Queues.
    bool QueueStart(CIOParameter* object);
    void QueueStop(CIOParameter* object);
    void LeaveStart(CIOParameter* object);
    void LeaveStop(CIOParameter* object);
    void OnStartNext();
    void OnStopQueued();
    void StartQueueContinue();
    void StopStarting();
    // False once the shut-down has begun.
    bool StartsAllowed() const { return !m_NoMoreStarts; }
    // True once the device list's first fill has been handled (the records the station started
    // with): a device record enabled (or made) from then on was turned on while the station runs.
    // It does not wait for the first tick: ticks come only when no message waits, and a station
    // still starting its devices (a start queue, a slow device) may hold them off for long while
    // a tool is already asked for.
    bool StationRunning() const { return m_StationRunning; }

    // Owner objects (the frame's IOwnerUlvoComDevice and IOwnerCLSID).
    void OwnerWantOpen(CSupervisedDevice* owner, IUlvoUnknown* caller, int* answer);
    void OwnerNotify(CSupervisedDevice* owner, LPARAM code);
    void OwnerWantActivate(CSupervisedDevice* owner, IUlvoUnknown* caller, int* answer);
    int OwnerMayDelete(CSupervisedDevice* owner);
    int OwnerQueryInterface(CSupervisedDevice* owner, const ULVOIID& iid, IUlvoUnknown** out, unsigned* count,
                            ISelectorDevice* selector);
    void OwnerPublish(CSupervisedDevice* owner, std::int32_t code);
    void OwnerAdd(CSupervisedDevice* owner);
    void OwnerRemove(CSupervisedDevice* owner);
    int Register(Registration*& out, const CString& name);
    void Unregister(Registration*& registration);

    // IExternCreatorDevice: the runtime's lookup of running devices.
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override;

    // Sent messages from owner objects and the data server.
    LRESULT OnDeviceQueryInterface(LookupRequest* request);
    LRESULT OnDeviceQueryWantOpen(WishRequest* request);
    LRESULT OnDeviceQueryWantActivate(WishRequest* request);
    LRESULT OnDeviceQuery(WPARAM iid, LPARAM query);
    LRESULT CloseTools();
    void OnCloseToolsStep(WPARAM counter);

    bool WindowAlive() const;
    HWND Window() const { return m_hWnd.load(); }

    std::atomic<HWND> m_hWnd{nullptr};
    IUlvoServerData* m_pServer = nullptr;
    bool m_StationRunning = false;
    CRegistratorThread* m_pThread;
    ControlBlock* m_pBlock;
    UINT_PTR m_Saved[4] = {};
    std::map<DWORD, CIOParameter*> m_Devices;
    CListDevice* m_pList = nullptr;
    std::map<std::int32_t, std::set<CIOParameter*>> m_StartQueue;
    std::map<std::int32_t, std::set<CIOParameter*>> m_StopQueue;
    std::map<DWORD, CSupervisedDevice*> m_Owners;
    std::map<CString, Registration*> m_Registrations;
    bool m_StartActive = false;
    bool m_StopActive = false;
    // Set when the shut-down begins (the data server's closing of the tools, or Release): from
    // then on no device is started, whatever asks for it (start queue, ticks, commands, records).
    bool m_NoMoreStarts = false;
    CPStation* m_pStation = nullptr;
    CFilterEnableDevice* m_pFilter = nullptr;
    int m_CloseToolsCounter = -1;
};

// The frame of the running supervisor (null while none), for the owner objects.
extern std::atomic<CRegistratorFrame*> g_Frame;

// Trace helpers: the supervisor's thread page and the common page.
void traceThread(const char* text, ulvo::TraceColor color);
void traceCommon(const char* text, ulvo::TraceColor color);
constexpr ulvo::TraceColor rgb(unsigned r, unsigned g, unsigned b) { return ulvo::TraceColor(r | g << 8 | b << 16); }

} // namespace devicesupervisor
