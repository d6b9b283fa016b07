#pragma once
// A storage server for tests: the user the event vault library and the storage proxy were made
// for. It derives its vaults from the library's classes (primary or copy vaults, one per
// parameter id, each in the folder <root>/<registrator>.<parameter>), owns them on one thread
// with a mailbox, parks that thread for the vault service when the service asks (RequestSignal
// posts to the mailbox, which calls OnSignal), and can load the storage proxy, answer segment
// requests from its vaults and feed its copy vaults from another storage through the proxy.
//
// Threads: everything of the vaults runs on the owner thread. Tests run code there with call(),
// which waits; counters() and traces() may be read from any thread.
//
//     teststorage::Options o;
//     o.root = folder;
//     teststorage::StorageServer server(o);
//     server.call([&] { server.primary(gid)->Insert(train); });
#include "eventvault/vaultcopy.h"
#include "eventvault/vaultorig.h"
#include "platform/storewire/storewire.h"
#include "runtime/components/dllloaders.h"
#include "storeproxy/contextctrl.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace teststorage {

struct Options {
    std::string root;             // the vaults' folders are below it
    std::string second;           // a second folder whose pools are searched too (may be empty)
    bool copy = false;            // its vaults are copy vaults
    unsigned eventsPerSegment = 100;
    unsigned maxDays = 10;
    bool service = true;          // runs the vault service
    // The storage proxy: loaded when `proxy` is set, as storage `number`.
    bool proxy = false;
    DWORD number = 1;
    // Copy vaults ask this storage for segments (its description is registered through the
    // proxy); 0: they ask nobody.
    Root::CDescSrvStorage source{};
    // Answers the proxy's requests for the router (code 14) with this router, when set.
    IServicePointEntry* router = nullptr;
};

// Counters of what happened, for tests to wait on.
struct Counters {
    int signals = 0;         // OnSignal calls
    int closes = 0;          // vaults closed by the service (command 2)
    int requests = 0;        // segment requests answered for peers
    int answersSent = 0;     // answers posted to the proxy
    int inserts = 0;         // segments that arrived for copy vaults
    int fails = 0;           // requests of copy vaults that failed
    int ticks = 0;           // the proxy's ticks (code 13)
    int descriptions = 0;    // storage descriptions (code 3)
    int servicePoint = 0;    // the proxy's router client (code 14)
    int errors = 0;          // the proxy thread ended by an exception (code 0)
    int channels = 0;        // channels opened (code 11)
    int lists = 0;           // vault lists sent (code 6)
};

class StorageServer;

// A reader of the server's own: knows when the vault has answered it.
struct LocalReaderBase : VaultEventSpace::CContextVaultEvents {
    bool answered = false;
};

// The vaults of the server. Their names are the parameter ids; traces are kept by the server.
class ServerOrig : public CVaultEventsOrig {
public:
    ServerOrig(StorageServer& server, DWORD gid, unsigned perSegment);
    unsigned GetCountMaxDays() override;
    const char* GetNameVault() override { return m_Name.c_str(); }
    void Trace(const char* text, int colour) override;
    void Trace(const char* text, const char* text2, int colour) override;

    StorageServer& m_Server;
    std::string m_Name;
};

class ServerCopy : public CVaultEventsCopy {
public:
    ServerCopy(StorageServer& server, DWORD gid);
    unsigned GetCountMaxDays() override;
    const char* GetNameVault() override { return m_Name.c_str(); }
    void Trace(const char* text, int colour) override;
    void Trace(const char* text, const char* text2, int colour) override;

    StorageServer& m_Server;
    std::string m_Name;
};

class StorageServer : public CControllerVaultEvents, public IOwnerVaultEvents {
public:
    explicit StorageServer(Options options);
    // Releases the vaults, the service and the proxy, in that order, and ends the owner thread.
    ~StorageServer() override;
    StorageServer(const StorageServer&) = delete;
    StorageServer& operator=(const StorageServer&) = delete;

    // False when the owner thread or the proxy did not start.
    bool started() const { return m_Started; }
    // Runs `f` on the owner thread and waits for it.
    void call(const std::function<void()>& f);

    // ---- on the owner thread
    // The vault of a parameter id, made and created on first use (null: not made).
    CVaultEvents* vault(DWORD gid, bool make = true);
    CVaultEventsOrig* primary(DWORD gid, bool make = true) { return dynamic_cast<CVaultEventsOrig*>(vault(gid, make)); }
    CVaultEventsCopy* copyVault(DWORD gid, bool make = true) { return dynamic_cast<CVaultEventsCopy*>(vault(gid, make)); }
    std::vector<DWORD> gids() const;
    // Releases and destroys a vault (detached from the service first).
    void releaseVault(DWORD gid);
    IServiceVaultEvents* service() const { return m_pService.load(); }
    // Stops the service now (Release of the service).
    void releaseService();
    // Any thread: the server forgets its service (signals it asked for are ignored from now on)
    // and gives it to the caller, who releases it.
    IServiceVaultEvents* takeService() { return m_pService.exchange(nullptr); }
    // Every event of a vault, read through GetSegment from the start; each step of the walk in
    // `log` when given.
    std::vector<CValueEvent> readAll(DWORD gid, std::string* log = nullptr);
    const CContextCtrl& proxyLink() const { return m_Link; }
    HWND window() const { return m_Window; }
    std::string folderOf(DWORD gid) const;
    unsigned maxDays() const { return m_Options.maxDays; }
    // Every event of a vault read by a reader of its own, as a storage's reader would: each
    // segment with the next flag; a copy vault's readers wait (serving the mailbox) while it asks
    // its source, and move on to the newer segments the source names. At most `limit` long.
    std::vector<CValueEvent> readThrough(DWORD gid, std::chrono::milliseconds limit = std::chrono::seconds(60));

    // ---- any thread
    Counters counters() const;
    std::vector<std::string> traces() const;
    bool traced(const std::string& part) const;
    void note(const std::string& text);

    // ---- CControllerVaultEvents (owner thread)
    void CloseVault(DWORD data) override;
    void OnVaultCreated(CVaultEvents* vault) override {}
    void GetFolder(CVaultEvents* vault, CString& folder) override;
    void GetSecondFolder(CVaultEvents* vault, CString& folder) override;
    int RequestSegment(CVaultEvents* vault, VaultEventSpace::CContextVaultEvents* context) override;
    void OnSegmentDone(CVaultEvents* vault, VaultEventSpace::CContextVaultEvents* context) override;

    // ---- IOwnerVaultEvents (service thread)
    int RequestSignal() override;

    // Called on the service thread whenever it asks the folder of a vault: the file work of a
    // pass (zipping, utilisation, rebuilding) is about to start. Tests may set it before start.
    std::function<void()> m_OnServiceFolder;
    // Called on the owner thread when a vault traces "Записываю индекс" (an index write follows).
    std::function<void()> m_OnIndexWrite;
    // Called with every trace line of a vault, on the thread that traces (set before start).
    std::function<void(const std::string&)> m_OnNote;
    // While set, RequestSignal answers 0: the owner will not be parked.
    std::atomic<bool> m_RefuseSignals{false};

    static LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

private:
    struct Request;
    void run();
    LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);
    void onProxy(UINT code, WPARAM wParam, LPARAM lParam);
    void answerRequest(DWORD channel, Root::CGetSegment* request);
    void takeAnswer(Root::CGetSegmentAnswer* answer);
    void sweepRequests();
    void shutdown();
    template <class F>
    void count(F f)
    {
        std::lock_guard guard(m_Lock);
        f(m_Counters);
    }

    Options m_Options;
    std::thread m_Thread;
    DWORD m_ThreadId = 0;
    HWND m_Window = nullptr;
    std::atomic<bool> m_Started{false};
    std::atomic<bool> m_Stopping{false};
    std::atomic<IServiceVaultEvents*> m_pService{nullptr};
    std::map<DWORD, std::unique_ptr<CVaultEvents>> m_Vaults;
    std::vector<std::unique_ptr<Request>> m_Requests;
    std::map<DWORD, DWORD> m_Asked; // request id -> the copy vault that asked
    std::set<VaultEventSpace::CContextVaultEvents*> m_Readers;
    DWORD m_NextQuery = 1;
    CDllDevice m_Proxy;
    CContextParentCtrl m_Link;
    mutable std::mutex m_Lock;
    Counters m_Counters;
    std::vector<std::string> m_Traces;
};

} // namespace teststorage
