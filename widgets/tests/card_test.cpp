// The parameter card in both forms over parameters of the in-memory data server, and the page
// viewer started through a stub on the settings.
#include "widgets/card/parameterinfo.h"
#include "widgets/tests/widgettesting.h"

#include "core/model/conversiondiscrete.h"
#include "core/types/stringconvert.h"
#include "tests/support/testenv.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>

using namespace widgettest;

namespace {

// Shared helpers of the card tests. A card is built from an identifier, a describe and an event;
// the bit mask passed to it chooses the sections it writes.
class CardTest : public WidgetTest {
protected:
    // The reference leads into the record itself, so what a test writes through it shows in the
    // next card made from the same describe.
    static CPropertyAnalogParameter& analog(CDescribeOfParameter* p) { return *DescribeParameter(p).propertyAnalog().ptr(); }
    static CValueEvent event(float value, std::uint8_t state)
    {
        CValueEvent e(0, 0, state);
        e.SetFloat(value);
        return e;
    }
    // The 8-bit form of the card is Windows-1251 text; it is decoded here so that it can be
    // compared with the Unicode literals of the tests.
    static QString from8(const CString& s) { return TextCodecWindows1251::instance()->toUnicode(s.GetString(), s.GetLength()); }
};

// The opening tag alone: the expected texts append their rows and the closing tag to it.
const QString Table = QStringLiteral("<table width='100%' border='1' bordercolor='#A0A0A0' cellspacing='0' cellpadding='4'>");

} // namespace

TEST_F(CardTest, AnalogNameOnlyGivesTheEscapedNameAndAnEmptyTable)
{
    CDescribeOfParameter* p = addParameter(1, 7, "Давление <P&T>");
    CParameterInfo card(GID_Par(CGID_Par(1, 7)), DescribeParameter(p), event(1, 1));
    // Mask 2 asks for the name only, yet an analog parameter still gets its table opened and
    // closed. In the name `&`, `<` and `>` each become one entity.
    EXPECT_EQ(card.getInfo(2), QStringLiteral("<b>Давление &lt;P&amp;T&gt;</b><br>") + Table + "</table>");
}

TEST_F(CardTest, DiscreteWithIdentifierAndAmpersandAndNoStateFlag)
{
    CDescribeOfParameter* p = addParameter(1, 8, "A & B", CDescribeOfParameter::TypeDiscrete);
    const GID_Par gid(CGID_Par(1, 8));
    CParameterInfo card(gid, DescribeParameter(p), event(0, 1));
    // 0x12 is 0x10, the identifier, plus 0x02, the name. Without 0x80 a discrete parameter gets no
    // table of states, so nothing follows the name.
    EXPECT_EQ(card.getInfo(0x12), QStringLiteral("<b>GID&lt;%1&gt;</b><br><b>A &amp; B</b><br>").arg(gid.toString()));
}

TEST_F(CardTest, AMissingParameterShowsItsIdentifierOnce)
{
    // No parameter 99 is added, so the card has a null describe to work with and must fall back on
    // the identifier.
    const GID_Par gid(CGID_Par(1, 99));
    CParameterInfo card(gid, DescribeParameter::getNullAnalogDescribe(), event(0, 1));
    const QString info = card.getInfo(2);
    EXPECT_TRUE(info.startsWith(QStringLiteral("<b>GID&lt;%1&gt;. ").arg(gid.toString()))) << info.toStdString();
    // `&amp;lt;` would appear if the identifier, already escaped once, were escaped again as a
    // name.
    EXPECT_FALSE(info.contains("&amp;lt;"));
    CString out;
    card.getInfo(2, out);
    EXPECT_TRUE(from8(out).startsWith(QStringLiteral("<b>GID&lt;"))) << from8(out).toStdString();
    EXPECT_FALSE(from8(out).contains("&amp;"));
}

TEST_F(CardTest, ThresholdRowsMarksAndBreaks)
{
    CDescribeOfParameter* p = addParameter(1, 9, "T");
    CPropertyAnalogParameter& block = analog(p);
    // The four limits stay the same in all cases; only the set of active ones, the value and the
    // state vary.
    block.borderLL = 10;
    block.borderL = 20;
    block.borderH = 80;
    block.borderHH = 90;
    block.bordersAlgorithm.type = CPropertyAnalogParameter::CAlgorithm::Nothing;
    const DescribeParameter d(p);
    struct Case {
        std::uint32_t active;
        float value;
        std::uint8_t state;
        int rows;
        int breaks;
        int marks;
    };
    // A row is marked when its limit is active, the value is beyond it and the state agrees. With
    // HH and L active, 85 at state 4 marks nothing, because the limit it has crossed is H (80) and
    // HH is 90; with H active as well as HH, the H row is marked. Value 5 is below LL (10), but
    // state 0 leaves the row plain.
    const Case cases[] = {
        {CPropertyAnalogParameter::ActiveLL, 5, 5, 1, 0, 1},
        {CPropertyAnalogParameter::ActiveLL, 5, 0, 1, 0, 0},
        {CPropertyAnalogParameter::ActiveHH | CPropertyAnalogParameter::ActiveL, 50, 1, 2, 1, 0},
        {CPropertyAnalogParameter::ActiveHH | CPropertyAnalogParameter::ActiveL, 85, 4, 2, 1, 0},
        {CPropertyAnalogParameter::ActiveHH | CPropertyAnalogParameter::ActiveH, 85, 4, 2, 1, 1},
    };
    for (const Case& c : cases) {
        block.activeBorders = c.active;
        CParameterInfo card(GID_Par(CGID_Par(1, 9)), d, event(c.value, c.state));
        const QString html = card.parseAnalog(d.propertyAnalog(), 0x40);
        EXPECT_TRUE(html.contains(QStringLiteral("<td rowspan='%1'>Пороги</td>").arg(c.rows))) << html.toStdString();
        // The heading cell spans all rows, so the first threshold shares its row and each further
        // one opens a new row: two thresholds give one break.
        EXPECT_EQ(html.count("</tr><tr border='1' bordercolor='#A0A0A0'>"), c.breaks) << html.toStdString();
        // A marked threshold colours two cells, hence twice the number of marks.
        EXPECT_EQ(html.count("bgcolor='#ff"), c.marks * 2) << html.toStdString();
    }
    // With no active limit the Unicode form says so in a row of its own, while the 8-bit form
    // below writes nothing at all.
    block.activeBorders = 0;
    CParameterInfo none(GID_Par(CGID_Par(1, 9)), d, event(1, 1));
    EXPECT_EQ(none.parseAnalog(d.propertyAnalog(), 0x40),
              Table + "<tr border='1' bordercolor='#A0A0A0'><td>Пороги</td><td>не заданы</td></tr></table>");
    CString out;
    none.parseAnalog(d.propertyAnalog(), 0x40, out);
    EXPECT_TRUE(out.IsEmpty());
    // The 8-bit card is Windows-1251 bytes: "пороги" is EF EE F0 EE E3 E8.
    block.activeBorders = CPropertyAnalogParameter::ActiveHH;
    CString eight;
    none.parseAnalog(d.propertyAnalog(), 0x40, eight);
    EXPECT_NE(std::string(eight.GetString()).find("\xEF\xEE\xF0\xEE\xE3\xE8<br>"), std::string::npos);
    EXPECT_NE(std::string(eight.GetString()).find("<tr bgcolor=0x9999ff>"), std::string::npos);
    block.activeBorders = 0;
    // Mask 0x20 selects the scale instead of the thresholds. `out` is still empty here, so the
    // text starts with the scale's own heading.
    none.parseAnalog(d.propertyAnalog(), 0x20, out);
    EXPECT_TRUE(from8(out).startsWith("<hr size=1 color=0xE0E0E0><br><table><tr align=left><td>шкала</td>"));
}

TEST_F(CardTest, AlgorithmCellsInBothForms)
{
    CDescribeOfParameter* p = addParameter(1, 10, "T");
    // The units are set through a temporary describe; they land in the record and are read back
    // later through `d`.
    DescribeParameter(p).setUnits("кПа");
    CPropertyAnalogParameter& block = analog(p);
    block.activeBorders = CPropertyAnalogParameter::ActiveHH;
    block.borderHH = 90;
    const DescribeParameter d(p);
    CParameterInfo card(GID_Par(CGID_Par(1, 10)), d, event(1, 1));

    block.bordersAlgorithm.type = CPropertyAnalogParameter::CAlgorithm::Delay;
    // Delays are in milliseconds: from one second on they show as whole seconds, rounded down, so
    // 1500 gives 1 second, while 999 stays in milliseconds.
    block.bordersAlgorithm.delay.HH = {1500, 999};
    EXPECT_TRUE(card.parseAnalog(d.propertyAnalog(), 0x40).contains("<td valign='middle'>задержка вкл. 1 сек. откл. 999 мс.</td>"));
    CString out;
    card.parseAnalog(d.propertyAnalog(), 0x40, out);
    // The 8-bit form has the same content with other spacing and a plain cell tag, so the two
    // texts cannot share one expectation.
    EXPECT_TRUE(from8(out).contains("<td>задержка вкл.1сек. откл.999мс.</td>")) << from8(out).toStdString();
    // A zero switch-on delay hides the whole cell, even though the switch-off delay is 5000.
    block.bordersAlgorithm.delay.HH = {0, 5000};
    EXPECT_FALSE(card.parseAnalog(d.propertyAnalog(), 0x40).contains("задержка"));

    block.bordersAlgorithm.type = CPropertyAnalogParameter::CAlgorithm::Step;
    // The time shows in the largest unit that fits, rounded down: 3600 seconds are 1 hour, 3599 /
    // 60 gives 59 minutes, and 59 stays in seconds.
    const std::pair<int, const char*> times[] = {{3600, "1 час."}, {3599, "59 мин."}, {59, "59 сек."}};
    for (const auto& [t, text] : times) {
        block.bordersAlgorithm.step.HH = {2.5f, t};
        EXPECT_TRUE(card.parseAnalog(d.propertyAnalog(), 0x40).contains(QStringLiteral(", t %1</td>").arg(QString::fromUtf8(text))))
            << t;
    }
    // With a zero time the Unicode form leaves the step out although its size is 2.5; the 8-bit
    // form still shows the size with its units, but no time.
    block.bordersAlgorithm.step.HH = {2.5f, 0};
    EXPECT_FALSE(card.parseAnalog(d.propertyAnalog(), 0x40).contains("шаг"));
    CString eight;
    card.parseAnalog(d.propertyAnalog(), 0x40, eight);
    // The pattern takes a point or a comma, so the test does not depend on how the number is
    // formatted.
    EXPECT_TRUE(from8(eight).contains(QRegularExpression("<td>шаг[0-9.,]+кПа</td>"))) << from8(eight).toStdString();

    block.bordersAlgorithm.type = CPropertyAnalogParameter::CAlgorithm::Hysteresis;
    // Here the first number decides: hysteresis of 0 shows no cell, 1 shows one.
    block.bordersAlgorithm.hysteresis.HH = {0.0f, 0};
    EXPECT_FALSE(card.parseAnalog(d.propertyAnalog(), 0x40).contains("гистерезис"));
    block.bordersAlgorithm.hysteresis.HH = {1.0f, 0};
    EXPECT_TRUE(card.parseAnalog(d.propertyAnalog(), 0x40).contains("гистерезис"));
}

TEST_F(CardTest, HostileUnitsAndStatesAreEscaped)
{
    // Both the name and the units carry markup, because each reaches the card by its own route and
    // has to be escaped there.
    CDescribeOfParameter* p = addParameter(1, 11, "<img src=x>");
    DescribeParameter(p).setUnits("<b>");
    analog(p).activeBorders = CPropertyAnalogParameter::ActiveHH;
    const DescribeParameter d(p);
    CParameterInfo card(GID_Par(CGID_Par(1, 11)), d, event(1, 1));
    const QString html = card.getInfo(0x2 | 0x8 | 0x20 | 0x40);
    EXPECT_FALSE(html.contains("<img")) << html.toStdString();
    // The card writes its own bold tag directly before the name, so the search includes the space
    // that would follow unescaped units.
    EXPECT_FALSE(html.contains("<b> ")) << html.toStdString();
    CString out;
    card.getInfo(0x2 | 0x20 | 0x40, out);
    EXPECT_FALSE(from8(out).contains("<img"));
    EXPECT_FALSE(from8(out).contains(" <b></font>"));
}

TEST_F(CardTest, DiscreteTableRowsAndColours)
{
    CDescribeOfParameter* p = addParameter(1, 12, "D", CDescribeOfParameter::TypeDiscrete);
    const DescribeParameter d(p);
    if (!ConversionDiscreteParameter(d).isTypeTable())
        GTEST_SKIP() << "a new discrete parameter is not shown as a table of states";
    // `states` shares its data with the describe: the two items set here are what the cards below
    // read through `d`.
    PropertyDiscreteParameter states = d.propertyDiscrete();
    states.setCount(2);
    states.setItem(0, PropertyDiscreteParameter::StateItem{QStringLiteral("Откр&"), StateObject(CStateObjectBase::StateNormal)});
    states.setItem(1, PropertyDiscreteParameter::StateItem{QStringLiteral("Закр"), StateObject(CStateObjectBase::StateAlarm)});
    // The first event has value 1 and state 1 and colours one of the two rows. The second has the
    // same value with state 0, and then no row is coloured.
    CParameterInfo card(GID_Par(CGID_Par(1, 12)), d, CValueEvent(0, 1, 1));
    const QString html = card.parseDiscrete(d.propertyDiscrete(), 0x80);
    EXPECT_EQ(html.count("<tr "), 2);
    EXPECT_EQ(html.count("bgcolor="), 1);
    EXPECT_TRUE(html.contains("Откр&amp;"));
    CParameterInfo unknown(GID_Par(CGID_Par(1, 12)), d, CValueEvent(0, 1, 0));
    EXPECT_EQ(unknown.parseDiscrete(d.propertyDiscrete(), 0x80).count("bgcolor="), 0);
    EXPECT_TRUE(card.parseDiscrete(d.propertyDiscrete(), 0x10).isEmpty());
}

TEST_F(CardTest, LighteningMovesChannelsTowardsWhite)
{
    // Each channel moves by (255 - channel) * amount / 256, rounded down: 255 * 179 / 256 is 178,
    // or b2, and 255 * 77 / 256 is 76, or 4c. A channel already at 255 stays.
    EXPECT_EQ(CParameterInfo::lighter(QColor(255, 0, 0), 179).name(QColor::HexArgb), "#ffffb2b2");
    EXPECT_EQ(CParameterInfo::lighter(QColor(0, 0, 0), 77).name(QColor::HexArgb), "#ff4c4c4c");
}

TEST_F(CardTest, StringParametersAreOfUnknownType)
{
    CDescribeOfParameter* p = addParameter(1, 13, "S", CDescribeOfParameter::TypeString);
    CParameterInfo card(GID_Par(CGID_Par(1, 13)), DescribeParameter(p), CValueEvent());
    // Even with all eight mask bits set the answer is the fixed text alone, without identifier or
    // name.
    EXPECT_EQ(card.getInfo(0xFF), QStringLiteral("Параметр неизвестного типа"));
}

TEST_F(CardTest, TheViewerGetsThePageAsOneArgumentAndOnlyFromHttp)
{
    const QString root = QString::fromStdString(testenv::root());
    const QString stub = root + "/viewer.sh";
    const QString record = root + "/viewer.args";
    {
        // The block closes the script before it is started; Linux refuses to execute a file that
        // is still open for writing.
        QFile f(stub);
        f.open(QIODevice::WriteOnly);
        // The script writes one line per argument, so an address split in two would show as two
        // lines. The rename makes the record appear complete: the wait below tests only that the
        // file exists.
        f.write(("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + record + ".tmp && mv " + record + ".tmp " +
                 record + "\n")
                    .toUtf8());
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
    QSettings().setValue("Pelkview", stub);
    const GID_Par gid(CGID_Par(1, 7));
    // The address ends in a slash and the page's path begins with one; the expected text has a
    // single slash between them.
    CParameterInfo::showParameterInfo(gid, "http://web.local:8080/");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }));
    QFile f(record);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), ("http://web.local:8080/app/system/parameter/" + gid.toString() + "\n").toUtf8());

    for (const QString& bad : {QStringLiteral("file:///etc"), QStringLiteral("javascript:alert(1)"),
                               QStringLiteral("--help"), QStringLiteral("http://a b")}) {
        // The count is taken anew for each address, so each refusal has to bring exactly one
        // message box of its own.
        const int before = boxes().size();
        EXPECT_TRUE(CParameterInfo::pageAddress(gid, bad).isEmpty()) << bad.toStdString();
        CParameterInfo::showParameterInfo(gid, bad);
        EXPECT_EQ(boxes().size(), before + 1) << bad.toStdString();
        EXPECT_TRUE(boxes().last().startsWith("Can't execute command")) << boxes().last().toStdString();
    }
}

TEST_F(CardTest, WithoutASettingTheDesktopsBrowserGetsThePage)
{
    const QString root = QString::fromStdString(testenv::root());
    const QString bin = root + "/bin";
    QDir().mkpath(bin);
    const QString record = root + "/opened.args";
    QFile stub(bin + "/xdg-open");
    stub.open(QIODevice::WriteOnly);
    stub.write(("#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record + ".tmp && mv " + record + ".tmp " + record + "\n").toUtf8());
    stub.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    stub.close();
    qputenv("PATH", bin.toUtf8() + ':' + qgetenv("PATH"));
    // A stored viewer would be used instead of the desktop's opener, so the setting has to be
    // absent.
    QSettings().remove("Pelkview");
    const GID_Par gid(CGID_Par(2, 15));
    CParameterInfo::showParameterInfo(gid, "https://scada.example");
    ASSERT_TRUE(waitFor([&] { return QFile::exists(record); }));
    QFile f(record);
    f.open(QIODevice::ReadOnly);
    EXPECT_EQ(f.readAll(), ("https://scada.example/app/system/parameter/" + gid.toString() + "\n").toUtf8());
}
