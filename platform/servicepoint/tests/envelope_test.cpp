// The envelope helpers and the broker record form.
#include "platform/servicepoint/envelope.h"
#include "platform/servicepoint/tests/hex.h"
#include "platform/servicepoint/wire.h"

#include <gtest/gtest.h>

using namespace servicepoint;

TEST(ServicePointEnvelope, QueryValuesAreFoundByExactName)
{
    struct Case {
        const char* text;
        const char* key;
        const char* value; // null: absent
    } cases[] = {
        {"?host=h1&service=rt_tyvela", "host", "h1"},
        {"host=h1&service=rt_tyvela&list=3", "host", "h1"},
        {"host=h1&service=rt_tyvela&list=3", "list", "3"},
        {"history&owner=12&rtid=7", "history", ""},
        {"history&owner=12&rtid=7", "owner", "12"},
        {"services=x&service=y", "service", "y"},
        {"a=1&&b=2", "b", "2"},
        {"a=x=y", "a", "x=y"},
        {"a=1", "b", nullptr},
        {"", "a", nullptr},
    };
    for (const Case& c : cases) {
        auto v = queryValue(c.text, c.key);
        if (c.value) {
            ASSERT_TRUE(v) << c.text << " / " << c.key;
            EXPECT_EQ(*v, c.value) << c.text;
        } else {
            EXPECT_FALSE(v) << c.text << " / " << c.key;
        }
    }
    EXPECT_EQ(withoutParam("?host=a&service=b&x=1", "service"), "?host=a&x=1");
}

TEST(ServicePointEnvelope, LoopEventsNameTheLoopServiceAndCarryTheirKeys)
{
    Message m = onConnectEvent("inst1", "10.0.0.1", 0, "broker 127.0.0.1:1: Connection refused");
    EXPECT_NE(m.context.find("loop"), std::string::npos);
    EXPECT_EQ(queryValue(m.context, "service"), "loop");
    EXPECT_EQ(queryValue(m.context, "host"), "inst1");
    std::string q = "?" + m.data;
    EXPECT_EQ(queryValue(q, "target"), "10.0.0.1");
    EXPECT_EQ(queryValue(q, "event"), "onconnect");
    EXPECT_EQ(queryValue(q, "result"), "0");
    EXPECT_EQ(queryValue(q, "error"), "broker 127.0.0.1:1: Connection refused");
    // A reason stays one value: a separator in it is escaped.
    m = onConnectEvent("inst1", "", 0, "a&b=c%\n");
    EXPECT_EQ(queryValue("?" + m.data, "error"), "a%26b=c%25%0A");

    m = onConnectEvent("inst1", "", 1, "");
    EXPECT_EQ(m.data, "event=onconnect&result=1");
    EXPECT_EQ(loopEvent("inst1", "srv", "netregister").data, "target=srv&event=netregister");
}

TEST(ServicePointEnvelope, AnAnswerGoesToTheAskerAndKeepsItsKeys)
{
    Message request{"ping=proj", "host=inst1&service=rt_tyvela&list=3&idx=-1", "", "", ""};
    auto a = answerTo(request, "serverconfig", "SyncRelay", "cmd=getSession&time=5");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "inst1");
    EXPECT_EQ(a->service, "rt_tyvela");
    EXPECT_EQ(a->data, "cmd=getSession&time=5");
    EXPECT_EQ(a->context, "?host=serverconfig&service=SyncRelay&list=3&idx=-1");

    request.context = "history&owner=1"; // no reply address
    EXPECT_FALSE(answerTo(request, "h", "s", "x"));
}

TEST(ServicePointEnvelope, PrefixRequestsAreAnsweredToTheirReturnAddressEndingWithHttpeof)
{
    Message request{"prefix=1&rethost=10.0.0.5&retpoint=rt_tyvela&object=1.2&vector=1",
                    "history&owner=77&rtid=3&guid=1.2", "", "", ""};
    auto pr = prefixRequest(request);
    ASSERT_TRUE(pr);
    Outgoing first = prefixAnswer(*pr, "vector=1&count=2&idx=0", "body", false);
    EXPECT_EQ(first.host, "10.0.0.5");
    EXPECT_EQ(first.service, "rt_tyvela");
    EXPECT_EQ(first.data, "vector=1&count=2&idx=0");
    EXPECT_EQ(first.context, "history&owner=77&rtid=3&guid=1.2&vector=1&count=2&idx=0");
    EXPECT_EQ(first.body, "body");
    Outgoing last = prefixAnswer(*pr, "vector=1&final=1&find=fail", "", true);
    EXPECT_EQ(last.context, "history&owner=77&rtid=3&guid=1.2&vector=1&final=1&find=fail&HTTPEOF");

    for (const char* data : {"prefix=10&rethost=a&retpoint=b", "cmd=x&prefix=1&rethost=a&retpoint=b",
                             "prefix=1&rethost=a", "prefix=1&retpoint=b"}) {
        request.data = data;
        EXPECT_FALSE(prefixRequest(request)) << data;
    }
}

TEST(ServicePointWire, RecordsCarryEveryByte)
{
    wire::Record r;
    r.message.data = sptest::bytes("q=\xC0\xE1\xE2\x00z");
    r.message.context = "?host=h\xC0&service=s";
    r.message.body = sptest::bytes("\x00\x01\xFF");
    r.message.fromHost = "host1";
    r.message.fromService = "svc";
    std::string bytes = wire::encode(r);
    ASSERT_EQ(bytes.size(), sizeof(wire::Header) + 5 + 3 + 7 + r.message.context.size() + 3);
    EXPECT_EQ(bytes.substr(0, 4), "SPM1"); // little-endian magic
    auto back = wire::decode(bytes.data(), bytes.size(), 1 << 20);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, wire::Kind::Message);
    EXPECT_EQ(back->message.data, r.message.data);
    EXPECT_EQ(back->message.context, r.message.context);
    EXPECT_EQ(back->message.body, r.message.body);
    EXPECT_EQ(back->message.fromHost, "host1");
    EXPECT_EQ(back->message.fromService, "svc");
}

TEST(ServicePointWire, MalformedRecordsAreRefused)
{
    wire::Record r;
    r.message.data = "abc";
    std::string good = wire::encode(r);
    auto with = [&](std::size_t at, unsigned char v) {
        std::string b = good;
        b[at] = static_cast<char>(v);
        return b;
    };
    struct Case {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"short header", good.substr(0, 20)},
        {"truncated text", good.substr(0, good.size() - 1)},
        {"trailing byte", good + "x"},
        {"bad magic", with(0, 'X')},
        {"bad version", with(4, 9)},
        {"bad kind", with(5, 0)},
        {"length past the end", with(16, 200)},
        {"huge length", with(19, 0xFF)},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(wire::decode(c.bytes.data(), c.bytes.size(), 1 << 20)) << c.what;
    // Larger than the bound.
    r.message.body.assign(100, 'x');
    std::string big = wire::encode(r);
    EXPECT_FALSE(wire::decode(big.data(), big.size(), 50));
    EXPECT_TRUE(wire::decode(big.data(), big.size(), 103));
}

TEST(ServicePointWire, TopicsEncodeNamesAndIgnoreTheCaseOfHosts)
{
    EXPECT_EQ(wire::messageTopic("ServerConfig", "rt_tyvela"), "servicepoint/serverconfig/rt_tyvela");
    EXPECT_EQ(wire::messageTopic("10.0.0.1", "a/b+#"), "servicepoint/10.0.0.1/a%2Fb%2B%23");
    EXPECT_EQ(wire::hostKey("\xC0\xC1\xA8Z"), "\xE0\xE1\xB8z");
    std::string t = wire::messageTopic("\xCF\xF0\xEE\xE5\xEA\xF2", "svc 1");
    auto a = wire::parseMessageTopic(t);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->hostKey, "\xEF\xF0\xEE\xE5\xEA\xF2");
    EXPECT_EQ(a->service, "svc 1");
    for (const char* bad : {"servicepoint/h", "servicepoint/h/s/x", "other/h/s", "servicepoint/h/%4", "servicepoint/h/%zz",
                            "servicepoint//s", "servicepoint/h/a b"})
        EXPECT_FALSE(wire::parseMessageTopic(bad)) << bad;
}
