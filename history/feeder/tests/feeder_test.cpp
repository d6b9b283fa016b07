// HistoryFeeder as a device on the in-memory data server: archived parameters are subscribed from
// the lists, their events are thinned and written as trains into the event ring (read back here
// and by the independent Python reader), "cmd=create" announces each parameter through the router,
// and list changes move, add and drop parameters.
#include "history/ring/ringformat.h"
#include "history/testing/historytesting.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/storageserver/control.h"
#include "platform/win/cmdline.h"
#include "runtime/environment/projectenv.h"
#include "runtime/events/vectorregistry.h"
#include "runtime/records/describe.h"
#include "tests/support/inmemory.h"
#include "tests/support/testenv.h"

#include <QLoggingCategory>
#include <QString>

#include <thread>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace historytest;
namespace fs = std::filesystem;
using namespace norvane::communication::mmf;

namespace {

constexpr LONGLONG kSecond = 10000000;
constexpr const char* kProject = "Proj";

// A router channel that records what is sent through it.
class RecordingRouter final : public IServicePointRouter {
public:
    // The data is taken by its given length, so it needs no terminating zero. Null host and
    // service become empty strings, because building a std::string from a null pointer is
    // undefined. The return value 1 is the same for every message, so the sender sees no failure.
    int Send(const char* host, const char* service, const char* query, int queryLength, const char*, int, const char*,
             int) override
    {
        std::lock_guard guard(lock);
        sent.push_back({host ? host : "", service ? service : "", std::string(query, std::size_t(queryLength))});
        return 1;
    }
    // There is never an incoming message: the result is FALSE and "more" is cleared, so a caller
    // that loops while more is set ends at once.
    BOOL Read(CString&, CString&, CString&, int& more) override
    {
        more = 0;
        return FALSE;
    }
    void Detach() override {}
    BOOL ReadFrom(CString&, CString&, CString&, int& more, ServicePointSender&) override
    {
        more = 0;
        return FALSE;
    }
    struct Message {
        std::string host, service, data;
    };
    // Returns a copy made under the lock, so a test can walk through it while new messages are
    // still being added.
    std::vector<Message> messages()
    {
        std::lock_guard guard(lock);
        return sent;
    }
    // Counts the messages that contain the text, not its occurrences: a message holding it twice
    // adds 1. It must not take the lock itself, because messages() does and std::mutex cannot be
    // locked twice by one thread.
    int count(const std::string& part)
    {
        int n = 0;
        for (const Message& m : messages())
            n += m.data.find(part) != std::string::npos;
        return n;
    }

private:
    std::mutex lock;
    std::vector<Message> sent;
};

// One train as it lies in the ring: the parameter's gid parsed from the command text and the
// events that followed it.
struct Record {
    std::uint32_t gid;
    std::vector<CValueEvent> events;
};

std::string storage() { return testenv::root() + "/storage"; }
std::string ringFolder() { return storage() + "/" + kProject + "/_buffer"; }

// The records of every ring file, read as the long-term storage would (no wraps in these tests).
std::vector<Record> ringRecords()
{
    std::vector<Record> out;
    std::vector<std::string> files;
    // With the error code a folder that does not exist yet gives an empty iteration instead of an
    // exception, so polling may begin before the device has created it.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(ringFolder(), ec))
        if (e.path().extension() == ".rbm")
            files.push_back(e.path().string());
    // Directory iteration has no defined order. Sorting by path makes the order of the returned
    // records repeatable, which the checks on got[0], got[1] and back() rely on.
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        // Only the header and the data below wc are read: the files are tens of MiB, and this is
        // polled while the feeder works.
        std::ifstream in(f, std::ios::binary);
        // The data area starts at byte 40, and the second read continues right behind the header,
        // so the header type has to be 40 bytes for the offsets below to agree.
        datastream_header h{};
        if (!in.read(reinterpret_cast<char*>(&h), sizeof h))
            continue;
        std::vector<std::uint8_t> bytes(std::size_t(40) + h.wc);
        std::memcpy(bytes.data(), &h, sizeof h);
        // A file whose write position lies beyond its end offset, or that is shorter than its
        // header says, is skipped for this call; a later poll reads it anew.
        if (h.wc > h.end_offset || !in.read(reinterpret_cast<char*>(bytes.data() + 40), std::streamsize(h.wc)))
            continue;
        // Positions count from the start of the data area, not of the file. Unread records lie
        // from rc up to wc, and equal values mean there are none.
        std::uint32_t pos = h.rc;
        while (pos < h.wc) {
            std::uint32_t n = 0;
            std::memcpy(&n, bytes.data() + 40 + pos, 4);
            // A record is a 4-byte length n and then n bytes: the command length l1 at offset 4,
            // the command at 8, the event bytes' length l2 at 8 + l1 and the events at 12 + l1.
            // With l1 = 20 and three events, l2 is 42 and the events take offsets 32 to 73.
            const std::uint8_t* m = bytes.data() + 44 + pos;
            std::uint32_t l1 = 0, l2 = 0;
            std::memcpy(&l1, m + 4, 4);
            std::memcpy(&l2, m + 8 + l1, 4);
            const std::string command(reinterpret_cast<const char*>(m + 8), l1);
            Record r;
            // stoul stops at the first character that is not a digit, so whatever follows the gid
            // in the command does not matter.
            r.gid = std::uint32_t(std::stoul(command.substr(command.find("gid=") + 4)));
            // Events are packed at 14 bytes each. For l2 = 42 the loop takes k = 0, 14 and 28; an
            // incomplete tail would be left out.
            for (std::uint32_t k = 0; k + 14 <= l2; k += 14) {
                CValueEvent e;
                std::memcpy(static_cast<void*>(&e), m + 12 + l1 + k, 14);
                r.events.push_back(e);
            }
            out.push_back(r);
            // The length n does not include its own four bytes, hence the extra 4 to reach the
            // next record.
            pos += n + 4;
        }
    }
    return out;
}

// Joins all trains of one parameter in ring order. The borders between trains are lost, so the
// tests do not depend on how the points were split by the timer.
std::vector<CValueEvent> eventsOf(std::uint32_t gid)
{
    std::vector<CValueEvent> out;
    for (const Record& r : ringRecords())
        if (r.gid == gid)
            out.insert(out.end(), r.events.begin(), r.events.end());
    return out;
}

// The default state is 1 because the tests recognise the closing event by state code 0; a test
// point with state 0 could be mistaken for it.
CValueEvent ev(LONGLONG t, float value, std::uint8_t state = 1)
{
    CValueEvent e(t, 0, state, 0);
    e.SetFloat(value);
    return e;
}

class FeederTest : public HistoryTest {
protected:
    // The command line has to be set before a device starts: its storage path and project name
    // must match storage() and kProject, or ringRecords() would look in another folder. The
    // instance name "Inst" comes back as the host of the announcements.
    void SetUp() override
    {
        HistoryTest::SetUp();
        win::setCommandLine(("program /project=Proj /nameinst=Inst /pathstorage=" + storage()).c_str());
        project::SetStatusLgst("lgst running");
        // The router is handed over as a plain integer, which keeps nothing alive. The fixture
        // member must therefore outlive the device, and TearDown sets the value back to 0 before
        // the member is destroyed.
        project::SetRTIDPOINT(reinterpret_cast<UINT_PTR>(&router));
        UlvoRegister("HistoryFeeder");
        server = inmemory::createServer();
    }
    // Also runs after a failed ASSERT has left a test before its stop(), so a device still held is
    // closed and released here. This happens before the data server is released and the router is
    // withdrawn, since the device uses both.
    void TearDown() override
    {
        if (owner.GetInner()) {
            owner.CloseInner();
            owner.ReleaseInnerDevice();
        }
        if (server)
            server->Release();
        project::SetRTIDPOINT(0);
        HistoryTest::TearDown();
    }

    // Returns the id of the list item, which change(), remove() and committed() take; parameters
    // refer to the archive by its gid instead. Several values are checked later: the duplicate
    // period 600 in the announcement and 100 events per record at the storage server. The default
    // signal 0xFFFF is used by the tests that expect trains without any signal.
    DWORD addArchive(std::uint32_t gid, std::uint32_t duplicate = 600, std::uint32_t signal = 0xFFFF)
    {
        CDescribeOfArchive a{};
        CDescribeOfArchive::InitDescribe(&a);
        a.gid = gid;
        std::snprintf(a.name, sizeof a.name, "Archive %u", gid);
        a.signal = signal;
        a.periodSaveDuplicateEvent = duplicate;
        a.eventPerRecord = 100;
        a.durationStore = 30;
        a.daysForCopy = 7;
        a.SetStatusBit(CDescribe::StatusEnableWork, true);
        return inmemory::store().add(CGID_List::GetGID_ListOfArchive(), a);
    }
    // The archive argument is the archive's gid, not the id returned by addArchive(). The record
    // is enabled for work, and the returned item id serves for later changes or removal.
    DWORD addParameter(std::uint16_t number, std::uint32_t archive, std::uint32_t type, const char* name,
                       std::uint16_t station = kStation)
    {
        CDescribeOfParameter p{};
        CDescribeOfParameter::InitDescribe(&p);
        p.gid = CGID_Par(station, number);
        p.gidArchive = archive;
        p.type = type;
        p.SetName(name);
        p.SetShortName(name);
        p.SetStatusBit(CDescribe::StatusEnableWork, true);
        return inmemory::store().add(CGID_List::GetGID_ListOfParameter(), p);
    }
    // Covers only parameters stored under kStation. Those added with station 0 or 2 have another
    // gid, so a test has to build it itself, and fire() cannot reach them.
    static std::uint32_t gid(std::uint16_t number) { return CGID_Par(kStation, number).AsValue(); }
    void fire(std::uint16_t number, const CValueEvent& e)
    {
        inmemory::store().fire(inmemory::ObjectKind::Parameter, gid(number), e);
    }
    // May be called several times in one test, each time after a stop(), to run the device with
    // other options.
    void start(const char* options = nullptr)
    {
        // The options are a constructor argument, so the owner is destroyed and built again in the
        // same storage. The member is a live object again afterwards, and the fixture's own
        // destructor stays valid.
        owner.~TestOwner();
        new (&owner) TestOwner("Feeder", options);
        // The lambda runs only when the comparison fails, because the text streamed into an
        // assertion is evaluated only then; it gathers all recorded trace lines to show why the
        // open failed.
        ASSERT_EQ(owner.OpenInner("HistoryFeeder"), 1) << [] {
            std::string all;
            for (const auto& m : tracerecorder::messages())
                all += utf8(m.text) + " | " + utf8(m.text2) + "\n";
            return all;
        }();
        // A successful open does not yet mean the device is ready, so the test continues only when
        // initialisation is reported as finished.
        ASSERT_TRUE(waitUntil([&] { return owner.GetInner()->DeviceIsInitialize() == 1; }));
    }
    // Waits until the device reports itself closed before releasing it. The held points and
    // closing events are written by then, so a test may count events exactly after this call
    // without polling.
    void stop()
    {
        owner.CloseInner();
        ASSERT_TRUE(waitUntil([&] { return owner.GetInner()->DeviceIsOpen() == 0; }));
        owner.ReleaseInnerDevice();
    }

    RecordingRouter router;
    IUlvoServerData* server = nullptr;
    TestOwner owner{"Feeder"};
};

TEST_F(FeederTest, ArchivedParametersAreAnnouncedAndTheirTrainsReachTheRing)
{
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Pressure & temp");
    addParameter(11, 1, CDescribeOfParameter::TypeDiscrete, "Valve");
    addParameter(12, 1, CDescribeOfParameter::TypeString, "Text");
    start();
    // Three parameters are added but only two announcements are awaited, because the text
    // parameter gets none.
    ASSERT_TRUE(waitUntil([&] { return router.count("cmd=create") >= 2; }));
    const auto sent = router.messages();
    bool analog = false, discrete = false;
    for (const auto& m : sent) {
        EXPECT_EQ(m.service, "lgst");
        EXPECT_EQ(m.host, "Inst");
        // The "&" in the name must be sent as %26, otherwise it would end the name field of the
        // message and start a new one.
        if (m.data.find("gid=" + std::to_string(gid(10)) + "&type=A&name=Pressure%20%26%20temp&archive=1&duplication=600") !=
            std::string::npos)
            analog = true;
        if (m.data.find("&type=D&name=Valve&") != std::string::npos)
            discrete = true;
        EXPECT_EQ(m.data.find("type=T"), std::string::npos) << "text parameters are not announced";
    }
    EXPECT_TRUE(analog) << "the name is percent-encoded";
    EXPECT_TRUE(discrete);

    // The base time lies 20 seconds back, so all points fired at later offsets are still in the
    // past.
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    fire(10, ev(t, 1.0f));
    fire(10, ev(t + kSecond, 5.0f));
    fire(10, ev(t + 2 * kSecond, 9.0f));
    fire(12, ev(t, 0.0f));
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(10)).size() >= 1; })) << "trains every 2 s";
    stop();
    const auto got = eventsOf(gid(10));
    // The values 1, 5 and 9 at one-second steps rise by 4 each time, so the middle point adds
    // nothing to the line and is dropped. That leaves 1, 9 and the closing event one tick after
    // the 9.
    ASSERT_EQ(got.size(), 3u) << "the first point; 5 lies on the line to 9, which is held until the end; the closing event";
    EXPECT_EQ(got[0].GetFloat(), 1.0f);
    EXPECT_EQ(got[1].GetFloat(), 9.0f);
    EXPECT_EQ(got[2].m_State.Code(), 0);
    EXPECT_EQ(LONGLONG(got[2].m_Time), t + 2 * kSecond + 1);
    EXPECT_GE(eventsOf(gid(12)).size(), 1u) << "text parameters' trains are still sent";
    // After the stop no event vector may still be registered; one left over would mean that the
    // device kept or lost a buffer.
    EXPECT_EQ(runtime::registeredVectorCount(), 0u);
}

// A line for every train sent to the long-term storage is asked for by a logging rule; the
// default settings trace none, however many points are stored.
TEST_F(FeederTest, TrainsSentToTheStorageAreTracedOnlyWhenAskedFor)
{
    auto sendLines = [] {
        std::size_t lines = 0;
        for (const auto& m : tracerecorder::messages())
            lines += m.text.rfind("archive send ", 0) == 0;
        return lines;
    };
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "A");
    start();
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    // Values alternate between 0 and 10, so no point lies on the line between its neighbours and
    // thinning drops none. Of 40 points 39 can reach the ring while the device runs; the last is
    // held.
    for (int i = 0; i < 40; ++i)
        fire(10, ev(t + i * (kSecond / 10), float(i % 2 ? 10 : 0)));
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(10)).size() >= 39; })) << "the points reached the ring (the last is held)";
    EXPECT_EQ(sendLines(), 0u) << "the default settings";

    QLoggingCategory::setFilterRules(QStringLiteral("history.feeder.details.debug=true"));
    for (int i = 40; i < 50; ++i)
        fire(10, ev(t + i * (kSecond / 10), float(i % 2 ? 10 : 0)));
    const bool asked = waitUntil([&] { return sendLines() > 0; });
    // Filter rules hold for the whole process. They are reset before the stop and before the
    // result is checked, so that a failure cannot leave tracing on for the following tests.
    QLoggingCategory::setFilterRules(QString());
    stop();
    EXPECT_TRUE(asked) << "asked for by the rule";
}

TEST_F(FeederTest, TheIndependentReaderReadsTheFeedersRing)
{
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "A");
    start();
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    for (int i = 0; i < 50; ++i)
        fire(10, ev(t + i * (kSecond / 10), float(i % 2 ? 10 : 0)));
    // The reader is started only after the stop, when the ring is complete and no longer changes.
    stop();
    const std::string out = testenv::root() + "/out.txt";
    const pid_t pid = ::fork();
    // The child only replaces itself with the reader. If that fails it leaves through _exit with
    // 127, which skips the test program's own exit handling and makes the check for status 0 fail
    // in the parent.
    if (pid == 0) {
        const std::string folder = ringFolder(), runtime = std::getenv("ULVO_RUNTIME_DIR");
        ::execl("/usr/bin/python3", "python3", RING_READER, folder.c_str(), kProject, runtime.c_str(), out.c_str(),
                "--check", "--idle", "2", nullptr);
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "no damaged record";
    std::ifstream in(out);
    std::size_t events = 0;
    for (std::string line; std::getline(in, line);) {
        EXPECT_EQ(line.rfind("cmd=write&gid=" + std::to_string(gid(10)) + "&szstream=", 0), 0u) << line;
        // The events follow the first space as text with two characters per byte, so one 14-byte
        // event takes 28 characters. Three events give 84 characters, and 84 / 28 = 3.
        events += (line.size() - line.find(' ') - 1) / 28;
    }
    EXPECT_EQ(events, 51u) << "every alternating point is kept, and the closing event";
}

TEST_F(FeederTest, AParameterAddedLaterIsSubscribedAndOneDeletedIsFlushed)
{
    addArchive(1);
    start();
    const DWORD id = addParameter(20, 1, CDescribeOfParameter::TypeAnalog, "Late");
    ASSERT_TRUE(waitUntil([&] { return router.count("name=Late") >= 1; }));
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    fire(20, ev(t, 3.0f));
    // Waiting here makes sure the first point was already handed over, so the points fired next
    // belong to a later train, which only the deletion flushes.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(20)).size() >= 1; }));
    fire(20, ev(t + kSecond, 4.0f));
    fire(20, ev(t + 2 * kSecond, 5.0f));
    inmemory::store().remove(CGID_List::GetGID_ListOfParameter(), id);
    // The values 3, 4 and 5 lie on one line, so the 4 may be thinned out; the 3, the held 5 and
    // the closing event already make three.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(20)).size() >= 3; })) << "the final flush of a deleted parameter";
    EXPECT_EQ(eventsOf(gid(20)).back().m_State.Code(), 0) << "closed by the closing event";
    stop();
}

// A station that stops after its points were already handed over still closes every parameter's
// history: the held point and then the closing event (state code 0, one tick later, same value),
// so that readers break the curve at the stop instead of joining it to the next start.
TEST_F(FeederTest, AStopClosesTheHistoryOfParametersAlreadyHandedOver)
{
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "A");
    start();
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    fire(10, ev(t, 1.0f));
    fire(10, ev(t + kSecond, 5.0f));
    fire(10, ev(t + 2 * kSecond, 2.0f));
    // The value turns at 5 (1, 5, 2), so 1 and 5 are both kept and go out while 2 is held. Two
    // events in the ring therefore mean that everything but the held point was handed over.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(10)).size() >= 2; })) << "the first points reached the ring";
    // Handed over by the archive's timer: the parameter is no longer queued when the station stops.
    stop();
    const auto got = eventsOf(gid(10));
    ASSERT_EQ(got.size(), 4u) << "both door points, the held point and the closing event";
    EXPECT_EQ(got[2].GetFloat(), 2.0f);
    EXPECT_EQ(LONGLONG(got[2].m_Time), t + 2 * kSecond);
    EXPECT_EQ(got[3].m_State.Code(), 0);
    EXPECT_EQ(LONGLONG(got[3].m_Time), t + 2 * kSecond + 1);
    EXPECT_EQ(got[3].GetFloat(), 2.0f);
}

// Parameters leaving an archive, by a move to another one or by deletion, leave the others of
// both archives served: each remaining parameter's points reach the ring, and only those.
TEST_F(FeederTest, ParametersMovedOrDeletedLeaveTheOthersServed)
{
    addArchive(1);
    addArchive(2);
    const DWORD first = addParameter(40, 1, CDescribeOfParameter::TypeAnalog, "First");
    const DWORD second = addParameter(41, 1, CDescribeOfParameter::TypeAnalog, "Second");
    addParameter(42, 1, CDescribeOfParameter::TypeAnalog, "Third");
    addParameter(43, 2, CDescribeOfParameter::TypeAnalog, "Fourth");
    start();
    ASSERT_TRUE(waitUntil([&] { return router.count("cmd=create") >= 4; }));
    ASSERT_TRUE(inmemory::store().change(CGID_List::GetGID_ListOfParameter(), first, [](CDescribe& r) {
        static_cast<CDescribeOfParameter&>(r).gidArchive = 2;
    }));
    // The new announcement with archive 2 shows that the move has been handled; firing earlier
    // would test the old assignment.
    ASSERT_TRUE(waitUntil([&] { return router.count("&name=First&archive=2&") >= 1; }));
    inmemory::store().remove(CGID_List::GetGID_ListOfParameter(), second);
    // The deletion has to be finished before the events are fired, otherwise points of parameter
    // 41 could still be accepted and the last check would fail.
    ASSERT_TRUE(waitUntil([&] { return viewerrecorder::anyLineContains("~CPar"); }));
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    for (std::uint16_t number : {40, 41, 42, 43}) {
        fire(number, ev(t, 1.0f));
        // The second value is the parameter's own number, so points delivered under a wrong gid
        // after the move would show up in the comparison below.
        fire(number, ev(t + kSecond, float(number)));
    }
    stop();
    for (std::uint16_t number : {40, 42, 43}) {
        const auto got = eventsOf(gid(number));
        ASSERT_EQ(got.size(), 3u) << number << ": both points and the closing event";
        EXPECT_EQ(got[1].GetFloat(), float(number));
    }
    EXPECT_TRUE(eventsOf(gid(41)).empty()) << "a deleted parameter is no longer subscribed";
}

TEST_F(FeederTest, TargetZeroTakesEveryStationAndAFixedArchiveServesAll)
{
    addArchive(1);
    addArchive(7);
    addParameter(30, 1, CDescribeOfParameter::TypeAnalog, "Here");
    addParameter(31, 1, CDescribeOfParameter::TypeAnalog, "There", 2);
    start("/target=0 /archive=7");
    ASSERT_TRUE(waitUntil([&] { return router.count("cmd=create") >= 2; }));
    // The fixed archive 7 does not replace the archive in the message: both parameters are still
    // announced with 1. The "&" in the pattern keeps an archive such as 10 from matching.
    EXPECT_EQ(router.count("archive=1&"), 2) << "the record's archive is announced";
    EXPECT_TRUE(traced("устройство ориентировано на работу с архивом"));
    stop();
}

// The parameters of one station are served: without "target" and with this station's number,
// also those whose station part is 0 (this station), announced and stored under this station's
// number with bit 15; another station's number takes only that station's parameters.
TEST_F(FeederTest, TheTargetStationsParametersAreServedAndStationPartZeroIsThisStation)
{
    addArchive(1);
    addParameter(30, 1, CDescribeOfParameter::TypeAnalog, "Here");
    addParameter(31, 1, CDescribeOfParameter::TypeAnalog, "There", 2);
    addParameter(32, 1, CDescribeOfParameter::TypeAnalog, "Local", 0);
    // The gid under which station part 0 is expected in the messages and in the ring. Its events
    // are still fired under the unchanged gid with station 0.
    const std::uint32_t local = CGID_Par(std::uint16_t(kStation | 0x8000), 32).AsValue();
    struct Case {
        const char* options;
        bool here, there, local;
    };
    int round = 0;
    for (const Case& c : {Case{nullptr, true, false, true}, Case{"/target=1", true, false, true},
                          Case{"/target=2", false, true, false}}) {
        SCOPED_TRACE(c.options ? c.options : "no target");
        // The router keeps its messages over all rounds, so each round remembers the counts so far
        // and compares only the increase, which must be exactly 0 or 1.
        const int here = router.count("name=Here"), there = router.count("name=There"),
                  zero = router.count("name=Local");
        start(c.options);
        ASSERT_TRUE(waitUntil([&] {
            return router.count("name=Here") - here == int(c.here) &&
                   router.count("name=There") - there == int(c.there) &&
                   router.count("name=Local") - zero == int(c.local);
        }));
        if (c.local) {
            EXPECT_GE(router.count("gid=" + std::to_string(local) + "&type=A&name=Local&"), 1);
            // Each round fires one second later than the base of the round before, so the
            // parameter's times keep rising across restarts.
            const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond + round * kSecond;
            inmemory::store().fire(inmemory::ObjectKind::Parameter, CGID_Par(0, 32).AsValue(), ev(t, float(round)));
            // Even if the fired point is already in the ring when this count is taken, the stop
            // still adds the closing event, so the count must grow.
            const std::size_t before = eventsOf(local).size();
            stop();
            EXPECT_GT(eventsOf(local).size(), before) << "its trains reach the ring under this station's number";
        } else {
            // An announcement that must not come cannot be waited for. The pause gives a wrong one
            // time to appear before the counts are checked again after the stop.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            stop();
        }
        EXPECT_EQ(router.count("name=Here") - here, int(c.here));
        EXPECT_EQ(router.count("name=There") - there, int(c.there));
        EXPECT_EQ(router.count("name=Local") - zero, int(c.local));
        ++round;
    }
}

// A parameter keeps its name from the list item: a new name, even the longest a record holds, is
// announced in full, and the parameter's values still reach the ring afterwards.
TEST_F(FeederTest, ARenamedParameterIsAnnouncedUnderItsWholeNewName)
{
    addArchive(1);
    const DWORD item = addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Before");
    start();
    ASSERT_TRUE(waitUntil([&] { return router.count("&name=Before&archive=1") >= 1; }));
    // The letter "n" needs no percent-encoding, so the name appears unchanged in the message. The
    // pattern has "&archive=1" right behind it and so matches only if none of the 255 characters
    // was cut off.
    const std::string longName(255, 'n');
    ASSERT_TRUE(inmemory::store().change(CGID_List::GetGID_ListOfParameter(), item, [&](CDescribe& r) {
        static_cast<CDescribeOfParameter&>(r).SetName(longName.c_str());
    }));
    ASSERT_TRUE(waitUntil([&] { return router.count("&name=" + longName + "&archive=1") >= 1; }));
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    fire(10, ev(t, 1.0f));
    fire(10, ev(t + kSecond, 4.0f));
    stop();
    const auto got = eventsOf(gid(10));
    ASSERT_EQ(got.size(), 3u) << "both points and the closing event";
    EXPECT_EQ(got[0].GetFloat(), 1.0f);
    EXPECT_EQ(got[1].GetFloat(), 4.0f);
}

// The feeder marks every archive it serves as working and clears the mark when it lets the
// archive go, by a stop or because the archive was disabled; the mark is committed from a fresh
// copy of the record, so what another client committed to the record meanwhile stays.
TEST_F(FeederTest, ServedArchivesAreMarkedWorkingAndOtherClientsEditsStay)
{
    const CGID_List list = CGID_List::GetGID_ListOfArchive();
    const DWORD first = addArchive(1);
    const DWORD second = addArchive(2);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Flow");
    // Reads the record as the store holds it, not a copy of the device. If fewer bytes come back
    // than a record needs, the result stays zeroed and counts as not working.
    auto committed = [&](DWORD id) {
        CDescribeOfArchive a{};
        const std::vector<std::byte> bytes = inmemory::store().committed(list, id);
        if (bytes.size() >= sizeof a)
            std::memcpy(static_cast<void*>(&a), bytes.data(), sizeof a);
        return a;
    };
    auto working = [&](DWORD id) { return (committed(id).status & CDescribe::StatusWork) != 0; };
    start();
    ASSERT_TRUE(waitUntil([&] { return working(first) && working(second); }));

    // Another client renames the second archive and disables it in one commit.
    ASSERT_TRUE(inmemory::store().change(list, second, [](CDescribe& r) {
        auto& a = static_cast<CDescribeOfArchive&>(r);
        std::snprintf(a.name, sizeof a.name, "%s", "Renamed elsewhere");
        a.SetStatusBit(CDescribe::StatusEnableWork, false);
    }));
    ASSERT_TRUE(waitUntil([&] { return !working(second); }));
    const CDescribeOfArchive after = committed(second);
    // If the device had cleared the mark by writing back its own older copy, the name would be
    // "Archive 2" again and the archive would be enabled.
    EXPECT_STREQ(after.name, "Renamed elsewhere");
    EXPECT_FALSE(after.isEnableWork());
    EXPECT_TRUE(working(first)) << "the other archive is still served";

    // Enabled again, it is served again.
    ASSERT_TRUE(inmemory::store().change(list, second, [](CDescribe& r) {
        r.SetStatusBit(CDescribe::StatusEnableWork, true);
    }));
    ASSERT_TRUE(waitUntil([&] { return working(second); }));
    EXPECT_STREQ(committed(second).name, "Renamed elsewhere");

    stop();
    EXPECT_FALSE(working(first)) << "a stopped feeder leaves no archive marked working";
    EXPECT_FALSE(working(second));
}

TEST_F(FeederTest, ANewLgstStatusAnnouncesEveryParameterAgain)
{
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "A");
    start();
    ASSERT_TRUE(waitUntil([&] { return router.count("cmd=create") >= 1; }));
    const int before = router.count("cmd=create");
    project::SetStatusLgst("lgst restarted");
    // The end of the synchronisation is awaited before counting, because right after the status
    // change the number of announcements may still be the old one.
    ASSERT_TRUE(waitUntil([&] { return traced("Завершена синхронизация LGST"); }));
    EXPECT_GT(router.count("cmd=create"), before);
    EXPECT_TRUE(traced("обнаружен запуск LGST"));
    stop();
}

// An archive with a signal sends only what lies around the signal: kept events go out once the
// signal fires, and the signal parameter is held raised until the window after the drop ends.
TEST_F(FeederTest, AnArchiveWithASignalSendsTheWindowAroundItAndHoldsTheSignalRaised)
{
    const DWORD archive = addArchive(1, 600, 50);
    // These values are set through change() because addArchive() has no arguments for them, and
    // before the start, so the device finds them when it first reads the archive.
    inmemory::store().change(CGID_List::GetGID_ListOfArchive(), archive, [](CDescribe& r) {
        auto& a = static_cast<CDescribeOfArchive&>(r);
        a.cashBeforeSignal = 30;
        a.minCashAfterSignal = 1;
        a.maxCashAfterSignal = 900;
    });
    addParameter(50, 1, CDescribeOfParameter::TypeDiscrete, "Signal");
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "A");
    start();
    ASSERT_TRUE(waitUntil([&] { return viewerrecorder::anyLineContains("CreateSignal"); }));
    const LONGLONG now = LONGLONG(_Now());
    fire(10, ev(now - 3 * kSecond, 1.0f));
    fire(10, ev(now - 2 * kSecond, 7.0f));
    fire(10, ev(now - 1 * kSecond, 2.0f));
    // Checks that something does not happen, so there is nothing to poll for and a fixed pause is
    // used.
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // several timer ticks
    EXPECT_TRUE(eventsOf(gid(10)).empty()) << "nothing goes out before the signal";
    fire(50, ev(now, 1.0f, 5 | 0x20));
    // Of the three points fired before the signal, 1 and 7 are enough here: the last one, 2, may
    // still be held.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(10)).size() >= 2; })) << "the window around the signal is sent";
    EXPECT_TRUE(viewerrecorder::anyLineContains("Signal Fired"));
    // The signal drops at once: it is held raised (value 1) until the window's end, then 0.
    fire(50, ev(now + kSecond / 10, 0.0f, 1 | 0x20));
    ASSERT_TRUE(waitUntil([&] { return viewerrecorder::anyLineContains("Signal::Cancel"); }));
    ASSERT_TRUE(waitUntil([&] { return viewerrecorder::anyLineContains("Timer:Signal Canceled"); }));
    CValueEvent last;
    ASSERT_TRUE(inmemory::store().lastEvent(inmemory::ObjectKind::Parameter, gid(50), &last));
    EXPECT_EQ(std::uint32_t{last.m_Value}, 0u) << "lowered after the window";
    stop();
}

// Without the long-term-storage mode (and no storage server running) descriptions and trains go
// into segment files, read back here and by an independent Python reader.
TEST_F(FeederTest, WithoutLgstModeDescriptionsAndTrainsGoIntoSegmentFiles)
{
    // Has to come before start(), so that the device comes up without the long-term storage mode.
    project::SetDevices("/lgst=0");
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Flow");
    start();
    const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
    fire(10, ev(t, 1.0f));
    fire(10, ev(t + kSecond, 9.0f));
    stop();
    EXPECT_EQ(router.count("cmd=create"), 0);
    const std::string folder = storage() + "/" + kProject + "/ArchiveToStorage";
    // Masks out the owner's bits: any right left for the group or for others makes the result
    // differ from none.
    EXPECT_EQ(fs::status(folder).permissions() & (fs::perms::group_all | fs::perms::others_all), fs::perms::none)
        << "the segment folder is this user's only";
    const std::string out = testenv::root() + "/segments.txt";
    const std::string command = std::string("/usr/bin/python3 ") + SEGMENT_READER + " '" + folder + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the reader finds no damage";
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);)
        lines.push_back(l);
    ASSERT_GE(lines.size(), 2u);
    // The description must be the first entry, ahead of the trains that refer to its gid.
    EXPECT_EQ(lines[0], "desc " + std::to_string(gid(10)) + " Flow");
    std::size_t events = 0;
    for (const std::string& l : lines)
        if (l.rfind("train " + std::to_string(gid(10)) + " ", 0) == 0)
            events += std::stoul(l.substr(l.rfind(' ') + 1));
    EXPECT_EQ(events, 3u) << "the first point, the held point and the closing event";
}

TEST_F(FeederTest, ADamagedSegmentIsReportedAndNeverWritten)
{
    project::SetDevices("/lgst=0");
    const std::string folder = storage() + "/" + kProject + "/ArchiveToStorage";
    fs::create_directories(folder);
    const std::string damaged = folder + "/1.Memory";
    {
        std::ofstream f(damaged, std::ios::binary);
        const std::uint32_t header[6] = {24, 99999999, 24, 4096, 0, 0};
        // The file is filled up to 4096 bytes: 24 bytes of header words and 4072 zero bytes.
        f.write(reinterpret_cast<const char*>(header), sizeof header);
        f.write(std::string(4096 - sizeof header, '\0').data(), 4096 - sizeof header);
    }
    std::ifstream before(damaged, std::ios::binary);
    const std::string original{std::istreambuf_iterator<char>(before), std::istreambuf_iterator<char>()};
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Flow");
    start();
    // One event is enough to force a write, so the device has to choose between the damaged file
    // and a new one.
    fire(10, ev(LONGLONG(_Now()) - 20 * kSecond, 1.0f));
    stop();
    std::ifstream after(damaged, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(after), std::istreambuf_iterator<char>()), original);
    EXPECT_TRUE(traced("Поврежден сегмент буфера обмена с хранилищем"));
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(folder))
        files += e.path().extension() == ".Memory";
    // The damaged file and exactly one new segment: the device neither deleted the old file nor
    // stopped storing.
    EXPECT_EQ(files, 2u) << "a new segment next to the damaged one";
}

// Without the long-term-storage mode and with a storage server running, descriptions and trains
// go to the storage server; when it drops the controller, the segment files take over.
TEST_F(FeederTest, WithAStorageServerRunningTrainsGoToItUntilItLeaves)
{
    project::SetDevices("/lgst=0");
    const srvstorage::Control control;
    ASSERT_NE(control.module, nullptr);
    ASSERT_TRUE(control.create && control.events && control.description && control.disconnectAll && control.reset);
    // Clears what the server module has recorded, here and at the end of the test, so that the
    // exact counts contain only this test's events.
    control.reset();
    IUlvoUnknown* storageServer = nullptr;
    ASSERT_EQ(control.create(CString("StorageServer"), ULVOIID{srvstorage::kSrvStorageId}, nullptr, &storageServer), 1);
    {
        DeviceDirectory running;
        // The server is entered in the directory before the device starts, so it can be found at
        // start. The entry is removed again before the server is released.
        running.add(storageServer);
        addArchive(1);
        addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Level");
        start();
        // Without this wait the first point could be sent before the connection stands and would
        // go into a segment file, which would upset both counts below.
        ASSERT_TRUE(waitUntil([&] { return traced("Connected"); }));
        const LONGLONG t = LONGLONG(_Now()) - 20 * kSecond;
        fire(10, ev(t, 1.0f));
        // Called with no buffer and size 0, it is used only for the number of events stored for
        // the parameter.
        ASSERT_TRUE(waitUntil([&] { return control.events(gid(10), nullptr, 0) >= 1; })) << "the train reaches the server";
        unsigned char d[64] = {};
        ASSERT_TRUE(waitUntil([&] { return control.description(gid(10), d); }));
        EXPECT_STREQ(reinterpret_cast<const char*>(d + 8), "Level");
        EXPECT_EQ(d[4], 100) << "events per record from the archive";
        control.disconnectAll();
        // No waiting here: the trace line must be present as soon as disconnectAll() returns, so
        // the next point is fired with the server surely gone.
        EXPECT_TRUE(traced("Disconnected"));
        fire(10, ev(t + kSecond, 9.0f));
        stop();
        running.remove(storageServer);
    }
    storageServer->Release();
    EXPECT_EQ(control.events(gid(10), nullptr, 0), 1u) << "after the server left, nothing more went to it";
    std::size_t segmentEvents = 0;
    const std::string folder = storage() + "/" + kProject + "/ArchiveToStorage";
    const std::string out = testenv::root() + "/segments.txt";
    const std::string command = std::string("/usr/bin/python3 ") + SEGMENT_READER + " '" + folder + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream in(out);
    for (std::string l; std::getline(in, l);)
        if (l.rfind("train ", 0) == 0)
            segmentEvents += std::stoul(l.substr(l.rfind(' ') + 1));
    // The server got the first point only. The 9, fired after it left, was held until the stop and
    // went to the segment together with the closing event.
    EXPECT_EQ(segmentEvents, 2u) << "the held point and the closing event went to a segment";
    control.reset();
}

// Trains made before the router is known wait; once it is there every parameter is announced and
// the kept trains reach the ring.
TEST_F(FeederTest, TrainsWaitForTheRouterAndFollowTheAnnouncement)
{
    // Takes back the router that SetUp has set, so the device starts without one.
    project::SetRTIDPOINT(0);
    addArchive(1);
    addParameter(10, 1, CDescribeOfParameter::TypeAnalog, "Late router");
    start();
    fire(10, ev(LONGLONG(_Now()) - 20 * kSecond, 1.0f));
    // The trace line shows that the device has tried to reach the router and failed, so the empty
    // ring checked next is the result of waiting and not of a device that has not run yet.
    ASSERT_TRUE(waitUntil([&] { return traced("не удалось получить доступ к "); }));
    EXPECT_TRUE(eventsOf(gid(10)).empty());
    project::SetRTIDPOINT(reinterpret_cast<UINT_PTR>(&router));
    ASSERT_TRUE(waitUntil([&] { return router.count("name=Late%20router") >= 1; }));
    // The point was fired once, before the router existed, and is not repeated, so its arrival
    // proves that the train was kept.
    ASSERT_TRUE(waitUntil([&] { return eventsOf(gid(10)).size() >= 1; })) << "the kept train follows";
    stop();
}

} // namespace

