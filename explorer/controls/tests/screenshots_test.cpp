// Pictures of the editor controls on an X server of the test's own (Xvfb, started by the shared
// controls' test support of widgets/tests) with the system's fonts, written as PNG files for a
// person to look at (ULVO_SCREENSHOT_DIR): open combo boxes, the logic-value and option pop-ups,
// each reference state, the permission menu, the status widgets and the generator. The tests check
// what a machine can: the pictures exist and are not blank.
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/logicvalue.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/permissionedit.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/controls/statuswidgets.h"
#include "tests/support/testenv.h"
#include "widgets/tests/widgettesting.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFontDatabase>
#include <QFormLayout>
#include <QMenu>
#include <QPainter>
#include <QSet>
#include <QTest>
#include <QToolButton>

#include <libconfig.h++>

#include <cstdlib>

using namespace widgettest;

namespace {

// ULVO_SCREENSHOT_DIR wins when it is set and not empty; otherwise the pictures go to the folder
// testenv::root() names. mkpath creates missing parent folders and accepts a folder that already
// exists, so this can run once per picture.
QString outputFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir && *dir ? QString::fromUtf8(dir) : QString::fromStdString(testenv::root());
    QDir().mkpath(folder);
    return folder;
}

// Returns the number of distinct colours found, which the callers compare with a small threshold
// to tell a drawn picture from a blank one. A failed write is reported through EXPECT_TRUE but
// still lets the count go on.
int save(const QImage& image, const char* name)
{
    EXPECT_TRUE(image.save(outputFolder() + QStringLiteral("/controls_") + QLatin1String(name) + QStringLiteral(".png")));
    QSet<QRgb> colours;
    // Every second pixel in both directions is enough for a blank check: a 300 by 24 image costs
    // 150 * 12 = 1800 lookups instead of 7200. The result is therefore a lower bound on the
    // colours present.
    for (int y = 0; y < image.height(); y += 2)
        for (int x = 0; x < image.width(); x += 2)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

int shoot(QWidget& widget, const char* name)
{
    widget.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // Exposure only says that the window is on the screen. Serving events a little longer lets
    // pending layout and paint work finish before the grab.
    serveFor(300);
    return save(widget.grab().toImage(), name);
}

// A window and the pop-up it opened, side by side in one picture.
int shootPopup(QWidget& owner, QWidget* popup, const char* name)
{
    EXPECT_TRUE(QTest::qWaitForWindowExposed(popup));
    serveFor(300);
    // window() takes the whole top-level window even if owner is a child in it. A pop-up is a
    // top-level window of its own, so the owner's grab does not contain it and it needs a second
    // one.
    const QImage a = owner.window()->grab().toImage();
    const QImage b = popup->grab().toImage();
    // Eight pixels separate the two pictures, and the taller one sets the height: 360 by 60 beside
    // 200 by 100 gives 568 by 100. A fresh QImage has undefined contents, so the fill must come
    // before the drawing; its white can add one colour to the count.
    QImage both(a.width() + b.width() + 8, std::max(a.height(), b.height()), QImage::Format_RGB32);
    both.fill(Qt::white);
    QPainter p(&both);
    p.drawImage(0, 0, a);
    p.drawImage(a.width() + 8, 0, b);
    // The painter has to let go of the image before save reads it.
    p.end();
    return save(both, name);
}

// Fixture for the pictures. It adds one condition to WidgetTest: the application must run on the
// xcb platform, since another one, such as offscreen, would not show real X windows.
class ControlsScreenshots : public WidgetTest {
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no picture is taken on the
        // wrong platform.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb")) << "the tests need their Xvfb";
    }
};

} // namespace

// The forms below have Russian labels. Without a Cyrillic font they would show placeholder glyphs,
// and the colour count would not notice, so the font gets a check of its own.
TEST_F(ControlsScreenshots, TheServerHasACyrillicFont)
{
    EXPECT_FALSE(QFontDatabase().families(QFontDatabase::Cyrillic).isEmpty());
}

TEST_F(ControlsScreenshots, OpenComboBoxes)
{
    // The boxes start without a parent. Each is handed to the form of its own round below, and
    // that form deletes it at the end of the round.
    const std::pair<QComboBox*, const char*> boxes[] = {
        {new ComboBoxDeviceType, "combo_devicetype"}, {new ComboBoxModuleType, "combo_moduletype"},
        {new ComboBoxStateObject, "combo_state"},     {new ComboBoxCurve, "combo_curve"},
        {new ComboBoxAccessLevel, "combo_access"},    {new ComboBoxTypeBorderAlgorithm, "combo_border"},
    };
    for (const auto& [box, name] : boxes) {
        QWidget form;
        auto* layout = new QFormLayout(&form);
        box->setParent(&form);
        layout->addRow(QStringLiteral("Значение:"), box);
        box->setCurrentIndex(0);
        form.resize(360, 60);
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        box->showPopup();
        // The list of an open combo box sits in a separate container window, which
        // view()->window() reaches. More than three colours are asked for, because background,
        // frame and plain text alone could come close to that.
        EXPECT_GT(shootPopup(form, box->view()->window(), name), 3) << name;
        // The pop-up is closed while its box still exists; the form and the box go away right
        // after this line.
        box->hidePopup();
    }
}

TEST_F(ControlsScreenshots, LogicValueAndOptionPopups)
{
    ConversionLogicParameterEditor editor;
    editor.resize(300, 24);
    editor.setConversion(ConversionDiscreteParameter(QStringLiteral("HEX16")));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    // popup() returns at once, unlike exec(), so the test can go on to take the picture. The point
    // (0, height) in global coordinates puts the menu directly under the editor.
    editor.menu()->popup(editor.mapToGlobal(QPoint(0, editor.height())));
    EXPECT_GT(shootPopup(editor, editor.menu(), "logicvalue_popup"), 3);
    editor.menu()->hide();

    ConversionLogicParameterWidget table;
    table.setConversion(ConversionDiscreteParameter(QString()));
    // Two appended values give the table rows to draw, as the conversion is built from an empty
    // string.
    table.tableLogicValue()->appendValue();
    table.tableLogicValue()->appendValue();
    EXPECT_GT(shoot(table, "logicvalue_table"), 3);

    // lookup() returns a reference to a setting that config owns. Declaring config before the
    // editor makes it outlive the editor, because locals are destroyed in reverse order.
    libconfig::Config config;
    config.readString(R"(options : {
        period : { type = "int"; value = 1000; suffix = " мс"; description = "Период опроса"; };
        port : { type = "string"; items = [ "COM1", "COM2" ]; };
        trace : { type = "bool"; value = true; };
        diagnostic : { type = "gid_parameter"; value = "NULL"; description = "Параметр диагностики"; };
    };)");
    OptionsEdit options;
    options.resize(400, 24);
    options.setSchemeOptions(config.lookup("options"));
    // The text covers two cases: period is in the scheme and gets 250 in place of its 1000, while
    // extra is not in the scheme and has a quoted value with a space.
    options.setOptions(QStringLiteral("/period=250 /extra=\"a b\""));
    options.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&options));
    options.menu()->popup(options.mapToGlobal(QPoint(0, options.height())));
    EXPECT_GT(shootPopup(options, options.menu(), "options_popup"), 3);
    options.menu()->hide();
}

TEST_F(ControlsScreenshots, EachReferenceState)
{
    // Archive 5 is the one record this test adds. The widget given 5 can show a name, while the
    // one given 77 shows the state of a reference without a record.
    addArchive(5, "Архив насосной");
    QWidget form;
    auto* layout = new QFormLayout(&form);
    auto* emptyArchive = new ArchiveEditWidget;
    auto* archive = new ArchiveEditWidget;
    archive->setGidArchive(GID_Archive(5));
    auto* missing = new ArchiveEditWidget;
    missing->setGidArchive(GID_Archive(77));
    auto* external = new ArchiveEditWidget;
    external->setExternalArchive(true);
    auto* disabled = new FolderEditWidget;
    disabled->setEnabled(false);
    auto* folder = new FolderEditWidget;
    folder->setGidFolder(GID_Folder(42));
    auto* driver = new IoDriverEditWidget;
    driver->setIoDriver(GID_Device(CGID_IUDevice(1, 99).AsValue()));
    auto* receiver = new ReceiverEditWidget;
    receiver->setGidParameter(GID_Par(1, 999));
    auto* source = new SourceEditWidget;
    source->setExternalSource(true);
    source->setSource(GID_Source(GID_Input(CGID_Input(3, 2, 0xFFFF))));
    auto* outflow = new OutflowEditWidget;
    // addRow makes the form the parent of these widgets, so it deletes them at the end of the
    // test.
    layout->addRow(QStringLiteral("Архив (пусто):"), emptyArchive);
    layout->addRow(QStringLiteral("Архив:"), archive);
    layout->addRow(QStringLiteral("Архив (нет):"), missing);
    layout->addRow(QStringLiteral("Внешний архив:"), external);
    layout->addRow(QStringLiteral("Папка (откл.):"), disabled);
    layout->addRow(QStringLiteral("Папка (нет):"), folder);
    layout->addRow(QStringLiteral("Драйвер:"), driver);
    layout->addRow(QStringLiteral("Приёмник:"), receiver);
    layout->addRow(QStringLiteral("Источник:"), source);
    layout->addRow(QStringLiteral("Выход:"), outflow);
    form.resize(520, 320);
    // The threshold is higher than for a single pop-up, since ten rows in different states should
    // bring more colours.
    EXPECT_GT(shoot(form, "references"), 5);
}

TEST_F(ControlsScreenshots, ThePermissionMenu)
{
    PermissionEditWidget w;
    Permission p;
    p.setNegative(false);
    // All permissions are set on a permission that is not negative, so the menu is drawn for a
    // full positive value.
    p.setAll();
    w.setValue(p);
    w.resize(320, 24);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.menu()->popup(w.mapToGlobal(QPoint(0, w.height())));
    EXPECT_GT(shootPopup(w, w.menu(), "permission_menu"), 3);
    w.menu()->hide();
}

TEST_F(ControlsScreenshots, StatusWidgetsAndTheGenerator)
{
    QWidget form;
    auto* layout = new QFormLayout(&form);
    auto* ok = new DescribeStatusWidget;
    // 0x30000000 has bits 28 and 29 set, the state without a warning. The next widget gets
    // 0x20000000, bit 29 alone, which brings up the warning label.
    ok->setStatus(0x30000000u);
    auto* warn = new DescribeStatusWidget;
    warn->setStatus(0x20000000u);
    auto* diag = new DiagnosticParameterStatusWidget;
    // A default-constructed GID_Par shows the diagnostic widget with no particular parameter
    // chosen.
    diag->setGidParameter(GID_Par());
    layout->addRow(QStringLiteral("Работает:"), ok);
    layout->addRow(QStringLiteral("Не работает:"), warn);
    layout->addRow(QStringLiteral("Диагностика:"), diag);
    EXPECT_GT(shoot(form, "status"), 3);
    GeneratorWidget generator;
    EXPECT_GT(shoot(generator, "generator"), 3);
}
