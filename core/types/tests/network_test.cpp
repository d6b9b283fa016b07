/*
 * Tests the ping code in three steps: which texts count as an address, how received bytes are
 * judged, and a real echo to the loopback. The packets for the second step are built by hand with
 * small helpers, so it needs no socket. The real ping is skipped where the user may open no ICMP
 * socket.
 */
#include "core/types/network.h"

#include "core/types/icmp_p.h"
#include "core/types/tests/msgcapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace ulvo::icmp;

TEST(IpAddressTest, DottedDecimalOnly)
{
    // A zero alone is a valid part, but a leading zero is not: some parsers read "010" as octal 8,
    // so the text would name different hosts to different programs.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"0.0.0.0", true},        {"255.255.255.255", true}, {"192.168.1.10", true},   {"10.0.0.1", true},
        {"1.22.199.249", true},   {"256.1.1.1", false},      {"1.1.1.300", false},     {"1.1.1", false},
        {"1.1.1.1.1", false},     {" 1.1.1.1", false},       {"1.1.1.1 ", false},      {"1.1.1.1\n", false},
        {"1.1.1.1:80", false},    {"1..1.1", false},         {"", false},              {"0001.1.1.1", false},
        {"01.1.1.1", false},      {"1.1.1.010", false},      {"1.1.1.00", false},      {"+1.1.1.1", false},
        {"localhost", false},     {"1.1.1.1\t", false},      {"0x7f.0.0.1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidIpAddress(QString::fromLatin1(c.text)), c.valid);
    }
}

namespace {

// The result is in network byte order, so ipHeader can copy its bytes as they are. The text must
// be a valid address, or the result stays zero.
std::uint32_t ip(const char* text)
{
    in_addr a{};
    inet_pton(AF_INET, text, &a);
    return a.s_addr;
}

// An IPv4 header of protocol ICMP from `source` to `target`.
std::vector<std::uint8_t> ipHeader(std::uint32_t source, std::uint32_t target)
{
    std::vector<std::uint8_t> h(20, 0);
    // Version 4 and a header length of 5 words of 4 bytes, which matches the 20 bytes above.
    h[0] = 0x45;
    h[8] = 64;
    // Protocol number 1 is ICMP. The total length and the header's check sum stay zero.
    h[9] = 1;
    std::memcpy(&h[12], &source, 4);
    std::memcpy(&h[16], &target, 4);
    return h;
}

std::vector<std::uint8_t> operator+(std::vector<std::uint8_t> a, const std::vector<std::uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Turns a request into its answer by changing the type alone. Identifier, sequence and data stay,
// as in a real echo, and the check sum keeps the request's value.
std::vector<std::uint8_t> reply(const std::vector<std::uint8_t>& request)
{
    std::vector<std::uint8_t> r = request;
    r[0] = kEchoReply;
    return r;
}

// An ICMP error message of `type` quoting the request sent from `me` to `target`.
std::vector<std::uint8_t> error(std::uint8_t type, std::uint32_t me, std::uint32_t target,
                                const std::vector<std::uint8_t>& request)
{
    std::vector<std::uint8_t> e(8, 0);
    e[0] = type;
    e[1] = 1;
    // The quoted header names the original target, and the first 8 bytes of the request hold its
    // identifier and sequence. That is just enough to tell whose request failed.
    return e + ipHeader(me, target) + std::vector<std::uint8_t>(request.begin(), request.begin() + 8);
}

} // namespace

TEST(IcmpAnswerTest, RepliesAndErrorsAboutOurRequest)
{
    const std::uint32_t host = ip("192.0.2.7"), me = ip("192.0.2.1"), router = ip("192.0.2.254");
    const Request request{host, 0x1234, 0x0042, true};
    const auto ours = echoRequest(0x1234, 0x0042, "Check TCP connection", 20);
    // Differs from ours only in the sequence, 0x0043 against 0x0042, so a refusal can come from
    // nothing else.
    const auto theirs = echoRequest(0x1234, 0x0043, "Check TCP connection", 20);
    EXPECT_EQ(checksum(ours.data(), ours.size()), 0) << "a message with its check sum sums to zero";

    struct Case {
        const char* what;
        std::vector<std::uint8_t> packet;
        // True when the bytes start with the IP header, as a raw socket delivers them; the
        // datagram cases start at the ICMP header.
        bool withIp;
        // False for datagram sockets, where the system may put in an identifier of its own, so
        // only the sequence can be compared.
        bool checkId;
        Answer answer;
    };
    // A reply must come from the host itself, but an error may come from a router on the way. For
    // errors it is therefore the quoted target that must match: the router's error about host
    // counts, its error about router does not.
    const Case cases[] = {
        {"echo reply from the host", ipHeader(host, me) + reply(ours), true, true, Answer::Reply},
        {"reply to another request", ipHeader(host, me) + reply(theirs), true, true, Answer::None},
        {"reply from another host", ipHeader(router, me) + reply(ours), true, true, Answer::None},
        {"our own request looped back", ipHeader(me, host) + ours, true, true, Answer::None},
        {"host unreachable", ipHeader(router, me) + error(3, me, host, ours), true, true, Answer::Error},
        {"time exceeded", ipHeader(router, me) + error(11, me, host, ours), true, true, Answer::Error},
        {"unreachable about another request", ipHeader(router, me) + error(3, me, host, theirs), true, true,
         Answer::None},
        {"unreachable about another host", ipHeader(router, me) + error(3, me, router, ours), true, true, Answer::None},
        {"truncated", ipHeader(host, me), true, true, Answer::None},
        {"datagram reply", reply(ours), false, false, Answer::Reply},
        {"datagram reply, identifier set by the system", reply(echoRequest(0x9999, 0x0042, "x", 1)), false, false,
         Answer::Reply},
        {"datagram reply to another sequence", reply(theirs), false, false, Answer::None},
        {"datagram error", error(3, me, host, ours), false, false, Answer::Error},
        {"datagram too short", std::vector<std::uint8_t>(4, 0), false, false, Answer::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Request r = request;
        r.checkId = c.checkId;
        EXPECT_EQ(classify(c.packet.data(), c.packet.size(), c.withIp, r), c.answer);
    }
}

namespace {
bool canOpenIcmp()
{
    // Either kind is enough. Systems may allow datagram ICMP sockets to ordinary users, while raw
    // ones usually need extra rights.
    for (int type : {SOCK_DGRAM, SOCK_RAW}) {
        const int fd = ::socket(AF_INET, type, IPPROTO_ICMP);
        if (fd >= 0) {
            ::close(fd);
            return true;
        }
    }
    return false;
}
} // namespace

TEST(PingTest, LoopbackAnswers)
{
    if (!canOpenIcmp())
        GTEST_SKIP() << "this user may open no ICMP socket";
    EXPECT_TRUE(pingHost(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(pingHost(QStringLiteral("127.0.0.2")));
}

TEST(PingTest, TextsThatAreNoAddressSendNothing)
{
    // "127.1" and "0177.0.0.1" are loopback to looser parsers (octal 177 is 127), so a lax check
    // would send a ping and get an answer.
    for (const char* text : {"localhost", "", "127.0.0.1\n", "127.0.0.1 ", "0177.0.0.1", "127.1", "127.0.0.1:80"}) {
        SCOPED_TRACE(text);
        // A new capture for each text, so a message logged for an earlier one cannot satisfy the
        // check.
        MessageCapture log;
        EXPECT_FALSE(pingHost(QString::fromLatin1(text)));
        EXPECT_TRUE(log.anyContains(QStringLiteral("Not a dotted IPv4 address")));
    }
}
