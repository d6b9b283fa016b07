// The JSON forms of parameters, folders and value events, and the 13-byte binary record, over
// records of the real data server's station.
#include "core/model/describefolder.h"
#include "core/types/valueevent.h"
#include "web/jsonforms.h"
#include "web/tests/realstation.h"
#include "web/tests/rttesting.h"
#include "web/tests/webtesting.h"

#include <QJsonDocument>
#include <QtEndian>

#include <cstring>
#include <optional>

using namespace rttesting;

namespace {

// Compact output has no whitespace and QJsonObject keeps its keys sorted, so the expected texts
// below list keys alphabetically whatever order the code inserts them in.
QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }
QByteArray compact(const QJsonArray& array) { return QJsonDocument(array).toJson(QJsonDocument::Compact); }

// Every test gets its own station, so records added by one test are not there in the next. The
// optional puts off building it until SetUp, after application() has run, and lets TearDown
// destroy it at a fixed point. A fatal failure in SetUp makes the framework skip the test body.
struct JsonFormsTest : ::testing::Test {
    void SetUp() override
    {
        webtesting::application();
        station.emplace();
        ASSERT_TRUE(station->ok()) << station->reason();
    }
    void TearDown() override { station.reset(); }
    std::optional<RealStation> station;
};

} // namespace

TEST_F(JsonFormsTest, ParametersOfEveryKindHaveTheirKeys)
{
    // The second argument is the parent, and 0xFFFFFFFF stands for none, so this folder is at the
    // top.
    addFolder(7, 0xFFFFFFFF, "Boiler");
    addParameter(1, DescribeParameter::Type::Analog, QStringLiteral("Boiler/Temp"), 7, [](DescribeParameter& p) {
        p.setUnits(QStringLiteral("°C"));
        // The property object is a local that is never handed back, yet its values show up in the
        // expected JSON: setters on it reach the parameter itself.
        PropertyAnalogParameter analog = p.propertyAnalog();
        analog.setPrecision(2);
        analog.setMinViewport(-10);
        analog.setMaxViewport(150);
        analog.setBorderH(90);
        // Only this border is both set and activated, which gives [null,90,null,null]: the second
        // place holds the number and the other three stay null.
        analog.setActivedBorderH(true);
    });
    addParameter(2, DescribeParameter::Type::Discrete, QStringLiteral("Pump"), 0xFFFFFFFF, [](DescribeParameter& p) {
        PropertyDiscreteParameter discrete = p.propertyDiscrete();
        // Each item becomes a pair of name and state code, in the order given here: Normal is
        // written as 1 and Emergency as 5.
        discrete.setItems({{QStringLiteral("Off"), StateObject(StateObject::Normal)},
                           {QStringLiteral("On"), StateObject(StateObject::Emergency)}});
    });
    // A discrete parameter with no states at all gives an empty list.
    addParameter(3, DescribeParameter::Type::Discrete, QStringLiteral("Empty"), 0xFFFFFFFF,
                 [](DescribeParameter& p) { p.propertyDiscrete().setCount(0); });
    addParameter(4, DescribeParameter::Type::String, QStringLiteral("Text"));
    addParameter(5, DescribeParameter::Type::Outflow, QStringLiteral("Flow"));

    // The store gives a parameter without a short name its identifier as one.
    EXPECT_EQ(compact(describeParameterToJson(DescribeParameter::find(GID_Par(kStation, 1)))).toStdString(),
              QByteArray(R"({"analog":{"borders":[null,90,null,null],"max":150,"min":-10,"precision":2},)"
                         R"("enable":true,"folder":7,"gid":"1.1","name":"Boiler/Temp","shortName":"1.1","source":"",)"
                         R"("type":"Analog","units":"°C"})").toStdString());
    EXPECT_EQ(compact(describeParameterToJson(DescribeParameter::find(GID_Par(kStation, 2))).value("logic").toArray()),
              QByteArray(R"([["Off",1],["On",5]])"));
    EXPECT_EQ(describeParameterToJson(DescribeParameter::find(GID_Par(kStation, 3))).value("logic").toArray(), QJsonArray());
    const QJsonObject text = describeParameterToJson(DescribeParameter::find(GID_Par(kStation, 4)));
    EXPECT_EQ(text.value("string").toObject(), QJsonObject());
    EXPECT_FALSE(text.contains("analog"));
    EXPECT_EQ(describeParameterToJson(DescribeParameter::find(GID_Par(kStation, 5))).value("outflow").toObject(),
              QJsonObject());
}

TEST_F(JsonFormsTest, AHandleWithoutIdentifierStillHasEveryCommonKey)
{
    // A default-made handle refers to no record, but the conversion must still return a complete
    // object.
    const QJsonObject json = describeParameterToJson(DescribeParameter());
    // isNull() is false for a missing key, whose value is undefined, so this also proves that
    // "gid" is present and holds an explicit null.
    EXPECT_TRUE(json.value("gid").isNull());
    for (const char* key : {"name", "shortName", "units", "folder", "enable", "type", "source"})
        EXPECT_TRUE(json.contains(key)) << key;
    // The placeholder for an unknown parameter is an analog record without identifier.
    const QJsonObject null = describeParameterToJson(DescribeParameter::getNullAnalogDescribe());
    EXPECT_TRUE(null.contains("analog"));
}

TEST_F(JsonFormsTest, FoldersGiveIdNameAndParent)
{
    // The parent is added before its child. A top folder's parent is written as the unsigned
    // number 4294967295, not as -1 or null.
    addFolder(3, 0xFFFFFFFF, "Top");
    addFolder(4, 3, "Child");
    EXPECT_EQ(compact(folderToJson(DescribeFolder::find(GID_Folder(4)))), QByteArray(R"({"id":4,"name":"Child","parent":3})"));
    EXPECT_EQ(compact(folderToJson(DescribeFolder::find(GID_Folder(3)))), QByteArray(R"({"id":3,"name":"Top","parent":4294967295})"));
}

TEST_F(JsonFormsTest, ValuesOfEveryKindAndTheEmptyOne)
{
    // The odd 123 milliseconds would be lost if the time were cut to seconds on the way.
    const TimeUlvo time = TimeUlvo::fromMSecsSinceEpoch(1700000000123);
    struct Case {
        QVariant value;
        const char* object;
        const char* array;
    };
    // The array form is time, value, state. 4294967295 doesn't fit a signed 32-bit integer, so a
    // conversion through int would show here. An identifier becomes its dotted text, and an empty
    // value becomes null while keeping its time and state.
    const Case cases[] = {
        {QVariant(1.5), R"({"state":5,"time":1700000000123,"value":1.5})", "[1700000000123,1.5,5]"},
        {QVariant(4294967295u), R"({"state":5,"time":1700000000123,"value":4294967295})", "[1700000000123,4294967295,5]"},
        {QVariant(QByteArray("abc")), R"({"state":5,"time":1700000000123,"value":"abc"})", R"([1700000000123,"abc",5])"},
        {GID_Par(kStation, 9).toVariant(), R"({"state":5,"time":1700000000123,"value":"1.9"})", R"([1700000000123,"1.9",5])"},
        {QVariant(), R"({"state":5,"time":1700000000123,"value":null})", "[1700000000123,null,5]"},
    };
    // 0x45 is 0x40 + 5: the low five bits give the 5 expected in both forms, and the 0x40 flag is
    // dropped.
    for (const Case& c : cases) {
        // Flags above the five code bits are not part of the state.
        const ValueEvent event(c.value, time, StateObject(CStateObject(std::uint8_t(0x45))));
        EXPECT_EQ(compact(valueEventToJson(event)), QByteArray(c.object));
        EXPECT_EQ(compact(valueEventToJsonArray(event)), QByteArray(c.array));
    }
}

// The history answer is written event by event into one buffer; it must be the text the array of
// arrays gives, for every kind of value and state.
TEST_F(JsonFormsTest, HistoriesWrittenDirectlyAreTheArraysText)
{
    const auto at = [](qint64 ms) { return TimeUlvo::fromMSecsSinceEpoch(ms); };
    const auto state = [](std::uint8_t code) { return StateObject(CStateObject(code)); };
    // The cases aim at where hand-written text could differ: no events at all, a fraction without
    // a finite decimal form, negative zero, an exponent, state bytes with high bits set, times at
    // and before the epoch, characters that need escaping, a lone surrogate that has no valid
    // UTF-8 form, a null string and an identifier made without arguments.
    const QVector<QVector<ValueEvent>> histories = {
        {},
        {ValueEvent(QVariant(21.25), at(1700000000000), state(0))},
        {ValueEvent(QVariant(1.0 / 3.0), at(1700000000000), state(1)),
         ValueEvent(QVariant(-0.0), at(1700000000100), state(0x45)),
         ValueEvent(QVariant(1e20), at(1700000000200), state(0xFF)),
         ValueEvent(QVariant(), at(1700000000300), state(17))},
        {ValueEvent(QVariant(0u), at(0), state(2)), ValueEvent(QVariant(4294967295u), at(1), state(3)),
         ValueEvent(QVariant(7u), at(-1000), state(31))},
        {ValueEvent(QVariant(QByteArray("plain")), at(1700000000000), state(4)),
         ValueEvent(QVariant(QString::fromUtf8("кавычка \" и \\ \n\t\x01 €")), at(1700000000001), state(5)),
         ValueEvent(QVariant(QString(QChar(0xd800))), at(1700000000002), state(6)),
         ValueEvent(QVariant(QString()), at(1700000000003), state(7))},
        {ValueEvent(GID_Par(kStation, 9).toVariant(), at(1700000000000), state(8)),
         ValueEvent(GID_Par().toVariant(), at(1700000000000), state(9))},
    };
    for (const QVector<ValueEvent>& history : histories) {
        QJsonArray arrays;
        QByteArray direct = "[";
        for (const ValueEvent& event : history) {
            arrays.append(valueEventToJsonArray(event));
            // The buffer starts as "[", so a size above 1 means an event is already written and a
            // separator is due. appendValueEventArray adds only the event's own array, leaving
            // commas and outer brackets to the caller.
            if (direct.size() > 1)
                direct.append(',');
            appendValueEventArray(direct, event);
        }
        direct.append(']');
        EXPECT_EQ(direct, compact(arrays)) << history.size() << " events";
    }
}

// Analog values are written without Qt's number formatting: across the whole range of a float's
// values (tiny, huge, fractions, the plain and exponent forms' border), the text stays Qt's.
TEST_F(JsonFormsTest, AnalogHistoriesOfEveryMagnitudeAreTheArraysText)
{
    // The fixed start makes every run test the same values.
    std::uint32_t bits = 12345;
    // 3.4e38f is close to the largest finite float, and 1e-38f lies below the smallest normal one.
    QVector<float> values = {0.0001f, 0.001f, 1e-5f, 1.5e-5f, 0.1f, 0.5f, -0.25f, 1e7f, 123456.789f, 3.4e38f, 1e-38f};
    for (int i = 0; i < 20000; ++i) {
        bits = bits * 1664525u + 1013904223u; // every bit pattern alike, so every exponent
        float value = 0;
        // Copying the bytes reinterprets them without breaking aliasing rules. About one pattern
        // in 256 is an infinity or NaN, which JSON can't write as a number; the two texts must
        // agree there too.
        std::memcpy(&value, &bits, sizeof value);
        values.append(value);
        // The remainder is made an int before subtracting, as unsigned arithmetic would wrap below
        // zero. The range is -1000 to 999.999: a remainder of 978750 gives -21250, then -21.25.
        values.append(float(int(bits % 2000000) - 1000000) / 1000.0f); // a plant's readings
    }
    QJsonArray arrays;
    QByteArray direct = "[";
    qint64 ms = 1700000000000;
    for (const float value : qAsConst(values)) {
        // Widening to double is exact, so 0.1f arrives as about 0.10000000149 rather than 0.1, and
        // the text must carry those digits.
        const ValueEvent event(QVariant(double(value)), TimeUlvo::fromMSecsSinceEpoch(ms++),
                               StateObject(CStateObject(std::uint8_t(1))));
        arrays.append(valueEventToJsonArray(event));
        if (direct.size() > 1)
            direct.append(',');
        appendValueEventArray(direct, event);
    }
    direct.append(']');
    const QByteArray expected = compact(arrays);
    int at = 0;
    while (at < direct.size() && at < expected.size() && direct.at(at) == expected.at(at))
        ++at;
    // With some 40,000 events, printing both texts would be useless, so only 80 bytes around the
    // first difference are shown. Near the start mid() clips the window: at byte 10 it begins at 0
    // and holds 50 bytes.
    EXPECT_TRUE(direct == expected) << "first difference at byte " << at << ": "
                                    << direct.mid(at - 40, 80).constData() << " instead of "
                                    << expected.mid(at - 40, 80).constData();
}

TEST_F(JsonFormsTest, TheBinaryRecordIsThirteenLittleEndianBytes)
{
    CValueEvent event;
    event.m_Time.m_Ticks = TimeUlvo::fromMSecsSinceEpoch(1700000000123).value();
    event.SetFloat(2.5f);
    // 0xE4 is 0xE0 + 4, so the record's last byte must be 4, without the three high bits.
    event.m_State = CStateObject(std::uint8_t(0xE4));
    QByteArray out;
    webrecords::appendRecord(out, event);
    // Fatal on purpose, since the reads below go up to offset 12. The layout is 8 bytes of time, 4
    // of value and 1 of state.
    ASSERT_EQ(out.size(), 13);
    double ms = 0;
    // The time is stored as a double of milliseconds, so its bytes are first put in host order as
    // an integer and then copied into a double. Whole numbers below 2^53 are exact in a double,
    // which allows the plain equality check.
    const quint64 bits = qFromLittleEndian<quint64>(out.constData());
    std::memcpy(&ms, &bits, sizeof ms);
    EXPECT_EQ(ms, 1700000000123.0);
    // Comparing bit patterns checks the stored float exactly: 2.5f is 0x40200000, stored as 00 00
    // 20 40.
    EXPECT_EQ(qFromLittleEndian<quint32>(out.constData() + 8), std::bit_cast<quint32>(2.5f));
    EXPECT_EQ(quint8(out.at(12)), 4);
}
