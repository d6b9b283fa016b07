// The OPC DA stand-in's VARIANTs, wire frames and connection bounds.
#include "platform/opc/link_p.h"
#include "platform/opc/tests/simpeer.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

QCoreApplication& application()
{
    static int argc = 1;
    static char name[] = "opcda_tests";
    static char* argv[] = {name, nullptr};
    // QCoreApplication keeps a reference to argc and uses argv for its whole life, so both must be
    // static like the application itself.
    static QCoreApplication app(argc, argv);
    return app;
}

TEST(OpcVariant, CopiesDuplicateTextAndClearFreesIt)
{
    VARIANT a;
    VariantInit(&a);
    a.vt = VT_BSTR;
    a.bstrVal = SysAllocString(u"abc");
    _variant_t b(a);
    EXPECT_EQ(b.vt, VT_BSTR);
    // Each VARIANT must own its own string, or clearing one would leave the other with a freed
    // pointer.
    EXPECT_NE(b.bstrVal, a.bstrVal);
    EXPECT_EQ(std::u16string(b.bstrVal), u"abc");
    EXPECT_EQ(VariantClear(&a), S_OK);
    EXPECT_EQ(a.vt, VT_EMPTY);
    VARIANT bad;
    VariantInit(&bad);
    bad.vt = VT_ARRAY | VT_I4;
    EXPECT_EQ(VariantCopy(&a, &bad), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantClear(&bad), DISP_E_BADVARTYPE);
}

TEST(OpcWire, FramesArriveWhateverTheChunksAndBadLengthsEndTheStream)
{
    const QByteArray two = opcda::encodeFrame(QJsonObject{{"id", 1}}) + opcda::encodeFrame(QJsonObject{{"id", 2}});
    opcda::FrameReader reader;
    QList<QJsonObject> got;
    // Feeding one byte at a time splits both the length prefix and the body, so the reader has to
    // keep partial input between calls.
    for (char c : two)
        ASSERT_TRUE(reader.feed(&c, 1, [&](QJsonObject&& o) { got << o; }));
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[1].value("id").toInt(), 2);
    struct Case {
        QByteArray bytes;
        const char* why;
    };
    // The prefix is four bytes, lowest first: 03 00 00 00 announces the three bytes "abc". Sizes
    // are passed explicitly because the zeros would end a C string.
    for (const Case& c : {Case{QByteArray("\0\0\0\0", 4), "zero length"},
                          Case{QByteArray("\xff\xff\xff\x7f", 4), "beyond the bound"},
                          Case{QByteArray("\x03\0\0\0abc", 7), "no JSON"},
                          Case{QByteArray("\x02\0\0\0[]", 6), "not an object"}}) {
        opcda::FrameReader r;
        EXPECT_FALSE(r.feed(c.bytes.constData(), size_t(c.bytes.size()), [](QJsonObject&&) {})) << c.why;
    }
}

TEST(OpcWire, CallbackItemsAreCheckedFieldByField)
{
    auto items = [](const char* json) { return QJsonDocument::fromJson(json).array(); };
    opcda::CallbackItems good;
    // The failed second item carries no value, quality or time, and is still accepted.
    ASSERT_TRUE(opcda::decodeCallbackItems(items(R"([{"client":3,"hr":0,"vt":5,"v":1.5,"q":192,"t":"7"},{"client":4,"hr":-1073479673}])"), true, &good));
    EXPECT_EQ(good.clients, (std::vector<OPCHANDLE>{3, 4}));
    EXPECT_EQ(good.values[0].dblVal, 1.5);
    EXPECT_EQ(good.times[0].dwLowDateTime, 7u);
    EXPECT_EQ(good.errors[1], OPC_E_UNKNOWNITEMID);
    // In order: no client, no value, a quality above 16 bits, text for an integer type, and an
    // element that is not an object.
    for (const char* bad : {R"([{"hr":0,"vt":3,"v":1,"q":192,"t":"0"}])", R"([{"client":1,"hr":0,"vt":3,"q":192,"t":"0"}])",
                            R"([{"client":1,"hr":0,"vt":3,"v":1,"q":70000,"t":"0"}])", R"([{"client":1,"hr":0,"vt":3,"v":"x","q":1,"t":"0"}])",
                            R"([7])"}) {
        opcda::CallbackItems out;
        EXPECT_FALSE(opcda::decodeCallbackItems(items(bad), true, &out)) << bad;
    }
    // A type the wire does not carry becomes the item's error.
    opcda::CallbackItems odd;
    // 8195 is 8192 + 3, VT_ARRAY | VT_I4. Decoding still succeeds, so one such item does not cost
    // the rest of the batch.
    ASSERT_TRUE(opcda::decodeCallbackItems(items(R"([{"client":1,"hr":0,"vt":8195,"q":192,"t":"0"}])"), true, &odd));
    EXPECT_EQ(odd.errors[0], DISP_E_BADVARTYPE);
}

TEST(OpcLink, DeadAndSilentHostsAnswerWithinTheirBounds)
{
    application();
    opcsim::Server sim;
    ASSERT_NE(sim.port, 0);
    opcda::setPort(sim.port);
    opcda::setCallTimeout(300);
    HRESULT hr = S_OK;
    auto link = opcda::Link::open("localhost", &hr);
    ASSERT_TRUE(link);
    QJsonObject answer;
    EXPECT_EQ(link->call(QJsonObject{{"op", "classes"}, {"catid", "{63D5F432-CFE4-11D1-B2C8-0060083BA1FB}"}}, &answer), S_OK);
    sim.command("silent 1");
    EXPECT_EQ(link->call(QJsonObject{{"op", "status"}}, &answer), RPC_E_TIMEOUT_STANDIN);
    // A timeout ends the link: the next call reports the server as unavailable instead of waiting
    // again.
    EXPECT_EQ(link->call(QJsonObject{{"op", "status"}}, &answer), RPC_S_SERVER_UNAVAILABLE);
    sim.kill();
    EXPECT_FALSE(opcda::Link::open("localhost", &hr));
    EXPECT_EQ(hr, RPC_S_SERVER_UNAVAILABLE);
    EXPECT_FALSE(opcda::Link::open("no-such-host", &hr));
    opcda::setCallTimeout(5000);
}

} // namespace
