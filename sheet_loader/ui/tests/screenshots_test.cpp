// Pictures for review, on an X server of the test's own: the loader's main window after a check
// of a workbook with faulty rows (console and error list), the set panel with its context menu,
// the Tools menu and the module check list. Each is
// saved as a PNG under ULVO_SCREENSHOT_DIR and checked to be a real picture of the window.
#include "core/model/describedummy.h"
#include "core/plugin/comdevice.h"
#include "core/types/levelaccess.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "sheet_loader/model/downloadmodel.h"
#include "sheet_loader/model/tests/tagbook.h"
#include "sheet_loader/ui/deviceui.h"
#include "sheet_loader/ui/formview.h"
#include "sheet_loader/ui/mainwindow.h"
#include "sheet_loader/ui/messageview.h"
#include "sheet_loader/ui/modulesdialog.h"
#include "sheet_loader/ui/phspace.h"
#include "sheet_loader/ui/phspacepanel.h"
#include "sheet_loader/ui/tests/uitesting.h"
#include "tests/support/pump.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QTableView>
#include <QTimer>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QStatusBar>
#include <QTabWidget>

#include <deque>
#include <functional>
#include <memory>

using sheetloader::MainWindow;

namespace {

// The plugin is given a pointer to this owner, so the object has to live until DeleteObject. The
// empty NtfOwner_WantClose leaves the closing to the test, which calls CloseDevice itself.
class Owner : public CoreComDevice {
public:
    Owner() { Describe().gid = CGID_IUDevice(1, 79); }
    void NtfOwner_WantClose() override {}
};

QString shotFolder()
{
    // An unset and an empty variable both lead to the "shots" folder under the test root.
    const QString dir = qEnvironmentVariable("ULVO_SCREENSHOT_DIR");
    const QString folder = dir.isEmpty() ? QString::fromStdString(testenv::root()) + QStringLiteral("/shots") : dir;
    QDir().mkpath(folder);
    return folder;
}

// Saves the widget's picture; the picture must hold more than one colour.
void shoot(QWidget* widget, const QString& name)
{
    // The condition is never true, so the pump runs for its full 300 ms, in which pending layout
    // and paint events are handled before the picture is taken.
    testsupport::pumpUntil([] { return false; }, std::chrono::milliseconds(300));
    const QImage image = widget->grab().toImage();
    // A failed ASSERT leaves this helper only; the test that called it goes on to the next
    // picture.
    ASSERT_FALSE(image.isNull());
    const QString path = shotFolder() + QLatin1Char('/') + name;
    ASSERT_TRUE(image.save(path)) << qPrintable(path);
    const QRgb first = image.pixel(0, 0);
    bool varied = false;
    // Compares every seventh pixel of every seventh row with the corner pixel and stops at the
    // first difference. A 900 by 600 window needs at most 129 * 86 = 11094 samples.
    for (int y = 0; y < image.height() && !varied; y += 7)
        for (int x = 0; x < image.width() && !varied; x += 7)
            varied = image.pixel(x, y) != first;
    EXPECT_TRUE(varied) << qPrintable(path) << " is blank";
}

} // namespace

TEST(SheetLoaderScreenshots, MainWindowErrorListAndModuleDialog)
{
    loadertest::app();
    realserver::Session session;
    ASSERT_TRUE(session.ok()) << session.reason();
    // The low four bits of the type hold the set of buttons, so the mask keeps icon flags out of
    // the comparison. Yes/No boxes are answered Yes, the others OK.
    win::setMessageBoxSink([](const win::MessageBoxRequest& r) { return (r.type & 0xF) == MB_YESNO ? IDYES : IDOK; });
    Owner owner;
    // Nothing here deletes the plugin by itself: its life ends with the CloseDevice,
    // OnDestroyObject and DeleteObject calls at the end of the test.
    auto* plugin = new sheetloader::DevicePlugin(static_cast<IOwnerIUDevice*>(&owner), "qSheetLoader", nullptr);
    plugin->IIUDeviceImp::AddRef();
    ASSERT_EQ(plugin->ContinueOpenDevice(), 1);
    ASSERT_TRUE(testsupport::pumpUntil([] { return MainWindow::instance() != nullptr; }));
    MainWindow* window = MainWindow::instance();
    window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    window->resize(900, 600);
    window->show();

    // A workbook with good rows and faulty ones (unknown type, address without a bit, no name).
    const QString folder = QString::fromStdString(testenv::root()) + QStringLiteral("/chosen");
    QDir().mkpath(folder);
    QJsonArray rows;
    // Row i sits at address i * 4, so row 3 reads "12.0". Rows 2, 4 and 5 carry one fault each,
    // and rows 0, 1 and 3 are good, so the check has both kinds to report on.
    for (int i = 0; i < 6; ++i)
        rows.append(sheettest::row({{"PlcDB", QStringLiteral("DB12")},
                                    {"PlcAddressDB", i == 2 ? QStringLiteral("abc") : QString::number(i * 4) + ".0"},
                                    {"PlcType", i == 4 ? QStringLiteral("WHATEVER") : QStringLiteral("REAL")},
                                    {"ShortName", QStringLiteral("TT%1").arg(i)},
                                    {"Name1", i == 5 ? QString() : QStringLiteral("Цех")},
                                    {"Name2", QStringLiteral("Температура %1").arg(i)},
                                    {"ValueMin", QStringLiteral("0")},
                                    {"ValueMax", QStringLiteral("100")},
                                    {"ValueUnits", QStringLiteral("°C")},
                                    {"ValuePresition", QStringLiteral("1")}}));
    QJsonObject spec;
    spec.insert(QStringLiteral("user"), rows);
    sheettest::makeWorkbook(folder + QStringLiteral("/1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx"), spec);
    // The folder is captured by value because the sink stays installed after this statement and
    // answers each later dialog with the same workbook.
    win::setDialogSink([folder](const win::DialogRequest&) {
        win::DialogAnswer answer;
        answer.result = 1;
        answer.paths = QStringList{folder + QStringLiteral("/1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx")};
        return answer;
    });
    window->action(QStringLiteral("actionCreateFromXLS"))->trigger();
    ASSERT_NE(window->formView(), nullptr);
    window->formView()->clickButtonCheck();
    // Both the model and the form have to be at rest; a picture taken earlier could show a
    // half-filled console or error list.
    ASSERT_TRUE(testsupport::pumpUntil([&] {
        return window->downloadModel() && !window->downloadModel()->isBusy() && !window->formView()->isOperating();
    }));
    window->tabWidget()->setCurrentIndex(0);
    shoot(window, QStringLiteral("sheetloader_mainwindow.png"));
    window->tabWidget()->setCurrentIndex(1);
    shoot(window, QStringLiteral("sheetloader_errorlist.png"));

    // The set panel with the set marked and its context menu open (the real one, from the view).
    sheetloader::PhSpacePanel* panel = window->panel();
    panel->checkBoxCommon()->click();
    // The selected row is the one the context menu is opened on below.
    panel->view()->selectRow(0);
    bool menuShot = false;
    // The menu runs an event loop of its own inside the emit further down, so the code after the
    // emit waits until the menu closes. The timer is therefore set first: it fires within that
    // loop, takes both pictures and closes the popup.
    QTimer::singleShot(0, [&] {
        std::function<void()> look = [&] {
            QWidget* popup = QApplication::activePopupWidget();
            if (!popup) {
                QTimer::singleShot(20, look);
                return;
            }
            shoot(popup, QStringLiteral("sheetloader_panelmenu.png"));
            shoot(window, QStringLiteral("sheetloader_panel.png"));
            menuShot = true;
            popup->close();
        };
        look();
    });
    // The signal carries a point in the view's coordinates, here the middle of the first row's
    // name cell. The slot runs within the emit, which is why menuShot can be tested on the next
    // line.
    emit panel->view()->customContextMenuRequested(panel->view()->visualRect(panel->view()->model()->index(0, 1)).center());
    EXPECT_TRUE(menuShot);
    QMenu* tools = window->menu(QStringLiteral("menuTools"));
    tools->popup(window->mapToGlobal(QPoint(40, 40)));
    testsupport::pumpUntil([&] { return tools->isVisible(); });
    shoot(tools, QStringLiteral("sheetloader_toolsmenu.png"));
    tools->close();

    // Declared before the dialog, so the records are destroyed after it and its handles stay good
    // to the end.
    std::deque<DescribeModuleDummy> records;
    QList<DescribeModule> modules;
    for (const char* name : {"DB12", "DB2", "DB100", "Насосная"}) {
        records.emplace_back();
        records.back().setName(QString::fromUtf8(name));
        modules << records.back();
    }
    sheetloader::ModulesDialog dialog(modules, nullptr);
    dialog.show();
    shoot(&dialog, QStringLiteral("sheetloader_modules.png"));
    dialog.close();

    // At the level of a user the create and load actions are grey and the status bar says why.
    window->phSpace()->setLevelAccess(LevelAccess(ERTLevelAccess(0)));
    EXPECT_EQ(window->statusBar()->currentMessage(),
              QStringLiteral("Нужен уровень доступа «Главный редактор», у вас «Пользователь»"));
    EXPECT_FALSE(window->action(QStringLiteral("actionCreateRootModel"))->isEnabled());
    shoot(window, QStringLiteral("sheetloader_userlevel.png"));

    // The window does not go within the call, so its end is awaited before the device is
    // destroyed. The two sinks are removed last, so that a box or dialog raised during closing
    // still gets an answer.
    plugin->CloseDevice();
    testsupport::pumpUntil([] { return MainWindow::instance() == nullptr; });
    plugin->OnDestroyObject();
    plugin->DeleteObject();
    win::setMessageBoxSink({});
    win::setDialogSink({});
}
