// The HTTP face: one per station, answering under "/servicepoint".
#include "platform/servicepoint/router.h"
#include "platform/servicepoint/tests/testing.h"
#include "tests/support/routerpeer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace servicepoint;
using namespace sptest;

namespace {

Settings withHttp(const std::string& instance, int port)
{
    Settings s;
    s.instanceName = instance;
    s.httpPort = port;
    s.httpAddress = "127.0.0.1";
    s.registerIntervalMs = 60000;
    return s;
}

// The options in `extra` go before the URL. --max-time bounds a server that never answers, so the
// test then fails after 20 seconds instead of hanging.
std::string curl(int port, const std::string& path, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> args = {"-s", "--max-time", "20"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.push_back("http://127.0.0.1:" + std::to_string(port) + path);
    return runAndRead("/usr/bin/curl", args);
}

} // namespace

TEST(ServicePointHttp, AnswersUnderServicepoint)
{
    int port = freePort();
    Router r(withHttp("host1", port));
    testsupport::RouterPeer peer(r, "rt_tyvela", "host1");
    // The router's constructor may return before the port is open, so no request goes out until
    // httpServing() says so.
    ASSERT_TRUE(waitUntil([&] { return r.httpServing(); }));

    std::string page = curl(port, "/servicepoint");
    // rfind with start position 0 can match only at the very beginning, so this checks how the
    // page starts, not merely what it contains.
    EXPECT_EQ(page.rfind("servicepoint\n", 0), 0u) << page;
    EXPECT_NE(page.find("router host1"), std::string::npos) << page;
    EXPECT_NE(page.find("client rt_tyvela"), std::string::npos) << page;

    // A trailing slash or a query still names the page, while a longer path or the bare root does
    // not. POST to the right path gives 405, not 404, and -I sends a HEAD request.
    struct Case {
        std::string path;
        std::vector<std::string> extra;
        const char* code;
    } cases[] = {
        {"/servicepoint", {}, "200"},
        {"/servicepoint/", {}, "200"},
        {"/servicepoint?x=1", {}, "200"},
        {"/", {}, "404"},
        {"/servicepoint/other", {}, "404"},
        {"/servicepoint", {"-X", "POST", "-d", "a=1"}, "405"},
        {"/servicepoint", {"-I"}, "200"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> extra = c.extra;
        // The body goes to /dev/null and -w prints the status, so the output compared with `code`
        // is just the three digits.
        extra.insert(extra.end(), {"-o", "/dev/null", "-w", "%{http_code}"});
        EXPECT_EQ(curl(port, c.path, extra), c.code) << c.path;
    }
}

TEST(ServicePointHttp, TheFirstRouterOfTheStationServesItTheOthersGoOn)
{
    int port = freePort();
    // Held by pointer because the test ends this router while the second one lives on.
    auto first = std::make_unique<Router>(withHttp("host1", port));
    ASSERT_TRUE(waitUntil([&] { return first->httpServing(); }));
    Router second(withHttp("host1", port));
    // Attaching must work although the second router could not get the port.
    testsupport::RouterPeer peer(second, "svc", "host1");
    EXPECT_TRUE(peer.attached());
    EXPECT_FALSE(second.httpServing());
    // The page shows the routers of the serving process.
    EXPECT_NE(curl(port, "/servicepoint").find("router host1"), std::string::npos);

    // When the holder ends, another router takes the port over.
    first.reset();
    // The second router takes the port in its own time, so the test polls for up to 30 seconds.
    EXPECT_TRUE(waitUntil([&] { return second.httpServing(); }, 30s));
    // "svc" is attached to the second router only, so its name on the page proves which router
    // answers now.
    EXPECT_NE(curl(port, "/servicepoint").find("client svc"), std::string::npos);
}

namespace {

// A TCP connection to `address`:`port` that sends nothing; -1 when it cannot be made.
int connectTo(const std::string& address, int port)
{
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    ::inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    // A failed socket() ends here too: connect on -1 fails and the result is -1.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The server closed the connection (false while it is open).
bool closedByServer(int fd)
{
    // With a timeout of 0 poll only looks: no event means that the connection is still open and
    // quiet.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return false;
    char c;
    // 0 is an orderly close and -1 an error such as a reset. A byte from the server counts as
    // open, and is consumed by this check.
    return ::recv(fd, &c, 1, MSG_DONTWAIT) <= 0;
}

} // namespace

TEST(ServicePointHttp, ByDefaultOnlyThisMachineSeesIt)
{
    EXPECT_EQ(Settings{}.httpAddress, "127.0.0.1");
    int port = freePort();
    Settings s = withHttp("host1", port);
    // withHttp sets the address itself, so the default is put back to test what a router does
    // without being told.
    s.httpAddress = Settings{}.httpAddress;
    Router r(s);
    ASSERT_TRUE(waitUntil([&] { return r.httpServing(); }));
    EXPECT_EQ(curl(port, "/servicepoint").rfind("servicepoint\n", 0), 0u);
    // The machine's other addresses find nothing there.
    for (const std::string& address : localAddresses()) {
        if (address.rfind("127.", 0) == 0)
            continue;
        int fd = connectTo(address, port);
        EXPECT_LT(fd, 0) << address;
        if (fd >= 0)
            ::close(fd);
    }
}

TEST(ServicePointHttp, IdleConnectionsDoNotLockOutARequest)
{
    int port = freePort();
    Router r(withHttp("host1", port));
    ASSERT_TRUE(waitUntil([&] { return r.httpServing(); }));
    // More idle connections than the face keeps, held open.
    std::vector<int> idle;
    // The descriptors are kept in order of connecting, so front() is the oldest and back() the
    // newest.
    for (int i = 0; i < 40; ++i) {
        int fd = connectTo("127.0.0.1", port);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(curl(port, "/servicepoint", {"-o", "/dev/null", "-w", "%{http_code}"}), "200") << i;
    // The oldest idle ones gave way; the newest are still open.
    EXPECT_TRUE(waitUntil([&] { return closedByServer(idle.front()); }));
    // Checked after the three requests, which also needed places: even they must not have cost the
    // newest idle connection its own.
    EXPECT_FALSE(closedByServer(idle.back()));
    for (int fd : idle)
        ::close(fd);
}
