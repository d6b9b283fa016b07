// The data server's client of the history assembler.
#include "dataserver/net/historyclient.h"

#include "dataserver/net/nettrace.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <cstring>

using runtime::detail::cp1251;

namespace {
std::mutex gSearchMutex;
HistoryAssemblerSearch gSearch;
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
    std::lock_guard hold(m_mutex);
    if (!m_server)
        return 0;
    try {
        return m_server->GetHistory(request);
    } catch (...) {
        ReportUlvoError(cp1251(u8"Искл сит").data(), "CHistoryAssemblerClient::GetHistory()", 3);
        CloseHistoryAssemblerServer();
        return 0;
    }
}

int CHistoryAssemblerClient::AbortHistory(void* owner)
{
    std::lock_guard hold(m_mutex);
    if (!m_server)
        return 0;
    try {
        return m_server->AbortHistory(owner);
    } catch (...) {
        ReportUlvoError(cp1251(u8"Искл сит").data(), "CHistoryAssemblerClient::AbortHistory()", 3);
        CloseHistoryAssemblerServer();
        return 0;
    }
}

int CHistoryAssemblerClient::CloseHistoryAssemblerServer()
{
    std::lock_guard hold(m_mutex);
    if (IHistoryAssemblerServer* server = std::exchange(m_server, nullptr)) {
        try {
            server->CloseHistoryAssemblerServer();
        } catch (...) {
            ReportUlvoError(cp1251(u8"Искл сит").data(), "CHistoryAssemblerClient::CloseHistoryAssemblerServer()", 3);
        }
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
    std::lock_guard hold(m_mutex);
    m_server = nullptr;
    return 1;
}

int CHistoryAssemblerClient::GetHistory(void* request, void*, CProxyParameter* owner)
{
    if (!request)
        return 0;
    void* ownerWord = owner;
    std::memcpy(request, &ownerWord, sizeof ownerWord);
    return GetHistory(request);
}

void CHistoryAssemblerClient::AbortHistory(CProxyParameter* owner) { AbortHistory(static_cast<void*>(owner)); }
