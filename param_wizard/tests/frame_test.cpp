// The wizard's main frame: counters with their endings, command states by link, selection and
// level of access, the settings under "\Custom" and the title.
#include "param_wizard/tests/wizardtesting.h"

#include "param_wizard/filters.h"
#include "platform/mfc/qcodepage.h"

#include <QProcess>

using namespace wizardtest;

namespace {

QString text(const CString& value) { return cp1251::toQString(value.view()); }

// Debian's sqlite3 shell on the registry stand-in's database: what it printed. The shell waits
// for the database's lock as the stand-in's own connections do: a connection that closes (the
// device's, when the test reopens it) checkpoints the log under that lock for a moment, and a
// shell without a busy timeout answered "database is locked" at once on a slow machine.
QString sqlite(const QString& sql, bool readOnly = true)
{
    QProcess shell;
    QStringList arguments;
    if (readOnly)
        arguments << QStringLiteral("-readonly");
    arguments << QStringLiteral("-cmd") << QStringLiteral(".timeout 60000");
    arguments << qEnvironmentVariable("ULVO_REGISTRY") << sql;
    shell.start(QStringLiteral("/usr/bin/sqlite3"), arguments);
    if (!shell.waitForFinished(60000) || shell.exitCode() != 0) {
        ADD_FAILURE() << shell.readAllStandardError().toStdString();
        return {};
    }
    return QString::fromUtf8(shell.readAllStandardOutput()).trimmed();
}

// The rows of the wizard's "\Custom" key as the shell sees them.
const char kCustomValue[] = "WHERE key = (SELECT id FROM keys WHERE CAST(name AS TEXT) = 'Custom') "
                            "AND CAST(name AS TEXT) = '%1'";

// A value's type and bytes ("4|01000000").
QString stored(const char* name)
{
    return sqlite(QStringLiteral("SELECT type || '|' || hex(data) FROM vals ") + QString::fromLatin1(kCustomValue).arg(QLatin1String(name)));
}

// Sets a value's type and bytes in place, as another program (or a damaged file) would.
void preset(const char* name, int type, const char* hexData)
{
    sqlite(QStringLiteral("UPDATE vals SET type = %1, data = x'%2' ").arg(type).arg(QLatin1String(hexData)) +
               QString::fromLatin1(kCustomValue).arg(QLatin1String(name)),
           false);
    EXPECT_EQ(stored(name), QStringLiteral("%1|%2").arg(type).arg(QLatin1String(hexData)));
}

} // namespace

TEST(ParameterEnding, FollowsTheLastTwoDigits)
{
    struct Case {
        long long n;
        const char* ending;
    };
    for (const Case& c : {Case{0, "ов"}, Case{1, ""}, Case{2, "а"}, Case{4, "а"}, Case{5, "ов"}, Case{11, "ов"},
                          Case{14, "ов"}, Case{21, ""}, Case{22, "а"}, Case{111, "ов"}, Case{112, "ов"},
                          Case{121, ""}, Case{1000, "ов"}})
        EXPECT_EQ(cp1251::toQString(CMainFrame::ParameterEnding(c.n)), QString::fromUtf8(c.ending)) << c.n;
}

TEST_F(Wizard, CountersShowTotalsAndSelection)
{
    open();
    Parameters records;
    const DescribeParameter a = records.make(1);
    onFrame([&](CMainFrame& frame) {
        frame.SetRows(111, 21);
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneTotal)), QStringLiteral("Всего 111 параметров"));
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneSelected)), QStringLiteral("21 параметр"));
        frame.SetSelection({a});
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneSelected)), QStringLiteral("Выбрано 1 из 21"));
    });
}

TEST_F(Wizard, AddNeedsALinkAndASelection)
{
    TestDevice& device = open();
    Parameters records;
    const DescribeParameter a = records.make(1);
    onFrame([&](CMainFrame& frame) {
        frame.UpdateUI();
        EXPECT_FALSE(frame.StateOf(IdAdd).enabled);
        frame.SetSelection({a});
        EXPECT_FALSE(frame.StateOf(IdAdd).enabled) << "no link";
        EXPECT_TRUE(frame.StateOf(IdCopy).enabled);
    });
    Caller& caller = newCaller();
    ASSERT_NE(device.Create(&caller), nullptr);
    onFrame([&](CMainFrame& frame) {
        frame.UpdateUI();
        EXPECT_TRUE(frame.StateOf(IdAdd).enabled);
        frame.SetSelection({});
        EXPECT_FALSE(frame.StateOf(IdAdd).enabled) << "no selection";
    });
}

TEST_F(Wizard, ReplaceNeedsLevelFour)
{
    open();
    onFrame([&](CMainFrame& frame) {
        frame.OnModifyLevelAccess(ERTLevelAccess{3});
        frame.UpdateUI();
        EXPECT_FALSE(frame.StateOf(IdReplace).enabled);
        frame.OnModifyLevelAccess(ERTLevelAccess{4});
        frame.UpdateUI();
        EXPECT_TRUE(frame.StateOf(IdReplace).enabled);
        EXPECT_TRUE(frame.StateOf(IdExportDictionary).enabled);
    });
}

TEST_F(Wizard, TheCloseBoxWritesTheSettingsAndTheNextStartReadsThem)
{
    open();
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.SelectedTab(), 0);
        EXPECT_FALSE(frame.IsTopmost());
        frame.SelectTab(1);
    });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdTopmost, 0);
    PostMessageA(m_device->Link().GetWindow(), WM_CLOSE, 0, 0);
    settle();
    EXPECT_TRUE(m_device->DeviceIsOpen());
    closeDevice();

    open();
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.SelectedTab(), 1);
        EXPECT_TRUE(frame.IsTopmost());
        EXPECT_TRUE(text(frame.GetWindowText()).endsWith(QStringLiteral(". Wizard"))) << qPrintable(text(frame.GetWindowText()));
    });
}

TEST_F(Wizard, TheSettingsAreStoredWithTheirTypesAndPresetsOfAnotherTypeOrSizeCountAsAbsent)
{
    const auto reopen = [&] {
        closeDevice();
        open();
    };
    open();
    onFrame([&](CMainFrame& frame) {
        frame.SelectTab(1);
        frame.FindBar().OnTextChanged(QStringLiteral("Насос"));
    });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdTopmost, 0);
    PostMessageA(m_device->Link().GetWindow(), WM_CLOSE, 0, 0);
    settle();
    reopen();
    EXPECT_EQ(stored("TabSelect"), QStringLiteral("4|01000000")) << "a DWORD, little-endian";
    EXPECT_EQ(stored("AlwayTopmost"), QStringLiteral("4|01000000"));
    EXPECT_EQ(stored("FindTemplate"), QStringLiteral("1|CDE0F1EEF100")) << "REG_SZ in Windows-1251 with its NUL";
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.SelectedTab(), 1);
        EXPECT_TRUE(frame.IsTopmost());
        EXPECT_EQ(frame.FindBar().EditText(), QStringLiteral("Насос"));
    });
    PostMessageA(m_device->Link().GetWindow(), WM_CLOSE, 0, 0);
    settle();
    m_device->CloseDevice();

    struct Case {
        const char* tab[2];
        const char* topmost[2];
        const char* find[2];
        int selected;
        bool topmostSet;
        const char* findText;
    };
    const Case cases[] = {
        // Written by another program with the right types: read.
        {{"4", "00000000"}, {"4", "01000000"}, {"2", "CAEBE0EFE0ED00"}, 0, true, "Клапан"},
        // Binary in place of a DWORD, a DWORD other than 1, a text without its NUL: absent.
        {{"3", "01000000"}, {"4", "02000000"}, {"1", "CDE0F1EEF1"}, 0, false, ""},
        // A DWORD of the wrong size, a DWORD in place of a text: absent.
        {{"4", "0100"}, {"4", "0100000000"}, {"4", "01000000"}, 0, false, ""},
        // A tab out of range selects the first; the tab and topmost as the first run stored them.
        {{"4", "05000000"}, {"4", "01000000"}, {"1", "CDE0F1EEF100"}, 0, true, "Насос"},
        {{"4", "01000000"}, {"4", "00000000"}, {"1", "CDE0F1EEF100"}, 1, false, "Насос"},
    };
    for (const Case& c : cases) {
        preset("TabSelect", std::atoi(c.tab[0]), c.tab[1]);
        preset("AlwayTopmost", std::atoi(c.topmost[0]), c.topmost[1]);
        preset("FindTemplate", std::atoi(c.find[0]), c.find[1]);
        closeDevice(false);
        open();
        onFrame([&](CMainFrame& frame) {
            EXPECT_EQ(frame.SelectedTab(), c.selected) << c.tab[0] << " " << c.tab[1];
            EXPECT_EQ(frame.IsTopmost(), c.topmostSet) << c.topmost[0] << " " << c.topmost[1];
            EXPECT_EQ(frame.FindBar().EditText(), QString::fromUtf8(c.findText)) << c.find[0] << " " << c.find[1];
        });
        m_device->CloseDevice();
    }
}

TEST_F(Wizard, ATabOutOfRangeSelectsTheFirst)
{
    open();
    onFrame([&](CMainFrame& frame) {
        frame.SelectTab(5);
        EXPECT_EQ(frame.SelectedTab(), 0);
    });
}

TEST_F(Wizard, RowsFollowTheChainAndTheSortCommands)
{
    open();
    Parameters records;
    DescribeParameter p10 = records.make(3), p2 = records.make(1), valve = records.make(2);
    p10.setName(QStringLiteral("Насос 10"));
    p2.setName(QStringLiteral("Насос 2"));
    valve.setName(QStringLiteral("Клапан"));
    onFrame([&](CMainFrame& frame) {
        frame.SetRecords({p10, p2, valve});
        frame.OnTreeFilter(new FilterParameterByPattern(CString("*"), 2), true);
        ASSERT_EQ(frame.Rows().Count(), 3);
        EXPECT_EQ(frame.Rows().Rows()[1].name, QStringLiteral("Насос 2"));
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneTotal)), QStringLiteral("Всего 3 параметра"));
    });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdSortGid, 0);
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.Rows().Rows()[0].name, QStringLiteral("Насос 2"));
        EXPECT_EQ(frame.Rows().Rows()[2].name, QStringLiteral("Насос 10"));
        EXPECT_TRUE(frame.StateOf(IdSortGid).checked);
        EXPECT_FALSE(frame.StateOf(IdSortName).checked);
    });
}
