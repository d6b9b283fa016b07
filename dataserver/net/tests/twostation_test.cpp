// Two data servers in two processes on loopback (dataserver_net_station): station 2, the
// configuration server, and station 3. They link to each other, mirror each other's parameter
// lists, subscribe each other's parameters and pass values both ways; station 3 is killed and
// started again on its store, and the link comes back with every committed record.
#include "platform/servicepoint/tests/testing.h"
#include "platform/win/time.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <unistd.h>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// The station host, built beside this test program.
std::string hostProgram()
{
    char path[4096] = {};
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    std::string self(path, n > 0 ? static_cast<std::size_t>(n) : 0);
    return self.substr(0, self.find_last_of('/') + 1) + "dataserver_net_station";
}

// One station process and what it said.
class Station {
public:
    Station(std::string folder, unsigned station, int port, unsigned farStation, int farPort)
        : m_folder(std::move(folder)), m_station(station), m_port(port), m_farStation(farStation), m_farPort(farPort)
    {
        Start();
    }
    void Start()
    {
        m_child = std::make_unique<sptest::Child>(
            hostProgram(),
            std::vector<std::string>{m_folder, std::to_string(m_station), std::to_string(m_port), std::to_string(m_farStation),
                                     std::to_string(m_farPort), "2"});
        std::string line;
        m_ready = Until([](const std::string& l) { return l == "ready"; }, line, 30s);
    }
    void Kill() { m_child->kill(SIGKILL); }
    bool Ready() const { return m_ready; }

    // Sends a command and reads until a line starting with `until`; the lines read before it.
    std::vector<std::string> Ask(const std::string& command, const std::string& until)
    {
        m_child->writeLine(command);
        std::vector<std::string> lines;
        std::string line;
        while (m_child->readLine(line, 20s)) {
            Note(line);
            if (line.rfind(until, 0) == 0)
                return lines;
            lines.push_back(line);
        }
        return lines;
    }
    // The parameters as "S.N NAME".
    std::set<std::string> Parameters()
    {
        std::set<std::string> out;
        for (const std::string& line : Ask("params", "end"))
            if (line.rfind("param ", 0) == 0)
                out.insert(line.substr(6));
        return out;
    }
    // "link UP REGISTERED READY/ENTRIES NODES" of the outgoing link.
    std::string Link()
    {
        for (const std::string& line : Ask("links", "clients"))
            if (line.rfind("link ", 0) == 0)
                return line;
        return {};
    }
    // Whether a "value S.N V S" line came (now or before).
    bool Saw(const std::string& value) { return m_values.count(value) != 0; }
    // Reads the lines that come within the time.
    void Drain(std::chrono::milliseconds limit = 100ms)
    {
        std::string line;
        while (m_child->readLine(line, limit))
            Note(line);
    }

private:
    template <class F>
    bool Until(F match, std::string& line, std::chrono::milliseconds limit)
    {
        while (m_child->readLine(line, limit)) {
            Note(line);
            if (match(line))
                return true;
        }
        return false;
    }
    void Note(const std::string& line)
    {
        if (line.rfind("value ", 0) == 0)
            m_values.insert(line.substr(6));
    }

    std::string m_folder;
    unsigned m_station;
    int m_port;
    unsigned m_farStation;
    int m_farPort;
    std::unique_ptr<sptest::Child> m_child;
    bool m_ready = false;
    std::set<std::string> m_values;
};

bool contains(const std::set<std::string>& set, const std::string& item) { return set.count(item) != 0; }

class TwoStationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keep-alive every 0.4 s, silence after 2.5 s, reconnect after 0.5 s.
        ::setenv("ULVO_TIME_SCALE", "20", 1);
        // Two picks of the system can name the same free port: station 3 could not listen then,
        // and station 2's link would reach station 2 itself.
        const int portA = sptest::freePort();
        int portB = sptest::freePort();
        for (int i = 0; i < 100 && portB == portA; ++i)
            portB = sptest::freePort();
        ASSERT_NE(portA, portB);
        // Each test's stations keep their stores in folders of their own.
        const std::string folder = testenv::root() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        a = std::make_unique<Station>(folder + "/station2", 2, portA, 3, portB);
        b = std::make_unique<Station>(folder + "/station3", 3, portB, 2, portA);
        ASSERT_TRUE(a->Ready());
        ASSERT_TRUE(b->Ready());
    }
    void TearDown() override
    {
        b.reset();
        a.reset();
        ::unsetenv("ULVO_TIME_SCALE");
    }
    // Whether station 2's node of the far parameter has its link's proxy.
    bool Proxied(const std::string& gid)
    {
        const std::vector<std::string> lines = a->Ask("netproxy " + gid, "end");
        return !lines.empty() && lines.back() == "netproxy " + gid + " yes";
    }
    // Asks `what` until `done` holds for it (a generous time).
    template <class F>
    static bool Eventually(F done)
    {
        return testsupport::eventually(done, 60s);
    }

    std::unique_ptr<Station> a, b;
};

} // namespace

TEST_F(TwoStationTest, TwoStationsLinkMirrorTheirListsAndPassValuesBothWays)
{
    a->Ask("add 1 alpha", "added");
    b->Ask("add 1 beta", "added");
    b->Ask("add 2 delta", "added");

    // Each side mirrors the other's parameters; station 3's link to the configuration server also
    // mirrors its stations, interface devices and user groups.
    EXPECT_TRUE(Eventually([&] {
        auto p = a->Parameters();
        return contains(p, "3.1 beta") && contains(p, "3.2 delta");
    }));
    EXPECT_TRUE(Eventually([&] { return contains(b->Parameters(), "2.1 alpha"); }));
    EXPECT_TRUE(Eventually([&] { return b->Link().find(" 4/4 ") != std::string::npos; })) << b->Link();
    EXPECT_TRUE(Eventually([&] { return a->Link().find(" 1/1 ") != std::string::npos; })) << a->Link();

    // Each subscribes the other's parameter; values pass both ways, and a write to a far parameter
    // reaches its owner.
    a->Ask("watch 3.1 2", "watching");
    b->Ask("watch 2.1 2", "watching");
    b->Ask("watch 3.1 2", "watching");
    EXPECT_TRUE(Eventually([&] {
        b->Ask("fire 3.1 42.5", "fired");
        a->Drain();
        return a->Saw("3.1 42.5 1");
    })) << "a value of station 3 reaches station 2";
    EXPECT_TRUE(Eventually([&] {
        a->Ask("fire 2.1 7.25", "fired");
        b->Drain();
        return b->Saw("2.1 7.25 1");
    })) << "a value of station 2 reaches station 3";
    a->Ask("write 3.1 99", "written");
    EXPECT_TRUE(Eventually([&] {
        b->Drain();
        return b->Saw("3.1 99 1");
    })) << "a write of station 2 to station 3's parameter reaches station 3";

    // A change of a record travels to the mirror.
    b->Ask("rename 3.2 epsilon", "renamed");
    EXPECT_TRUE(Eventually([&] { return contains(a->Parameters(), "3.2 epsilon"); }));
}

// The link carries the records of a far station's string parameters but not their values: its
// events are 14 bytes whose value word holds a text of the sending process, which names nothing in
// another one. Such texts reach other stations only through the synchronisation service.
TEST_F(TwoStationTest, AFarStringParameterIsMirroredButGetsNoProxyOnTheLink)
{
    b->Ask("add 1 level", "added");
    b->Ask("addtext 2 note", "added");
    EXPECT_TRUE(Eventually([&] {
        auto p = a->Parameters();
        return contains(p, "3.1 level") && contains(p, "3.2 note");
    })) << "station 2 mirrors both records";
    a->Ask("watch 3.1 2", "watching");
    a->Ask("watch 3.2 2", "watching");
    EXPECT_TRUE(Eventually([&] { return Proxied("3.1"); })) << "the analog parameter is subscribed over the link";
    EXPECT_TRUE(Eventually([&] {
        b->Ask("fire 3.1 5.5", "fired");
        a->Drain();
        return a->Saw("3.1 5.5 1");
    }));
    // By now the link has served every watched node. The record listed is not yet bound to its
    // node in the runtime at once (that happens on a thread of its own): a proxy made in between,
    // while the link could not know the parameter's type, goes once the record reaches the node.
    EXPECT_TRUE(Eventually([&] { return !Proxied("3.2"); })) << "the string parameter has no proxy";
}

// A proxy made before the link knew that a parameter is a string one goes when it learns it: a
// parameter wanted before its record was mirrored, and an analog parameter whose owner makes it a
// string parameter.
TEST_F(TwoStationTest, AFarParameterLosesItsProxyWhenItsRecordTurnsOutAString)
{
    a->Ask("watch 3.5 2", "watching");
    b->Ask("add 1 level", "added");
    ASSERT_TRUE(Eventually([&] { return contains(a->Parameters(), "3.1 level"); }));
    a->Ask("watch 3.1 2", "watching");
    ASSERT_TRUE(Eventually([&] { return Proxied("3.5") && Proxied("3.1"); }))
        << "both are subscribed over the link while their type is not known or not string";
    ASSERT_TRUE(Eventually([&] {
        b->Ask("fire 3.1 5.5", "fired");
        a->Drain();
        return a->Saw("3.1 5.5 1");
    }));

    b->Ask("addtext 5 late", "added");
    EXPECT_TRUE(Eventually([&] { return contains(a->Parameters(), "3.5 late"); }));
    EXPECT_TRUE(Eventually([&] { return !Proxied("3.5"); })) << "the record came as a string parameter's";

    EXPECT_EQ(b->Ask("retype 3.1 text", "retyped"), std::vector<std::string>{});
    EXPECT_TRUE(Eventually([&] { return !Proxied("3.1"); })) << "the record became a string parameter's";
}

TEST_F(TwoStationTest, AKilledStationComesBackWithItsRecordsAndTheLinkReturns)
{
    b->Ask("add 1 beta", "added");
    b->Ask("add 2 delta", "added");
    b->Ask("rename 3.2 gamma", "renamed");
    a->Ask("watch 3.1 2", "watching");
    ASSERT_TRUE(Eventually([&] {
        b->Ask("fire 3.1 1.5", "fired");
        a->Drain();
        return a->Saw("3.1 1.5 1");
    }));
    ASSERT_TRUE(Eventually([&] { return contains(a->Parameters(), "3.2 gamma"); }));

    b->Kill();
    EXPECT_TRUE(Eventually([&] { return a->Link().rfind("link 0", 0) == 0; })) << "station 2 sees the link go";
    EXPECT_TRUE(Eventually([&] {
        a->Drain();
        return a->Saw("3.1 1.5 0");
    })) << "the far value loses its state with its source";

    const auto killed = std::chrono::steady_clock::now();
    b->Start();
    ASSERT_TRUE(b->Ready());
    auto kept = b->Parameters();
    EXPECT_TRUE(contains(kept, "3.1 beta")) << "committed records survive the kill";
    EXPECT_TRUE(contains(kept, "3.2 gamma"));
    EXPECT_TRUE(Eventually([&] { return a->Link().rfind("link 1 1", 0) == 0; })) << "the link comes back";
    const auto relinked = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - killed);
    RecordProperty("relinked_ms", static_cast<int>(relinked.count()));
    EXPECT_TRUE(contains(a->Parameters(), "3.2 gamma"));
    // The subscription of station 2 is opened again by itself.
    EXPECT_TRUE(Eventually([&] {
        b->Ask("fire 3.1 2.5", "fired");
        a->Drain();
        return a->Saw("3.1 2.5 1");
    }));
}
