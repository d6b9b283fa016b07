// Pictures of the explorer's main window and its menus on an X server of the test's own (Xvfb,
// the system's fonts), written to ULVO_SCREENSHOT_DIR for a person to look at. The test checks
// that each picture shows something: more than one colour.
#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/shell/treeobjectmodel.h"
#include "explorer/shell/tests/shelltesting.h"

#include "core/lists/tests/kindsfixture.h"
#include "tests/support/pump.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSet>
#include <QSignalSpy>
#include <QTreeView>

namespace {

int colours(const QImage& image)
{
    QSet<QRgb> seen;
    for (int y = 0; y < image.height(); y += 4)
        for (int x = 0; x < image.width(); x += 4)
            seen.insert(image.pixel(x, y));
    return seen.size();
}

class ScreenshotTest : public kindstest::KindsTest {
protected:
    QString save(QWidget* widget, const QString& name)
    {
        const QString folder = qEnvironmentVariable("ULVO_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name + QStringLiteral(".png");
        const QImage image = widget->grab().toImage();
        EXPECT_GT(colours(image), 3) << name.toStdString();
        image.save(path);
        return path;
    }
};

TEST_F(ScreenshotTest, MainWindowAndMenus)
{
    addFolder(5, -1, "Котельная");
    addArchive(30, "Архив смены");
    addDevice(1, 31, "Опрос Modbus", "IoModbusPoll", ETypeIUDevice(4));
    MainWindow window(nullptr);
    window.show();
    QSignalSpy finished(window.treeModel(), &AbstractDescribeModel::initializeFinished);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return finished.count() > 0; }));
    window.treeView()->expandAll();
    testsupport::pumpFor(std::chrono::milliseconds(300));
    save(&window, QStringLiteral("explorer-main-window"));
    for (const char* name : {"menuEdit", "menuView", "menuTools"}) {
        QMenu* menu = window.menu(name);
        menu->popup(window.mapToGlobal(QPoint(40, 40)));
        testsupport::pumpFor(std::chrono::milliseconds(200));
        save(menu, QStringLiteral("explorer-") + QLatin1String(name));
        menu->hide();
    }
}

} // namespace
