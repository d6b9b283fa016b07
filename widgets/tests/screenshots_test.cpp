// Pictures of the dialogs and of the parameter edit widget on a real X server (Xvfb) with the
// system's fonts, written as PNG files for a person to look at (ULVO_SCREENSHOT_DIR). The tests
// check what a machine can: the server and a Cyrillic font are there, the pictures are not blank
// and hold more than one colour where text is.
#include "widgets/dialogs/archivedialog.h"
#include "widgets/dialogs/folderdialog.h"
#include "widgets/dialogs/recorddialogs.h"
#include "widgets/hintlineedit.h"
#include "widgets/parametereditwidget.h"
#include "widgets/tests/widgettesting.h"

#include "tests/support/testenv.h"

#include <QCompleter>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLineEdit>
#include <QSet>
#include <QTest>
#include <QTreeView>
#include <QVBoxLayout>

#include <cstdlib>

using namespace widgettest;

namespace {

QString outputFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir && *dir ? QString::fromUtf8(dir) : QString::fromStdString(testenv::root());
    QDir().mkpath(folder);
    return folder;
}

// Saves the widget's picture and answers the number of distinct colours in it.
int shoot(QWidget& widget, const char* name)
{
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Past the tree's expansion animation.
    serveFor(1000);
    const QImage image = widget.grab().toImage();
    EXPECT_TRUE(image.save(outputFolder() + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

QTreeView* view(QDialog& d) { return d.findChild<QTreeView*>(QStringLiteral("treeView")); }

class ScreenshotTest : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the tests need their Xvfb";
    }
};

} // namespace

TEST_F(ScreenshotTest, TheServerHasACyrillicFont)
{
    EXPECT_FALSE(QFontDatabase().families(QFontDatabase::Cyrillic).isEmpty());
    const QFontMetrics metrics(QApplication::font());
    EXPECT_TRUE(metrics.inFont(QChar(0x0416))) << "Ж in the application's font";
}

TEST_F(ScreenshotTest, ArchiveDialogWithAMarkedSearch)
{
    addArchive(1, "Насосная станция 1");
    addArchive(2, "Насосная станция 10");
    addArchive(3, "Котельная <старая> & новая");
    addArchive(4, "Склад");
    ArchiveDialog dialog(GID_Archive(2), nullptr);
    dialog.show();
    serveFor(100);
    dialog.findChild<QLineEdit*>(QStringLiteral("editFilterPattern"))->setText(QStringLiteral("наС"));
    view(dialog)->resizeColumnToContents(1);
    EXPECT_GT(shoot(dialog, "archive_dialog_search"), 20);
}

TEST_F(ScreenshotTest, FolderDialogWithTheRootRow)
{
    addFolder(0, -1, "Цех");
    addFolder(10, 0, "Линия 1");
    addFolder(11, 0, "Линия 2");
    addFolder(1, -1, "Склад");
    FolderDialog dialog(GID_Folder(10), GID_Folder(), FolderDialog::ShowRoot, nullptr);
    dialog.show();
    serveFor(100);
    view(dialog)->expandAll();
    EXPECT_GT(shoot(dialog, "folder_dialog_root"), 20);
}

TEST_F(ScreenshotTest, InputDialogOfAnalogInputs)
{
    addNamedComplex(1, "Комплекс ПЛК");
    addNamedModule(1, 1, "Модуль AI-8");
    addNamedModule(1, 2, "Модуль DI-16");
    addTypedInput(1, 1, 1, EInterface(851), "Давление на входе");
    addTypedInput(1, 1, 2, EInterface(851), "Температура масла");
    addTypedInput(1, 2, 1, EInterface(852), "Насос включён");
    InputDialog dialog(GID_Input(1, 1, 2), 3, nullptr);
    EXPECT_GT(shoot(dialog, "input_dialog"), 20);
}

TEST_F(ScreenshotTest, StationDialogWithThisStationInBold)
{
    const ThisStation self(2);
    addStation(1, "Сервер конфигурации", true);
    addStation(2, "Пульт оператора");
    addStation(3, "Инженерная станция");
    StationDialog dialog(GID_Station(2), nullptr);
    EXPECT_GT(shoot(dialog, "station_dialog"), 20);
}

TEST_F(ScreenshotTest, TheThreeLooksOfTheParameterEditWidget)
{
    const DescribeParameter analog(addParameter(0, 1, "Давление в коллекторе", CDescribeOfParameter::TypeAnalog));
    const DescribeParameter discrete(addParameter(0, 2, "Авария насоса", CDescribeOfParameter::TypeDiscrete));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* empty = new ParameterEditWidget(&window);
    auto* found = new ParameterEditWidget(&window);
    auto* outOfScope = new ParameterEditWidget(&window);
    auto* missing = new ParameterEditWidget(&window);
    for (ParameterEditWidget* w : {empty, found, outOfScope, missing})
        layout->addWidget(w);
    found->setGidParameter(analog.gid());
    outOfScope->setGidParameter(discrete.gid());
    outOfScope->setScopeParameter(DescribeParameter::ShowFlagParameterAnalog);
    missing->findChild<HintLineEdit*>()->setText(QStringLiteral("Нет такого"));
    window.resize(360, 130);
    EXPECT_GT(shoot(window, "parameter_edit_widget"), 20);
    EXPECT_FALSE(outOfScope->findChild<HintLineEdit*>()->styleSheet().isEmpty());
}
