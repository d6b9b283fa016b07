// Value events: the value word of a runtime event read by the record's kind, the way back to the
// runtime's form, and controller values as text.
#include "core/model/describecomplex.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/model/tests/modelfixture.h"
#include "core/types/stringconvert.h"
#include "core/types/tests/msgcapture.h"
#include "core/types/valueevent.h"
#include "core/types/vectoreventptr.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using modeltest::cp1251;

// One fixed tick count serves all events here, so times compare exactly and a single tick more
// makes a different event.
constexpr qint64 kTime = 133000000000000000LL;

// Builds the model records that tell a ValueEvent how to read or write its value word. The type
// given to parameter() or input() decides the form; the number tells apart records made in the
// same test.
class ValueEventTest : public modeltest::ModelTest {
protected:
    DescribeParameter parameter(std::uint32_t type, std::uint16_t number = 1)
    {
        return DescribeParameter(addParameter(0, number, "p", type));
    }
    DescribeInput input(DescribeInput::Type type, const char* extType, const char* extAddress = "", std::uint16_t number = 1)
    {
        // Inputs are placed under complex 1 and module 1, which the first call adds; later calls
        // add just the input. GoogleTest creates a new fixture for each test, so the flag starts
        // as false again and no hardware carries over.
        if (!hardware_) {
            addComplex(1);
            addModule(1, 1);
            hardware_ = true;
        }
        CDescribeOfInput* record = addInput(1, 1, number);
        // The cast goes through int, so it holds only while DescribeInput::Type and EInterface
        // give the same numbers to the same kinds.
        record->type = static_cast<EInterface>(static_cast<int>(type));
        // Copies at most one character fewer than the field holds, so the last byte stays as
        // addInput left it.
        std::strncpy(record->extType, extType, sizeof record->extType - 1);
        record->SetExtAddress(extAddress);
        return DescribeInput(record);
    }

private:
    bool hardware_ = false;
};

float wordFloat(const CValueEvent& e) { return e.GetFloat(); }

// The same word field is read in four ways: as a float for analog, as an unsigned number for
// discrete, as a packed GID_Par for outflow and as the id of a registered text for string
// parameters.
TEST_F(ValueEventTest, ReadsTheValueWordByTheParameterType)
{
    CValueEvent analog(kTime, 0, 1);
    // 2.5 has an exact float form, so widening it to the double in the variant loses nothing and
    // the comparison below can be exact.
    analog.SetFloat(2.5f);
    const ValueEvent a(analog, parameter(CDescribeOfParameter::TypeAnalog, 1));
    EXPECT_TRUE(a.isAnalog());
    EXPECT_EQ(a.data(), QVariant(2.5));
    EXPECT_EQ(a.time(), TimeUlvo(kTime));

    const ValueEvent d(CValueEvent(kTime, 5, 1), parameter(CDescribeOfParameter::TypeDiscrete, 2));
    EXPECT_TRUE(d.isDiscrete());
    EXPECT_EQ(d.data(), QVariant(5u));
    EXPECT_EQ(d.dataString(), "5");

    const ValueEvent o(CValueEvent(kTime, GID_Par(3, 7).toUINT(), 1), parameter(CDescribeOfParameter::TypeOutflow, 3));
    EXPECT_TRUE(o.isOutflow());
    EXPECT_EQ(o.dataOutflow(), GID_Par(3, 7));

    const QByteArray text = cp1251("Привет");
    const DWORD id = CValueEvent::RegisterText(text.constData());
    const ValueEvent s(CValueEvent(kTime, id, 1), parameter(CDescribeOfParameter::TypeString, 4));
    // The text is withdrawn before the event is read. The checks below therefore pass only if the
    // constructor has taken its own copy of the bytes.
    CValueEvent::UnregisterText(id);
    EXPECT_TRUE(s.isString());
    // The stored bytes stay in Windows-1251, while data() hands them out decoded as a QString.
    EXPECT_EQ(s.dataByteArray(), text);
    EXPECT_EQ(s.data(), QVariant(QString::fromUtf8("Привет")));
}

TEST_F(ValueEventTest, StringWordsThatNameNoTextBecomeMarkers)
{
    const DescribeParameter p = parameter(CDescribeOfParameter::TypeString);
    EXPECT_EQ(ValueEvent(CValueEvent(kTime, 0, 1), p).dataString(), "NullPointerString");

    // Capturing starts after the zero word, so the line looked for below can come only from the
    // word that names no text.
    MessageCapture capture;
    // A word from another process or a file names nothing here: never read as an address.
    EXPECT_EQ(ValueEvent(CValueEvent(kTime, 0x7654321u, 1), p).dataString(), "BadPointerString");
    EXPECT_TRUE(capture.anyContains("BadPointerString"));
}

TEST_F(ValueEventTest, InputsModulesAndComplexesHaveTheirForms)
{
    // One float word serves all four inputs. Just the chosen form is checked, since these bits
    // read as a discrete number would have no useful meaning.
    CValueEvent word(kTime, 0, 1);
    word.SetFloat(1.5f);
    struct Case {
        DescribeInput::Type type;
        bool analog;
    } cases[] = {
        {DescribeInput::Type::AnalogInput, true},
        {DescribeInput::Type::AnalogOutput, true},
        {DescribeInput::Type::DiscreteInput, false},
        {DescribeInput::Type::DiscreteOutput, false},
    };
    std::uint16_t n = 1;
    for (const Case& c : cases) {
        const ValueEvent e(word, input(c.type, "REAL", "", n++));
        EXPECT_EQ(e.isAnalog(), c.analog);
        EXPECT_EQ(e.isDiscrete(), !c.analog);
    }
    addComplex(2);
    CDescribeOfModul* module = addModule(2, 3);
    // Modules and complexes have no type that could choose a form: their word is read as discrete,
    // so 9 stays 9.
    EXPECT_TRUE(ValueEvent(CValueEvent(kTime, 9, 1), DescribeModule(module)).isDiscrete());
    EXPECT_EQ(ValueEvent(CValueEvent(kTime, 9, 1), DescribeComplex(addComplex(4))).dataDiscrete(), 9u);
}

TEST_F(ValueEventTest, NullHandlesAreLoggedAndKeepTheValue)
{
    MessageCapture capture;
    // The event starts with 7, while the words and variants offered below hold 1 and 3. A call
    // that changed the value in spite of its null handle would show in the comparison.
    ValueEvent e(QVariant(7u), TimeUlvo(kTime), StateObject::Normal);
    const CValueEvent word(kTime, 1, 1);
    e.setData(word, DescribeParameter());
    e.setData(word, DescribeInput());
    e.setData(QVariant(3u), DescribeModule());
    e.setData(QVariant(3u), DescribeComplex());
    EXPECT_EQ(e.data(), QVariant(7u));
    for (const char* text : {"Describe parameter is null", "Describe input is null", "Describe module is null",
                             "Describe complex is null"})
        EXPECT_TRUE(capture.anyContains(text)) << text;
    EXPECT_TRUE(capture.anyContains("ValueEvent::setData"));
}

// Here the input is a variant, not a word, and the record's type decides what it is converted to:
// the text "12.5" becomes a double, "12" an unsigned number, and the number 42 the bytes "42".
TEST_F(ValueEventTest, VariantsTakeTheRecordForm)
{
    ValueEvent e;
    e.setData(QVariant(QStringLiteral("12.5")), parameter(CDescribeOfParameter::TypeAnalog, 1));
    EXPECT_EQ(e.data(), QVariant(12.5));
    e.setData(QVariant(QStringLiteral("12")), parameter(CDescribeOfParameter::TypeDiscrete, 2));
    EXPECT_EQ(e.data(), QVariant(12u));
    e.setData(QVariant(42), parameter(CDescribeOfParameter::TypeString, 3));
    EXPECT_TRUE(e.isString());
    EXPECT_EQ(e.dataByteArray(), QByteArray("42"));
    e.setData(GID_Par(1, 2).toVariant(), parameter(CDescribeOfParameter::TypeOutflow, 4));
    EXPECT_EQ(e.dataOutflow(), GID_Par(1, 2));
    // The event still holds GID_Par(1, 2) from the step before, so an empty result shows that
    // unreadable text replaces the old value and does not leave it in place.
    e.setData(QVariant(QStringLiteral("not an identifier")), parameter(CDescribeOfParameter::TypeOutflow, 4));
    EXPECT_TRUE(e.dataOutflow().isEmpty());
}

TEST_F(ValueEventTest, CyrillicTextIsStoredAsWindows1251)
{
    ValueEvent e;
    const QString text = QString::fromUtf8("Давление в норме");
    // The UTF-16 text is converted to single-byte Windows-1251 when it is set, and data() converts
    // it back. Each letter here exists in that code page, so the round trip is exact.
    e.setData(text);
    EXPECT_TRUE(e.isString());
    EXPECT_EQ(e.dataByteArray(), cp1251("Давление в норме"));
    EXPECT_EQ(e.data(), QVariant(text));
}

TEST_F(ValueEventTest, StateByteSurvivesAndOnlyTheCodeGoesBack)
{
    // The state byte 0x45 is kept whole inside the event. On the way back the lower half, 5, goes
    // to m_State; the upper half, 4, is dropped and does not turn up in m_Extra either.
    const ValueEvent e(CValueEvent(kTime, 1, 0x45), parameter(CDescribeOfParameter::TypeDiscrete));
    EXPECT_EQ(e.state().code(), 0x45);
    const CValueEvent back = e.toValueEvent();
    EXPECT_EQ(std::uint8_t(back.m_State), 5);
    EXPECT_EQ(back.m_Extra, 0);
    EXPECT_EQ(LONGLONG{back.m_Time.m_Ticks}, kTime);
}

TEST_F(ValueEventTest, ValueWordsByVariantAndRecord)
{
    const DescribeParameter analog = parameter(CDescribeOfParameter::TypeAnalog, 1);
    const DescribeParameter discrete = parameter(CDescribeOfParameter::TypeDiscrete, 2);
    const DescribeInput analogIn = input(DescribeInput::Type::AnalogInput, "REAL", "", 1);
    const DescribeInput discreteIn = input(DescribeInput::Type::DiscreteInput, "BOOL", "", 2);

    // Each row gives one variant and the word expected for analog and for discrete records.
    // Negative numbers become two's complement: -3 is 0xFFFFFFFD. Halves are rounded upwards for
    // discrete records, so 2.5 gives 3, but -2.5 gives -2, which is 0xFFFFFFFE. Texts and byte
    // arrays are parsed as numbers first.
    struct Case {
        QVariant value;
        float analog;
        std::uint32_t discrete;
    } cases[] = {
        {QVariant(true), 1.0f, 1},
        {QVariant(-3), -3.0f, 0xFFFFFFFDu},
        {QVariant(7u), 7.0f, 7},
        {QVariant(2.5), 2.5f, 3},
        {QVariant(-2.5), -2.5f, 0xFFFFFFFEu},
        {QVariant(QStringLiteral("4")), 4.0f, 4},
        {QVariant(QByteArray("6")), 6.0f, 6},
    };
    // A parameter and an input of the same kind must give the same word, so every row runs through
    // both. The analog values are exact in float, which allows plain equality.
    for (const Case& c : cases) {
        const ValueEvent e(c.value, TimeUlvo(kTime), StateObject::Normal);
        EXPECT_EQ(wordFloat(e.toValueEvent(analog)), c.analog) << c.value.toString().toStdString();
        EXPECT_EQ(wordFloat(e.toValueEvent(analogIn)), c.analog) << c.value.toString().toStdString();
        EXPECT_EQ(std::uint32_t{e.toValueEvent(discrete).m_Value}, c.discrete) << c.value.toString().toStdString();
        EXPECT_EQ(std::uint32_t{e.toValueEvent(discreteIn).m_Value}, c.discrete) << c.value.toString().toStdString();
    }
}

TEST_F(ValueEventTest, ValueWordsWithoutRecord)
{
    // Without a record the type held by the variant picks the form of the word: unsigned numbers
    // go in as they are, a double as float bits, a GID_Par as its packed number and text as a
    // registered id.
    ValueEvent e(QVariant(9u), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(std::uint32_t{e.toValueEvent().m_Value}, 9u);
    e.setData(1.25);
    EXPECT_EQ(wordFloat(e.toValueEvent()), 1.25f);
    e.setData(GID_Par(2, 5));
    EXPECT_EQ(std::uint32_t{e.toValueEvent().m_Value}, GID_Par(2, 5).toUINT());

    e.setData(QVariant(QString::fromUtf8("Ток")));
    const CValueEvent fromString = e.toValueEvent();
    // This has to stop the test: the next line builds a byte array from the pointer, and a null
    // one would hide the cause behind an empty text.
    ASSERT_NE(fromString.Text(), nullptr);
    EXPECT_EQ(QByteArray(fromString.Text()), cp1251("Ток"));
}

TEST_F(ValueEventTest, UnsupportedVariantGivesWordZeroAndALine)
{
    MessageCapture capture;
    // A signed int, unlike the unsigned 9 in the test above, has no form of its own without a
    // record. The word is then 0 and a line is logged, yet the same event gives 5 once a discrete
    // record says what is wanted.
    const ValueEvent e(QVariant(5), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(std::uint32_t{e.toValueEvent().m_Value}, 0u);
    EXPECT_TRUE(capture.anyContains("Value event data is not supported, data type: int"));
    EXPECT_EQ(std::uint32_t{e.toValueEvent(parameter(CDescribeOfParameter::TypeDiscrete)).m_Value}, 5u);

    // Cleared so that the search for GID_Par below cannot match a line from the first half of the
    // test.
    capture.clear();
    const ValueEvent gid(GID_Par(1, 1).toVariant(), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(std::uint32_t{gid.toValueEvent(parameter(CDescribeOfParameter::TypeAnalog, 2)).m_Value}, 0u);
    EXPECT_TRUE(capture.anyContains("GID_Par"));
}

TEST_F(ValueEventTest, TextWordsStayValidWhileTheEventLives)
{
    const DescribeParameter string = parameter(CDescribeOfParameter::TypeString, 1);
    // Declared outside the block so that it outlives the event that produced it. The word carries
    // an id and not the characters, so Text() depends on the event still holding the text.
    CValueEvent sent;
    {
        ValueEvent e(QVariant(QByteArray("abc")), TimeUlvo(kTime), StateObject::Normal);
        sent = e.toValueEvent(string);
        // The copy holds the same bytes, and converting it must yield the very word already sent,
        // not a new one that would displace it.
        const ValueEvent copy = e;
        EXPECT_STREQ(sent.Text(), "abc");
        // A second conversion of the same bytes keeps the first word valid.
        EXPECT_EQ(std::uint32_t{copy.toValueEvent(string).m_Value}, std::uint32_t{sent.m_Value});
        EXPECT_STREQ(sent.Text(), "abc");

        const ValueEvent number(QVariant(12u), TimeUlvo(kTime), StateObject::Normal);
        // The unsigned 12 is turned into the text "12" for a string record. The word is read in
        // the same expression, while number is still alive.
        EXPECT_STREQ(number.toValueEvent(string).Text(), "12");
        // The round trip through the runtime's form.
        EXPECT_EQ(ValueEvent(sent, string).dataByteArray(), QByteArray("abc"));
    }
    // The event is gone: its word names nothing any more.
    EXPECT_EQ(sent.Text(), nullptr);
}

TEST_F(ValueEventTest, OutputsAndStringInputsSendWordZero)
{
    // The value is 3 and would give 3 for a discrete input; the word 0 below comes from the type
    // of the record alone.
    const ValueEvent e(QVariant(3u), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(std::uint32_t{e.toValueEvent(input(DescribeInput::Type::DiscreteOutput, "BOOL", "", 1)).m_Value}, 0u);
    EXPECT_EQ(std::uint32_t{e.toValueEvent(input(DescribeInput::Type::StringInput, "STRING", "", 2)).m_Value}, 0u);
}

TEST_F(ValueEventTest, EqualityTakesValueStateAndTime)
{
    // Each comparison below changes one part and keeps the other two: the value, the time by one
    // tick, then the state. Equality that ignored one of them would fail on its own line.
    const ValueEvent a(QVariant(1u), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(a, ValueEvent(QVariant(1u), TimeUlvo(kTime), StateObject::Normal));
    EXPECT_NE(a, ValueEvent(QVariant(2u), TimeUlvo(kTime), StateObject::Normal));
    EXPECT_NE(a, ValueEvent(QVariant(1u), TimeUlvo(kTime + 1), StateObject::Normal));
    EXPECT_NE(a, ValueEvent(QVariant(1u), TimeUlvo(kTime), StateObject::Emergency));
}

// Formats a value as a controller of the given external type would hold it. The kind of input
// matters as well as the type name: S7:TIME_OF_DAY has different prefixes for analog and discrete
// inputs, and S7:DATE_AND_TIME is known just for analog ones.
TEST_F(ValueEventTest, ControllerValuesAsText)
{
    // Integers are cut to the width of the type and shown in decimal and in hex padded to that
    // width. So 300 as a byte is 300 - 256 = 44 or 0x2C, 200 as a signed char is -56 or 0xC8,
    // 65537 as a ushort is 1, and 0x12345 as a word is 0x2345 or 9029. Fractions are rounded, 2.5
    // to 3, and NaN counts as 0. For BOOL and bit types, zero gives "false" in small letters and
    // other values give "TRUE" in capitals.
    struct Case {
        DescribeInput::Type type;
        const char* extType;
        const char* extAddress;
        QVariant value;
        const char* text;
    } cases[] = {
        {DescribeInput::Type::AnalogInput, "S7:INT", "", QVariant(-2.0), "-2 / 0xFFFE"},
        {DescribeInput::Type::AnalogInput, "S7:BYTE", "", QVariant(300.0), "44 / 0x2C"},
        {DescribeInput::Type::AnalogInput, "INT", "DBW10", QVariant(-2.0), "-2 / 0xFFFE"},
        {DescribeInput::Type::AnalogInput, "char", "", QVariant(200.0), "-56 / 0xC8"},
        {DescribeInput::Type::AnalogInput, "S7:DWORD", "", QVariant(2.5), "3 / 0x00000003"},
        {DescribeInput::Type::AnalogInput, "S7:DINT", "", QVariant(-1.0), "-1 / 0xFFFFFFFF"},
        {DescribeInput::Type::AnalogInput, "ushort", "", QVariant(65537.0), "1 / 0x0001"},
        {DescribeInput::Type::AnalogInput, "S7:REAL", "", QVariant(1.5), "1.5"},
        {DescribeInput::Type::AnalogInput, "BOOL", "", QVariant(0.0), "false"},
        {DescribeInput::Type::AnalogOutput, "Bit3", "", QVariant(2.0), "TRUE"},
        {DescribeInput::Type::AnalogInput, "S7:S5TIME", "", QVariant(10.0), "S5Time:10"},
        {DescribeInput::Type::AnalogInput, "S7:TIME_OF_DAY", "", QVariant(10.0), "S7TimeOfDay:10"},
        {DescribeInput::Type::AnalogInput, "S7:DATE_AND_TIME", "", QVariant(1.0), "S7DateAndTime:1"},
        {DescribeInput::Type::AnalogInput, "STRING", "", QVariant(1.0), "Unknown data type"},
        {DescribeInput::Type::AnalogInput, "S7:INT", "", QVariant(qQNaN()), "0 / 0x0000"},
        {DescribeInput::Type::DiscreteInput, "S7:TIME_OF_DAY", "", QVariant(1000u), "TimeOfDay:1000"},
        {DescribeInput::Type::DiscreteInput, "S7:DATE_AND_TIME", "", QVariant(1u), "Unknown data type"},
        {DescribeInput::Type::DiscreteInput, "BOOL", "", QVariant(2u), "TRUE"},
        {DescribeInput::Type::DiscreteInput, "S7:WORD", "", QVariant(0x12345u), "9029 / 0x2345"},
        {DescribeInput::Type::DiscreteOutput, "S7:TIME", "", QVariant(5u), "S7Time:5"},
        {DescribeInput::Type::DiscreteInput, "S7:DATE", "", QVariant(5u), "S7Date:5"},
        {DescribeInput::Type::StringInput, "STRING", "", QVariant(cp1251("Ом")), "\"Ом\""},
    };
    std::uint16_t n = 1;
    for (const Case& c : cases) {
        const ValueEvent e(c.value, TimeUlvo(kTime), StateObject::Normal);
        // The counter gives each row an input record of its own, so no row sees the type or
        // address of an earlier one.
        EXPECT_EQ(e.toString(QString(), input(c.type, c.extType, c.extAddress, n++)), QString::fromUtf8(c.text))
            << c.extType << " " << c.extAddress;
    }
}

TEST(VectorEventPtrTest, SharesOneVectorAndReleasesItWithTheLastHandle)
{
    // A weak pointer watches the vector without keeping it alive, so the test can tell when the
    // last handle has let go.
    QWeakPointer<CVectorEvent> watch;
    {
        const VectorEventPtr a(16u);
        ASSERT_FALSE(a.isNull());
        EXPECT_EQ(a->MaxCount(), 16u);
        const VectorEventPtr b = a;
        EXPECT_EQ(a, b);
        watch = a;
        // The strong reference made for this check is a temporary that dies at the end of the
        // statement, so it does not extend the life of the vector past the block.
        EXPECT_FALSE(watch.toStrongRef().isNull());
    }
    EXPECT_TRUE(watch.toStrongRef().isNull());
}

TEST(VectorEventPtrTest, ACapacityTheRuntimeRefusesGivesANullHandle)
{
    // One above the limit is refused by a null handle, which callers have to test with isNull()
    // before use.
    const VectorEventPtr tooLarge(CVectorEvent::kMaxCapacity + 1u);
    EXPECT_TRUE(tooLarge.isNull());
    // A null handle must still behave as a value: it can be copied, overwritten by another null
    // handle and compared, and two null handles are equal.
    VectorEventPtr copy = tooLarge;
    copy = VectorEventPtr();
    EXPECT_TRUE(copy.isNull());
    EXPECT_EQ(VectorEventPtr(), tooLarge);
}

} // namespace
