// The server data component.
#include "dataserver/store/components/serverdata.h"

#include "dataserver/net/classtable.h"
#include "dataserver/net/inter.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storetrace.h"
#include "dataserver/supervision/serversulvo.h"
#include "dataserver/supervision/servicepointworker.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/iudevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/projectcheck.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"
#include "runtime/threadslots.h"

#include <atomic>
#include <map>
#include <mutex>

namespace {

using runtime::detail::cp1251;
using ControlTable = std::map<CServerData*, IIUDeviceImp*>;

constexpr std::uint32_t kColourAttach = 16776960;
constexpr std::uint32_t kColourPlaced = 8421631;

// The station gate sets the process's user from its own thread (after the station records): the
// user is read as that hand-over, so whatever the gate set before it is seen too.
std::uint16_t processUser()
{
    return CGID_UserUlvo::CurUserUlvo.get();
}

constexpr auto kServerName = cp1251(u8"[сервер]");
constexpr auto kStartFailed = cp1251(u8"Исключение при запуске");
constexpr auto kStopFailed = cp1251(u8"Исключение при останове");
constexpr auto kNotNeeded = cp1251(u8"Не требуется");
constexpr auto kNotStarted = cp1251(u8"Не запущен");
constexpr auto kNoAnswer = cp1251(u8"Нет ответа");
constexpr auto kWaitError = cp1251(u8"Ошибка=0x%X");
constexpr auto kLocalRunning = cp1251(u8"Работает локально.");
constexpr auto kConfigRunning = cp1251(u8"Работает на serverconfig.");
constexpr auto kRunningNotNeeded = cp1251(u8"Работает, но не требуется.");
constexpr auto kLocalMissing = cp1251(u8"Локальный сервис не доступен.");
constexpr auto kConfigMissing = cp1251(u8"Сервис на serverconfig не доступен.");
constexpr auto kNotNeededDot = cp1251(u8"Не требуется.");
// The first letter is a Latin C, as peers and stored texts have it.
constexpr auto kLgstMissing = cp1251(u8"Cервис не доступен.");
constexpr auto kLgstRunning = cp1251(u8"Работает.");
constexpr auto kUnknownKey = cp1251(u8"Неизвестный ключ");
constexpr auto kPlaced = cp1251(u8"Разместил новый сервер %x для устройства<%s>:%x");
constexpr auto kTakenOver = cp1251(u8"Перехватил сервер %x у устройства<%s>:%x для устройства <%s>:%x");
constexpr auto kAttach = cp1251(u8"сервер %x Attach(<%s>:%x)");

std::atomic<CServerData*> g_processServer{nullptr};
std::mutex g_errorLock;

ControlTable* Table(bool create);

// A thread's table goes with the thread. A server made on it may be released on another thread
// (the station's stop runs on the service manager's thread), which leaves this thread's table
// alone, so the table would otherwise outlive the thread with nothing pointing to it.
struct TableOfThread {
    ~TableOfThread()
    {
        if (ControlTable* table = Table(false)) {
            TlsSetValue(idx_tls_Ctrl, nullptr);
            delete table;
        }
    }
};

ControlTable* Table(bool create)
{
    if (idx_tls_Ctrl == TLS_OUT_OF_INDEXES)
        return nullptr;
    auto* table = static_cast<ControlTable*>(TlsGetValue(idx_tls_Ctrl));
    if (!table && create) {
        table = new ControlTable;
        TlsSetValue(idx_tls_Ctrl, table);
        // Made after the slot's own storage (which the line above makes on a thread's first
        // value), so that it ends first, while the slot can still be read.
        thread_local TableOfThread owner;
        (void)owner;
    }
    return table;
}

void Forget(CServerData* server)
{
    ControlTable* table = Table(false);
    if (!table)
        return;
    table->erase(server);
    if (table->empty()) {
        delete table;
        TlsSetValue(idx_tls_Ctrl, nullptr);
    }
}

CString ClsidOf(IIUDeviceImp* device) { return device ? device->GetClsid() : CString("null"); }

// A pointer as the 32-bit word the traces print.
unsigned Word(const void* p) { return static_cast<unsigned>(reinterpret_cast<std::uintptr_t>(p)); }

} // namespace


CServerData::CServerData() : CUnknown(kServerName.data(), nullptr)
{
    // The thread slot's object is not always the device (a device aids thread keeps its thread
    // object there): the device is the one the thread published as such.
    m_device = ThreadDeviceImp();
    if (ControlTable* table = Table(true))
        (*table)[this] = m_device;
    CServerData* none = nullptr;
    g_processServer.compare_exchange_strong(none, this);
}

CServerData::~CServerData()
{
    if (IsProcessServer()) {
        if (m_thread)
            m_thread->Close(0);
        StopServer();
        g_processServer.store(nullptr);
    }
    Forget(this);
}

void* CServerData::FindInterface(REFIID iid)
{
    if (iid == IIDG_IUlvoServerData || iid == IIDG_IUlvoObject)
        return static_cast<IUlvoServerData*>(this);
    return nullptr;
}

int CServerData::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    static constexpr DWORD numbers[] = {IID_IUlvoObjectNumber, IID_IUlvoServerDataNumber};
    return DelegateQuery(iid, out, static_cast<IUlvoServerData*>(this), numbers, 2);
}

bool CServerData::IsProcessServer() const { return g_processServer.load() == this; }
CServerData* CServerData::ProcessServer() { return g_processServer.load(); }

CServerData* CServerData::OfThread(IUlvoObject* object)
{
    ControlTable* table = Table(false);
    if (!table || !object)
        return nullptr;
    for (auto& [server, device] : *table)
        if (static_cast<IUlvoObject*>(static_cast<IUlvoServerData*>(server)) == object)
            return server;
    return nullptr;
}

CServerData* CServerData::FirstOfThread()
{
    ControlTable* table = Table(false);
    return table && !table->empty() ? table->begin()->first : nullptr;
}

IIUDeviceImp* CServerData::FirstDeviceOfThread()
{
    if (ControlTable* table = Table(false))
        for (const auto& [server, device] : *table)
            if (device)
                return device;
    return nullptr;
}

HRESULT CServerData::SetTag(UINT_PTR) { return 0; }

HRESULT CServerData::GetTag(UINT_PTR* out)
{
    if (out)
        *out = processUser();
    return 0;
}

HRESULT CServerData::Create()
{
    if (!IsProcessServer())
        return processUser();
    CString errors;
    if (!project::Lock(errors)) {
        ReportUlvoError(errors.GetString(), nullptr, 3);
        return -1;
    }
    m_locked = true;
    CGID_UserUlvo::CurUserUlvo = CGID_UserUlvo(0xFFFF);
    if (!m_gate) {
        m_gate = new CDllDevice;
        try {
            if (!m_gate->Create("StationGate", nullptr, nullptr, static_cast<EDirectReport>(3))) {
                delete m_gate;
                m_gate = nullptr;
            }
        } catch (...) {
            ReportUlvoError(kStartFailed.data(), "StationGate", 3);
            delete m_gate;
            m_gate = nullptr;
        }
    }
    // The gate sets the user from its own thread; without a gate nobody will, so nothing is waited
    // for. The wait is bounded in any case: a gate that never answers leaves the server stopped.
    if (m_gate) {
        const DWORD limit = win::scaled(components::StationGateWait());
        DWORD waited = 0;
        while (processUser() == 0xFFFF && waited < limit) {
            Sleep(5);
            waited += 5;
        }
        Sleep(5);
    }
    const std::uint16_t user = processUser();
    if (user < 2 && m_gate) {
        try {
            m_gate->Release(1);
        } catch (...) {
            ReportUlvoError(kStopFailed.data(), "StationGate", 3);
        }
        delete m_gate;
        m_gate = nullptr;
    }
    if (user != 0xFFFF && user != 0) {
        if (!m_thread) {
            m_thread = CreateInterObjAs<CInterObj>(kClassServersUlvoThread, kIdServersUlvoThread);
            if (m_thread)
                m_thread->Init();
        }
    } else if (user == 0) {
        project::Free();
        m_locked = false;
    }
    return user == 0xFFFF ? -1 : user;
}

HRESULT CServerData::Open()
{
    if (IsProcessServer() && m_thread)
        m_thread->Open();
    return 0;
}

HRESULT CServerData::Close()
{
    if (IsProcessServer() && m_thread)
        return m_thread->Close(0) ? 0 : 1;
    return 0;
}

void CServerData::StopServer()
{
    if (m_thread) {
        m_thread->Close(1);
        m_thread->Shutdown();
        m_thread->ReleaseObject();
        m_thread = nullptr;
    }
    if (m_gate) {
        try {
            m_gate->Release(1);
        } catch (...) {
            ReportUlvoError(kStopFailed.data(), "StationGate", 3);
        }
        delete m_gate;
        m_gate = nullptr;
    }
    if (m_locked) {
        project::Free();
        m_locked = false;
    }
}

HRESULT CServerData::Destroy()
{
    if (IsProcessServer())
        StopServer();
    return 0;
}

HRESULT CServerData::GetVersion(DWORD* out)
{
    if (out)
        *out = 4096;
    return 1;
}

CDescribe* CServerData::Lookup(DWORD id, int kind)
{
    if (kind < UlvoGidParameter || kind > UlvoGidFolder)
        return nullptr;
    return CRecordStore::FindObject(id, kind);
}

HRESULT CServerData::FindObject(DWORD id, int kind, CDescribe** out)
{
    if (out)
        *out = Lookup(id, kind);
    return 0;
}

HRESULT CServerData::AttachDevice(IIUDeviceImp* device)
{
    CString line;
    line.Format(kAttach.data(), Word(this), ClsidOf(device).GetString(), Word(device));
    storetrace::Common(line.GetString(), kColourAttach);
    ControlTable* table = Table(true);
    if (!table)
        return 0;
    auto it = table->find(this);
    if (it == table->end()) {
        (*table)[this] = device;
        m_device = device;
        line.Format(kPlaced.data(), Word(this), ClsidOf(device).GetString(), Word(device));
        storetrace::Common(line.GetString(), kColourPlaced);
    } else if (it->second != device) {
        IIUDeviceImp* previous = it->second;
        it->second = device;
        m_device = device;
        line.Format(kTakenOver.data(), Word(this), ClsidOf(previous).GetString(), Word(previous),
                    ClsidOf(device).GetString(), Word(device));
        storetrace::Common(line.GetString(), kColourPlaced);
    }
    return 0;
}

HRESULT CServerData::QueryServiceState(const char* name, DWORD, int* state, CString* text)
{
    int s = UlvoServiceFailing;
    CString t;
    const CString key = name ? name : "";
    CString syncLink, lgstLink;
    ServicePointLinks(&syncLink, &lgstLink);
    const unsigned syncMode = components::SyncRelayMode();
    if (key.CompareNoCase("servicepoint") == 0) {
        if (project::get_mode_sp(0) == 0 && syncMode == 0) {
            s = UlvoServiceNotNeeded;
            t = kNotNeeded.data();
        } else {
            // The service point client keeps this event signalled while its router is reachable;
            // the event exists while a client of this server instance runs.
            HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, MakeGlobalInstanceName().GetString());
            if (!event) {
                t = kNotStarted.data();
            } else {
                const DWORD wait = WaitForSingleObject(event, 0);
                if (wait == WAIT_OBJECT_0) {
                    s = UlvoServiceWorking;
                    t = "Connect";
                } else if (wait == WAIT_TIMEOUT) {
                    t = kNoAnswer.data();
                } else {
                    t.Format(kWaitError.data(), static_cast<unsigned>(GetLastError()));
                }
                CloseHandle(event);
            }
        }
    } else if (key.CompareNoCase("syncrelay") == 0) {
        const bool linked = !syncLink.IsEmpty();
        if (linked) {
            s = syncMode == 2 || syncMode == 1 ? UlvoServiceWorking : UlvoServiceNotNeeded;
            t = syncMode == 2 ? kLocalRunning.data() : syncMode == 1 ? kConfigRunning.data() : kRunningNotNeeded.data();
        } else {
            s = syncMode == 2 || syncMode == 1 ? UlvoServiceFailing : UlvoServiceNotNeeded;
            t = syncMode == 2 ? kLocalMissing.data() : syncMode == 1 ? kConfigMissing.data() : kNotNeededDot.data();
        }
    } else if (key.CompareNoCase("lgst") == 0) {
        const unsigned mode = project::get_mode_lgst(1);
        if (lgstLink.IsEmpty()) {
            s = mode == 1 ? UlvoServiceFailing : UlvoServiceNotNeeded;
            t = mode == 1 ? kLgstMissing.data() : kNotNeededDot.data();
        } else if (mode != 1 || (project::GetType() != 1 && project::GetType() != 2)) {
            s = UlvoServiceNotNeeded;
            t = kRunningNotNeeded.data();
        } else {
            s = UlvoServiceWorking;
            t = kLgstRunning.data();
        }
    } else if (key.CompareNoCase("store") == 0) {
        // The server starts without its store when the store cannot open (a damaged record file):
        // a host asks here, once the server is open, and stops with the store's own reason.
        if (CRecordStore::IsOpenInProcess()) {
            s = UlvoServiceWorking;
        } else {
            const std::string why = CRecordStore::LastOpenFailure();
            t = why.empty() ? "the record store is not open" : why.c_str();
        }
    } else if (key.CompareNoCase("lasterror") == 0) {
        t = LastError();
        s = t.IsEmpty() ? 0 : 1;
    } else {
        t = kUnknownKey.data();
    }
    if (state)
        *state = s;
    if (text)
        *text = t;
    return 0;
}

void CServerData::SetLastError(const CString& text)
{
    {
        std::lock_guard hold(g_errorLock);
        m_lastError = text;
    }
    IIUDeviceImp* device = m_device;
    if (!device) {
        if (ControlTable* table = Table(false)) {
            auto it = table->find(this);
            if (it != table->end())
                device = it->second;
        }
    }
    if (device)
        device->SetLastError(text);
}

CString CServerData::LastError() const
{
    std::lock_guard hold(g_errorLock);
    return m_lastError;
}
