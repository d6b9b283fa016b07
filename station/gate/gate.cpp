// StationGate.so: the station entry client, an older-style device library (Create and Release)
// that the data server loads right after it has locked the project. It logs the station in at the
// registrator of the configuration server over the service point service "EntrySystem", sets the
// process's current user from the answer, keeps the server time shift in step with the
// registrator's corrections and logs out on shut-down. On the configuration server it logs in at
// once.
//
// Who may steer it: only messages that the router reports as sent by the configuration server's
// host ("serverconfig") and that name this station are obeyed; a correction of more than a day
// is refused. A refusal before the login is obeyed (user 0); after it, it only starts a new
// registration. The login by default when the registrator stays silent is a station setting
// (HKLM "Software\ulvo\Deployment", "EntryDefaultLogin", on unless "0"), traced as a warning when
// it is used, and never after a refusal.
//
// Everything runs on the client's own thread, whose hidden frame is its mailbox and timer; the
// router's DataReady only posts to it.
#include "station/gate/channel.h"
#include "station/gate/entrymessages.h"

#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/elements.h"
#include "runtime/basetypes/reginfostation.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/filevar.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/records/gid.h"
#include "runtime/report.h"
#include "runtime/threadslots.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

using runtime::detail::cp1251;

namespace stationentry {

namespace {
// Texts for the trace and the reports, held as Windows-1251 character arrays, hence the .data() at
// their uses. kDefault and kByMessage are format strings that take one int, the station id; the
// others are used as they stand.
constexpr auto kTitle = cp1251(u8"Вход в систему");
constexpr auto kStopping = cp1251(u8"останавливается...");
constexpr auto kUnknown = cp1251(u8"Неопознанное сообщение");
constexpr auto kSuppressed = cp1251(u8"подавление запрета на запуск ");
constexpr auto kRefused = cp1251(u8"Запуск станции запрещен сервером конфигурации");
constexpr auto kDefault = cp1251(u8"Выполняется вход в систему по умолчанию Id=%d");
constexpr auto kByMessage = cp1251(u8"Выполняется вход в систему по посылке Id=%d");
constexpr auto kByServer = cp1251(u8"Разрешение на запуск Сервером конфигурации получено");
constexpr auto kServerText = cp1251(u8"Сервер ");
constexpr auto kStationText = cp1251(u8"Станция ");
constexpr auto kSessionQuery = cp1251(u8"Получил запрос сессии");
constexpr auto kNoEntry = cp1251(u8"Не могу войти в систему.Не смог создать точку входа.");
constexpr auto kException = cp1251(u8"Исключительная ситуация");
constexpr auto kLoopException = cp1251(u8"Возникла исключительная ситуация");
constexpr auto kTooLong = cp1251(u8"сообщение не входит в буфер");
constexpr auto kForeign = cp1251(u8"Сообщение не от сервера конфигурации отброшено");
constexpr auto kTooLarge = cp1251(u8"Поправка времени больше суток отброшена");
constexpr auto kDefaultWarning = cp1251(u8"Сервер конфигурации молчит: вход по умолчанию");

constexpr UINT kStop = 1024;
constexpr UINT kStart = 1025;
constexpr UINT kDataReady = 1145;
constexpr UINT_PTR kTickTimer = 1;
constexpr const char kFrameClass[] = "UlvoStationGateFrame";
// 86,400,000 ms, the largest correction accepted in either direction.
constexpr std::int64_t kDayMilliseconds = 24LL * 3600 * 1000;

// Red sits in the low byte: rgb(255, 128, 128) gives 0x8080FF.
constexpr ulvo::TraceColor rgb(unsigned r, unsigned g, unsigned b) { return ulvo::TraceColor(r | g << 8 | b << 16); }

bool defaultLoginAllowed() { return project::DeploymentSetting("EntryDefaultLogin") != "0"; }

// An instance named Main becomes /prj="Main", quotes included.
CString projectText(const char* instance)
{
    CString text;
    text.Format("/prj=\"%s\"", instance);
    return text;
}
} // namespace

class CRegistratorThread;

// ---- the entry session
class CSocketUDP : public IServicePointClient {
public:
    // The page is borrowed from the thread, which releases it only after deleting the session. It
    // may be null; the Trace methods then drop their text.
    CSocketUDP(HWND owner, ulvo::ITracePage* page) : m_hOwner(owner), m_pPage(page) {}
    virtual ~CSocketUDP() = default;

    // The router never calls this object: the thread binds itself as the client and forwards
    // DataReady through its frame, so the two other callbacks can stay empty here.
    void GetServiceName(char*, unsigned) override {}
    void DataReady() override;
    void ReleaseFromRouter() override {}

    bool Open();
    // No memory is involved: m_Buffer only marks the session as open. Open refuses while it is
    // set, and SendLogout sends only while it is set, so a second Close sends no second logout.
    void CreateBuffer() { m_Buffer = true; }
    void FreeBuffer() { m_Buffer = false; }
    void SendLogout();
    void Close()
    {
        SendLogout();
        FreeBuffer();
    }
    bool Send(const std::string& bytes);
    void OnTick();
    void SendRegistration(RegistrationKind kind);
    void Dispatch(const std::string& data, const ServicePointSender& from);
    void OnPermission(const EntryMessage& m);
    void OnDeltaTime(const EntryMessage& m);
    void OnQuerySession(const EntryMessage& m);
    void LogIn(int how);
    void Refuse(const char* reason);

    void Trace(const char* text) { Trace("trace:", text, ulvo::TraceColor(0)); }
    void Trace(const char* text, ulvo::TraceColor color)
    {
        if (m_pPage)
            m_pPage->trace(text, color);
    }
    void Trace(const char* text, const char* text2, ulvo::TraceColor color)
    {
        if (m_pPage)
            m_pPage->trace(text, text2, color);
    }

    HWND m_hOwner;
    ulvo::ITracePage* m_pPage;
    // Points at the channel's router member, not at the router itself, so a router cleared by
    // ReleaseFromRouter or unbind is gone for the session too.
    IServicePointRouter** m_ppRouter = nullptr;
    bool m_Buffer = false;
    // Ticks of the session's start, 0 until the first tick that finds a router. Registrations of
    // one session repeat the same value; a refusal after the login begins a new session with a new
    // one.
    LONGLONG m_SessionStart = 0;
    // Ticks since the last registration or time query, counted to space out the continuations.
    int m_Repeat = 0;
    // Ticks without an answer, up to 4. It is never reset, so the default login is considered once
    // in the life of the session object.
    int m_Attempts = 0;
    // True while time queries are sent; while false, OnTick sends registrations instead.
    bool m_Enabled = false;
    int m_Answers = 0;
    int m_LastStation = -1;
    bool m_LoggedIn = false;
    // Set by a refusal before the login, cleared by the next permission. While it is set the
    // default login is barred.
    bool m_Refused = false;
    // Limits the trace about a suppressed refusal to the first one.
    bool m_Suppressed = false;
    unsigned m_Station = 0;

    IServicePointRouter* router() const { return m_ppRouter ? *m_ppRouter : nullptr; }
};

bool CSocketUDP::Open()
{
    // The thread calls Open before CreateBuffer; the other way round this would answer false and
    // the station would be refused.
    if (m_Buffer)
        return false;
    m_Station = project::GetIdStation();
    // The configuration server itself does not wait for an answer: it logs in here, before the
    // router is bound.
    if (project::GetType() == 1) {
        Trace("CSocketUDP::SetUserServer {");
        LogIn(2);
        Trace("CSocketUDP::SetUserServer }");
    } else {
        CString text;
        text.Format("Id=%d Port %u->%s:10001", int(m_Station), project::GetLocalPort(), project::GetServerIp().GetString());
        Trace(text.GetString(), rgb(128, 255, 128));
    }
    return true;
}

// False when there is no router, the router answers 0 or the call throws. The callers ignore the
// result, because the ticks send again: a lost start is followed by continuations that carry the
// same session start.
bool CSocketUDP::Send(const std::string& bytes)
{
    IServicePointRouter* r = router();
    if (!r)
        return false;
    try {
        const char* extra = project::GetNetInterface();
        return r->SendMessage(project::const_serverconfig(), kServiceName, bytes.data(), int(bytes.size()), extra,
                              int(std::strlen(extra)), nullptr, 0) != 0;
    } catch (...) {
        Trace("SendMessage(m_pRouter)...catch");
    }
    return false;
}

void CSocketUDP::SendRegistration(RegistrationKind kind)
{
    Send(registration(m_Station, m_SessionStart, kind, project::GetLocalPort(), project::GetNameInstance()));
}

// Nothing to end if no session was begun. The zero port and the empty name never reach the wire,
// since the end record has no fields for them.
void CSocketUDP::SendLogout()
{
    if (m_Buffer && m_SessionStart)
        Send(registration(m_Station, m_SessionStart, KindEnd, 0, {}));
}

// Drives the session once per timer tick. Ticks without a router return at once and count neither
// as repeats nor as attempts, so the wait for the default login starts only when messages can go
// out.
void CSocketUDP::OnTick()
{
    if (!router())
        return;
    // The start is sent on the first tick with a router, not on opening.
    if (m_SessionStart == 0) {
        m_SessionStart = _Now().m_Ticks;
        SendRegistration(KindStart);
    }
    if (m_Enabled) {
        // Sends the station's idea of the server time with the shift behind it, from which the
        // registrator can tell how far to correct.
        Send(timeQuery(m_Station, CTimeUlvo::GetServerTime().m_Ticks, CTimeUlvo::GetServerTimeShifting().m_Ticks));
        m_Repeat = 0;
    } else if (m_Station != 0) {
        // Without an answer, continuations go out on every second tick: the start on tick 1,
        // continuations on ticks 2 and 4.
        if (++m_Repeat >= (m_Answers ? 5 : 2)) {
            SendRegistration(KindContinue);
            m_Repeat = 0;
        }
    }
    // Attempts count 1, 2, 3 and reach 4 on the fourth silent tick, where the default login may
    // happen. LogIn sets m_Enabled, so time queries follow from the fifth tick. If a refusal or
    // the setting bars the login at that moment, it is not tried later.
    if (!m_Enabled && m_Answers == 0 && m_Attempts < 4) {
        if (++m_Attempts == 4 && !m_Refused && !m_LoggedIn && defaultLoginAllowed()) {
            Trace(kDefaultWarning.data(), rgb(255, 255, 128));
            LogIn(0);
        }
    }
}

// One post may stand for several messages, so the loop reads until `more` is 0 or a read fails.
// The router is looked up again before each read because it can be cleared in between.
void CSocketUDP::DataReady()
{
    // On the client's thread (message 1145).
    CString data, context, body;
    ServicePointSender from;
    int more = 1;
    while (router() && more) {
        if (!router()->ReadFrom(data, context, body, more, from))
            break;
        if (data.IsEmpty())
            continue;
        // An exception costs only the message that raised it; the loop goes on with the next.
        try {
            Dispatch(std::string(data.GetString(), data.GetLength()), from);
        } catch (...) {
            ReportUlvoError(kTitle.data(), kException.data(), 3);
        }
    }
}

void CSocketUDP::Dispatch(const std::string& bytes, const ServicePointSender& from)
{
    // Only the configuration server steers the entry: the sender is as the router reports it.
    // A foreign message is dropped before anything else, so that no peer can make the entry
    // report errors.
    if (from.routerEvent || from.host != project::const_serverconfig()) {
        Trace(kForeign.data(), from.host.GetString(), rgb(255, 128, 128));
        return;
    }
    // Only reported: parseEntryMessage still reads the first 200 bytes, which hold any record in
    // full.
    if (bytes.size() > kMaxMessage)
        ReportUlvoError(kTooLong.data(), kTitle.data(), 3);
    const auto m = parseEntryMessage(bytes);
    // Registrations and time queries travel from station to registrator, so a station treats them
    // as unknown even when they are well formed.
    if (!m || m->type == TypeRegistration || m->type == TypeTimeQuery) {
        Trace(kUnknown.data(), rgb(255, 128, 128));
        return;
    }
    // Only messages for this station.
    std::uint32_t named = m->stationByte;
    // The full id is compared because the head's byte is ambiguous from 255 up: stations 300 and
    // 400 both have 255 there, but their records say 300 and 400.
    if (m->correction)
        named = m->correction->station;
    else if (m->permission)
        named = m->permission->station;
    else if (m->sessionQuery)
        named = m->sessionQuery->station;
    // A refusal has no full id, so the byte must do: station 7 obeys byte 7, station 300 obeys
    // byte 255.
    const bool forUs = m->refused ? m->stationByte == stationByte(m_Station) : named == m_Station;
    if (!forUs) {
        Trace(kForeign.data(), rgb(255, 128, 128));
        return;
    }
    switch (m->type) {
    case TypeTimeCorrection: OnDeltaTime(*m); break;
    case TypePermission: OnPermission(*m); break;
    case TypeSessionQuery: OnQuerySession(*m); break;
    default: Trace(kUnknown.data(), rgb(255, 128, 128)); break;
    }
}

// Turns the registrator's answer into a login, a refusal or a fresh session, depending on whether
// the station has logged in before.
void CSocketUDP::OnPermission(const EntryMessage& m)
{
    if (m.refused) {
        if (!m_LoggedIn) {
            // Before the login a refusal is obeyed: the station does not start.
            m_Refused = true;
            Refuse(kRefused.data());
        } else {
            // After the login it only starts a new registration.
            if (!m_Suppressed) {
                m_Suppressed = true;
                Trace(kSuppressed.data(), rgb(255, 128, 128));
            }
            // Back to the state of a new session, except for m_LoggedIn: time queries stop and
            // registrations resume. The next permission enables the queries again without a second
            // login.
            m_Enabled = false;
            m_Answers = 0;
            m_Repeat = 0;
            m_SessionStart = _Now().m_Ticks;
            SendRegistration(KindStart);
        }
        return;
    }
    ++m_Answers;
    const bool previous = m_Enabled;
    // Always true here, as the parser has already turned a zero enable into `refused`.
    m_Enabled = m.permission->enable != 0;
    m_LastStation = m.stationByte;
    CString text, text2;
    text.Format("OnPermission(%d) Id=%d(%d) Enable=%d(%d)", m_Answers, m_LastStation, int(m_Station), int(m_Enabled),
                int(previous));
    text2.Format("id=%d (%s:%u) (%s:%u)", int(m.stationByte), fieldText(m.permission->name),
                 unsigned(m.permission->port), fieldText(m.permission->project), unsigned(m.permission->serverPort));
    Trace(text.GetString(), text2.GetString(), rgb(0, 255, 0));
    // A permission repeated after the login, or one that comes after a default login, takes
    // neither branch: it only counts and enables.
    if (!m_LoggedIn && !m_Refused)
        LogIn(1);
    else if (m_Refused) {
        // A permission after a refusal lets the station start after all.
        m_Refused = false;
        LogIn(1);
    }
}

void CSocketUDP::OnDeltaTime(const EntryMessage& m)
{
    const std::int64_t d = m.correction->milliseconds;
    // Exactly one day still passes. The bound also keeps the product with 10000 below and the cast
    // to int further down within range.
    if (d > kDayMilliseconds || d < -kDayMilliseconds) {
        Trace(kTooLarge.data(), rgb(255, 128, 128));
        return;
    }
    if (d != 0) {
        // One millisecond is 10,000 ticks, and the sign turns because the value says how far the
        // station is ahead: 1500 ms gives -15,000,000 ticks, which is 1.5 s back.
        CTimeUlvo::SetServerTimeShifting(CTimeUlvo(-d * 10000));
        const LONGLONG shift = CTimeUlvo::GetServerTimeShifting().m_Ticks;
        CFileVar store;
        // The shift is read back from CTimeUlvo and stored in that form. If the topic cannot be
        // selected, the correction still acts in this process but is not saved.
        if (store.SelectTopic("Time", 1))
            store.Set("shift", &shift, sizeof shift);
        CString span, time;
        CTimeUlvoSpan(shift).String(span);
        CTimeUlvo::GetServerTime().StringAsExist(time);
        Trace("server shift", span.GetString(), rgb(0, 255, 255));
        Trace("server time", time.GetString(), rgb(0, 255, 255));
    }
    CString text;
    text.Format("%d", static_cast<int>(d));
    Trace("OnDeltaTime", text.GetString(), rgb(0, 255, 0));
}

// Answers with a continuation, not a start, so the registrator gets the running session's start
// time again.
void CSocketUDP::OnQuerySession(const EntryMessage& m)
{
    Trace(kSessionQuery.data());
    SendRegistration(KindContinue);
}

// Makes the server and station records and sets the current user from them. `how` is 0 for the
// default login, 1 for a login by permission and 2 on the configuration server, where both records
// are the same and the user is 1 instead of the station id. The snprintf calls cut texts to their
// fields and close them with a zero.
void CSocketUDP::LogIn(int how)
{
    CRegInfoStation server{};
    CRegInfoStation station{};
    const CString ip = project::GetServerIp();
    server.Ид = 1;
    server.m_Port = static_cast<INT>(project::GetServerPort());
    std::snprintf(server.m_Name, sizeof server.m_Name, "%s",
                  projectText(how == 2 ? project::GetNameInstance() : project::const_serverconfig()).GetString());
    std::snprintf(server.m_Address, sizeof server.m_Address, "%s", ip.GetString());
    if (how == 2) {
        std::snprintf(server.m_Path, sizeof server.m_Path, "%s", project::GetPath());
        station = server;
    } else {
        station.Ид = static_cast<INT>(m_Station);
        station.m_Port = static_cast<INT>(project::GetLocalPort());
        std::snprintf(station.m_Name, sizeof station.m_Name, "%s", projectText(project::GetNameInstance()).GetString());
        // With no interface, or the literal text NULL, the station gives the loopback address as
        // its own.
        const char* own = project::GetNetInterface();
        std::snprintf(station.m_Address, sizeof station.m_Address, "%s",
                      (own && std::strcmp(own, "NULL") != 0) ? own : "127.0.0.1");
        std::snprintf(station.m_Path, sizeof station.m_Path, "%s", project::GetPath());
    }
    CString text;
    Trace(kServerText.data(), server.String(text).GetString(), rgb(0, 255, 0));
    Trace(kStationText.data(), station.String(text).GetString(), rgb(0, 255, 0));
    const unsigned user = how == 2 ? 1u : m_Station;
    CGID_UserUlvo::SetUser(user, &station, &server);
    CString report;
    if (how == 2) {
        report = kByServer.data();
    } else {
        report.Format(how == 0 ? kDefault.data() : kByMessage.data(), int(m_Station));
        // Blocks later logins by OnTick and OnPermission, and turns a later refusal into a new
        // registration.
        m_LoggedIn = true;
        m_Enabled = true;
    }
    ReportUlvo(report.GetString(), kTitle.data(), 3);
}

// Sets user 0 without records. With m_Enabled false, OnTick keeps sending registrations for a
// station whose id is not 0, so a later permission can still arrive.
void CSocketUDP::Refuse(const char* reason)
{
    m_Enabled = false;
    ReportUlvoError(reason, kTitle.data(), 3);
    CGID_UserUlvo::SetUser(0, nullptr, nullptr);
}

// ---- the thread and its frame

class CRegistratorThread final : public IServicePointClient {
public:
    bool Start()
    {
        // A manual-reset event: it stays signalled once the thread has ended, so both waits in
        // Stop can see it.
        m_hEnded = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        DWORD id = 0;
        m_hThread = CreateThread(nullptr, 0, &CRegistratorThread::Run, this, 0, &id);
        return m_hThread != nullptr;
    }
    // Can take up to about twice `wait`: first for the frame to exist, as there is nothing to post
    // to before, then for the thread's end. A thread that ends without a frame leaves the first
    // loop through the event. False means that the thread may still be running and using this
    // object.
    bool Stop(DWORD wait)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
        while (!m_hFrame.load() && WaitForSingleObject(m_hEnded, 10) == WAIT_TIMEOUT &&
               std::chrono::steady_clock::now() < end) {
        }
        if (HWND frame = m_hFrame.load())
            PostMessageA(frame, kStop, 0, 0);
        return WaitForSingleObject(m_hEnded, wait) == WAIT_OBJECT_0;
    }
    ~CRegistratorThread()
    {
        if (m_hThread)
            CloseHandle(m_hThread);
        if (m_hEnded)
            CloseHandle(m_hEnded);
    }

    // IServicePointClient of the frame: called on the router's threads.
    void GetServiceName(char* buffer, unsigned size) override
    {
        if (buffer && size)
            std::snprintf(buffer, size, "%s", kServiceName);
    }
    // Posting moves the reading to the gate's own thread. Without a frame the notice is dropped.
    void DataReady() override
    {
        if (HWND frame = m_hFrame.load())
            PostMessageA(frame, kDataReady, 0, 0);
    }
    // The session sees the cleared pointer through m_ppRouter and stops sending; a later unbind
    // skips ReleaseClient but still gives back the device and the name.
    void ReleaseFromRouter() override { m_Channel.router = nullptr; }

    static DWORD Run(LPVOID self);
    static LRESULT CALLBACK FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    HANDLE m_hThread = nullptr;
    HANDLE m_hEnded = nullptr;
    // Atomic because the gate's thread writes it while router threads and the caller of Stop read
    // it. Non-null means that posts are accepted.
    std::atomic<HWND> m_hFrame{nullptr};
    ulvo::ITracePage* m_pPage = nullptr;
    CSocketUDP* m_pSession = nullptr;
    ServicePointChannel m_Channel;
};

// The object arrives with WM_NCCREATE as the creation parameter and is kept in the window's user
// data. Messages that come earlier find no object and get the default handling.
LRESULT CALLBACK CRegistratorThread::FrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    if (auto* thread = reinterpret_cast<CRegistratorThread*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA)))
        return thread->Handle(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

LRESULT CRegistratorThread::Handle(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        // WM_CREATE runs inside CreateWindowExA, before Run has stored the frame. Binding is
        // therefore posted for the message loop; done here, a DataReady during the bind would find
        // no frame and be lost.
        PostMessageA(hwnd, kStart, 0, 0);
        return 0;
    case kStart: {
        m_pSession = new CSocketUDP(hwnd, m_pPage);
        m_pSession->m_ppRouter = &m_Channel.router;
        const bool opened = m_pSession->Open();
        m_pSession->CreateBuffer();
        if (!opened)
            m_pSession->Refuse(kNoEntry.data());
        // The thread itself is bound, not the session, and only after the session exists, so a
        // posted kDataReady finds someone to read.
        m_Channel.bind(kTitle.data(), this);
        // The tick follows the process's time scale.
        SetTimer(hwnd, kTickTimer, win::scaled(1000), nullptr);
        return 0;
    }
    case kDataReady:
        if (m_pSession)
            m_pSession->DataReady();
        return 0;
    case WM_TIMER:
        if (wParam == kTickTimer && m_pSession) {
            // A failing tick must not leave the message loop, which would end the whole gate; the
            // next tick tries again.
            try {
                m_pSession->OnTick();
            } catch (...) {
                m_pSession->Trace("OnTimer...catch");
            }
        }
        return 0;
    case kStop:
        if (m_pPage)
            m_pPage->trace(kStopping.data(), rgb(0, 255, 255));
        // Sends WM_DESTROY, where the actual shut-down is done.
        DestroyWindow(hwnd);
        return 0;
    case WM_CLOSE:
        // A close request to the hidden frame ends the process at once (exit code -1, seen as 255).
        TerminateProcess(GetCurrentProcess(), static_cast<UINT>(-1) & 0xFF);
        return 0;
    case WM_DESTROY:
        if (m_pPage)
            m_pPage->trace("OnDestroy...", ulvo::TraceColor(0));
        KillTimer(hwnd, kTickTimer);
        // The order matters: Close sends the logout and needs the router, so unbind comes after
        // it. The frame is cleared last, which makes later DataReady calls drop their posts.
        if (m_pSession) {
            m_pSession->Close();
            delete m_pSession;
            m_pSession = nullptr;
        }
        m_Channel.unbind();
        m_hFrame = nullptr;
        PostQuitMessage(1);
        return 0;
    default:
        break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// The thread's whole life: trace page, hidden frame, message loop, then clean-up and the end
// event. When no frame can be made it goes straight to the clean-up, so Stop still gets its event.
DWORD CRegistratorThread::Run(LPVOID self)
{
    auto* thread = static_cast<CRegistratorThread*>(self);
    win::setThreadMayNotBlock(true);
    // The common page is needed only to make the gate's own page, so its reference is given back
    // at once; the own page is released at the end.
    if (ulvo::ITracePage* common = ulvo::Tracer::getCommonPage()) {
        thread->m_pPage = common->createPage(1000, kTitle.data(), nullptr);
        common->release();
    }
    // Removes a class left from an earlier run, since registering the same name twice fails.
    UnregisterClassA(kFrameClass, nullptr);
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = FrameProc;
    wc.lpszClassName = kFrameClass;
    RegisterClassExA(&wc);
    int code = 0;
    HWND hwnd = CreateWindowExA(0, kFrameClass, kTitle.data(), WS_OVERLAPPEDWINDOW, 0, 0, 0, 0, nullptr, nullptr,
                                nullptr, thread);
    if (hwnd) {
        thread->m_hFrame = hwnd;
        try {
            MSG m;
            BOOL r;
            // GetMessageA gives 0 for the quit message and -1 for an error, and both end the loop.
            // A normal end returns the 1 passed to PostQuitMessage, an error -1.
            while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0)
                DispatchMessageA(&m);
            code = r == 0 ? int(m.wParam) : -1;
        } catch (...) {
            try {
                ReportUlvoError(kLoopException.data(), kTitle.data(), 4);
            } catch (...) {
                if (IsWindow(hwnd))
                    DestroyWindow(hwnd);
            }
            code = -1;
        }
    }
    // Needed when the loop ends by an exception and WM_DESTROY may not have run. After a normal
    // end the session is already null and the channel unbound, so these steps find nothing left.
    // The session goes before the page it traces to.
    thread->m_hFrame = nullptr;
    if (thread->m_pSession) {
        delete thread->m_pSession;
        thread->m_pSession = nullptr;
    }
    thread->m_Channel.unbind();
    UnregisterClassA(kFrameClass, nullptr);
    if (thread->m_pPage) {
        thread->m_pPage->release();
        thread->m_pPage = nullptr;
    }
    // The last use of the object by this thread: once the event is set, Release may go on to
    // delete it. The exit code is a local for that reason.
    SetEvent(thread->m_hEnded);
    return static_cast<DWORD>(code);
}

} // namespace stationentry

namespace {
std::atomic<stationentry::CRegistratorThread*> g_Gate{nullptr};
}

// Gives 1 when the thread was started and 0 when a gate already exists or no thread could be made.
// It does not wait for the login.
extern "C" __attribute__((visibility("default"))) int Create(void*)
{
    if (g_Gate.load())
        return 0;
    auto* thread = new stationentry::CRegistratorThread();
    if (!thread->Start()) {
        delete thread;
        return 0;
    }
    g_Gate = thread;
    return 1;
}

extern "C" __attribute__((visibility("default"))) int Release(int)
{
    // The pointer is taken out first, so a second Release finds null and answers 0.
    stationentry::CRegistratorThread* thread = g_Gate.exchange(nullptr);
    if (!thread)
        return 0;
    // Bounded: a thread that does not end is left running, never ended by force.
    if (!thread->Stop(win::scaled(60000)))
        return 0;
    // The event comes shortly before the thread function returns; this waits up to 5 s for the
    // thread itself before the object is deleted.
    WaitForSingleObject(thread->m_hThread, 5000);
    delete thread;
    return 1;
}
