// Value events: the 14-byte form, state evaluation of analog and discrete values, the old code
// scaling, string events by handle-table id, and the data server client's exception.
#include "runtime/records/describe.h"
#include "runtime/events/valueevent.h"

#include "platform/ui/messagebox.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <QString>

#include <bit>
#include <cstring>
#include <sstream>
#include <vector>

using namespace testing_events;

namespace {

using Bytes = std::vector<unsigned char>;

// The buffer is sized by sizeof, so any padding added to the event makes the comparison with the
// 14 listed bytes fail.
Bytes bytesOf(const CValueEvent& e)
{
    Bytes b(sizeof e);
    std::memcpy(b.data(), &e, sizeof e);
    return b;
}

// The float's bits go into the value word. The state stays as passed in until a rule such as
// DefineState is run on the event.
CValueEvent analogEvent(float v, std::uint8_t state = 1)
{
    CValueEvent e(0, 0, state);
    e.SetFloat(v);
    return e;
}

} // namespace

// The time takes bytes 0 to 7 and the value 8 to 11, both lowest byte first; the state is byte 12
// and the extra byte 13. These bytes are what the train streams carry, so a change here changes
// the stored data. A default event has state 1, not 0.
TEST(ValueEvent, StoredFormIsFourteenBytes)
{
    struct Case {
        CValueEvent event;
        Bytes bytes;
    };
    // A negative time shows the sign carried through all eight bytes. The float 1.5 has the bits
    // 0x3FC00000 and so is stored as 00 00 C0 3F.
    CValueEvent analog(-2, 0, 0x45, 0);
    analog.SetFloat(1.5f);
    const Case cases[] = {
        {CValueEvent(), {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
        {CValueEvent(0x0102030405060708, 0xA1B2C3D4, 0x25, 'x'),
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0xD4, 0xC3, 0xB2, 0xA1, 0x25, 'x'}},
        {analog, {0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0xC0, 0x3F, 0x45, 0x00}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bytesOf(c.event), c.bytes);

    // Events lie back to back at a stride of 14.
    CValueEvent pair[2] = {CValueEvent(1, 2, 3, 4), CValueEvent(5, 6, 7, 8)};
    // The second event starts at byte 14, so its value is at 14 + 8 = 22, its state at 26 and its
    // extra byte at 27.
    const auto* raw = reinterpret_cast<const unsigned char*>(pair);
    EXPECT_EQ(raw[14], 5);
    EXPECT_EQ(raw[22], 6);
    EXPECT_EQ(raw[26], 7);
    EXPECT_EQ(raw[27], 8);
}

// The analog rule judges every event alone: no hysteresis, strict comparisons, the first active
// border in the order LL, L, HH, H wins, and the codes without a valid value stay.
TEST(ValueEvent, AnalogStateTable)
{
    // The bits of `active` are 1 for LL, 2 for L, 4 for HH and 8 for H; note that HH stands before
    // H in each row. Passing an outer border gives code 5, an inner one code 4, and otherwise the
    // code is 1. The extended code adds 24 on the low side, so 4 becomes 28 and 5 becomes 29. Only
    // the code is replaced: 0x61 becomes 0x65 and keeps its upper bits, which the extended code
    // leaves out.
    struct Case {
        std::uint32_t active;
        float LL, L, HH, H;
        float value;
        std::uint8_t stateIn;
        std::uint8_t stateOut;
        std::uint8_t ext; // GetStateExt
    } cases[] = {
        {0x3, 10, 20, 0, 0, 12.0f, 1, 4, 28},
        {0x3, 10, 20, 0, 0, 10.0f, 1, 4, 28},  // equal to LL: not below it
        {0x3, 10, 20, 0, 0, 9.9f, 1, 5, 29},
        {0x3, 10, 20, 0, 0, 20.0f, 5, 1, 1},   // equal to L: normal, whatever the event held
        {0xC, 0, 0, 40, 30, 30.0f, 1, 1, 1},   // equal to H
        {0xC, 0, 0, 40, 30, 30.1f, 1, 4, 4},
        {0xC, 0, 0, 40, 30, 40.0f, 1, 4, 4},
        {0xC, 0, 0, 40, 30, 40.5f, 1, 5, 5},
        {0xC, 0, 0, 40, 30, 39.9f, 5, 4, 4},   // back below HH at once: no hysteresis
        {0xC, 0, 0, 40, 30, 29.9f, 4, 1, 1},
        {0xF, 10, 20, 40, 30, 5.0f, 1, 5, 29},
        {0xF, 10, 20, 40, 30, 25.0f, 5, 1, 1},
        {0x0, 10, 20, 40, 30, 1e9f, 4, 1, 1},  // no active border: always normal
        {0x4, 10, 20, 40, 30, 50.0f, 1, 5, 5},  // HH alone
        {0x2, 10, 20, 40, 30, 15.0f, 1, 4, 28}, // L alone, LL not active
        {0xF, 10, 20, 40, 30, 1e9f, 7, 7, 7},   // measuring channel failed: stays
        {0xF, 10, 20, 40, 30, -1e9f, 0, 0, 0},  // unknown: stays
        {0xF, 10, 20, 40, 30, 1e9f, 3, 3, 3},   // blocked: stays
        {0xF, 10, 20, 40, 30, 1e9f, 0x61, 0x65, 5}, // flags kept
        {0xF, 10, 20, 40, 30, 1e9f, 0x87, 0x87, 7},
    };
    for (const Case& c : cases) {
        CPropertyAnalogParameter a{};
        a.activeBorders = c.active;
        a.borderLL = c.LL;
        a.borderL = c.L;
        a.borderHH = c.HH;
        a.borderH = c.H;
        CValueEvent e = analogEvent(c.value, c.stateIn);
        // Asked before DefineState, so the extended code has to come from the value and the
        // borders, not from a state already worked out.
        EXPECT_EQ(a.GetStateExt(e), c.ext) << c.value;
        a.DefineState(e);
        EXPECT_EQ(std::uint8_t(e.m_State), c.stateOut) << c.value << " state " << int(c.stateIn);
        // The rule may change only the state. An exact comparison is right here, as the float is
        // stored and read back without arithmetic.
        EXPECT_EQ(e.GetFloat(), c.value);
    }
}

// The value picks an item, and the item supplies both the state code and the caption. In a new
// record item 0 is normal and item 1 is the alarm. A value without a caption is printed as an
// unsigned number and counts as normal. As with analog values, codes 0, 3 and 7 stay and the upper
// bits are kept: 0x41 becomes 0x45.
TEST(ValueEvent, DiscreteStateTable)
{
    CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(record);
    p->type = CDescribeOfParameter::TypeDiscrete;
    struct Case {
        std::uint32_t value;
        std::uint8_t stateIn;
        std::uint8_t stateOut;
        const char* text;
    } cases[] = {
        {0, 5, 1, "Норма"},  {1, 1, 5, "Авария"}, {1, 0x41, 0x45, "Авария"}, {2, 5, 1, "2"},
        {0xFFFFFFFF, 4, 1, "4294967295"}, {1, 0, 0, "Авария"}, {1, 3, 3, "Авария"}, {1, 7, 7, "Авария"},
    };
    for (const Case& c : cases) {
        CValueEvent e(0, c.value, c.stateIn);
        p->DefineState(e);
        EXPECT_EQ(std::uint8_t(e.m_State), c.stateOut) << c.value;
        std::ostringstream s;
        p->propertyLogic.ValueTo(c.value, s);
        EXPECT_EQ(utf8(s.str()), c.text);
    }
    // A count from a damaged record is not trusted beyond the twenty items of the area.
    p->propertyLogic.count = 200;
    // Item 19 is the last in the area, so its state must still be used.
    p->propertyLogic.items[19].state = 6;
    CValueEvent e19(0, 19, 1);
    p->DefineState(e19);
    EXPECT_EQ(e19.m_State.Code(), 6);
    // 150 is below the false count of 200 but past the area, so it gets the normal state like any
    // value without an item.
    CValueEvent e150(0, 150, 5);
    p->DefineState(e150);
    EXPECT_EQ(e150.m_State.Code(), 1);
    // A caption without its terminator is read within its ten bytes.
    std::memset(p->propertyLogic.items[0].caption, 'A', 10);
    EXPECT_EQ(p->propertyLogic.Caption(0), "AAAAAAAAAA");
    CDescribe::ReleaseDescribe(record);
}

// The starting state 4 tells the outcomes apart: 1 means the analog rule ran with no border
// passed, 5 that the discrete rule found the alarm item, and 4 that no rule touched the event.
TEST(ValueEvent, ParameterChoosesTheRuleByType)
{
    CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(record);
    struct Case {
        std::uint32_t type;
        std::uint8_t stateOut;
    } cases[] = {{56, 1}, {57, 5}, {0xFFF2, 5}, {53, 5}, {54, 4}, {71, 4}};
    for (const Case& c : cases) {
        // The record is reused for all types, so it is set up afresh and the analog properties
        // written for type 56 do not reach the next case.
        CDescribeOfParameter::InitDescribe(p);
        p->type = c.type;
        if (c.type == 56)
            p->propertyAnalog = CPropertyAnalogParameter{};
        CValueEvent e(0, 1, 4); // value 1: the alarm item of the discrete rule; 1.4e-45 as a float
        p->DefineState(e);
        EXPECT_EQ(std::uint8_t(e.m_State), c.stateOut) << c.type;
        // A second event is needed because DefineState has already changed the first.
        // EventToValueState must come to the same state.
        CValueEvent same(0, 1, 4);
        p->EventToValueState(same);
        EXPECT_EQ(std::uint8_t(same.m_State), c.stateOut) << c.type;
    }
    CDescribe::ReleaseDescribe(record);
}

// The code is (value + offset - min) * base / (max - min), and the way back undoes it. Without an
// offset, 50 gives 50 * 4096 / 100 = 2048.
TEST(ValueEvent, OldCodeScaling)
{
    CPropertyAnalogParameter a{};
    a._min = 0.0f;
    a._max = 100.0f;
    a._base = 4096;
    a._offset = 0.0f;
    CValueEvent e = analogEvent(50.0f);
    a.Old_EventToCode(e);
    EXPECT_EQ(std::uint32_t{e.m_Value}, 2048u);
    a.Old_EventToValue(e);
    EXPECT_FLOAT_EQ(e.GetFloat(), 50.0f);

    a._offset = 5.0f;
    CValueEvent o = analogEvent(20.0f);
    a.Old_EventToCode(o); // (20 + 5 - 0) * 4096 / 100 = 1024
    EXPECT_EQ(std::uint32_t{o.m_Value}, 1024u);
    a.Old_EventToValue(o); // 100 * 1024 / 4096 + 0 - 5
    EXPECT_FLOAT_EQ(o.GetFloat(), 20.0f);

    a._base = 0; // no scaling: only the offset
    CValueEvent n = analogEvent(7.9f);
    a.Old_EventToCode(n);
    // 7.9 + 5 = 12.9 is cut to 12, and the way back gives 12 - 5 = 7. Without scaling the fraction
    // is lost for good.
    EXPECT_EQ(std::uint32_t{n.m_Value}, 12u);
    a.Old_EventToValue(n);
    EXPECT_FLOAT_EQ(n.GetFloat(), 7.0f);

    // This bit pattern is a NaN. Converting one to an integer is undefined in C++, so it has to be
    // caught beforehand and given the code 0.
    CValueEvent nan = analogEvent(std::bit_cast<float>(0x7FC00000u));
    a.Old_EventToCode(nan);
    EXPECT_EQ(std::uint32_t{nan.m_Value}, 0u);

    // Logic parameters have no scale: both directions leave the value as it is.
    CPropertyLogicParameter logic{};
    CValueEvent same(0, 77, 1);
    logic.Old_EventToCode(same);
    logic.Old_EventToValue(same);
    EXPECT_EQ(std::uint32_t{same.m_Value}, 77u);
}

// Precisions from 0 to 6 are used as given; 9 and -1 fall back to six digits. The halves 12.5,
// 13.5 and -0.25 are exact in binary and round to the even digit, giving 12, 14 and -0.2.
TEST(ValueEvent, PrecisionOfAnalogValues)
{
    struct Case {
        std::int32_t precision;
        float value;
        const char* text;
    } cases[] = {{0, 12.5f, "12"}, {0, 13.5f, "14"}, {2, 3.14159f, "3.14"}, {6, 1.0f, "1.000000"},
                 {9, 1.0f, "1.000000"}, {-1, 1.0f, "1.000000"}, {1, -0.25f, "-0.2"}};
    for (const Case& c : cases) {
        CPropertyAnalogParameter a{};
        a.precision = c.precision;
        std::ostringstream s;
        a.ValueTo(c.value, s);
        EXPECT_EQ(s.str(), c.text) << c.precision;
    }
}

TEST(ValueEvent, StringEventsCarryAHandleIdNeverAnAddress)
{
    static const char text[] = "valve open";
    const DWORD id = CValueEvent::RegisterText(text);
    ASSERT_NE(id, 0u);
    CValueEvent e(0, id, 1);
    // This compares pointers, not characters: the event gives back the very text that was
    // registered. The text must therefore stay alive until its id is unregistered.
    EXPECT_EQ(e.Text(), text);

    // Words from a file or a peer: unknown ids, zero, or the low half of some address.
    for (std::uint32_t foreign : {0u, 0xFFFFFFFFu, id + 0x1000u,
                                  static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(text))}) {
        CValueEvent f(0, foreign, 1);
        EXPECT_EQ(f.Text(), nullptr) << foreign;
    }

    CDescribe* record = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(record);
    p->type = CDescribeOfParameter::TypeString;
    CString out;
    EXPECT_EQ(e.String(out, p, CEventUlvoBase::ViewValue), "valve open");
    CValueEvent foreign(0, 0xDEADBEEF, 1);
    // An unknown id gives an empty text. The template below still keeps the characters around the
    // placeholder.
    EXPECT_EQ(foreign.String(out, p, CEventUlvoBase::ViewValue), "");
    EXPECT_EQ(foreign.ToString(out, "[%Value]", p), "[]");

    CValueEvent::UnregisterText(id);
    // The event still holds the same id, but the table no longer knows it.
    EXPECT_EQ(e.Text(), nullptr);
    CValueEvent::UnregisterText(id); // twice: nothing
    CDescribe::ReleaseDescribe(record);
}

// The trace line is written on each call and the message box only when the argument is true, so
// two calls leave two traces and one box. Calling through a copy shows that the code and the
// message are copied along.
TEST(ValueEvent, ServerDataExceptionShowsTitleAndMessage)
{
    Capture capture;
    // The record of boxes outlives a single test, so it is emptied before anything is counted. The
    // sink answers in place of the user.
    win::clearMessageBoxRecord();
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
    CServerDataException ex("no link", -5);
    CServerDataException copy = ex;
    EXPECT_EQ(copy.m_Code, -5);
    EXPECT_EQ(copy.ShowError(false), 1);
    EXPECT_TRUE(win::messageBoxRecord().empty());
    EXPECT_EQ(copy.ShowError(true), 1);

    auto said = capture.all();
    ASSERT_EQ(said.size(), 2u);
    EXPECT_EQ(said[0].kind, Said::TraceThread);
    EXPECT_EQ(said[0].color, 0x8080FFu);
    EXPECT_EQ(utf8(said[0].text), "Ошибка при работе с сервером, no link");
    auto boxes = win::messageBoxRecord();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].request.text, QStringLiteral("no link"));
    EXPECT_EQ(boxes[0].request.caption, QString::fromUtf8("Ошибка при работе с сервером"));
    // The mask picks the icon bits out of the box type, so the choice of buttons is not tested.
    EXPECT_EQ(boxes[0].request.type & 0xF0u, MB_ICONERROR);
    // The sink is shared by the whole process and must not stay set for later tests.
    win::setMessageBoxSink({});
}
