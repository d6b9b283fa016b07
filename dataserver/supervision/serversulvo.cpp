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
#include "dataserver/store/listofitem.h"
#include "dataserver/store/recordblock.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/recordtypes.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/runtimerecords.h"
#include "dataserver/supervision/stationlinks.h"
#include "dataserver/supervision/treeobject.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/describe.h"
#include "runtime/report.h"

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

constexpr ulvo::TraceColor kInfo = nettrace::kGreen;

void traceCommon(const char* text, ulvo::TraceColor color = kInfo) { nettrace::Common(text, color); }

// The connection object the store made for a connection record, or null.
CStoreConnectionObject* connectionOf(CDescribe* rec)
{
    DescribeRecordBlock* block = GetRecordBlock(rec);
    return block ? static_cast<CStoreConnectionObject*>(block->runtime[0]) : nullptr;
}

bool isStartedConnection(const CDescribe* rec)
{
    if (rec->typeDescribe != IDI_EDescribeOfComputer || !(rec->status & CDescribe::StatusEnableWork))
        return false;
    const std::int32_t kind = static_cast<const CDescribeOfComputer*>(rec)->type;
    return kind == CDescribeOfComputer::KindListener || kind == CDescribeOfComputer::KindOutgoing;
}

} // namespace

// ---- the window

CServersUlvoWnd::CServersUlvoWnd(CServersUlvoThread& thread) : m_thread(thread) {}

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
    switch (message) {
    case WM_CREATE: OnCreate(); return 0;
    case NetMsgStart: OnStart(); return 0;
    case SrvMsgBuilt:
        if (static_cast<LONG_PTR>(wParam) == -1)
            OnBuilt();
        else
            ++m_openLinks;
        return 0;
    case NetMsgStop: OnStop(); return 0;
    case NetMsgEnded: OnLinkEnded(); return 0;
    case WM_TIMER:
        if (wParam == SrvTimerHousekeep)
            OnHousekeep();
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

    // The runtime objects of the records; far-station parameters are served by the links.
    SetParameterServiceHook(&NetQueryService);
    SetProxyHistorySource(&HistoryAssemblerClient());
    m_lists = std::make_unique<CProxyListSource>();
    SetExternListSource(m_lists.get());
    m_records = std::make_unique<CProxyRuntimeRecords>();
    SetRuntimeRecords(m_records.get());
    m_loader = std::make_unique<CRuntimeObjectLoader>(*m_records, *m_tree);
    m_records->SetObserver(m_loader.get());
    const ULONGLONG began = GetTickCount64();
    int parameters = 0;
    m_records->ForEachRecord(RecordParameter, [&](DWORD, CDescribe*) { ++parameters; });
    {
        CStoreLockGuard hold; // the runtime records' order: store lock, then the loader's
        m_loader->LoadAll();
    }
    char line[160];
    std::snprintf(line, sizeof line, kEnumerated.data(), parameters, static_cast<unsigned long>(GetTickCount64() - began));
    traceCommon(line);

    // The links: this station's listener and the links to far servers, which tell this window of
    // their starts and ends.
    SetNetSupervisorWindow(Handle());
    if (m_registrators) {
        if (CInterListItem* stations = m_store->FindList(CGID_List::GetGID_ListOfStation())) {
            KeepConnectionRecords(stations, m_registrators, m_held);
            stations->ReleaseObject();
        }
        std::vector<CDescribe*> records;
        ForEachListRecord(m_registrators, [&](CDescribe* rec) {
            if (isStartedConnection(rec))
                records.push_back(rec);
        });
        for (CDescribe* rec : records) {
            if (std::find(m_held.begin(), m_held.end(), rec) == m_held.end()) {
                AddRefDescribeRecord(rec);
                m_held.push_back(rec);
            }
            recordtype::CreateRuntimeObject(rec);
            recordtype::OpenRuntimeObject(rec);
            m_connections.push_back(rec);
        }
    }
    return true;
}

void CServersUlvoWnd::OnBuilt()
{
    m_built = true;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    m_thread.SignalStarted();
}

void CServersUlvoWnd::OnStop()
{
    if (m_stopping)
        return;
    m_closing = true;
    SetDataServerClosing(true);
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
    // Also without a store (it could not be opened): the window must go for the thread to end.
    if (m_stopping && !m_destroying && LinksEnded()) {
        m_destroying = true;
        CloseServer();
        Destroy();
    }
}

void CServersUlvoWnd::OnHousekeep()
{
    // A link that missed the stop request is asked again.
    if (m_stopping && !m_destroying && LinksEnded())
        Post(NetMsgEnded, static_cast<WPARAM>(-1));
}

void CServersUlvoWnd::CloseServer()
{
    if (!m_store)
        return;
    SetParameterServiceHook(nullptr);
    SetNetSupervisorWindow(nullptr);
    for (CDescribe* rec : m_connections)
        recordtype::CloseConnection(rec);
    m_connections.clear();
    if (m_registrators)
        for (CDescribe* rec : m_held)
            m_registrators->ReleaseRecord(rec, 0);
    m_held.clear();
    SetDataServerClosing(true);

    const ULONGLONG began = GetTickCount64();
    SetExternListSource(nullptr);
    SetProxyHistorySource(nullptr);
    // A build cut short by an exception may have stopped before any of these.
    if (m_records)
        m_records->SetObserver(nullptr);
    if (m_loader) {
        CStoreLockGuard hold; // as for LoadAll: store lock, then the loader's
        m_loader->CloseAll();
    }
    m_loader.reset();
    char line[160];
    std::snprintf(line, sizeof line, kDismantled.data(), static_cast<unsigned long>(GetTickCount64() - began));
    traceCommon(line);
    SetRuntimeRecords(nullptr);
    m_records.reset();
    m_lists.reset();
    m_tree.reset();
    if (m_registrators) {
        m_registrators->ReleaseObject();
        m_registrators = nullptr;
    }
    m_store.reset();
    traceCommon(kAllClosed.data());
}

void CServersUlvoWnd::OnDestroy()
{
    KillTimer(Handle(), SrvTimerHousekeep);
    KillTimer(Handle(), SrvTimerService);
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
    const int ended = CNetThread::OnClose(wait);
    if (ended)
        ResetEvent(m_started);
    return ended;
}

namespace {
int createServersThread(int id, int, CDescribe*, void** out) { return CreateOnHeap<CServersUlvoThread>(id, out); }
const InterClassRegistrar kServersThread(kClassServersUlvoThread, &createServersThread);
} // namespace
