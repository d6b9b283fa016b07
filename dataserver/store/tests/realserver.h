#pragma once
// The real data server for the tests of its clients (the object model, lists, value sources): for
// as long as a Session lives, a record store of its own opens in a fresh project folder below the
// test's private root, the process is station 1, the clients make their components through the
// device runtime's creators (the data server library's, registered when it loads), and one server
// data component is held so that list components find their lists.
//
//     realserver::Session session;               // in the fixture's SetUp, reset in TearDown
//     CDescribe* rec = session.add(CGID_List::GetGID_ListOfFolder(), image);
//
// Records are added as a client adds them (the list's AddNewObject: the store makes a complex's
// module list and a module's input list and refuses duplicates); a record whose image names an
// identifier keeps it where the store would draw another (devices, user groups, archives), as a
// configuration made elsewhere does. The answer is the live record; it carries no reference and
// stays valid while the session lives.
//
// Not thread-safe: made, used and ended on the test's thread. Link ulvo_dataserver_real.
#include "core/model/dataserverlink.h"
#include "dataserver/store/recordstore.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct IUlvoServerData;
class CInterListItem;

namespace realserver {

class Session {
public:
    Session();
    // The store of an existing project folder (its project file and storage as they stand, a
    // storage folder relative to the working folder found from there) instead of a fresh one.
    explicit Session(const std::string& projectFolder);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Whether the store opened and the server component was made (why not, in `reason`).
    bool ok() const { return m_store && m_server; }
    const std::string& reason() const { return m_reason; }
    const std::string& folder() const { return m_folder; }

    // Adds a copy of `image` (of the list's record kind) to the list; the live record, or null
    // when the list is missing or refuses it.
    CDescribe* add(const CGID_List& list, CDescribe* image);
    // The list's live records in list order.
    std::vector<CDescribe*> records(const CGID_List& list);
    // What another client of the list does: edits the record and commits it (the list's views are
    // told), or deletes it. False when the list or record is missing.
    bool change(const CGID_List& list, DWORD id, const std::function<void(CDescribe&)>& edit);
    bool remove(const CGID_List& list, DWORD id);
    // The live record of a runtime object by identifier and kind (IUlvoServerData::FindObject).
    static CDescribe* find(std::uint32_t id, int kind) { return CRecordStore::FindObject(id, kind); }

    // Components of the data server living in the process.
    static long liveComponents();

private:
    void open(const std::string& folder);
    CInterListItem* list(const CGID_List& id);

    std::string m_folder;
    std::string m_reason;
    std::unique_ptr<CRecordStore> m_store;
    IUlvoServerData* m_server = nullptr;
    model::DataServerCreators m_previous;
    std::vector<CInterListItem*> m_lists;
};

} // namespace realserver
