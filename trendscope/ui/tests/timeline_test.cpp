// Time lines and the tip label: label texts and their placement at the ends, ticks on whole local
// steps, what the mouse, the wheel and a double click do in each mode, the common time line that
// follows the current group, and the fading tip's reuse and hiding.
#include "../../model/tests/fixture.h"

#include "trendscope/model/bookmark.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/timeline.h"
#include "trendscope/ui/timestepwidget.h"
#include "trendscope/ui/tiplabel.h"
#include "trendscope/ui/windowlink.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace trendscope;

namespace {

// Times and steps are counted in ticks of 100 ns, 10,000,000 to the second. A minute is
// 600,000,000 and an hour 36,000,000,000, which no longer fits 32 bits, so the constants are
// qint64.
constexpr qint64 kMinute = 60LL * 10'000'000;
constexpr qint64 kHour = 60 * kMinute;

// Universal ticks of a local wall-clock time.
TimeUlvo local(int y, int mo, int d, int h, int mi)
{
    // Qt::LocalTime reads the wall clock in the zone of the running process, so the same arguments
    // give other ticks under another zone.
    return TimeUlvo(QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime));
}

class TestWindow : public QMainWindow, public ValuesWindow {
public:
    TestWindow()
    {
        // The action is a child of the window and has an object name because findWindowAction()
        // searches the children by name; without either it would return null.
        auto* a = new QAction(this);
        a->setObjectName(QStringLiteral("actionAppendBookmark"));
        QObject::connect(a, &QAction::triggered, [this] { ++appends; });
        addAction(a);
    }
    QString regEntry() const override { return QStringLiteral("Software\\Ulvo\\Test"); }
    QAction* findWindowAction(const char* name) const override { return findChild<QAction*>(QString::fromLatin1(name)); }
    int appends = 0;
};

class TimelineTest : public ::testing::Test {
protected:
    // Builds a model in standing mode with one group and a panel inside a window. The application
    // object has to come first, since no QWidget may be created without it.
    void SetUp() override
    {
        fixture::app();
        registerAxisTypes();
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        group = model->currentGroup();
        // The view is 800 pixels wide and the panel 818. The 18 extra lie left of the axis, so a
        // mouse x of 118 in the tests below means marker position 100.
        group->setViewSize(QSize(800, 200));
        window = std::make_unique<TestWindow>();
        // The window owns the central widget and that owns the panel, so the raw pointer in line
        // stays valid until window.reset().
        auto* central = new QWidget;
        window->setCentralWidget(central);
        line = new TimelinePanel(central);
        line->resize(818, line->height());
        line->setGroup(group);
    }
    void TearDown() override
    {
        // The tip is reached through a static instance and could otherwise carry over into the
        // next test. Deleting null is harmless when no tip was shown.
        delete TipLabel::instance();
        // The window goes before the model is cleared, so the panel is destroyed while the group
        // it was given is still there.
        window.reset();
        model->clear();
        model = ModelPtr();
    }
    // Sends an event straight to the panel. button is the one that changed and buttons are those
    // held afterwards: a move has no button but may hold the left one, and a release no longer
    // lists it. sendEvent() returns after handling, so results can be checked at once.
    void mouse(QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons)
    {
        QMouseEvent e(type, p, line->mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(line, &e);
    }
    // Turns the wheel over the middle of the axis. The delta is passed as the angle, where 120 is
    // one notch of an ordinary wheel; the pixel delta stays empty.
    void wheel(int delta)
    {
        QWheelEvent e(QPointF(400, 5), QPointF(line->mapToGlobal(QPoint(400, 5))), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(line, &e);
    }

    ModelPtr model;
    Group* group = nullptr;
    std::unique_ptr<TestWindow> window;
    TimelinePanel* line = nullptr;
};

TEST_F(TimelineTest, LabelsCarryTheDateAtLocalMidnightUnlessTheirFormatHasIt)
{
    // The zones the suite is tried under: this program runs in Berlin (summer time).
    struct Case {
        TimeUlvo t;
        qint64 step;
        const char* text;
    } cases[] = {
        {local(2026, 3, 29, 0, 0), kHour, "00:00\n29/03/2026"},
        {local(2026, 3, 29, 3, 0), kHour, "03:00"}, // after the change to summer time
        {local(2026, 10, 25, 0, 0), kHour, "00:00\n25/10/2026"},
        {local(2026, 3, 29, 0, 0), 2 * kHour, "00:00\n29/03/2026"}, // already in the format
        {local(2026, 3, 29, 0, 15), 15 * kMinute, "00:15"},
        {local(2026, 3, 29, 0, 0), 10'000'000, "00:00:00.000\n29/03/2026"}, // up to a second: milliseconds
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimelineBase::labelText(c.t, c.step), QString::fromLatin1(c.text)) << c.text;
    // At local midnight a two-hour step has its date from the format itself. One line break shows
    // that the midnight rule did not append it again.
    EXPECT_EQ(TimelineBase::labelText(local(2026, 3, 29, 0, 0), 2 * kHour).count(QLatin1Char('\n')), 1) << "no second date";
}

// The left limit is left + 5, here 55, and the right limit is right itself. A label that crosses
// one is shifted back, and its opacity falls by the shift divided by half its width. For a
// 40-pixel box at 45 the shift is 10, so 1 - 10/20 = 0.5; at 30 the shift of 25 exceeds 20 and
// gives 0.
TEST_F(TimelineTest, LabelsNearTheEndsMoveInsideAndFade)
{
    double opacity = 0;
    struct Case {
        QRect box;
        int left, right;
        int movedLeft;
        double opacity;
    } cases[] = {
        {QRect(100, 5, 40, 10), 50, 700, 100, 1.0},  // clear of both ends
        {QRect(55, 5, 40, 10), 50, 700, 55, 1.0},    // exactly 5 pixels right of the step widget
        {QRect(54, 5, 40, 10), 50, 700, 55, 0.95},   // one pixel too close
        {QRect(45, 5, 40, 10), 50, 700, 55, 0.5},    // ten pixels
        {QRect(30, 5, 40, 10), 50, 700, 55, 0.0},    // half its width or more: gone
        {QRect(670, 5, 40, 10), 50, 700, 661, 0.55}, // past the right edge by 9
    };
    // QRect::right() is inclusive: the box at 670 ends at 709, 9 past 700, so it moves to 661 and
    // gets 1 - 9/20 = 0.55.
    for (const Case& c : cases) {
        const QRect placed = TimelineBase::placeLabel(c.box, c.left, c.right, &opacity);
        EXPECT_EQ(placed.left(), c.movedLeft) << c.box.left();
        EXPECT_NEAR(opacity, c.opacity, 1e-9) << c.box.left();
        // Placement may shift a label but must not squeeze it.
        EXPECT_EQ(placed.size(), c.box.size());
    }
}

TEST_F(TimelineTest, TicksFallOnWholeStepsOfTheLocalClock)
{
    // 15-minute labels: 15 min per label width.
    group->setScaleTime(15 * kMinute / labelWidth());
    ASSERT_EQ(group->labelStep(), 15 * kMinute);
    line->show();
    // grab() paints the widget into a pixmap even though its window was never shown.
    const QImage image = line->grab().toImage();
    QDir().mkpath(QString::fromUtf8(TRENDSCOPE_IMAGE_DIR));
    image.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/timeline-15min.png")));
    const QColor ink = model->palette()[3];
    int major = 0;
    // The scan begins right of the step control and the axis margin, so their pixels are not taken
    // for ticks. Row 4 is the fifth row, which a two-pixel tick does not reach.
    for (int x = line->stepWidget()->width() + TimelineBase::kAxisLeft + 1; x < 800; ++x) {
        if (image.pixel(x, 4) != ink.rgb())
            continue;
        // A 5-pixel tick: at a quarter of the local hour.
        const QDateTime at = line->timeAt(x).toQDateTime();
        // A pixel covers many seconds, so the time at a tick can fall just short of the quarter.
        // Rounding to the nearest minute absorbs that: 10:59:40 gives 59 + 1 = 60, and 60 % 15 is
        // still 0.
        const int minute = at.time().minute() + (at.time().second() >= 30 ? 1 : 0);
        EXPECT_EQ(minute % 15, 0) << at.toString().toStdString();
        ++major;
    }
    // Without a minimum the loop would also pass on an image with no ticks at all.
    EXPECT_GE(major, 2);
    // Minor ticks 2 pixels high half-way: ink at row 1 but not at row 4.
    int minor = 0;
    for (int x = line->stepWidget()->width() + TimelineBase::kAxisLeft + 1; x < 800; ++x)
        minor += image.pixel(x, 1) == ink.rgb() && image.pixel(x, 4) != ink.rgb() ? 1 : 0;
    EXPECT_GE(minor, 2);
}

TEST_F(TimelineTest, TheMouseMovesTheMarkerOnlyOutsideFollowModeAndNothingMovesDuringAnimation)
{
    // With no button held, the two moves are 100 pixels apart, so the current time must advance by
    // exactly 100 times the scale.
    const qint64 scale = group->scaleTime();
    mouse(QEvent::MouseMove, {118, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(group->markerPoint().x(), 100);
    const TimeUlvo at100 = model->currentTime();
    mouse(QEvent::MouseMove, {218, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(model->currentTime().value() - at100.value(), 100 * scale);

    model->setMode(Model::kFollowMode);
    // Read after the change of mode, so that only the effect of the following move is compared.
    const int marker = group->markerPoint().x();
    mouse(QEvent::MouseMove, {418, 5}, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(group->markerPoint().x(), marker) << "follow mode: only the bookmark tip follows";

    model->setMode(Model::kAnimationMode);
    const TimeUlvoRange range = group->visibleRange();
    // A press and an 82-pixel move with the button held would scroll in other modes. During
    // animation the drag must not even begin.
    mouse(QEvent::MouseButtonPress, {418, 5}, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, {500, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_FALSE(line->isDragging());
    EXPECT_TRUE(sameRange(group->visibleRange(), range));
}

TEST_F(TimelineTest, DraggingScrollsAndFollowModeComesBackStanding)
{
    // The press alone switches to drag mode. Moving 40 pixels to the right pulls earlier times
    // into view, so the range starts 40 * scale ticks sooner. The release leaves the model
    // standing; follow mode is not restored.
    model->setMode(Model::kFollowMode);
    const qint64 scale = group->scaleTime();
    const qint64 t0 = group->visibleRange().start().value();
    mouse(QEvent::MouseButtonPress, {300, 5}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(model->mode(), Model::kDragMode);
    mouse(QEvent::MouseMove, {340, 5}, Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(group->visibleRange().start().value(), t0 - 40 * scale);
    mouse(QEvent::MouseButtonRelease, {340, 5}, Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(model->mode(), Model::kStandingMode);
}

TEST_F(TimelineTest, WheelZoomsUntilTheLimitsAndThenOnlyTellsSo)
{
    const qint64 scale = group->scaleTime();
    // A positive delta zooms in: fewer ticks per pixel stretch the axis.
    wheel(120);
    EXPECT_LT(group->scaleTime(), scale);
    // Jumps to the lower limit, so one more notch must leave the scale alone and show the notice
    // instead.
    group->setScaleTime(minScaleTime());
    wheel(120);
    EXPECT_EQ(group->scaleTime(), minScaleTime());
    ASSERT_NE(TipLabel::instance(), nullptr);
    EXPECT_EQ(TipLabel::instance()->text(), QStringLiteral("The time axis is not stretched more"));
    EXPECT_TRUE(TipLabel::instance()->isExpireTimerActive()) << "it stays up to 15 s";
    group->setScaleTime(maxScaleTime());
    wheel(-120);
    EXPECT_EQ(group->scaleTime(), maxScaleTime());
}

TEST_F(TimelineTest, ADoubleClickSetsTheTimeThereAndAsksForABookmarkUnlessOnOne)
{
    model->setMode(Model::kFollowMode);
    // The double click is sent alone, without the presses and releases of a real one, so the
    // change from follow to standing mode comes from its own handler.
    QMouseEvent e(QEvent::MouseButtonDblClick, QPoint(218, 5), line->mapToGlobal(QPoint(218, 5)), Qt::LeftButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(line, &e);
    EXPECT_EQ(model->mode(), Model::kStandingMode);
    EXPECT_EQ(group->markerPoint().x(), 200);
    EXPECT_EQ(model->currentTime().value(), line->timeAt(218).value());
    EXPECT_EQ(window->appends, 1);

    // On a bookmark: nothing.
    model->addBookmark(Bookmark{QStringLiteral("B"), line->timeAt(418)});
    // The move makes the panel notice the bookmark under the mouse. In standing mode it also moves
    // the marker, so the time to compare is taken after it, not before.
    mouse(QEvent::MouseMove, {418, 5}, Qt::NoButton, Qt::NoButton);
    ASSERT_NE(line->hoveredBookmark(), nullptr);
    const TimeUlvo before = model->currentTime();
    QMouseEvent on(QEvent::MouseButtonDblClick, QPoint(418, 5), line->mapToGlobal(QPoint(418, 5)), Qt::LeftButton, Qt::LeftButton,
                   Qt::NoModifier);
    QApplication::sendEvent(line, &on);
    EXPECT_EQ(window->appends, 1);
    EXPECT_EQ(model->currentTime(), before);
}

TEST_F(TimelineTest, TheStepControlSetsTheScaleOfItsGroup)
{
    auto* second = new Group;
    model->appendGroup(second);
    model->setFastenTime(false);
    TimelinePanel other;
    other.setGroup(second);
    // Emitting the signal imitates a choice in the menu. The control does not adopt a chosen step
    // itself, so stepTime() shows the hour only if the panel passes the group's new step back.
    emit other.stepWidget()->timeStepChanged(kHour);
    EXPECT_EQ(model->currentGroup(), second);
    EXPECT_EQ(second->labelStep(), kHour);
    EXPECT_EQ(other.stepWidget()->stepTime(), kHour) << "the step back from the group";
}

TEST_F(TimelineTest, TheCommonTimeLineFollowsTheCurrentGroup)
{
    TimelineCommon common;
    // The current group is taken over at once, before any change is signalled.
    common.setModel(model.get());
    EXPECT_EQ(common.group(), group);
    auto* second = new Group;
    model->appendGroup(second);
    model->setCurrentGroup(second);
    EXPECT_EQ(common.group(), second);
    model->setCurrentGroup(group);
    EXPECT_EQ(common.group(), group);
    // Detaching clears the group, and the later change of current group must no longer reach this
    // time line.
    common.setModel(nullptr);
    EXPECT_EQ(common.group(), nullptr);
    model->setCurrentGroup(second);
    EXPECT_EQ(common.group(), nullptr);
}

TEST_F(TimelineTest, ATipIsReusedAndAnEmptyTextHidesItAfterAMoment)
{
    QWidget w;
    TipLabel::showText(QPoint(100, 100), QStringLiteral("one"), &w);
    TipLabel* tip = TipLabel::instance();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->objectName(), QStringLiteral("qtooltip_label"));
    EXPECT_FALSE(tip->isHideTimerActive());
    // Text and widget are the same and only the position differs, so the tip must remain the same
    // object.
    TipLabel::showText(QPoint(120, 100), QStringLiteral("one"), &w);
    EXPECT_EQ(TipLabel::instance(), tip) << "the same text for the same widget changes nothing";
    TipLabel::showText(QPoint(120, 100), QStringLiteral("two"), &w);
    EXPECT_EQ(TipLabel::instance(), tip) << "a second tip reuses the visible one";
    EXPECT_EQ(tip->text(), QStringLiteral("two"));
    // An empty text does not remove the tip immediately: it starts the hide timer, and the label
    // lives on until it has faded.
    TipLabel::showText(QPoint(120, 100), QString(), &w);
    EXPECT_TRUE(tip->isHideTimerActive());
    // The label deletes itself, which would leave the raw pointer dangling; QPointer turns null
    // instead. qWaitFor() runs the event loop that the timers need and returns as soon as that
    // happens, so 60 s is just the upper bound.
    QPointer<TipLabel> gone(tip);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 60000)) << "faded out and deleted";
    EXPECT_EQ(TipLabel::instance(), nullptr);
}

TEST_F(TimelineTest, AClickEndsTheTipAtOnce)
{
    TipLabel::showText(QPoint(100, 100), QStringLiteral("notice"), line);
    TipLabel* tip = TipLabel::instance();
    ASSERT_NE(tip, nullptr);
    mouse(QEvent::MouseButtonPress, {300, 5}, Qt::LeftButton, Qt::LeftButton);
    // The fade has begun by the time the press returns, without waiting for the hide timer. The
    // label still exists here, so reading it is valid.
    EXPECT_TRUE(tip->isFadingOut());
    // Completes the click, so the panel is not torn down with a button still held.
    mouse(QEvent::MouseButtonRelease, {300, 5}, Qt::LeftButton, Qt::NoButton);
}

} // namespace
