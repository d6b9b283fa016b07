#pragma once
// The data server's one client of the history assembler (the device that answers history
// requests from the storage server, interface id 0x1000002): consumer proxies in history style 0
// hand their requests to it (CProxyParameter::GetHistory through IProxyHistorySource), and it
// forwards them to the assembler's server interface.
//
// The assembler is found among the running devices through the device supervisor's context, which
// the supervision owns; it installs the search (SetHistoryAssemblerSearch). A search is made only
// when no server is held and more than one whole second has passed since the last one (so at most
// once per two seconds); a found assembler is asked to connect this client (ConnectClient), upon
// which it hands its server through SetServer. Every exception of the assembler drops the server;
// the next request searches again.
//
// Threads: any thread; the server pointer is guarded by the client's lock, which is never held
// while the assembler is called: the assembler's server sends each call to its device thread, and
// that thread takes the lock when it connects (SetServer) or resets (ResetServer) the client. A
// reset waits until the calls that took the server before it have returned, serving them
// meanwhile, so the server is not used once the assembler has let go of it. Answers come back on
// the requesting proxy (History, HistoryEof) on the assembler's thread.
#include "dataserver/datanexus_api.h"
#include "dataserver/net/proxyparameter.h"

#include <atomic>
#include <functional>
#include <mutex>

// The assembler's server interface (its operations in slot order).
class IHistoryAssemblerServer {
public:
    // Takes a history request (its first word names the owner that gets the answers); nonzero when
    // accepted.
    virtual int GetHistory(void* request) = 0;
    // Gives up every pending request of the owner.
    virtual int AbortHistory(void* owner) = 0;
    virtual int CloseHistoryAssemblerServer() = 0;

protected:
    ~IHistoryAssemblerServer() = default;
};

class IHistoryAssemblerClient {
public:
    virtual int SetServer(IHistoryAssemblerServer* server) = 0;
    virtual int ResetServer() = 0;

protected:
    ~IHistoryAssemblerClient() = default;
};

// What the search finds: the assembler, which connects a client.
class IHistoryAssembler {
public:
    virtual int ConnectClient(IHistoryAssemblerClient* client) = 0;
    virtual void Release() = 0;

protected:
    ~IHistoryAssembler() = default;
};

// The search through the device supervisor's context: the running assembler with one reference,
// or null (the text of the search is traced by the caller).
using HistoryAssemblerSearch = std::function<IHistoryAssembler*()>;
DATANEXUS_API void SetHistoryAssemblerSearch(HistoryAssemblerSearch search);

class DATANEXUS_API CHistoryAssemblerClient final : public IHistoryAssemblerClient, public IProxyHistorySource {
public:
    CHistoryAssemblerClient() = default;
    CHistoryAssemblerClient(const CHistoryAssemblerClient&) = delete;
    CHistoryAssemblerClient& operator=(const CHistoryAssemblerClient&) = delete;

    // The request's first pointer-sized word becomes the owner (the proxy); nonzero when accepted.
    int GetHistory(void* request);
    int AbortHistory(void* owner);
    int CloseHistoryAssemblerServer();
    int SetServer(IHistoryAssemblerServer* server) override;
    int ResetServer() override;

    // IProxyHistorySource: the consumer proxies' way in.
    int GetHistory(void* request, void* out, CProxyParameter* owner) override;
    void AbortHistory(CProxyParameter* owner) override;

    bool HasServer();
    // Searches made (tests).
    int Searches() const { return m_searches.load(); }

private:
    void Search();
    // The server with one more call counted as running, or null; EndCall ends the count.
    IHistoryAssemblerServer* BeginCall();
    void EndCall();
    // One call of the server between BeginCall and EndCall: its answer, or 0 without a server or
    // when the call throws (traced under `where`, and the server closed).
    template <class Call>
    int CallServer(const char* where, Call call);

    std::mutex m_mutex;
    IHistoryAssemblerServer* m_server = nullptr;
    int m_calls = 0;
    ULONGLONG m_lastSearch = 0;
    bool m_searched = false;
    std::atomic<int> m_searches{0};
};

// The process-wide client (installed as the proxies' history source by the main window).
DATANEXUS_API CHistoryAssemblerClient& HistoryAssemblerClient();
