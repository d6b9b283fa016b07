// The wizard's main frame: counters with their endings, command states by link, selection and
// level of access, the settings under "\Custom" and the title.
#include "param_wizard/tests/wizardtesting.h"

#include "param_wizard/filters.h"
#include "platform/mfc/qcodepage.h"

using namespace wizardtest;

namespace {

QString text(const CString& value) { return cp1251::toQString(value.view()); }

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
    m_device->CloseDevice();
    m_device->OnDestroyObject();
    m_device->DeleteObject();
    m_device = nullptr;

    open();
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.SelectedTab(), 1);
        EXPECT_TRUE(frame.IsTopmost());
        EXPECT_TRUE(text(frame.GetWindowText()).endsWith(QStringLiteral(". Wizard"))) << qPrintable(text(frame.GetWindowText()));
    });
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
