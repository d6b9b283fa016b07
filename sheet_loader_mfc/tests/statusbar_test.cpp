// The main frame's status bar: the idle text in the default pane, then the server's date and time
// refreshed by the bar's clock.
#include "sheet_loader_mfc/frame/mainframe.h"

#include "param_wizard/uidevice/datetimestatusbar.h"
#include "platform/mfc/qcodepage.h"
#include "platform/winmsg/winmsg.h"
#include "tests/support/eventually.h"

#include <QRegularExpression>
#include <QString>

#include <gtest/gtest.h>

namespace {
QString text(const CString& s) { return cp1251::toQString(s.view()); }
} // namespace

TEST(LoaderStatusBar, ShowsTheIdleTextAndTheServerDateAndTimeEverySecond)
{
    CDateTimeStatusBarImpl bar;
    ASSERT_TRUE(bar.Create());
    sheetloader::CMainFrame::setupStatusBar(bar);
    const auto& panes = bar.Panes();
    ASSERT_EQ(panes.size(), 3u);
    EXPECT_EQ(panes[0].id, CDateTimeStatusBarImpl::IdPaneDefault);
    EXPECT_EQ(panes[1].id, CDateTimeStatusBarImpl::IdPaneDate);
    EXPECT_EQ(panes[2].id, CDateTimeStatusBarImpl::IdPaneTime);
    EXPECT_EQ(text(bar.PaneText(CDateTimeStatusBarImpl::IdPaneDefault)), QStringLiteral("Ожидание"));
    // The widths come from the first texts, with their leading blank; the shown texts have none.
    EXPECT_EQ(panes[1].width, 11);
    EXPECT_EQ(panes[2].width, 9);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4}$")).match(text(bar.PaneText(202))).hasMatch())
        << text(bar.PaneText(202)).toStdString();
    const QString first = text(bar.PaneText(201));
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$")).match(first).hasMatch()) << first.toStdString();
    // The clock goes on: served here, its timer changes the time pane.
    EXPECT_TRUE(testsupport::eventually([&] {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageA(&msg);
        return text(bar.PaneText(201)) != first;
    }));
    bar.Destroy();
}
