// The parameter property dialog on the real data server: the level rules (levels 0 to 4 set on
// this station's record while the dialog is open), the identifier editing and OK waiting for a
// complete identifier, the border checks, what Apply writes (single precision, read back through a
// fresh lookup), the debugging tab's posts and display texts, and its settings.
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"
#include "explorer/dialogs/valuechartview.h"

#include "core/model/describestation.h"
#include "core/model/propertyanalog.h"
#include "core/types/valueevent.h"
#include "core/plugin/signalgenerator.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/shell/eventsourcedebug.h"
#include "tests/support/pump.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QDoubleValidator>
#include <QFontMetrics>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QValueAxis>

#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>

using namespace dialogstest;

namespace {

// Fixture with an analog parameter 70 and a discrete one 71 under this station's own number. The
// access level is state shared through the station's record: setLevel() writes it there, an open
// dialog picks it up, and TearDown puts it back to 4.
class ParameterProperty : public DialogsTest {
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        // The dialog remembers its tab, chart button and generator between openings. Clearing them
        // keeps one test's choices out of the next and makes the checks of defaults hold.
        QSettings().remove(QStringLiteral("Settings/TreeStudio/PropertyParameterDialog"));
        setLevel(4);
        // Read before the records are added, since the callbacks below and gid() build identifiers
        // from it.
        m_station = GID_Station::gidThisStation().toUINT();
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                  [&](CDescribeOfParameter& r) {
                                      r.gid = CGID_Par(m_station, 70);
                                      r.type = CDescribeOfParameter::TypeAnalog;
                                      r.SetName("Температура");
                                      r.SetShortName("T1");
                                  });
        add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                  [&](CDescribeOfParameter& r) {
                                      r.gid = CGID_Par(m_station, 71);
                                      r.type = CDescribeOfParameter::TypeDiscrete;
                                      r.SetName("Насос");
                                      r.SetShortName("N1");
                                  });
        // The type's defaults, as a parameter made by the creation dialog has them.
        for (int number : {70, 71}) {
            DescribeParameter parameter = DescribeParameter::find(gid(number));
            ASSERT_TRUE(parameter.isValid());
            DescribeParameter::initializeDescribeParameterForType(parameter.type(), parameter);
            // The defaults are set on the handle, and update() stores them, so that a dialog which
            // looks the parameter up afresh finds them.
            ASSERT_TRUE(parameter.update());
        }
        settle();
    }
    void TearDown() override
    {
        // The level tests end at lower levels. The level is restored first, before the base class
        // takes its own fixture down.
        setLevel(4);
        DialogsTest::TearDown();
    }
    // Changes the level by way of the station's record, as a change from elsewhere would. An open
    // dialog may take it up later than this returns, so tests that need the new level pump until
    // levelAccess() of the dialog gives it.
    static void setLevel(int level)
    {
        DescribeStation self = DescribeStation::thisDescribeStation();
        ASSERT_TRUE(self.isValid());
        self.setLevelAccess(LevelAccess(ERTLevelAccess(level)));
        ASSERT_TRUE(self.update());
        settle();
    }
    // Builds the identifier from its text form: on station 5, number 70 becomes 5.70.
    GID_Par gid(int number) const { return GID_Par(QStringLiteral("%1.%2").arg(m_station).arg(number)); }
    // Leaves the dialog on whatever tab it chooses itself, which the test of the remembered tab
    // relies on. A failed lookup is recorded but does not stop the function, as it has to return a
    // value. With no parent, the returned pointer is the sole owner.
    std::unique_ptr<PropertyParameterDialog> open(int number) const
    {
        const DescribeParameter parameter = DescribeParameter::find(gid(number));
        EXPECT_TRUE(parameter.isValid());
        auto d = std::make_unique<PropertyParameterDialog>(parameter, nullptr);
        d->show();
        settle();
        return d;
    }
    // A line edit of the main tab (the controls of the other tabs have line edits of their own).
    static QLineEdit* mainEdit(QWidget* d, const char* name)
    {
        // The search stops at direct children of the main tab. A recursive one could return an
        // edit of the same name inside a nested control.
        return child<QWidget>(d, "tabMain")->findChild<QLineEdit*>(QLatin1String(name), Qt::FindDirectChildrenOnly);
    }
    static QDoubleSpinBox* border(QWidget* d, const char* name) { return child<QDoubleSpinBox>(d, name); }
    static void clickApply(QWidget* d) { QTest::mouseClick(button(d, QDialogButtonBox::Apply), Qt::LeftButton); }

    // First part of each identifier used here; 0 until SetUp fills it.
    unsigned m_station = 0;
};

// One access level and what it opens. The rights only grow with the level: at 2 the names, borders
// and debugging tab are open, while conversion and type stay closed until 4.
struct LevelCase {
    int level;
    bool names;      // advanced user
    bool borders;    // editor
    bool debugging;  // editor
    bool conversion; // administrator
    bool type;       // administrator, not working
    const char16_t* line; // what the dialog's level line says (null: hidden)
};

class ParameterLevels : public ParameterProperty, public ::testing::WithParamInterface<LevelCase> {};

// Opens the dialog at level 4 and lowers the level afterwards, so it checks that an open dialog
// follows the station and not merely that it starts out right.
TEST_P(ParameterLevels, DecideWhatCanBeChangedAndFollowTheStationsLevel)
{
    auto d = open(70);
    setLevel(GetParam().level);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return int(ERTLevelAccess(d->levelAccess())) == GetParam().level; }));
    EXPECT_EQ(mainEdit(d.get(), "editName")->isEnabled(), GetParam().names)
        << int(ERTLevelAccess(d->levelAccess()));
    EXPECT_EQ(child<QWidget>(d.get(), "widgetAnalogBorder")->isEnabled(), GetParam().borders);
    auto* tabs = child<QTabWidget>(d.get(), "tabWidget");
    EXPECT_EQ(tabs->isTabEnabled(3), GetParam().debugging);
    EXPECT_EQ(child<QWidget>(d.get(), "widgetConversionAnalog")->isEnabled(), GetParam().conversion);
    EXPECT_EQ(child<ComboBoxParameterType>(d.get(), "comboBoxType")->isEnabled(), GetParam().type);
    // The working box obeys the same rule as the type, so both are compared with one flag.
    EXPECT_EQ(child<QCheckBox>(d.get(), "checkBoxWork")->isEnabled(), GetParam().type);
    // OK stays enabled even at level 0: missing rights close the editors and not the dialog's
    // button.
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled()) << "the names are filled";
}

// The line names the nearest level that would open something more. Level 3 opens nothing beyond
// level 2, so both rows point to the administrator, and level 4 has nothing left to ask for.
INSTANTIATE_TEST_SUITE_P(Table, ParameterLevels,
                         ::testing::Values(LevelCase{0, false, false, false, false, false,
                                                     u"Нужен уровень доступа «Опытный пользователь», у вас «Пользователь»"},
                                           LevelCase{1, true, false, false, false, false,
                                                     u"Нужен уровень доступа «Редактор», у вас «Опытный пользователь»"},
                                           LevelCase{2, true, true, true, false, false,
                                                     u"Нужен уровень доступа «Администратор», у вас «Редактор»"},
                                           LevelCase{3, true, true, true, false, false,
                                                     u"Нужен уровень доступа «Администратор», у вас «Главный редактор»"},
                                           LevelCase{4, true, true, true, true, true, nullptr}));

TEST_P(ParameterLevels, GreyEditorsSayTheLevelTheyNeedAndTheLevelHeld)
{
    auto d = open(70);
    setLevel(GetParam().level);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return int(ERTLevelAccess(d->levelAccess())) == GetParam().level; }));
    const LevelAccess held{ERTLevelAccess(GetParam().level)};
    // The tips are compared with the text the access level itself produces, while the dialog's
    // line is compared with the literal texts of the table, so a change of wording shows up there.
    auto needs = [&](int level) { return held.neededText(LevelAccess(ERTLevelAccess(level))); };
    QWidget* line = child<QWidget>(d.get(), "widgetLevelAccess");
    ASSERT_NE(line, nullptr);
    if (GetParam().line) {
        EXPECT_TRUE(line->isVisible());
        EXPECT_EQ(child<QLabel>(d.get(), "labelLevelAccess")->text(), QString::fromUtf16(GetParam().line));
    } else {
        EXPECT_FALSE(line->isVisible()) << "nothing is held back";
    }
    // Each grey editor says its own level; an editor the level allows keeps its own tips.
    const struct {
        const char* name;
        // The lowest level at which the editor is enabled, matching the flags of LevelCase. At
        // level 2, for example, the name and the borders are free and the other two must ask for
        // level 4.
        int needed;
    } editors[] = {{"editName", 1}, {"widgetAnalogBorder", 2}, {"widgetConversionAnalog", 4}, {"comboBoxType", 4}};
    for (const auto& e : editors) {
        // The main tab's name (the reference editors of other tabs have names of their own).
        QWidget* w = std::strcmp(e.name, "editName") == 0 ? mainEdit(d.get(), e.name) : child<QWidget>(d.get(), e.name);
        ASSERT_NE(w, nullptr) << e.name;
        if (GetParam().level < e.needed) {
            EXPECT_EQ(w->toolTip(), needs(e.needed)) << e.name;
            EXPECT_EQ(w->statusTip(), needs(e.needed)) << e.name;
        } else {
            // An editor that is open may have a tip of its own, so only the wording about a needed
            // level is excluded.
            EXPECT_FALSE(w->toolTip().startsWith(QStringLiteral(u"Нужен уровень"))) << e.name;
        }
    }
    auto* tabs = child<QTabWidget>(d.get(), "tabWidget");
    // A disabled tab explains itself through the tip on its header. Tab 3 opens at level 2, so
    // levels 0 and 1 see the text and the others see none.
    EXPECT_EQ(tabs->tabToolTip(3), GetParam().level < 2 ? needs(2) : QString());
    // The level raised while the dialog is open: the tips go back to what they were.
    setLevel(4);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return int(ERTLevelAccess(d->levelAccess())) == 4; }));
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(mainEdit(d.get(), "editName")->toolTip(), QString());
    EXPECT_EQ(tabs->tabToolTip(3), QString());
}

TEST_F(ParameterProperty, TheIdentifierTakesAnyDecimalMarkAndOkWaitsForBothNumbers)
{
    auto d = open(70);
    auto* edit = child<QLineEdit>(d.get(), "editGID");
    EXPECT_EQ(edit->text(), QStringLiteral("%1.70").arg(m_station));
    EXPECT_TRUE(edit->isReadOnly()) << "locked until the lock button is pressed";
    const QString hex = child<QLabel>(d.get(), "labelGid")->text();
    // Two 16-bit parts make 32 bits, hence exactly eight hexadecimal digits. Only the shape is
    // checked, because the station's number is not fixed by the test.
    EXPECT_TRUE(hex.contains(QRegularExpression(QStringLiteral(" / 0x[0-9a-f]{8}$")))) << hex.toStdString();
    QTest::mouseClick(child<QToolButton>(d.get(), "buttomUnlockEditGid"), Qt::LeftButton);
    EXPECT_FALSE(edit->isReadOnly());
    for (const char* typed : {"12,5", "12ю5", "12б5"}) {
        retype(edit, QString::fromUtf8(typed));
        EXPECT_EQ(edit->text(), QStringLiteral("12.5")) << typed;
    }
    retype(edit, QStringLiteral("12a"));
    EXPECT_EQ(edit->text(), QStringLiteral("12")) << "a letter cannot be typed";
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled()) << "one number is no identifier";
    EXPECT_TRUE(child<QWidget>(d.get(), "widgetWarning")->isVisible());
    // Typing the original identifier back clears the modified mark: what counts is the difference
    // from the stored record, not the fact that something was typed.
    retype(edit, QStringLiteral("%1.70").arg(m_station));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(d->isModifiedMark());
}

TEST_F(ParameterProperty, BordersOutOfOrderShowTheirReasonsAndStillApplyInSinglePrecision)
{
    auto d = open(70);
    const char* names[4] = {"LL", "L", "H", "HH"};
    // Only the middle pair is out of order: 10 < 20 and 15 < 30 hold for the outer pairs, but L =
    // 20 lies above H = 15. So L and H must each give a reason while LL and HH stay quiet.
    const double values[4] = {10, 20, 15, 30};
    for (int i = 0; i < 4; ++i) {
        child<QCheckBox>(d.get(), (std::string("checkBoxBorder") + names[i]).c_str())->setChecked(true);
        border(d.get(), (std::string("spinBoxBorder") + names[i]).c_str())->setValue(values[i]);
    }
    auto shown = [&](const char* n) {
        // isHidden() tells whether the label itself was hidden. isVisible() would also be false
        // when the label's tab is not the current one.
        return !child<QLabel>(d.get(), (std::string("labelInvalidBorder") + n).c_str())->isHidden();
    };
    auto tip = [&](const char* n) {
        return child<QLabel>(d.get(), (std::string("labelInvalidBorder") + n).c_str())->toolTip();
    };
    EXPECT_TRUE(shown("H"));
    EXPECT_TRUE(shown("L"));
    EXPECT_FALSE(shown("HH"));
    EXPECT_FALSE(shown("LL"));
    EXPECT_EQ(tip("H"), QStringLiteral("Порог 'H' должен быть больше 'L'"));
    EXPECT_EQ(tip("L"), QStringLiteral("Порог 'L' должен быть меньше 'H'"));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled()) << "borders only warn";
    child<QSpinBox>(d.get(), "spinBoxPrecitionViewAnalog")->setValue(3);
    child<QDoubleSpinBox>(d.get(), "spinBoxMinimumViewAnalog")->setValue(0.1);
    clickApply(d.get());
    settle();
    // Looked up afresh, so the values come from the store and not from the dialog's copy.
    const PropertyAnalogParameter stored = DescribeParameter::find(gid(70)).propertyAnalog();
    EXPECT_DOUBLE_EQ(stored.borderH(), 15);
    EXPECT_TRUE(stored.isActivedBorderLL());
    // The nearest float to 0.1 is about 0.1000000015, which differs from the double 0.1. The exact
    // comparison therefore fails if the value was kept in double precision.
    EXPECT_EQ(stored.minViewport(), double(0.1f)) << "stored in single precision";
    EXPECT_FALSE(d->isModifiedMark()) << "0.1 typed and its single-precision value count as equal";
}

TEST_F(ParameterProperty, TheDebuggingPostsFollowTheirButtons)
{
    auto d = open(70);
    // The mask the buttons give by default. Releasing the value button below takes 0x1080000 out
    // of it and leaves 0x200000, a bit that stays with all of these buttons released.
    EXPECT_EQ(d->debugPosts(), 0x1280000u);
    child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(3);
    for (const char* name : {"buttonByValue"})
        child<QToolButton>(d.get(), name)->setChecked(false);
    EXPECT_EQ(d->debugPosts(), 0x200000u);
    child<QToolButton>(d.get(), "buttonByState")->setChecked(true);
    child<QToolButton>(d.get(), "buttonByBlink")->setChecked(true);
    // The state and blink buttons add one bit each to what is left, together 0x2300000.
    EXPECT_EQ(d->debugPosts(), 0x200000u | 0x100000u | 0x2000000u);
}

// Calls the formatting directly with events made by hand, so nothing is fired and the time in the
// text is known in advance.
TEST_F(ParameterProperty, TheValueTextNamesTheBlinkAndTheTime)
{
    auto analog = open(70);
    // Given in local time because the text shows local time; the expected string then holds in
    // whatever zone the test runs. The 123 milliseconds must survive as well.
    const TimeUlvo time(QDateTime(QDate(2020, 2, 1), QTime(12, 30, 45, 123), Qt::LocalTime));
    StateObject blinking(StateObject::Emergency);
    ValueEvent event(QVariant(1.5), time, blinking);
    const QString plain = analog->currentValueText(event);
    EXPECT_TRUE(plain.endsWith(QStringLiteral(" (12:30:45.123 01.02.2020)"))) << plain.toStdString();
    auto discrete = open(71);
    ValueEvent state(QVariant(3u), time, StateObject(StateObject::Normal));
    // The discrete text puts the number of the state, (#3), in front of the time.
    const QString text = discrete->currentValueText(state);
    EXPECT_TRUE(text.contains(QStringLiteral("(#3) (12:30:45.123 01.02.2020)"))) << text.toStdString();
}

TEST_F(ParameterProperty, TheNewValueTakesWhatTheKindOfParameterHolds)
{
    auto analog = open(70);
    // qobject_cast gives null both for another kind of validator and for none at all, so one check
    // covers both.
    EXPECT_NE(qobject_cast<const QDoubleValidator*>(child<QLineEdit>(analog.get(), "editNewValue")->validator()),
              nullptr);
    auto discrete = open(71);
    EXPECT_NE(qobject_cast<const QIntValidator*>(child<QLineEdit>(discrete.get(), "editNewValue")->validator()),
              nullptr);
}

TEST_F(ParameterProperty, TheChartFollowsItsButtonAndTheTabSettingsPassOn)
{
    {
        auto d = open(70);
        child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(3);
        // The default can be seen only because SetUp cleared the remembered settings.
        EXPECT_TRUE(child<QToolButton>(d.get(), "buttonChart")->isChecked()) << "shown by default";
        EXPECT_TRUE(d->chart()->isVisible());
        QTest::mouseClick(child<QToolButton>(d.get(), "buttonChart"), Qt::LeftButton);
        EXPECT_FALSE(d->chart()->isVisible());
        // Editing the name makes the dialog refresh its controls, which must not bring the chart
        // back against its button.
        retype(mainEdit(d.get(), "editName"), QStringLiteral("Температура 2"));
        EXPECT_FALSE(d->chart()->isVisible()) << "a refresh keeps the chart as its button says";
    }
    // The first dialog is destroyed at the end of the block above, so its tab and button have been
    // saved by the time this one reads them.
    auto again = open(70);
    EXPECT_EQ(child<QTabWidget>(again.get(), "tabWidget")->currentIndex(), 3);
    EXPECT_FALSE(child<QToolButton>(again.get(), "buttonChart")->isChecked());
}

TEST_F(ParameterProperty, TheChartIsTallEnoughForItsAxisLabels)
{
    auto d = open(70);
    child<QTabWidget>(d.get(), "tabWidget")->setCurrentIndex(3);
    // The size the dialog opens at, and the one it remembers from a user who made it small.
    for (const QSize size : {d->size(), QSize(100, 100)}) {
        d->resize(size);
        settle();
        ASSERT_TRUE(d->chart()->isVisible());
        QtCharts::QChart* chart = d->chart()->chartView()->chart();
        // The plot area gets its height when the chart is laid out, which may come after the
        // resize, so the test waits for a real value before dividing it.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return chart->plotArea().height() > 0; }));
        const int line = QFontMetrics(d->chart()->valueAxis()->labelsFont()).height();
        const int ticks = d->chart()->valueAxis()->tickCount();
        // The labels stand at the ticks, and n ticks leave n - 1 gaps: with 5 ticks on 120 pixels
        // each gap is 30, which must be at least the height of one line of the axis font.
        EXPECT_GE(chart->plotArea().height() / (ticks - 1), line)
            << "each value label has a line of its own: " << chart->plotArea().height() << " px for " << ticks << " ticks";
        EXPECT_GE(d->chart()->chartView()->height(), 200);
    }
}

TEST_F(ParameterProperty, TheTimeTextIsLocalTimeInEachZone)
{
    auto d = open(70);
    const QByteArray previous = qgetenv("TZ");
    // One fixed moment in UTC. In February Moscow is three hours ahead and Berlin one, so 09:30
    // reads as 12:30 and 10:30. A summer date would shift Berlin by another hour.
    const TimeUlvo time(QDateTime(QDate(2020, 2, 1), QTime(9, 30, 45, 123), Qt::UTC));
    const std::pair<const char*, const char*> zones[] = {
        {"UTC", "(09:30:45.123 01.02.2020)"},
        {"Europe/Moscow", "(12:30:45.123 01.02.2020)"},
        {"Europe/Berlin", "(10:30:45.123 01.02.2020)"}};
    for (const auto& [zone, expected] : zones) {
        qputenv("TZ", zone);
        // The C library may keep the old zone until tzset() reads the variable again.
        tzset();
        const QString text = d->currentValueText(ValueEvent(QVariant(1.0), time, StateObject(StateObject::Normal)));
        EXPECT_TRUE(text.endsWith(QLatin1String(expected))) << zone << ": " << text.toStdString();
    }
    // The zone belongs to the whole process, so the loop's last one, Berlin, must not stay on for
    // later tests.
    qputenv("TZ", previous);
    tzset();
}

TEST_F(ParameterProperty, TheGeneratorIsStoredWhereAnotherProgramReadsIt)
{
    {
        // The generator is only loaded and never switched on. The dialog stores it by the time it
        // is destroyed at the end of this block, so the block has to close before the file is
        // read.
        auto d = open(70);
        SignalGenerator generator;
        generator.setRange(-5, 25);
        generator.setPeriod(7);
        ASSERT_TRUE(child<GeneratorWidget>(d.get(), "widgetGenerator")->restore(generator.save()));
    }
    QSettings settings;
    // Writes pending changes to the file; otherwise the other process could read an older state.
    settings.sync();
    // The script parses ini text, which is what the native format is on Unix.
    ASSERT_EQ(settings.format(), QSettings::NativeFormat);
    // Python reads the ini file, undoes Qt's escapes of the byte array and unpacks the record.
    QProcess python;
    // The first part of the settings key becomes the ini section and the later slashes are written
    // as backslashes. The script keeps the case of keys and switches interpolation off, as a
    // percent sign in the value would break it. The unpack format is big-endian without padding, 4
    // + 2 + 4 + 4 + 8 + 8 + 4 = 34 bytes, which is why exactly 34 are cut off.
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "import configparser,struct,sys,string\n"
                      "c=configparser.ConfigParser(interpolation=None)\n"
                      "c.optionxform=str\n"
                      "c.read(sys.argv[1],encoding='utf-8')\n"
                      "v=c['Settings']['TreeStudio\\\\PropertyParameterDialog\\\\Generator']\n"
                      "if v.startswith('\"') and v.endswith('\"'): v=v[1:-1]\n"
                      "assert v.startswith('@ByteArray(') and v.endswith(')')\n"
                      "v=v[len('@ByteArray('):-1]\n"
                      "out=bytearray(); i=0\n"
                      "named={'a':7,'b':8,'f':12,'n':10,'r':13,'t':9,'v':11,'\\\\':92,'\"':34,'0':0}\n"
                      "while i<len(v):\n"
                      "  ch=v[i]\n"
                      "  if ch=='\\\\':\n"
                      "    i+=1; ch=v[i]\n"
                      "    if ch=='x':\n"
                      "      j=i+1\n"
                      "      while j<len(v) and v[j] in string.hexdigits: j+=1\n"
                      "      out.append(int(v[i+1:j],16)&255); i=j; continue\n"
                      "    out.append(named.get(ch,ord(ch))); i+=1; continue\n"
                      "  out.append(ord(ch)); i+=1\n"
                      "magic,version,curve,kind,low,high,period=struct.unpack('>IHIIddi',bytes(out[:34]))\n"
                      "print(low,high,period)\n"),
                  settings.fileName()});
    // False when python3 could not be started or ran for over a minute.
    ASSERT_TRUE(python.waitForFinished(60000));
    // The range is stored as doubles, printed with .0, and the period of 7 as the integer 7000. If
    // an assertion in the script fails, the output is empty, the comparison fails and the error
    // stream is shown.
    EXPECT_EQ(QString::fromLatin1(python.readAllStandardOutput()).trimmed(), QStringLiteral("-5.0 25.0 7000"))
        << python.readAllStandardError().toStdString();
}

} // namespace
