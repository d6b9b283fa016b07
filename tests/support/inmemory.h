#pragma once
// The in-memory data server that tests use until the real one can stand in: the server data, list
// of records and parameter components behind the real interfaces (dataserver/store/), over records
// kept in memory, with a test API to seed and change records, fire values, answer history
// queries, and make the server refuse changes.
//
// Components: createServer(), createList() and createParameter() answer a new component with
// one reference, as the runtime's creators would; release it with Release(). The three
// create*Component functions have the creator form that the device runtime registers
// (RegisterCreatorServer, RegisterCreatorList, RegisterCreatorParameter); once the runtime offers
// them, a test program registers the double with one call each and the runtime's UlvoCreateServer,
// UlvoCreateList and UlvoCreateParameter then answer these components.
//
// As in the real server, a list component finds its list only while the process has a server
// (the first server data component made and not yet released): create one first.
//
// Threads: every component may be called from any thread; the usual use is one component per
// consumer thread, whose window (SetReaction) receives its notifications, posted (or sent, or
// queued, by the mode) to that window. All state is guarded by one lock; notifications are posted
// under it, so each window sees them in the order of the changes; sent notifications go out after
// the lock is left, so a window procedure may call back into its component. Records are the
// server's memory: a consumer reads them through the pointers it is given, on its own thread,
// after the notification of a change, and changes them only through its component (Uodate) or,
// for tests, through Store::change.
//
// Payloads: value-event blocks come from CValueEvent::sm_Heap and event queues from
// deque_univerevent::sm_Heap; the double creates these heaps when the runtime has not.
#include "dataserver/store/eventqueue.h"
#include "dataserver/store/notifications.h"
#include "dataserver/store/ulvolistofitems.h"
#include "dataserver/store/ulvoparameter.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace inmemory {

// ---- components

IUlvoServerData* createServer();
IUlvoListOfItems* createList();
IUlvoParameter* createParameter();

// The runtime's creator form: a new component in *out with one reference; 0, or 1 for a null out.
long createServerComponent(IUlvoUnknown** out);
long createListComponent(IUlvoUnknown** out);
long createParameterComponent(IUlvoUnknown** out);

// Registers the three creators with the device runtime, so that its UlvoCreateServer,
// UlvoCreateList and UlvoCreateParameter answer this double's components; false clears them.
void registerWithRuntime(bool on = true);

// ---- the store

// The kinds of runtime objects (the kinds of FindObject).
enum class ObjectKind : int {
    Parameter = UlvoGidParameter, // CGID_Par::AsValue()
    Input = UlvoGidInput,         // CGID_Input::AsValue() of an input, module or complex
    Station = UlvoGidStation,     // the station record's gid
    IUDevice = UlvoGidIUDevice,   // CGID_IUDevice::AsValue()
    GroupUser = UlvoGidGroupUser, // CGID_GroupUser::AsValue()
    Folder = UlvoGidFolder,       // CGID_Folder::AsValue()
};

// A history query of a parameter component, waiting for the test's answer.
struct HistoryRequest {
    std::uint64_t serial = 0; // names the request in answerHistory and endHistory
    DWORD parameter = 0;      // the parameter identifier (station 0 replaced by the user with bit 15)
    CTimeUlvoRange range;
    UINT idRequest = 0;       // the consumer's request number
    int type = 0;             // 0 segment, 1 history, 2 outflow
    LONGLONG value = 0;       // the consumer's 64-bit word
};

// A value event that the parameter component handed to the synchronisation service instead of
// the parameter (string parameters and inputs marked for it, while that service is on).
struct RoutedEvent {
    DWORD id = 0;
    CValueEvent event;
};

class Store {
public:
    // ---- lists. The fixed lists of CGID_List (stations, connections, interface devices,
    // complexes, parameters, folders, archives, algorithms, user groups, categories, the list of
    // lists and of devices) always exist; other lists (the modules of a complex, the inputs of a
    // module) are made by the test.

    // A new empty list of records of that type under a fresh identifier.
    CGID_List createList(EInterface itemType);
    // A new empty list under the given identifier; false when it exists.
    bool createList(const CGID_List& id, EInterface itemType);
    // The type of the list's records; 100 for no such list.
    int itemType(const CGID_List& list) const;

    // ---- records (of the list's type; texts in Windows-1251)

    // Appends a copy of `record` and tells the list's views (a record added); answers the new
    // record's identifier, which the copy carries with the list's identifier, or 0xFFFFFFFF when
    // the list does not exist or the record is of another type.
    DWORD add(const CGID_List& list, const CDescribe& record);
    // The live record of that identifier, or null. It stays valid until reset().
    CDescribe* record(const CGID_List& list, DWORD id) const;
    // The list's live records in list order.
    std::vector<CDescribe*> records(const CGID_List& list) const;
    // The record's bytes as last committed (added, changed, or refreshed by its component), copied
    // under the store's lock: a component may write its live record on its own thread at any time,
    // so a test on another thread reads this copy. Empty when there is no such record.
    std::vector<std::byte> committed(const CGID_List& list, DWORD id) const;
    // Edits the record in place and commits it: the list's views and the object's subscribers
    // hear of the change. False when there is no such record.
    bool change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit);
    // Deletes the record: the list's views hear of it and its object's subscribers are
    // disconnected. False when there is no such record.
    bool remove(const CGID_List& list, DWORD id);
    // The record of a runtime object, as FindObject finds it, or null.
    CDescribe* find(ObjectKind kind, DWORD id) const;

    // ---- refusing changes: the list components' AddNewObject, Uodate and Delete then answer 1
    // and their GetLastError the reason; the store keeps the record as it was committed.
    void refuseChanges(const char* reason);
    void refuseChanges(const CGID_List& list, const char* reason);
    void acceptChanges();

    // ---- runtime objects

    // A value (or vector of values) arriving at the object from its source: every subscriber
    // hears of it, as when a parameter component fires it.
    void fire(ObjectKind kind, DWORD id, const CValueEvent& event);
    void fire(ObjectKind kind, DWORD id, const CVectorEvent& events);
    // The object's last event (its record's last event until one was fired); false when the
    // object has neither.
    bool lastEvent(ObjectKind kind, DWORD id, CValueEvent* out) const;
    // Events that parameter components routed to the synchronisation service.
    std::vector<RoutedEvent> routedEvents() const;

    // ---- history queries. Each accepted query waits here until the test answers it; a handler,
    // when set, is called with each new query on the querying thread (after the query is taken).
    void setHistoryHandler(std::function<void(const HistoryRequest&)> handler);
    std::vector<HistoryRequest> pendingHistory() const;
    // Queries of this parameter (its identifier as a request names it) are refused from now on, as
    // a server refuses what it cannot answer: not accepted, nothing kept. False takes them again.
    void refuseHistory(DWORD parameter, bool refuse = true);
    // One history vector of these events (in this order) to the querying window; false when the
    // request is unknown or its window is gone (nothing is delivered then).
    bool answerHistory(std::uint64_t request, const CValueEvent* events, unsigned count);
    // Ends the request: the end notification with the request number; false when unknown.
    bool endHistory(std::uint64_t request);

    // ---- settings of the server
    // This station's number (server data GetTag and Create); 1 by default.
    void setStationId(DWORD id);
    DWORD stationId() const;
    // The synchronisation service's mode (0 off, the default): decides where the parameter
    // component sends routed events.
    void setSyncRelayMode(unsigned mode);
    // What QueryServiceState answers for "servicepoint", "syncrelay" or "lgst" (by default 2,
    // "Не требуется", Windows-1251).
    void setServiceState(const char* name, int state, const char* text);

    // Values fired into parameters run through the data server's real parameter runtime (its
    // state translators, alarm scanners and the record's current event), so subscribers hear the
    // states a station would give; off by default (values pass as they were fired). The station
    // switches and enablers of the runtime need its tree: without one, alarm and blink stay on
    // and no condition applies.
    void setRealRuntime(bool on);

    // Components alive (all three kinds).
    int liveComponents() const;
    // Parameter components of the object that a value fired now reaches (those whose reaction
    // window is set): a component is alive before its owner sets its reaction.
    int listeners(ObjectKind kind, DWORD id) const;
    // Forgets every record, list, object, query, refusal and setting (back to a new store). Only
    // while no component is alive.
    void reset();

    struct Impl;
    Impl& impl() const { return *d; }

private:
    friend Store& store();
    Store();
    Impl* d;
};

// The process's store.
Store& store();

} // namespace inmemory
