// StoreProxy.so: the storage proxy, an older-style device library (exports Create and Release)
// that puts a storage server on the network. One thread of its own with a hidden frame window
// opens the storage interface's UDP socket, announces this station's storage descriptions,
// relays every record that arrives to its owner as a posted message and sends what the owner
// posts back. It keeps no data; it counts requests and answers on its trace page.
//
// Threads: the owner's thread calls Create and Release and waits (bounded) for "started" and
// "stopped"; everything else runs on the proxy thread, driven by its window's messages, so the
// socket, the counters and the trace table are touched by that thread only. Records cross threads
// only as posted message parameters, and the receiver frees them.
//
// Settings (HKEY_CURRENT_USER below the project's registry path, key "StoreProxy\<N>"):
//   "Address"     the IPv4 address to listen on ("" all; default "")
//   "Port"        the UDP port to listen on and announce (0: 10000 for N = 1, else 300; below
//                 1024 a port needs privileges here, so stations set one)
//   "ConfigPort"  the port of the configuration station's storage (default 10000)
//   "Peers"       more peers allowed to send ("a.b.c.d", "a.b.c.d:port" or a host on the router,
//                 comma separated; default "")
#include "storeproxy/contextctrl.h"

#include "platform/storewire/storewire.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/filevar.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <sstream>

#define STOREPROXY_API extern "C" __attribute__((visibility("default")))

using runtime::detail::cp1251;
using namespace storeproxy;

namespace {

constexpr auto kTitle = cp1251(u8"Сетевая история");
constexpr auto kPageTitle = cp1251(u8"Прокси STG %d");
constexpr auto kRowRequests = cp1251(u8"Запросов");
constexpr auto kRowAnswers = cp1251(u8"Ответов");
constexpr auto kRowUnsent = cp1251(u8"Не отправленных ответов");
constexpr auto kRowErrors = cp1251(u8"Ошибок на ответах");
constexpr auto kRowInserts = cp1251(u8"Вставок");
constexpr auto kNoSocket = cp1251(u8"Не могу создать гнездо");
constexpr auto kException = cp1251(u8"Возникла исключительная ситуация");
constexpr auto kProxyName = cp1251(u8"Прокси хранилища");

// Messages of the proxy to itself.
constexpr UINT kStop = WM_USER + 3;        // 1027
constexpr UINT kCreateSocket = WM_USER + 4; // 1028
constexpr UINT kDestroy = WM_USER + 15;    // 1039
constexpr UINT kStarted = WM_USER + 24;    // 1048
constexpr UINT kReleaseSocket = WM_USER + 90; // 1114
// The storage interface's notifications.
constexpr UINT kSocketRead = 2025;
constexpr UINT kSocketSend = 2026;
constexpr UINT kSocketRouter = 2027;
constexpr UINT_PTR kTimerId = 10;
constexpr DWORD kWaitStart = 10000;
constexpr DWORD kWaitStop = 10000;

enum Row { RowRequests = 0, RowAnswers, RowUnsent, RowErrors, RowInserts, RowCount };

struct Settings {
    CString address;
    DWORD port = 0;
    DWORD configPort = 10000;
    CString peers;
};

Settings readSettings(DWORD number)
{
    Settings s;
    CString path;
    path.Format("%s\\StoreProxy\\%u", project::GetPathRegistry().GetString(), number);
    CRegVar reg(HKEY_CURRENT_USER, path);
    reg.m_Default = "";
    reg.SelectVar("Address");
    s.address = static_cast<const char*>(reg.m_Value);
    reg.m_Default = 0u;
    reg.SelectVar("Port");
    s.port = static_cast<unsigned>(reg.m_Value);
    reg.m_Default = 10000u;
    reg.SelectVar("ConfigPort");
    s.configPort = static_cast<unsigned>(reg.m_Value);
    reg.m_Default = "";
    reg.SelectVar("Peers");
    s.peers = static_cast<const char*>(reg.m_Value);
    return s;
}

// This station's or the configuration station's record: the runtime's copy, else the file value
// the station entry client stored.
bool stationInfo(bool self, CRegInfoStation& info)
{
    const CRegInfoStation* kept = self ? CGID_UserUlvo::sm_pInfoThis : CGID_UserUlvo::sm_pInfoConfig;
    if (kept) {
        info = *kept;
        return true;
    }
    CFileVar store;
    store.SelectTopic("CLSID_StationGate", 0);
    CString name;
    name.Format(self ? "InfoThis.%s" : "InfoConfig.%s", project::GetNameInstance());
    return store.Get(name, &info, sizeof info) != 0;
}

// A description of a storage: number, port (host order), the station's address and name.
Root::CDescSrvStorage description(DWORD number, const CRegInfoStation& station, unsigned port)
{
    Root::CDescSrvStorage d;
    d.m_Number = number;
    d.m_Family = 2;
    d.m_Port = htons(WORD(port));
    char address[sizeof station.m_Address + 1] = {};
    std::memcpy(address, station.m_Address, sizeof station.m_Address);
    TCPIP_Space::CHost host;
    host << address;
    d.m_Address = host.address() == 0xFFFFFFFFu ? 0 : host.address();
    char name[sizeof station.m_Name + 1] = {};
    std::memcpy(name, station.m_Name, sizeof station.m_Name);
    const int most = 39;
    CharXCopy(d.m_Name, name, most);
    return d;
}

class CServerThread;

class CServerFrame final : public RootUDP::SocketCallBack {
public:
    CServerFrame(CServerThread* thread, CContextParentCtrl* link);
    ~CServerFrame();

    LRESULT handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    // ---- the storage interface's callbacks
    void FireDescSrvStorage(DWORD sender, Root::CDescSrvStorage* r) override { relay(OwnerDescSrvStorage, sender, r); }
    void FireDescVault(DWORD sender, Root::CDescVault* r) override { relay(OwnerDescVault, sender, r); }
    void FireGetSegment(DWORD sender, Root::CGetSegment* r) override
    {
        count(RowRequests);
        relay(OwnerGetSegment, sender, r);
    }
    void FireGetListVault(DWORD sender, Root::CGetListVault* r) override { relay(OwnerGetListVault, sender, r); }
    void FireGetSegmentAnswer(DWORD sender, Root::CGetSegmentAnswer* r) override
    {
        count(RowInserts);
        if (!postToOwner(OwnerGetSegmentAnswer, sender, r))
            Root::Free(r);
    }
    void FireGetSegmentFail(DWORD sender, Root::CGetSegment* r, const char* text) override;
    void FireGetListVaultEof(DWORD sender, Root::CGetListVaultEof* r) override { relay(OwnerGetListVaultEof, sender, r); }
    void FireStorageOff(DWORD sender, Root::CStorageOff* r) override { relay(OwnerStorageOff, sender, r); }
    void FireChanalOpen(DWORD sender, Root::CDescSrvStorage* r) override { relay(OwnerChanalOpen, sender, r); }
    void FireChanalClose(DWORD sender, Root::CDescSrvStorage* r) override { relay(OwnerChanalClose, sender, r); }
    void FireGetSegmentRecall(DWORD sender, Root::CGetSegment* r) override;

    const CContextCtrl& owner() const { return m_Owner; }

    HWND m_hWnd = nullptr;

private:
    void onCreate(HWND hwnd);
    void onCreateSocket();
    void onTimer();
    void announce(bool registerToo);
    // Posts to the owner when it has a window and a base message; false (record not taken)
    // otherwise.
    bool postToOwner(UINT code, WPARAM word, void* record);
    template <class T>
    void relay(UINT code, DWORD sender, T* record)
    {
        if (!postToOwner(code, sender, record))
            delete record;
    }
    void count(Row row, int by = 1);
    void showCounters();
    void gidText(std::ostringstream& out, const Root::CGetSegment* r) const
    {
        out << " gid=" << (r->m_Gid & 0xFFFF) << "." << (r->m_Gid >> 16);
    }

    CServerThread* m_pThread;
    CContextParentCtrl* m_pLink;
    CContextCtrl m_Owner; // the owner's four fields
    RootUDP::CSocket m_Socket;
    ulvo::ITracePage* m_pPage = nullptr;
    ulvo::ITraceTable* m_pTable = nullptr;
    Root::CDescSrvStorage m_Registered;
    Root::CDescSrvStorage m_Announced;
    Root::CDescSrvStorage m_Config;
    Settings m_Settings;
    LONGLONG m_Counters[RowCount] = {};
    UINT_PTR m_Timer = 0;
    unsigned m_Ticks = 0;
};

class CServerThread {
public:
    explicit CServerThread(CContextParentCtrl* link) : m_pLink(link)
    {
        m_hStarted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_hStopped = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    }
    ~CServerThread()
    {
        for (HANDLE h : {m_hStarted, m_hStopped, m_hThread})
            if (h)
                CloseHandle(h);
    }

    bool start()
    {
        DWORD id = 0;
        m_hThread = CreateThread(nullptr, 0, &CServerThread::run, this, CREATE_SUSPENDED, &id);
        if (!m_hThread)
            return false;
        SetThreadPriority(m_hThread, THREAD_PRIORITY_NORMAL);
        ResetEvent(m_hStarted);
        ResumeThread(m_hThread);
        HANDLE handles[2] = {m_hStarted, m_hThread};
        return WaitForMultipleObjects(2, handles, FALSE, kWaitStart) == WAIT_OBJECT_0;
    }

    // Asks the frame to stop and waits for it (bounded); then for the thread's end.
    void stop()
    {
        if (HWND hwnd = m_hFrameWindow.load(); hwnd && PostMessageA(hwnd, kStop, 0, 0)) {
            HANDLE handles[2] = {m_hStopped, m_hThread};
            WaitForMultipleObjects(2, handles, FALSE, kWaitStop);
            Sleep(100);
        }
        if (m_hThread)
            WaitForSingleObject(m_hThread, kWaitStop);
    }

    static DWORD run(LPVOID self);

    CContextParentCtrl* m_pLink;
    HANDLE m_hThread = nullptr;
    HANDLE m_hStarted = nullptr;
    HANDLE m_hStopped = nullptr;
    std::atomic<HWND> m_hFrameWindow{nullptr};
};

LRESULT CALLBACK frameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (auto* frame = reinterpret_cast<CServerFrame*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
        return frame->handle(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr const char* kFrameClass = "UlvoStoreProxyFrame";

DWORD CServerThread::run(LPVOID self)
{
    auto* thread = static_cast<CServerThread*>(self);
    // The class is this load's: a class left by an earlier load of the library (unloaded since)
    // would call a procedure that is no longer there.
    UnregisterClassA(kFrameClass, nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = frameProc;
    wc.lpszClassName = kFrameClass;
    RegisterClassExA(&wc);
    auto* frame = new CServerFrame(thread, thread->m_pLink);
    HWND hwnd = CreateWindowExA(0, kFrameClass, kTitle.data(), WS_OVERLAPPEDWINDOW, 30, 30, 370 - 30, 130 - 30, nullptr,
                                nullptr, nullptr, frame);
    if (!hwnd) {
        delete frame;
        UnregisterClassA(kFrameClass, nullptr);
        SetEvent(thread->m_hStopped);
        return 0;
    }
    thread->m_hFrameWindow = hwnd;
    int exitCode = 0;
    try {
        MSG m;
        BOOL r;
        while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0)
            DispatchMessageA(&m);
        exitCode = r == 0 ? int(m.wParam) : -1;
    } catch (...) {
        try {
            const CContextCtrl& owner = frame->owner();
            owner.Post(OwnerError, owner.m_Cookie, 7);
            ReportUlvoError(kException.data(), kProxyName.data(), 4);
        } catch (...) {
        }
        if (IsWindow(hwnd))
            DestroyWindow(hwnd);
        exitCode = -1;
    }
    thread->m_hFrameWindow = nullptr;
    delete frame;
    UnregisterClassA(kFrameClass, nullptr);
    SetEvent(thread->m_hStopped);
    return DWORD(exitCode);
}

// ---- the frame

CServerFrame::CServerFrame(CServerThread* thread, CContextParentCtrl* link) : m_pThread(thread), m_pLink(link)
{
    m_Owner = *link;
}

CServerFrame::~CServerFrame() = default;

bool CServerFrame::postToOwner(UINT code, WPARAM word, void* record)
{
    if (!m_Owner.m_hWnd || !IsWindow(m_Owner.m_hWnd) || m_Owner.m_BaseMessage == 0)
        return false;
    return m_Owner.Post(code, word, reinterpret_cast<LPARAM>(record)) != FALSE;
}

void CServerFrame::count(Row row, int by)
{
    m_Counters[row] += by;
    showCounters();
}

void CServerFrame::showCounters()
{
    if (!m_pTable)
        return;
    for (int row = 0; row < RowCount; ++row)
        m_pTable->setItemValue(row, static_cast<long long>(m_Counters[row]), 0);
}

void CServerFrame::onCreate(HWND hwnd)
{
    m_hWnd = hwnd;
    m_pLink->m_hWnd = hwnd;
    m_pLink->m_BaseMessage = kProxyBase;
    m_Settings = readSettings(m_Owner.m_Number);

    const DWORD n = m_Owner.m_Number;
    CRegInfoStation self{}, config{};
    stationInfo(true, self);
    const bool haveConfig = stationInfo(false, config);
    m_Registered = description(n, self, 300);
    const unsigned announcedPort = m_Settings.port ? m_Settings.port : (n == 1 ? 10000 : 300);
    m_Announced = description(n, self, announcedPort);
    const DWORD local = TCPIP_Space::CHost::sm_Local.address();
    const DWORD here = TCPIP_Space::CHost::sm_This.address();
    if (here && (m_Announced.m_Address == local || m_Announced.m_Address == here))
        m_Announced.m_Address = here;
    if (n == 1)
        m_Config = m_Announced;
    else
        m_Config = description(1, haveConfig ? config : self, m_Settings.configPort);

    char title[64];
    std::snprintf(title, sizeof title, kPageTitle.data(), int(n));
    m_pPage = ulvo::Tracer::createThreadPage(1000, title, nullptr);
    if (m_pPage) {
        m_pTable = m_pPage->createTable(10);
        if (m_pTable) {
            const char* names[RowCount] = {kRowRequests.data(), kRowAnswers.data(), kRowUnsent.data(), kRowErrors.data(),
                                           kRowInserts.data()};
            for (int row = 0; row < RowCount; ++row)
                m_pTable->setItemName(row, names[row]);
            showCounters();
        }
    }
    PostMessageA(hwnd, kCreateSocket, 0, 0);
}

void CServerFrame::announce(bool registerToo)
{
    auto* own = new Root::CDescSrvStorage(m_Announced);
    FireDescSrvStorage(m_Owner.m_Number, own);
    if (m_Owner.m_Number != 1) {
        if (registerToo)
            m_Socket.Register(m_Config);
        FireDescSrvStorage(m_Owner.m_Number, new Root::CDescSrvStorage(m_Config));
    }
}

void CServerFrame::onCreateSocket()
{
    RootUDP::CAddress where;
    where.m_Family = 2;
    where.m_Port = m_Announced.m_Port;
    TCPIP_Space::CHost bind;
    if (!m_Settings.address.IsEmpty()) {
        bind << m_Settings.address.GetString();
        where.m_Address = bind.address() == 0xFFFFFFFFu ? 0 : bind.address();
    }
    if (!m_Socket.Create(where, m_hWnd, kSocketRead, this, m_pPage)) {
        if (m_pPage) {
            char port[16];
            std::snprintf(port, sizeof port, "%u", unsigned(ntohs(m_Announced.m_Port)));
            m_pPage->trace(kNoSocket.data(), port, ulvo::TraceColor(0x0000FF));
        }
    } else {
        m_Socket.SetPeerList(m_Settings.peers);
        m_Socket.Register(m_Registered);
        announce(true);
    }
    // The router client goes to the owner once the socket is made, so that the service name it
    // gives the router (after its port) is final when the owner attaches it.
    if (m_Owner.m_hWnd && IsWindow(m_Owner.m_hWnd))
        m_Owner.Post(OwnerServicePoint, reinterpret_cast<WPARAM>(m_Socket.AsServicePointClient()), 0);
    PostMessageA(m_hWnd, kStarted, 0, 0);
}

void CServerFrame::onTimer()
{
    if (++m_Ticks >= 15) {
        m_Ticks = 0;
        if (m_Owner.m_hWnd && IsWindow(m_Owner.m_hWnd) && m_Owner.m_BaseMessage)
            m_Owner.Post(OwnerTick, 0, 0);
    }
    if (m_Socket)
        m_Socket.OnTimer();
}

void CServerFrame::FireGetSegmentFail(DWORD sender, Root::CGetSegment* r, const char* text)
{
    if (m_pPage) {
        std::ostringstream line;
        line << "CServerFrame::FireGetSegmentFail " << (text ? text : "") << " Sender=" << sender;
        gidText(line, r);
        m_pPage->trace(line.str().c_str(), ulvo::TraceColor(0x8080FF));
    }
    relay(OwnerGetSegmentFail, sender, r);
}

void CServerFrame::FireGetSegmentRecall(DWORD sender, Root::CGetSegment* r)
{
    if (m_pPage) {
        std::ostringstream line;
        line << "CServerFrame::FireGetSegmentRecall " << " Sender=" << sender;
        gidText(line, r);
        line << " lastidQuery=" << r->m_IdQuery;
        m_pPage->trace(line.str().c_str(), ulvo::TraceColor(0x0000FF));
    }
    if (m_hWnd && IsWindow(m_hWnd) && PostMessageA(m_hWnd, kProxyBase + ProxyGetSegment, sender, reinterpret_cast<LPARAM>(r)))
        return;
    FireGetSegmentFail(sender, r, "Recall");
}

LRESULT CServerFrame::handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        onCreate(hwnd);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(1);
        ResetEvent(m_pThread->m_hStarted);
        SetEvent(m_pThread->m_hStopped);
        return 0;
    case WM_TIMER:
        if (wParam == kTimerId)
            onTimer();
        return 0;
    case kStop:
        if (m_Timer)
            KillTimer(hwnd, kTimerId);
        m_Timer = 0;
        PostMessageA(hwnd, kReleaseSocket, 0, 0);
        return 0;
    case kCreateSocket:
        onCreateSocket();
        return 0;
    case kStarted:
        ResetEvent(m_pThread->m_hStopped);
        SetEvent(m_pThread->m_hStarted);
        m_Timer = SetTimer(hwnd, kTimerId, win::scaled(1000), nullptr);
        return 0;
    case kReleaseSocket:
        m_Socket.Release();
        PostMessageA(hwnd, kDestroy, 0, 0);
        return 0;
    case kDestroy:
        if (m_pTable)
            m_pTable->release();
        m_pTable = nullptr;
        if (m_pPage)
            m_pPage->release();
        m_pPage = nullptr;
        DestroyWindow(hwnd);
        return 0;
    case kSocketRead:
        m_Socket.OnRead(lParam);
        return 0;
    case kSocketSend:
        if (m_Socket)
            m_Socket.OnSend();
        return 0;
    case kSocketRouter:
        if (m_Socket)
            m_Socket.OnServicePointDataReady();
        return 0;
    default:
        break;
    }
    if (message >= kProxyBase && message <= kProxyBase + ProxyServicePoint) {
        const DWORD channel = DWORD(wParam);
        switch (message - kProxyBase) {
        case ProxyDescSrvStorage: {
            auto* r = reinterpret_cast<Root::CDescSrvStorage*>(lParam);
            if (r) {
                m_Socket.Register(*r);
                m_Socket.Send(channel, r);
            }
            delete r;
            return 0;
        }
        case ProxyDescVault: {
            auto* r = reinterpret_cast<Root::CDescVault*>(lParam);
            m_Socket.Send(channel, r);
            delete r;
            return 0;
        }
        case ProxyGetSegment:
            // The storage interface keeps the request for its recall and frees it when answered
            // or failed.
            m_Socket.Send(channel, reinterpret_cast<Root::CGetSegment*>(lParam));
            return 0;
        case ProxyGetSegmentAnswer: {
            auto* r = reinterpret_cast<Root::CGetSegmentAnswer*>(lParam);
            if (r)
                count(m_Socket.Send(channel, r) ? RowAnswers : RowUnsent);
            Root::Free(r);
            return 0;
        }
        case ProxyGetListVault: {
            auto* r = reinterpret_cast<Root::CGetListVault*>(lParam);
            m_Socket.Send(channel, r);
            delete r;
            return 0;
        }
        case ProxyGetListVaultEof: {
            auto* r = reinterpret_cast<Root::CGetListVaultEof*>(lParam);
            m_Socket.Send(channel, r);
            delete r;
            return 0;
        }
        case ProxyStorageOff: {
            auto* r = reinterpret_cast<Root::CStorageOff*>(lParam);
            m_Socket.Send(channel, r);
            delete r;
            return 0;
        }
        case ProxyReleaseChanal: {
            auto* text = reinterpret_cast<CString*>(lParam);
            m_Socket.ReleaseChanal(channel, text ? text->GetString() : "none text");
            delete text;
            return 0;
        }
        case ProxyServicePoint:
            m_Socket.OnQueryServicePointResult(reinterpret_cast<IServicePointClient*>(wParam),
                                               reinterpret_cast<IServicePointRouter*>(lParam));
            announce(false);
            return 0;
        default:
            break;
        }
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// One instance per process: set by the first Create, never cleared.
std::atomic<bool> g_created{false};
CServerThread* g_thread = nullptr;

} // namespace

STOREPROXY_API int Create(CContextParentCtrl* link)
{
    if (!link || g_created.exchange(true))
        return 0;
    auto* thread = new CServerThread(link);
    if (!thread->start()) {
        // Not started in time (or ended without starting): stopped and given up.
        thread->stop();
        delete thread;
        return 0;
    }
    g_thread = thread;
    return 1;
}

STOREPROXY_API int Release(int)
{
    CServerThread* thread = g_thread;
    g_thread = nullptr;
    if (!thread)
        return 1;
    thread->stop();
    delete thread;
    return 1;
}
