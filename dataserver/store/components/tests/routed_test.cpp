// The components with the data server's service point client connected to a router in this
// process, and a scripted peer on that router playing the synchronisation service "SyncRelay": the
// state the server data component reports, record changes routed through the service's profile
// management, and routed values of string parameters.
#include "dataserver/store/components/tests/componentfixture.h"

#include "dataserver/net/tests/runtimefixture.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/storelock.h"
#include "dataserver/supervision/inputaddress.h"
#include "dataserver/supervision/servicepointworker.h"
#include "dataserver/supervision/textevent.h"
#include "platform/win/cmdline.h"
#include "platform/win/sync.h"
#include "runtime/cp1251literal.h"
#include "runtime/events/valueevent.h"
#include "runtime/events/vector.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/querytext.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <set>
#include <string>

namespace comptest {
namespace {

using runtime::detail::cp1251;
using testsupport::eventually;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;
using namespace std::chrono_literals;

// Drives state queries, list editors and parameter components while a CServicePointWorker talks to
// a router in the same process, on which a RouterPeer answers by script. A test chooses the relay
// mode, connects the worker, waits for a session where one is needed, then acts through a
// component and compares the data, context and body of the request with the text expected.
// Messages arrive on other threads, so results are polled with eventually or waitFor, and records
// shared with the worker are touched under CStoreLockGuard. Single keys are read from a message by
// treating its text as a query string.
std::string value(const std::string& text, const char* key)
{
    CString out;
    GetQueryParam(out, ("?" + text).c_str(), key, "<none>");
    return std::string(out.GetString(), out.GetLength());
}

class Routed : public RuntimeTest {
protected:
    void SetUp() override
    {
        // Set before the base set-up, so that whatever it starts can already read these options.
        // The instance name st1 is also the host that the scripted peers send to.
        win::setCommandLine("datanexus /nameinst=st1 /serverhost=127.0.0.1");
        RuntimeTest::SetUp();
    }
    void TearDown() override
    {
        // The worker goes before the base fixture, because it may still use what that takes down,
        // such as the store behind the list source some tests give it.
        worker.reset();
        RuntimeTest::TearDown();
    }
    // A new worker (it takes the data host from the synchronisation service's mode) connected.
    void Connect()
    {
        // The old worker is destroyed first; assigning the new one directly would construct it
        // while the old one was still alive.
        worker.reset();
        worker = std::make_unique<CServicePointWorker>();
        worker->Connect();
        // A failed ASSERT leaves just this helper, not the test that called it.
        ASSERT_TRUE(worker->HasRouter());
    }
    // Connects the worker with the relay on its router and gives it a session.
    void ConnectWithSession(RouterPeer& relay)
    {
        Connect();
        ASSERT_TRUE(relay.send("st1", "rt_tyvela", "cmd=getSession&time=S1", relay.context()));
        // The message is handled on another thread. Both conditions are awaited, so that a caller
        // starts with the id in place and no session query still open.
        ASSERT_TRUE(eventually([&] { return worker->SessionId() == "S1" && !worker->SessionQueryPending(); }));
    }
    // Finds a message whose data begins with `start`, leaving out loop events, and waits up to 30
    // seconds for it. Requests recorded earlier match too, so a test that expects several of one
    // kind needs a longer start or a predicate of its own.
    bool waitRequest(RouterPeer& relay, const std::string& start, PeerMessage* found)
    {
        return relay.waitFor([&](const PeerMessage& m) { return !m.isLoopEvent() && m.data.rfind(start, 0) == 0; },
                             30s, found);
    }
    std::pair<int, std::string> State(const char* name)
    {
        // No expected state is -1, so a query that left the value unwritten would fail the
        // comparison.
        int state = -1;
        CString text;
        server->QueryServiceState(name, 0, &state, &text);
        return {state, std::string(text.GetString())};
    }
    // Sets no mode and no reaction, as these tests only fire values through the component. The
    // caller must release it.
    IUlvoParameter* Bound(DWORD id)
    {
        IUlvoParameter* p = NewParameter();
        p->Create();
        p->SetParameter(id);
        p->Open();
        return p;
    }
    std::string LastError(IUlvoListOfItems* list) { return list->GetLastError().GetString(); }

    std::unique_ptr<CServicePointWorker> worker;
};

// Copies the converted literal into a string of its own, so the expected pairs do not point into a
// temporary.
std::string text(const auto& literal) { return literal.data(); }

// ---- the state of the services

TEST_F(Routed, ServicePointStateFollowsTheClientsAvailabilityEvent)
{
    components::SetSyncRelayMode(2);
    // The service is asked for in lower case here and as ServicePoint below, so the lookup must
    // not depend on case.
    EXPECT_EQ(State("servicepoint"), std::make_pair(0, text(cp1251(u8"Не запущен"))));
    {
        ServicePointEntry entry;
        Connect();
        // Connected, but no registration from the configuration server yet.
        EXPECT_EQ(State("ServicePoint"), std::make_pair(0, text(cp1251(u8"Нет ответа"))));
        // Disconnected while the router entry still exists; the entry goes at the end of this
        // block and the next block brings another router.
        worker->Disconnect();
    }
    {
        // The configuration server's router answers the registration: the router is reachable.
        testsupport::ConfigServer config;
        Connect();
        ASSERT_TRUE(eventually([&] { return State("servicepoint").first == 1; }));
        EXPECT_EQ(State("servicepoint").second, "Connect");
        worker->Disconnect();
    }
    // The worker object still exists here, so it is the ended connection, not a destroyed worker,
    // that brings back the first answer.
    EXPECT_EQ(State("servicepoint"), std::make_pair(0, text(cp1251(u8"Не запущен"))));
    components::SetSyncRelayMode(0);
    EXPECT_EQ(State("servicepoint"), std::make_pair(2, text(cp1251(u8"Не требуется"))));
}

TEST_F(Routed, SyncRelayIsLinkedWhileTheClientHasASession)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    // Either mode answers state 0 without a session, but the text tells where the service was
    // expected: mode 2 names the local one, mode 1 the one on serverconfig.
    struct Case {
        int mode;
        std::pair<int, std::string> unlinked;
        std::pair<int, std::string> linked;
    } cases[] = {
        {2, {0, text(cp1251(u8"Локальный сервис не доступен."))}, {1, text(cp1251(u8"Работает локально."))}},
        {1, {0, text(cp1251(u8"Сервис на serverconfig не доступен."))}, {1, text(cp1251(u8"Работает на serverconfig."))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        components::SetSyncRelayMode(c.mode);
        EXPECT_EQ(State("syncrelay"), c.unlinked);
        Connect();
        EXPECT_EQ(State("syncrelay"), c.unlinked) << "connected, no session yet";
        if (c.mode == 2) {
            ASSERT_TRUE(relay.send("st1", "rt_tyvela", "cmd=getSession&time=S1", relay.context()));
            ASSERT_TRUE(eventually([&] { return State("syncrelay") == c.linked; }));
        }
        // Ending the connection takes the session's state with it, so the answer falls back to the
        // unlinked text at once, without polling.
        worker->Disconnect();
        EXPECT_EQ(State("syncrelay"), c.unlinked);
    }
}

TEST_F(Routed, LgstIsLinkedOnceTheStorageAnsweredTheSession)
{
    ServicePointEntry entry;
    RouterPeer lgst(entry.attacher(), "lgst", "st1");
    // The reply puts a time in front of the asker's own context, which lets the worker match it to
    // its request.
    lgst.on("cmd=session", [](const PeerMessage& m) {
        return std::vector<RouterPeer::Reply>{{"time=2026-12-17 10:00:00&" + m.context, {}}};
    });
    ASSERT_EQ(project::get_mode_lgst(1), 1u) << "the project uses the long-term storage";
    const auto missing = std::make_pair(0, text(cp1251(u8"Cервис не доступен.")));
    EXPECT_EQ(State("lgst"), missing);
    Connect();
    // The test supplies the worker's time, so no real waiting is needed. It is atomic because the
    // worker may read it on another thread while the test moves it on.
    std::atomic<std::uint64_t> now{0};
    worker->SetClock([&] { return now.load(); });
    EXPECT_EQ(State("lgst"), missing) << "connected, no answer yet";
    // Moving the clock by 6000 and ticking by hand makes the session request due; until its answer
    // comes, LgstStatus stays empty.
    now += 6000;
    worker->SessionTick();
    ASSERT_TRUE(eventually([&] { return !worker->LgstStatus().IsEmpty(); }));
    // The expected state depends on the project: types 1 and 2 need the storage and get 1, any
    // other type gets 2, working but not required.
    const bool serves = project::GetType() == 1 || project::GetType() == 2;
    EXPECT_EQ(State("lgst"), serves ? std::make_pair(1, text(cp1251(u8"Работает.")))
                                    : std::make_pair(2, text(cp1251(u8"Работает, но не требуется."))));
    worker->Disconnect();
    EXPECT_EQ(State("lgst"), missing);
}

// ---- record changes through the profile management

TEST_F(Routed, FolderChangesGoToTheServiceAndWaitForItsAnswer)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    // The service answers to the asker's context: the waiting command's id comes back as dest.
    relay.on("cmd=addData", std::vector<RouterPeer::Reply>{{"cmd=addData&adr=global/folder/40", {}}});
    relay.on("cmd=changeData", std::vector<RouterPeer::Reply>{{"cmd=changeData&adr=global/folder/7", {}}});
    relay.on("cmd=deleteData", std::vector<RouterPeer::Reply>{{"cmd=deleteData&adr=global/folder/7", {}}});
    components::SetSyncRelayMode(2);
    ConnectWithSession(relay);
    // The name holds an ampersand, the separator of the query text. It must therefore travel in
    // the message body, where the change request below is searched for it.
    CDescribeOfFolder* folder = AddFolder("pumps & valves", 7);
    ASSERT_NE(folder, nullptr);
    // The folder the service made: its stream has reached the worker's view before the answer.
    CDescribeOfFolder* made = AddFolder("new folder", 40);
    ASSERT_NE(made, nullptr);
    // The worker resolves addresses through these lists. With the folder list open, the answer's
    // global/folder/40 leads to `made`, whose identity the caller's image then takes.
    worker->SetListSource([&](const CGID_List& id) { return store->FindList(id); });
    ASSERT_EQ(worker->WSP_OpenListOfFolder(), 1);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    ASSERT_NE(list, nullptr);

    storetest::Image image(IDI_EDescribeOfFolder);
    std::strcpy(image.as<CDescribeOfFolder>()->name, "new folder");
    // The call returns only after the service has answered, so the image and the last error can be
    // checked straight away.
    EXPECT_EQ(list->AddNewObject(image.record), 0);
    EXPECT_EQ(LastError(list), "");
    EXPECT_EQ(image.record->idRecord, made->idRecord) << "the caller's image takes the made record's identity";
    EXPECT_EQ(image.as<CDescribeOfFolder>()->gid.AsValue(), 40);
    PeerMessage m;
    ASSERT_TRUE(waitRequest(relay, "cmd=addData", &m));
    // An add names just the list, since the service gives the number; a change and a delete end in
    // the record's number, 7.
    EXPECT_EQ(m.data, "cmd=addData&name=explorer&adr=global/folder");
    EXPECT_EQ(value(m.context, "ntf"), "50");
    EXPECT_EQ(value(m.context, "list"), "0") << "no address of this process travels";
    EXPECT_NE(m.body.find("new folder"), std::string::npos);

    // Uodate and Delete act on the current record, so the folder is selected first.
    CDescribe* current = nullptr;
    list->SelectByKey(folder->idRecord, &current);
    ASSERT_EQ(current, folder);
    EXPECT_EQ(list->Uodate(), 0);
    ASSERT_TRUE(waitRequest(relay, "cmd=changeData", &m));
    EXPECT_EQ(m.data, "cmd=changeData&name=explorer&adr=global/folder/7");
    EXPECT_NE(m.body.find("pumps & valves"), std::string::npos);

    EXPECT_EQ(list->Delete(), 0);
    ASSERT_TRUE(waitRequest(relay, "cmd=deleteData", &m));
    EXPECT_EQ(m.data, "cmd=deleteData&name=explorer&adr=global/folder/7");
    // A delete is fully described by its address and carries no record.
    EXPECT_TRUE(m.body.empty());
    // The store changes only when the service's stream comes back.
    EXPECT_EQ(list->IsCurrentRemoved(), 0);
    list->Release();
    worker->WSP_CloseListOfFolder();
}

TEST_F(Routed, FolderChangesFailWithTheReasonTheCallerCanShow)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    components::SetSyncRelayMode(2);
    CDescribeOfFolder* folder = AddFolder("pumps", 7);
    ASSERT_NE(folder, nullptr);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfFolder());
    CDescribe* current = nullptr;
    // This selection serves the whole test: a refused change leaves the record current, so each
    // later attempt works on the same folder.
    list->SelectByKey(folder->idRecord, &current);
    ASSERT_EQ(current, folder);

    // No client: refused at once with the server's state of the service.
    EXPECT_EQ(list->Uodate(), 1);
    EXPECT_EQ(LastError(list), text(cp1251(u8"Локальный сервис не доступен.")));

    ConnectWithSession(relay);
    // The service refuses: its reason is the last error. The service writes its refusal at the head
    // of the data and returns the asker's context; an error in the context is read as well.
    struct Refusal {
        const char* data;
        // Appended to the context that the request carried, to place an error there instead of in
        // the data.
        const char* contextTail;
        // The text the editor must report. A msg wins over the number, so ERROR=14 with a msg
        // gives the msg, while ERROR=12 alone gives "ERROR=12". An error in the context gives its
        // value, and the key may be in upper or lower case.
        const char* reason;
    } refusals[] = {
        {"ERROR=14&cmd=changeData&adr=global/folder/7&msg=ID <global/ folder/ 7> not exist", "",
         "ID <global/ folder/ 7> not exist"},
        {"ERROR=12&cmd=changeData&adr=global/folder/7", "", "ERROR=12"},
        {"cmd=changeData&adr=global/folder/7", "&ERROR=locked", "locked"},
        {"cmd=changeData&adr=global/folder/7", "&error=busy", "busy"},
    };
    PeerMessage m;
    std::set<std::string> answered; // each change waits under a dest of its own
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.data);
        // Uodate blocks until its answer arrives, and this thread has to send that answer, so the
        // change runs on a thread of its own.
        std::future<HRESULT> change = std::async(std::launch::async, [&] { return list->Uodate(); });
        ASSERT_TRUE(relay.waitFor(
            [&](const PeerMessage& p) {
                // Requests of earlier rounds are still recorded. Without the check on dest the
                // first one would be found again, and the reply would go to a command that no
                // longer waits.
                return p.data.rfind("cmd=changeData", 0) == 0 && !answered.count(value(p.context, "dest"));
            },
            30s, &m));
        answered.insert(value(m.context, "dest"));
        // The context goes back with its dest unchanged; that is what wakes the right command.
        ASSERT_TRUE(relay.send(m.senderHost, m.senderService, r.data, m.context + r.contextTail));
        // Waiting for the result comes before reading the last error, because the other thread is
        // using the same editor until then.
        EXPECT_EQ(change.get(), 1);
        EXPECT_EQ(LastError(list), r.reason);
    }

    // An answer to another waiting command wakes nobody; the router goes away: no access.
    std::future<HRESULT> removal = std::async(std::launch::async, [&] { return list->Delete(); });
    ASSERT_TRUE(waitRequest(relay, "cmd=deleteData", &m));
    // This dest belongs to no waiting command. Had it woken the delete, the result would have been
    // success and not the failure expected below.
    ASSERT_TRUE(relay.send(m.senderHost, m.senderService, "cmd=deleteData&adr=global/folder/7",
                           "host=st1&service=SyncRelay&list=0&dest=999999"));
    // The delete is still waiting here, and losing the router is what ends it; otherwise the get
    // below would not return.
    worker->Disconnect();
    EXPECT_EQ(removal.get(), 1);
    EXPECT_EQ(LastError(list), text(cp1251(u8"Нет доступа к сервису управления профилем")));

    // The record went (deleted directly while the service was not in use): nothing is sent.
    ConnectWithSession(relay);
    // In mode 0 the second editor deletes straight from the store. Mode 2 is set again afterwards,
    // so that the first editor's change would be routed if its record still existed.
    components::SetSyncRelayMode(0);
    IUlvoListOfItems* other = OpenList(CGID_List::GetGID_ListOfFolder());
    other->SelectByKey(folder->idRecord, &current);
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(other->Delete(), 0);
    other->Release();
    components::SetSyncRelayMode(2);
    // The first editor learns of a deletion made through another one with some delay, hence the
    // polling.
    ASSERT_TRUE(eventually([&] { return list->IsCurrentRemoved() == 1; }));
    // Counted just before the attempt; an equal count afterwards shows that the change was refused
    // before anything was sent.
    const size_t before = relay.messages().size();
    EXPECT_EQ(list->Uodate(), 1);
    EXPECT_EQ(LastError(list), text(cp1251(u8"Не удалось получить доступ к записи")));
    EXPECT_EQ(relay.messages().size(), before);

    list->Release();
}

TEST_F(Routed, ParameterChangesAreRoutedFromMigrationLevelThree)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    relay.on("cmd=changeData", std::vector<RouterPeer::Reply>{{"cmd=changeData&adr=parameter_1/1/9", {}}});
    relay.on("cmd=addData", std::vector<RouterPeer::Reply>{{"cmd=addData&adr=parameter_1/1/10", {}}});
    components::SetSyncRelayMode(2);
    ConnectWithSession(relay);
    CDescribeOfParameter* record = AddParameter(paramtest::NewAnalog(1, 9));
    ASSERT_NE(record, nullptr);
    IUlvoListOfItems* list = OpenList(CGID_List::GetGID_ListOfParameter());
    CDescribe* current = nullptr;
    list->SelectByKey(record->idRecord, &current);
    ASSERT_EQ(current, record);

    // Below level 3 the store changes the record itself.
    project::SetMigrationTospRelay(2);
    EXPECT_EQ(list->Uodate(), 0);
    project::SetMigrationTospRelay(3);
    EXPECT_EQ(list->Uodate(), 0);
    PeerMessage m;
    ASSERT_TRUE(waitRequest(relay, "cmd=changeData", &m));
    // The address is built from the station's list, the station and the number: parameter 9 of
    // station 1 becomes parameter_1/1/9.
    EXPECT_EQ(m.data, "cmd=changeData&name=explorer&adr=parameter_1/1/9");

    // A new parameter of this station: its number is the service's to give.
    CDescribeOfParameter* image = paramtest::NewAnalog(0xFFFF, 0);
    EXPECT_EQ(list->AddNewObject(image), 0);
    // The image remains the test's own after the add and is released here, through a pointer of
    // the base type.
    CDescribe* made = image;
    CDescribe::ReleaseDescribe(made);
    ASSERT_TRUE(waitRequest(relay, "cmd=addData", &m));
    // The image was made with station 0xFFFF and number 0. The request names station 1 in its
    // place and leaves the number out.
    EXPECT_EQ(m.data, "cmd=addData&name=explorer&adr=parameter_1/1");
    // Two changes were made but one request is expected; a second would mean that the change at
    // level 2 had been routed too.
    size_t changes = 0;
    for (const PeerMessage& p : relay.messages())
        changes += p.data.rfind("cmd=changeData", 0) == 0;
    EXPECT_EQ(changes, 1u);
    project::SetMigrationTospRelay(0);
    list->Release();
}

// ---- routed values

// ---- the address text of a parameter fed by an input

TEST(InputAddress, TheTextJoinsComplexModuleAndInputAddress)
{
    // Longer than each name limit, and kept in a variable because the table below holds pointers
    // into it. The cut parts give 29 + 1 + 29 + 1 + 19 = 79 characters.
    const std::string long40(40, 'x');
    struct Case {
        const char* complex;
        const char* module;
        const char* address;
        std::string text;
    } cases[] = {
        {"Boiler", "DB7", "AI.2", "Boiler.DB7.AI.2"},
        {"Boiler  ", "DB7 \t", "AI.2", "Boiler.DB7.AI.2"},       // names right-trimmed
        {nullptr, "DB7", "AI.2", "plc??.DB7.AI.2"},              // no complex record
        {"Boiler", nullptr, "AI.2", "Boiler.DB??.AI.2"},         // no module record
        {nullptr, nullptr, "", "plc??.DB??."},
        {"Boiler", "", "AI.2", "Boiler.AI.2"},                   // an empty name takes no point
        {"Boiler", "DB7", "", "Boiler.DB7"},
        {long40.c_str(), long40.c_str(), "0123456789012345678901", // 29, 29 and 19 characters
         std::string(29, 'x') + "." + std::string(29, 'x') + ".0123456789012345678"},
    };
    // The message swaps null names for a word, because a null character pointer must not be
    // streamed.
    for (const Case& c : cases)
        EXPECT_EQ(InputAddressText(c.complex, c.module, c.address), c.text)
            << (c.complex ? c.complex : "null") << "/" << (c.module ? c.module : "null");
}

TEST_F(Routed, AChangedParameterOfAnInputGetsTheInputsAddressTextAndTheServiceHearsOfIt)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    components::SetSyncRelayMode(2);
    ConnectWithSession(relay);
    worker->SetListSource([&](const CGID_List& id) { return store->FindList(id); });
    // With the parameter list open, the changes that the peer sends are applied to the stored
    // record.
    ASSERT_EQ(worker->WSP_OpenListOfParameter(), 1);

    // A complex with a module of four analog inputs; its third input feeds parameter 1/9.
    storetest::Image c(IDI_EDescribeOfComplex);
    std::strcpy(c.as<CDescribeOfComplex>()->name, "Boiler  ");
    auto* complex = static_cast<CDescribeOfComplex*>(Add(CGID_List::GetGID_ListOfComplex(), c.record));
    ASSERT_NE(complex, nullptr);
    storetest::Image m(IDI_EDescribeOfModul);
    m.as<CDescribeOfModul>()->type = EInterface(751);
    // Adding the module creates its input records from this count; they are read back from the
    // module's own input list below.
    m.as<CDescribeOfModul>()->countInput = 4;
    auto* module = static_cast<CDescribeOfModul*>(Add(complex->gidListModule, m.record));
    ASSERT_NE(module, nullptr);
    const std::vector<CDescribe*> inputs = Records(module->gidListInput);
    ASSERT_EQ(inputs.size(), 4u);
    auto* input = static_cast<CDescribeOfInput*>(inputs[2]);
    {
        // These records are already in the store, where the worker's threads may read them, so
        // they are changed under the lock.
        CStoreLockGuard hold;
        std::snprintf(module->name, sizeof module->name, "DB7");
        input->SetExtAddress("AI.2");
        // Ties the third input to parameter 1/9, the record added next.
        input->gidParameter = CGID_Par(1, 9);
    }
    CDescribeOfParameter* record = AddParameter(paramtest::NewAnalog(1, 9));
    ASSERT_NE(record, nullptr);
    // Plays a change coming from the service: copies the stored record, alters its name and input
    // list, and sends the copy as JSON. The input id is the same each time, so the list alone
    // decides whether an address text is made.
    auto changed = [&](const char* name, const CGID_List& list) {
        storetest::Image image(IDI_EDescribeOfParameter);
        {
            // The lock covers only the copying. It is released before the message is sent, so the
            // worker can take it to apply the change.
            CStoreLockGuard hold;
            std::memcpy(static_cast<void*>(image.record), record, sizeof(CDescribeOfParameter));
        }
        auto* p = image.as<CDescribeOfParameter>();
        p->SetName(name);
        p->gidListInput = list;
        p->gidInput = input->gid;
        ASSERT_TRUE(relay.send("st1", "rt_tyvela", "cmd=changeData&adr=parameter_1/1/9", "host=st1&service=rt_tyvela&list=3",
                               "?type=json&\r\n" + recordjson::ParameterRecordToJson(p, false, true)));
    };
    auto nameIs = [&](const char* name) {
        return eventually([&] {
            CStoreLockGuard hold;
            return std::strcmp(record->name, name) == 0;
        });
    };
    // Counts the worker's own address updates, which carry the name subs_parameter_1, whereas
    // changes made through an editor go out as explorer.
    auto addressChanges = [&] {
        size_t n = 0;
        for (const PeerMessage& p : relay.messages())
            n += p.data == "cmd=changeData&name=subs_parameter_1&adr=parameter_1/1/9";
        return n;
    };
    const std::string expected = "Boiler.DB7.AI.2";

    // Fed from another list than the complexes': no address text.
    changed("level", CGID_List::GetGID_ListOfParameter());
    // The first change must be applied before the next is sent; otherwise it would not be shown
    // that the name arrived without an address text being needed.
    ASSERT_TRUE(nameIs("level"));
    changed("level2", CGID_List::GetGID_ListOfComplex());
    // Waits for the address text itself, not for the new name, and compares under the lock since
    // another thread writes it.
    ASSERT_TRUE(eventually([&] {
        CStoreLockGuard hold;
        return std::string(record->sourceInfo) == expected;
    })) << record->sourceInfo;
    PeerMessage sent;
    ASSERT_TRUE(waitRequest(relay, "cmd=changeData&name=subs_parameter_1", &sent));
    EXPECT_EQ(sent.data, "cmd=changeData&name=subs_parameter_1&adr=parameter_1/1/9");
    EXPECT_NE(sent.body.find(expected), std::string::npos) << sent.body;
    EXPECT_NE(sent.body.find("level2"), std::string::npos);

    // The service's copy comes back with the text: nothing changes, nothing more is sent (the
    // change after it shows that the one before was handled).
    storetest::Image back(IDI_EDescribeOfParameter);
    {
        CStoreLockGuard hold;
        std::memcpy(static_cast<void*>(back.record), record, sizeof(CDescribeOfParameter));
    }
    back.as<CDescribeOfParameter>()->gidListInput = CGID_List::GetGID_ListOfComplex();
    ASSERT_TRUE(relay.send("st1", "rt_tyvela", "cmd=changeData&adr=parameter_1/1/9", "host=st1&service=rt_tyvela&list=3",
                           "?type=json&\r\n" + recordjson::ParameterRecordToJson(back.record, false, true)));
    // Uses the parameters' list again, so this change asks for no address text and cannot add a
    // request of its own.
    changed("level3", CGID_List::GetGID_ListOfParameter());
    ASSERT_TRUE(nameIs("level3"));
    // The sum over four changes: none for level, one for level2, none for the returned copy and
    // none for level3.
    EXPECT_EQ(addressChanges(), 1u);
    worker->WSP_CloseListOfParameter();
}

TEST_F(Routed, MarkedStringParametersSendTheirValuesToTheService)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    components::SetSyncRelayMode(2);
    // No session is given here: sending values needs just the connection.
    Connect();
    CDescribeOfParameter* record = AddParameter(paramtest::NewParameter(1, 9, CDescribeOfParameter::TypeString));
    ASSERT_NE(record, nullptr);
    IUlvoParameter* source = Bound(record->gid.AsValue());
    // The event carries this id in place of the text, so the text must stay registered until the
    // last use of the event at the end of the test.
    const DWORD textId = CValueEvent::RegisterText("valve open");
    const CValueEvent event(CTimeUlvo(static_cast<LONGLONG>(0x01D9000000000000ll)), textId, 1, 0);

    // The mark is the record's own bit, which the server's threads read under the store lock.
    auto mark = [](CDescribe* r, bool on) {
        CStoreLockGuard hold;
        // Only the mark's bit is switched; the other status bits keep their values.
        r->status = on ? (r->status | 0x20000000u) : (r->status & ~0x20000000u);
    };
    mark(record, false); // served, but no longer marked: nothing is sent
    source->Fire(&event);
    mark(record, true);
    source->Fire(&event);
    PeerMessage m;
    ASSERT_TRUE(waitRequest(relay, "cmd=fireStream", &m));
    EXPECT_EQ(m.data, "cmd=fireStream&name=explorer&adr=parameter_1/1/9");
    EXPECT_EQ(value(m.context, "ntf"), "102");
    textevent::TextEvent sent;
    ASSERT_TRUE(textevent::Decode(m.body.data(), m.body.size(), sent));
    EXPECT_EQ(sent.text, "valve open");
    EXPECT_EQ(sent.list, 0u) << "no address of this process travels";

    // Another station's parameter: its own list, without the mark of this station.
    CDescribeOfParameter* remote = AddParameter(paramtest::NewParameter(3, 4, CDescribeOfParameter::TypeString));
    ASSERT_NE(remote, nullptr);
    mark(remote, true);
    IUlvoParameter* remoteSource = Bound(remote->gid.AsValue());
    remoteSource->Fire(&event);
    // The longer start is needed because the first parameter's fireStream request is still among
    // the recorded messages.
    ASSERT_TRUE(waitRequest(relay, "cmd=fireStream&name=explorer&adr=parameter_3", &m));
    EXPECT_EQ(m.data, "cmd=fireStream&name=explorer&adr=parameter_3/3/4");
    remoteSource->Release();

    // Made with room for two events, of which one is filled and RefCount set to 1. The other
    // vector stays as created: firing it answers 0 as well but sends nothing.
    CVectorEvent* vector = CVectorEvent::Create(2, "test");
    vector->Vector()[0] = event;
    vector->RefCount() = 1;
    EXPECT_EQ(source->FireEvent(vector), 0);
    CVectorEvent* empty = CVectorEvent::Create(2, "test");
    EXPECT_EQ(source->FireEvent(empty), 0);
    // Three requests in all: the marked value, the other station's value and the filled vector.
    // The unmarked value and the empty vector add none.
    ASSERT_TRUE(eventually([&] {
        size_t n = 0;
        for (const PeerMessage& p : relay.messages())
            n += p.data.rfind("cmd=fireStream", 0) == 0;
        return n == 3;
    }));
    // Without the synchronisation service nothing is sent: the value enters this station's
    // runtime as any other value does, and the runtime keeps its text.
    components::SetSyncRelayMode(0);
    // Has a later time than the first event, so the record's time shows which of the two it holds.
    const CValueEvent later(CTimeUlvo(static_cast<LONGLONG>(0x01D9000000000100ll)), textId, 1, 0);
    source->Fire(&later);
    {
        // Read without polling: in mode 0 the value must have reached the record by the time Fire
        // returns.
        CStoreLockGuard hold;
        EXPECT_EQ(LONGLONG{record->lastEvent.m_Time.m_Ticks}, LONGLONG{later.m_Time.m_Ticks});
        ASSERT_NE(record->lastEvent.Text(), nullptr);
        EXPECT_STREQ(record->lastEvent.Text(), "valve open");
    }
    components::SetSyncRelayMode(2);
    // Back in mode 2 the same component routes again, which makes the fourth request; the value
    // fired in mode 0 added none.
    source->Fire(&event);
    ASSERT_TRUE(eventually([&] {
        size_t n = 0;
        for (const PeerMessage& p : relay.messages())
            n += p.data.rfind("cmd=fireStream", 0) == 0;
        return n == 4;
    }));
    for (const PeerMessage& p : relay.messages()) {
        if (p.data.rfind("cmd=fireStream", 0) == 0) {
            EXPECT_EQ(value(p.context, "ntf"), "102");
        }
    }
    // The vectors are the test's to release, under the same tag they were created with.
    CVectorEvent::Release(&vector, "test");
    CVectorEvent::Release(&empty, "test");
    // Comes after the last fire and the last look at the text, since the events refer to it by id.
    CValueEvent::UnregisterText(textId);
    source->Release();
}

} // namespace
} // namespace comptest
