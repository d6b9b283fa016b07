// Storage servers in processes of their own, with the storage proxy on UDP: a Python client reads
// every segment of a vault, hostile datagrams are dropped and counted, and a copy vault in one
// process is filled from the primary vault in another through both processes' proxies.
#include "platform/servicepoint/tests/testing.h"
#include "tests/support/storage/runprogram.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <filesystem>
#include <map>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The low word is written first in names, so this gid is the vault "1.1", the file the last test
// looks for under the copy's root.
constexpr unsigned kGid = 0x00010001;
constexpr long long kStart = 133000000000000000LL; // in 2022
// Times count in units of 100 ns, so ten million of them make the second.
constexpr long long kStep = 10000000LL;            // a second

// Binding to port 0 lets the kernel pick a port that is not in use, and getsockname tells which
// one it was. The socket is closed before the return so that the server process can bind the same
// port itself.
unsigned freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Goes in as the size of the buffer and comes back as the size written, so it must be set
    // before the call.
    socklen_t n = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A storage server process (ulvo_storage_server serve) and its command lines.
class Server {
public:
    // Starts the process and blocks until its first line arrives, for at most 60 seconds. A server
    // that fails to start is not reported here: ready() stays false, and each test has to assert
    // it before sending commands.
    Server(const std::string& name, std::vector<std::string> extra)
    {
        m_Root = testenv::root() + "/" + name;
        std::filesystem::create_directories(m_Root);
        std::vector<std::string> args{"serve", "--root", m_Root};
        args.insert(args.end(), extra.begin(), extra.end());
        m_Child = std::make_unique<sptest::Child>(ULVO_STORAGE_SERVER, args);
        std::string line;
        m_Ready = m_Child->readLine(line, 60s) && line == "ready";
    }
    bool ready() const { return m_Ready; }
    // One line goes out and one line is read back, so it fits only commands that answer with
    // exactly one line. A timeout has no sign of its own; callers find it by comparing the answer
    // with the text they expect.
    std::string command(const std::string& line)
    {
        m_Child->writeLine(line);
        std::string answer;
        m_Child->readLine(answer, 120s);
        return answer;
    }
    // Every "event <time> <value>" line of a vault read through the server.
    std::vector<std::string> dump(unsigned gid)
    {
        m_Child->writeLine("dump " + std::to_string(gid));
        std::vector<std::string> events;
        std::string line;
        // The closing "end" is consumed here but not returned; left in the pipe it would be taken
        // for the answer to the next command. A timeout ends the loop as well, with the lines read
        // so far, which is why the test checks the number of events first.
        while (m_Child->readLine(line, 120s) && line != "end")
            events.push_back(line);
        return events;
    }
    // Splits an answer such as "stats truncated=4 oversized=3" into a map from counter name to
    // value. The first word is read and dropped because it is not a pair.
    std::map<std::string, unsigned long long> stats()
    {
        std::istringstream in(command("stats"));
        std::map<std::string, unsigned long long> out;
        std::string item;
        in >> item; // "stats"
        while (in >> item) {
            const auto eq = item.find('=');
            // A word with no number after the "=" makes stoull throw, so an answer of another form
            // fails the test and is not counted as zero.
            out[item.substr(0, eq)] = std::stoull(item.substr(eq + 1));
        }
        return out;
    }
    const std::string& root() const { return m_Root; }

private:
    std::string m_Root;
    std::unique_ptr<sptest::Child> m_Child;
    bool m_Ready = false;
};

// Returns the script's exit status, which the tests compare with 0, and leaves what it printed in
// output for the checks on the text.
int wireClient(const std::vector<std::string>& args, std::string& output)
{
    std::vector<std::string> argv{"/usr/bin/python3", std::string(STOREPROXY_TEST_SOURCE_DIR) + "/wireclient.py"};
    argv.insert(argv.end(), args.begin(), args.end());
    return teststorage::runProgram(argv, &output);
}

// Keeps the lines that begin with "event " and drops the rest of the client's output, such as its
// segment count. Searching backwards from position 0 can match only at the start of a line.
std::vector<std::string> eventLines(const std::string& output)
{
    std::vector<std::string> out;
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("event ", 0) == 0)
            out.push_back(line);
    return out;
}

TEST(StoreProxyProcessTest, APythonClientReadsEverySegmentOfAVault)
{
    const unsigned port = freeUdpPort();
    Server server("python_reader", {"--number", "1", "--port", std::to_string(port), "--per", "100"});
    ASSERT_TRUE(server.ready());
    // The arguments are gid, number of events, time of the first event and step between events.
    ASSERT_EQ(server.command("insert " + std::to_string(kGid) + " 1234 " + std::to_string(kStart) + " " +
                             std::to_string(kStep)),
              "ok");
    std::string output;
    ASSERT_EQ(wireClient({"walk", "--port", std::to_string(port), "--gid", std::to_string(kGid)}, output), 0) << output;
    const auto events = eventLines(output);
    // On failure only the last 500 characters are shown, since the whole output has more than a
    // thousand lines.
    ASSERT_EQ(events.size(), 1234u) << output.substr(output.size() > 500 ? output.size() - 500 : 0);
    for (unsigned i = 0; i < events.size(); ++i) {
        // Values count from 1 while i counts from 0: the first line is "event 133000000000000000 1
        // 1" and the second "event 133000000010000000 2 1".
        const std::string expected = "event " + std::to_string(kStart + (long long)(i)*kStep) + " " + std::to_string(i + 1) + " 1";
        ASSERT_EQ(events[i], expected) << i;
    }
    // Twelve full segments hold 1200 events and a thirteenth holds the other 34.
    EXPECT_NE(output.find("segments 13"), std::string::npos) << "1234 events, 100 a segment";
    // A vault that is not there: answered, with nothing.
    ASSERT_EQ(wireClient({"get", "--port", std::to_string(port), "--gid", "99"}, output), 0);
    EXPECT_NE(output.find("answer 0 0 0"), std::string::npos) << output;
}

TEST(StoreProxyProcessTest, HostileDatagramsAreDroppedAndCountedAndTheProxyGoesOn)
{
    const unsigned port = freeUdpPort();
    Server server("hostile", {"--number", "1", "--port", std::to_string(port)});
    ASSERT_TRUE(server.ready());
    ASSERT_EQ(server.command("insert " + std::to_string(kGid) + " 50 " + std::to_string(kStart) + " " + std::to_string(kStep)),
              "ok");
    // The checks below compare differences from this reading, so whatever the server counted
    // before the datagrams does not matter.
    const auto before = server.stats();
    std::string output;
    for (const char* kind : {"truncated", "oversized", "badkind", "badmagic", "flood"})
        ASSERT_EQ(wireClient({"hostile", "--port", std::to_string(port), "--kind", kind}, output), 0) << kind << output;
    // From an address of no registered description: never answered.
    ASSERT_EQ(wireClient({"hostile", "--port", std::to_string(port), "--kind", "stranger", "--bind", "127.0.0.2"}, output), 0);
    EXPECT_NE(output.find("unanswered"), std::string::npos) << output;
    // Still serving.
    ASSERT_EQ(wireClient({"get", "--port", std::to_string(port), "--want", std::to_string(kStart)}, output), 0);
    EXPECT_NE(output.find("answer 1 " + std::to_string(kStart) + " 50"), std::string::npos) << output;
    const auto after = server.stats();
    // These are lower limits because UDP may lose datagrams even on loopback. The fixed values
    // further down are for counters where the exact number matters.
    EXPECT_GE(after.at("truncated") - before.at("truncated"), 4u) << "the empty datagram may not arrive at all";
    EXPECT_GE(after.at("oversized") - before.at("oversized"), 3u);
    EXPECT_GE(after.at("badkind") - before.at("badkind"), 5u);
    EXPECT_GE(after.at("malformed") - before.at("malformed"), 2u);
    EXPECT_GE(after.at("unasked") - before.at("unasked"), 250u) << "the flood of unasked fragments (some may be lost)";
    EXPECT_EQ(after.at("strangers") - before.at("strangers"), 1u);
    EXPECT_EQ(after.at("fragments"), before.at("fragments")) << "nothing unasked was buffered";
}

TEST(StoreProxyProcessTest, TwoProcessesFillACopyVaultFromAPrimaryThroughTwoProxies)
{
    const unsigned portA = freeUdpPort();
    const unsigned portB = freeUdpPort();
    Server primary("primary", {"--number", "1", "--port", std::to_string(portA), "--per", "50"});
    ASSERT_TRUE(primary.ready());
    // The copy knows the primary as storage 1 on portA, and the same port serves as the
    // configuration storage's. The primary is started first so that it is already listening when
    // the copy comes up.
    Server copy("copy", {"--number", "2", "--port", std::to_string(portB), "--copy", "--source",
                         "1:" + std::to_string(portA), "--config-port", std::to_string(portA)});
    ASSERT_TRUE(copy.ready());
    ASSERT_EQ(primary.command("insert " + std::to_string(kGid) + " 777 " + std::to_string(kStart) + " " +
                              std::to_string(kStep)),
              "ok");
    const auto source = primary.dump(kGid);
    ASSERT_EQ(source.size(), 777u);
    // Nothing was inserted into the copy by a command, so this read is what makes it fetch the
    // events from the primary.
    const auto mirrored = copy.dump(kGid);
    EXPECT_EQ(mirrored, source) << "the copy holds what the primary holds";
    const std::string counters = copy.command("counters");
    // Needed for the next check, which would also pass if the answer had no "inserts=" in it at
    // all.
    EXPECT_NE(counters.find("inserts="), std::string::npos);
    EXPECT_EQ(counters.find("inserts=0 "), std::string::npos) << counters;
    EXPECT_EQ(primary.command("counters").find("requests=0 "), std::string::npos);
    // The copy's files, read by the independent reader.
    std::string output;
    const int status = teststorage::runProgram(
        {"/usr/bin/python3", std::string(EVENTVAULT_TEST_SOURCE_DIR) + "/vaultfiles.py", "check", copy.root() + "/1.1", "--copy"},
        &output);
    EXPECT_EQ(status, 0) << output;
    // Read a second time: the segments are the copy's own now.
    EXPECT_EQ(copy.dump(kGid), source);
}

} // namespace
