#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/nettrace.h"
#include "dataserver/net/proxyparameter.h"
#include "dataserver/store/components/parameter.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/supervision/jsoncommands.h"
#include "dataserver/supervision/textevent.h"
#include "platform/win/handletable.h"
#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/cmdkeys.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/sharedfolders.h"
#include "runtime/events/valueevent.h"
#include "runtime/querytext.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/registration/routerentry.h"
#include "runtime/report.h"
#include "tracing/itracepage.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

using runtime::detail::cp1251;

constexpr const char* kServiceName = "rt_tyvela";
constexpr const char* kRouterComponent = "ServicePoint";
constexpr int kArgumentRoom = 79;
constexpr auto kAvailable = cp1251(u8"SP доступен");
constexpr auto kUnavailable = cp1251(u8"SP не доступен");
constexpr auto kConnectTry = cp1251(u8"попытка подключения:");
constexpr auto kConnectBroken = cp1251(u8"подключение разорвано:");

// The one connected worker of the process and the lock that keeps it while a free function uses it.
std::shared_mutex g_currentLock;
CServicePointWorker* g_current = nullptr;

struct CommandName {
    int code;
    const char* name;
};
constexpr CommandName kCommands[] = {
    {SpCmdGetSession, "getSession"},       {SpCmdOpenSubsData, "openSubsData"},
    {SpCmdGetData, "getData"},             {SpCmdAddData, "addData"},
    {SpCmdChangeData, "changeData"},       {SpCmdDeleteData, "deleteData"},
    {SpCmdUseMult, "useMult"},             {SpCmdGetListEmptyId, "getListEmptyId"},
    {SpCmdDataToNewId, "dataToNewId"},     {SpCmdOpenSubsStream, "openSubsStream"},
    {SpCmdFireStream, "fireStream"},
};

void trace(const CString& text, ulvo::TraceColor color = nettrace::kGreen)
{
    nettrace::Common(text.GetString(), color);
}

CString query(const CString& text)
{
    return CString("?") + text;
}

CString param(const CString& text, const char* key, const char* fallback = "")
{
    CString out;
    GetQueryParam(out, text.GetString(), key, fallback);
    return out;
}

bool isEmptyName(const char* name)
{
    return !name || !*name;
}

} // namespace

// ---- free helpers

int SpCommandCode(const char* name)
{
    if (!name)
        return SpCmdUnknown;
    for (const CommandName& c : kCommands)
        if (std::strcmp(c.name, name) == 0)
            return c.code;
    return SpCmdUnknown;
}

const char* SpCommandName(int code)
{
    if (code == SpCmdUseMult)
        return nullptr; // sent by UseMult only
    if (code == SpCmdFireText)
        return "fireStream";
    for (const CommandName& c : kCommands)
        if (c.code == code)
            return c.name;
    return nullptr;
}

CString MakeGlobalInstanceName()
{
    CString name;
    name.Format("Global<slash>%s.%s.%s", project::GetServerHost(), project::GetNameInstance(), kServiceName);
    for (char c : {'\\', '/', ':', '?'})
        name.Replace(c, '_');
    name.Replace("<slash>", "\\");
    return name;
}

CString EncodeAdrName(const char* name)
{
    CString out;
    if (!name)
        return out;
    static const char kHex[] = "0123456789abcdef";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p) {
        const unsigned char c = *p;
        if (c <= 0x20 || c == 0x7F || std::strchr("%&+=?/,", c)) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int ParseAdr(const char* text, CString& part0, CString& part1, CString& part2)
{
    part0.Empty();
    part1.Empty();
    part2.Empty();
    CString value;
    GetQueryParam(value, text, "adr", "-1");
    const int first = value.Find('/');
    if (first < 0) {
        part0 = project::UrlDecode(value.Trim());
        return -1;
    }
    part0 = project::UrlDecode(value.Left(first));
    const CString rest = value.Mid(first + 1);
    const int second = rest.Find('/');
    if (second < 0) {
        CString p1 = rest;
        part1 = project::UrlDecode(p1.Trim());
        return -1;
    }
    part1 = project::UrlDecode(rest.Left(second));
    CString last = rest.Mid(second + 1);
    last.Trim();
    part2 = project::UrlDecode(last);
    if (part2.IsEmpty())
        return -1;
    return std::atoi(part2.GetString());
}

CString StationDataHost(const CDescribeOfStation* station)
{
    CString host;
    if (!station)
        return host;
    char options[sizeof station->options + 1] = {};
    std::memcpy(options, station->options, sizeof station->options);
    GetValueString(options, "project", host);
    if (station->gid == 1)
        host = project::const_serverconfig();
    else if (CGID_UserUlvo::CurUserUlvo == station->gid)
        host = project::GetNameInstance();
    if (host.IsEmpty())
        host = station->GetRealIPAddress();
    return host;
}

CServicePointWorker* CurrentServicePointWorker()
{
    std::shared_lock hold(g_currentLock);
    return g_current;
}

bool ServicePointLinks(CString* sync, CString* lgst)
{
    std::shared_lock hold(g_currentLock);
    const bool connected = g_current && g_current->HasRouter();
    if (sync)
        *sync = connected ? g_current->SessionId() : CString();
    if (lgst)
        *lgst = connected ? g_current->LgstStatus() : CString();
    return connected;
}

namespace {

// The consumer proxies' way to the current worker's history and long-term-storage reads. The worker
// is used only under the lock that keeps it current.
class ServicePointHistorySource final : public IProxyServicePointHistory {
public:
    bool ClientExists() override
    {
        std::shared_lock hold(g_currentLock);
        return g_current != nullptr;
    }
    int QueryHistory(void* request, CProxyParameter* owner) override
    {
        const auto* query = static_cast<const CHistoryQuery*>(request);
        std::shared_lock hold(g_currentLock);
        return query && g_current && g_current->QueryHistory(requestOf(*query), owner) ? 1 : 0;
    }
    int QueryLgst(void* request, void* out, CProxyParameter* owner) override
    {
        const auto* query = static_cast<const CHistoryQuery*>(request);
        const LONGLONG step = out ? *static_cast<const LONGLONG*>(out) : 0;
        std::shared_lock hold(g_currentLock);
        return query && g_current ? g_current->QueryLgst(requestOf(*query), static_cast<std::uint64_t>(step), owner)
                                  : 0;
    }
    void ForgetOwner(CProxyParameter* owner) override
    {
        std::shared_lock hold(g_currentLock);
        if (g_current)
            g_current->ForgetOwner(owner);
    }

private:
    static CServicePointWorker::HistoryRequest requestOf(const CHistoryQuery& query)
    {
        return {query.parameter, query.range.m_Begin.m_Ticks, query.range.m_End.m_Ticks, query.idRequest};
    }
};

} // namespace

IProxyServicePointHistory& ServicePointHistory()
{
    static ServicePointHistorySource source;
    return source;
}

DWORD ServicePointRegisterWaiting()
{
    std::shared_lock hold(g_currentLock);
    return g_current && g_current->HasRouter() ? g_current->RegisterWaitingCommand() : 0;
}

bool ServicePointTakeWaiting(DWORD id, CServicePointWorker::WaitingResult& out)
{
    std::shared_lock hold(g_currentLock);
    return g_current && g_current->TakeWaitingResult(id, out);
}

int ServicePointDataCommand(const void* record, int number, const char* listName, const char* subName,
                            const char* name, int list, int index, int code, int dest, int extlist,
                            ulvo::ITracePage* page, const char* extra)
{
    std::shared_lock hold(g_currentLock);
    if (!g_current || !g_current->HasRouter())
        return 0;
    return g_current->DataCommand(record, number, listName, subName, name, list, index, code, dest, extlist, page,
                                  extra);
}

int UseMult(const char* adr, const char* alias, const char* master)
{
    std::shared_lock hold(g_currentLock);
    if (!g_current || !g_current->HasRouter())
        return 0;
    CString data;
    data.Format("cmd=useMult&master=%s&adr=%s&alias=%s", EncodeAdrName(master).GetString(),
                EncodeAdrName(adr).GetString(), EncodeAdrName(alias).GetString());
    CString context;
    context.Format("host=%s&service=%s&ntf=%d", project::GetNameInstance(), kServiceName, SpCmdUseMult);
    g_current->Send(g_current->DataHost(), project::const_SyncRelay(), data, context);
    g_current->Send(project::GetNameInstance(), "RemoteSchemeClient", data, context);
    return 0;
}

// ---- the worker

// What the JSON command interface asks of the router, answered by the worker. A text event
// (code 102) comes as its time and text and travels as the value event the worker sends, its text
// lent for the call.
class CServicePointWorker::JsonPort final : public JsonCommandPort {
public:
    explicit JsonPort(CServicePointWorker& worker) : m_worker(worker) {}
    bool HasRouter() override { return m_worker.HasRouter(); }
    int DataCommand(void* record, int number, const char* listName, const char* subName, const char* name,
                    UINT_PTR list, int index, int code, int dest, int extlist, ulvo::ITracePage* page,
                    const char* extra) override
    {
        if (code != SpCmdFireText || !record)
            return m_worker.DataCommand(record, number, listName, subName, name, static_cast<int>(list), index, code,
                                        dest, extlist, page, extra);
        const auto* text = static_cast<const JsonTextEvent*>(record);
        const DWORD id = CValueEvent::RegisterText(text->text.GetString());
        const CValueEvent event(text->time, id);
        const int sent = m_worker.DataCommand(&event, number, listName, subName, name, static_cast<int>(list), index,
                                              code, dest, extlist, page, extra);
        CValueEvent::UnregisterText(id);
        return sent;
    }
    int Send(const char* host, const char* service, const CString& data, const CString& context,
             const CString& body) override
    {
        return m_worker.Send(host, service, data, context, body);
    }
    CString DataHost() override { return m_worker.DataHost(); }

private:
    CServicePointWorker& m_worker;
};

CServicePointWorker::CServicePointWorker()
    : m_jsonPort(std::make_unique<JsonPort>(*this)), m_json(std::make_unique<JsonCommandInterface>(*m_jsonPort))
{
    m_dataHost = components::SyncRelayMode() == 1 ? CString(project::const_serverconfig())
                                                  : CString(project::GetNameInstance());
    m_noSession = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    m_ownId = win::HandleTable::addPointer(this, win::ObjectKind::Pointer);
}

CServicePointWorker::~CServicePointWorker()
{
    Disconnect();
    for (CInterListItem** view : {&m_folders, &m_stations, &m_parameters})
        TakeView(*view);
    if (m_noSession)
        CloseHandle(m_noSession);
    if (m_availability)
        CloseHandle(m_availability);
    if (m_ownId)
        win::HandleTable::remove(m_ownId);

}

void CServicePointWorker::GetServiceName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    const std::size_t n = std::min<std::size_t>(std::strlen(kServiceName), size - 1);
    std::memcpy(buffer, kServiceName, n);
    buffer[n] = 0;
}

void CServicePointWorker::DataReady()
{
    if (HANDLE ready = m_dataReady)
        SetEvent(ready);
}

void CServicePointWorker::ReleaseFromRouter()
{
    m_router = nullptr;
}

void CServicePointWorker::Connect()
{
    Disconnect();
    m_stop = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    m_dataReady = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    const CString name = MakeGlobalInstanceName();
    m_availability = OpenEventA(EVENT_ALL_ACCESS, FALSE, name.GetString());
    if (!m_availability) {
        void* descriptor = nullptr;
        GetDefaultSecurityDescriptor(descriptor);
        SECURITY_ATTRIBUTES sa{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
        m_availability = CreateEventA(&sa, TRUE, FALSE, name.GetString());
    }

    m_componentName = kRouterComponent;
    m_holder = std::make_unique<CUlvoComDevice>(CUlvoComDevice::Flavor::Runtime);
    char service[256] = {};
    GetServiceName(service, sizeof service);
    CString arguments;
    arguments.Format("/server=%s /http=0 /cmd=0 /event=\"%s\"", project::GetServerIp().GetString(), service);
    CharXCopy(m_holder->Describe().localOptions, arguments.GetString(), kArgumentRoom);
    m_holder->SetHostName(kServiceName);
    if (IServicePointEntry* entry = OpenRouterEntry(*m_holder, kRouterComponent)) {
        IServicePointRouter* router = nullptr;
        if (entry->QueryServicePoint(this, &router) && router) {
            {
                std::unique_lock hold(m_routerLock);
                m_router = router;
            }
            project::SetRTIDPOINT(reinterpret_cast<UINT_PTR>(router));
            std::unique_lock current(g_currentLock);
            g_current = this;
        }
        entry->Release();
    }
    if (!m_thread.joinable())
        m_thread = std::thread([this] { ThreadMain(); });
}

void CServicePointWorker::StopThread()
{
    if (m_thread.joinable()) {
        if (m_stop)
            SetEvent(m_stop);
        m_thread.join();
    }
}

void CServicePointWorker::Disconnect()
{
    // No message may be in handling when the router goes: the thread ends first (and with it every
    // use of the availability event).
    StopThread();
    // The nodes' text buffers go with the tree, which the server closes after this: their ids go
    // now.
    for (auto& [node, id] : m_textIds)
        CValueEvent::UnregisterText(id);
    m_textIds.clear();
    if (m_availability) {
        CloseHandle(m_availability);
        m_availability = nullptr;
    }
    {
        std::unique_lock current(g_currentLock);
        if (g_current == this)
            g_current = nullptr;
    }
    {
        std::unique_lock hold(m_routerLock);
        if (IServicePointRouter* router = m_router.exchange(nullptr)) {
            // Withdrawn first: the process's other users (the history feeder) send through it
            // from threads of their own, and a use in progress ends before the channel goes.
            project::WithdrawRTIDPOINT(reinterpret_cast<UINT_PTR>(router));
            router->Release();
        }
    }
    if (!m_componentName.IsEmpty()) {
        if (m_holder)
            m_holder->ReleaseInnerDevice();
        m_holder.reset();
        // The name stays registered: unregistering it would unload the router's library while other
        // clients of the process (and threads the library keeps) may still use it.
        m_componentName.Empty();
    }
    if (m_stop) {
        CloseHandle(m_stop);
        m_stop = nullptr;
    }
    if (m_dataReady) {
        CloseHandle(m_dataReady);
        m_dataReady = nullptr;
    }
}

void CServicePointWorker::ThreadMain()
{
    const HANDLE waits[2] = {m_stop, m_dataReady};
    bool more = false;
    for (;;) {
        const DWORD r = more ? (WaitForSingleObject(m_stop, 0) == WAIT_OBJECT_0 ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
                             : WaitForMultipleObjects(2, waits, FALSE, 10);
        if (r == WAIT_OBJECT_0)
            return; // the stop event is closed by Disconnect
        if (more || r == WAIT_OBJECT_0 + 1 || r == WAIT_ABANDONED_0 + 1) {
            if (!more)
                ResetEvent(m_dataReady);
            more = ExecuteMessage() != 0;
        }
    }
}

int CServicePointWorker::ExecuteMessage()
{
    CString data, context, body;
    ServicePointSender sender;
    int more = 0;
    {
        std::shared_lock hold(m_routerLock);
        IServicePointRouter* router = m_router.load();
        if (!router)
            return 0;
        if (!router->ReadFrom(data, context, body, more, sender))
            return more;
    }
    if (data.IsEmpty())
        return more;
    try {
        Dispatch(data, context, body, sender);
    } catch (...) {
        ReportUlvoError(("CServicePointWorker::executeMessage: " + data + " ctx:" + context).GetString(), kServiceName,
                        1);
    }
    return more;
}

void CServicePointWorker::Dispatch(const CString& data, const CString& context, const CString& body,
                                   const ServicePointSender& sender)
{
    // Chosen by who the router says sent it; the texts cannot make a message a loop event.
    const CString& service = sender.service;
    if (context.Find("history") >= 0 && !sender.routerEvent)
        OnServerHistSvcResult(data, context, body);
    else if (service.Find(project::const_rt_registration()) >= 0)
        OnRegistration(data, context, body, sender);
    else if (sender.routerEvent)
        OnNetEvent(data, context);
    else if (service.Find(project::const_lgst()) >= 0)
        OnServerLgstResult(data, context, body);
    else if (service.Find(project::const_SyncRelay()) >= 0)
        OnServerSyncResult(data, context, body, sender);
    else
        OnDataRead(data, context, body, sender);
}

void CServicePointWorker::OnDataRead(const CString& data, const CString& context, const CString& body,
                                     const ServicePointSender& sender)
{
    trace("rt_tyvela: " + sender.host + "\\" + sender.service + " " + data + " ctx=" + context, nettrace::kGrey);
    m_json->OnDataRead(data, context, body, sender);
}

int CServicePointWorker::Send(const char* host, const char* service, const CString& data, const CString& context,
                              const CString& body)
{
    if (!host || !service)
        return 0;
    std::shared_lock hold(m_routerLock);
    IServicePointRouter* router = m_router.load();
    if (!router)
        return 0;
    return router->Send(host, service, data.GetString(), data.GetLength(), context.GetString(), context.GetLength(),
                        body.IsEmpty() ? nullptr : body.GetString(), body.GetLength());
}

int CServicePointWorker::DataCommand(const void* record, int number, const char* listName, const char* subName,
                                     const char* name, int list, int index, int code, int dest, int extlist,
                                     ulvo::ITracePage* page, const char* extra)
{
    return DataCommandImpl(record, number, listName, subName, name, list, index, code, dest, extlist, page, extra,
                           nullptr);
}

int CServicePointWorker::DataCommandImpl(const void* record, int number, const char* listName, const char* subName,
                                         const char* name, int list, int index, int code, int dest, int extlist,
                                         ulvo::ITracePage* page, const char* extra, bool* accepted)
{
    if (accepted)
        *accepted = false;
    const char* command = SpCommandName(code);
    if (!command || !HasRouter())
        return 0;
    CString adr;
    if (code != SpCmdGetSession) {
        if (isEmptyName(subName)) {
            adr.Format("&adr=%s", EncodeAdrName(listName).GetString());
        } else {
            CString numberText;
            if (number != -1)
                numberText.Format("/%d", number);
            // The sub-name is an address part of its own ("5", "station", "3/7,3/9"): its "/" and ","
            // are kept, every other delimiter is encoded.
            CString sub = EncodeAdrName(subName);
            sub.Replace("%2f", "/");
            sub.Replace("%2c", ",");
            adr.Format("&adr=%s/%s%s", EncodeAdrName(listName).GetString(), sub.GetString(), numberText.GetString());
        }
    }
    CString nameText;
    if (!isEmptyName(name))
        nameText.Format("&name=%s", EncodeAdrName(name).GetString());
    CString data;
    data.Format("cmd=%s%s", command, nameText.GetString());
    if (extra && *extra)
        data += extra;
    data += adr;

    CString body;
    switch (code) {
    case SpCmdGetData:
    case SpCmdAddData:
    case SpCmdChangeData:
        if (record) {
            body = "?type=json&\r\n";
            const std::string json = recordjson::RecordToJson(static_cast<const CDescribe*>(record), false, true);
            body.Append(json.data(), static_cast<int>(json.size()));
        }
        break;
    case SpCmdFireStream:
        if (record) {
            body = "0";
            body.Append(static_cast<const char*>(record), static_cast<int>(sizeof(CValueEvent)));
        }
        break;
    case SpCmdFireText:
        if (record) {
            const auto* event = static_cast<const CValueEvent*>(record);
            textevent::TextEvent text;
            text.user = static_cast<std::uint32_t>(CGID_UserUlvo::CurUserUlvo.get());
            text.list = static_cast<std::uint32_t>(list);
            text.time = static_cast<std::uint64_t>(static_cast<LONGLONG>(event->m_Time));
            if (const char* t = event->Text())
                text.text = t;
            body = textevent::Encode(text);
            trace(CString("makeoperation: fire ") + text.text.c_str());
        }
        break;
    default:
        break;
    }

    CString context;
    context.Format("host=%s&service=%s&list=%d&idx=%d&ntf=%d", project::GetNameInstance(), kServiceName, list, index,
                   code);
    if (dest != 0)
        context.AppendFormat("&dest=%d", dest);
    if (extlist != 0)
        context.AppendFormat("&extlist=%d", extlist);
    context += nameText;

    if (code != SpCmdGetSession) {
        const CString line = "makeoperation:" + data + " ctx=" + context + " cnt=" + body.Left(200);
        if (page)
            page->trace(line.GetString(), nettrace::kGreen);
        else
            trace(line);
    }
    const int sent = Send(m_dataHost.GetString(), project::const_SyncRelay(), data, context, body);
    if (accepted)
        *accepted = sent != 0;
    return 1;
}

// ---- sessions

std::uint64_t CServicePointWorker::NowMs() const
{
    if (m_clock)
        return m_clock();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now().time_since_epoch())
                        .count();
    return static_cast<std::uint64_t>(static_cast<double>(ms) * win::timeScale());
}

int CServicePointWorker::ElapsedSeconds(std::uint64_t since) const
{
    const std::uint64_t now = NowMs();
    return now > since ? static_cast<int>((now - since) / 1000) : 0;
}

CString CServicePointWorker::SessionId() const
{
    std::lock_guard hold(m_stateLock);
    return m_sessionId;
}

CString CServicePointWorker::LgstStatus() const
{
    std::lock_guard hold(m_stateLock);
    return m_lgstStatus;
}

void CServicePointWorker::SessionQuery()
{
    const std::uint64_t now = NowMs();
    bool noSession;
    {
        std::lock_guard hold(m_stateLock);
        noSession = m_sessionId.IsEmpty();
    }
    if (noSession)
        trace("server profile:query session");
    m_sessionPending = static_cast<std::uint32_t>(
        DataCommand(nullptr, -1, "", "", nullptr, 0, -1, SpCmdGetSession, 0, 0, nullptr, nullptr));
    if (noSession) {
        std::lock_guard hold(m_stateLock);
        m_lastSyncAnswer = now;
    }
}

int CServicePointWorker::QuerySession()
{
    SessionQuery();
    return 1;
}

int CServicePointWorker::SessionTick()
{
    if (components::SyncRelayMode() != 0) {
        std::uint64_t last;
        {
            std::lock_guard hold(m_stateLock);
            last = m_lastSyncAnswer;
        }
        const int t = ElapsedSeconds(last);
        if (m_sessionPending && t >= 10) {
            CString id;
            {
                std::lock_guard hold(m_stateLock);
                id = m_sessionId;
                m_sessionId.Empty();
            }
            if (!id.IsEmpty())
                trace("server profile:clear session " + id);
            m_sessionPending = 0;
            SetEvent(m_noSession);
        }
        bool haveSession;
        {
            std::lock_guard hold(m_stateLock);
            haveSession = !m_sessionId.IsEmpty();
        }
        const bool pending = m_sessionPending != 0;
        if ((!haveSession && t >= 1) || (haveSession && !pending) || (pending && t >= 3))
            SessionQuery();
    }
    if (project::get_mode_lgst(1) != 0) {
        std::uint64_t last;
        bool known;
        {
            std::lock_guard hold(m_stateLock);
            last = m_lastLgstRequest;
            known = !m_lgstStatus.IsEmpty();
        }
        const int u = ElapsedSeconds(last);
        if ((!known && u > 5) || (known && u > 60)) {
            QueryLgstSession();
            std::lock_guard hold(m_stateLock);
            m_lastLgstRequest = NowMs();
        }
        EndStaleLgstReads();
    }
    return 0;
}

int CServicePointWorker::QueryLgstSession()
{
    CString context;
    // The owner is this worker's id in the process's handle table, never its address.
    context.Format("host=%s&service=%s&owner=%u", project::GetNameInstance(), kServiceName, m_ownId);
    return Send(project::GetNameInstance(), project::const_lgst(), "cmd=session", context);
}

// ---- router availability

void CServicePointWorker::ReportAvailable(bool available)
{
    if (available) {
        trace(kAvailable.data(), nettrace::kCyan);
        if (m_availability)
            SetEvent(m_availability);
    } else {
        trace(kUnavailable.data(), nettrace::kError);
        if (m_availability)
            ResetEvent(m_availability);
    }
}

void CServicePointWorker::SetAvailable(bool available)
{
    ReportAvailable(available);
}

void CServicePointWorker::OnNetEvent(const CString& data, const CString& context)
{
    try {
        const CString q = query(data);
        CString target = param(q, "target");
        if (target.IsEmpty())
            target = project::GetServerIp();
        // An event about another server's address is only traced.
        if (target != project::GetServerIp()) {
            trace(data + "ctx=" + context, nettrace::kGrey);
            return;
        }
        if (target == "127.0.0.1")
            trace(data + "ctx=" + context, nettrace::kGrey);
        const CString event = param(q, "event");
        if (event == "onconnect") {
            if (GetQueryParamInt(q.GetString(), "result", 0) != 0) {
                trace(CString(kConnectTry.data()) + data);
            } else {
                trace(CString(kConnectBroken.data()) + param(q, "error"), nettrace::kError);
                if (m_credit.load() > 0) {
                    m_credit = 0;
                    SetAvailable(false);
                }
            }
        } else if (event == "netregister") {
            if (m_credit.load() == 0)
                SetAvailable(true);
            m_credit = 5;
        } else if (event == "querynetregister") {
            if (m_credit.load() > 0 && --m_credit == 0)
                SetAvailable(false);
        }
    } catch (...) {
        ReportUlvoError(("CServicePointWorker::OnNetEvent: " + data + " ctx:" + context).GetString(), kServiceName, 1);
    }
}

// ---- list views

bool CServicePointWorker::OpenView(const CGID_List& list, CInterListItem*& slot)
{
    {
        std::lock_guard hold(m_viewLock);
        if (slot || !m_listSource)
            return slot != nullptr;
    }
    // The source opens the view outside the lock (it takes the store's); only the main window
    // opens views, so the slot is still empty when the view is put in.
    InterPtr<CInterListItem> opened(m_listSource(list));
    if (!opened)
        return false;
    std::lock_guard hold(m_viewLock);
    if (!slot)
        slot = opened.detach();
    return true;
}

InterPtr<CInterListItem> CServicePointWorker::TakeView(CInterListItem*& slot)
{
    std::lock_guard hold(m_viewLock);
    return InterPtr<CInterListItem>(std::exchange(slot, nullptr));
}

int CServicePointWorker::WSP_OpenListOfFolder()
{
    return OpenView(CGID_List::GetGID_ListOfFolder(), m_folders) ? 1 : 0;
}

int CServicePointWorker::WSP_OpenListOfStation()
{
    OpenView(CGID_List::GetGID_ListOfStation(), m_stations);
    return 1;
}

int CServicePointWorker::WSP_OpenListOfParameter()
{
    OpenView(CGID_List::GetGID_ListOfParameter(), m_parameters);
    m_listsPending = false;
    return 1;
}

int CServicePointWorker::WSP_CloseListOfFolder()
{
    TakeView(m_folders);
    return 1;
}

int CServicePointWorker::WSP_CloseListOfStation()
{
    TakeView(m_stations);
    return 1;
}

int CServicePointWorker::WSP_CloseListOfParameter()
{
    InterPtr<CInterListItem> view = TakeView(m_parameters);
    try {
        view.reset();
    } catch (...) {
        ReportUlvoError("exception", "CServicePointWorker::WSP_CloseListOfParameter", 1);
        throw;
    }
    return 1;
}
