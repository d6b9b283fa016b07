// Pictures of the oscilloscope's window for review, on an X server of the test's own with OpenGL
// (Mesa): the main window with a set of two analog graphs and one logic graph drawn from history,
// a zoom rectangle being drawn, the measuring markers, the dark scheme, the colour popup, the
// property dialog, the step menu and the print preview's picture. Pixel probes check what the
// screen shows: the background split at the present, the grid and the current-time line.
#include "tests/support/xvfb.h"

#include "../../model/tests/fixture.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "modelspace/phmodel.h"
#include "platform/ui/dialogs.h"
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

#include <cmath>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace trendscope;

namespace {

constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kLevel = 2;
constexpr std::uint16_t kValve = 3;

class XApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::startXvfb()) << "Xvfb of the test's own";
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

class SetSpace : public PhSpace {
public:
    explicit SetSpace(const QString& folder) : PhSpace(context(), nullptr), m_folder(folder) {}
    QString projectFolder() const override { return m_folder; }

private:
    static phm::SpaceCreateContext context()
    {
        phm::SpaceCreateContext c;
        c.storageFolderName = QStringLiteral("oscilloscope");
        c.storageSuffix = QStringLiteral("oscx");
        return c;
    }
    QString m_folder;
};

class TestDevice : public ScopeDevice {
public:
    explicit TestDevice(PhSpace* s) : m_space(s) {}
    PhSpace* space() const override { return m_space; }
    QString deviceRegEntry() const override { return QStringLiteral("HKEY_CURRENT_USER\\Software\\Ulvo\\ScopeShots"); }
    GID_Device deviceGid() const override { return GID_Device(); }

private:
    PhSpace* m_space;
};

class ScreenshotsTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        settings = std::make_unique<ApplicationConfig>();
        setApplicationConfig(settings.get());
        addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure");
        addRecord(kLevel, CDescribeOfParameter::TypeAnalog, "Level");
        addRecord(kValve, CDescribeOfParameter::TypeDiscrete, "Valve");
        space = std::make_unique<SetSpace>(dir.path());
        space->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
        device = std::make_unique<TestDevice>(space.get());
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
        QPointer<MainWindow> w(window);
        window->close();
        QTest::qWaitFor([&] { return w.isNull(); }, 60000);
        win::setMessageBoxSink({});
        win::setDialogSink({});
        space->children().clear();
        space.reset();
        setApplicationConfig(nullptr);
        settings.reset();
        ValueTest::TearDown();
    }
    static void addRecord(std::uint16_t number, std::uint32_t type, const char* name)
    {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* p = static_cast<CDescribeOfParameter*>(image);
        p->gid = CGID_Par(valuetesting::kStation, number);
        p->type = type;
        p->status |= CDescribe::StatusEnableWork;
        p->SetName(name);
        if (type == CDescribeOfParameter::TypeAnalog) {
            p->propertyAnalog.minViewport = 0;
            p->propertyAnalog.maxViewport = 100;
        }
        inmemory::store().add(CGID_List::GID_ListOfParameter, *image);
        CDescribe::ReleaseDescribe(image);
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

    frame->form().actionShowMarkers->trigger();
    ASSERT_TRUE(model->showMarkers());
    screen().save(shot(QStringLiteral("markers")));

    window->windowAction(QStringLiteral("actionToggleColorScheme"))->trigger();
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

} // namespace
