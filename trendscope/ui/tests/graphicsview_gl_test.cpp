// The graph view's OpenGL path on an X server of the test's own (Xvfb, Mesa's software
// renderer): the view has its own 4-sample frame buffer, its scene is copied onto the widget's and
// shows the same pixels as the raster picture; overlay changes only copy it again, full redraws
// and resizes render it anew; the program's default surface format stays as the host set it. A
// dense graph drawn as one line a column shows the pixels of the stroke through all its vertices,
// and without antialiasing a 4-sample buffer holds the pixels of a plain one. Screenshots go to
// ULVO_SCREENSHOT_DIR for review.
#include "tests/support/opengl.h"

#include "../../model/tests/fixture.h"

#include "core/plugin/tests/valuetesting.h"
#include "core/plugin/values/historyengine.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/model/vertices.h"
#include "trendscope/ui/graphicsview.h"
#include "windowtesting.h"

#include <QApplication>
#include <QImage>
#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLPaintDevice>
#include <QPainter>
#include <QSurfaceFormat>
#include <QTest>

#include <cmath>
#include <functional>
#include <cstdio>
#include <string>

using namespace trendscope;

namespace {

using windowtest::addRecord;

constexpr std::uint16_t kPressure = 1;
constexpr std::uint16_t kValve = 2;

// The host's order: the X server, the shared contexts, then the application (before any plug-in).
class XApplication : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(testsupport::startXvfbWithOpenGL()) << "Xvfb of the test's own";
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        fixture::app();
        m_default = QSurfaceFormat::defaultFormat();
    }
    static QSurfaceFormat m_default;
};
QSurfaceFormat XApplication::m_default;
::testing::Environment* const g_app = ::testing::AddGlobalTestEnvironment(new XApplication);

QString outputFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    return folder;
}

class GraphicsViewGlTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        ValueTest::SetUp();
        ASSERT_TRUE(testsupport::openGlContextCanBeMade());
        addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure");
        addRecord(kValve, CDescribeOfParameter::TypeDiscrete, "Valve");
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        group = model->currentGroup();
        view = std::make_unique<GraphicsView>();
        view->setGroup(group);
        view->resize(800, 200);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get(), 60000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->blits() > 0; }, 60000)) << "the first frame";
    }
    void TearDown() override
    {
        view.reset();
        if (model) { // none without OpenGL
            model->clear();
            model = ModelPtr();
        }
        ValueTest::TearDown();
    }
    // Waits for the next frame on screen.
    bool nextFrame()
    {
        const int before = view->blits();
        view->update();
        return QTest::qWaitFor([&] { return view->blits() > before; }, 60000);
    }
    // The two graphs added to the group, their history requests answered (empty).
    void addPressureAndValve(Component*& analog, Component*& valve)
    {
        QList<DescribeParameter> records{DescribeParameter::find(GID_Par(valuetesting::kStation, kPressure)),
                                         DescribeParameter::find(GID_Par(valuetesting::kStation, kValve))};
        QList<DescribeParameter*> list{&records[0], &records[1]};
        model->appendParameters(group, list);
        for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
            inmemory::store().endHistory(r.serial);
        analog = group->components().findByGid(GID_Par(valuetesting::kStation, kPressure));
        valve = group->components().findByGid(GID_Par(valuetesting::kStation, kValve));
    }
    int columnOf(qint64 t) const { return int((t - group->origin().value()) / group->scaleTime()) - group->pixelOffset(); }

    ModelPtr model;
    Group* group = nullptr;
    std::unique_ptr<GraphicsView> view;
};

TEST_F(GraphicsViewGlTest, TheViewKeepsItsSceneInABufferOfItsOwnAndShowsTheRasterPicture)
{
    ASSERT_TRUE(view->context() && view->context()->isValid()) << "an OpenGL context on Xvfb";
    EXPECT_EQ(QSurfaceFormat::defaultFormat(), XApplication::m_default) << "the host's default format is left alone";
    EXPECT_EQ(view->frameBufferSize(), view->size() * view->devicePixelRatioF());
    EXPECT_EQ(view->frameBufferSamples(), 0) << "no 4-sample buffer while no graph asks for antialiasing";
    EXPECT_LE(view->format().samples(), 0) << "the widget's own buffer is plain: the copy onto it resolves the scene";

    // Present at column 500, two graphs, the current-time line at 200.
    const qint64 scale = group->scaleTime();
    const qint64 now = TimeUlvo::systemTime().value();
    group->setRangeTime(TimeUlvoRange(TimeUlvo(now - 500 * scale), TimeUlvo(now + 299 * scale)));
    Component* analog = nullptr;
    Component* valve = nullptr;
    addPressureAndValve(analog, valve);
    ASSERT_NE(analog, nullptr);
    auto at = [&](int x) { return group->origin().value() + (group->pixelOffset() + x) * scale; };
    VectorEventPtr av(3);
    for (auto [x, v] : {std::pair{50, 10.f}, {250, 90.f}, {450, 40.f}}) {
        CValueEvent e(at(x), 0, 1);
        e.SetFloat(v);
        av->PutEx(e);
    }
    analog->history()->addHistoryVector(av);
    group->moveMarkerTo(QPoint(200, 100));
    // The graphs just added blink a while: the pictures compared show them at rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->blinkingComponents().isEmpty(); }, 60000)) << "the blink ends";
    analog->setColor(QColor(0, 0, 255)); // a property: a full redraw
    // The frame is drawn with the present somewhere between these two columns.
    const int presentBefore = columnOf(TimeUlvo::systemTime().value());
    ASSERT_TRUE(nextFrame());

    const QImage screen = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    const QImage raster = view->picture();
    screen.save(outputFolder() + QStringLiteral("/trendscope_graphicsview_gl.png"));
    raster.save(outputFolder() + QStringLiteral("/trendscope_graphicsview_raster.png"));
    const auto& palette = model->palette();
    // Columns are compared on a row no graph crosses (the lowest value, 10, lies above it): where the
    // analog line crosses a grid line the two renderers blend it apart, and the grid's lines follow
    // the clock, so a line at a fixed row fell on the graph now and then.
    constexpr int kRow = 150;
    // Background split where the raster picture has it.
    // (The grid's lines follow the clock: a column beside the split may fall on one.)
    const int split = columnOf(TimeUlvo::systemTime().value());
    auto offGrid = [&](int x) {
        for (int near = x - 1; near <= x + 1; ++near)
            if (raster.pixel(near, kRow) == palette[2].rgb())
                return x + 4;
        return x;
    };
    EXPECT_EQ(screen.pixel(offGrid(split - 30), kRow), palette[0].rgb());
    EXPECT_EQ(screen.pixel(offGrid(split + 30), kRow), palette[1].rgb());
    // The grid's columns agree with the raster picture's, but where the present was while the two
    // were drawn: the graphs end at the present, and a line there is drawn where the clock put it.
    int gridColumns = 0;
    for (int x = 0; x < 800; ++x) {
        if (x >= presentBefore - 2 && x <= split + 2)
            continue;
        if (raster.pixel(x, kRow) == palette[2].rgb()) {
            ++gridColumns;
            const bool near = screen.pixel(x, kRow) == palette[2].rgb() || (x > 0 && screen.pixel(x - 1, kRow) == palette[2].rgb()) ||
                              (x < 799 && screen.pixel(x + 1, kRow) == palette[2].rgb());
            EXPECT_TRUE(near) << "grid line at " << x;
        }
    }
    EXPECT_GE(gridColumns, 2);
    // The current-time line is red on screen.
    int red = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 199; x <= 201; ++x)
            red += (qRed(screen.pixel(x, y)) > 180 && qGreen(screen.pixel(x, y)) < 170) ? 1 : 0;
    EXPECT_GT(red, 40);
    // The analog graph is drawn through the frame buffer.
    int blue = 0;
    for (int y = 25; y < 150; ++y)
        blue += (qBlue(screen.pixel(350, y)) > 180 && qRed(screen.pixel(350, y)) < 150) ? 1 : 0;
    EXPECT_GT(blue, 0);
}

TEST_F(GraphicsViewGlTest, OverlayChangesOnlyCopyTheBufferAndFullRedrawsOrResizesRenderIt)
{
    // The present out of view: while it is in view the scanner renders the scene anew at every
    // tick (up to twice a second), which would fall between these frames on a slow machine.
    const qint64 scale = group->scaleTime();
    const qint64 past = TimeUlvo::systemTime().value() - 100000 * scale;
    group->setRangeTime(TimeUlvoRange(TimeUlvo(past - 500 * scale), TimeUlvo(past + 299 * scale)));
    ASSERT_FALSE(group->updateScanner()) << "the present is out of view";
    ASSERT_TRUE(nextFrame());
    const int renders = view->sceneRenders();
    group->moveMarkerTo(QPoint(300, 50)); // the current time: overlay only
    ASSERT_TRUE(nextFrame());
    group->setMarker(-1);
    ASSERT_TRUE(nextFrame());
    EXPECT_EQ(view->sceneRenders(), renders);
    EXPECT_FALSE(view->isSceneDirty());

    group->zoomInTimescale(); // a new scale: the scene again
    EXPECT_TRUE(view->isSceneDirty());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sceneRenders() > renders; }, 60000));
    EXPECT_FALSE(view->isSceneDirty());

    const int beforeResize = view->sceneRenders();
    view->resize(640, 240);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->frameBufferSize() == QSize(640, 240) * view->devicePixelRatioF(); }, 60000));
    EXPECT_GT(view->sceneRenders(), beforeResize);
    EXPECT_EQ(group->viewSize(), QSize(640, 240));
}

TEST_F(GraphicsViewGlTest, AScrollMovesTheKeptSceneAndShowsThePixelsOfAFullRender)
{
    // A dense analog graph and a stepping valve over a past range, captions at the left.
    const qint64 scale = group->scaleTime();
    const qint64 past = TimeUlvo::systemTime().value() - 100000 * scale;
    group->setRangeTime(TimeUlvoRange(TimeUlvo(past - 500 * scale), TimeUlvo(past + 299 * scale)));
    // The view's left edge 30 columns past the origin's step: the scroll by 120 below crosses it,
    // which moves the origin and the offset together.
    model->scroll(group->pixelOffset() - 30, 0);
    ASSERT_EQ(group->pixelOffset(), 30);
    const qint64 firstOrigin = group->origin().value();
    Component* analog = nullptr;
    Component* valve = nullptr;
    addPressureAndValve(analog, valve);
    ASSERT_TRUE(analog && valve);
    const qint64 from = group->origin().value() + (group->pixelOffset() - 1200) * scale;
    constexpr int kEvents = 2400 * 3;
    VectorEventPtr av(kEvents);
    for (int i = 0; i < kEvents; ++i) {
        // Three events a column, some columns apart: vertical runs, slopes and a gap.
        CValueEvent e(from + qint64(i) * scale / 3 + (i / 900) * 7 * scale, 0, (i % 1000) < 990 ? 1 : 0);
        e.SetFloat(float(50 + 40 * std::sin(i * 0.013) + 8 * std::sin(i * 0.9)));
        av->PutEx(e);
    }
    analog->history()->addHistoryVector(av);
    VectorEventPtr dv(40);
    for (int i = 0; i < 40; ++i) {
        CValueEvent e(from + qint64(i) * 61 * scale, i % 2, 1);
        dv->PutEx(e);
    }
    valve->history()->addHistoryVector(dv);
    // The graphs just added blink a while, each blink step a full redraw: the scrolls are made at rest.
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->blinkingComponents().isEmpty(); }, 60000)) << "the blink ends";
    analog->setColor(QColor(0, 0, 255));
    ASSERT_TRUE(nextFrame());
    ASSERT_FALSE(view->isSceneDirty());

    auto fullRender = [&] {
        QMetaObject::invokeMethod(view.get(), "redraw");
        return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    };
    int moved = 0;
    int checked = 0;
    std::string rendered; // the scrolls rendered whole, and whether the scene was dirty before them
    bool crossed = false;
    for (int dx : {-40, -40, 37, 3, -1, 120, -450, 16}) {
        const int partial = view->partialSceneRenders();
        const bool dirtyBefore = view->isSceneDirty();
        model->scroll(dx, 0);
        crossed = crossed || group->origin().value() != firstOrigin;
        const bool dirtyAfter = view->isSceneDirty();
        const QImage scrolled = view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
        moved += view->partialSceneRenders() - partial;
        if (view->partialSceneRenders() == partial)
            rendered += " " + std::to_string(dx) + (dirtyBefore ? " (dirty before)" : "") + (dirtyAfter ? "" : " (clean after)");
        const QImage full = fullRender();
        ASSERT_EQ(scrolled.size(), full.size());
        int differ = 0;
        for (int y = 0; y < full.height(); ++y)
            for (int x = 0; x < full.width(); ++x)
                if (scrolled.pixel(x, y) != full.pixel(x, y)) {
                    if (differ < 5)
                        ADD_FAILURE() << "after a scroll by " << dx << ": pixel " << x << "," << y << std::hex << " " << scrolled.pixel(x, y) << " vs " << full.pixel(x, y) << std::dec;
                    ++differ;
                }
        EXPECT_EQ(differ, 0) << "after a scroll by " << dx;
        if (differ != 0) {
            scrolled.save(outputFolder() + QStringLiteral("/trendscope_scroll_moved.png"));
            full.save(outputFolder() + QStringLiteral("/trendscope_scroll_full.png"));
        }
        ++checked;
    }
    EXPECT_EQ(checked, 8);
    EXPECT_TRUE(crossed) << "a scroll crossed the origin's step";
    // A scroll wider than half the view paints everything; the others move the kept pixels.
    EXPECT_EQ(moved, 7) << "rendered whole:" << rendered;
}

TEST_F(GraphicsViewGlTest, AScrollWithThePresentInViewOrAfterAnotherChangeRendersTheWholeScene)
{
    // The present in view: its background split moves with the clock.
    const qint64 scale = group->scaleTime();
    const qint64 now = TimeUlvo::systemTime().value();
    group->setRangeTime(TimeUlvoRange(TimeUlvo(now - 500 * scale), TimeUlvo(now + 299 * scale)));
    ASSERT_TRUE(nextFrame());
    int partial = view->partialSceneRenders();
    int renders = view->sceneRenders();
    model->scroll(-10, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sceneRenders() > renders; }, 60000));
    EXPECT_EQ(view->partialSceneRenders(), partial);

    // In the past, a scroll together with another change: the whole scene.
    const qint64 past = now - 100000 * scale;
    group->setRangeTime(TimeUlvoRange(TimeUlvo(past - 500 * scale), TimeUlvo(past + 299 * scale)));
    ASSERT_TRUE(nextFrame());
    ASSERT_FALSE(view->isSceneDirty());
    partial = view->partialSceneRenders();
    renders = view->sceneRenders();
    model->scroll(-10, 0);
    model->setPaletteNumber(model->paletteNumber() == 1 ? 2 : 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sceneRenders() > renders; }, 60000));
    EXPECT_EQ(view->partialSceneRenders(), partial);
    // A scroll alone then moves the kept scene.
    renders = view->sceneRenders();
    model->scroll(-10, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->sceneRenders() > renders; }, 60000));
    EXPECT_EQ(view->partialSceneRenders(), partial + 1);
}

TEST_F(GraphicsViewGlTest, OnlyAGraphThatAsksForAntialiasingTakesTheSceneThroughTheMultisampledBuffer)
{
    const qint64 scale = group->scaleTime();
    const qint64 past = TimeUlvo::systemTime().value() - 100000 * scale;
    group->setRangeTime(TimeUlvoRange(TimeUlvo(past - 500 * scale), TimeUlvo(past + 299 * scale)));
    Component* analog = nullptr;
    Component* valve = nullptr;
    addPressureAndValve(analog, valve);
    ASSERT_TRUE(analog && valve);
    const qint64 from = group->origin().value() + (group->pixelOffset() - 100) * scale;
    VectorEventPtr av(300);
    for (int i = 0; i < 300; ++i) {
        CValueEvent e(from + qint64(i) * scale * 3, 0, 1);
        e.SetFloat(float(50 + 40 * std::sin(i * 0.05)));
        av->PutEx(e);
    }
    analog->history()->addHistoryVector(av);
    VectorEventPtr dv(20);
    for (int i = 0; i < 20; ++i)
        dv->PutEx(CValueEvent(from + qint64(i) * 53 * scale, i % 2, 1));
    valve->history()->addHistoryVector(dv);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model->blinkingComponents().isEmpty(); }, 60000)) << "the blink ends";
    analog->setColor(QColor(0, 0, 255));
    ASSERT_TRUE(nextFrame());
    ASSERT_FALSE(view->isSceneDirty());
    EXPECT_FALSE(view->lastRenderSmoothed()) << "nothing antialiased: the plain buffer";
    EXPECT_EQ(view->frameBufferSamples(), 0) << "and no 4-sample buffer made for it";
    auto frameAfter = [&](const std::function<void()>& change) {
        const int renders = view->sceneRenders();
        change();
        EXPECT_TRUE(QTest::qWaitFor([&] { return view->sceneRenders() > renders && !view->isSceneDirty(); }, 60000));
        return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    };
    const QImage plain = frameAfter([&] { analog->setColor(QColor(0, 0, 254)); });
    // The valve's vertex markers are drawn antialiased: through the 4-sample buffer, their edges
    // blended.
    const QImage markers = frameAfter([&] { valve->setShowVertex(true); });
    EXPECT_TRUE(view->lastRenderSmoothed());
    EXPECT_EQ(view->frameBufferSamples(), 4);
    EXPECT_EQ(view->frameBufferSize(), view->size() * view->devicePixelRatioF());
    // Drawn without samples a marker would change pixels only to its pen's or its brush's colour.
    const QRgb pen = valve->color().rgb();
    const QRgb brush = model->palette()[0].rgb();
    int blended = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x) {
            const QRgb c = markers.pixel(x, y);
            blended += c != plain.pixel(x, y) && c != pen && c != brush;
        }
    EXPECT_GT(blended, 20 * 4) << "the edges of the 20 markers are blended";
    // Without them the plain buffer again, and the very pixels of before.
    const QImage again = frameAfter([&] { valve->setShowVertex(false); });
    EXPECT_FALSE(view->lastRenderSmoothed());
    int differ = 0;
    for (int y = 0; y < plain.height(); ++y)
        for (int x = 0; x < plain.width(); ++x)
            differ += plain.pixel(x, y) != again.pixel(x, y);
    EXPECT_EQ(differ, 0);
    markers.save(outputFolder() + QStringLiteral("/trendscope_markers_smoothed.png"));
}

TEST(GraphDrawingGl, DenseColumnsDrawnAsOneLineEachShowThePixelsOfTheStrokedVertices)
{
    ASSERT_TRUE(testsupport::openGlContextCanBeMade());
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    ASSERT_TRUE(context.create());
    ASSERT_TRUE(context.makeCurrent(&surface));
    // Dense columns (200 events each, a slow and a fast wave, a break now and then), then sparse
    // ones (an event every third column), then dense again.
    constexpr int w = 600, h = 300; // the simplifier maps onto these 300 rows
    std::vector<fixture::Event> events;
    for (int x = 0; x < w; ++x) {
        const bool sparse = x >= 200 && x < 400;
        if (sparse && x % 3 != 0)
            continue;
        for (int k = 0; k < (sparse ? 1 : 200); ++k) {
            const double i = x * 200.0 + k;
            const double v = 5000 + 3000 * std::sin(i * 0.0005) + 1200 * std::sin(i * 0.37);
            events.push_back({double(x), v, (x % 97 == 0 && k == 0) ? 1 : 2});
        }
    }
    // The graph as the view draws it (flipped, y upwards, the graph's pen), either through this
    // painter's way of drawing vertices or as the path stroked through all of them.
    auto render = [&](bool strokedPath, int samples = 0) {
        QOpenGLFramebufferObjectFormat format;
        format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
        format.setSamples(samples);
        QOpenGLFramebufferObject fbo(QSize(w, h), format);
        fbo.bind();
        {
            QOpenGLPaintDevice device(fbo.size());
            QPainter painter(&device);
            painter.fillRect(0, 0, w, h, Qt::white);
            painter.setPen(Qt::black);
            painter.drawText(QPoint(5, 15), QStringLiteral("Pressure, bar"));
            painter.setTransform(QTransform(1, 0, 0, -1, 0, h));
            QPen pen(QColor(0, 0, 255), 1.0);
            pen.setJoinStyle(Qt::MiterJoin);
            pen.setCapStyle(Qt::FlatCap);
            painter.setPen(pen);
            fixture::ListSource source(events);
            EventSimplifer simplifier(source, [](double units) { return analogRow(int(units), 300); });
            if (strokedPath)
                painter.drawPath(polylinePath(simplifier));
            else
                drawPolylines(&painter, simplifier);
        }
        fbo.release();
        return fbo.toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage stroked = render(true);
    const QImage drawn = render(false);
    stroked.save(outputFolder() + QStringLiteral("/trendscope_dense_stroked.png"));
    drawn.save(outputFolder() + QStringLiteral("/trendscope_dense_drawn.png"));
    int inked = 0, differ = 0, differSparse = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool a = stroked.pixel(x, y) != qRgb(255, 255, 255);
            inked += a;
            if (stroked.pixel(x, y) != drawn.pixel(x, y)) {
                ++differ;
                // Columns of single vertices (and the joins into them) are stroked as before.
                differSparse += x > 202 && x < 397;
            }
        }
    EXPECT_GT(inked, 25000) << "a dense graph";
    EXPECT_EQ(differSparse, 0) << "the sparse stretch is stroked as before";
    // Only the joins at a dense column's first and last vertex, a pixel here and there: at most
    // one inked pixel in a thousand (7 of 32,952 when this was written).
    EXPECT_LE(differ, inked / 1000) << differ << " of " << inked << " pixels differ";
    std::printf("dense graph: %d of %d inked pixels differ\n", differ, inked);

    // Nothing of it antialiased: through a 4-sample buffer, resolved, the very same pixels (so the
    // view paints such scenes straight into its plain buffer).
    const QImage resolved = render(false, 4);
    int differResolved = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            differResolved += resolved.pixel(x, y) != drawn.pixel(x, y);
    EXPECT_EQ(differResolved, 0);
}

} // namespace
