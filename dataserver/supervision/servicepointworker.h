#pragma once
// The data server's client of the service point router (service "rt_tyvela").
//
// The main window connects the worker (Connect; again every 5 s while it has no router and the
// server is not stopping) and drives its session timer (SessionTick, every second while it has a
// router). The worker owns one thread that takes the router's messages and hands each to its
// handler; it sends data commands to the record-list synchronisation service ("SyncRelay" on the
// data host), keeps a session with that service and with the long-term storage ("lgst"), answers
// station registrations as configuration server, and tells the station whether the router is
// reachable through the named availability event.
//
// Who sent a message is what the router says (ServicePointSender), never the "host=" or
// "service=" of its context: handlers are chosen by the sender's service, loop events only by the
// router's own mark, answers go to that sender.
//
// Words that travel in messages and come back (the list word, a waiting command's dest, a history
// owner, the long-term-storage session's owner) are ids of tables this process keeps, never
// addresses: an id that names nothing is dropped.
//
// One process holds one connected worker, the current worker, set by Connect and cleared by
// Disconnect; the free functions below reach the router only through it and do nothing without it.
//
// Threads: Connect, Disconnect and SessionTick on the main window's thread; DataCommand, Send and
// the free functions on any thread; every handler on the worker's thread. The router pointer is
// held under a reader-writer lock: a send in progress finishes before Disconnect detaches.
//
// Usage:
//     CServicePointWorker worker;
//     worker.Connect();                       // main window, start and every 5 s
//     worker.SessionTick();                   // main window, every second while HasRouter()
//     ServicePointDataCommand(rec, 5, "global", "station", nullptr, 0, -1, SpCmdGetData, 0, 0,
//                             nullptr, nullptr);
//     worker.Disconnect();                    // before the window goes
#include "dataserver/datanexus_api.h"
#include "dataserver/net/inter.h"
#include "platform/mfc/cstring.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

class CDescribe;
class CDescribeOfStation;
class CDescribeOfParameter;
class CGID_List;
class CInterListItem;
class CUlvoComDevice;
class CTreeObjectNode;
class CVectorEvent;
class JsonCommandInterface;
class CProxyParameter;
struct IProxyServicePointHistory;
namespace ulvo {
class ITracePage;
}
namespace StorageRoot {
class CQueryOwner;
}

// Command codes of the synchronisation service, in both directions.
enum : int {
    SpCmdUnknown = 0,
    SpCmdGetSession = 1,
    SpCmdOpenSubsData = 2,
    SpCmdGetData = 3,
    SpCmdAddData = 50,
    SpCmdChangeData = 51,
    SpCmdDeleteData = 52,
    SpCmdUseMult = 53,
    SpCmdGetListEmptyId = 54,
    SpCmdDataToNewId = 55,
    SpCmdOpenSubsStream = 100,
    SpCmdFireStream = 101,
    SpCmdFireText = 102, // a text event, sent as "fireStream"
};
// The code of a command name; 0 for any other text.
DATANEXUS_API int SpCommandCode(const char* name);
// The name a command is sent under; null for a code DataCommand does not send (53 and unknown).
DATANEXUS_API const char* SpCommandName(int code);

// "Global\<server host>.<instance>.rt_tyvela" with "\", "/", ":" and "?" of the parts made "_".
DATANEXUS_API CString MakeGlobalInstanceName();
// The "adr" of `query` (default "-1"). Without "/": the trimmed value in part0, answer -1.
// Otherwise the value is cut at "/" into at most three parts (the third takes the rest): part0,
// part1, and, after a second "/", part2 trimmed, whose number is the answer (-1 when empty).
// Parts are percent-decoded (names are sent encoded, see EncodeAdrName).
DATANEXUS_API int ParseAdr(const char* query, CString& part0, CString& part1, CString& part2);
// A list or record name as it goes into an "adr", "name", "master" or "alias" value: the bytes
// that would cut the query or the address ("%", "&", "+", "=", "?", "/", ",", blanks and control
// bytes) become "%" and two hex digits; every other byte is kept, so plain names read as before.
DATANEXUS_API CString EncodeAdrName(const char* name);
// The host of a station's data: its option "project"; station 1: "serverconfig"; the own station:
// the instance name; otherwise its real IP address.
DATANEXUS_API CString StationDataHost(const CDescribeOfStation* station);

// One record of a getData answer for a negative number ("?type=blockAdd\r\n" and items of
// 2-byte big-endian unsigned lengths with an address "list/number" and a record text).
struct SpBlockAddItem {
    CString list;
    int number = 0;
    std::string record;
};
// The items of such a body (records of length 0 and negative numbers left out); false when the
// header is not within its first 17 bytes. No length is trusted beyond the end of the body.
DATANEXUS_API bool ParseBlockAdd(const char* body, std::size_t length, std::vector<SpBlockAddItem>& items);
// Free parameter ids of a getListEmptyId answer: "s/n" and "s/a-b" items, comma-separated, read
// from the last to the first. A station's last single entry "s/N" means every id from N onward
// (`to` is UINT_MAX then). Items that cannot be read go to `unreadable`.
struct SpEmptyIdRange {
    unsigned station = 0;
    unsigned from = 0;
    unsigned to = 0;
};
DATANEXUS_API void ParseEmptyIds(const CString& body, std::vector<SpEmptyIdRange>& ranges,
                                 std::vector<CString>& unreadable);

class DATANEXUS_API CServicePointWorker : public IServicePointClient {
public:
    CServicePointWorker();
    virtual ~CServicePointWorker();
    CServicePointWorker(const CServicePointWorker&) = delete;
    CServicePointWorker& operator=(const CServicePointWorker&) = delete;

    // ---- IServicePointClient (router threads)
    void GetServiceName(char* buffer, unsigned size) override;
    void DataReady() override;
    void ReleaseFromRouter() override;

    // ---- connection (main window's thread)
    // Disconnects, makes the events, the availability event "Global\..." (opened when it exists),
    // creates the router device "ServicePoint" with "/server=<server ip> /http=0 /cmd=0
    // /event=\"rt_tyvela\"" (at most 79 characters), attaches, publishes the router
    // (project::SetRTIDPOINT), becomes the current worker and starts its thread.
    virtual void Connect();
    // Stops the thread (no message is in handling afterwards), then detaches from the router,
    // clears the current worker and SetRTIDPOINT, releases the device, closes the events.
    virtual void Disconnect();
    bool HasRouter() const { return m_router.load() != nullptr; }

    // ---- sending (any thread)
    // One data command to "SyncRelay" on the data host: 1 when sent, 0 without a router or for a
    // code it does not send. `record` is the record (getData, addData, changeData), the value event
    // (fireStream, 101: a CValueEvent) or the string event (102: a CValueEvent whose value word
    // names its text) as the code asks; `list`, `dest` and `extlist` are the caller's table ids.
    int DataCommand(const void* record, int number, const char* listName, const char* subName, const char* name,
                    int list, int index, int code, int dest, int extlist, ulvo::ITracePage* page, const char* extra);
    // Sends to `service` on `host` as given (the context is the caller's): nonzero when accepted.
    int Send(const char* host, const char* service, const CString& data, const CString& context,
             const CString& body = CString());
    // Where the synchronisation service's data lives ("serverconfig" in mode 1, else the instance).
    const CString& DataHost() const { return m_dataHost; }
    // "cmd=getSession" now; answers 1.
    int QuerySession();
    // The session work of every second; answers 0.
    int SessionTick();

    // ---- list views of the record store (main window's thread)
    // Where the views come from (the main window's store); null: none.
    using ListSource = std::function<CInterListItem*(const CGID_List&)>;
    // With a source set, a session answer is taken only once the parameter view has been opened
    // (the last the main window opens): a session taken before would subscribe no list.
    void SetListSource(ListSource source)
    {
        m_listsPending = static_cast<bool>(source);
        m_listSource = std::move(source);
    }
    int WSP_OpenListOfFolder();
    int WSP_OpenListOfStation();
    int WSP_OpenListOfParameter();
    int WSP_CloseListOfFolder();
    int WSP_CloseListOfParameter();
    // The station view stays open while the worker lives; the main window releases it before the
    // store closes, so that no view outlives its store.
    int WSP_CloseListOfStation();
    // The ids under which the views travel as the list word.
    enum : int { ListIdFolder = 1, ListIdStation = 2, ListIdParameter = 3 };

    // ---- state (tests and the main window)
    // Set by the main window when a migration was requested; read and cleared by the session answer.
    std::atomic<std::uint32_t> MigrationPending{0};
    int AvailabilityCredit() const { return m_credit.load(); }
    HANDLE AvailabilityEvent() const { return m_availability; }
    HANDLE NoSessionEvent() const { return m_noSession; }
    CString SessionId() const;
    bool SessionQueryPending() const { return m_sessionPending.load() != 0; }
    CString LgstStatus() const;
    // The worker's own id as the owner of the long-term-storage session.
    DWORD OwnId() const { return m_ownId; }

    // The clock of the session timer, in milliseconds (default: the monotonic clock multiplied by
    // the process time scale); tests set their own.
    using Clock = std::function<std::uint64_t()>;
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // ---- message handling (worker thread; public for the tests that feed messages directly)
    // Takes one message and hands it on; answers the router's "more" flag (0 without a router).
    int ExecuteMessage();
    void Dispatch(const CString& data, const CString& context, const CString& body, const ServicePointSender& sender);
    void OnNetEvent(const CString& data, const CString& context);
    void OnRegistration(const CString& data, const CString& context, const CString& body,
                        const ServicePointSender& sender);
    void OnServerLgstResult(const CString& data, const CString& context, const CString& body);
    void OnServerHistSvcResult(const CString& data, const CString& context, const CString& body);
    void OnServerSyncResult(const CString& data, const CString& context, const CString& body,
                            const ServicePointSender& sender);
    // Any other message: a request of the JSON command interface, which the worker owns.
    virtual void OnDataRead(const CString& data, const CString& context, const CString& body,
                            const ServicePointSender& sender);

    // ---- long-term storage and history (callers' threads)
    // The long-term-storage session request "cmd=session" with this worker's id as owner.
    int QueryLgstSession();
    // A history read of a parameter of another station: the parameter (station in the low 15
    // bits of the low word, number in the high word), the range (100-ns ticks) and the request
    // number.
    struct HistoryRequest {
        DWORD gid = 0;
        LONGLONG from = 0;
        LONGLONG to = 0;
        UINT rtid = 0;
    };
    // To "read_history" on the parameter's station (its real address; without a station record,
    // this station's registered address); false without a router. The owner travels as an id of
    // the worker's owner table; its answers reach it only while it is still a proxy of the node.
    bool QueryHistory(const HistoryRequest& request, CProxyParameter* owner);
    // A read from the long-term storage ("lgst"); a step of 0 sends no "&freq=". 1 when sent or
    // held: a read for this station's own storage before the storage first answered its session
    // query is held (the router's broker keeps no message for a service not yet listening, so one
    // sent while the storage starts is lost and its reader waits for ever), sent once the storage
    // answers, and ended empty if it has not answered within kLgstHoldSeconds.
    int QueryLgst(const HistoryRequest& request, std::uint64_t step, CProxyParameter* owner);
    static constexpr int kLgstHoldSeconds = 60;
    // How many reads wait for the storage's first answer (tests).
    std::size_t HeldLgstReads() const;
    // The owner's id in the table (made at its first request), and its removal when it goes.
    DWORD OwnerId(CProxyParameter* owner);
    void ForgetOwner(CProxyParameter* owner);
    // The owner an id names, or null (tests).
    CProxyParameter* OwnerOf(DWORD id) const;

    // ---- migration into the synchronisation service (worker thread, or the main window)
    // Copies this station's parameters into the service ("1" sets a flag). The remote list is
    // cleared only once every record is at hand and the router takes messages; the migration
    // counter is raised only after every record was accepted, and a partial copy asks again at
    // the next session (MigrationPending). 1 when the copy is complete (or was made before).
    int RunMigrationTospRelay(const char* copy, const char* registrators, const char* clients,
                              CDescribeOfStation* station);
    // Adds "r<name>" or "c<name>" to the migration file (read once; an entry already there leaves
    // the file untouched).
    void AddMigrationMark(const CString& entry);
    // ---- commands that wait for their result (any thread)
    // A data command sent with a dest waits for its answer: the caller takes an id here, sends it
    // as dest, creates the event "user.<sub-name>.<id>" (folder and station lists) or
    // "user.parameter.<list name>.<id>" and waits on it. The answer fills the result and sets the
    // event; an answer whose dest names no registered command sets nothing.
    struct WaitingResult {
        bool answered = false;
        CString error;   // why the service refused (its error text), empty when it succeeded
        int newId = -1;  // addData: the id of the list's record with the answer's number
        CString context; // the answer's context (for an external list, "extlist")
    };
    DWORD RegisterWaitingCommand();
    // The result (and the command forgotten); false for an id not registered.
    bool TakeWaitingResult(DWORD id, WaitingResult& out);

    // The migration file (default: "migrationTospRelay.param" in the project folder).
    void SetMigrationFile(std::string path);
    // Once the migration is made on a server of type 2: subscribes the parameter list of the
    // station whose parameter enables the alerts of `parameter` (not station 1, not this one), with
    // every such parameter number asked for so far. Any thread that applies parameter records.
    void SubscriptionEnableAlert(const CDescribeOfParameter* parameter);

protected:
    // Tests may replace the availability report (the event is set or reset, and traced).
    virtual void ReportAvailable(bool available);

private:
    void ThreadMain();
    void StopThread();
    std::uint64_t NowMs() const;
    int ElapsedSeconds(std::uint64_t since) const;
    void SetAvailable(bool available);
    void SessionQuery();
    bool SenderIsDataHost(const ServicePointSender& sender) const;
    void SubscribeAll();
    bool OpenView(const CGID_List& list, CInterListItem*& slot);

    // Router.
    std::atomic<IServicePointRouter*> m_router{nullptr};
    mutable std::shared_mutex m_routerLock;
    std::unique_ptr<CUlvoComDevice> m_holder;
    CString m_componentName;

    // Events and thread.
    HANDLE m_dataReady = nullptr;
    HANDLE m_stop = nullptr;
    HANDLE m_availability = nullptr;
    HANDLE m_noSession = nullptr;
    std::thread m_thread;

    CString m_dataHost;
    DWORD m_ownId = 0;

    // Sessions (the clock's milliseconds).
    Clock m_clock;
    mutable std::mutex m_stateLock;
    std::uint64_t m_lastSyncAnswer = 0;
    std::uint64_t m_lastLgstRequest = 0;
    CString m_sessionId;
    CString m_lgstStatus;
    // Reads held until this station's storage first answers (under m_stateLock).
    struct HeldLgstRead {
        CString host;
        CString data;
        CString context;
        DWORD gid = 0;
        DWORD owner = 0;
        UINT rtid = 0;
        std::uint64_t since = 0;
    };
    std::vector<HeldLgstRead> m_heldLgst;
    void SendHeldLgstReads();
    void EndStaleLgstReads();
    std::atomic<std::uint32_t> m_sessionPending{0};
    std::atomic<int> m_credit{0};

    // List views (one reference each), null while closed. The main window opens and closes them
    // while the worker's thread reads them: the slots are read and changed under m_viewLock, and a
    // reader holds a reference of its own (ViewOf) for as long as it uses a view, so a view closed
    // meanwhile goes only when that reader is done.
    ListSource m_listSource;
    std::atomic<bool> m_listsPending{false};
    mutable std::mutex m_viewLock;
    CInterListItem* m_folders = nullptr;
    CInterListItem* m_stations = nullptr;
    CInterListItem* m_parameters = nullptr;

    // History owners by id (ids never reused while the worker lives). The first id is drawn at
    // random: the answers of another station that shares one of this station's names on the
    // router, or of a peer that guesses, then name no owner here rather than the first ones.
    mutable std::mutex m_ownerLock;
    std::map<DWORD, CProxyParameter*> m_owners;
    std::map<CProxyParameter*, DWORD> m_ownerIds;
    DWORD m_nextOwner = 0;

    void OnServerListResult(int listId, int code, int number, const CString& listName, const CString& subName,
                            const CString& body, const CString& context, const CString& data);
    void ApplyExternal(int listId, int code, int number, const CString& subName, const CString& body,
                       const CString& line);
    void ApplyEmptyIds(const CString& body);
    void FireStream(int listId, int number, const CString& subName, const CString& body);
    // After a parameter record of the service was added or changed here.
    void ParameterApplied(const CDescribeOfParameter* parameter);
    // The view of a list id with a reference for the caller; null while closed.
    InterPtr<CInterListItem> ViewOf(int listId) const;
    // Empties a slot under the lock; the view's reference goes to the caller.
    InterPtr<CInterListItem> TakeView(CInterListItem*& slot);
    void UseMultInternal(const CString& adr, const CString& alias, const CString& master);
    int DataCommandImpl(const void* record, int number, const char* listName, const char* subName, const char* name,
                        int list, int index, int code, int dest, int extlist, ulvo::ITracePage* page,
                        const char* extra, bool* accepted);

    std::map<CTreeObjectNode*, DWORD> m_textIds; // the text ids of the nodes' text buffers
    std::mutex m_migrationLock;
    std::string m_migrationFile;
    std::vector<std::string> m_marks;
    bool m_marksRead = false;
    std::mutex m_waitingLock;
    std::map<DWORD, WaitingResult> m_waiting;
    DWORD m_nextWaiting = 1;
    std::mutex m_alertLock;
    std::set<unsigned> m_alertNumbers; // parameter numbers whose alert condition is subscribed
    bool ApplyStationCopyRules(CInterListItem* view, CDescribe* local, CDescribe* incoming, const CString& line);

    bool DeliverHistory(const char* handler, const CString& data, const CString& context, DWORD gid, DWORD ownerId,
                        CVectorEvent* vector, bool end, UINT rtid);

    // The JSON command interface reaches the router through this worker.
    class JsonPort;
    std::unique_ptr<JsonPort> m_jsonPort;
    std::unique_ptr<JsonCommandInterface> m_json;
};

// The current worker's DataCommand when it has a router, else 0.
DATANEXUS_API int ServicePointDataCommand(const void* record, int number, const char* listName, const char* subName,
                                          const char* name, int list, int index, int code, int dest, int extlist,
                                          ulvo::ITracePage* page, const char* extra);
// Asks the synchronisation service (on the data host) and the remote scheme client (on the own
// instance) to map the list `adr` of `master` under `alias`; nothing without a router. Answers 0.
DATANEXUS_API int UseMult(const char* adr, const char* alias, const char* master);
// The current worker (tests), or null.
DATANEXUS_API CServicePointWorker* CurrentServicePointWorker();
// The current worker as the consumer proxies' history source of styles 2 and 3 (history of other
// stations, the long-term storage); the data server installs it (SetProxyServicePointHistory)
// while it runs. Without a current worker nothing is sent.
DATANEXUS_API IProxyServicePointHistory& ServicePointHistory();
// The current worker's links, read while no Disconnect can run: false without a current worker
// with a router; `sync` gets the synchronisation session's id and `lgst` the long-term storage's
// status, each empty while not linked.
DATANEXUS_API bool ServicePointLinks(CString* sync, CString* lgst);
// A waiting command of the current worker (0 without one with a router), and its result (false
// when the current worker does not know the id, e.g. after a reconnect).
DATANEXUS_API DWORD ServicePointRegisterWaiting();
DATANEXUS_API bool ServicePointTakeWaiting(DWORD id, CServicePointWorker::WaitingResult& out);
