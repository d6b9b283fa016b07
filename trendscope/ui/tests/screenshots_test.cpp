// Pictures of the oscilloscope's window for review, on an X server of the test's own with OpenGL
// (Mesa): the main window with a set of two analog graphs and one logic graph drawn from history,
// a zoom rectangle being drawn, the measuring markers, the dark scheme, the colour popup, the
// property dialog, the step menu and the print preview's picture. Pixel probes check what the
// screen shows: the background split at the present, the grid and the current-time line. Other
// programs on the same X server read what the window gives them: SVG and PDF exports drawn by
// rsvg-convert and pdftoppm and parsed by Python, copied graphs read from the X clipboard by xclip
// and decoded by Python, and graphs of the older tools put on the clipboard by xclip pasted.
#include "tests/support/pump.h"
#include "tests/support/opengl.h"

#include "legacygraph.h"

#include "../../model/tests/fixture.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "modelspace/phmodel.h"
#include "core/model/describeparametercontainer.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/globalmem.h"
#include "platform/ui/messagebox.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/colorpicker.h"
#include "trendscope/ui/graphicsframe.h"
#include "trendscope/ui/graphicspanel.h"
#include "trendscope/ui/graphicsview.h"
#include "trendscope/ui/mainwindow.h"
#include "trendscope/ui/phspace.h"
#include "trendscope/ui/propertycomponentdialog.h"
#include "trendscope/ui/timeline.h"
#include "trendscope/ui/timestepwidget.h"
#include "widgets/small/customstatusbar.h"
#include "windowtesting.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <cmath>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QDrag>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QToolButton>

using namespace trendscope;
using namespace std::chrono_literals;

namespace {

using windowtest::addRecord;
using windowtest::SetSpace;
using windowtest::TestDevice;

constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kLevel = 2;
constexpr std::uint16_t kValve = 3;

class XApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::startXvfbWithOpenGL()) << "Xvfb of the test's own";
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        fixture::app();
    }
};
::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new XApplication);

QString shot(const QString& name)
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder + QStringLiteral("/trendscope_") + name + QStringLiteral(".png");
}

// Runs `program` to its end while this thread's events are served: the window is the X clipboard's
// owner, and a reader of the clipboard waits for its answers. Its output, or empty.
QByteArray runServed(const QString& program, const QStringList& args, int* exitCode)
{
    *exitCode = -1;
    QProcess p;
    p.setProcessChannelMode(QProcess::SeparateChannels);
    p.start(program, args);
    if (!p.waitForStarted(30000))
        return {};
    p.closeWriteChannel();
    QByteArray out;
    testsupport::pumpUntil(
        [&] {
            out += p.readAllStandardOutput();
            return p.state() == QProcess::NotRunning;
        },
        180s);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(30000);
        return {};
    }
    out += p.readAllStandardOutput();
    if (p.exitStatus() == QProcess::NormalExit)
        *exitCode = p.exitCode();
    if (*exitCode != 0)
        out += p.readAllStandardError();
    return out;
}

bool haveTools(std::initializer_list<const char*> tools, QString* missing)
{
    for (const char* t : tools)
        if (QStandardPaths::findExecutable(QString::fromLatin1(t)).isEmpty()) {
            *missing = QString::fromLatin1(t);
            return false;
        }
    return true;
}

// Pixels of a line in `c`, and the columns they span. A line drawn smaller than a pixel is
// blended with the white around it: `blended` also takes a coloured pixel nearer to `c` than to
// white.
struct ColourFound {
    int pixels = 0;
    int left = -1;
    int right = -1;
};
ColourFound findColour(const QImage& image, QColor c, bool blended = false)
{
    const auto distance = [](QRgb p, int r, int g, int b) { return std::abs(qRed(p) - r) + std::abs(qGreen(p) - g) + std::abs(qBlue(p) - b); };
    ColourFound f;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            const int d = distance(p, c.red(), c.green(), c.blue());
            const int saturation = std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)});
            if (d > 40 && !(blended && saturation > 50 && d < distance(p, 255, 255, 255)))
                continue;
            ++f.pixels;
            f.left = f.left < 0 ? x : std::min(f.left, x);
            f.right = std::max(f.right, x);
        }
    return f;
}

class ScreenshotsTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ASSERT_TRUE(testsupport::openGlContextCanBeMade());
        settings = std::make_unique<ApplicationConfig>();
        setApplicationConfig(settings.get());
        addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure");
        addRecord(kLevel, CDescribeOfParameter::TypeAnalog, "Level");
        addRecord(kValve, CDescribeOfParameter::TypeDiscrete, "Valve");
        space = std::make_unique<SetSpace>(dir.path());
        space->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
        device = std::make_unique<TestDevice>(space.get(), QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ScopeShots"));
        set = phm::RootModelPtr(new phm::RootModel(QStringLiteral("Boiler house"), phm::UniqueId(7)));
        space->children().append(set);
        space->children().Create(space.get(), nullptr);
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
        window = new MainWindow(device.get());
        window->resize(1200, 800);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window, 60000));
        window->modelDoubleClicked(set.get());
        frame = window->activeFrame();
        ASSERT_NE(frame, nullptr);
        model = frame->model();
        model->setMode(Model::kStandingMode);
        fill();
    }
    void TearDown() override
    {
        if (window) { // none without OpenGL
            QPointer<MainWindow> w(window);
            window->close();
            QTest::qWaitFor([&] { return w.isNull(); }, 60000);
        }
        win::setMessageBoxSink({});
        win::setDialogSink({});
        if (space)
            space->children().clear();
        space.reset();
        if (settings) {
            setApplicationConfig(nullptr);
            settings.reset();
        }
        ValueTest::TearDown();
    }
    static GID_Par gid(std::uint16_t n) { return GID_Par(valuetesting::kStation, n); }
    // Three graphs with an hour of history, the present two thirds into the view.
    void fill()
    {
        Group* group = model->currentGroup();
        std::vector<DescribeParameter> records{DescribeParameter::find(gid(kPressure)), DescribeParameter::find(gid(kLevel)),
                                               DescribeParameter::find(gid(kValve))};
        model->appendParameters(group, {&records[0], &records[1], &records[2]});
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
            inmemory::store().endHistory(r.serial);
        view = frame->form().widgetGraphicsPanelManager->panels().first()->view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible() && view->width() > 600; }, 60000)) << "the laid-out view";
        QTest::qWait(50);
        const int width = view->width();
        group->moveMarkerTo(QPoint(width / 3, 50));
        const qint64 scale = group->scaleTime();
        const qint64 now = TimeUlvo::systemTime().value();
        group->setRangeTime(TimeUlvoRange(TimeUlvo(now - (2 * width / 3) * scale), TimeUlvo(now + (width / 3) * scale)));
        const qint64 start = now - (2 * width / 3) * scale;
        for (std::uint16_t n : {kPressure, kLevel}) {
            Component* c = group->components().findByGid(gid(n));
            VectorEventPtr v(200);
            for (int i = 0; i < 200; ++i) {
                CValueEvent e(start + qint64(i) * (2 * width / 3) * scale / 200, 0, 1);
                e.SetFloat(float(50 + 35 * std::sin(i / (n == kPressure ? 15.0 : 7.0))));
                v->PutEx(e);
            }
            c->history()->addHistoryVector(v);
        }
        Component* valve = group->components().findByGid(gid(kValve));
        VectorEventPtr lv(8);
        for (int i = 0; i < 8; ++i)
            lv->PutEx(CValueEvent(start + qint64(i) * (2 * width / 3) * scale / 8, i % 2, 1));
        valve->history()->addHistoryVector(lv);
        model->setCurrentTime(TimeUlvo(now - (width / 3) * scale));
        // The graphs just added blink a while (their lanes and labels filled); the pictures show
        // them at rest, however slowly the build draws.
        ASSERT_TRUE(QTest::qWaitFor([&] { return model->blinkingComponents().isEmpty(); }, 60000)) << "the blink ends";
        valve->setColor(QColor(220, 0, 0)); // a full redraw with the data in
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->blits() > 0 && !view->isSceneDirty(); }, 60000));
    }
    QImage screen()
    {
        QApplication::processEvents();
        const int before = view->blits();
        view->update();
        QTest::qWaitFor([&] { return view->blits() > before; }, 60000);
        // The window's own grab keeps an older frame of an OpenGL child: each view's buffer is
        // put over it where the view sits.
        QImage image = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QPainter painter(&image);
        for (GraphicsView* v : window->findChildren<GraphicsView*>())
            if (v->isVisible())
                painter.drawImage(v->mapTo(window, QPoint(0, 0)), v->grabFramebuffer());
        return image;
    }

    QTemporaryDir dir;
    std::unique_ptr<ApplicationConfig> settings;
    std::unique_ptr<SetSpace> space;
    std::unique_ptr<TestDevice> device;
    phm::RootModelPtr set;
    MainWindow* window = nullptr;
    GraphicsFrame* frame = nullptr;
    Model* model = nullptr;
    GraphicsView* view = nullptr;
};

TEST_F(ScreenshotsTest, TheMainWindowShowsTheGraphsOverTheSplitBackgroundGridAndTimeLine)
{
    const QImage image = screen();
    ASSERT_TRUE(image.save(shot(QStringLiteral("mainwindow"))));
    const QImage v = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    ASSERT_TRUE(v.save(shot(QStringLiteral("mainwindow_view"))));
    Group* group = model->currentGroup();
    const auto col = [&](qint64 t) { return int((t - group->origin().value()) / group->scaleTime()) - group->pixelOffset(); };
    const int now = col(TimeUlvo::systemTime().value());
    const int y = v.height() / 2;
    auto count = [&](int from, int to, QColor c) {
        int n = 0;
        for (int x = std::max(0, from); x < std::min(to, v.width()); ++x)
            n += v.pixel(x, y) == c.rgb() ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(now + 5, v.width(), model->palette()[1]), (v.width() - now) / 2) << "the future's background";
    int grid = 0;
    for (int x = 0; x < v.width(); ++x)
        grid += v.pixel(x, v.height() - 3) == model->palette()[2].rgb() ? 1 : 0;
    EXPECT_GE(grid, 2) << "grid lines";
    const int marker = col(model->currentTime().value());
    int red = 0;
    for (int yy = 0; yy < v.height(); ++yy)
        for (int x = marker - 1; x <= marker + 1; ++x)
            red += qRed(v.pixel(x, yy)) > 180 && qGreen(v.pixel(x, yy)) < 150 && qBlue(v.pixel(x, yy)) < 150 ? 1 : 0;
    EXPECT_GT(red, v.height() / 4) << "the dashed current-time line";
}

TEST_F(ScreenshotsTest, ZoomRectangleMarkersAndTheDarkScheme)
{
    const QPoint a(view->width() / 5, 30), b(view->width() / 2, view->height() - 30);
    QMouseEvent press(QEvent::MouseButtonPress, a, view->mapToGlobal(a), Qt::MiddleButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view, &press);
    QMouseEvent move(QEvent::MouseMove, b, view->mapToGlobal(b), Qt::NoButton, Qt::MiddleButton, Qt::NoModifier);
    QApplication::sendEvent(view, &move);
    ASSERT_EQ(model->mode(), Model::kZoomRectMode);
    screen().save(shot(QStringLiteral("zoom_rectangle")));
    const QImage v = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QRgb fill = v.pixel((a.x() + b.x()) / 2, (a.y() + b.y()) / 2 + 7);
    EXPECT_GT(qBlue(fill), qRed(fill)) << "the blue zoom fill on screen";
    QMouseEvent release(QEvent::MouseButtonRelease, b, view->mapToGlobal(b), Qt::MiddleButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(view, &release);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->mode() == Model::kStandingMode; }, 60000));

    frame->form().action("actionShowMarkers")->trigger();
    ASSERT_TRUE(model->showMarkers());
    screen().save(shot(QStringLiteral("markers")));

    window->windowAction("actionToggleColorScheme")->trigger();
    ASSERT_EQ(model->paletteNumber(), 1);
    const QImage dark = screen();
    dark.save(shot(QStringLiteral("dark_scheme")));
    const QImage dv = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    int black = 0;
    for (int x = 0; x < dv.width(); x += 3)
        black += qGray(dv.pixel(x, dv.height() / 3)) < 70 ? 1 : 0;
    EXPECT_GT(black, dv.width() / 6) << "dark backgrounds";
}

TEST_F(ScreenshotsTest, PopupsDialogsAndThePrintPreview)
{
    ColorPickerPopup popup(pickerColors(), nullptr);
    popup.show();
    QTest::qWaitForWindowExposed(&popup, 60000);
    popup.grab().save(shot(QStringLiteral("colour_popup")));
    popup.hide();

    Component* pressure = model->currentGroup()->components().findByGid(gid(kPressure));
    PropertyComponentDialog dialog(pressure, window);
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog, 60000);
    dialog.grab().save(shot(QStringLiteral("property_dialog")));
    dialog.hide();

    TimelineBase* line = frame->form().widgetTimeline;
    if (QMenu* steps = line->stepWidget()->menu()) {
        steps->popup(line->mapToGlobal(QPoint(0, line->height())));
        QTest::qWaitForWindowExposed(steps, 60000);
        steps->grab().save(shot(QStringLiteral("step_menu")));
        steps->hide();
    }

    // The preview shows what print prints: the central area, graphs included.
    QString previewSeen;
    win::setDialogSink([&](const win::DialogRequest& r) {
        if (r.dialog) {
            r.dialog->resize(900, 700);
            r.dialog->show();
            QTest::qWaitForWindowExposed(r.dialog, 60000);
            QApplication::processEvents();
            if (auto* preview = r.dialog->findChild<QPrintPreviewWidget*>())
                preview->updatePreview();
            QApplication::processEvents();
            r.dialog->grab().save(shot(QStringLiteral("print_preview")));
            previewSeen = r.dialog->objectName();
        }
        return win::DialogAnswer{QDialog::Rejected, {}, {}};
    });
    window->actionPrintPreview();
    EXPECT_EQ(previewSeen, QStringLiteral("printPreview"));
}

// A set whose file is cut short opens with a box that says which set and why, and the status bar
// says it too: pictures of both (the box drawn as the message-box service shows it).
TEST_F(ScreenshotsTest, AnUnreadableSetSaysSoInABoxAndTheStatusBar)
{
    phm::RootModelPtr damaged(new phm::RootModel(QStringLiteral("Котельная №2"), phm::UniqueId(8)));
    space->children().append(damaged);
    space->children().Create(space.get(), nullptr);
    {
        ModelPtr empty(new Model);
        ASSERT_TRUE(Model::saveToStorage(damaged.get(), empty.get()));
        QFile f(Model::setFilePath(damaged->pathStorage()));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray whole = f.readAll();
        f.resize(whole.size() - 5);
    }
    QString caption, text;
    win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        caption = r.caption;
        text = r.text;
        QMessageBox box(QMessageBox::Warning, r.caption, r.text, QMessageBox::Ok, window);
        box.show();
        QTest::qWaitForWindowExposed(&box, 60000);
        QApplication::processEvents();
        box.grab().save(shot(QStringLiteral("unreadable_set_box")));
        return IDOK;
    });
    window->modelDoubleClicked(damaged.get());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text.isEmpty(); }, 60000));
    EXPECT_EQ(caption, QStringLiteral("Набор графиков не прочитан"));
    EXPECT_TRUE(text.contains(QStringLiteral("«Котельная №2» не удалось прочитать: файл обрезан"))) << text.toStdString();
    EXPECT_TRUE(window->form().statusBar->currentMessage().contains(QStringLiteral("не удалось прочитать")));
    QApplication::processEvents();
    window->grab().save(shot(QStringLiteral("unreadable_set_status")));
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
}

TEST_F(ScreenshotsTest, SvgAndPdfExportsAreReadAndDrawnByOtherPrograms)
{
    QString missing;
    if (!haveTools({"python3", "rsvg-convert", "pdftoppm"}, &missing))
        GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/install-deps)";
    const Group* group = model->currentGroup();
    const QColor pressure = group->components().findByGid(gid(kPressure))->color();
    const QColor level = group->components().findByGid(gid(kLevel))->color();
    const QColor valve = group->components().findByGid(gid(kValve))->color();
    const auto exportTo = [&](const QString& path) {
        win::setDialogSink([path](const win::DialogRequest& r) {
            win::DialogAnswer a;
            if (r.kind == win::DialogKind::SaveFile)
                a.paths = QStringList{path};
            return a;
        });
        window->actionExportToFile();
        win::setDialogSink({});
    };

    // SVG: well-formed for Python's parser, titled with the set, and drawn by librsvg at the
    // central area's size with every graph in its colour.
    const QString svg = dir.filePath(QStringLiteral("graphs.svg"));
    exportTo(svg);
    ASSERT_TRUE(QFile::exists(svg));
    int rc = -1;
    const QString parsed = QString::fromUtf8(runServed(
        QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import sys, xml.etree.ElementTree as E\n"
                                              "root = E.parse(sys.argv[1]).getroot()\n"
                                              "ns = '{http://www.w3.org/2000/svg}'\n"
                                              "print(root.tag == ns + 'svg', root.find(ns + 'title').text)\n"
                                              "print(sum(1 for e in root.iter() if e.tag in (ns + 'path', ns + 'polyline')))\n"),
         svg},
        &rc));
    ASSERT_EQ(rc, 0) << parsed.toStdString();
    const QStringList lines = parsed.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << parsed.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("True "))) << "the root is an svg element: " << lines[0].toStdString();
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral("Boiler house"))) << lines[0].toStdString();
    EXPECT_GT(lines[1].toInt(), 10) << "the drawing's lines and paths";
    const QSize area = window->form().centralWidget->size();
    const QString svgPng = dir.filePath(QStringLiteral("graphs-rsvg.png"));
    const QByteArray rsvgSaid = runServed(QStringLiteral("rsvg-convert"),
                                          {QStringLiteral("-w"), QString::number(area.width()), QStringLiteral("-h"),
                                           QString::number(area.height()), QStringLiteral("-o"), svgPng, svg},
                                          &rc);
    ASSERT_EQ(rc, 0) << rsvgSaid.constData();
    const QImage drawn = QImage(svgPng).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(drawn.size(), area);
    drawn.save(shot(QStringLiteral("export_svg_rsvg")));
    for (const QColor& c : {pressure, level, valve})
        EXPECT_GT(findColour(drawn, c).pixels, 40) << "a graph in " << c.name().toStdString() << " drawn by rsvg-convert";

    // PDF: one A4 landscape page drawn by poppler; the picture fills the page and the graphs
    // span its width as they span the view's.
    const QString pdf = dir.filePath(QStringLiteral("graphs.pdf"));
    exportTo(pdf);
    ASSERT_TRUE(QFile::exists(pdf));
    const QString prefix = dir.filePath(QStringLiteral("graphs-page"));
    const QByteArray ppmSaid =
        runServed(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("100"), QStringLiteral("-png"), QStringLiteral("-singlefile"), pdf, prefix}, &rc);
    ASSERT_EQ(rc, 0) << ppmSaid.constData();
    const QImage page = QImage(prefix + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    page.save(shot(QStringLiteral("export_pdf_page")));
    EXPECT_GT(page.width(), page.height()) << "landscape";
    int left = page.width(), right = -1, top = page.height(), bottom = -1;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            if (qGray(page.pixel(x, y)) < 250) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(right - left, page.width() * 8 / 10) << "the picture spans the page's width";
    EXPECT_GT(bottom - top, page.height() * 6 / 10) << "and most of its height";
    for (const QColor& c : {pressure, level}) {
        const ColourFound f = findColour(page, c, true);
        EXPECT_GT(f.pixels, 20) << c.name().toStdString();
        EXPECT_GT(f.right - f.left, page.width() * 4 / 10) << "the graph in " << c.name().toStdString() << " across the page";
    }
}

TEST_F(ScreenshotsTest, CopiedGraphsAreReadFromTheXClipboardByXclipAndDecodedByPython)
{
    QString missing;
    if (!haveTools({"xclip", "python3"}, &missing))
        GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/install-deps)";
    Group* group = model->currentGroup();
    Component* pressure = group->components().findByGid(gid(kPressure));
    Component* valve = group->components().findByGid(gid(kValve));
    model->setSelection({ComponentPtr(pressure), ComponentPtr(valve)});
    frame->form().action("actionCopy")->trigger();
    const QString type = GraphicsView::oscillographMimeType();
    int rc = -1;
    QByteArray targets;
    ASSERT_TRUE(testsupport::pumpUntil(
        [&] {
            targets = runServed(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                                                         QStringLiteral("TARGETS"), QStringLiteral("-o")},
                                &rc);
            return targets.contains(type.toLatin1());
        },
        60s))
        << "xclip lists the graphs' format: " << targets.constData();
    const QString copied = dir.filePath(QStringLiteral("copied.bin"));
    const QByteArray bytes = runServed(
        QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"), type, QStringLiteral("-o")}, &rc);
    ASSERT_EQ(rc, 0);
    ASSERT_FALSE(bytes.isEmpty());
    {
        QFile f(copied);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The stream as another program reads it: a big-endian count; per graph its class name (a
    // length and the bytes), the class version, the parameter's identifier word, the value record,
    // the visibility flag and the colour (its colour model, then alpha, red, green, blue in 16 bits each).
    const QString reader = QStringLiteral(
        "import struct, sys\n"
        "data = open(sys.argv[1], 'rb').read(); event = int(sys.argv[2]); at = 0\n"
        "def take(fmt):\n"
        "    global at\n"
        "    v = struct.unpack_from(fmt, data, at); at += struct.calcsize(fmt); return v\n"
        "(count,) = take('>i'); print(count)\n"
        "for i in range(count):\n"
        "    (n,) = take('>I'); name = data[at:at + n].decode('ascii'); at += n\n"
        "    (version,) = take('>H'); (word,) = take('<I'); at += event\n"
        "    (visible, model, alpha, red, green, blue, pad) = take('>?bHHHHH')\n"
        "    print(name, word, visible, '#%02x%02x%02x' % (red >> 8, green >> 8, blue >> 8))\n"
        "    break\n");
    const QString decoded = QString::fromUtf8(
        runServed(QStringLiteral("python3"), {QStringLiteral("-c"), reader, copied, QString::number(sizeof(CValueEvent))}, &rc));
    ASSERT_EQ(rc, 0) << decoded.toStdString();
    const QStringList lines = decoded.trimmed().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 2) << decoded.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("2"));
    const QStringList first = lines[1].split(QLatin1Char(' '));
    ASSERT_EQ(first.size(), 4) << lines[1].toStdString();
    const Component* firstGraph = model->selectedComponents().first().get();
    EXPECT_EQ(first[1].toUInt(), firstGraph->gid().toUINT()) << lines[1].toStdString();
    EXPECT_EQ(first[2], QStringLiteral("True"));
    EXPECT_EQ(first[3], firstGraph->color().name()) << lines[1].toStdString();

    // And pasted back into a panel that lacks them.
    frame->form().action("actionAppendGraphicPanel")->trigger();
    Group* other = model->groupList().last();
    model->setCurrentGroup(other);
    frame->actionPasteGraph();
    EXPECT_NE(other->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_NE(other->components().findByGid(gid(kValve)), nullptr);
    EXPECT_EQ(other->components().findByGid(gid(kLevel)), nullptr);
}

TEST_F(ScreenshotsTest, GraphsOfTheOlderToolsPutOnTheClipboardByXclipArePasted)
{
    QString missing;
    if (!haveTools({"xclip"}, &missing))
        GTEST_SKIP() << qPrintable(missing) << " is not installed (scripts/install-deps)";
    CMemoryFile file;
    {
        CArchPersist ar(&file, CArchPersist::store);
        ar.WriteValue<DWORD>(2);
        legacygraph::write(ar, false, CGID_Par(valuetesting::kStation, kValve).AsValue());
        legacygraph::write(ar, true, CGID_Par(valuetesting::kStation, kLevel).AsValue());
    }
    const QString legacy = dir.filePath(QStringLiteral("legacy.bin"));
    {
        QFile f(legacy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file.Bytes().data(), qint64(file.Bytes().size()));
    }
    // xclip owns the clipboard in the foreground (-quiet) until it is ended here.
    QProcess owner;
    owner.start(QStringLiteral("xclip"), {QStringLiteral("-quiet"), QStringLiteral("-selection"), QStringLiteral("clipboard"),
                                          QStringLiteral("-t"), win::clipboardMimeType(GraphicsFrame::graphCompFormat()),
                                          QStringLiteral("-i"), legacy});
    ASSERT_TRUE(owner.waitForStarted(30000));
    const bool offered = testsupport::pumpUntil([&] { return IsClipboardFormatAvailable(GraphicsFrame::graphCompFormat()) != FALSE; }, 60s);
    frame->form().action("actionAppendGraphicPanel")->trigger();
    Group* other = model->groupList().last();
    model->setCurrentGroup(other);
    if (offered)
        frame->actionPasteGraph();
    const Component* valve = other->components().findByGid(gid(kValve));
    const Component* level = other->components().findByGid(gid(kLevel));
    owner.kill();
    owner.waitForFinished(30000);
    ASSERT_TRUE(offered) << "the older format offered by xclip";
    ASSERT_TRUE(valve && level);
    EXPECT_EQ(valve->color(), defaultGraphColor(0)) << "the first logic graph";
    EXPECT_EQ(level->color(), defaultGraphColor(0)) << "the first analog graph";
    screen().save(shot(QStringLiteral("legacy_paste")));
}

// A drag carried through Qt's own drag loop on the X server: once the drag runs, the pointer's
// moves to `to` (global) and the release there are delivered to the application, as the user's
// hand would; a second timer ends a drag that never reaches its target with Escape.
void dragTo(QWidget* window, QPoint to, const std::function<void()>& start)
{
    int step = 0;
    QTimer moves;
    QObject::connect(&moves, &QTimer::timeout, [&] {
        QWindow* w = window->windowHandle();
        const QPoint local = w->mapFromGlobal(to);
        if (step < 4) {
            const QPoint p = to + QPoint(4 - step, 0);
            QMouseEvent move(QEvent::MouseMove, w->mapFromGlobal(p), p, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(w, &move);
        } else if (step == 6) {
            QMouseEvent release(QEvent::MouseButtonRelease, local, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w, &release);
        } else if (step > 600) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(w, &escape);
        }
        ++step;
    });
    moves.start(50);
    start();
    moves.stop();
}

TEST_F(ScreenshotsTest, AGraphDraggedToAnotherPanelMovesThereAndAParameterDropAddsItsGraph)
{
    frame->form().action("actionAppendGraphicPanel")->trigger();
    Group* top = model->groupList().first();
    Group* bottom = model->groupList().last();
    ASSERT_NE(top, bottom);
    GraphicsView* lower = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<GraphicsPanel*>& panels = frame->form().widgetGraphicsPanelManager->panels();
            lower = panels.size() == 2 ? panels.last()->view() : nullptr;
            return lower && lower->isVisible() && lower->height() > 40 && view->isVisible();
        },
        60000))
        << "two panels laid out";
    // A point of the pressure graph in the upper view, as the view finds graphs: by their
    // captions, stacked from the left edge. The caption is only as wide as its text; it is wider
    // only while the graph downloads, and whether it still does here is not for the test to count on.
    Component* pressure = top->components().findByGid(gid(kPressure));
    const QTransform flip(1, 0, 0, -1, 0, view->height());
    QPoint on(-1, -1);
    for (int x = 0; x < view->width() / 2 && on.x() < 0; x += 3)
        for (int y = 5; y < view->height() - 5 && on.x() < 0; ++y)
            if (top->componentAt(QPoint(x, y), flip) == pressure)
                on = QPoint(x, y);
    ASSERT_GE(on.x(), 0) << "a point of the pressure graph";
    const QPoint target = lower->mapToGlobal(QPoint(lower->width() / 2, lower->height() / 2));

    // The left button pressed on the graph and moved past the drag distance starts the drag; the
    // drop on the lower panel adds the graph there and the move takes it from the upper one.
    dragTo(window, target, [&] {
        QMouseEvent press(QEvent::MouseButtonPress, on, view->mapToGlobal(on), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &press);
        const QPoint past = on + QPoint(QApplication::startDragDistance() + 5, 0);
        QMouseEvent move(QEvent::MouseMove, past, view->mapToGlobal(past), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &move);
    });
    EXPECT_NE(bottom->components().findByGid(gid(kPressure)), nullptr) << "dropped on the lower panel";
    EXPECT_EQ(top->components().findByGid(gid(kPressure)), nullptr) << "moved from the upper one";
    EXPECT_NE(top->components().findByGid(gid(kLevel)), nullptr);
    screen().save(shot(QStringLiteral("graph_dragged")));
    // One undo step each: the drop and the removal.
    frame->form().action("actionUndo")->trigger();
    frame->form().action("actionUndo")->trigger();
    EXPECT_NE(top->components().findByGid(gid(kPressure)), nullptr);
    EXPECT_EQ(bottom->components().findByGid(gid(kPressure)), nullptr);

    // Parameters dragged from another tool (the parameter list's own format): a graph each.
    DescribeParameterContainer chosen;
    chosen.append(DescribeParameter::find(gid(kValve)));
    chosen.append(DescribeParameter::find(gid(kLevel)));
    dragTo(window, target, [&] {
        auto* mime = new QMimeData;
        mime->setData(Clipboard::describeParameterMimeType(), Clipboard::parameterListData(chosen));
        auto* drag = new QDrag(window);
        drag->setMimeData(mime);
        drag->exec(Qt::CopyAction);
    });
    EXPECT_NE(bottom->components().findByGid(gid(kValve)), nullptr) << "the dropped parameters' graphs";
    EXPECT_NE(bottom->components().findByGid(gid(kLevel)), nullptr);
    EXPECT_NE(top->components().findByGid(gid(kValve)), nullptr) << "a copy: the upper panel keeps its own";
}

} // namespace
