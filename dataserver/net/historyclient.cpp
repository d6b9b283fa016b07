// The data server's client of the history assembler.
#include "dataserver/net/historyclient.h"

#include "dataserver/net/nettrace.h"
#include "dataserver/store/components/parameter.h"
#include "platform/win/time.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <cstring>

using runtime::detail::cp1251;

namespace {
std::mutex gSearchMutex;
HistoryAssemblerSearch gSearch;
// Calls into an assembler's server that the current thread is making.
thread_local int tCallsHere = 0;
} // namespace

void SetHistoryAssemblerSearch(HistoryAssemblerSearch search)
{
    std::lock_guard hold(gSearchMutex);
    gSearch = std::move(search);
}

CHistoryAssemblerClient& HistoryAssemblerClient()
{
    static CHistoryAssemblerClient* client = new CHistoryAssemblerClient; // outlives the assembler's thread
    return *client;
}

bool CHistoryAssemblerClient::HasServer()
{
    std::lock_guard hold(m_mutex);
    return m_server != nullptr;
}

void CHistoryAssemblerClient::Search()
{
    HistoryAssemblerSearch search;
    {
        std::lock_guard hold(gSearchMutex);
        search = gSearch;
    }
    ++m_searches;
    std::string text = cp1251(u8"Поиск строителя истории.").data();
    IHistoryAssembler* assembler = search ? search() : nullptr;
    if (!assembler) {
        text += cp1251(u8"Не найден.").data();
        ReportUlvo(text.c_str(), nullptr, 3);
        return;
    }
    text += cp1251(u8"Найден .").data();
    nettrace::Common(text.c_str(), nettrace::kCyan);
    assembler->ConnectClient(this);
    assembler->Release();
}

int CHistoryAssemblerClient::GetHistory(void* request)
{
    bool search = false;
    {
        std::lock_guard hold(m_mutex);
        if (!m_server) {
            const ULONGLONG now = GetTickCount64();
            // Whole seconds (of the time scale) since the last search above 1: at most one search
            // per two seconds.
            if (!m_searched || (now - m_lastSearch) / win::scaled(1000) > 1) {
                m_searched = true;
                m_lastSearch = now;
                search = true;
            }
        }
    }
    // Without the lock: the assembler answers ConnectClient by calling SetServer on its own thread
    // while this one waits for it.
    if (search)
        Search();
    return CallServer("CHistoryAssemblerClient::GetHistory()",
                      [request](IHistoryAssemblerServer* server) { return server->GetHistory(request); });
}

int CHistoryAssemblerClient::AbortHistory(void* owner)
{
    return CallServer("CHistoryAssemblerClient::AbortHistory()",
                      [owner](IHistoryAssemblerServer* server) { return server->AbortHistory(owner); });
}

template <class Call>
int CHistoryAssemblerClient::CallServer(const char* where, Call call)
{
    IHistoryAssemblerServer* server = BeginCall();
    if (!server)
        return 0;
    int answer = 0;
    bool failed = false;
    try {
        answer = call(server);
    } catch (...) {
        ReportUlvoError(cp1251(u8"Искл сит").data(), where, 3);
        failed = true;
    }
    EndCall();
    if (failed)
        CloseHistoryAssemblerServer();
    return failed ? 0 : answer;
}

int CHistoryAssemblerClient::CloseHistoryAssemblerServer()
{
    IHistoryAssemblerServer* server = nullptr;
    {
        std::lock_guard hold(m_mutex);
        server = std::exchange(m_server, nullptr);
        if (server) {
            ++m_calls;
            ++tCallsHere;
        }
    }
    if (server) {
        // The assembler answers on its own thread by resetting this client (ResetServer), which
        // must find the lock free.
        try {
            server->CloseHistoryAssemblerServer();
        } catch (...) {
            ReportUlvoError(cp1251(u8"Искл сит").data(), "CHistoryAssemblerClient::CloseHistoryAssemblerServer()", 3);
        }
        EndCall();
    }
    return 1;
}

int CHistoryAssemblerClient::SetServer(IHistoryAssemblerServer* server)
{
    std::lock_guard hold(m_mutex);
    m_server = server;
    return 1;
}

int CHistoryAssemblerClient::ResetServer()
{
    {
        std::lock_guard hold(m_mutex);
        m_server = nullptr;
    }
    // The assembler resets its client just before its window goes, and the frame behind the
    // server goes with the window: every call that took the server before must have left it. Those
    // calls wait for this very thread (they are messages sent to it), so the wait serves them. A
    // reset made while serving one of them (the assembler closing on the client's request) cannot
    // wait for that one, which touches the server no more once its message is answered; nor for
    // calls this thread itself is making (a server that answers on the caller's thread).
    const int unfinished = tCallsHere + (InSendMessage() ? 1 : 0);
    for (;;) {
        {
            std::lock_guard hold(m_mutex);
            if (m_calls <= unfinished)
                break;
        }
        MSG msg;
        ::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
    }
    return 1;
}

IHistoryAssemblerServer* CHistoryAssemblerClient::BeginCall()
{
    std::lock_guard hold(m_mutex);
    if (m_server) {
        ++m_calls;
        ++tCallsHere;
    }
    return m_server;
}

void CHistoryAssemblerClient::EndCall()
{
    std::lock_guard hold(m_mutex);
    --m_calls;
    --tCallsHere;
}

int CHistoryAssemblerClient::GetHistory(void* request, void*, CProxyParameter* owner)
{
    if (!request)
        return 0;
    // The proxy's request in the assembler's record (the assembler's mode is the request's kind,
    // its query number the request's number); the assembler copies it before GetHistory returns.
    // It answers through the owner interface: the proxy's, not the proxy itself.
    const auto* query = static_cast<const CHistoryQuery*>(request);
    historyassembler::HistoryRequest record;
    record.owner = owner ? owner->HistoryOwner() : nullptr;
    record.gid = query->parameter;
    record.from = query->range.m_Begin.m_Ticks;
    record.to = query->range.m_End.m_Ticks;
    record.mode = static_cast<std::uint32_t>(query->type);
    record.queryNumber = query->idRequest;
    return GetHistory(&record);
}

void CHistoryAssemblerClient::AbortHistory(CProxyParameter* owner)
{
    if (owner)
        AbortHistory(static_cast<void*>(owner->HistoryOwner()));
}
