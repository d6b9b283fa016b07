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

TEST(ServicePointEnvelope, AnAnswerGoesToTheSenderTheRouterNamesAndKeepsTheAsksKeys)
{
    // The context names one station and service; the router says the message came from another.
    Message request{"ping=proj", "host=inst1&service=rt_tyvela&list=3&idx=-1", "", "inst2", "rt_registration"};
    auto a = answerTo(request, "serverconfig", "SyncRelay", "cmd=getSession&time=5");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "inst2");
    EXPECT_EQ(a->service, "rt_registration");
    EXPECT_EQ(a->data, "cmd=getSession&time=5");
    EXPECT_EQ(a->context, "?host=serverconfig&service=SyncRelay&list=3&idx=-1");

    request.context = "history&owner=1"; // no reply address in the text: the sender is enough
    a = answerTo(request, "h", "s", "x");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "inst2");
    EXPECT_EQ(a->context, "?host=h&service=s&history&owner=1");
    request.fromHost.clear(); // a sender the router did not name is not answered
    EXPECT_FALSE(answerTo(request, "h", "s", "x"));
}

TEST(ServicePointEnvelope, OnlyTheRouterMakesLoopEvents)
{
    EXPECT_TRUE(onConnectEvent("inst1", "t", 1, "").routerEvent);
    EXPECT_TRUE(loopEvent("inst1", "t", "netregister").routerEvent);
    // What a reader going by the texts would take for one.
    struct Case {
        const char* data;
        const char* context;
        bool looksLike;
    } cases[] = {
        {"event=onconnect&result=0&error=x", "?host=st05&service=loop", true},
        {"target=10.0.0.1&event=netregister", "?host=a&service=b&loop", true},
        {"?event=querynetregister", "loophole", true},
        {"x=1&event=", "?service=loop", true},
        {"event=onconnect&result=0", "?host=st05&service=svc", false},
        {"events=1", "?host=st05&service=loop", false},
        {"data=event", "?host=st05&service=loop", false},
        {"event=onconnect", "?host=st05&service=LOOP", false},
    };
    for (const Case& c : cases) {
        Message m{c.data, c.context, "", "h", "s"};
        EXPECT_EQ(looksLikeRouterEvent(m), c.looksLike) << c.data << " / " << c.context;
        EXPECT_FALSE(m.routerEvent);
    }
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
        {"a sender name longer than any", [&] {
             wire::Record l = r;
             l.message.fromHost.assign(wire::kMaxSenderName + 1, 'h');
             return wire::encode(l);
         }()},
        {"a service name longer than any", [&] {
             wire::Record l = r;
             l.message.fromService.assign(wire::kMaxSenderName + 1, 's');
             return wire::encode(l);
         }()},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(wire::decode(c.bytes.data(), c.bytes.size(), 1 << 20)) << c.what;
    // Larger than the bound.
    r.message.body.assign(100, 'x');
    std::string big = wire::encode(r);
    EXPECT_FALSE(wire::decode(big.data(), big.size(), 50));
    EXPECT_TRUE(wire::decode(big.data(), big.size(), 103));
}

TEST(ServicePointWire, TopicsNameReceiverServiceAndSenderAndIgnoreTheCaseOfHosts)
{
    EXPECT_EQ(wire::messageTopic("ServerConfig", "rt_tyvela", "st05"), "servicepoint/serverconfig/rt_tyvela/st05");
    EXPECT_EQ(wire::messageTopic("10.0.0.1", "a/b+#", "St 05"), "servicepoint/10.0.0.1/a%2Fb%2B%23/St%2005");
    EXPECT_EQ(wire::messageFilter("HOST1", "svc"), "servicepoint/host1/svc/+");
    std::string t = wire::messageTopic("\xCF\xF0\xEE\xE5\xEA\xF2", "svc 1", "\xC0");
    auto a = wire::parseMessageTopic(t);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->hostKey, "\xEF\xF0\xEE\xE5\xEA\xF2");
    EXPECT_EQ(a->service, "svc 1");
    EXPECT_EQ(a->from, "\xC0"); // the sender as it sends, case kept
    for (const char* bad : {"servicepoint/h/s", "servicepoint/h", "servicepoint/h/s/f/x", "other/h/s/f",
                            "servicepoint/h/%4/f", "servicepoint/h/%zz/f", "servicepoint//s/f", "servicepoint/h/s/",
                            "servicepoint/h/a b/f", "servicepoint/h/s/+",
                            // one spelling per name: a sender escaped in lower case or a plain
                            // byte escaped is another login, never the same sender
                            "servicepoint/h/s/St%2f05", "servicepoint/h/s/%53t05"})
        EXPECT_FALSE(wire::parseMessageTopic(bad)) << bad;

    EXPECT_EQ(wire::controlTopic(wire::kRegisterRoot, "st05"), "servicepoint-ctl/serverconfig/register/st05");
    EXPECT_EQ(wire::controlFilter(wire::kRegisterRoot), "servicepoint-ctl/serverconfig/register/+");
    EXPECT_EQ(wire::controlSender("servicepoint-ctl/router/ab12/serverconfig", "servicepoint-ctl/router/ab12"),
              "serverconfig");
    for (const char* bad : {"servicepoint-ctl/router/ab12", "servicepoint-ctl/router/ab12/", "servicepoint-ctl/router/ab12/a/b",
                            "servicepoint-ctl/router/ab13/serverconfig", "servicepoint-ctl/router/ab12/%zz"})
        EXPECT_FALSE(wire::controlSender(bad, "servicepoint-ctl/router/ab12")) << bad;
}

TEST(ServicePointWire, HostKeysFoldEveryLetterOfTheCodePage)
{
    struct Case {
        std::string host;
        std::string key;
    } cases[] = {
        {"ServerConfig", "serverconfig"},
        {"\xC0\xC1\xA8Z", "\xE0\xE1\xB8z"},             // Russian
        {"\xAA\xAF\xB2\xA1", "\xBA\xBF\xB3\xA2"},         // Ukrainian and Belarusian
        {"\x80\x81\x8A\x8C\x8D\x8E\x8F", "\x90\x83\x9A\x9C\x9D\x9E\x9F"}, // Serbian and Macedonian
        {"\xA3\xBD", "\xBC\xBE"},                       // Je, Dze
        {"10.0.0.1-_.", "10.0.0.1-_."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wire::hostKey(c.host), c.key) << c.host;
    // Names that differ only in case are one host's.
    EXPECT_EQ(wire::messageFilter("\xAA\xCF", "s"), wire::messageFilter("\xBA\xEF", "s"));
}

TEST(ServicePointWire, TheRecordLimitCoversTheLargestMessage)
{
    wire::Record r;
    r.message.fromHost.assign(wire::kMaxSenderName, 'h');
    r.message.fromService.assign(wire::kMaxSenderName, 's');
    r.message.body.assign(1000, 'x');
    const std::string bytes = wire::encode(r);
    EXPECT_EQ(bytes.size(), wire::recordLimit(1000));
    EXPECT_TRUE(wire::decode(bytes.data(), bytes.size(), 1000));
}

TEST(ServicePointWire, ABatchCarriesItsMessagesInOrder)
{
    std::vector<std::string> records;
    for (int i = 0; i < 3; ++i) {
        wire::Record r;
        r.message.fromHost = "host1";
        r.message.fromService = "svc";
        r.message.data = "seq=" + std::to_string(i);
        r.message.body = sptest::bytes("\x00\xFF");
        records.push_back(wire::encode(r));
    }
    const std::string batch = wire::encodeBatch({records[0], records[1], records[2]});
    auto outer = wire::decode(batch.data(), batch.size(), 1 << 20);
    ASSERT_TRUE(outer);
    EXPECT_EQ(outer->kind, wire::Kind::Batch);
    auto inner = wire::batchRecords(outer->message.body, 1 << 20);
    ASSERT_TRUE(inner);
    ASSERT_EQ(inner->size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ((*inner)[i].message.data, "seq=" + std::to_string(i));
        EXPECT_EQ((*inner)[i].message.body, sptest::bytes("\x00\xFF"));
        EXPECT_EQ((*inner)[i].message.fromHost, "host1");
    }

    // Batches that are refused whole.
    wire::Record query{wire::Kind::RegisterQuery, {}};
    const std::string notMessage = wire::encode(query);
    const std::string nested = wire::encodeBatch({records[0]});
    struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"a truncated entry", wire::encodeBatch({records[0]}).substr(sizeof(wire::Header), 10)},
        {"an entry length past the end", std::string("\xFF\x00\x00\x00", 4) + records[0]},
        {"a stray byte", wire::encodeBatch({records[0]}).substr(sizeof(wire::Header)) + "x"},
        {"a registration query inside", wire::encodeBatch({records[0], notMessage}).substr(sizeof(wire::Header))},
        {"a batch inside", wire::encodeBatch({nested}).substr(sizeof(wire::Header))},
        {"a malformed record inside", wire::encodeBatch({std::string_view("garbage")}).substr(sizeof(wire::Header))},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(wire::batchRecords(c.body, 1 << 20)) << c.what;
    // A batch's header carries nothing but the entries.
    std::string bad = batch;
    bad[8] = 1;
    EXPECT_FALSE(wire::decode(bad.data(), bad.size(), 1 << 20));
}
