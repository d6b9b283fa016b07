// Text forms of value events: the parts of the event view and the template with placeholders.
// Runs with TZ=UTC, so local time is universal time.
#include "runtime/records/describe.h"
#include "runtime/events/valueevent.h"

#include "runtime/events/tests/textsettings.h"
#include "runtime/events/tests/valueeventreportcapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <sstream>
#include <string>

using namespace testing_events;

namespace {

// Records come from CreateDescribe and must go back through ReleaseDescribe, not through delete.
// Being a deleter, this also runs when a failed assertion leaves a test early.
struct RecordDeleter {
    void operator()(CDescribeOfParameter* p) const
    {
        CDescribe* d = p;
        CDescribe::ReleaseDescribe(d);
    }
};
using Record = std::unique_ptr<CDescribeOfParameter, RecordDeleter>;

// The units go through cp() because the record does not hold them in UTF-8. The copy stops one
// byte before the end of the field, so long units cannot overwrite its last byte. The precision
// has an effect only for the analog type.
Record parameter(std::uint32_t type, const char* units, int precision = 1)
{
    Record p(static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter)));
    p->SetName("Pump");
    p->SetShortName("P1");
    std::strncpy(p->units, cp(units).c_str(), sizeof p->units - 1);
    p->type = type;
    if (type == CDescribeOfParameter::TypeAnalog) {
        p->propertyAnalog = CPropertyAnalogParameter{};
        p->propertyAnalog.precision = precision;
    }
    return p;
}

// Reads a local time written with the clock first and then the date. With TZ=UTC the same digits
// come back when the event is shown.
LONGLONG at(const char* text)
{
    CTimeUlvo t;
    t = CString(text);
    return t;
}

// All events made here share one moment, so the expected times are constant. 2.26 as a float has
// the bits 0x4010A3D7, the source of the hexadecimal texts expected below.
CValueEvent event(float value, std::uint8_t state, char extra = 'x')
{
    CValueEvent e(at("03:04:05.678 02.01.2020"), 0, state, static_cast<std::uint8_t>(extra));
    e.SetFloat(value);
    return e;
}

// Returns UTF-8, so results can be compared directly with the literals in this file.
std::string text(const CValueEvent& e, const CDescribeOfParameter* p, std::uint32_t view,
                 CTimeUlvoBase::ETimeView timeView = CTimeUlvoBase::ETimeView(0))
{
    CString out;
    return utf8(e.String(out, p, view, timeView).view());
}

// The converted pattern is a temporary. It lives until the end of the full expression, so its
// pointer stays valid during the call.
std::string pattern(const CValueEvent& e, const char* pat, const CDescribeOfParameter* p)
{
    CString out;
    return utf8(e.ToString(out, cp(pat).c_str(), p).view());
}

} // namespace

// Each bit of the view adds one part, joined by single spaces: 0x1 name, 0x2 short name, 0x4
// units, 0x8 typed value, 0x10 to 0x80 the raw forms, 0x100 time, 0x200 and up the state, 0x10000
// the extra byte. View 0 stands for a default set: short name, value, units and time with a
// record, the low 16 bits in hex and the time without one.
TEST(ValueEventText, PartsOfTheEventView)
{
    Record p = parameter(CDescribeOfParameter::TypeAnalog, "bar");
    const CValueEvent e = event(2.26f, 0x05);
    struct Case {
        bool withRecord;
        std::uint32_t view;
        int timeView;
        const char* text;
    } cases[] = {
        {true, 0x1, 0, "Pump"},
        {true, 0x3, 0, "Pump P1"},
        {true, 0x8, 0, "2.3"},
        {true, 0xC, 0, "2.3 bar"},
        {true, 0x4, 0, "bar"},
        {true, 0x18, 0, "2.3"},        // the typed value replaces the raw forms
        {true, 0xF8, 0, "2.3"},
        {true, 0x100, 0, "(03:04:05.678)"},
        {true, 0x100, 3, "(02.01.2020)"},
        {true, 0x200, 0, "Аварийное состояние"},
        {true, 0x600, 0, "Аварийное состояние"}, // the state in its view replaces the named forms
        {true, 0x1C00, 0, "А Аварийное состояние Оборудование работает в аварийном режиме"},
        {true, 0x10000, 0, "x"},
        {true, 0, 0, "P1 2.3 bar (03:04:05.678)"},
        {true, 0x1030F, 0, "Pump P1 2.3 bar (03:04:05.678) Аварийное состояние x"},
        {false, 0x10, 0, "    +2.260"},
        {false, 0x20, 0, "4010a3d7"},
        {false, 0x40, 0, "a3d7"},
        {false, 0x80, 0, "d7"},
        {false, 0xF0, 0, "    +2.260 4010a3d7 a3d7 d7"},
        {false, 0x0F, 0, ""},           // name, short name, value and units need a record
        {false, 0, 0, "a3d7 (03:04:05.678)"},
    };
    // Without a record a null pointer is passed, and parts that depend on it are left out. The
    // view is printed in hex so a failure can be found in the table.
    for (const Case& c : cases)
        EXPECT_EQ(text(e, c.withRecord ? p.get() : nullptr, c.view, CTimeUlvoBase::ETimeView(c.timeView)), c.text)
            << std::hex << c.view;
}

// For codes 0, 3 and 7 the text takes the place of both value and units, although the event still
// holds 2.26.
TEST(ValueEventText, NoDataInPlaceOfTheValue)
{
    Record p = parameter(CDescribeOfParameter::TypeAnalog, "bar");
    EXPECT_EQ(text(event(2.26f, 0), p.get(), 0xC), "НетДанных");
    EXPECT_EQ(text(event(2.26f, 7), p.get(), 0xC), "НетДанных");
    EXPECT_EQ(text(event(2.26f, 3), p.get(), 0xC), "НетДанных");
    const KeepTextSettings keep;
    // Set on the class and not on one record. With 0 the value is shown again for code 7, but code
    // 0 still has none to show.
    CDescribeOfParameter::SetTranslateRefusal(0);
    EXPECT_EQ(text(event(2.26f, 7), p.get(), 0xC), "2.3 bar");
    EXPECT_EQ(text(event(2.26f, 0), p.get(), 0xC), "НетДанных");
}

TEST(ValueEventText, ValueByParameterType)
{
    Record discrete = parameter(CDescribeOfParameter::TypeDiscrete, "");
    EXPECT_EQ(text(CValueEvent(0, 1, 5), discrete.get(), 0x8), "Авария");
    EXPECT_EQ(text(CValueEvent(0, 2, 1), discrete.get(), 0x8), "2");
    EXPECT_EQ(text(CValueEvent(0, 1, 5), discrete.get(), 0x4), ""); // units only for analog
    Record outflow = parameter(CDescribeOfParameter::TypeOutflow, "");
    // The low half of the word is the part before the dot and the high half the part after it:
    // 0x00070003 gives 3.7. All ones means there is no value.
    EXPECT_EQ(text(CValueEvent(0, 3 | 7u << 16, 1), outflow.get(), 0x8), "3.7");
    EXPECT_EQ(text(CValueEvent(0, 0xFFFFFFFF, 1), outflow.get(), 0x8), "NULL");
}

// Only String() cuts the text; Stream() writes all 2000 characters from the same id. The id is
// unregistered while longText still exists.
TEST(ValueEventText, StringIsCutAt511Characters)
{
    Record p = parameter(CDescribeOfParameter::TypeString, "");
    const std::string longText(2000, 'w');
    const DWORD id = CValueEvent::RegisterText(longText.c_str());
    CString out;
    CValueEvent(0, id, 1).String(out, p.get(), 0x8);
    EXPECT_EQ(out.GetLength(), 511);
    std::ostringstream s;
    CValueEvent(0, id, 1).Stream(s, p.get(), 0x8);
    EXPECT_EQ(s.str().size(), 2000u);
    CValueEvent::UnregisterText(id);
}

// State 0x25 is code 5 with an upper bit set; the three state texts depend only on the code.
TEST(ValueEventText, TemplateOfAnAnalogParameter)
{
    Record p = parameter(CDescribeOfParameter::TypeAnalog, "bar", 2);
    const CValueEvent e = event(2.26f, 0x25);
    EXPECT_EQ(pattern(e, "%Name %SName=%Value %Unit [%SState|%State|%VState]", p.get()),
              "Pump P1=2.26 bar [А|Аварийное состояние|Оборудование работает в аварийном режиме]");
    // Date and time fields left in the template are filled from the local event time.
    EXPECT_EQ(pattern(e, "%Value at hh:mm:ss.zzz dd.MM.yyyy", p.get()), "2.26 at 03:04:05.678 02.01.2020");
    // The text has a space here, unlike the one in the event view, and %Unit adds nothing after
    // it.
    EXPECT_EQ(pattern(event(2.26f, 7), "%Value%Unit", p.get()), "Нет данных");
}

// Without a record the names become empty and the value is shown as raw hex with an h and no
// leading zeros, so 0x1A gives 1ah. %Unit is not replaced at all and stays in the text.
TEST(ValueEventText, TemplateWithoutARecord)
{
    const CValueEvent e = event(2.26f, 1);
    EXPECT_EQ(pattern(e, "<%Name|%SName|%Value|%Unit>", nullptr), "<||4010a3d7h|%Unit>");
    EXPECT_EQ(pattern(CValueEvent(0, 0x1A, 1), "%Value", nullptr), "1ah");
}

// The units "timesec" turn the value into a moment: 3600.7 is cut to 3600 seconds, one hour after
// the start of 1970. Negative values are shown as the start itself. The units are not printed.
TEST(ValueEventText, TemplateOfSecondsSince1970)
{
    Record p = parameter(CDescribeOfParameter::TypeAnalog, "timesec");
    EXPECT_EQ(pattern(event(3600.7f, 1), "%Value%Unit", p.get()), "01.01.70 01:00:00");
    EXPECT_EQ(pattern(event(-5.0f, 1), "%Value", p.get()), "01.01.70 00:00:00");
}

// The units choose the number format, and the digits after the word limit the bits shown: hex16 of
// 0x1A2B3C gives 2b3c, dec8 of 0x1FF gives 255. Plain hex is padded to eight digits. Binary forms
// come in groups of four, each followed by a space; leading zero groups are dropped but one always
// remains. Any other units give the caption or the plain number. The units never appear in the
// result.
TEST(ValueEventText, TemplateOfADiscreteParameterByUnits)
{
    struct Case {
        const char* units;
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {"hex16", 0x1A2B3C, "2b3c"},
        {"HEX16", 0x1A2B3C, "2B3C"},
        {"hex", 0x1A, "0000001a"},
        {"HEX", 0x1A, "0000001A"},
        {"hex8", 0x1A2B3C, "3c"},
        {"Hex8", 0, "Норма"}, // only "HEX" in capitals is read without regard to case
        {"bin8", 5, "0101 "},
        {"bin", 0, "0000 "},
        {"bin16", 0x1A2B, "0001 1010 0010 1011 "},
        {"bin", 0x80000001, "1000 0000 0000 0000 0000 0000 0000 0001 "},
        {"bin16", 0x10005, "0101 "},
        {"dec", 4000000000u, "4000000000"},
        {"dec8", 0x1FF, "255"},
        {"dec16", 0x1FFFF, "65535"},
        {"", 1, "Авария"},
        {"pcs", 0, "Норма"},
        {"pcs", 9, "9"},
    };
    for (const Case& c : cases) {
        Record p = parameter(CDescribeOfParameter::TypeDiscrete, c.units);
        EXPECT_EQ(pattern(CValueEvent(0, c.value, 1), "%Value%Unit", p.get()), c.text) << c.units;
    }
}

TEST(ValueEventText, TemplateOfOtherTypes)
{
    Record outflow = parameter(CDescribeOfParameter::TypeOutflow, "");
    EXPECT_EQ(pattern(CValueEvent(0, 3 | 7u << 16, 1), "%Value", outflow.get()), "3.7");
    Record string = parameter(CDescribeOfParameter::TypeString, "");
    static const char valve[] = "open";
    const DWORD id = CValueEvent::RegisterText(valve);
    EXPECT_EQ(pattern(CValueEvent(0, id, 1), "%Value%Unit", string.get()), "open");
    CValueEvent::UnregisterText(id);
    // Type 53 has no value text in a template, so the placeholder disappears and only the brackets
    // remain.
    Record other = parameter(53, "");
    EXPECT_EQ(pattern(CValueEvent(0, 1, 1), "[%Value]", other.get()), "[]");
}
