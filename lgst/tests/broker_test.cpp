// The device lgst in this process (station "st05", project "proj") and a second station
// ("host2", service "asker") in a process of its own, through a Mosquitto broker the test starts
// on a free loopback port: reads, channel lists and sessions are answered to the real sender;
// channel changes from the other station are refused.
#include "core/types/stringconvert.h"
#include "lgst/tests/lgst_testing.h"
#include "platform/servicepoint/tests/hex.h"
#include "platform/servicepoint/tests/testing.h"
#include "platform/win/cmdline.h"
#include "runtime/components/components.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/support/routerpeer.h"
#include "tests/support/servicepointentry.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <deque>

using namespace lgsttest;
using namespace std::chrono_literals;
using testsupport::eventually;

namespace {

constexpr std::uint32_t kGid = 131077;

class owner_double : public CUlvoComDevice {
public:
    owner_double() : CUlvoComDevice(Flavor::Core) {}
    void NtfOwner_Executing() override { ++executing; }
    std::atomic<int> executing{0};
};

struct answer {
    std::string data, context, body, sender_host;
};

// The other station's messages as its output reports them. Its output interleaves the answers
// that reach it (printed by its receiving thread) with the outcome of each send, so an answer may
// come before the "SENT" of the request that caused it: lines read while waiting for the outcome
// are kept for answers_until.
class far_station {
public:
    explicit far_station(std::unique_ptr<sptest::Child> child) : m_child(std::move(child)) {}
    bool send(const std::string& data, const std::string& context)
    {
        using sptest::toHex;
        if (!m_child->writeLine("send " + toHex("st05") + " " + toHex("lgst") + " " + toHex(data) + " "
                                + toHex(context.empty() ? std::string("-") : context) + " -"))
            return false;
        const auto until = std::chrono::steady_clock::now() + 60s;
        std::string line;
        while (std::chrono::steady_clock::now() < until && m_child->readLine(line, 60s)) {
            if (line == "SENT" || line == "REFUSED")
                return line == "SENT";
            m_early.push_back(line);
        }
        return false;
    }
    // Answers until one whose data satisfies `last`. The far station's own router tells its
    // services about its registration in the network from time to time ("loop" events of host2):
    // those are no answers.
    bool answers_until(const std::function<bool(const answer&)>& last, std::vector<answer>& out)
    {
        const auto until = std::chrono::steady_clock::now() + 120s;
        std::string line;
        while (std::chrono::steady_clock::now() < until && next_line(line)) {
            if (line.rfind("MSG asker ", 0) != 0)
                continue;
            std::istringstream words(line.substr(10));
            std::string d, c, b, h, s;
            words >> d >> c >> b >> h >> s;
            answer a{sptest::fromHex(d), sptest::fromHex(c), sptest::fromHex(b), sptest::fromHex(h)};
            if (a.sender_host.empty() && a.data.empty())
                continue;
            if (a.sender_host == "host2" && sptest::fromHex(s) == "loop")
                continue;
            out.push_back(a);
            if (last(a))
                return true;
        }
        return false;
    }

private:
    bool next_line(std::string& line)
    {
        if (m_early.empty())
            return m_child->readLine(line, 60s);
        line = m_early.front();
        m_early.pop_front();
        return true;
    }
    std::unique_ptr<sptest::Child> m_child;
    std::deque<std::string> m_early;
};

// The project's folders, the same for every test of the process: the runtime reads them from the
// command line once.
QString project_base()
{
    static const QString base = [] {
        const QString dir =
            QFileInfo(QString::fromStdString(testenv::root())).absolutePath() + QStringLiteral("/brokerproject");
        const std::string line = "lgsttest /pathinstance=" + dir.toStdString() + " /pathstorage=" + dir.toStdString()
                                 + "/storage /project=proj /nameinst=st05 /station=5 /serverhost=10.0.0.1";
        win::setCommandLine(line.c_str());
        return dir;
    }();
    return base;
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class BrokerTest : public storage_test {
protected:
    void SetUp() override
    {
        storage_test::SetUp();
        base = project_base();
        QDir(base).removeRecursively();
        QDir().mkpath(base + QStringLiteral("/storage/proj/_buffer"));
        ASSERT_TRUE(testsupport::clearStationSettings());
        ASSERT_TRUE(testsupport::useBroker(broker.port(), broker.passwordFile()));
        ASSERT_TRUE(broker.start());
        UlvoRegister("lgst");
    }
    void TearDown() override
    {
        EXPECT_TRUE(testsupport::clearStationSettings());
        storage_test::TearDown();
    }
    std::unique_ptr<far_station> start_far_station()
    {
        auto child = std::make_unique<sptest::Child>(
            SERVICEPOINT_STATION, std::vector<std::string>{"--options", "/server=10.0.0.1 /http=0 /cmd=0 /nameinst=host2",
                                                           "--wait-broker", "--service", "asker"});
        std::string line;
        if (child->pid() <= 0 || !child->readUntil([](const std::string& l) { return l == "READY"; }, line, 60s))
            return nullptr;
        return std::make_unique<far_station>(std::move(child));
    }
    QString base;
    sptest::Broker broker;
};

} // namespace

TEST_F(BrokerTest, AnotherStationReadsThroughTheBrokerAndCannotChangeChannels)
{
    owner_double owner;
    // Closed and released however the test ends, so that a failed step leaves no device running.
    struct closing {
        owner_double& owner;
        ~closing()
        {
            owner.CloseInner();
            owner.ReleaseInnerDevice();
        }
    } close_at_end{owner};
    ASSERT_TRUE(owner.OpenInner("lgst"));
    ASSERT_TRUE(eventually([&] { return owner.executing >= 1; }, 60s));
    auto far = start_far_station();
    ASSERT_TRUE(far);

    // The channel comes from this station; the other one's create is refused.
    testsupport::ServicePointEntry entry("/server=10.0.0.1 /http=0 /cmd=0");
    testsupport::RouterPeer local(entry.attacher(), "history", "st05");
    const std::string name = "\xc4\xe0\xe2\xeb\xe5\xed\xe8\xe5"; // "Давление"
    ASSERT_TRUE(local.send("st05", "lgst", "cmd=create&gid=131077&type=L&duplication=1&name=" + name, local.context()));
    ASSERT_TRUE(far->send("cmd=create&gid=131078&type=L&name=x", "host=st05&service=history"));
    ASSERT_TRUE(local.send("st05", "lgst", "cmd=channels", local.context()));
    ASSERT_TRUE(local.waitFor([](const testsupport::PeerMessage& m) { return has(m.body, "gid=131077"); }, 60s))
        << "the channel exists before the ring brings its points";

    // Points through the ring, then read by the far station with a forged reply address.
    ring_op_list ops;
    ops.file(QStringLiteral("20260101000000"), 40 + 100000);
    std::vector<record> expected;
    for (int i = 0; i < 300; ++i) {
        const record r = analog(ticks(2026, 1, 1) + i * kSecond, float(i));
        ops.write(kGid, {r});
        expected.push_back(r);
    }
    ops.drain();
    ASSERT_TRUE(ring_write(base + QStringLiteral("/storage/proj/_buffer"), QByteArrayLiteral("proj"), ops));

    std::vector<answer> got;
    ASSERT_TRUE(far->send(QStringLiteral("cmd=read&gid=%1&from=%2&to=%3")
                              .arg(kGid)
                              .arg(request_time(ticks(2026, 1, 1)), request_time(ticks(2026, 1, 2)))
                              .toStdString(),
                          "host=elsewhere&service=nobody&tag=1"));
    ASSERT_TRUE(far->answers_until([](const answer& a) { return has(a.data, "eof=1"); }, got));
    std::vector<record> read;
    int eofs = 0;
    for (const answer& a : got) {
        EXPECT_EQ(a.sender_host, "st05");
        EXPECT_TRUE(has(a.context, "tag=1")) << "the asker's context keys come back";
        EXPECT_FALSE(has(a.context, "elsewhere")) << a.context;
        if (has(a.data, "eof=1"))
            ++eofs;
        if (has(a.data, "p_id=")) {
            EXPECT_TRUE(has(a.data, "p_size=")) << a.data;
            const auto r = records_of(a.body);
            read.insert(read.end(), r.begin(), r.end());
        }
    }
    EXPECT_EQ(eofs, 1);
    EXPECT_EQ(read, expected);

    // Thinned to one point every 10 s.
    got.clear();
    ASSERT_TRUE(far->send(QStringLiteral("cmd=read&gid=%1&from=%2&to=%3&freq=%4")
                              .arg(kGid)
                              .arg(request_time(ticks(2026, 1, 1)), request_time(ticks(2026, 1, 2)))
                              .arg(10 * kSecond)
                              .toStdString(),
                          "host=st05&service=lgst"));
    ASSERT_TRUE(far->answers_until([](const answer& a) { return has(a.data, "eof=1"); }, got));
    std::vector<record> thinned;
    for (const answer& a : got)
        if (has(a.data, "p_id=")) {
            const auto r = records_of(a.body);
            thinned.insert(thinned.end(), r.begin(), r.end());
        }
    std::vector<record> every_tenth;
    for (std::size_t i = 0; i < expected.size(); i += 10)
        every_tenth.push_back(expected[i]);
    EXPECT_EQ(thinned, every_tenth);

    got.clear();
    ASSERT_TRUE(far->send("cmd=channels", "host=st05&service=lgst"));
    ASSERT_TRUE(far->answers_until([](const answer& a) { return has(a.data, "answer=channels"); }, got));
    EXPECT_TRUE(has(got.back().body, "gid=131077&gid_txt=5.2&name=" + name)) << "Windows-1251 names";
    EXPECT_FALSE(has(got.back().body, "131078")) << "the far station's create was refused";

    got.clear();
    ASSERT_TRUE(far->send("cmd=session", ""));
    ASSERT_TRUE(far->answers_until([](const answer& a) { return has(a.data, "time="); }, got));
    EXPECT_TRUE(has(got.back().data, "eof=1"));
}
