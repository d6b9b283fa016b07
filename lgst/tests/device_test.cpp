// The device lgst.so as the station host runs it: created by name through the runtime with a
// test owner, opened, initialised, closed; with a router peer on the same station asking over
// the service point router.
#include "core/types/stringconvert.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/servicepoint/servicepoint.h"
#include "platform/win/cmdline.h"
#include "runtime/basetypes/elements.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/environment/projectenv.h"
#include "tests/support/routerpeer.h"
#include "tests/support/servicepointentry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace lgsttest;
using testsupport::eventually;

namespace {

// Guards the collected lines: Qt calls a message handler in the thread that logs, and the device
// logs from threads other than the test's.
std::mutex g_debug_lock;
std::vector<std::string> g_debug_lines;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    std::lock_guard guard(g_debug_lock);
    g_debug_lines.push_back(text.toStdString());
}

// Gives the position of the first line that contains `part`, or -1 if there is none. Lines are
// kept in the order they were logged, so comparing two positions tells which event came first.
int debug_index(const std::string& part)
{
    std::lock_guard guard(g_debug_lock);
    for (std::size_t i = 0; i < g_debug_lines.size(); ++i)
        if (g_debug_lines[i].find(part) != std::string::npos)
            return static_cast<int>(i);
    return -1;
}

// The station host's part: the owner that counts the device's notifications.
class test_owner : public CUlvoComDevice {
public:
    test_owner() : CUlvoComDevice(Flavor::Core) {}
    void NtfOwner_Executing() override { ++executing; }
    void NtfOwner_Initialized() override { ++initialized; }
    // Atomic, because the test polls the counters while the running device raises them.
    std::atomic<int> executing{0};
    std::atomic<int> initialized{0};
};

QString project_base()
{
    // The command line belongs to the process, so it is set once. The tests below depend on its
    // values: peers address the station as "st1", the gids have 5 in their low word, and the files
    // lie under storage/proj.
    static const QString base = [] {
        const QString dir = QFileInfo(QString::fromStdString(testenv::root())).absolutePath() + QStringLiteral("/lgstdevice");
        const std::string line = "lgsttest /pathinstance=" + dir.toStdString() + " /pathstorage=" + dir.toStdString()
                                 + "/storage /project=proj /nameinst=st1 /station=5 /serverhost=127.0.0.1";
        win::setCommandLine(line.c_str());
        return dir;
    }();
    return base;
}

class DeviceTest : public storage_test {
protected:
    void SetUp() override
    {
        storage_test::SetUp();
        base = project_base();
        // The folder is the same for every test, so channels left by an earlier one must go before
        // the device starts.
        QDir(base).removeRecursively();
        QDir().mkpath(base + QStringLiteral("/storage"));
        {
            // Emptied before the handler is installed, so debug_index() cannot find a line from
            // the previous test.
            std::lock_guard guard(g_debug_lock);
            g_debug_lines.clear();
        }
        previous = qInstallMessageHandler(&collect);
        UlvoRegister("lgst");
    }
    void TearDown() override
    {
        // The earlier handler comes back first, so messages of the base class's clean-up are no
        // longer collected.
        qInstallMessageHandler(previous);
        storage_test::TearDown();
    }
    QString base;
    QtMessageHandler previous = nullptr;
};

} // namespace

TEST_F(DeviceTest, CreatedOnlyByItsExactName)
{
    // One name differs in case, the other by a trailing blank; neither is matched loosely, and
    // `out` stays null.
    for (const char* name : {"LGST", "lgst "}) {
        IUlvoUnknown* out = nullptr;
        EXPECT_FALSE(UlvoCreateInstance(CString(name), ULVOIID{1}, nullptr, &out, nullptr)) << name;
        EXPECT_EQ(out, nullptr);
    }
    test_owner owner;
    ASSERT_TRUE(owner.CreateInner("lgst"));
    IUlvoUnknown* second = nullptr;
    EXPECT_FALSE(owner.GetInner()->QueryInterface(ULVOIID{2}, &second));
    EXPECT_EQ(owner.GetInner()->DeviceIsInitialize(), 1) << "even before it opens";
    // The device was created but never opened, so it is released without CloseInner().
    owner.ReleaseInnerDevice();
}

TEST_F(DeviceTest, HeartbeatWithoutARingFileAndAnOrderedClose)
{
    test_owner owner;
    ASSERT_TRUE(owner.OpenInner("lgst")) << "opened and initialised by its owner";
    // Two notifications are awaited because a single one would not show that the heartbeat
    // repeats.
    ASSERT_TRUE(eventually([&] { return owner.executing >= 2; }, std::chrono::seconds(60)))
        << "the heartbeat goes on while no ring file exists";
    EXPECT_EQ(owner.initialized, 1);
    owner.CloseInner();
    owner.ReleaseInnerDevice();
    // The device may go on shutting down after the release, so the test waits for its last line
    // before it looks for the two earlier ones.
    ASSERT_TRUE(eventually([&] { return debug_index("ulvo_device destroyed") >= 0; }, std::chrono::seconds(60)));
    const int spc = debug_index("ulvo_device::run() -> spc deleted");
    const int cm = debug_index("ulvo_device::run() -> cm deleted");
    // Without these two checks a missing "spc deleted" line, position -1, would pass the
    // comparison below.
    ASSERT_GE(spc, 0);
    ASSERT_GE(cm, 0);
    EXPECT_LT(spc, cm) << "the service point client goes before the channel manager";
}

TEST_F(DeviceTest, ARouterPeerOfThisStationCreatesAChannelAsksForItsSessionAndEveryReadEnds)
{
    test_owner owner;
    ASSERT_TRUE(owner.OpenInner("lgst"));
    // The first heartbeat shows that the device is running before a peer asks it anything.
    ASSERT_TRUE(eventually([&] { return owner.executing >= 1; }, std::chrono::seconds(60)));
    testsupport::ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0");
    ASSERT_TRUE(entry.created());
    testsupport::RouterPeer peer(entry.attacher(), "asker", "st1");
    ASSERT_TRUE(peer.attached());
    // A forged reply address in the context: the answer still goes to the real sender.
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=session", "host=elsewhere&service=nobody"));
    testsupport::PeerMessage answer;
    ASSERT_TRUE(peer.waitFor([](const testsupport::PeerMessage& m) { return m.data.find("time=") != std::string::npos; },
                             std::chrono::seconds(60), &answer));
    EXPECT_NE(answer.data.find("eof=1"), std::string::npos);
    EXPECT_NE(answer.context.find("s_id="), std::string::npos);
    EXPECT_NE(answer.context.find("handler=LGST::CM"), std::string::npos);

    const std::string name = "\xc4\xe0\xe2\xeb\xe5\xed\xe8\xe5"; // "Давление" in Windows-1251
    // 131077 is 2 * 65536 + 5: number 2 in the high word, station 5 in the low word, the station
    // set on the command line.
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=create&gid=131077&type=L&name=" + name, peer.context()));
    // The list is asked for after the create, so finding the name in it also proves that the
    // channel was made.
    ASSERT_TRUE(peer.send("st1", "lgst", "cmd=channels", peer.context()));
    ASSERT_TRUE(peer.waitFor([](const testsupport::PeerMessage& m) { return m.data.find("answer=channels") != std::string::npos; },
                             std::chrono::seconds(60), &answer));
    EXPECT_NE(answer.body.find("name=" + name), std::string::npos) << "names travel in Windows-1251";

    // Reads always end: of the channel (also asked as "this station", bit 15 set in the station
    // part) and of a parameter without channel, which is told so.
    const std::string range = "&from=2026-01-01 00:00:00&to=2026-01-01 01:00:00";
    struct Case {
        std::uint32_t gid;
        bool error;
    };
    // 131077 with bit 15 set is 163845, whose low word is 0x8005: station 5 with the mark, and the
    // same channel is read. 196613 is 3 * 65536 + 5, for which no channel was created.
    for (const Case c : {Case{131077u | 0x8000u, false}, Case{196613u, true}}) {
        SCOPED_TRACE(c.gid);
        // The tag is added to the request's context and comes back in the context of the answer,
        // so the wait below cannot take the answer to another command for this one.
        const std::string tag = "tag=" + std::to_string(c.gid);
        ASSERT_TRUE(peer.send("st1", "lgst", "cmd=read&gid=" + std::to_string(c.gid) + range, peer.context() + "&" + tag));
        ASSERT_TRUE(peer.waitFor(
            [&](const testsupport::PeerMessage& m) {
                // Only the part that ends the read carries eof=1, and it is in that part that an
                // error is looked for.
                return m.context.find(tag) != std::string::npos && m.data.find("eof=1") != std::string::npos;
            },
            std::chrono::seconds(60), &answer));
        EXPECT_EQ(answer.data.find("error=") != std::string::npos, c.error) << answer.data;
    }
    owner.CloseInner();
    owner.ReleaseInnerDevice();
}

// The device setting "datafilter" comes from the opened device's own options, also when another
// object of the library was made and dropped before it opened (the component registry makes one
// to learn the interfaces, with no owner).
TEST_F(DeviceTest, TheDeviceSettingDatafilterSwitchesTheAnalogFilterOff)
{
    for (const bool probe_first : {true, false}) {
        SCOPED_TRACE(probe_first ? "an ownerless object made and dropped first" : "the device alone");
        // Both rounds use the same folder and gid; without this the second would find the channel
        // and the points of the first.
        QDir(base).removeRecursively();
        QDir().mkpath(base + QStringLiteral("/storage"));
        test_owner owner;
        // The option is put into the owner's description before the device is created and opened,
        // so it is there when the device reads its settings.
        CharXCopy(owner.Describe().localOptions, "/datafilter=0", 79);
        ASSERT_TRUE(owner.CreateInner("lgst"));
        if (probe_first) {
            IUlvoUnknown* probe = nullptr;
            // The null third argument is the missing owner: this object has no description to read
            // options from, and must not spoil the setting for the device already created.
            ASSERT_TRUE(UlvoCreateInstance(CString("lgst"), ULVOIID{IID_IIUDeviceNumber}, nullptr, &probe, nullptr));
            ASSERT_NE(probe, nullptr);
            probe->Release();
            // A "destroyed" line left by the probe would end the wait at the bottom of the round
            // too early. The lock is released with this block, before the device opens and logs
            // through collect(), which takes the same lock.
            std::lock_guard guard(g_debug_lock);
            g_debug_lines.clear();
        }
        ASSERT_TRUE(owner.GetInner()->ContinueOpenDevice());
        ASSERT_TRUE(eventually([&] { return owner.executing >= 1; }, std::chrono::seconds(60)));
        {
            testsupport::ServicePointEntry entry("/server=127.0.0.1 /http=0 /cmd=0");
            testsupport::RouterPeer peer(entry.attacher(), "history", "st1");
            ASSERT_TRUE(peer.send("st1", "lgst", "cmd=create&gid=131077&type=A&name=a", peer.context()));
            ASSERT_TRUE(peer.send("st1", "lgst", "cmd=channels", peer.context()));
            // The channel must be listed before points are put into the ring, so that they have a
            // channel to go to.
            ASSERT_TRUE(peer.waitFor([](const testsupport::PeerMessage& m) { return m.body.find("gid=131077") != std::string::npos; },
                                     std::chrono::seconds(60)));
        }
        // Points on a straight line: the analog filter would keep two of them.
        std::vector<record> line;
        ring_op_list ops;
        ops.file(QStringLiteral("20260101000000"), 40 + 20000);
        for (int i = 0; i < 50; ++i) {
            // Value i at second i, 50 points in all, with no point off the line that a filter
            // would have to keep.
            line.push_back(analog(ticks(2026, 1, 1) + i * kSecond, float(i)));
            ops.write(131077, {line.back()});
        }
        ops.drain();
        ASSERT_TRUE(ring_write(base + QStringLiteral("/storage/proj/_buffer"), QByteArrayLiteral("proj"), ops));
        bool ok = false;
        // The folder name has the low word of the gid first: 131077 gives 5.2.
        const QJsonObject answer = read_with_python(base + QStringLiteral("/storage/proj/lgst/5.2"), &ok);
        ASSERT_TRUE(ok) << problems_of(answer);
        EXPECT_EQ(python_records(answer), line) << "with /datafilter=0 every point is kept";
        owner.CloseInner();
        owner.ReleaseInnerDevice();
        // The next round deletes the folder and reuses the names, so the old device has to be gone
        // by then. The lines are cleared afterwards, or its "destroyed" line would satisfy the
        // next round's wait at once.
        ASSERT_TRUE(eventually([&] { return debug_index("ulvo_device destroyed") >= 0; }, std::chrono::seconds(60)));
        std::lock_guard guard(g_debug_lock);
        g_debug_lines.clear();
    }
}
