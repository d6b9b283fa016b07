#pragma once
// The JSON command interface of the data server: short text requests that other services send to
// this station's service "rt_tyvela" through the service point router (read a complex, module,
// input, station, device, folder or parameter as a JSON object, list the stations or devices,
// change a few fields, fire or read an event, query or control the running version). The router
// client hands every message that no other handler of it takes to OnDataRead.
//
// Request: the message's data, a query text with the keys "link" (echoed in the answer), "idhost"
// (the station that must answer: a number or a project name), "object" (the kind word followed by
// the object's identifier, "folder12", "parameter 2.5") and the action keys of the kind. The kind
// is the leading word of "object" itself, never a word found elsewhere in the request.
// Answer: "link=<n>\r\n" followed by one JSON object, Windows-1251 like every 8-bit text of the
// data server. It is built with a JSON writer (texts escaped by Qt's JSON writer, members kept in
// the order the record's property rows give them): a value holding quotes, backslashes or control
// characters cannot break it.
//
// Who asked is the router's sender (ServicePointSender), never a host or service named in the
// message's texts: the answer goes to that sender, and rights are those of the station the sender
// is (CommandRight). A request that would change configuration or values (setkey, setparams,
// setname, setipadr, setevent, add/reset of folder texts, setalgorithm, setcheckborder, the four
// borders, setalarmenable, setblinkenable, and the version actions) is carried out only when that
// station holds the right; otherwise the answer is the object's head with an error member and
// nothing changes.
//
// Forwarding: a request for another station's object goes unchanged to that station's data
// server (service "rt_tyvela"); its answer comes back here, from that data server, and is handed
// on to the asker. A request that was forwarded once is never forwarded again, and an answer
// ("link=" in front) is never taken for a request.
//
// Threads: OnDataRead and ExecuteJsonCommand run on the router client's worker thread, one
// message at a time. The record store's lock is taken before the tree lock; the port is called
// with neither held.
#include "dataserver/datanexus_api.h"
#include "platform/mfc/cstring.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/win/wintypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CDescribe;
class CDescribeOfStation;
class CTreeObjectNode;

namespace ulvo {
class ITracePage;
}

// The event of a code-102 data command (a text event): its time (100-ns ticks since 1601, UTC)
// and its text (Windows-1251). Passed as the record argument of JsonCommandPort::DataCommand.
struct JsonTextEvent {
    LONGLONG time = 0;
    CString text;
};

// What the JSON command interface needs of the service point client, and no more.
class JsonCommandPort {
public:
    virtual ~JsonCommandPort() = default;
    // Whether the client is connected to a router.
    virtual bool HasRouter() = 0;
    // One data command to the synchronisation service, with the arguments of the client's
    // DataCommand in its order: record (for code 102 a JsonTextEvent*), number, list name,
    // sub-name, name, list, index, code, dest, extlist, trace page (null: the common page), extra
    // text (null: none). 1 when sent, 0 without a router or for an unknown code.
    virtual int DataCommand(void* record, int number, const char* listName, const char* subName,
                            const char* name, UINT_PTR list, int index, int code, int dest, int extlist,
                            ulvo::ITracePage* page, const char* extra) = 0;
    // Sends a message through the router: nonzero when accepted.
    virtual int Send(const char* host, const char* service, const CString& data, const CString& context,
                     const CString& body) = 0;
    // The host of the synchronisation service ("serverconfig" or this instance's name).
    virtual CString DataHost() = 0;
};

class DATANEXUS_API JsonCommandInterface {
public:
    // Levels of access (the station record's "level") a sender's station needs.
    static constexpr int kLevelChange = 2;  // editor: change configuration or values
    static constexpr int kLevelVersion = 4; // administrator: verify, update, restart, stop
    // Forwarded requests waiting for their answer (the oldest is forgotten beyond this).
    static constexpr std::size_t kMaxPendingForwards = 64;

    explicit JsonCommandInterface(JsonCommandPort& port);
    ~JsonCommandInterface();
    JsonCommandInterface(const JsonCommandInterface&) = delete;
    JsonCommandInterface& operator=(const JsonCommandInterface&) = delete;

    // Handles one message of the router (worker thread): answers `from`, forwards to another
    // station, or hands a forwarded answer on to its asker.
    void OnDataRead(const CString& data, const CString& context, const CString& body, const ServicePointSender& from);

    // The JSON object answering `request` (a query text) for the sender `from`, Windows-1251,
    // without the "link=" line. Carries out the request's actions when `from` has the right.
    CString ExecuteJsonCommand(const CString& request, const ServicePointSender& from);

    // Every property row of the record, in row order, as JSON members (each "," + "name":value,
    // value a text or null for "NULL"), for a parameter followed by its state members ("logic" or
    // "analog"). A failure while reading ends the text with ,"error":"catch(...)". Windows-1251.
    // Call with the record store's lock held.
    static CString WriteRecordRows(CDescribe* record);

    // Runs the update program "ulvoupdate --mode=verify --hide" from the programs' folder (no
    // shell) and answers its exit code once it has ended, or -1 when it cannot be started or did
    // not end within kVerifyLimitMs (it is killed then).
    int VerifyUpdate();
    static constexpr int kVerifyLimitMs = 10 * 60 * 1000;

    // The level of access of the station that `from` is (its record's "level"), or -1 when the
    // sender is no enabled station of this configuration. The own station is this instance's name;
    // "serverconfig" is station 1; any other host is a station's "project" option or address, or
    // "<project>_<type>_<number>".
    static int SenderLevel(const ServicePointSender& from);

    // ---- seams for the tests
    // What "stop" does with the process id (default: SIGTERM to it, which ends it in order).
    void SetProcessEnder(std::function<void(int pid)> ender);
    // The program VerifyUpdate runs (default: "ulvoupdate" in the programs' folder).
    void SetUpdateProgram(const std::string& path);

private:
    class Impl;
    std::unique_ptr<Impl> d;
};
