// The service point client's side of the synchronisation service: the bodies of its answers, the
// subscriptions of a session, external changes of the record lists and the migration of this
// station's parameters, against a store of the test's own and a scripted "SyncRelay" on the router.
#include "dataserver/supervision/servicepointworker.h"

#include "dataserver/net/nettrace.h"
#include "dataserver/store/components/unknown.h"
#include "dataserver/store/recordjson.h"
#include "dataserver/store/recordxml.h"
#include "dataserver/store/recordstore.h"
#include "dataserver/store/storeinterfaces.h"
#include "dataserver/store/storelock.h"
#include "dataserver/store/tests/storefixture.h"
#include "platform/win/cmdline.h"
#include "platform/win/sync.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/querytext.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

using testsupport::eventually;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;
using namespace std::chrono_literals;
using namespace storetest;

namespace {

// The high byte goes first and anything above 16 bits is dropped: be16(0xFF00) gives the bytes FF
// 00. The result is two characters long even when both are zero, because the string is built from
// a character list and not from C text.
std::string be16(unsigned n)
{
    return std::string{static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
}
// One item of a block: the length of the address, the address, the length of the record, the
// record. item("p/1", "{a}") is 00 03, "p/1", 00 03, "{a}", ten bytes in all. The lengths always
// fit the text here, so the cases with wrong lengths put their bytes together with be16 by hand.
std::string item(const std::string& address, const std::string& record)
{
    return be16(static_cast<unsigned>(address.size())) + address + be16(static_cast<unsigned>(record.size())) + record;
}

TEST(SyncAnswerBodies, BlockAddItemsAreReadWithinTheBody)
{
    // The header is 16 bytes long. With one "X" before it, it ends at byte 17 and is still found;
    // with "XY" it ends at byte 18 and the body is refused.
    const std::string head = "?type=blockAdd\r\n";
    // `ok` tells only whether the header was found. Damaged items do not turn it false: reading
    // stops there and the items read before it stay, as in the row where a record claims 0xFF00
    // bytes and three are left.
    struct Case {
        std::string body;
        bool ok;
        std::vector<std::pair<std::string, int>> items;
    } cases[] = {
        {head + item("parameter_2/5", "{a}") + item("parameter_2/6", "{b}"), true, {{"parameter_2", 5}, {"parameter_2", 6}}},
        {"X" + head + item("p/1", "{a}"), true, {{"p", 1}}},           // the header within the first 17 bytes
        {"XY" + head + item("p/1", "{a}"), false, {}},                  // ... but not further on
        {head + item("p/1", "") + item("p/2", "{b}"), true, {{"p", 2}}}, // an empty record is skipped
        {head + item("p/-3", "{a}") + item("p/4", "{b}"), true, {{"p", 4}}}, // so is a negative number
        {head + item("noslash", "{a}") + item("p/4", "{b}"), true, {}},  // an address without "/" ends it
        {head + be16(0) + item("p/4", "{b}"), true, {}},                 // so does a length of 0
        // Lengths are unsigned and never reach past the end: 0xFFFF is no negative number.
        {head + be16(0xFFFF) + "p/1", true, {}},
        {head + item("p/1", "{a}") + be16(3) + "p/2" + be16(0xFF00) + "{b}", true, {{"p", 1}}},
        {head + item("p/1", "{a}") + "\x01", true, {{"p", 1}}},
    };
    for (const Case& c : cases) {
        std::vector<SpBlockAddItem> items;
        // The size is passed along with the data because the bodies contain zero bytes: a length
        // below 256 starts with one, so the text cannot be measured by its terminator.
        EXPECT_EQ(ParseBlockAdd(c.body.data(), c.body.size(), items), c.ok) << c.body;
        ASSERT_EQ(items.size(), c.items.size()) << c.body;
        for (std::size_t i = 0; i < items.size(); ++i) {
            EXPECT_STREQ(items[i].list.GetString(), c.items[i].first.c_str());
            EXPECT_EQ(items[i].number, c.items[i].second);
        }
    }
}

// A single id stands for itself unless it is the last item of its station, which then runs on to
// UINT_MAX. In "2/5,2/7-9,2/12" the 12 is last for station 2 and becomes 12 to UINT_MAX, while 5
// stays 5 to 5. Each station has its own last item, so "3/1,2/4" gives two open ranges. An
// explicit range such as "2/7-9" stays closed even when it is last.
TEST(SyncAnswerBodies, AStationsLastFreeIdMeansEveryIdFromThereOn)
{
    // Both ends belong to the range, so a single id has `from` equal to `to`.
    struct Range {
        unsigned station, from, to;
    };
    struct Case {
        const char* body;
        std::vector<Range> ranges; // in the order read (last item first)
        std::vector<std::string> unreadable;
    } cases[] = {
        {"2/5,2/7-9,2/12", {{2, 12, UINT_MAX}, {2, 7, 9}, {2, 5, 5}}, {}},
        {"3/1,2/4", {{2, 4, UINT_MAX}, {3, 1, UINT_MAX}}, {}},
        {"2/7-9", {{2, 7, 9}}, {}},
        {"x/1,2/9-3,2/,/4,2/1", {{2, 1, UINT_MAX}}, {"/4", "2/", "2/9-3", "x/1"}},
        {"", {}, {}},
    };
    for (const Case& c : cases) {
        std::vector<SpEmptyIdRange> ranges;
        // Items that cannot be read are handed back as text and do not stop the parsing: a station
        // that is no number, a missing station or id, or a range that runs backwards such as
        // "2/9-3". They come in the order of reading too, so the last bad item of the body is
        // first.
        std::vector<CString> bad;
        ParseEmptyIds(c.body, ranges, bad);
        // The sizes are asserted, not just expected, because the loop below uses one index for
        // both vectors.
        ASSERT_EQ(ranges.size(), c.ranges.size()) << c.body;
        for (std::size_t i = 0; i < ranges.size(); ++i) {
            EXPECT_EQ(ranges[i].station, c.ranges[i].station) << c.body;
            EXPECT_EQ(ranges[i].from, c.ranges[i].from) << c.body;
            EXPECT_EQ(ranges[i].to, c.ranges[i].to) << c.body;
        }
        ASSERT_EQ(bad.size(), c.unreadable.size()) << c.body;
        for (std::size_t i = 0; i < bad.size(); ++i)
            EXPECT_STREQ(bad[i].GetString(), c.unreadable[i].c_str());
    }
}

// Runs a worker as station 2 on a store of its own and collects what the code traces. SetUp makes
// no worker: a test first fills the store or changes the station, then calls MakeWorker and, where
// it needs the router, Connect. The worker acts on messages while the test goes on, so effects are
// awaited with `eventually` and shared data is read under a lock.
class SyncWorkerTest : public StoreTest {
protected:
    // The command line and the station number are set before Open, and so is the trace hook, which
    // means that lines traced during the opening are collected as well.
    void SetUp() override
    {
        runtime::resetProjectEnvironment();
        win::setCommandLine("datanexus /nameinst=st1 /project=prj /serverhost=127.0.0.1");
        StoreTest::SetUp();
        setStation(2);
        components::SetSyncRelayMode(2);
        // The hook may be called from a thread other than the test's, so the list is written under
        // the lock that traced() takes for reading.
        nettrace::SetNetTraceHook([this](const std::string&, const std::string& text) {
            std::lock_guard hold(linesLock);
            lines.push_back(text);
        });
        Open();
    }
    void TearDown() override
    {
        // The worker goes first: its list source uses the fixture's store, and it may trace until
        // it is gone. Only then is the hook removed, which holds a pointer to this fixture and
        // writes into `lines`.
        worker.reset();
        nettrace::SetNetTraceHook(nullptr);
        components::SetSyncRelayMode(-1);
        StoreTest::TearDown();
        runtime::resetProjectEnvironment();
    }
    void MakeWorker()
    {
        worker = std::make_unique<CServicePointWorker>();
        // The lambda holds the fixture, not the store, so it looks up the store that is current at
        // the time of each call, also after a Close and Open.
        worker->SetListSource([this](const CGID_List& list) { return store->FindList(list); });
        // The marks go into the test's own folder, where the tests read them back as plain text.
        worker->SetMigrationFile(folder + "/marks.param");
    }
    // Builds the record in a temporary image and adds it. The pointer returned is to the record in
    // the store, not to the image, which ends with this function; a test may therefore keep it and
    // compare it with the records of the list. Station and number are cut to 16 bits.
    CDescribe* AddParameter(unsigned station, unsigned number, const char* name)
    {
        Image p(IDI_EDescribeOfParameter);
        auto* par = p.as<CDescribeOfParameter>();
        par->gid = CGID_Par(static_cast<std::uint16_t>(station), static_cast<std::uint16_t>(number));
        par->type = CDescribeOfParameter::TypeAnalog;
        par->gidDonor.AsRef() = 0xFFFFFFFFu;
        par->gidInput.AsRef() = 0xFFFFFFFFu;
        par->SetName(name);
        // The flag is added to the status the image already has, so its other bits are kept.
        par->status |= CDescribe::StatusEnableWork;
        return Add(CGID_List::GetGID_ListOfParameter(), p.record);
    }
    // This process as the configuration server (its lists named by its station) with station 3's
    // record in `image`, options as given; the worker linked to the router with its station list
    // open.
    CDescribeOfStation* ConfigServerWithStation3(Image& image, const char* options)
    {
        // SetUp has already opened the store as station 2, so it is closed before the number
        // changes and opened again afterwards.
        Close();
        setStation(1);
        Open();
        // `st` points into the caller's image, so the image must outlive it. Tests edit the fields
        // through it and send the result as a message; the stored record changes only when the
        // worker applies that message.
        auto* st = image.as<CDescribeOfStation>();
        st->gid = 3;
        st->type = 0;
        std::snprintf(st->name, sizeof st->name, "Station3");
        std::snprintf(st->options, sizeof st->options, "%s", options);
        EXPECT_NE(Add(CGID_List::GetGID_ListOfStation(), image.record), nullptr);
        MakeWorker();
        worker->Connect();
        // ASSERT_ macros return without a value and cannot be used in a function that returns a
        // pointer. The checks here only record a failure, and the callers stop on HasFailure()
        // before they go on.
        EXPECT_TRUE(worker->HasRouter());
        EXPECT_EQ(worker->WSP_OpenListOfStation(), 1);
        return st;
    }
    // The options of the stored record of station `gid`.
    std::string StationOptions(std::uint32_t gid)
    {
        // The options are copied into the returned string while the lock is still held, since the
        // worker may rewrite the record at any time.
        CStoreLockGuard hold;
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfStation()))
            if (static_cast<CDescribeOfStation*>(r)->gid == gid)
                return static_cast<CDescribeOfStation*>(r)->options;
        return "<missing>";
    }
    std::vector<std::string> dataOf(RouterPeer& peer)
    {
        std::vector<std::string> out;
        for (const PeerMessage& m : peer.messages())
            out.push_back(m.data);
        return out;
    }
    // Looks for a part of a line among everything collected since the start of the test or the
    // last clear. A line from an earlier step therefore satisfies a later wait for the same text,
    // unless `lines` is emptied in between.
    bool traced(const std::string& part)
    {
        std::lock_guard hold(linesLock);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    // Null until MakeWorker is called.
    std::unique_ptr<CServicePointWorker> worker;
    // Guards `lines`, which the trace hook fills and the tests read and clear.
    std::mutex linesLock;
    std::vector<std::string> lines;
};

TEST_F(SyncWorkerTest, MigrationCopiesThisStationsParametersBeforeItCountsAsDone)
{
    ASSERT_NE(AddParameter(2, 5, "level"), nullptr);
    ASSERT_NE(AddParameter(2, 6, "flow"), nullptr);
    // A parameter of another station in the same list. It must not be copied: below, only numbers
    // 5 and 6 are sent.
    ASSERT_NE(AddParameter(3, 7, "foreign"), nullptr);
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    MakeWorker();
    worker->Connect();
    ASSERT_TRUE(worker->HasRouter());
    ASSERT_EQ(worker->WSP_OpenListOfParameter(), 1);
    Image station(IDI_EDescribeOfStation);
    station.as<CDescribeOfStation>()->gid = 2;
    ASSERT_EQ(project::GetMigrationTospRelay(), 0u);

    // The result is 1 when this call has carried out the migration and 0 when it has not, whether
    // it failed or had been done before.
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 1);
    // The call returns before the peer has necessarily received everything, hence the wait. Two
    // parameters make four messages: one delete, two addData and one subscription. The exact count
    // is asserted afterwards, so an extra message that has already arrived fails the test.
    ASSERT_TRUE(eventually([&] { return relay.messages().size() >= 4; }));
    const std::vector<std::string> got = dataOf(relay);
    ASSERT_EQ(got.size(), 4u);
    // The delete comes first, then the whole copy, then the subscription.
    EXPECT_EQ(got[0], "cmd=deleteData&name=copy&adr=#parameter_2/2");
    EXPECT_EQ(got[1], "cmd=addData&name=copy&adr=#parameter_2/2/5");
    EXPECT_EQ(got[2], "cmd=addData&name=copy&adr=#parameter_2/2/6");
    EXPECT_EQ(got[3], "cmd=openSubsData&name=subs_#parameter_2&adr=#parameter_2");
    EXPECT_NE(relay.messages()[1].body.find("\"name\""), std::string::npos);
    // rfind with position 0 tests whether the body starts with this header; the record follows it
    // as JSON.
    EXPECT_EQ(relay.messages()[1].body.rfind("?type=json&\r\n", 0), 0u);
    EXPECT_EQ(project::GetMigrationTospRelay(), 3u);
    EXPECT_TRUE(traced("migration to spRelay SUCCESS"));
    // Done once: not again, and the station's request reads as answered.
    std::snprintf(station.as<CDescribeOfStation>()->options, sizeof station.as<CDescribeOfStation>()->options,
                  "/link=1 /copy=1 /nolink=4");
    // The 0 here is no failure, as the trace line shows. Only the copy entry of the options is
    // rewritten, from /copy=1 to /copy=!2; /link and /nolink keep their values and places.
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 0);
    EXPECT_TRUE(traced("migration to spRelay has already been made"));
    EXPECT_STREQ(station.as<CDescribeOfStation>()->options, "/link=1 /copy=!2 /nolink=4");
    EXPECT_EQ(relay.messages().size(), 4u) << "nothing more is sent";
    worker->WSP_CloseListOfParameter();
    worker->Disconnect();
}

TEST_F(SyncWorkerTest, MigrationDeletesNothingWhenTheCopyCannotBeMadeAndAsksAgain)
{
    ASSERT_NE(AddParameter(2, 5, "level"), nullptr);
    Image station(IDI_EDescribeOfStation);
    station.as<CDescribeOfStation>()->gid = 2;
    MakeWorker();
    // The list opens without a router as well, so the failure that follows comes from the missing
    // connection and not from a closed list.
    ASSERT_EQ(worker->WSP_OpenListOfParameter(), 1);

    // No router: nothing is sent, the counter stays, the next session asks again.
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 0);
    EXPECT_EQ(project::GetMigrationTospRelay(), 0u);
    // This flag is what makes the next session start the migration again; the test of a new
    // session sets it by hand.
    EXPECT_EQ(worker->MigrationPending.load(), 1u);
    EXPECT_TRUE(traced("migration to spRelay: NOT copy 1 parameters from 1"));

    // A router without the service: the delete is refused, so no copy follows and nothing counts.
    worker->MigrationPending = 0;
    ServicePointEntry entry;
    // The worker finds a router and connects, but no peer has the name "SyncRelay", so the delete
    // cannot be delivered.
    RouterPeer listener(entry.attacher(), "somebody", "st1");
    worker->Connect();
    ASSERT_TRUE(worker->HasRouter());
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 0);
    EXPECT_EQ(project::GetMigrationTospRelay(), 0u);
    EXPECT_EQ(worker->MigrationPending.load(), 1u);

    // With the service there the retry completes.
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    // The same worker goes on over the same connection; only the service has been added. Nothing
    // from the two failed attempts keeps this one from running in full.
    EXPECT_EQ(worker->RunMigrationTospRelay("1", "", "", station.as<CDescribeOfStation>()), 1);
    EXPECT_EQ(project::GetMigrationTospRelay(), 3u);
    // One parameter makes three messages: the delete, one addData and the subscription.
    ASSERT_TRUE(eventually([&] { return relay.messages().size() >= 3; }));
    EXPECT_EQ(dataOf(relay)[0], "cmd=deleteData&name=copy&adr=#parameter_2/2");
    worker->WSP_CloseListOfParameter();
    worker->Disconnect();
}

TEST_F(SyncWorkerTest, ANewSessionSubscribesTheListsAndStartsAPendingMigration)
{
    ASSERT_NE(AddParameter(2, 5, "level"), nullptr);
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    MakeWorker();
    worker->Connect();
    ASSERT_TRUE(worker->HasRouter());
    // A session before the lists are open is not taken (it would subscribe nothing).
    relay.send("st1", "rt_tyvela", "cmd=getSession&time=T0", relay.context());
    ASSERT_TRUE(eventually([&] { return traced("session before the lists are open"); }));
    // The refused session leaves no id behind. If its id were kept, the same session sent again
    // would count as known and would subscribe nothing.
    EXPECT_EQ(worker->SessionId(), "");
    worker->WSP_OpenListOfFolder();
    worker->WSP_OpenListOfStation();
    worker->WSP_OpenListOfParameter();
    // Stands for a migration that failed earlier; the session below has to pick it up.
    worker->MigrationPending = 1;
    relay.send("st1", "rt_tyvela", "cmd=getSession&time=T1", relay.context());
    // The id, the migration and its messages are awaited one after the other, because the session
    // is answered on the worker's side while the test runs on.
    ASSERT_TRUE(eventually([&] { return worker->SessionId() == "T1"; }));
    ASSERT_TRUE(eventually([&] { return traced("migration to spRelay SUCCESS"); }));
    // A migration ends with this subscription, so once it has arrived the delete and the copy are
    // there too. It must be counted once although both the new session and the migration deal with
    // the parameter list.
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> all = dataOf(relay);
        return std::count(all.begin(), all.end(), std::string("cmd=openSubsData&name=subs_#parameter_2&adr=#parameter_2")) == 1;
    }));
    const std::vector<std::string> got = dataOf(relay);
    auto has = [&](const std::string& d) { return std::find(got.begin(), got.end(), d) != got.end(); };
    // The folder and station lists each get two subscriptions, one for data and one for a stream,
    // under the same name and address.
    EXPECT_TRUE(has("cmd=openSubsData&name=subsfolder&adr=global/folder"));
    EXPECT_TRUE(has("cmd=openSubsStream&name=subsfolder&adr=global/folder"));
    EXPECT_TRUE(has("cmd=openSubsData&name=subsstation&adr=global/station"));
    EXPECT_TRUE(has("cmd=openSubsStream&name=subsstation&adr=global/station"));
    EXPECT_TRUE(has("cmd=deleteData&name=copy&adr=#parameter_2/2"));
    EXPECT_EQ(worker->MigrationPending.load(), 0u);
    EXPECT_EQ(project::GetMigrationTospRelay(), 3u);
    // The same session again subscribes nothing.
    auto subscriptions = [&] {
        const std::vector<std::string> all = dataOf(relay);
        return std::count(all.begin(), all.end(), std::string("cmd=openSubsData&name=subsfolder&adr=global/folder"));
    };
    EXPECT_EQ(subscriptions(), 1);
    relay.send("st1", "rt_tyvela", "cmd=getSession&time=T1", relay.context());
    // This message follows the repeated session, so its trace line shows that the worker has
    // already dealt with that session. Without it the count below could be taken too early and
    // would prove nothing.
    relay.send("st1", "rt_tyvela", "cmd=openSubsStream&adr=global/folder", "host=st1&service=rt_tyvela&list=1");
    ASSERT_TRUE(eventually([&] { return traced("result subs stream"); }));
    // Anything the second answer had sent would have reached the peer before the worker went on.
    relay.send("st1", "rt_tyvela", "cmd=getSession&time=T1", relay.context());
    EXPECT_EQ(subscriptions(), 1);
    worker->WSP_CloseListOfFolder();
    worker->WSP_CloseListOfParameter();
    worker->WSP_CloseListOfStation();
    worker->Disconnect();
}

TEST_F(SyncWorkerTest, ExternalChangesOfTheFolderListAreApplied)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    MakeWorker();
    worker->Connect();
    ASSERT_TRUE(worker->HasRouter());
    ASSERT_EQ(worker->WSP_OpenListOfFolder(), 1);
    auto folders = [&] {
        std::vector<std::string> names;
        // The names are copied out under the lock, so the vector stays valid after it is released.
        CStoreLockGuard hold; // the worker writes the records in place under it
        for (CDescribe* r : Records(CGID_List::GetGID_ListOfFolder()))
            names.push_back(static_cast<CDescribeOfFolder*>(r)->name);
        return names;
    };
    // The list need not be empty after opening, so later counts are compared with this one and not
    // with fixed numbers.
    const size_t initial = folders().size();
    Image image(IDI_EDescribeOfFolder);
    auto* f = image.as<CDescribeOfFolder>();
    f->gid = CGID_Folder(40);
    f->gidParent = CGID_Folder(-1);
    std::snprintf(f->name, sizeof f->name, "pumps");
    // In these tests messages for the folder list carry list=1, those for the station list list=2
    // and those for the parameter list list=3.
    const std::string ctx = "host=st1&service=rt_tyvela&list=1";
    relay.send("st1", "rt_tyvela", "cmd=addData&adr=global/folder/40", ctx,
               "?type=json&\r\n" + recordjson::FolderRecordToJson(f, false, true));
    ASSERT_TRUE(eventually([&] { return folders().size() == initial + 1; }));
    std::snprintf(f->name, sizeof f->name, "valves");
    relay.send("st1", "rt_tyvela", "cmd=changeData&adr=global/folder/40", ctx,
               "?type=json&\r\n" + recordjson::FolderRecordToJson(f, false, true));
    // A change leaves the number of records as it was, so the new name is what shows that it was
    // applied.
    ASSERT_TRUE(eventually([&] {
        const auto names = folders();
        return std::find(names.begin(), names.end(), "valves") != names.end();
    }));
    // An unknown body type changes nothing; a delete of a missing record only traces.
    relay.send("st1", "rt_tyvela", "cmd=changeData&adr=global/folder/40", ctx, "?type=bin&\r\nxx");
    relay.send("st1", "rt_tyvela", "cmd=deleteData&adr=global/folder/41", ctx);
    ASSERT_TRUE(eventually([&] { return traced("external operation unknown type"); }));
    // Record 40 is still there to be deleted: the count goes from initial + 1 back to initial only
    // if the body of unknown type and the delete of 41 have left the list alone.
    relay.send("st1", "rt_tyvela", "cmd=deleteData&adr=global/folder/40", ctx);
    ASSERT_TRUE(eventually([&] { return folders().size() == initial; }));
    // The answer for a command that another object waits for changes no list: the waiting command
    // gets its result and its event; a dest that names no waiting command sets no event.
    const DWORD dest = worker->RegisterWaitingCommand();
    const std::string name = "user.folder." + std::to_string(dest);
    // Both events exist before any answer is sent, so the worker can find them by name. They are
    // reset manually, so a wait does not clear them, and they start unset.
    HANDLE waiting = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
    const std::string other = "user.folder." + std::to_string(dest + 1);
    HANDLE stranger = CreateEventA(nullptr, TRUE, FALSE, other.c_str());
    // The answer for the unknown dest is sent first. When the event of the second answer is set,
    // this one has been handled already, which is why `stranger` can be checked below without
    // waiting.
    relay.send("st1", "rt_tyvela", "cmd=addData&adr=global/folder/42",
               "host=st1&service=rt_tyvela&list=99&ERROR=17&dest=" + std::to_string(dest + 1));
    relay.send("st1", "rt_tyvela", "cmd=addData&adr=global/folder/42",
               "host=st1&service=rt_tyvela&list=99&ERROR=17&dest=" + std::to_string(dest),
               "?type=json&\r\n" + recordjson::FolderRecordToJson(f, false, true));
    ASSERT_EQ(WaitForSingleObject(waiting, 30000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(stranger, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    CServicePointWorker::WaitingResult result;
    ASSERT_TRUE(worker->TakeWaitingResult(dest, result));
    EXPECT_TRUE(result.answered);
    EXPECT_EQ(result.error, "17");
    // A result is handed out once; taking it removes it, and a second call returns false.
    EXPECT_FALSE(worker->TakeWaitingResult(dest, result));
    CloseHandle(waiting);
    CloseHandle(stranger);
    // The answer for the waiting command had a full folder record as its body, yet no folder was
    // added.
    EXPECT_EQ(folders().size(), initial);
    worker->WSP_CloseListOfFolder();
    worker->Disconnect();
}

TEST_F(SyncWorkerTest, ExternalRecordsAreReadFromJsonAndXmlBodies)
{
    CDescribe* level = AddParameter(2, 5, "level");
    ASSERT_NE(level, nullptr);
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    MakeWorker();
    worker->Connect();
    ASSERT_TRUE(worker->HasRouter());
    ASSERT_EQ(worker->WSP_OpenListOfFolder(), 1);
    ASSERT_EQ(worker->WSP_OpenListOfStation(), 1);
    ASSERT_EQ(worker->WSP_OpenListOfParameter(), 1);
    // Returns the name of the first record that matches, read under the lock. The record's own
    // type decides which structure it is read as, so one function serves all three lists.
    auto nameIn = [&](const CGID_List& list, auto match) {
        CStoreLockGuard hold;
        for (CDescribe* r : Records(list))
            if (match(r))
                return std::string(r->typeDescribe == IDI_EDescribeOfFolder    ? static_cast<CDescribeOfFolder*>(r)->name
                                   : r->typeDescribe == IDI_EDescribeOfStation ? static_cast<CDescribeOfStation*>(r)->name
                                                                               : static_cast<CDescribeOfParameter*>(r)->name);
        return std::string("<missing>");
    };
    // The JSON and XML writers take different arguments. Lambdas without captures turn into plain
    // function pointers, which gives both forms the same signature and lets one loop run them.
    struct Form {
        const char* type;
        std::string (*folder)(const CDescribe*);
        std::string (*station)(const CDescribe*);
        std::string (*parameter)(const CDescribe*);
    } forms[] = {
        {"json", [](const CDescribe* r) { return recordjson::FolderRecordToJson(r, false, true); },
         [](const CDescribe* r) { return recordjson::StationRecordToJson(r, false, true); },
         [](const CDescribe* r) { return recordjson::ParameterRecordToJson(r, false, true); }},
        {"xml", [](const CDescribe* r) { return recordxml::FolderRecordToXml(r, false); },
         [](const CDescribe* r) { return recordxml::StationRecordToXml(r, false); },
         [](const CDescribe* r) { return recordxml::ParameterRecordToXml(r, false); }},
    };
    int n = 0;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.type);
        const std::string head = std::string("?type=") + form.type + "&\r\n";
        // The name contains characters that XML or JSON must escape, so it comes back unchanged
        // only if writer and reader agree. The counter is raised here: the first round uses folder
        // 41 and station 11, the second folder 42 and station 12. The number at the end keeps the
        // second round from being satisfied by the name the first one left in the parameter.
        const std::string name = std::string("pumps & <valves>, \"a/b\" ") + std::to_string(++n);

        Image folder(IDI_EDescribeOfFolder);
        auto* f = folder.as<CDescribeOfFolder>();
        f->gid = CGID_Folder(40 + n);
        f->gidParent = CGID_Folder(-1);
        std::snprintf(f->name, sizeof f->name, "%s", name.c_str());
        relay.send("st1", "rt_tyvela", "cmd=addData&adr=global/folder/" + std::to_string(40 + n),
                   "host=st1&service=rt_tyvela&list=1", head + form.folder(folder.record));
        ASSERT_TRUE(eventually([&] {
            return nameIn(CGID_List::GetGID_ListOfFolder(), [&](CDescribe* r) {
                       return static_cast<CDescribeOfFolder*>(r)->gid.AsValue() == 40 + n;
                   }) == name;
        }));

        Image station(IDI_EDescribeOfStation);
        auto* st = station.as<CDescribeOfStation>();
        st->gid = static_cast<std::uint32_t>(10 + n);
        std::snprintf(st->name, sizeof st->name, "%s", name.c_str());
        std::snprintf(st->options, sizeof st->options, "/link=all");
        relay.send("st1", "rt_tyvela", "cmd=addData&adr=global/station/" + std::to_string(10 + n),
                   "host=st1&service=rt_tyvela&list=2", head + form.station(station.record));
        ASSERT_TRUE(eventually([&] {
            return nameIn(CGID_List::GetGID_ListOfStation(), [&](CDescribe* r) {
                       return static_cast<int>(static_cast<CDescribeOfStation*>(r)->gid) == 10 + n;
                   }) == name;
        }));

        Image parameter(IDI_EDescribeOfParameter);
        {
            CStoreLockGuard hold;
            // The image starts as a copy of the stored parameter, so the change sent differs from
            // it in the name only. The copy is made under the lock because the worker writes
            // records in place.
            std::memcpy(static_cast<void*>(parameter.record), level, sizeof(CDescribeOfParameter));
        }
        parameter.as<CDescribeOfParameter>()->SetName(name.c_str());
        relay.send("st1", "rt_tyvela", "cmd=changeData&adr=#parameter_2/2/5", "host=st1&service=rt_tyvela&list=3",
                   head + form.parameter(parameter.record));
        ASSERT_TRUE(eventually([&] {
            // Matched by address and not by number: the change must be written into the existing
            // record, since a replacement elsewhere would leave `level` pointing at nothing
            // useful.
            return nameIn(CGID_List::GetGID_ListOfParameter(), [&](CDescribe* r) { return r == level; }) == name;
        }));
    }
    worker->WSP_CloseListOfFolder();
    worker->WSP_CloseListOfParameter();
    worker->WSP_CloseListOfStation();
    worker->Disconnect();
}

TEST_F(SyncWorkerTest, MigrationMarksAreKeptSortedOnce)
{
    MakeWorker();
    worker->AddMigrationMark("rStation1");
    worker->AddMigrationMark("cAlpha");
    worker->AddMigrationMark("rStation1");
    // Read without waiting, so each call must have written the file before it returns. Three calls
    // with one duplicate leave two marks, sorted and joined by a comma, with nothing after the
    // last.
    std::ifstream in(folder + "/marks.param", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "cAlpha,rStation1");
}

TEST_F(SyncWorkerTest, TheConfigurationServerHearsOfAStationsMigrationAndClearsItsCopyFlag)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    Image image(IDI_EDescribeOfStation);
    auto* st = ConfigServerWithStation3(image, "/copy=1 /link=3");
    ASSERT_FALSE(HasFailure());

    // The stored record still has /copy=1, the request. The station reports /copy=!0, which counts
    // as success, so the whole copy entry goes and /link=3 is left.
    std::snprintf(st->options, sizeof st->options, "/copy=!0 /link=3");
    relay.send("st1", "rt_tyvela", "cmd=changeData&adr=global/station/3", "host=st1&service=rt_tyvela&list=2",
               "?type=json&\r\n" + recordjson::StationRecordToJson(st, false, true));
    ASSERT_TRUE(eventually([&] { return traced("Client Station3: migration to spRelay SUCCESS"); }));
    // The trace line alone does not show that the record has been rewritten, so the options get a
    // wait of their own.
    ASSERT_TRUE(eventually([&] { return StationOptions(3) == "/link=3"; })) << StationOptions(3);
    std::ifstream in(folder + "/marks.param", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The mark is "c" followed by the name of the station.
    EXPECT_EQ(text.str(), "cStation3");
    worker->WSP_CloseListOfStation();
    worker->Disconnect();
}

TEST_F(SyncWorkerTest, TheConfigurationServerAsksAStationThatTakesPartInTheCopyAndHasNotCopied)
{
    ServicePointEntry entry;
    RouterPeer relay(entry.attacher(), "SyncRelay", "st1");
    Image image(IDI_EDescribeOfStation);
    auto* st = ConfigServerWithStation3(image, "");
    ASSERT_FALSE(HasFailure());
    // `received` is what the station sends, `kept` what the local record holds afterwards, and
    // `asked` whether a new request is traced. The last two are separate: /copy=1 that is already
    // there is kept but not traced as a new request.
    struct Case {
        const char* received;
        const char* kept;
        bool asked;
    } cases[] = {
        {"/copyclient=1 /link=3", "/copyclient=1 /link=3 /copy=1", true},    // no copy flag: appended
        {"/copyclient=1 /copy=5 /link=3", "/copyclient=1 /copy=1 /link=3", true}, // another value: replaced
        {"/copyclient=1 /copy=!-2", "/copyclient=1 /copy=1", true},           // a failed copy is asked again
        {"/copyclient=1 /copy=1", "/copyclient=1 /copy=1", false},            // asked already
        {"/copyclient=1 /copy=0", "/copyclient=1", false},                    // copied: the request here goes
        {"/copyclient=0 /link=3", "/copyclient=0 /link=3", false},            // takes no part
        {"/link=3", "/link=3", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.received);
        // Each change carries a name of its own: the local record shows when it was applied.
        std::snprintf(st->options, sizeof st->options, "%s", c.received);
        std::snprintf(st->note, sizeof st->note, "change %d", ++n);
        {
            // Without this the "external update" line of the case before would end the wait at
            // once, and an old request line would count for this case.
            std::lock_guard hold(linesLock);
            lines.clear();
        }
        relay.send("st1", "rt_tyvela", "cmd=changeData&adr=global/station/3", "host=st1&service=rt_tyvela&list=2",
                   "?type=json&\r\n" + recordjson::StationRecordToJson(st, false, true));
        ASSERT_TRUE(eventually([&] { return traced("external update "); }));
        // Options and trace are checked once, without polling, so they rely on the update being
        // finished when its line is traced. For "/copyclient=1 /copy=!-2" the failed result is
        // replaced by /copy=1, while /copy=0 is removed and leaves "/copyclient=1".
        EXPECT_EQ(StationOptions(3), c.kept);
        EXPECT_EQ(traced("station 3: /copy=1"), c.asked);
    }
    worker->WSP_CloseListOfStation();
    worker->Disconnect();
}

} // namespace
