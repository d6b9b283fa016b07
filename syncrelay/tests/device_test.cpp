// The device as its host runs it: loaded by the older contract, created by name, opened,
// initialised, working through its own router instance, closed. Clients are scripted router peers
// on the same station ("st05") and on a second station ("other") in this process.
#include "platform/win/cmdline.h"
#include "platform/win/time.h"
#include "runtime/components/components.h"
#include "runtime/components/dllloaders.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/environment/projectenv.h"
#include "syncrelay/tests/blockpeers.h"
#include "tests/support/eventually.h"
#include "tests/support/servicepointentry.h"
#include "tests/support/testenv.h"
#include "tracing/tracer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using testsupport::PeerMessage;
using testsupport::RouterPeer;
using testsupport::ServicePointEntry;
using namespace blockpeers;

namespace {

// The owner of the device: counts its reports.
struct Owner : CUlvoComDevice {
    Owner() : CUlvoComDevice(CUlvoComDevice::Flavor::Core) {}
    void NtfOwner_Executing() override { ++executing; }
    // Atomic because the test polls the count while the device may be reporting from a thread of
    // its own.
    std::atomic<int> executing{0};
};

// Gives each test a project folder, the loaded library and an owner whose device is not yet open.
// A test attaches its peers, calls open and then talks to the device through ask. Peers and
// service points are locals of the test body, so they are gone before TearDown closes a device
// that is still open.
struct SyncRelayDevice : ::testing::Test {
    void SetUp() override
    {
        project = QString::fromStdString(testenv::root()) + QStringLiteral("/prj");
        QDir().mkpath(project);
        // The instance name given here is the station name that ask and the other sends address as
        // "st05".
        const std::string line = "program /nameinst=st05 /project=prj /pathinstance=" + project.toStdString();
        win::setCommandLine(line.c_str());
        runtime::resetProjectEnvironment(); // each test its own project folder
        // Runs the device's waits faster than real time, so that tests of beats and silent
        // transfers end soon. close() sets the scale back to 1.
        win::setTimeScale(50);
        // A failed assertion here skips the test body but not TearDown, so TearDown must cope with
        // a device that was never opened.
        ASSERT_TRUE(testsupport::clearStationSettings());
        ASSERT_TRUE(library.Create("SyncRelay", nullptr, nullptr, DirectCommonPage)) << "older contract";
        UlvoRegister("SyncRelay");
    }
    // The registry's check thread is stopped before the library goes, so that no thread of the
    // test outlives it.
    void TearDown() override
    {
        close();
        runtime::destroyComponentRegistry();
        library.Release(1);
    }
    bool open(const char* options = "/Device=SyncRelay /trace=1")
    {
        // Clearing the buffer and copying at most its size less one keeps the last byte zero, so
        // even an option text that is too long stays terminated.
        std::memset(owner.Describe().localOptions, 0, sizeof owner.Describe().localOptions);
        std::strncpy(owner.Describe().localOptions, options, sizeof owner.Describe().localOptions - 1);
        return owner.OpenInner("SyncRelay") != 0;
    }
    // The device ends on a terminator thread and its trace thread after it; both are waited for
    // with the real delays, since a slow machine must not leave them running past the close.
    void close()
    {
        // The scale stays at 1 afterwards, since only SetUp raises it: a device opened again in
        // the same test runs with real delays.
        win::setTimeScale(1);
        // Makes a second call harmless. Tests that close the device themselves are followed by the
        // call in TearDown, which then finds no inner device.
        if (owner.GetInner()) {
            owner.CloseInner();
            owner.ReleaseInnerDevice();
        }
    }
    // Sends a request and waits for an answer after it that begins with `answerPrefix`.
    bool ask(RouterPeer& peer, const std::string& data, const std::string& body, const std::string& answerPrefix,
             PeerMessage* answer = nullptr)
    {
        // Only messages from this position on are looked at, so an equal answer to an earlier
        // request cannot be taken for the new one. The position must be read before the send, or a
        // quick answer would be skipped.
        const std::size_t before = peer.messages().size();
        // The device's service is there once its handler attached to its router.
        if (!testsupport::eventually([&] { return peer.send("st05", "SyncRelay", data, peer.context(), body); }))
            return false;
        return testsupport::eventually([&] {
            // Works on one snapshot per attempt, so that the loop's bound and the elements it
            // reads belong together while further messages arrive.
            const std::vector<PeerMessage> all = peer.messages();
            for (std::size_t i = before; i < all.size(); ++i) {
                // The first match wins, so the prefix has to be narrow enough to exclude other
                // traffic to this peer. "cmd=addData" accepts an answer for any address,
                // "ERROR=16" only that code.
                if (all[i].data.rfind(answerPrefix, 0) == 0) {
                    if (answer)
                        *answer = all[i];
                    return true;
                }
            }
            return false;
        });
    }

    QString project;
    // Declared before the owner and therefore destroyed after it, so the owner's destructor does
    // not run after that of the library its device came from.
    CDllDevice library;
    Owner owner;
};

} // namespace

TEST_F(SyncRelayDevice, ANameInAnotherCaseIsRefused)
{
    // The device was registered as "SyncRelay" and names are compared with their case. A refusal
    // shows in two ways: a result of 0 and no inner device.
    EStateCLSID state{};
    EXPECT_EQ(owner.CreateInner("syncrelay", &state), 0);
    EXPECT_EQ(owner.GetInner(), nullptr);
}

namespace {

// The lines of this program's trace log files (the log folder of the test).
std::vector<std::string> traceLogLines()
{
    // The program's log files are found by the executable's name up to its first dot: for
    // "tests.bin" the prefix is "tests_TraceUlvo_". Logs that other programs left in the folder
    // are passed over.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
    const std::string program = exe.substr(0, exe.find('.')) + "_TraceUlvo_";
    const char* root = std::getenv("ULVO_LOG_DIR");
    std::vector<std::string> lines;
    std::error_code ec;
    // With the error code given, a folder that does not exist yet yields no entries instead of an
    // exception, so callers can poll before the first log file is there.
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(root ? root : "") / "logs", ec)) {
        if (entry.path().filename().string().rfind(program, 0) != 0)
            continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
    }
    return lines;
}

} // namespace

// A device taken through its whole life (created, opened, working, closed, released, its library
// released) leaves no leak report in the trace: every heap it used was empty when it went.
TEST_F(SyncRelayDevice, ItsWholeLifeTracesNoLeak)
{
    // A page of the test's own keeps the trace thread, and so its log file, until after the
    // release.
    ulvo::ITracePage* own = ulvo::Tracer::createRootPage(100, "leak check", nullptr);
    ASSERT_NE(own, nullptr);
    {
        // The scope ends the client and its service point before the registry and the library are
        // released below.
        ServicePointEntry entry;
        RouterPeer client(entry.attacher(), "client1", "st05");
        ASSERT_TRUE(open());
        // The requests lead through different storage: one record kept in the device, one written
        // to a file by a block transfer, and one read back. Each has to give up its memory by the
        // end.
        ASSERT_TRUE(ask(client, "cmd=addData&adr=local/s/0", "kept here", "cmd=addData&adr=local/s/0"));
        ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=local/f/0", dataPacket("r.bin", 1, 0, "in a file"),
                        "cmd=addData&block=1&adr=local/f/0"));
        ASSERT_TRUE(ask(client, "cmd=getData&adr=local/s/0", "", "cmd=getData&adr=local/s/0"));
        close();
    }
    // Polls the files instead of reading them once, because a traced line may reach the log some
    // time after the call that caused it.
    auto logged = [](const std::string& words) {
        return testsupport::eventually([&] {
            for (const std::string& line : traceLogLines())
                if (line.find(words) != std::string::npos)
                    return true;
            return false;
        });
    };
    // The device is deleted on a thread of the runtime once its own thread has ended.
    ASSERT_TRUE(logged("ulvo_device::dtor"));
    // TearDown does the same again later; it is done here so that whatever the release reports is
    // in the log before the lines are examined.
    runtime::destroyComponentRegistry();
    EXPECT_TRUE(library.Release(1));
    // Whatever the release traced is in the log once a line traced after it is.
    ulvo::TracerCommonPage::info("released");
    ASSERT_TRUE(logged("released"));
    own->release();

    const std::vector<std::string> lines = traceLogLines();
    // Guards against an empty result: a log without the device's trace would also contain no leak
    // words and the search would prove nothing.
    bool deviceTraced = false;
    for (const std::string& line : lines) {
        deviceTraced = deviceTraced || line.find("ulvo_device thread") != std::string::npos;
        // "Утечка" (a heap released with live blocks) and "утечка" (vectors left registered).
        EXPECT_EQ(line.find("\xD1\x82\xD0\xB5\xD1\x87\xD0\xBA"), std::string::npos) << line;
    }
    EXPECT_TRUE(deviceTraced) << "the log holds the device's trace (" << lines.size() << " lines)";
}

// The process has one device: a second owner's device is refused while the first lives, and may
// be made once the first is gone.
TEST_F(SyncRelayDevice, ASecondDeviceInTheSameProcessIsRefused)
{
    ASSERT_TRUE(open());
    Owner second;
    EStateCLSID state{};
    // Both ways to a device are tried, creating it and opening it by name, and neither may leave
    // the second owner with an inner device.
    EXPECT_EQ(second.CreateInner("SyncRelay", &state), 0);
    EXPECT_EQ(second.GetInner(), nullptr);
    EXPECT_EQ(second.OpenInner("SyncRelay", &state), 0);
    EXPECT_EQ(second.GetInner(), nullptr);
    ASSERT_NE(owner.GetInner(), nullptr) << "the first device goes on";

    // From here on the place is free only after the first device has really been deleted, which
    // can be later than the return of close(). That is why the creation below is repeated until it
    // succeeds.
    close();
    // The first device is deleted once its thread has ended.
    ASSERT_TRUE(testsupport::eventually([&] { return second.CreateInner("SyncRelay", &state) != 0; }));
    second.ReleaseInnerDevice();
    EXPECT_EQ(second.GetInner(), nullptr);
}

// An owner may close and release the device while its thread is still starting and reporting
// that it opened.
TEST_F(SyncRelayDevice, AReleaseRightAfterTheOpenEndsTheDevice)
{
    // The overlap of start and release depends on timing, so it is tried several times. Each later
    // round also needs the previous device to be gone, since a second one in the process would be
    // refused.
    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(open());
        close();
        EXPECT_EQ(owner.GetInner(), nullptr);
    }
}

TEST_F(SyncRelayDevice, RunsBeatsAnnouncesItsSessionAndStoresAtClose)
{
    ServicePointEntry entry;
    // This peer only listens: the session announcement is expected on it without any request of
    // its own.
    RouterPeer station(entry.attacher(), "rt_tyvela", "st05");
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    ASSERT_TRUE(station.waitFor([](const PeerMessage& m) { return m.data.rfind("cmd=getSession&time=", 0) == 0; }, 30s))
        << "the session is announced on the station";
    // Demands at least two more reports than counted so far: from 3 the count must reach 5. A
    // single report that was already on its way is not enough.
    const int beats = owner.executing.load();
    ASSERT_TRUE(testsupport::eventually([&] { return owner.executing.load() > beats + 1; })) << "heartbeat";

    PeerMessage answer;
    ASSERT_TRUE(ask(client, "cmd=addData&adr=tanks/s1/0", "first record", "cmd=addData", &answer));
    EXPECT_EQ(answer.data, "cmd=addData&adr=tanks/s1/0");
    EXPECT_EQ(answer.senderService, "SyncRelay");
    // The answer carries the id that was chosen. Slot 0 of "s1" is taken by the first record, so
    // the new one becomes 1.
    ASSERT_TRUE(ask(client, "cmd=addData&adr=tanks/s1", "second", "cmd=addData&adr=tanks/s1/1", &answer))
        << "an add without id takes the first free slot";
    ASSERT_TRUE(ask(client, "cmd=getData&adr=tanks/s1/0", "", "cmd=getData&adr=tanks/s1/0", &answer));
    EXPECT_EQ(answer.body, "first record");
    // An add does not overwrite: the occupied address is refused, and the whole text is compared
    // to pin the placeholders of code 16.
    ASSERT_TRUE(ask(client, "cmd=addData&adr=tanks/s1/0", "again", "ERROR=16", &answer));
    EXPECT_EQ(answer.data, "ERROR=16&cmd=addData&adr=tanks/s1/0&msg=DATA exists for ID <tanks/ s1/ 0>");
    // Code 1 has no entry in the message table, and its answer has a form of its own that quotes
    // the request in full.
    ASSERT_TRUE(ask(client, "cmd=nothing&adr=x", "", "ERROR=1", &answer));
    EXPECT_EQ(answer.data, "ERROR=1& CMD not found&data=\"cmd=nothing&adr=x\"");

    // The file is looked for only after the close, because that is when the multitude is expected
    // to be stored.
    close();
    const QString folder = project + QStringLiteral("/Multitude");
    QStringList files = QDir(folder).entryList({QStringLiteral("*.multitude")}, QDir::Files);
    ASSERT_EQ(files.size(), 1) << "the multitude is stored when the device closes";
    QFile file(folder + QLatin1Char('/') + files[0]);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // A record appears in the file as a "Data=" entry ended by a carriage return and line feed.
    EXPECT_TRUE(bytes.contains("Data=first record\r\n"));
    EXPECT_TRUE(bytes.contains("Data=second\r\n"));
}

TEST_F(SyncRelayDevice, RecordsComeInChunksOfTheAskedSizeWithTheTerminatorOnlyInTheLast)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    PeerMessage answer;
    // Every record holds 100 equal letters; after 26 records the letters start again at 'a'. The
    // data contains no zero byte, which matters for recognising the end below.
    for (int i = 0; i < 30; ++i)
        ASSERT_TRUE(ask(client, "cmd=addData&adr=m/s/" + std::to_string(i), std::string(100, char('a' + i % 26)),
                        "cmd=addData&adr=m/s/" + std::to_string(i)));
    const std::size_t before = client.messages().size();
    // Sent directly and not through ask, because one request is answered by several messages and
    // ask would return at the first.
    ASSERT_TRUE(client.send("st05", "SyncRelay", "cmd=getData&block=1000&adr=m", client.context()));
    // The last chunk is known by its two closing zero bytes, the key length 0 that stands for the
    // end. Waiting for it makes sure that the chunks before it have arrived too.
    ASSERT_TRUE(client.waitFor(
        [&](const PeerMessage& m) { return m.data == "cmd=getData&adr=m" && m.body.size() >= 2 &&
                                           m.body.compare(m.body.size() - 2, 2, std::string(2, '\0')) == 0; },
        30s));
    std::vector<std::string> chunks;
    for (std::size_t i = before; i < client.messages().size(); ++i)
        if (client.messages()[i].data == "cmd=getData&adr=m")
            chunks.push_back(client.messages()[i].body);
    // A record takes at least 104 bytes with its two length fields, so after the 16 header bytes
    // at most 9 fit into 1000. Thirty records therefore need at least 4 chunks.
    ASSERT_GE(chunks.size(), 4u);
    int records = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const std::string& chunk = chunks[c];
        EXPECT_LE(chunk.size(), 1000u);
        ASSERT_EQ(chunk.compare(0, 16, "?type=blockAdd\r\n"), 0);
        std::size_t pos = 16;
        for (;;) {
            ASSERT_LE(pos + 2, chunk.size());
            // Lengths are two bytes with the high one first. The conversion to an unsigned byte is
            // needed because a plain char above 127 may be negative and would spoil the sum.
            const std::size_t keyLength = (std::uint8_t(chunk[pos]) << 8) | std::uint8_t(chunk[pos + 1]);
            pos += 2;
            if (keyLength == 0) {
                EXPECT_EQ(c, chunks.size() - 1) << "the terminator ends only the last chunk";
                EXPECT_EQ(pos, chunk.size());
                break;
            }
            pos += keyLength;
            const std::size_t dataLength = (std::uint8_t(chunk[pos]) << 8) | std::uint8_t(chunk[pos + 1]);
            EXPECT_EQ(dataLength, 100u);
            pos += 2 + dataLength;
            ++records;
            // A chunk without the terminator has to end exactly behind a record. If a record were
            // split, the position would miss the size and the checks of this loop would fail.
            if (pos == chunk.size())
                break;
        }
    }
    // Together with the chunk checks this shows that no record was dropped or sent twice at a
    // chunk border.
    EXPECT_EQ(records, 30);
}

TEST_F(SyncRelayDevice, MarkersInsideNamesAndValuesAreNotMarkers)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    PeerMessage answer;
    // The item "adr=myERRORs/s/0" has the key "adr", so a search for the key "ERROR" does not
    // match it. Searching the plain text for the marker would take this request for an error
    // answer.
    ASSERT_TRUE(ask(client, "cmd=addData&adr=myERRORs/s/0", "x", "cmd=addData", &answer));
    EXPECT_EQ(answer.data, "cmd=addData&adr=myERRORs/s/0") << "\"ERROR\" inside a name is a name";
    ASSERT_TRUE(ask(client, "cmd=getData&adr=myERRORs/s/0", "", "cmd=getData", &answer));
    EXPECT_EQ(answer.body, "x");
    ASSERT_TRUE(ask(client, "adr=x&cmd=getData", "", "ERROR=1", &answer)) << "\"cmd\" must be the first key";
}

TEST_F(SyncRelayDevice, TerminateFromAnotherStationIsRefused)
{
    ServicePointEntry entry;
    // A second service point under another instance name acts as a second station, although both
    // run in this process.
    ServicePointEntry otherEntry("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=other");
    RouterPeer client(entry.attacher(), "client1", "st05");
    RouterPeer stranger(otherEntry.attacher(), "client9", "other");
    ASSERT_TRUE(open());
    // This record exists so that the stranger has something to ask for after its attempt to end
    // the device.
    ASSERT_TRUE(ask(client, "cmd=addData&adr=t/s/0", "x", "cmd=addData"));
    // A forged context naming this station does not help: the router stamps the sender.
    ASSERT_TRUE(stranger.send("st05", "SyncRelay", "cmd=terminate&adr=", "?host=st05&service=client1"));
    // Sent after the terminate request, so that an answer shows the device got past it and kept
    // running. It also shows that a stranger may read what it may not end.
    ASSERT_TRUE(stranger.send("st05", "SyncRelay", "cmd=getData&adr=t/s/0", stranger.context()));
    ASSERT_TRUE(stranger.waitFor([](const PeerMessage& m) { return m.data == "cmd=getData&adr=t/s/0"; }, 30s))
        << "the device still runs and answers the stranger";
}

TEST_F(SyncRelayDevice, DeleteWithABadElementAnswersOnlyTheError)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    ASSERT_TRUE(ask(client, "cmd=addData&adr=m/a/3", "x", "cmd=addData"));
    PeerMessage answer;
    // "x" is not a number, so parseRequestKeys reports id -2 and leaves "a/x" as the section. The
    // element is refused instead of being taken for the whole section.
    ASSERT_TRUE(ask(client, "cmd=deleteData&adr=m/a/x", "", "ERROR=12", &answer));
    // The address repeats only the element that failed, "a/x", while the message names multitude
    // and section separately.
    EXPECT_EQ(answer.data, "ERROR=12&cmd=deleteData&adr=a/x&msg=ID not recognized <m/ a>");
    ASSERT_TRUE(ask(client, "cmd=getData&adr=m/a/3", "", "cmd=getData", &answer)) << "nothing was deleted";
    EXPECT_EQ(answer.body, "x");
    // Looks through everything the client has received so far and must stay before the valid
    // delete below, whose success answer would otherwise be found here.
    for (const PeerMessage& m : client.messages())
        EXPECT_NE(m.data.rfind("cmd=deleteData", 0), 0u) << "no success answer after the error: " << m.data;
    // A range may reach beyond what exists: of the ids 3 to 7 only 3 holds a record, and the
    // delete still succeeds. The blank after the slash belongs to the answer's exact text.
    ASSERT_TRUE(ask(client, "cmd=deleteData&adr=m/a/3-7", "", "cmd=deleteData", &answer));
    EXPECT_EQ(answer.data, "cmd=deleteData&adr=m/a/ 3-7");
}

TEST_F(SyncRelayDevice, ListsMultitudesSectionsAndFreeIds)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    // "b" is added before "a", so the expected list "a,b" also shows that the names do not come in
    // the order of their creation.
    ASSERT_TRUE(ask(client, "cmd=addData&adr=b/s/0", "x", "cmd=addData"));
    ASSERT_TRUE(ask(client, "cmd=addData&adr=a/s/0", "x", "cmd=addData"));
    ASSERT_TRUE(ask(client, "cmd=addData&adr=a/s/3", "y", "cmd=addData"));
    ASSERT_TRUE(ask(client, "cmd=addData&adr=a/t/0", "z", "cmd=addData"));
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "cmd=enumMult&adr=", "", "cmd=enumMult", &answer));
    EXPECT_EQ(answer.body, "a,b");
    ASSERT_TRUE(ask(client, "cmd=enumSectAtMult&adr=a", "", "cmd=enumSectAtMult", &answer));
    EXPECT_EQ(answer.data, "cmd=enumSectAtMult&adr=a");
    EXPECT_EQ(answer.body, "s,t");
    // Section "s" holds the ids 0 and 3, so its gap is 1-2 and the first id behind the last record
    // is 4. Section "t" holds only 0, which leaves 1.
    ASSERT_TRUE(ask(client, "cmd=getListEmptyId&adr=a", "", "cmd=getListEmptyId", &answer));
    EXPECT_EQ(answer.body, "s/1-2,s/4,t/1");
    // Id 3 already holds "y", and a move does not replace it. Only the code is compared, since
    // code 5 has no text in the message table.
    ASSERT_TRUE(ask(client, "cmd=dataToNewId&adr=a/s/0&newId=3", "", "ERROR=5", &answer)) << "an occupied new id";
    ASSERT_TRUE(ask(client, "cmd=dataToNewId&adr=a/s/0&newId=9", "", "cmd=dataToNewId", &answer));
    // Reading id 9 and finding "x" shows that the data itself went to the new id and not only the
    // answer.
    ASSERT_TRUE(ask(client, "cmd=getData&adr=a/s/9", "", "cmd=getData", &answer));
    EXPECT_EQ(answer.body, "x");
}

TEST_F(SyncRelayDevice, UseMultBindsAMastersMultitudeOnlyForThisStation)
{
    ServicePointEntry entry;
    ServicePointEntry otherEntry("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=other");
    RouterPeer client(entry.attacher(), "client1", "st05");
    RouterPeer stranger(otherEntry.attacher(), "client9", "other");
    ASSERT_TRUE(open());
    PeerMessage answer;
    // "st05" is the device's own station, which cannot be named as a foreign master.
    ASSERT_TRUE(ask(client, "cmd=useMult&master=st05&adr=m&alias=local", "", "ERROR=21", &answer));
    EXPECT_EQ(answer.data, "ERROR=21&cmd=useMult&adr=m&msg=I can not be a other MASTER");
    ASSERT_TRUE(ask(client, "cmd=useMult&master=far&adr=m&alias=local", "", "cmd=useMult", &answer));
    EXPECT_EQ(answer.data, "cmd=useMult&master=far&adr=m&alias=local") << "the request comes back";
    // Repeating the same binding is no conflict and gets the same answer, so a client may send its
    // request again.
    ASSERT_TRUE(ask(client, "cmd=useMult&master=far&adr=m&alias=local", "", "cmd=useMult", &answer)) << "again";
    // One foreign multitude has one alias here. The message fills its two placeholders with the
    // alias already in use, "local", and with "far::m", so the client learns which name to use.
    ASSERT_TRUE(ask(client, "cmd=useMult&master=far&adr=m&alias=second", "", "ERROR=22", &answer));
    EXPECT_EQ(answer.data, "ERROR=22&cmd=useMult&adr=m/far::m&msg=Alias=local&Multitude=far::m");
    // Creates a multitude of the station's own, so that the next request asks for an alias that is
    // already taken.
    ASSERT_TRUE(ask(client, "cmd=addData&adr=plain/s/0", "x", "cmd=addData"));
    ASSERT_TRUE(ask(client, "cmd=useMult&master=far&adr=n&alias=plain", "", "ERROR=18", &answer));
    EXPECT_EQ(answer.data, "ERROR=18&cmd=useMult&adr=n&msg=MULTITUDE <plain> already used");

    // From another station: refused without an answer.
    ASSERT_TRUE(stranger.send("st05", "SyncRelay", "cmd=useMult&master=far&adr=q&alias=q2", stranger.context()));
    // The refusal is silent, so there is nothing to wait for. This harmless request follows it,
    // and its answer marks the point by which an answer to the first would have come.
    ASSERT_TRUE(stranger.send("st05", "SyncRelay", "cmd=enumMult&adr=", stranger.context()));
    ASSERT_TRUE(stranger.waitFor([](const PeerMessage& m) { return m.data.rfind("cmd=enumMult", 0) == 0; }, 30s));
    for (const PeerMessage& m : stranger.messages())
        EXPECT_EQ(m.data.find("useMult"), std::string::npos) << m.data;
    PeerMessage list;
    // Fetches the enumMult answer itself, which the wait above only confirmed, in order to compare
    // its body.
    ASSERT_TRUE(stranger.waitFor([](const PeerMessage& m) { return m.data.rfind("cmd=enumMult", 0) == 0; }, 30s, &list));
    EXPECT_EQ(list.body, "plain") << "a bound multitude is not this station's own; q2 was never made";
}


TEST_F(SyncRelayDevice, ARecordInAFileTravelsInBlocksAndALostBlockIsAskedAgain)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    // 25000 bytes make two full blocks of 10240 and a last one of 4520, so full and partial blocks
    // are both exercised.
    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += static_cast<char>(i * 7 + 3);
    const std::string blocks[] = {file.substr(0, 10240), file.substr(10240, 10240), file.substr(20480)};
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/2", dataPacket("big.bin", 3, 0, blocks[0]), "cmd=addData", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0)) << "block 0 written, the next one please";
    // Block 1 is lost; block 2 is the last: the receiver names block 1 as missing.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/2", dataPacket("big.bin", 3, 2, blocks[2]), "cmd=addData", &answer));
    // Status 0 with a count of 1, followed by the index 1: all blocks have been offered, and one
    // is still wanted.
    std::string missing = "?type=blockCat\r\nS";
    putBE(missing, 0, 2);
    putBE(missing, 1, 4);
    putBE(missing, 1, 4);
    EXPECT_EQ(answer.body, missing);
    // Block 1 comes after block 2, so the file is right only if a block is placed by its index,
    // here at byte 10240, and not simply appended.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/2", dataPacket("big.bin", 3, 1, blocks[1]), "cmd=addData", &answer));
    EXPECT_EQ(answer.body, statusPacket(0, 0)) << "complete";
    // The stored name joins multitude, section, id and the name from the packet: "f", "s", 2 and
    // "big.bin" become "f_s_2__big.bin".
    const QString path = project + QStringLiteral("/Multitude/f_s_2__big.bin");
    ASSERT_TRUE(QFileInfo::exists(path));
    QFile stored(path);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll().toStdString(), file);

    // getData sends the file back in blocks of 10240, 10240 and 4520 bytes, each after a status.
    std::vector<std::size_t> lengths;
    std::string received;
    // The request carries no "block" item, but the answer does: it announces that the record comes
    // as a block transfer, and its body is already block 0.
    ASSERT_TRUE(ask(client, "cmd=getData&adr=f/s/2", "", "cmd=getData&block=1&adr=f/s/2", &answer));
    for (int round = 0; round < 3; ++round) {
        const std::string& p = answer.body;
        ASSERT_EQ(p.compare(0, 17, "?type=blockCat\r\nD"), 0);
        // The name length is at 17 and the name at 19. "big.bin" has 7 bytes, so count, length and
        // index are at 26, 30 and 34, and the block begins at 38.
        const std::size_t nameLength = getBE(p, 17, 2);
        EXPECT_EQ(p.substr(19, nameLength), "big.bin");
        const std::size_t at = 19 + nameLength;
        EXPECT_EQ(getBE(p, at, 4), 3u);
        const std::size_t length = getBE(p, at + 4, 4);
        EXPECT_EQ(getBE(p, at + 8, 4), static_cast<std::uint32_t>(round));
        lengths.push_back(length);
        received += p.substr(at + 12);
        if (round == 0) {
            // The receiver holds the transfer: nothing comes until it asks for the next block (the
            // device handles its messages in order, so a block sent after the hold would come
            // before the list).
            const std::size_t before = client.messages().size();
            ASSERT_TRUE(client.send("st05", "SyncRelay", "cmd=getData&block=1&adr=f/s/2", client.context(),
                                    statusPacket(1, 0)));
            // The request serves as a marker: once its answer is there, a block sent because of
            // the hold would already be among the messages.
            ASSERT_TRUE(ask(client, "cmd=enumMult&adr=", "", "cmd=enumMult"));
            const std::vector<PeerMessage> all = client.messages();
            for (std::size_t i = before; i < all.size(); ++i)
                EXPECT_NE(all[i].data, "cmd=getData&block=1&adr=f/s/2") << "a block while held";
        }
        // The status 2 with the current index confirms this block and asks for the next. After the
        // last block nothing further is expected, so no status is sent.
        if (round < 2) {
            ASSERT_TRUE(ask(client, "cmd=getData&block=1&adr=f/s/2", statusPacket(2, round), "cmd=getData&block=1&adr=f/s/2",
                            &answer));
        }
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{10240, 10240, 4520}));
    EXPECT_TRUE(received == file);
}

TEST_F(SyncRelayDevice, HostileBlockPacketsAreRefusedAndWriteNothingOutsideTheFolder)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    const std::string block(100, 'x');
    struct Case {
        const char* what;
        std::string data;
        std::string packet;
    } cases[] = {
        {"a name that climbs out", "cmd=addData&block=1&adr=f/s/1", dataPacket("../../escape", 1, 0, block)},
        {"a separator in the name", "cmd=addData&block=1&adr=f/s/1", dataPacket("a/b", 1, 0, block)},
        {"a section that climbs out", "cmd=addData&block=1&adr=f/../../x/1", dataPacket("n", 1, 0, block)},
        {"a section with dots", "cmd=addData&block=1&adr=f/../1", dataPacket("n", 1, 0, block)},
        {"a multitude with dots", "cmd=addData&block=1&adr=../s/1", dataPacket("n", 1, 0, block)},
        {"a huge block count", "cmd=addData&block=1&adr=f/s/1", dataPacket("n", 2147483647, 0, block)},
        {"a lying block length", "cmd=addData&block=1&adr=f/s/1", dataPacket("n", 1, 0, block, 5000)},
        {"a block beyond 10240", "cmd=addData&block=1&adr=f/s/1", dataPacket("n", 1, 0, std::string(10241, 'y'))},
        {"an index beyond the count", "cmd=addData&block=1&adr=f/s/1", dataPacket("n", 2, 5, block)},
        {"no id", "cmd=addData&block=1&adr=f/s", dataPacket("n", 1, 0, block)},
        {"a file of nothing", "cmd=addData&block=1&adr=f/s/1", dataPacket("n", 0, 0, "")},
    };
    // All cases use the same client and device, so each refusal also has to leave the device able
    // to answer the next one.
    for (const Case& c : cases) {
        PeerMessage answer;
        ASSERT_TRUE(ask(client, c.data, c.packet, "ERROR=", &answer)) << c.what;
        // Which of the three codes applies depends on the check that catches the packet first. The
        // test accepts each of them but no other error.
        const bool refused = answer.data.rfind("ERROR=24", 0) == 0 || answer.data.rfind("ERROR=23", 0) == 0 ||
                             answer.data.rfind("ERROR=12", 0) == 0;
        EXPECT_TRUE(refused) << c.what << ": " << answer.data;
    }
    // From the folder "prj/Multitude" the name "../../escape" leads to the test's root, which is
    // looked at here; the project folder is checked as the stop on the way.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(testenv::root()) + QStringLiteral("/escape")));
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/escape")));
    // A refused packet must not leave a temporary file either, or refused transfers would
    // gradually fill the folder.
    const QStringList left = QDir(project + QStringLiteral("/Multitude")).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_FALSE(name.startsWith(QStringLiteral("temp__"))) << name.toStdString();
}

TEST_F(SyncRelayDevice, ATransferWhoseSenderFallsSilentIsAbandonedWithItsTemporaryFile)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    PeerMessage answer;
    // The first of three blocks is accepted and nothing follows, so the transfer stays open with a
    // file begun on disk.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/0", dataPacket("half", 3, 0, std::string(10240, 'h')),
                    "cmd=addData", &answer));
    // While a transfer is under way its file has the later name with "temp__" in front. Checking
    // that it exists first gives the later check for its absence a meaning.
    const QString temp = project + QStringLiteral("/Multitude/temp__f_s_0__half");
    ASSERT_TRUE(QFileInfo::exists(temp));
    EXPECT_TRUE(testsupport::eventually([&] { return !QFileInfo::exists(temp); })) << "four silent ticks end it";
    // The device is the receiver here, so its abort is a status packet, of kind 'S', with the
    // status -1.
    EXPECT_TRUE(client.waitFor([](const PeerMessage& m) { return m.body == receiverAbort(); }, 30s))
        << "the sender hears that it ended";
}

// A relayed transfer whose sender falls silent ends at the slave, and the master that holds its
// relayed part is told to drop it.
TEST_F(SyncRelayDevice, ASilentRelayedTransferEndsAlsoAtTheMaster)
{
    ServicePointEntry entry;
    ServicePointEntry masterEntry("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=other");
    RouterPeer client(entry.attacher(), "client1", "st05");
    ScriptedMaster master(masterEntry.attacher(), "other");
    // The option makes this device the slave of the station "other", where the scripted master
    // answers under the same service name.
    ASSERT_TRUE(open("/Device=SyncRelay /trace=1 /master=other"));
    // The session request shows that the slave has found its master. Records sent earlier might
    // not be relayed, and the test is about a relayed one.
    ASSERT_TRUE(master.peer.waitFor([](const PeerMessage& m) { return m.data.rfind("cmd=getSession", 0) == 0; }, 60s));
    ASSERT_TRUE(ask(client, "cmd=addData&adr=f/s/0", "small", "cmd=addData&adr=f/s/0"));
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/7", dataPacket("quiet.bin", 3, 0, std::string(10240, 'q')),
                    "cmd=addData&block=1&adr=f/s/7", &answer));
    // The scripted master has no prepared status for block 0 and therefore replies 2 with the
    // index 0, which is also what the client gets to see.
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    EXPECT_TRUE(client.waitFor([](const PeerMessage& m) { return m.body == receiverAbort(); }, 30s))
        << "the silent sender is told";
    // Towards the master the slave is the sending side, so it ends the transfer with an abort of
    // kind 'D'; its own silent sender is told with kind 'S'.
    const std::string senderAbort = std::string("?type=blockCat\r\nD\xFF\xFF", 19);
    EXPECT_TRUE(master.peer.waitFor(
        [&](const PeerMessage& m) { return m.data.find("adr=f/s/7") != std::string::npos && m.body == senderAbort; },
        30s))
        << "the master drops its part";
    // Checked without waiting, so the slave has to have removed its own part by the time both
    // sides have been told.
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/Multitude/temp__f_s_7__quiet.bin")));
}

TEST_F(SyncRelayDevice, ARecordLargerThanTheSettingIsRefusedAtItsFirstBlock)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open("/Device=SyncRelay /trace=1 /maxrecord=20000"));
    PeerMessage answer;
    // If all blocks but the last are full, three blocks hold at least 20481 bytes. That is above
    // 20000, so the count in the first packet is enough to refuse the record.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/0", dataPacket("big", 3, 0, std::string(10240, 'b')), "ERROR=",
                    &answer));
    EXPECT_EQ(answer.data.rfind("ERROR=24", 0), 0u) << answer.data;
    // Two blocks can hold as little as 10241 bytes, so the count alone is no reason to refuse, and
    // the first block is accepted.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/0", dataPacket("small", 2, 0, std::string(10240, 's')),
                    "cmd=addData", &answer))
        << "two blocks fit";
}

TEST_F(SyncRelayDevice, AnErrorAnswerRunsNothingAndIsNotAnsweredAgain)
{
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    ASSERT_TRUE(ask(client, "cmd=addData&adr=m/s/0", "x", "cmd=addData"));
    // Once with an unknown command and once with a real one behind the error. Neither the
    // complaint about an unknown command nor the delete may follow.
    ASSERT_TRUE(client.send("st05", "SyncRelay", "ERROR=7&cmd=nothing&adr=m", client.context()));
    ASSERT_TRUE(client.send("st05", "SyncRelay", "ERROR=7&cmd=deleteData&adr=m", client.context()));
    PeerMessage answer;
    // Sent after both error texts, so its answer shows that they have been dealt with and that the
    // record is still there.
    ASSERT_TRUE(ask(client, "cmd=getData&adr=m/s/0", "", "cmd=getData", &answer));
    EXPECT_EQ(answer.body, "x") << "the error text deleted nothing";
    // If an error were answered with another error, two devices could go on answering each other
    // without end.
    for (const PeerMessage& m : client.messages())
        EXPECT_NE(m.data.rfind("ERROR=", 0), 0u) << "no answer to an error: " << m.data;
}

namespace {

// The parts of a data packet of a block transfer.
struct DataPacket {
    std::string name;
    std::uint32_t count = 0;
    std::uint32_t index = 0;
    std::string block;
};

// Returns true only for a data packet whose stated length equals the bytes that follow. The
// sender's abort fails as well: its name length reads as 65535, far more than its 19 bytes hold.
// On a false result some fields may already be filled, so callers use them only after true.
bool readDataPacket(const std::string& p, DataPacket& out)
{
    if (p.size() < 19 || p.compare(0, 17, "?type=blockCat\r\nD") != 0)
        return false;
    const std::size_t nameLength = getBE(p, 17, 2);
    // Behind the name there must be 12 bytes for count, length and index. Checking them first
    // keeps getBE from reading beyond the packet.
    if (p.size() < 19 + nameLength + 12)
        return false;
    out.name = p.substr(19, nameLength);
    const std::size_t at = 19 + nameLength;
    out.count = getBE(p, at, 4);
    const std::size_t length = getBE(p, at + 4, 4);
    out.index = getBE(p, at + 8, 4);
    out.block = p.substr(at + 12);
    return out.block.size() == length;
}

} // namespace

TEST_F(SyncRelayDevice, AFinishedRecordInAFileReachesEverySubscriberByBlockTransfer)
{
    ServicePointEntry entry;
    RouterPeer writer(entry.attacher(), "client1", "st05");
    RouterPeer reader(entry.attacher(), "client2", "st05");
    ASSERT_TRUE(open());
    ASSERT_TRUE(ask(writer, "cmd=addData&adr=f/s/0", "small", "cmd=addData&adr=f/s/0"));
    // Subscribes to the whole multitude, without section or id, before the file record is written.
    ASSERT_TRUE(ask(reader, "cmd=openSubsData&name=sub&adr=f", "", "cmd=openSubsData&name=sub&adr=f"));

    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += static_cast<char>(i * 11 + 5);
    // Taken before the writer starts, since the first block may reach the subscriber while the
    // writer is still being answered.
    const std::size_t before = reader.messages().size();
    for (int block = 0; block < 3; ++block)
        ASSERT_TRUE(ask(writer, "cmd=addData&block=1&adr=f/s/2",
                        dataPacket("big.bin", 3, block, file.substr(static_cast<std::size_t>(block) * 10240, 10240)),
                        "cmd=addData"));

    // The subscriber is sent the record block by block, each after its status.
    std::string received;
    std::vector<std::size_t> lengths;
    // Position of the next message to examine. It lives outside the loop, so neither repeated
    // polls nor later rounds look at a message twice.
    std::size_t seen = before;
    for (std::uint32_t round = 0; round < 3; ++round) {
        DataPacket packet;
        ASSERT_TRUE(testsupport::eventually(
            [&] {
                const std::vector<PeerMessage> all = reader.messages();
                for (; seen < all.size(); ++seen)
                    if (all[seen].data == "cmd=addData&block=1&adr=f/s/2" && readDataPacket(all[seen].body, packet)) {
                        // The return leaves the loop before its own increment, so the position is
                        // moved on here. Without this the next round would find the same block
                        // again.
                        ++seen;
                        return true;
                    }
                return false;
            },
            30s))
            << "block " << round;
        EXPECT_EQ(packet.name, "big.bin");
        EXPECT_EQ(packet.count, 3u);
        EXPECT_EQ(packet.index, round);
        lengths.push_back(packet.block.size());
        received += packet.block;
        // The subscriber drives the transfer: the status 2 after blocks 0 and 1 requests the next
        // one, and the status 0 after block 2 reports the record complete.
        reader.send("st05", "SyncRelay", "cmd=addData&block=1&adr=f/s/2", reader.context(),
                    round < 2 ? statusPacket(2, static_cast<std::int32_t>(round)) : statusPacket(0, 0));
    }
    EXPECT_EQ(lengths, (std::vector<std::size_t>{10240, 10240, 4520}));
    EXPECT_TRUE(received == file);
    // The writer, which did not subscribe, is sent nothing of it.
    for (const PeerMessage& m : writer.messages())
        EXPECT_FALSE(m.body.compare(0, 17, "?type=blockCat\r\nD") == 0) << m.data;
}


// A master holds a relayed transfer: the slave passes the hold to the sender, which then waits;
// the master's later status of its own lets the sender go on with the block it names.
TEST_F(SyncRelayDevice, TheMastersHoldReachesTheSenderAndItsLaterStatusResumesTheTransfer)
{
    // SetUp chose the faster scale, so this has to come before open, while no device is running
    // yet.
    win::setTimeScale(1); // a held transfer is not abandoned while the test runs
    ServicePointEntry entry;
    ServicePointEntry masterEntry("/server=127.0.0.1 /http=0 /cmd=0 /nameinst=other");
    RouterPeer client(entry.attacher(), "client1", "st05");
    ScriptedMaster master(masterEntry.attacher(), "other");
    ASSERT_TRUE(open("/Device=SyncRelay /trace=1 /master=other"));
    ASSERT_TRUE(master.peer.waitFor([](const PeerMessage& m) { return m.data.rfind("cmd=getSession", 0) == 0; }, 60s));
    ASSERT_TRUE(ask(client, "cmd=addData&adr=f/s/0", "small", "cmd=addData&adr=f/s/0"));

    std::string file;
    for (int i = 0; i < 25000; ++i)
        file += static_cast<char>(i * 11 + 5);
    const std::string blocks[] = {file.substr(0, 10240), file.substr(10240, 10240), file.substr(20480)};
    // Prepares the master's replies by block index: block 1 is answered with a hold and block 2
    // with "complete". Block 0 keeps the default, which asks for the next block.
    master.answer(1, statusPacket(1, 1));
    master.answer(2, statusPacket(0, 0));
    PeerMessage answer;
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/5", dataPacket("hold.bin", 3, 0, blocks[0]),
                    "cmd=addData&block=1&adr=f/s/5", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/5", dataPacket("hold.bin", 3, 1, blocks[1]),
                    "cmd=addData&block=1&adr=f/s/5", &answer));
    EXPECT_EQ(answer.body, statusPacket(1, 1)) << "the master's hold reaches the sender";

    // The master asks for the next block on its own: the sender hears it from the slave.
    const std::size_t before = client.messages().size();
    // This status is not a reply to a relayed block, for it carries no "toWB" number. The slave
    // has to connect it with the held transfer by its address alone.
    ASSERT_TRUE(master.peer.send("st05", "SyncRelay", "cmd=addData&block=1&adr=f/s/5", master.peer.context(),
                                 statusPacket(2, 1)));
    // Looks for the exact status among the new messages only; the hold received before has the
    // same address but another body.
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::vector<PeerMessage> all = client.messages();
        for (std::size_t i = before; i < all.size(); ++i)
            if (all[i].data == "cmd=addData&block=1&adr=f/s/5" && all[i].body == statusPacket(2, 1))
                return true;
        return false;
    })) << "the hold is over";
    // The sender goes on with block 2 after the resume; block 1 was taken in spite of the hold and
    // is not sent again.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/5", dataPacket("hold.bin", 3, 2, blocks[2]),
                    "cmd=addData&block=1&adr=f/s/5", &answer));
    EXPECT_EQ(answer.body, statusPacket(0, 0));
    QFile stored(project + QStringLiteral("/Multitude/f_s_5__hold.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_TRUE(stored.readAll().toStdString() == file);

    // A status of the master's own that is no hold and comes while nothing is held changes nothing;
    // the master's abort ends a relayed transfer at the slave and at its sender.
    ASSERT_TRUE(ask(client, "cmd=addData&block=1&adr=f/s/6", dataPacket("gone.bin", 2, 0, blocks[0]),
                    "cmd=addData&block=1&adr=f/s/6", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    // Shows that the slave holds a part of its own, which the master's abort has to remove.
    ASSERT_TRUE(QFileInfo::exists(project + QStringLiteral("/Multitude/temp__f_s_6__gone.bin")));
    std::string abort = "?type=blockCat\r\nS";
    abort += "\xFF\xFF";
    // Marks the messages before the master speaks. The sender's own status for block 0 has the
    // same body as the unwanted resume and must stay outside the search.
    const std::size_t mark = client.messages().size();
    ASSERT_TRUE(master.peer.send("st05", "SyncRelay", "cmd=addData&block=1&adr=f/s/6", master.peer.context(),
                                 statusPacket(2, 0)));
    ASSERT_TRUE(master.peer.send("st05", "SyncRelay", "cmd=addData&block=1&adr=f/s/6", master.peer.context(), abort));
    ASSERT_TRUE(testsupport::eventually([&] {
        const std::vector<PeerMessage> all = client.messages();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (all[i].data == "cmd=addData&block=1&adr=f/s/6" && all[i].body == abort)
                return true;
        return false;
    })) << "the sender is told to abort";
    // The two came in order, so a resume would have come before the abort.
    const std::vector<PeerMessage> all = client.messages();
    for (std::size_t i = mark; i < all.size(); ++i)
        EXPECT_NE(all[i].body, statusPacket(2, 0)) << "no resume without a hold";
    // Checked without waiting: the temporary file has to be gone by the time the sender hears of
    // the abort.
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/Multitude/temp__f_s_6__gone.bin")));
}


// A take-over packet for a record with no transfer under way starts one for its sender; with one
// under way it re-targets it, and the sender taken over, like any other sender, is then refused
// without harm to the transfer.
TEST_F(SyncRelayDevice, ATakeOverStartsOrRetargetsATransferAndOtherSendersCannotDisturbIt)
{
    ServicePointEntry entry;
    RouterPeer first(entry.attacher(), "client1", "st05");
    RouterPeer second(entry.attacher(), "client2", "st05");
    ASSERT_TRUE(open());
    std::string abort = "?type=blockCat\r\nS";
    abort += "\xFF\xFF";
    // Used both as the request and as the beginning of the expected answer; the record id is added
    // to it.
    const std::string address = "cmd=addData&block=1&adr=f/s/";
    PeerMessage answer;

    // Nothing under way: the take-over is the first block of a new transfer.
    ASSERT_TRUE(ask(first, address + "8", takeOverPacket("w.bin", 2, 0, std::string(10240, 'w')), address + "8", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    // An ordinary data packet continues what the take-over packet began, so the transfer belongs
    // to that sender like any other. The record is 10240 bytes and "end".
    ASSERT_TRUE(ask(first, address + "8", dataPacket("w.bin", 2, 1, "end"), address + "8", &answer));
    EXPECT_EQ(answer.body, statusPacket(0, 0));
    QFile taken(project + QStringLiteral("/Multitude/f_s_8__w.bin"));
    ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
    EXPECT_TRUE(taken.readAll().toStdString() == std::string(10240, 'w') + "end");

    // Another sender's blocks and aborts leave a transfer under way alone.
    ASSERT_TRUE(ask(first, address + "9", dataPacket("a.bin", 3, 0, std::string(10240, 'a')), address + "9", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    // The second sender gets two messages: the error for its block and a receiver's abort, so that
    // it stops sending.
    ASSERT_TRUE(ask(second, address + "9", dataPacket("b.bin", 2, 0, std::string(10240, 'b')), "ERROR=24", &answer));
    ASSERT_TRUE(second.waitFor([&](const PeerMessage& m) { return m.body == abort; }, 30s)) << "told to stop";
    std::string senderAbort = "?type=blockCat\r\nD";
    senderAbort += "\xFF\xFF";
    // No answer is expected to this abort. That it was ignored shows in the next request, where
    // the first sender's block 1 is still accepted.
    ASSERT_TRUE(second.send("st05", "SyncRelay", address + "9", second.context(), senderAbort));
    ASSERT_TRUE(ask(first, address + "9", dataPacket("a.bin", 3, 1, std::string(10240, 'a')), address + "9", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 1)) << "the first sender's transfer goes on";

    // A take-over re-targets it: the second sender finishes the record, the first is refused.
    ASSERT_TRUE(ask(second, address + "9", takeOverPacket("b.bin", 2, 0, std::string(10240, 'b')), address + "9", &answer));
    EXPECT_EQ(answer.body, statusPacket(2, 0));
    EXPECT_FALSE(QFileInfo::exists(project + QStringLiteral("/Multitude/temp__f_s_9__a.bin")));
    // The packet would have been the valid last block before the take-over. It is refused because
    // the transfer no longer belongs to this sender.
    ASSERT_TRUE(ask(first, address + "9", dataPacket("a.bin", 3, 2, "aaa"), "ERROR=24", &answer));
    ASSERT_TRUE(ask(second, address + "9", dataPacket("b.bin", 2, 1, "bb"), address + "9", &answer));
    EXPECT_EQ(answer.body, statusPacket(0, 0));
    QFile stored(project + QStringLiteral("/Multitude/f_s_9__b.bin"));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The exact content matters: 10240 times 'b' and "bb", with none of the 'a' bytes received
    // earlier for the same address.
    EXPECT_TRUE(stored.readAll().toStdString() == std::string(10240, 'b') + "bb");
}

// A temporary file of a record in blocks left by an earlier process or transfer lends the new
// record none of its bytes: leftovers go at start, and a new transfer begins a file of its own.
TEST_F(SyncRelayDevice, ALeftoverTemporaryOfABlockTransferLendsTheRecordNothing)
{
    const QString folder = project + QStringLiteral("/Multitude");
    ASSERT_TRUE(QDir().mkpath(folder));
    // The 20000 junk bytes are more than either record below has, at most 10244. If such a file
    // were reused, its rest would show behind the record.
    auto writeJunk = [&](const QString& name) {
        QFile junk(folder + QLatin1Char('/') + name);
        return junk.open(QIODevice::WriteOnly) && junk.write(QByteArray(20000, 'j')) == 20000;
    };
    ASSERT_TRUE(writeJunk(QStringLiteral("temp__f_s_3__old.bin")));
    ServicePointEntry entry;
    RouterPeer client(entry.attacher(), "client1", "st05");
    ASSERT_TRUE(open());
    PeerMessage answer;
    // The answer shows that the device is up, so the clearing at start must be finished by then.
    ASSERT_TRUE(ask(client, "cmd=enumMult&adr=", "", "cmd=enumMult"));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/temp__f_s_3__old.bin"))) << "gone at start";

    // One record fits into a single block and the other needs two, since a transfer that ends with
    // its first block may take a different path from one that continues.
    const std::string cases[] = {"one block", std::string(10240, 'x') + "tail"};
    int id = 4;
    for (const std::string& record : cases) {
        const QString name = QStringLiteral("temp__f_s_%1__new.bin").arg(id);
        // Written while the device runs and under the very name the next transfer uses, so the
        // clearing at start cannot have removed it.
        ASSERT_TRUE(writeJunk(name));
        const std::string address = "cmd=addData&block=1&adr=f/s/" + std::to_string(id);
        const std::int32_t count = record.size() > 10240 ? 2 : 1;
        for (std::int32_t index = 0; index < count; ++index)
            ASSERT_TRUE(ask(client, address, dataPacket("new.bin", count, index, record.substr(index * 10240u, 10240)),
                            address, &answer));
        // Holds the answer to the last block only: a transfer of one block is complete at once,
        // the longer one after its second block.
        EXPECT_EQ(answer.body, statusPacket(0, 0));
        QFile stored(folder + QStringLiteral("/f_s_%1__new.bin").arg(id));
        ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
        EXPECT_TRUE(stored.readAll().toStdString() == record) << record.size() << " bytes";
        // The next record gets an address of its own, so it does not meet the one just stored.
        ++id;
    }
}
