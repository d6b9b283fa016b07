// The conversation with a service through the router, and its link to the router.
#include "runtime/registration/streamservicepoint.h"

#include "platform/win/sync.h"
#include "platform/win/time.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/components.h"
#include "runtime/cp1251literal.h"
#include "runtime/environment/netaddress.h"
#include "runtime/environment/projectenv.h"
#include "runtime/querytext.h"
#include "runtime/registration/routerentry.h"
#include "runtime/events/valueeventreport.h"
#include "tracing/itracepage.h"

#include <algorithm>
#include <cstring>

namespace {

using runtime::detail::cp1251;

constexpr auto kConnectionBroken = cp1251(u8"подключение разорвано");
constexpr auto kConnectAttempt = cp1251(u8"попытка подключения:");
constexpr auto kRegisterAttempt = cp1251(u8"попытка регистрации:");
constexpr auto kNoAnswerInTime = cp1251(u8"Ответ не был получен за заданный интервал времени.");

constexpr std::uint32_t kWhite = 0x00FFFFFF;
constexpr std::uint32_t kGrey = 0x00808080;
constexpr std::uint32_t kRed = 0x000000FF;
constexpr int kPageCapacity = 500;
constexpr int kArgumentRoom = 79;

// "text1, text2" as a page joins them.
CString joined(const char* text1, const char* text2)
{
    CString text(text1 ? text1 : "");
    if (text2 && *text2) {
        text += ", ";
        text += text2;
    }
    return text;
}

} // namespace

// ---------------------------------------------------------------- the link

CFriendStreamServicePoint::CFriendStreamServicePoint(CStreamServicePoint* owner, const char* serviceName)
    : m_pOwner(owner), m_ServiceName(serviceName ? serviceName : "")
{
    m_Device.SetHostName(m_ServiceName);
}

CFriendStreamServicePoint::~CFriendStreamServicePoint()
{
    Close();
}

void CFriendStreamServicePoint::GetServiceName(char* buffer, unsigned size)
{
    if (!buffer || size == 0)
        return;
    // At most size - 1 characters are copied, leaving room for the terminator: with size 8,
    // "registration" arrives as "registr".
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(m_ServiceName.GetLength()), size - 1);
    std::memcpy(buffer, m_ServiceName.GetString(), n);
    buffer[n] = '\0';
}

void CFriendStreamServicePoint::DataReady()
{
    if (m_hData)
        SetEvent(m_hData);
}

void CFriendStreamServicePoint::ReleaseFromRouter()
{
    // The router is going away by itself, so the pointer is dropped without Detach. From then on
    // Send returns 0, and Close, finding null, does not detach either.
    m_pRouter = nullptr;
}

void CFriendStreamServicePoint::Trace(const char* text)
{
    Trace(text, kWhite);
}

void CFriendStreamServicePoint::Trace(const char* text, std::uint32_t color)
{
    if (m_pOwner)
        m_pOwner->Trace(text, color);
}

void CFriendStreamServicePoint::Trace(const char* text1, const char* text2, std::uint32_t color)
{
    if (m_pOwner)
        m_pOwner->Trace(text1, text2, color);
}

BOOL CFriendStreamServicePoint::Create()
{
    if (m_pRouter.load())
        return TRUE;
    // Both events are made before AttachClient, because a router thread may call DataReady as soon
    // as the link is attached. They are auto-reset: a signal set while nobody waits is kept for
    // the next wait, but several merge into one, which is why Wait empties the queue by `more` and
    // does not count signals.
    if (!m_hData)
        m_hData = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (!m_hStop)
        m_hStop = CreateEventA(nullptr, FALSE, FALSE, nullptr);

    CString arguments;
    arguments.Format("/server=%s /http=0 /cmd=0 /event=%s", project::GetServerIp().GetString(),
                     m_ServiceName.GetString());
    CharXCopy(m_Device.Describe().localOptions, arguments, kArgumentRoom);

    if (IServicePointEntry* entry = OpenRouterEntry(m_Device, m_DeviceName)) {
        IServicePointRouter* router = nullptr;
        // Success without a router pointer counts as failure. A failed attach still goes on to the
        // trace page and to Release, and Create then answers FALSE.
        if (entry->AttachClient(this, &router) && router)
            m_pRouter = router;
        // A page from an earlier attempt is kept. The entry's trace page is tried first, then the
        // project's; with neither, the owner traces into the common page.
        if (!m_pTracePage) {
            if (ulvo::ITracePage* page = entry->GetTracePage()) {
                m_pTracePage = page->createPage(kPageCapacity, CString("usr-") + m_ServiceName, nullptr);
            } else if (auto* services = reinterpret_cast<ulvo::ITracePage*>(project::GetLGRTIDPOINT())) {
                m_pTracePage = services->createPage(kPageCapacity, m_ServiceName.GetString(), nullptr);
            }
        }
        entry->Release();
    }
    return m_pRouter.load() != nullptr;
}

void CFriendStreamServicePoint::Close()
{
    // The exchange takes and clears the pointer in one step, so a second Close, or one after
    // ReleaseFromRouter, does not detach again. Detaching comes first: m_Device holds the router,
    // and router threads set m_hData through DataReady, so the device and the events must outlast
    // the attachment.
    if (IServicePointRouter* router = m_pRouter.exchange(nullptr))
        router->Detach();
    if (m_pTracePage) {
        m_pTracePage->release();
        m_pTracePage = nullptr;
    }
    m_Device.ReleaseInnerDevice();
    if (m_hData) {
        CloseHandle(m_hData);
        m_hData = nullptr;
    }
    if (m_hStop) {
        CloseHandle(m_hStop);
        m_hStop = nullptr;
    }
}

void CFriendStreamServicePoint::SignalStop()
{
    if (m_hStop)
        SetEvent(m_hStop);
}

int CFriendStreamServicePoint::Send(const char* host, const char* service, const char* query, int queryLength,
                                    const char* context, int contextLength, const char* body, int bodyLength)
{
    IServicePointRouter* router = m_pRouter.load();
    return router ? router->Send(host, service, query, queryLength, context, contextLength, body, bodyLength) : 0;
}

BOOL CFriendStreamServicePoint::Wait(unsigned milliseconds)
{
    if (!m_hData || !m_hStop)
        return FALSE;
    const ULONGLONG start = GetTickCount64();
    // Messages left waiting by an earlier wait that ran out are read first: the router signals
    // again only once its queue has been emptied.
    DWORD slice = m_MorePending ? 0 : milliseconds;
    const HANDLE handles[2] = {m_hData, m_hStop};
    for (;;) {
        // When both events are set, the lower index wins: the waiting message is read before the
        // stop is seen, and the stop event stays set for a later round.
        const DWORD woken = WaitForMultipleObjects(2, handles, FALSE, slice);
        if (woken == WAIT_OBJECT_0 + 1)
            return TRUE;
        // A timeout with a zero slice is a poll, not the end of the wait, and leads to a read.
        // With `milliseconds` 0 and no stop set, that makes one ReadOne and then FALSE below.
        if (woken == WAIT_OBJECT_0 || (woken == WAIT_TIMEOUT && slice == 0)) {
            int more = 0;
            ReadOne(more);
            slice = more ? 0 : 1; // any nonzero slice becomes the remaining time below
        } else if (woken != WAIT_TIMEOUT) {
            return FALSE; // the events are gone
        }
        const ULONGLONG elapsed = GetTickCount64() - start;
        if (milliseconds == 0 || elapsed >= milliseconds)
            return FALSE;
        // Time is counted from the start, so messages do not prolong the wait: with 1000 ms and a
        // message handled at 300, the next slice is 700. The test above keeps the subtraction from
        // wrapping. A zero slice stays zero, so the queue is read on without sleeping.
        if (slice != 0)
            slice = static_cast<DWORD>(milliseconds - elapsed);
    }
}

void CFriendStreamServicePoint::ReadOne(int& more)
{
    more = 0;
    m_MorePending = false;
    IServicePointRouter* router = m_pRouter.load();
    if (!router)
        return;
    CString query, context, body;
    ServicePointSender from;
    router->ReadFrom(query, context, body, more, from);
    // This is noted before a handler runs, so it holds even when the handler throws. If the wait
    // ends with messages left, the next Wait polls at once instead of waiting for a signal.
    m_MorePending = more != 0;
    if (query.IsEmpty())
        return;
    // The handlers below learn the sender through GetSender(); it is cleared when they are done.
    struct Current {
        // Clearing in a destructor covers the early returns below as well as an exception.
        ServicePointSender& slot;
        ~Current() { slot = ServicePointSender{}; }
    } current{m_Sender};
    m_Sender = from;
    try {
        CString service;
        GetQueryParam(service, context, "service", nullptr);
        const CString q = CString("?") + query;
        // Only the router's own events are loop events: a message whose text says "loop" is a
        // message like any other.
        if (from.routerEvent) {
            HandleLoopEvent(query);
            return;
        }
        CString ping, echo;
        GetQueryParam(ping, q, "ping", nullptr);
        // Ping is tested before echo, and echo before the rest, so a message naming both ping and
        // echo is handled as a ping. An empty value does not count as either.
        if (!ping.IsEmpty()) {
            if (m_pOwner)
                m_pOwner->OnPing(ping, context);
            CString host;
            GetQueryParam(host, context, "host", nullptr);
            // Only a ping that says where it came from is answered, and the echo goes to its
            // sender, not to whatever its text names.
            if (!host.IsEmpty() && !service.IsEmpty() && !from.host.IsEmpty() && !from.service.IsEmpty() && m_pOwner) {
                CString answer, own;
                answer.Format("echo=%s", project::GetName());
                m_pOwner->GetContext(own);
                m_pOwner->Send(from.host, from.service, answer, answer.GetLength(), own, own.GetLength(), nullptr, 0);
            }
            return;
        }
        GetQueryParam(echo, q, "echo", nullptr);
        if (!echo.IsEmpty()) {
            if (m_pOwner)
                m_pOwner->OnEcho(echo, context);
            return;
        }
        if (m_pOwner)
            m_pOwner->OnAnswer(query, context, body);
    } catch (...) {
        // An exception from a handler ends only this message: it is traced with query and context,
        // and Wait carries on.
        const CString name = m_ServiceName + ":catch(...)";
        runtime::events::traceCommon(joined(name, query + " ctx:" + context), kRed);
    }
}

void CFriendStreamServicePoint::HandleLoopEvent(const CString& query)
{
    const CString q = CString("?") + query;
    CString event;
    GetQueryParam(event, q, "event", nullptr);
    if (event == "onconnect") {
        if (GetQueryParamInt(q, "result", 0) == 0) {
            CString error;
            GetQueryParam(error, q, "error", nullptr);
            Trace(kConnectionBroken.data(), error, kGrey);
            // m_Countdown is -1 before the first registration, 1 to 5 after one, and 0 once an
            // error was reported. At 0 a further break is only traced, so one failure does not
            // call OnError twice.
            if (m_Countdown == -1 || m_Countdown > 0) {
                m_Countdown = 0;
                if (m_pOwner)
                    m_pOwner->OnError(error);
            }
        } else {
            Trace(CString(kConnectAttempt.data()) + query, kGrey);
        }
    } else if (event == "querynetregister") {
        // A registration sets the count to 5, so the fifth attempt after it brings 0 and reports
        // the timeout. At -1 or 0 attempts are only traced; a router that never registers runs
        // into the time limit of Wait instead.
        if (m_Countdown > 0 && --m_Countdown == 0 && m_pOwner)
            m_pOwner->OnError(kNoAnswerInTime.data());
        Trace(CString(kRegisterAttempt.data()) + query, kGrey);
    } else if (event == "netregister") {
        // OnNetRegister runs for the first registration and for the first one after an error. A
        // repeated registration while the count is running, say at 3, only sets it back to 5.
        if (m_Countdown <= 0 && m_pOwner)
            m_pOwner->OnNetRegister();
        m_Countdown = kCountdown;
    }
}

// ---------------------------------------------------------------- the conversation

CStreamServicePoint::CStreamServicePoint()
    : m_TargetService(project::const_rt_tyvela()), m_TargetHost(project::const_serverconfig())
{
}

CStreamServicePoint::~CStreamServicePoint()
{
    // The link keeps a raw pointer to this object, so it is destroyed here, while the members its
    // traces use still exist.
    Close();
}

void CStreamServicePoint::Trace(const char* text, std::uint32_t color)
{
    Trace(text, nullptr, color);
}

void CStreamServicePoint::Trace(const char* text1, const char* text2, std::uint32_t color)
{
    if (m_pLink && m_pLink->GetTracePage()) {
        runtime::events::tracePage(m_pLink->GetTracePage(), joined(text1, text2), color);
        return;
    }
    CString head;
    head.Format("%s:%s", m_ServiceName.GetString(), text1 ? text1 : "");
    runtime::events::traceCommon(joined(head, text2), color);
}

void CStreamServicePoint::GetContext(CString& out)
{
    out.Format("?host=%s&service=%s", project::GetNameInstance(), m_ServiceName.GetString());
}

BOOL CStreamServicePoint::Create(const char* serviceName)
{
    m_ServiceName = serviceName ? serviceName : "";
    // The old link detaches before the new one is made, so this object does not have two attached
    // at once.
    Close();
    m_pLink = std::make_unique<CFriendStreamServicePoint>(this, m_ServiceName);
    if (!m_pLink->Create())
        m_pLink.reset();
    return m_pLink != nullptr;
}

void CStreamServicePoint::OnAnswer(CString, CString, CString) {}
void CStreamServicePoint::OnError(const char*) {}
void CStreamServicePoint::OnNetRegister() {}
void CStreamServicePoint::OnPing(CString, CString) {}
void CStreamServicePoint::OnEcho(CString, CString) {}

BOOL CStreamServicePoint::Wait(unsigned milliseconds)
{
    return m_pLink ? m_pLink->Wait(milliseconds) : FALSE;
}

int CStreamServicePoint::Send(const char* host, const char* service, const char* query, int queryLength,
                              const char* context, int contextLength, const char* body, int bodyLength)
{
    CString where;
    where.Format("send %s\\%s", host ? host : "", service ? service : "");
    const CString what = CString(query ? query : "", std::max(queryLength, 0)) + " ctx=" +
                         CString(context ? context : "", std::max(contextLength, 0));
    Trace(where, what, kWhite);
    // The trace comes before this test, so a dropped message shows up there too; only the result 0
    // tells the caller.
    if (!m_pLink || !m_pLink->HasRouter())
        return 0;
    return m_pLink->Send(host, service, query, queryLength, context, contextLength, body, bodyLength);
}

int CStreamServicePoint::SendPing(const char* host, const char* service)
{
    CString ping, context;
    ping.Format("ping=%s", project::GetName());
    GetContext(context);
    return Send(host ? host : m_TargetHost.GetString(), service ? service : m_TargetService.GetString(), ping,
                ping.GetLength(), context, context.GetLength(), nullptr, 0);
}

void CStreamServicePoint::Close()
{
    m_pLink.reset();
}

void CStreamServicePoint::SignalStop()
{
    // Called from a handler, this does not leave Wait at once: the handler returns first, and a
    // later round of the loop sees the event.
    if (m_pLink)
        m_pLink->SignalStop();
}

ServicePointSender CStreamServicePoint::Sender() const
{
    return m_pLink ? m_pLink->GetSender() : ServicePointSender{};
}

bool CStreamServicePoint::FromTarget() const
{
    const ServicePointSender from = Sender();
    // The service must match exactly, the host in any letter case: "ServerConfig" passes for
    // "serverconfig". A router event is refused whatever names it carries, and outside a handler
    // the empty sender does not match.
    return !from.routerEvent && from.service == m_TargetService && from.host.CompareNoCase(m_TargetHost) == 0;
}
