// Pictures of the hardware supervision dialog on the real data server, on an X server of the
// test's own (Xvfb, tests/support/xvfb.h) with the system's fonts, written as PNG files for a
// person to look at (ULVO_SCREENSHOT_DIR): the ticked tree before a run, and after it with the
// parameters bound and named.
#include "explorer/shell/hardware/tests/hwtesting.h"

#include "explorer/shell/hardware/dialogcustomizehardwaretyvela.h"
#include "explorer/shell/hardware/hardwareparameterdelegate.h"

#include "widgets/sortfilterproxymodel.h"

#include "tests/support/screenshot.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>


using namespace hwtest;

namespace {

// Saves the widget's picture; answers the number of distinct colours in it.
int save(QWidget& widget, const char* name)
{
    const QImage image = widget.grab().toImage();
    testsupport::saveShot(image, name);
    return testsupport::distinctColours(image);
}

struct DelegateProbe : HardwareParameterDelegate {
    using HardwareParameterDelegate::initStyleOption;
};

class HardwareScreenshotTest : public HardwareTest {};

} // namespace

TEST_F(HardwareScreenshotTest, TheDialogBeforeAndAfterARun)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the test needs its Xvfb";
    setSelfStation("Станция 1", "/project=Цех 1");
    CDescribeOfIUDevice* modbus = addDriver(1, 20, "Опрос Modbus", "IoHwProbe");
    addHwComplex(1, "Котельная", modbus, "/period_polling=1s");
    addHwModule(1, 1, "Насосы");
    addHwModule(1, 2, "Горелки");
    CDescribeOfIUDevice* other = addDriver(1, 21, "Приёмник TCP", "IoHwOther");
    addHwComplex(2, "Подстанция", other);

    DialogCustomizeHardwareTyvela dialog;
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    ASSERT_TRUE(waitFor([&] { return dialog.buttonCustomize()->isEnabled(); }));
    SortFilterProxyModel* proxy = dialog.proxyModel();
    ASSERT_TRUE(proxy->setData(indexOf(*proxy, {u("Пробные контроллеры")}), Qt::Checked, Qt::CheckStateRole));
    const QModelIndex burners = indexOf(*proxy, {u("Пробные контроллеры"), u("Опрос Modbus"), u("Котельная"), u("Горелки")});
    ASSERT_TRUE(proxy->setData(burners, Qt::Unchecked, Qt::CheckStateRole));
    dialog.treeView()->expandAll();
    for (int c = 0; c < 3; ++c)
        dialog.treeView()->resizeColumnToContents(c);
    serveFor(100);
    EXPECT_GT(save(dialog, "hardware_dialog_ticked"), 8);

    QTest::mouseClick(dialog.buttonCustomize(), Qt::LeftButton);
    EXPECT_FALSE(dialog.modelHardware()->lastRunRefused());
    // The rows show the bound parameters once the lists report the changed records.
    const QModelIndex pumps = indexOf(*proxy, {u("Пробные контроллеры"), u("Опрос Modbus"), u("Котельная"), u("Насосы")});
    ASSERT_TRUE(waitFor([&] { return pumps.siblingAtColumn(1).data().toString() != QStringLiteral("null"); }));
    serveFor(400);
    dialog.treeView()->expandAll();
    for (int c = 0; c < 3; ++c)
        dialog.treeView()->resizeColumnToContents(c);
    serveFor(100);
    DelegateProbe delegate;
    delegate.displayMode = 1;
    QStyleOptionViewItem option;
    delegate.initStyleOption(&option, pumps.siblingAtColumn(2));
    EXPECT_EQ(option.text, u("Тывела технических средств. Цех 1. Котельная. Насосы"));
    EXPECT_GT(save(dialog, "hardware_dialog_after_run"), 8);
}
