// The hardware supervision dialog driven offscreen by QTest on the real data server, and the main
// window's entry function answered through the dialog service.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "explorer/shell/hardware/dialogcustomizehardwaretyvela.h"
#include "explorer/shell/hardware/hardwareparameterdelegate.h"
#include "explorer/shell/hardware/hardwaresupervision.h"

#include "core/model/describedevice.h"
#include "widgets/parametereditwidget.h"
#include "widgets/sortfilterproxymodel.h"

#include <QAbstractItemModelTester>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace hwtest;

namespace {

// The tests add driver records to a real data server, serve the event loop until the tree is
// filled and the Customize button comes on, tick rows through the proxy model and click the
// buttons as a user would. What a run did is then read back from the data server's own device and
// parameter records, not from the dialog. Data goes from the server into the source model, through
// the proxy to the view, and a binding made by a run or by the editor goes back into the device's
// record. The last test takes the same path from the window's entry function.
const QString kGroup = QStringLiteral("Пробные контроллеры");
const QString kSupervision = QStringLiteral("Тывела технических средств");

class HardwareDialogTest : public HardwareTest {
protected:
    // The project option fixes the middle part of the generated names, so the tests can look for
    // the supervision's name followed by ". P. Драйвер". The base set-up runs first, before the
    // station is described.
    void SetUp() override
    {
        HardwareTest::SetUp();
        setSelfStation("Станция", "/project=P");
    }
};

// The delegate's painting texts, as a view asks for them.
struct DelegateProbe : HardwareParameterDelegate {
    using HardwareParameterDelegate::initStyleOption;
};

// The form must keep a button box named exactly buttonBox with a Close button in it: both the
// lookup and the click after it depend on that.
QPushButton* closeButton(QDialog& dialog)
{
    return dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Close);
}

} // namespace

TEST_F(HardwareDialogTest, TheFormIsBuiltAsDesigned)
{
    DialogCustomizeHardwareTyvela dialog;
    EXPECT_EQ(dialog.objectName(), QStringLiteral("DialogCustomizeHardwareTyvela"));
    EXPECT_EQ(dialog.size(), QSize(684, 539));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_TRUE(dialog.treeView()->isSortingEnabled());
    EXPECT_TRUE(dialog.treeView()->isAnimated());
    EXPECT_EQ(dialog.buttonCustomize()->text(), QStringLiteral("Customize"));
    EXPECT_FALSE(dialog.buttonCustomize()->icon().isNull()) << "the wrench picture is compiled in";
    EXPECT_EQ(dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->standardButtons(),
              QDialogButtonBox::Close);
    // The view shows the proxy and the proxy wraps the hardware model, so indexes meant for the
    // view must be taken from the proxy and never from the source model.
    EXPECT_EQ(dialog.treeView()->model(), dialog.proxyModel());
    EXPECT_EQ(dialog.proxyModel()->sourceModel(), dialog.modelHardware());
    // The cast gives null when column 2 has some other delegate, hence the assertion before its
    // display mode is read.
    auto* delegate = qobject_cast<HardwareParameterDelegate*>(dialog.treeView()->itemDelegateForColumn(2));
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->displayMode, 1);
    EXPECT_FALSE(dialog.buttonCustomize()->isEnabled()) << "disabled until the drivers are filed";
}

TEST_F(HardwareDialogTest, WithoutIoDriversTheTreeIsEmptyCustomizeStaysOffAndCloseRejects)
{
    DialogCustomizeHardwareTyvela dialog;
    dialog.show();
    // With no driver there is no event to wait for, so a fixed 300 ms of served events gives the
    // dialog its chance to become ready before the checks that it did not.
    serveFor(300);
    EXPECT_EQ(dialog.proxyModel()->rowCount(), 0);
    EXPECT_FALSE(dialog.isInitialized());
    EXPECT_FALSE(dialog.buttonCustomize()->isEnabled());
    QTest::mouseClick(closeButton(dialog), Qt::LeftButton);
    // Rejected is also the result a QDialog starts with, so the result alone would not show that
    // the click worked; the hidden window does.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

TEST_F(HardwareDialogTest, ARunDisablesTheTreeAndTheButtonAndMakesTheTickedParameters)
{
    // Two devices of the same driver are added and one is ticked later, so the other shows that a
    // run leaves unticked rows alone.
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* untouched = addDriver(1, 21, "Второй", "IoHwProbe");
    DialogCustomizeHardwareTyvela dialog;
    // The tester is attached before the dialog is shown, so it also watches the rows that arrive
    // later; in Fatal mode a broken model rule ends the test program at once.
    QAbstractItemModelTester tester(dialog.proxyModel(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.buttonCustomize()->isEnabled(); }));
    EXPECT_TRUE(dialog.isInitialized());
    SortFilterProxyModel* proxy = dialog.proxyModel();
    const QModelIndex device = indexOf(*proxy, {kGroup, u("Драйвер")});
    ASSERT_TRUE(device.isValid());
    EXPECT_TRUE(dialog.treeView()->isExpanded(device.parent())) << "the tree is expanded when ready";

    // Nothing ticked: nothing is made, the widgets come back.
    bool sawDisabled = false;
    // The click returns only when the run is over, so the state during the run has to be caught
    // from inside it: the zero timer fires when the run serves events. If the run served none, the
    // flag would stay false.
    QTimer::singleShot(0, &dialog, [&] {
        sawDisabled = !dialog.treeView()->isEnabled() && !dialog.buttonCustomize()->isEnabled();
    });
    QTest::mouseClick(dialog.buttonCustomize(), Qt::LeftButton);
    EXPECT_TRUE(sawDisabled) << "the tree and the button are off while the run goes";
    EXPECT_TRUE(dialog.treeView()->isEnabled());
    EXPECT_TRUE(dialog.buttonCustomize()->isEnabled());
    EXPECT_TRUE(parametersNamed(kSupervision + QStringLiteral(". P. Драйвер")).isEmpty());

    // An unticked row cannot be bound by hand: its cell does not edit.
    EXPECT_FALSE(proxy->flags(device.siblingAtColumn(2)) & Qt::ItemIsEditable);

    ASSERT_TRUE(proxy->setData(device, Qt::Checked, Qt::CheckStateRole));
    QTest::mouseClick(dialog.buttonCustomize(), Qt::LeftButton);
    QTest::mouseClick(closeButton(dialog), Qt::LeftButton);
    // Events are served a little longer so that anything still queued by the run or by closing the
    // dialog has happened before the records are read.
    serveFor(50);
    // Closed right after the run: everything stays.
    const QList<DescribeParameter> made = parametersNamed(kSupervision + QStringLiteral(". P. Драйвер"));
    ASSERT_EQ(made.size(), 1);
    EXPECT_EQ(DescribeDevice::find(GID_Device(driver->gid)).gidDiagParameter(), made.first().gid());
    EXPECT_TRUE(DescribeDevice::find(GID_Device(untouched->gid)).gidDiagParameter().isEmpty());
}

TEST_F(HardwareDialogTest, ATickedRowIsBoundByHandThroughTheParameterEditor)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    // Number 7 becomes the identifier 1.7, which the editor is given below and which the delegate
    // later prints.
    addNamedParameter(7, "Седьмой", CDescribeOfParameter::TypeDiscrete);
    DialogCustomizeHardwareTyvela dialog;
    dialog.show();
    ASSERT_TRUE(waitFor([&] { return dialog.buttonCustomize()->isEnabled(); }));
    SortFilterProxyModel* proxy = dialog.proxyModel();
    QModelIndex cell = indexOf(*proxy, {kGroup, u("Драйвер")}).siblingAtColumn(2);
    QTreeView* view = dialog.treeView();

    // Editors are children of the view's viewport, and findChild searches the whole subtree, so a
    // null result means that no editor was opened anywhere in the view.
    view->edit(cell);
    EXPECT_EQ(view->findChild<ParameterEditWidget*>(), nullptr) << "no editor on an unticked row";
    ASSERT_TRUE(proxy->setData(cell.siblingAtColumn(0), Qt::Checked, Qt::CheckStateRole));
    // The proxy lays its rows out anew after a tick: its indexes are taken again.
    cell = indexOf(*proxy, {kGroup, u("Драйвер")}).siblingAtColumn(2);
    view->setCurrentIndex(cell);
    view->edit(cell);
    auto* editor = view->findChild<ParameterEditWidget*>();
    ASSERT_NE(editor, nullptr);
    editor->setGidParameter(GID_Par(1, 7));
    // commitData is a protected slot of the view, so it is called by name. It makes the delegate
    // write the editor's value into the model, and the call is direct within one thread, so the
    // device's record can be read on the next line.
    ASSERT_TRUE(QMetaObject::invokeMethod(view, "commitData", Q_ARG(QWidget*, editor)));
    EXPECT_EQ(DescribeDevice::find(GID_Device(driver->gid)).gidDiagParameter(), GID_Par(1, 7));

    // Column 2 shows the bound parameter by name.
    DelegateProbe delegate;
    delegate.displayMode = 1;
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, cell);
    EXPECT_EQ(option.text, QStringLiteral("Седьмой"));
    EXPECT_FALSE(option.icon.isNull());
    // The same cell is asked again in mode 0, which prints the identifier instead: parameter 7
    // reads "Седьмой" in mode 1 and "1.7" here.
    delegate.displayMode = 0;
    delegate.initStyleOption(&option, cell);
    EXPECT_EQ(option.text, QStringLiteral("1.7"));
}

TEST_F(HardwareDialogTest, TheParameterCellSaysWhenNothingOrNothingThatExistsIsBound)
{
    addDriver(1, 20, "Драйвер", "IoHwProbe");
    CDescribeOfIUDevice* missing = addDriver(1, 21, "Второй", "IoHwProbe");
    // The second device gets an identifier that no parameter has, while the first keeps its empty
    // one: the two cases have different texts, and only this one has an identifier to print.
    changeRecord(missing, [](CDescribe& d) { static_cast<CDescribeOfIUDevice&>(d).gidDiagParameter = CGID_Par(1, 999); });
    auto model = readyModel();
    DelegateProbe delegate;
    delegate.displayMode = 1;
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, indexOf(*model, {kGroup, u("Драйвер")}).siblingAtColumn(2));
    EXPECT_EQ(option.text, QStringLiteral("Parameter is not specified"));
    delegate.initStyleOption(&option, indexOf(*model, {kGroup, u("Второй")}).siblingAtColumn(2));
    EXPECT_EQ(option.text, QStringLiteral("Parameter <1.999> is not found"));
    EXPECT_FALSE(option.icon.isNull()) << "with a warning picture";
}

TEST_F(HardwareDialogTest, TheEntryFunctionRunsTheDialogModallyThroughTheDialogService)
{
    CDescribeOfIUDevice* driver = addDriver(1, 20, "Драйвер", "IoHwProbe");
    QWidget window;
    window.show();
    bool ran = false;
    // The sink plays the user while the entry function is still running. It captures locals by
    // reference, and the flag proves afterwards that the dialog really came through the service.
    setDialogSink([&](const win::DialogRequest& request) {
        ran = true;
        auto* dialog = qobject_cast<DialogCustomizeHardwareTyvela*>(request.dialog);
        // An ASSERT returns without a value and cannot be used in a lambda that returns an answer,
        // so the null case is checked with EXPECT and left by hand.
        EXPECT_NE(dialog, nullptr);
        if (!dialog)
            return win::DialogAnswer{};
        EXPECT_EQ(dialog->parentWidget(), &window);
        EXPECT_TRUE(waitFor([&] { return dialog->buttonCustomize()->isEnabled(); }));
        const QModelIndex device = indexOf(*dialog->proxyModel(), {kGroup, u("Драйвер")});
        EXPECT_TRUE(dialog->proxyModel()->setData(device, Qt::Checked, Qt::CheckStateRole));
        QTest::mouseClick(dialog->buttonCustomize(), Qt::LeftButton);
        QTest::mouseClick(closeButton(*dialog), Qt::LeftButton);
        return win::DialogAnswer{dialog->result(), {}, {}};
    });
    showHardwareSupervision(&window);
    ASSERT_TRUE(ran);
    const std::vector<win::DialogRecord> record = win::dialogRecord();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record.front().request.objectName, QStringLiteral("DialogCustomizeHardwareTyvela"));
    EXPECT_EQ(record.front().answer.result, QDialog::Rejected) << "Close rejects";
    // Rejecting is only how the dialog closes: the binding made by the run before it stays in the
    // device's record.
    EXPECT_FALSE(DescribeDevice::find(GID_Device(driver->gid)).gidDiagParameter().isEmpty());
    EXPECT_TRUE(window.findChildren<DialogCustomizeHardwareTyvela*>().isEmpty()) << "destroyed when it closed";
}
