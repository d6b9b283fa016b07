#include "dataserver/supervision/serversulvo.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/historyclient.h"
#include "dataserver/net/linkrecord.h"
#include "dataserver/net/netconnection.h"
#include "dataserver/net/netmessages.h"
#include "dataserver/net/nettrace.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/net/proxyrecords.h"
#include "dataserver/net/serverreg.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/inputaddress.h"
#include "dataserver/supervision/recorditems.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/servicepointworker.h"
#include "dataserver/supervision/stationlinks.h"
#include "dataserver/supervision/treeobject.h"
#include "history/assembler/assembler.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"
#include "runtime/environment/cmdkeys.h"

#include <QCoreApplication>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

using runtime::detail::cp1251;

constexpr auto kAllClosed = cp1251(u8"Все закрыто.");
constexpr auto kStoreFailed = cp1251(u8"Хранилище записей не открыто: ");
constexpr auto kEnumerated = cp1251(u8"перечисление списка параметров(%d) за %lu мс");
constexpr auto kDismantled = cp1251(u8"демонтаж параметров за %lu мс");
constexpr auto kNotFreed = cp1251(u8"Не освобождено блоков в куче %s: %ld");
constexpr auto kSupervisorNotReleased = cp1251(u8"Менеджер устройств не выгружен");
constexpr auto kSupervisorNotCreated = cp1251(u8"...менеджер устройств не создан");
constexpr auto kSupervisorFails = cp1251(u8"Устройство %s \nработает с ошибками и будет выгружено");
constexpr auto kCaption = cp1251(u8"УЛВО");
constexpr auto kPostFailed = cp1251(u8"Сообщение CContextCtrl::Post отправить не удалось.");
constexpr auto kSendFailed = cp1251(u8"Сообщение CContextCtrl::Send отправить не удалось.");
constexpr auto kRelayNotLoaded = cp1251(u8"Сервис управления профилем не загружен.");
constexpr auto kRelayNotStarted = cp1251(u8"Сервис управления профилем не запущен.");
constexpr auto kRelayStarted = cp1251(u8"Сервис управления профилем запущен.");
constexpr auto kRelayUnloaded = cp1251(u8"Сервис управления профилем выгружен.");
constexpr auto kRelayOptions = "/Device=SyncRelay /master=serverconfig /trace=1";

// How long a synchronous request to the supervisor's frame may take (it closes the user tools
// within 10 s of the time scale) before the window gives up on it.
constexpr DWORD kSupervisorSendLimit = 60000;

constexpr ulvo::TraceColor kInfo = nettrace::kGreen;

void traceCommon(const char* text, ulvo::TraceColor color = kInfo) { nettrace::Common(text, color); }

// The connection object the store made for a connection record, or null.
CStoreConnectionObject* connectionOf(CDescribe* rec)
{
    DescribeRecordBlock* block = GetRecordBlock(rec);
    return block ? static_cast<CStoreConnectionObject*>(block->runtime[0]) : nullptr;
}

template <std::size_t N>
std::string fieldString(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

// Whether the interface-device record is the synchronisation service's: its component name, or
// its option "device" (name and option text joined by a blank).
bool isSyncRelayRecord(const CDescribeOfIUDevice& r)
{
    const char* relay = project::const_SyncRelay();
    if (fieldString(r.nameDevice) == relay)
        return true;
    const std::string options = fieldString(r.localOptions) + " " + fieldString(r.globalOptions);
    CString device;
    return GetValueString(options.c_str(), "device", device) && device == relay;
}

// A device found by the history search: its history-assembler interface and the lookup's answer
// it was taken from, one reference each. The answer is kept as long as the interface: the device
// supervisor answers with an owner object whose owner part counts no reference of its own and
// which, made for the lookup, may hold the only link between the device and its owner; released at
// once, it could end on the supervisor's thread while the interface still reaches the device, which
// would then call an owner that is gone.
class FoundAssembler final : public IHistoryAssembler {
public:
    FoundAssembler(IUlvoUnknown* device, IUlvoUnknown* answer) : m_device(device), m_answer(answer) {}
    int ConnectClient(IHistoryAssemblerClient* client) override
    {
        return static_cast<historyassembler::IHistoryAssemblerDevice*>(m_device)->ConnectClient(client);
    }
    void Release() override
    {
        // The interface first, then the answer it came from.
        m_device->Release();
        m_answer->Release();
        delete this;
    }

private:
    IUlvoUnknown* m_device;
    IUlvoUnknown* m_answer;
};

// The history search through the manager context: the running devices that serve the assembler's
// interface, asked of the supervisor's frame that the context names at this moment.
IHistoryAssembler* searchAssembler(const devicesupervisor::ControlBlock* context)
{
    const HWND window = reinterpret_cast<HWND>(devicesupervisor::ReadWord(*context, 0));
    const UINT base = static_cast<UINT>(devicesupervisor::ReadWord(*context, 1));
    if (!window || base != devicesupervisor::kFrameBase || !IsWindow(window))
        return nullptr;
    constexpr unsigned kRoom = 20;
    IUlvoUnknown* answers[kRoom] = {};
    unsigned count = kRoom;
    devicesupervisor::DeviceQuery query{answers, &count, nullptr};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(window, devicesupervisor::kDeviceQuery, historyassembler::kHistoryAssemblerId,
                             reinterpret_cast<LPARAM>(&query), SMTO_NORMAL, win::scaled(kSupervisorSendLimit), &result)) {
        nettrace::Common((std::string(kSendFailed.data()) + TranslateApiError(GetLastError()).GetString()).c_str(),
                         nettrace::kError);
        return nullptr;
    }
    IUlvoUnknown* found = nullptr;
    IUlvoUnknown* foundAnswer = nullptr;
    for (unsigned i = 0; i < std::min(count, kRoom); ++i) {
        if (!answers[i])
            continue;
        IUlvoUnknown* owner = nullptr;
        IUlvoUnknown* device = nullptr;
        if (!found && answers[i]->QueryInterface(ULVOIID{IID_IOwnerIUDeviceNumber}, &owner) && owner &&
            answers[i]->QueryInterface(ULVOIID{historyassembler::kHistoryAssemblerId}, &device) && device) {
            found = std::exchange(device, nullptr);
            foundAnswer = std::exchange(answers[i], nullptr);
        }
        if (device)
            device->Release();
        if (owner)
            owner->Release();
        if (answers[i])
            answers[i]->Release();
    }
    return found ? new FoundAssembler(found, foundAnswer) : nullptr;
}

bool isStartedConnection(const CDescribe* rec)
{
    if (rec->typeDescribe != IDI_EDescribeOfComputer || !(rec->status & CDescribe::StatusEnableWork))
        return false;
    const std::int32_t kind = static_cast<const CDescribeOfComputer*>(rec)->type;
    return kind == CDescribeOfComputer::KindListener || kind == CDescribeOfComputer::KindOutgoing;
}

} // namespace

// The loader that a consumer's request for a far station's parameter reaches; read and written
// under the store lock, so that it is not closed while a request uses it.
static CRuntimeObjectLoader* gRequestLoader = nullptr;

// ---- the window

void CServersUlvoWnd::QueryService(CTreeObjectNode* node)
{
    if (!node)
        return;
    if (node->GetKind() == CTreeObjectNode::KindParameter) {
        // Store lock before the loader's and the tree's, as everywhere.
        CStoreLockGuard hold;
        if (gRequestLoader)
            gRequestLoader->ServeParameter(node->Id());
    }
    NetQueryService(node);
}

// The loader hears every record change; a change of the synchronisation service's record is also
// told to the window, which starts or unloads the service.
class CServersUlvoWnd::RecordsObserver final : public IRuntimeRecordsObserver {
public:
    RecordsObserver(IRuntimeRecordsObserver& loader, HWND window) : m_loader(loader), m_window(window) {}
    void OnRecordAdded(int kind, DWORD id, CDescribe* record) override
    {
        m_loader.OnRecordAdded(kind, id, record);
        if (kind == RecordInput)
            PostMessageA(m_window, SrvMsgInputChg, id, 0);
        if (kind == RecordStation)
            PostMessageA(m_window, SrvMsgStationChg, id, 0);
        if (kind == RecordConnection)
            PostMessageA(m_window, SrvMsgConnectionChg, id, 0);
    }
    void OnRecordChanged(int kind, DWORD id, CDescribe* record) override
    {
        m_loader.OnRecordChanged(kind, id, record);
        if (kind == RecordIUDevice && record && record->typeDescribe == IDI_EDescribeOfIUDevice &&
            isSyncRelayRecord(*static_cast<CDescribeOfIUDevice*>(record)))
            PostMessageA(m_window, SrvMsgIUDeviceChg, id, 0);
        if (kind == RecordInput)
            PostMessageA(m_window, SrvMsgInputChg, id, 0);
        if (kind == RecordStation)
            PostMessageA(m_window, SrvMsgStationChg, id, 0);
        if (kind == RecordConnection)
            PostMessageA(m_window, SrvMsgConnectionChg, id, 0);
    }
    void OnRecordRemoved(int kind, DWORD id, CDescribe* record) override
    {
        m_loader.OnRecordRemoved(kind, id, record);
        if (kind == RecordConnection)
            PostMessageA(m_window, SrvMsgConnectionChg, id, 0);
    }

private:
    IRuntimeRecordsObserver& m_loader;
    HWND m_window;
};

CServersUlvoWnd::CServersUlvoWnd(CServersUlvoThread& thread)
    : m_thread(thread), m_servicePoint(std::make_unique<CServicePointWorker>())
{
    m_servicePoint->SetListSource([this](const CGID_List& list) { return GetList(list); });
}

CServersUlvoWnd::~CServersUlvoWnd()
{
    CloseServer();
    // The heaps that live as long as the main window; whatever is left in them is a leak.
    for (auto [heap, name] : {std::pair{&ItemHeap(), "items"}, std::pair{&ExchangeBufferHeap(), "exchange"},
                              std::pair{&ListEntryHeap(), "entries"}}) {
        if (const long live = heap->LiveBlocks()) {
            char line[160];
            std::snprintf(line, sizeof line, kNotFreed.data(), name, live);
            traceCommon(line, nettrace::kError);
        }
        heap->Destroy();
    }
}

CInterListItem* CServersUlvoWnd::GetList(const CGID_List& list) const
{
    return m_store ? m_store->FindList(list) : nullptr;
}

LRESULT CServersUlvoWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A handler's failure is reported under its name; the window goes on with the next message.
    auto guarded = [](const char* handler, auto&& work) {
        try {
            work();
        } catch (...) {
            ReportUlvoError("exception", handler, 1);
        }
    };
    switch (message) {
    case WM_CREATE: OnCreate(); return 0;
    case NetMsgStart: OnStart(); return 0;
    case SrvMsgBuilt:
        if (static_cast<LONG_PTR>(wParam) == -1)
            OnBuilt();
        else
            ++m_openLinks;
        return 0;
    case SrvMsgSupervisor:
        guarded("CServersUlvoWnd::OnSupervisor", [&] { OnSupervisor(wParam, lParam); });
        return 0;
    case SrvMsgIUDeviceChg:
        guarded("CServersUlvoWnd::OnIUDeviceChg", [&] { OnIUDeviceChanged(static_cast<DWORD>(wParam)); });
        return 0;
    case SrvMsgInputChg:
        guarded("CServersUlvoWnd::OnInputChg", [&] { OnInputChanged(static_cast<DWORD>(wParam)); });
        return 0;
    case SrvMsgStationChg:
        guarded("CServersUlvoWnd::OnStationChg", [&] { OnStationChanged(static_cast<DWORD>(wParam)); });
        return 0;
    case SrvMsgConnectionChg:
        guarded("CServersUlvoWnd::OnConnectionChg", [&] { StartStopConnections(); });
        return 0;
    case NetMsgStop: OnStop(); return 0;
    case NetMsgEnded: OnLinkEnded(); return 0;
    case WM_TIMER:
        if (wParam == SrvTimerHousekeep)
            OnHousekeep();
        else if (wParam == SrvTimerService)
            OnServiceTick();
        return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    default: return Default(message, wParam, lParam);
    }
}

void CServersUlvoWnd::OnCreate()
{
    SetTimer(Handle(), SrvTimerHousekeep, 5000, nullptr);
    SetTimer(Handle(), SrvTimerService, 1000, nullptr);
}

void CServersUlvoWnd::OnStart()
{
    // A server started again in the same process: the flag of the previous one's shut-down no
    // longer holds.
    SetDataServerClosing(false);
    // A project that has not migrated its lists to the synchronisation service asks for it, and
    // asks again after a restart while the migration asked for earlier is not yet made (1 or 2).
    if (project::GetMigrationTospRelay() < 3) {
        m_servicePoint->MigrationPending = 1;
        project::SetMigrationTospRelay(2);
    } else {
        m_servicePoint->MigrationPending = 0;
    }
    try {
        m_servicePoint->Connect();
    } catch (...) {
        ReportUlvoError("exception", "CServicePointWorker::Connect", 1);
    }
    try {
        BuildServer();
    } catch (...) {
        ReportUlvoError("exception", "CServersUlvoWnd::OnStart", 1);
    }
    // Whatever the outcome the starter is released.
    Post(SrvMsgBuilt, static_cast<WPARAM>(-1));
}

bool CServersUlvoWnd::BuildServer()
{
    ItemHeap().Create();
    ExchangeBufferHeap().Create();
    ListEntryHeap().Create();
    EnsureNotificationHeaps();
    m_tree = std::make_unique<CTreeObject>();

    std::string reason;
    m_store = CRecordStore::Open(StoreDurability::Full, &reason);
    if (!m_store) {
        traceCommon((std::string(kStoreFailed.data()) + reason).c_str(), nettrace::kError);
        m_tree.reset();
        return false;
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_ABOVE_NORMAL);
    m_registrators = m_store->FindList(CGID_List::GetGID_ListOfRegistrator());
    if (m_thread.ServerEvent())
        SetEvent(m_thread.ServerEvent());

    // The runtime objects of the records; far-station parameters are made when a consumer asks for
    // them (or at their first change) and served by the links.
    SetParameterServiceHook(&CServersUlvoWnd::QueryService);
    SetProxyHistorySource(&HistoryAssemblerClient());
    SetProxyServicePointHistory(&ServicePointHistory());
    m_lists = std::make_unique<CProxyListSource>();
    SetExternListSource(m_lists.get());
    m_records = std::make_unique<CProxyRuntimeRecords>();
    SetRuntimeRecords(m_records.get());
    m_loader = std::make_unique<CRuntimeObjectLoader>(*m_records, *m_tree);
    m_observer = std::make_unique<RecordsObserver>(*m_loader, Handle());
    m_records->SetObserver(m_observer.get());
    {
        CStoreLockGuard hold;
        gRequestLoader = m_loader.get();
    }
    const ULONGLONG began = GetTickCount64();
    int parameters = 0;
    m_records->ForEachRecord(RecordParameter, [&](DWORD, CDescribe*) { ++parameters; });
    // This station's settings first: the parameters' own alarm options apply only while its
    // alarm switch is off.
    ApplyOwnStationSettings();
    {
        CStoreLockGuard hold; // the runtime records' order: store lock, then the loader's
        m_loader->LoadAll();
    }
    char line[160];
    std::snprintf(line, sizeof line, kEnumerated.data(), parameters, static_cast<unsigned long>(GetTickCount64() - began));
    traceCommon(line);
    UpdateAddressTexts();

    // The links: this station's listener and the links to far servers, which tell this window of
    // their starts and ends.
    SetNetSupervisorWindow(Handle());
    KeepConnections();
    return true;
}

void CServersUlvoWnd::KeepConnections()
{
    if (!m_store || !m_registrators || m_closing || m_stopping)
        return;
    if (CInterListItem* stations = m_store->FindList(CGID_List::GetGID_ListOfStation())) {
        KeepConnectionRecords(stations, m_registrators, m_held);
        stations->ReleaseObject();
    }
    StartStopConnections();
}

void CServersUlvoWnd::StartStopConnections()
{
    if (!m_store || !m_registrators || m_closing || m_stopping)
        return;
    std::vector<CDescribe*> start;
    std::vector<CDescribe*> stop;
    std::vector<CDescribe*> listed;
    ForEachListRecord(m_registrators, [&](CDescribe* rec) {
        // Under the store lock: the links write their records under it.
        if (rec->typeDescribe != IDI_EDescribeOfComputer)
            return;
        listed.push_back(rec);
        const bool started = std::find(m_connections.begin(), m_connections.end(), rec) != m_connections.end();
        const bool ending = std::find(m_ending.begin(), m_ending.end(), rec) != m_ending.end();
        if (isStartedConnection(rec) && !started)
            start.push_back(rec);
        else if (started && !ending && !isStartedConnection(rec))
            stop.push_back(rec);
    });
    // A record removed from the list (the window holds it still) loses its link.
    for (CDescribe* rec : m_connections)
        if (std::find(listed.begin(), listed.end(), rec) == listed.end() &&
            std::find(m_ending.begin(), m_ending.end(), rec) == m_ending.end() &&
            std::find(stop.begin(), stop.end(), rec) == stop.end())
            stop.push_back(rec);
    for (CDescribe* rec : start) {
        if (std::find(m_held.begin(), m_held.end(), rec) == m_held.end()) {
            AddRefDescribeRecord(rec);
            m_held.push_back(rec);
        }
        recordtype::CreateRuntimeObject(rec);
        recordtype::OpenRuntimeObject(rec);
        m_connections.push_back(rec);
    }
    // A link is asked to stop without waiting (its thread writes its record under the store lock)
    // and closed once it has ended.
    for (CDescribe* rec : stop) {
        if (CStoreConnectionObject* c = connectionOf(rec))
            c->Stop(0);
        m_ending.push_back(rec);
    }
    EndStoppedConnections();
}

void CServersUlvoWnd::EndStoppedConnections()
{
    bool closed = false;
    for (auto it = m_ending.begin(); it != m_ending.end();) {
        CDescribe* rec = *it;
        CStoreConnectionObject* c = connectionOf(rec);
        if (c && !c->Stop(0)) {
            ++it;
            continue;
        }
        recordtype::CloseConnection(rec);
        m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), rec), m_connections.end());
        it = m_ending.erase(it);
        closed = true;
    }
    // A record enabled again while its link was ending starts anew.
    if (closed && !m_closing && !m_stopping)
        Post(SrvMsgConnectionChg);
}

void CServersUlvoWnd::OnBuilt()
{
    m_built = true;
    if (m_store && m_registrators && !m_closing && components::SyncRelayMode() != 0) {
        // The views first: the session's answer subscribes them.
        m_servicePoint->WSP_OpenListOfFolder();
        m_servicePoint->WSP_OpenListOfStation();
        m_servicePoint->WSP_OpenListOfParameter();
        m_servicePoint->QuerySession();
    }
    // The devices only on a store: they run on its records.
    if (m_store && m_registrators && !m_closing) {
        try {
            StartSyncRelay();
        } catch (...) {
            ReportUlvoError("exception", "CServersUlvoWnd::StartSyncRelay", 1);
        }
        try {
            StartSupervisor();
        } catch (...) {
            ReportUlvoError("exception", "CServersUlvoWnd::StartSupervisor", 1);
        }
    }
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    m_thread.SignalStarted();
}

void CServersUlvoWnd::StartSyncRelay()
{
    const unsigned mode = components::SyncRelayMode();
    const unsigned own = CGID_UserUlvo::sm_pInfoThis ? static_cast<unsigned>(CGID_UserUlvo::sm_pInfoThis->Ид) : 0;
    if (!(mode == 2 || (mode == 1 && own == 1)) || SyncRelayLoaded())
        return;
    // The service's record, when the project has one, says whether it may run and is the one it
    // runs with; otherwise it runs with a record of its own.
    CDescribeOfIUDevice* record = nullptr;
    CInterListItem* devices = m_store->FindList(CGID_List::GetGID_ListOfIUDevice());
    if (devices)
        ForEachListRecord(devices, [&](CDescribe* rec) {
            if (!record && rec->typeDescribe == IDI_EDescribeOfIUDevice &&
                isSyncRelayRecord(*static_cast<CDescribeOfIUDevice*>(rec)))
                record = static_cast<CDescribeOfIUDevice*>(rec);
        });
    bool wanted = true;
    if (record) {
        CStoreLockGuard hold;
        wanted = record->isEnableWork() && record->isEnableExecute != 0;
    }
    if (!wanted) {
        traceCommon(kRelayNotLoaded.data(), nettrace::kError);
        if (devices)
            devices->ReleaseObject();
        return;
    }
    auto library = std::make_unique<CDllDevice>();
    if (!library->Create(project::const_SyncRelay(), nullptr, nullptr, static_cast<EDirectReport>(3))) {
        traceCommon(kRelayNotLoaded.data(), nettrace::kError);
        if (devices)
            devices->ReleaseObject();
        return;
    }
    UlvoRegister(project::const_SyncRelay());
    auto outer = std::make_unique<CUlvoComDevice>(CUlvoComDevice::Flavor::Core);
    {
        CStoreLockGuard hold;
        if (record) {
            std::memcpy(&outer->Describe(), record, sizeof(CDescribeOfIUDevice));
        } else {
            std::snprintf(outer->Describe().name, sizeof outer->Describe().name, "%.79s", project::const_SyncRelay());
            std::snprintf(outer->Describe().globalOptions, sizeof outer->Describe().globalOptions, "%.511s", kRelayOptions);
        }
    }
    if (!outer->OpenInner(project::const_SyncRelay())) {
        traceCommon(kRelayNotStarted.data(), nettrace::kError);
        outer.reset();
        library->Release(1);
        if (devices)
            devices->ReleaseObject();
        return;
    }
    m_syncRelay = std::move(library);
    m_syncRelayOuter = std::move(outer);
    m_syncRelayLoaded = true;
    if (record && devices) {
        devices->Lock();
        record->status |= CDescribe::StatusWork;
        devices->CommitRecord(record, 1);
        devices->Unlock();
    }
    if (devices)
        devices->ReleaseObject();
    traceCommon(kRelayStarted.data(), nettrace::kCyan);
}

// The synchronisation service's record changed: the service runs with it while it is enabled and
// its start permission set, and is unloaded otherwise.
void CServersUlvoWnd::OnIUDeviceChanged(DWORD id)
{
    if (!m_store || !m_built || m_closing)
        return;
    bool wanted = false;
    {
        CStoreLockGuard hold;
        auto* record = static_cast<CDescribeOfIUDevice*>(CRecordStore::FindObject(id, 3));
        if (!record || record->typeDescribe != IDI_EDescribeOfIUDevice || !isSyncRelayRecord(*record))
            return;
        wanted = record->isEnableWork() && record->isEnableExecute != 0;
    }
    if (wanted)
        StartSyncRelay();
    else
        StopSyncRelay();
}

void CServersUlvoWnd::OnStationChanged(DWORD number)
{
    if (!m_store || !m_records || m_closing)
        return;
    if (number == ThisStation())
        ApplyOwnStationSettings();
    KeepConnections();
}

void CServersUlvoWnd::ApplyOwnStationSettings()
{
    if (!m_records || !m_tree)
        return;
    StationCopyOptions copy;
    CDescribeOfStation* station = nullptr;
    {
        CStoreLockGuard hold;
        CDescribe* found = m_records->FindRecord(RecordStation, ThisStation());
        if (!found || found->typeDescribe != IDI_EDescribeOfStation)
            return;
        station = static_cast<CDescribeOfStation*>(found);
        if (ApplyStationSettings(station, *m_tree, m_built, &copy))
            m_records->WriteRecord(station);
    }
    // Also the record made while the server runs (a new project's): it is marked as it comes.
    MarkOwnStationWorking(true);
    // Without any copy option the migration has nothing to do.
    if (!copy.copy.empty() || !copy.registrators.empty() || !copy.clients.empty())
        m_servicePoint->RunMigrationTospRelay(copy.copy.c_str(), copy.registrators.c_str(), copy.clients.c_str(),
                                              station);
}

void CServersUlvoWnd::MarkOwnStationWorking(bool working)
{
    if (!m_records || (working && m_closing))
        return;
    CStoreLockGuard hold;
    CDescribe* found = m_records->FindRecord(RecordStation, ThisStation());
    if (!found || found->typeDescribe != IDI_EDescribeOfStation || ((found->status & CDescribe::StatusWork) != 0) == working)
        return;
    found->SetStatusBit(CDescribe::StatusWork, working);
    m_records->WriteRecord(found);
}

void CServersUlvoWnd::UpdateAddressTexts()
{
    if (!m_records)
        return;
    std::vector<DWORD> addresses;
    m_records->ForEachRecord(RecordInput, [&](DWORD id, CDescribe*) { addresses.push_back(id); });
    for (DWORD id : addresses)
        OnInputChanged(id);
}

void CServersUlvoWnd::OnInputChanged(DWORD address)
{
    if (!m_store || !m_records || !m_loader || m_closing)
        return;
    CGID_Input at;
    at.AsRef() = address;
    if (at.GetIdInput() != 0xFFFF) {
        UpdateInputParameterAddress(address);
        return;
    }
    if (at.GetIdModule() != 0xFF) {
        // A module's delete command runs when the module is added and when it changes.
        CStoreLockGuard hold;
        CDescribe* found = m_records->FindRecord(RecordInput, address);
        if (found && found->typeDescribe == IDI_EDescribeOfModul)
            RunModuleDeleteCommand(static_cast<CDescribeOfModul*>(found),
                                   [this](DWORD module) { m_loader->Release(RecordInput, module); });
    }
    // A complex's or module's diagnostic parameter gets its text once the runtime object is made,
    // and keeps it while the record changes.
    if (m_loader->ObjectOf(RecordInput, address))
        UpdateDiagnosticParameterAddress(address);
}

void CServersUlvoWnd::StopSyncRelay()
{
    // Closing the service serves this window's messages meanwhile, among them another change of
    // its record: the service is taken from the members first, so a nested stop finds none.
    std::unique_ptr<CDllDevice> library = std::move(m_syncRelay);
    std::unique_ptr<CUlvoComDevice> outer = std::move(m_syncRelayOuter);
    if (!library)
        return;
    if (outer) {
        outer->CloseInner();
        outer->ReleaseInnerDevice();
        outer.reset();
    }
    if (library->IsCreate())
        library->Release(1);
    library.reset();
    m_syncRelayLoaded = false;
    if (!m_closing)
        traceCommon(kRelayUnloaded.data());
}

void CServersUlvoWnd::StartSupervisor()
{
    if (SupervisorLoaded())
        return;
    m_context.words[0] = reinterpret_cast<UINT_PTR>(Handle());
    m_context.words[1] = SrvMsgSupervisor;
    m_context.words[2] = reinterpret_cast<UINT_PTR>(&m_context);
    m_context.words[3] = 0;
    m_supervisor = std::make_unique<CDllDevice>();
    if (!m_supervisor->Create("DeviceSupervisor", reinterpret_cast<CContextParentCtrl*>(&m_context), nullptr,
                              static_cast<EDirectReport>(3))) {
        traceCommon(kSupervisorNotCreated.data(), nettrace::kError);
        m_supervisor.reset();
        m_context = {};
        return;
    }
    m_supervisorLoaded = true;
    // History requests find the assembler among the devices the supervisor runs.
    const devicesupervisor::ControlBlock* context = &m_context;
    SetHistoryAssemblerSearch([context] { return searchAssembler(context); });
}

// Unloads the supervisor, which first stops every device it started; true when it is gone.
bool CServersUlvoWnd::ReleaseSupervisor()
{
    if (!m_supervisor)
        return true;
    SetHistoryAssemblerSearch(nullptr);
    HistoryAssemblerClient().CloseHistoryAssemblerServer();
    if (m_supervisor->IsCreate() && !m_supervisor->Release(1))
        return false;
    m_supervisor.reset();
    m_supervisorLoaded = false;
    m_context = {};
    return true;
}

void CServersUlvoWnd::OnSupervisor(WPARAM context, LPARAM code)
{
    if (context != reinterpret_cast<WPARAM>(&m_context) || !m_supervisor)
        return;
    switch (code) {
    case SupervisorWantsClose:
        ReleaseSupervisor();
        m_servicePoint->Disconnect();
        return;
    case SupervisorCreated: {
        // The frame has written its window and base message: it begins once told to.
        const HWND frame = reinterpret_cast<HWND>(devicesupervisor::ReadWord(m_context, 0));
        if (!PostMessageA(frame, static_cast<UINT>(devicesupervisor::ReadWord(m_context, 1)) + 2, 0, 0))
            traceCommon((std::string(kPostFailed.data()) + TranslateApiError(GetLastError()).GetString()).c_str(),
                        nettrace::kError);
        return;
    }
    case SupervisorError:
    case SupervisorCritical: {
        char text[256];
        std::snprintf(text, sizeof text, kSupervisorFails.data(), m_supervisor->ShortName().GetString());
        ReleaseSupervisor();
        ReportUlvo(text, kCaption.data(), 7);
        m_servicePoint->Disconnect();
        return;
    }
    default: return;
    }
}

// Asks the supervisor, synchronously and bounded, to close the user tools before the stop.
void CServersUlvoWnd::CloseSupervisorTools()
{
    if (!SupervisorLoaded())
        return;
    const HWND frame = reinterpret_cast<HWND>(devicesupervisor::ReadWord(m_context, 0));
    if (!frame || frame == Handle() || !IsWindow(frame))
        return;
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(frame, static_cast<UINT>(devicesupervisor::ReadWord(m_context, 1)) + 4, devicesupervisor::kCloseToolsInterface, 0,
                             SMTO_NORMAL, win::scaled(kSupervisorSendLimit), &result))
        traceCommon((std::string(kSendFailed.data()) + TranslateApiError(GetLastError()).GetString()).c_str(),
                    nettrace::kError);
}

void CServersUlvoWnd::OnStop()
{
    if (m_stopping)
        return;
    m_closing = true;
    SetDataServerClosing(true);
    CloseSupervisorTools();
    m_stopping = true;
    if (LinksEnded())
        Post(NetMsgEnded, static_cast<WPARAM>(-1));
}

// Asks every link that still runs to stop (without waiting: their threads write their records
// under the store lock); true when none runs any more.
bool CServersUlvoWnd::LinksEnded()
{
    bool ended = true;
    for (CDescribe* rec : m_connections)
        if (CStoreConnectionObject* c = connectionOf(rec))
            ended = c->Stop(0) && ended;
    return ended;
}

void CServersUlvoWnd::OnLinkEnded()
{
    if (m_openLinks > 0)
        --m_openLinks;
    if (!m_stopping)
        EndStoppedConnections();
    // Also without a store (it could not be opened): the window must go for the thread to end.
    if (m_stopping && !m_destroying && LinksEnded()) {
        m_destroying = true;
        CloseServer();
        Destroy();
    }
}

void CServersUlvoWnd::OnServiceTick()
{
    if (m_servicePoint->HasRouter())
        m_servicePoint->SessionTick();
}

void CServersUlvoWnd::OnHousekeep()
{
    if (!m_servicePoint->HasRouter() && !m_stopping && !m_closing)
        m_servicePoint->Connect();
    if (!m_stopping)
        EndStoppedConnections();
    // A link that missed the stop request is asked again.
    if (m_stopping && !m_destroying && LinksEnded())
        Post(NetMsgEnded, static_cast<WPARAM>(-1));
}

void CServersUlvoWnd::CloseServer()
{
    // The service point client goes first: no answer may reach lists that are closing.
    m_servicePoint->Disconnect();
    if (!m_store)
        return;
    // The devices first: they stop while the lists and runtime objects they use still exist.
    if (!ReleaseSupervisor())
        traceCommon(kSupervisorNotReleased.data(), nettrace::kError);
    StopSyncRelay();
    // The station's record says it no longer works while the store can still write it.
    MarkOwnStationWorking(false);
    SetParameterServiceHook(nullptr);
    SetNetSupervisorWindow(nullptr);
    for (CDescribe* rec : m_connections)
        recordtype::CloseConnection(rec);
    m_connections.clear();
    m_ending.clear();
    if (m_registrators)
        for (CDescribe* rec : m_held)
            m_registrators->ReleaseRecord(rec, 0);
    m_held.clear();
    SetDataServerClosing(true);

    const ULONGLONG began = GetTickCount64();
    SetExternListSource(nullptr);
    SetProxyHistorySource(nullptr);
    SetProxyServicePointHistory(nullptr);
    // A build cut short by an exception may have stopped before any of these.
    if (m_records) {
        CStoreLockGuard hold; // a change being told (under the store lock) has ended
        m_records->SetObserver(nullptr);
    }
    m_observer.reset();
    if (m_loader) {
        CStoreLockGuard hold; // as for LoadAll: store lock, then the loader's
        if (gRequestLoader == m_loader.get())
            gRequestLoader = nullptr;
        m_loader->CloseAll();
    }
    m_loader.reset();
    char line[160];
    std::snprintf(line, sizeof line, kDismantled.data(), static_cast<unsigned long>(GetTickCount64() - began));
    traceCommon(line);
    SetRuntimeRecords(nullptr);
    m_records.reset();
    m_lists.reset();
    {
        // The nodes let go of their network proxies, which take the store lock: store lock first,
        // then the tree's, as everywhere else.
        CStoreLockGuard hold;
        m_tree.reset();
    }
    if (m_registrators) {
        m_registrators->ReleaseObject();
        m_registrators = nullptr;
    }
    // The client's list views are the store's: none outlives it.
    m_servicePoint->WSP_CloseListOfFolder();
    m_servicePoint->WSP_CloseListOfParameter();
    m_servicePoint->WSP_CloseListOfStation();
    m_store.reset();
    traceCommon(kAllClosed.data());
}

void CServersUlvoWnd::OnDestroy()
{
    KillTimer(Handle(), SrvTimerHousekeep);
    KillTimer(Handle(), SrvTimerService);
    m_servicePoint->Disconnect();
    if (NetSupervisorWindow() == Handle())
        SetNetSupervisorWindow(nullptr);
}

// ---- the thread

CServersUlvoThread::CServersUlvoThread()
    : CNetThread(NetPriorityNormal, INFINITE), m_started(CreateEventA(nullptr, TRUE, FALSE, nullptr))
{
}

CServersUlvoThread::~CServersUlvoThread()
{
    if (GetState() == 2 && !IsOwnThread())
        Close(1);
    CloseHandle(m_started);
}

int CServersUlvoThread::QueryObject(int id, void** out)
{
    if (!out)
        return 0;
    if (id == 0 || id == kInterSelf || id == kIdServersUlvoThread || id == kIdServersUlvoThreadSelf)
        return Answer(static_cast<CInterObj*>(this), out);
    return Refuse(out);
}

int CServersUlvoThread::GetList(const CGID_List& list, CInterListItem** out)
{
    if (!out)
        return 0;
    *out = GetState() == 2 && m_wnd ? m_wnd->GetList(list) : nullptr;
    return *out ? 1 : 0;
}

int CServersUlvoThread::SetServerEventState(bool set)
{
    if (!m_serverEvent)
        return 0;
    return set ? SetEvent(m_serverEvent) : ResetEvent(m_serverEvent);
}

BOOL CServersUlvoThread::InitInstance()
{
    auto* wnd = new CServersUlvoWnd(*this);
    if (!wnd->CreateHidden("ServersDataWnd")) {
        delete wnd;
        return FALSE;
    }
    m_wnd = wnd;
    SetWindow(wnd->Handle());
    const std::string name = std::string(project::GetServerHost()) + "." + project::GetNameInstance() + ".Server";
    m_serverEvent = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    wnd->Post(NetMsgStart);
    return TRUE;
}

void CServersUlvoThread::ExitInstance()
{
    delete m_wnd; // closes the server when the window did not
    m_wnd = nullptr;
    if (m_serverEvent) {
        ResetEvent(m_serverEvent);
        CloseHandle(m_serverEvent);
        m_serverEvent = nullptr;
    }
}

BOOL CServersUlvoThread::AfterStart()
{
    // The server is built, or the thread ended (no window), or the limit passed: never longer.
    const HANDLE both[2] = {m_started, ThreadHandle()};
    return WaitForMultipleObjects(2, both, FALSE, kStartLimit) == WAIT_OBJECT_0;
}

int CServersUlvoThread::OnClose(int wait)
{
    int ended = 0;
    if (wait && IsApplicationThread()) {
        // The station's devices built on Qt end on the application's thread (their last steps
        // are queued to it). A host that closes the server from that thread is not running its
        // loop meanwhile (or has left it already): its events are served here while the server
        // stops, or the stop would wait for them without end.
        ended = CNetThread::OnClose(0);
        while (!ended) {
            ServeApplicationEvents();
            ended = WaitForSingleObject(ThreadHandle(), 10) == WAIT_OBJECT_0 ? 1 : 0;
        }
    } else {
        ended = CNetThread::OnClose(wait);
    }
    if (ended)
        ResetEvent(m_started);
    return ended;
}

bool CServersUlvoThread::IsApplicationThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void CServersUlvoThread::ServeApplicationEvents()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Outside a loop the deferred deletions wait for an explicit call.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {
int createServersThread(int id, int, CDescribe*, void** out) { return CreateOnHeap<CServersUlvoThread>(id, out); }
const InterClassRegistrar kServersThread(kClassServersUlvoThread, &createServersThread);
} // namespace
