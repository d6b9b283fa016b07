// Display texts: a parameter's event through the "{value} {units}" template by type, precision and
// conversion rule, and user groups by name and icon. Runs under TZ=UTC (times of the TimeSec rule).
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/propertydiscrete.h"
#include "core/model/tests/handlesfixture.h"
#include "core/types/displaytext.h"
#include "core/types/stringconvert.h"
#include "core/types/tests/msgcapture.h"
#include "core/types/valueevent.h"

#include <gtest/gtest.h>

#include <QIcon>

namespace {

constexpr qint64 kTime = 133000000000000000LL;

class DisplayTextTest : public handlestest::HandlesTest {
protected:
    // A parameter of the type with a units text (UTF-8 here).
    DescribeParameter parameter(std::uint32_t type, const char* units = "")
    {
        CDescribeOfParameter* record = add<CDescribeOfParameter>(
            CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter, [&](CDescribeOfParameter& r) {
                r.gid = CGID_Par(0, ++number_);
                r.type = type;
            });
        DescribeParameter p(record);
        p.setUnits(QString::fromUtf8(units));
        return p;
    }
    DescribeParameter analog(const char* units, int precision = 2)
    {
        DescribeParameter p = parameter(CDescribeOfParameter::TypeAnalog, units);
        PropertyAnalogParameter view = p.propertyAnalog();
        view.setPrecision(precision);
        return p;
    }
    static CValueEvent floatEvent(float value, std::uint8_t state = 1)
    {
        CValueEvent e(kTime, 0, state);
        e.SetFloat(value);
        return e;
    }
    static QString text(const CValueEvent& event, const char* format, const DescribeParameter& p)
    {
        return valueEventToString(event, QString::fromUtf8(format), p);
    }

private:
    std::uint16_t number_ = 0;
};

TEST_F(DisplayTextTest, AnalogValuesFollowPrecisionAndUnits)
{
    struct Case {
        const char* units;
        int precision;
        float value;
        const char* format;
        const char* text;
    } cases[] = {
        {"кВт", 2, 3.14159f, "", "3.14 кВт"},
        {"кВт", 9, 3.14159f, "", "3.141590 кВт"},
        {"кВт", -1, 3.14159f, "", "3 кВт"},
        {"", 2, 3.14159f, "", "3.14"},
        {"кВт", 1, 2.3f, "Value={VALUE} [{Units}]", "value=2.3 [кВт]"},
        {"кВт", 1, 2.5f, "  {value}   {units}  ", "2.5 кВт"},
        {"dec", 2, 2.5f, "", "3"},
        {"hex", 2, 255.4f, "", "ff"},
        {"HEX", 2, 255.4f, "", "FF"},
        {"HEX", 2, 256.0f, "", "0100"},
        {"hex8", 2, 0x1234, "", "34"},
        {"HEX32", 2, 10.0f, "", "0000000A"},
        {"hex64", 2, 1.0f, "", "0000000000000001"},
        {"bin8", 2, 5.0f, "{value}{units}", "00000101"},
        {"bin", 2, -1.0f, "", "11111111111111111111111111111111"},
        {"TimeSec", 2, 86400.0f, "", "1970.01.02 00:00:00"},
        {"TimeSpanSec", 2, 3725.0f, "", "01:02:05"},
        {"TimeSpanSec", 2, -65.0f, "", "-00:01:05"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(floatEvent(c.value), c.format, analog(c.units, c.precision)), QString::fromUtf8(c.text))
            << c.units << " " << c.value << " " << c.format;
}

TEST_F(DisplayTextTest, UnitsAreTakenLiterally)
{
    EXPECT_EQ(text(floatEvent(1.0f), "", analog("\\1$0", 0)), "1 \\1$0");
}

TEST_F(DisplayTextTest, DiscreteValuesFollowTheirRule)
{
    DescribeParameter table = parameter(CDescribeOfParameter::TypeDiscrete, "");
    PropertyDiscreteParameter states = table.propertyDiscrete();
    states.setCount(3);
    states.setItem(0, PropertyDiscreteParameter::StateItem{QString::fromUtf8("Закрыто"), StateObject::Normal});
    states.setItem(1, PropertyDiscreteParameter::StateItem{QString::fromUtf8("Открыто"), StateObject::Emergency});
    states.setItem(2, PropertyDiscreteParameter::StateItem{QString::fromUtf8("Между"), StateObject::Preemergency});
    EXPECT_EQ(text(CValueEvent(kTime, 1, 1), "ignored {value}", table), QString::fromUtf8("Открыто"));
    EXPECT_EQ(text(CValueEvent(kTime, 5, 1), "", table), "#5");

    struct Case {
        const char* units;
        std::uint32_t value;
        const char* text;
    } cases[] = {
        {"шт", 7, "7 шт"},
        {"HEX16", 0xABCDu, "ABCD"},
        {"hex", 0x1FFFFu, "0001ffff"},
        {"bin16", 3, "0000000000000011"},
        {"TimeSec", 3600, "1970.01.01 01:00:00"},
        {"TimeSpanSec", 90061, "25:01:01"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(CValueEvent(kTime, c.value, 1), "", parameter(CDescribeOfParameter::TypeDiscrete, c.units)),
                  QString::fromUtf8(c.text))
            << c.units;
}

TEST_F(DisplayTextTest, OutflowAndStringValues)
{
    EXPECT_EQ(text(CValueEvent(kTime, GID_Par(3, 1507).toUINT(), 1), "", parameter(CDescribeOfParameter::TypeOutflow)),
              GID_Par(3, 1507).toString());

    const DescribeParameter string = parameter(CDescribeOfParameter::TypeString);
    EXPECT_EQ(text(CValueEvent(kTime, 0, 1), "", string), "NullPointerString");
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8("Авария  насоса"));
    const DWORD id = CValueEvent::RegisterText(bytes.constData());
    EXPECT_EQ(text(CValueEvent(kTime, id, 1), "[{value}]", string), QString::fromUtf8("[Авария насоса]"));
    CValueEvent::UnregisterText(id);
}

TEST_F(DisplayTextTest, FailureTexts)
{
    MessageCapture capture;
    EXPECT_EQ(text(floatEvent(1.0f), "", DescribeParameter()), "Describe parameter is invalid");
    EXPECT_EQ(text(floatEvent(1.0f, 0), "", analog("кВт")), "No data");
    // The blink flag does not make an event without data carry some.
    EXPECT_EQ(text(floatEvent(1.0f, 0x40), "", analog("кВт")), "No data");
    EXPECT_TRUE(capture.critical().isEmpty());

    EXPECT_EQ(text(CValueEvent(kTime, 1, 1), "", parameter(65522)), "");
    ASSERT_EQ(capture.critical().size(), 1);
    EXPECT_TRUE(capture.critical()[0].startsWith("Use unknown type of describe of parameter (file:"));
    EXPECT_TRUE(capture.critical()[0].endsWith("func: valueEventToString )"));
}

TEST_F(DisplayTextTest, ValueEventsUseTheirParameter)
{
    const DescribeParameter p = analog("bar", 1);
    const ValueEvent e(QVariant(2.3), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(e.toString(QString(), p), "2.3 bar");
    EXPECT_EQ(e.toString("{units}: {value}", p), "bar: 2.3");
    EXPECT_EQ(e.toString(QString(), DescribeParameter()), "Describe parameter is invalid");
    const ValueEvent text(QVariant(QByteArray("ok")), TimeUlvo(kTime), StateObject::Normal);
    EXPECT_EQ(text.toString(QString(), parameter(CDescribeOfParameter::TypeString)), "ok");
}

TEST_F(DisplayTextTest, UserGroupsByName)
{
    // Groups 0 to 7 are the data server's own.
    addUserGroup(12, TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8("Операторы")).constData());
    EXPECT_EQ(userGroupToString(GID_UserGroup(12u)), QString::fromUtf8("Операторы"));
    EXPECT_EQ(userGroupToString(GID_UserGroup()), GID_UserGroup().toString());
    EXPECT_EQ(userGroupToString(GID_UserGroup(9u)), QString("Unknown user group <%1>").arg(GID_UserGroup(9u).toString()));
}

TEST_F(DisplayTextTest, UserGroupIcons)
{
    handlestest::needPictures();
    const int none = handlestest::pictureNumber(userGroupToIcon(GID_UserGroup()));
    const int group = handlestest::pictureNumber(userGroupToIcon(GID_UserGroup(9u)));
    EXPECT_EQ(none, handlestest::pictureNumber(QIcon(":/Resources/exclamation.png")));
    EXPECT_EQ(group, handlestest::pictureNumber(QIcon(":/Resources/group.png")));
    EXPECT_NE(none, -1);
    EXPECT_NE(group, -1);
    EXPECT_NE(none, group);
}

} // namespace
