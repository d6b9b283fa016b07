// The Qt viewer behind the trace thread: pages traced by the program appear in the window's tree
// and lists, the window's commands reach the trace thread, and the window goes (its place saved)
// when tracing ends.
#include "tracing/pagespaceview.h"
#include "tracing/qtviewer.h"
#include "tracing/reportview.h"
#include "tracing/pagepresentframe.h"
#include "tracing/tableview.h"
#include "tracing/tests/tracetest.h"
#include "tracing/tests/viewertest.h"
#include "tests/support/screenshot.h"
#include "tracing/tracer.h"
#include "tracing/viewerframe.h"
#include "tracing/viewerplacement.h"

#include "platform/ui/icons.h"
#include "platform/ui/imagelist.h"
#include "platform/ui/messagebox.h"
#include "platform/mfc/qcodepage.h"

#include <QAction>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace traceulvo::test {
namespace {

using ulvo::ITracePage;
using ulvo::ITraceTable;
using ulvo::Tracer;

class ViewerSeam : public TraceThreadTest {
protected:
    void SetUp() override
    {
        TraceThreadTest::SetUp();
        previous = setViewerFactory(&makeQtViewer);
    }
    void TearDown() override
    {
        setViewerFactory(previous);
        TraceThreadTest::TearDown();
    }

    // Releases a page handle; the last owner ends the trace thread, whose end the GUI must serve.
    static void release(ITracePage* page)
    {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            page->release();
            done = true;
        });
        pump([&] { return done.load(); });
        worker.join();
    }

    // Made before the trace thread starts, gone after it ended.
    std::unique_ptr<QApplication> application = [] {
        static int argc = 1;
        static char name[] = "viewer_tests";
        static char* argv[] = {name, nullptr};
        return std::make_unique<QApplication>(argc, argv);
    }();
    ViewerFactory previous;
};

ViewerFrame* theWindow()
{
    const QList<ViewerFrame*> frames = viewerFrames();
    return frames.size() == 1 ? frames.first() : nullptr;
}

TEST_F(ViewerSeam, PagesAndMessagesAppearAndCommandsComeBack)
{
    ITracePage* ten = Tracer::createRootPage(50, "page10", nullptr);
    ASSERT_NE(ten, nullptr);
    // The window gets the pages once it is shown.
    Tracer::setVisibleWindow(true);
    ITracePage* two = Tracer::createRootPage(50, "page2", nullptr);
    ITracePage* one = Tracer::createRootPage(50, "Page1", nullptr);
    ASSERT_TRUE(pump([] { return theWindow() && theWindow()->tree()->topLevelItemCount() == 4; }));
    ViewerFrame* window = theWindow();
    QStringList names;
    for (int i = 0; i < window->tree()->topLevelItemCount(); ++i)
        names << window->tree()->topLevelItem(i)->text(0);
    EXPECT_EQ(names, (QStringList{u8("Общая"), u8("Page1"), u8("page2"), u8("page10")}));
    // The common page is active at the start.
    EXPECT_EQ(window->tree()->selectedItems().value(0)->text(0), u8("Общая"));

    // The user selects page2; what it traces shows in its colours.
    const PageId twoId = modelOf(two)->serial();
    window->tree()->setCurrentItem(window->tree()->itemOf(twoId));
    two->trace("first", ulvo::TraceColor(0x000000FF));
    two->trace("second", ulvo::TraceColor(0x00FF0000));
    ReportModel& model = window->present()->report()->reportModel();
    ASSERT_TRUE(pump([&] { return model.rowCount() == 2; }));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), u8("second"));
    // Stored colours are darkened for display on the trace thread.
    const auto shown = shownIn(modelOf(two));
    ASSERT_EQ(shown.size(), 2u);
    const QColor expected(int(shown[0].color & 0xFF), int((shown[0].color >> 8) & 0xFF),
                          int((shown[0].color >> 16) & 0xFF));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::ForegroundRole).value<QColor>(), expected);
    ASSERT_TRUE(pump([&] { return window->windowTitle().contains(u8("\\page2 [ tid=")); }));

    // A table comes with its values.
    ITraceTable* table = two->createTable(0);
    table->setItemName(3, "pressure");
    table->setItemValue(3, "1.5");
    ASSERT_TRUE(pump([&] {
        TableView* view = window->present()->table();
        return view && view->tableModel().rowCount() == 1 &&
               view->tableModel().data(view->tableModel().index(0, 2), Qt::DisplayRole).toString() == u8("1.5");
    }));

    // The tracing switch goes to the trace thread; its controls follow the answer.
    window->action(40021)->trigger();
    ASSERT_TRUE(pump([&] { return window->action(40021)->text() == u8("Включить трассировку"); }));
    EXPECT_FALSE(Tracer::isLogging());

    table->release();
    release(one);
    release(two);
    release(ten);
    EXPECT_TRUE(pump([] { return viewerFrames().isEmpty(); }));
    EXPECT_TRUE(readPlacement(settingsKeyPath()).placement.has_value());
}

// The picture a user gets of a station's tracing, saved for review when the test has an X server
// of its own: a page with a child selected, its messages in their colours, its table of values
// above them and the counts in the status bar.
TEST_F(ViewerSeam, TheWindowShowsTheTracedPagesAsAUserSeesThem)
{
    // Programs trace in the station's 8-bit code page.
    const auto narrow = [](const char* utf8) { return cp1251::fromQString(u8(utf8)); };
    ITracePage* station = Tracer::createRootPage(200, "station", nullptr);
    ITracePage* drivers = station->createPage(200, narrow("опрос").c_str(), nullptr);
    ITracePage* history = Tracer::createRootPage(200, "history", nullptr);
    Tracer::setVisibleWindow(true);
    ASSERT_TRUE(pump([] {
        return theWindow() && theWindow()->isVisible() && theWindow()->tree()->topLevelItemCount() == 3;
    }));
    ViewerFrame* window = theWindow();
    window->resize(900, 560);
    window->tree()->setCurrentItem(window->tree()->itemOf(modelOf(drivers)->serial()));
    const std::pair<const char*, unsigned> said[] = {
        {"Канал 1: соединение установлено", 0x00008000},
        {"Канал 2: нет ответа за 3000 мс", 0x000000FF},
        {"Опрос: 120 параметров за цикл", 0x00800000},
    };
    for (const auto& [text, colour] : said)
        drivers->trace(narrow(text).c_str(), ulvo::TraceColor(colour));
    history->trace("written", ulvo::TraceColor(0));
    ITraceTable* table = drivers->createTable(0);
    table->setItemName(0, narrow("Давление").c_str());
    table->setItemValue(0, "1.52");
    table->setItemName(1, narrow("Температура").c_str());
    table->setItemValue(1, "86.4");
    ReportView* report = window->present()->report();
    ReportModel& model = report->reportModel();
    // The list follows the newest message, which it shows selected.
    ASSERT_TRUE(pump([&] {
        TableView* view = window->present()->table();
        return model.rowCount() == 3 && report->selectionModel()->isRowSelected(2, QModelIndex()) && view &&
               view->isVisible() && view->tableModel().rowCount() == 2;
    }));
    EXPECT_EQ(model.data(model.index(1, 1), Qt::DisplayRole).toString(), u8(said[1].first));

    // The others are drawn each in its own colour.
    const QImage list = report->viewport()->grab().toImage();
    int checked = 0;
    for (int row = 0; row < model.rowCount(); ++row) {
        if (report->selectionModel()->isRowSelected(row, QModelIndex()))
            continue;
        ++checked;
        const QColor colour = model.data(model.index(row, 1), Qt::ForegroundRole).value<QColor>();
        const QRect cell = report->visualRect(model.index(row, 1)).intersected(list.rect());
        int near = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = list.pixelColor(x, y);
                near += std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                            std::abs(c.blue() - colour.blue()) <
                        60;
            }
        EXPECT_GT(near, 10) << said[row].first;
    }
    EXPECT_EQ(checked, 2);
    testsupport::saveShot(*window, "trace_viewer_pages");

    table->release();
    drivers->release();
    release(history);
    release(station);
}

TEST_F(ViewerSeam, AWindowNeverShownKeepsNoPagesAndShowsThemAllWhenItOpens)
{
    ITracePage* page = Tracer::createRootPage(50, "work", nullptr);
    ITracePage* child = page->createPage(50, "sub", nullptr);
    child->trace("said", ulvo::TraceColor(0));
    Tracer::setCaption("host");
    ASSERT_TRUE(pump([] { return theWindow() && theWindow()->windowTitle().startsWith(u8("host")); }));
    ViewerFrame* window = theWindow();
    EXPECT_EQ(window->tree()->topLevelItemCount(), 0);
    EXPECT_FALSE(window->isVisible());

    Tracer::setVisibleWindow(true);
    ASSERT_TRUE(pump([&] { return window->isVisible() && window->tree()->topLevelItemCount() == 2; }));
    EXPECT_EQ(window->tree()->selectedItems().value(0)->text(0), u8("Общая"));
    EXPECT_TRUE(window->tree()->topLevelItem(0)->isExpanded());
    window->tree()->setCurrentItem(window->tree()->itemOf(modelOf(child)->serial()));
    ReportModel& model = window->present()->report()->reportModel();
    ASSERT_TRUE(pump([&] { return model.rowCount() == 1; }));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString(), u8("said"));

    child->release();
    release(page);
}

TEST_F(ViewerSeam, ClearingThePageAndRenamingOrRepaintingItShowInTheWindow)
{
    ITracePage* page = Tracer::createRootPage(50, "work", nullptr);
    ITracePage* child = page->createPage(50, "sub", nullptr);
    Tracer::setVisibleWindow(true);
    ASSERT_TRUE(pump([] { return theWindow() && theWindow()->tree()->topLevelItemCount() == 2; }));
    ViewerFrame* window = theWindow();
    const PageId id = modelOf(page)->serial();
    window->tree()->setCurrentItem(window->tree()->itemOf(id));
    page->trace("one", ulvo::TraceColor(0));
    child->trace("two", ulvo::TraceColor(0));
    ReportModel& model = window->present()->report()->reportModel();
    ASSERT_TRUE(pump([&] { return model.rowCount() == 1; }));

    // "Очистить" of the message list, confirmed: the active page and its children are cleared.
    win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDYES; });
    window->runCommand(cmd::kClearPage);
    win::setMessageBoxSink({});
    ASSERT_TRUE(pump([&] { return model.rowCount() == 0; }));
    EXPECT_TRUE(textsIn(modelOf(child)).isEmpty());

    // A new name moves the item; a new picture for a page that has its own shows at once.
    page->setName("a-work");
    ASSERT_TRUE(pump([&] { return window->tree()->topLevelItem(1)->text(0) == u8("a-work"); }));
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QImage blue(16, 16, QImage::Format_ARGB32);
    blue.fill(Qt::blue);
    HICON redIcon = win::createIcon(red);
    HICON blueIcon = win::createIcon(blue);
    auto colourOf = [&] {
        return window->tree()->itemOf(id)->icon(0).pixmap(16, 16).toImage().pixelColor(8, 8);
    };
    page->setIcon(redIcon);
    ASSERT_TRUE(pump([&] { return colourOf() == QColor(Qt::red); }));
    page->setIcon(blueIcon);
    EXPECT_TRUE(pump([&] { return colourOf() == QColor(Qt::blue); }));
    DestroyIcon(redIcon);
    DestroyIcon(blueIcon);

    child->release();
    release(page);
}

TEST_F(ViewerSeam, TheDefaultPagePictureFillsImageZero)
{
    ITracePage* page = Tracer::createRootPage(10, "p", nullptr);
    ASSERT_NE(page, nullptr);
    HIMAGELIST images = nullptr;
    tt().callOnTraceThread([&](PageSpace& space, MainFrame&) { images = space.imageList(); });
    const QImage zero = win::imageListImage(images, 0);
    const QImage picture = QImage(QStringLiteral(":/traceulvo/page.png")).convertToFormat(QImage::Format_ARGB32);
    ASSERT_FALSE(zero.isNull());
    EXPECT_EQ(zero.convertToFormat(QImage::Format_ARGB32).pixel(8, 8), picture.pixel(8, 8));
    EXPECT_NE(qAlpha(zero.pixel(8, 8)), 0);
    release(page);
}

TEST_F(ViewerSeam, TheCloseBoxOnlyHidesAndTracingGoesOn)
{
    ITracePage* page = Tracer::createRootPage(10, "p", nullptr);
    Tracer::setVisibleWindow(true);
    ASSERT_TRUE(pump([] { return theWindow() && theWindow()->isVisible(); }));
    ViewerFrame* window = theWindow();
    window->close();
    EXPECT_FALSE(window->isVisible());
    page->trace("still", ulvo::TraceColor(0));
    EXPECT_EQ(textsIn(modelOf(page)), QStringList{u8("still")});
    // The close box posts WM_CLOSE to the frame, which a sent request may overtake: wait for it.
    EXPECT_TRUE(pump([] {
        bool hidden = false;
        tt().callOnTraceThread([&](PageSpace&, MainFrame& frame) { hidden = frame.state().window == WindowShow::Hidden; });
        return hidden;
    }));
    EXPECT_EQ(viewerFrames().size(), 1);
    release(page);
}

} // namespace
} // namespace traceulvo::test
