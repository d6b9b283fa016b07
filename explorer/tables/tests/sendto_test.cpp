// "Send to": the running devices that serve the context jump (fake receivers found through the
// device runtime) listed by name in the parameter tables' context menu; the chosen one, and only
// it, gets the selection's parameters each once with the sub-window's title in Windows-1251 and
// the two time values; a device stopped before the click gets nothing.
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/tables/describeviews.h"
#include "explorer/tables/parametermodel.h"

#include "core/plugin/contextjump.h"
#include "core/types/stringconvert.h"
#include "tests/support/jumpreceiver.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMenu>
#include <QStatusBar>
#include <QTableView>

using tablestest::TablesTest;
using testsupport::JumpDevices;
using testsupport::JumpReceiver;

namespace {

// Each test registers fake receivers or none, opens a table of three seeded parameters, builds the
// submenu and sends a selection, then reads what the receivers recorded. The last test leaves the
// table out and checks the device enumerations and their reference counts directly. Receivers come
// before the menu, because the menu lists what runs when it is filled. Cells are looked up by the
// name in column 1, so no test relies on row order; an unknown name gives an invalid index.
QModelIndex cellOf(QTableView* table, const QString& name, int column)
{
    const QAbstractItemModel* model = table->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 1).data().toString() == name)
            return model->index(row, column);
    return {};
}

// Holds one reference to each receiver for the test, beside the one the device list takes. The
// destructor body runs before the members are destroyed, so the list still holds its own
// references when the test's are given back.
struct Receivers {
    Receivers()
    {
        scope = JumpReceiver::create(GID_Device(1, 5), QStringLiteral("Осциллограф"));
        report = JumpReceiver::create(GID_Device(1, 6), QStringLiteral("Архиватор"));
        // Added in the reverse of name order, so the sorted menu differs from the order of
        // registration.
        devices.add(scope);
        devices.add(report);
    }
    ~Receivers()
    {
        scope->Release();
        report->Release();
    }
    JumpDevices devices;
    JumpReceiver* scope;
    JumpReceiver* report;
};

class SendToTest : public TablesTest {
protected:
    // The rows arrive through the event loop, hence the wait for three. A gtest ASSERT cannot be
    // used in a function that returns a value, so callers check the result for null themselves.
    ParameterDescribeView* openParameters()
    {
        addParameter(1, 1, "Давление", "P1");
        addParameter(1, 2, "Клапан", "K");
        addParameter(1, 3, "Уровень", "L");
        auto* view = qobject_cast<ParameterDescribeView*>(openTable({explorer::kGroupParameters}));
        if (view)
            EXPECT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 3; }));
        return view;
    }
};

TEST_F(SendToTest, WithoutReceiversThereIsNoSubmenu)
{
    ParameterDescribeView* view = openParameters();
    ASSERT_NE(view, nullptr);
    QMenu menu;
    EXPECT_EQ(view->fillSendToMenu(&menu), nullptr);
    EXPECT_TRUE(menu.actions().isEmpty());
    DeviceContextJump none;
    // Finding no device still counts as a finished enumeration.
    EXPECT_TRUE(none.isEnumerated());
    EXPECT_TRUE(none.devices().empty());
}

TEST_F(SendToTest, TheChosenDeviceGetsEachParameterOnce)
{
    Receivers receivers;
    ParameterDescribeView* view = openParameters();
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();

    QMenu menu;
    QMenu* sendTo = view->fillSendToMenu(&menu);
    ASSERT_NE(sendTo, nullptr);
    EXPECT_EQ(sendTo->title(), QStringLiteral("Send to"));
    const QList<QAction*> actions = sendTo->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Архиватор")) << "sorted by name";
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Осциллограф"));
    EXPECT_EQ(actions[1]->data().value<GID_Device>(), GID_Device(1, 5));
    EXPECT_EQ(actions[1]->statusTip(), QStringLiteral("Send to <Осциллограф>"));

    // Hovering shows the tip in the main window's status bar.
    actions[1]->hover();
    EXPECT_EQ(window->statusBar()->currentMessage(), QStringLiteral("Send to <Осциллограф>"));

    // Three cells of one row and one of another: two parameters, in the order of the cells.
    QItemSelectionModel* selection = table->selectionModel();
    selection->clearSelection();
    for (int column : {1, 2, 3})
        selection->select(cellOf(table, QStringLiteral("Уровень"), column), QItemSelectionModel::Select);
    // Давление was added before Уровень but is selected after it, so the result tells selection
    // order from the order of adding.
    selection->select(cellOf(table, QStringLiteral("Давление"), 1), QItemSelectionModel::Select);
    actions[1]->trigger();
    EXPECT_TRUE(window->statusBar()->currentMessage().isEmpty()) << "cleared after sending";

    // Read with no event loop run in between: the request has to arrive before trigger() returns.
    const std::vector<ContextJump> got = receivers.scope->requests();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(receivers.report->requests().empty()) << "only the chosen device";
    const ContextJump& request = got.front();
    ASSERT_EQ(request.parameters.size(), 2);
    EXPECT_EQ(request.parameters[0].name(), QStringLiteral("Уровень"));
    EXPECT_EQ(request.parameters[1].name(), QStringLiteral("Давление"));
    EXPECT_EQ(request.range.m_Begin.m_Ticks, -3000000001LL);
    // The range spans -1 - (-3000000001) = 3000000000 ticks.
    EXPECT_EQ(request.range.m_End.m_Ticks, -1);
    const QString title = view->parentWidget() ? view->parentWidget()->windowTitle() : view->windowTitle();
    // With an empty title the text comparisons below would prove nothing.
    ASSERT_FALSE(title.isEmpty());
    const QByteArray expected = TextCodecWindows1251::instance()->fromUnicode(title);
    EXPECT_EQ(QByteArray(request.text.GetString(), request.text.GetLength()), expected);
    // The byte comparison encodes the title the same way on both sides, so only decoding it back
    // shows a character lost in Windows-1251.
    EXPECT_EQ(TextCodecWindows1251::instance()->toUnicode(request.text.GetString(), request.text.GetLength()), title);
}

TEST_F(SendToTest, ADeviceStoppedBeforeTheClickGetsNothing)
{
    Receivers receivers;
    ParameterDescribeView* view = openParameters();
    ASSERT_NE(view, nullptr);
    QMenu menu;
    QMenu* sendTo = view->fillSendToMenu(&menu);
    ASSERT_NE(sendTo, nullptr);
    view->tableView()->selectAll();
    // Removed after the menu was filled, so sendTo() must look at the running devices again. The
    // test's own reference keeps the receiver readable below.
    receivers.devices.remove(receivers.scope);
    EXPECT_EQ(view->sendTo(GID_Device(1, 5)), 0);
    EXPECT_TRUE(receivers.scope->requests().empty());
    EXPECT_EQ(view->sendTo(GID_Device(1, 6)), 1);
    ASSERT_EQ(receivers.report->requests().size(), 1u);
    EXPECT_EQ(receivers.report->requests().front().parameters.size(), 3);
}

TEST_F(SendToTest, TheEnumerationKeepsOnlyTheSelectedDeviceAndReleasesIt)
{
    Receivers receivers;
    {
        DeviceContextJump all;
        ASSERT_EQ(all.devices().size(), 2u);
        // The enumeration keeps the order of registration; sorting by name belongs to the menu.
        EXPECT_EQ(all.devices()[0].describe().name(), QStringLiteral("Осциллограф"));
        EXPECT_NE(all.devices()[0].jumper, nullptr);
        DeviceContextJumpByGID one(GID_Device(1, 6));
        ASSERT_EQ(one.devices().size(), 1u);
        EXPECT_EQ(one.devices()[0].describe().gid(), GID_Device(1, 6));
        DeviceContextJumpByGID missing(GID_Device(9, 9));
        EXPECT_TRUE(missing.devices().empty());
        EXPECT_FALSE(missing.enumerate());
    }
    // Every reference the enumerations took is given back: one for the test, one for the list.
    EXPECT_EQ(receivers.scope->AddRef(), 3);
    // A reference left behind by an enumeration would have made the count above 4 or more. This
    // Release undoes the probe's AddRef, leaving the two references the fixture gives back.
    EXPECT_EQ(receivers.scope->Release(), 2);
}

} // namespace
