// The time axis of a group: pixel and time arithmetic, the origin re-basing, scale limits, zoom,
// scanner intervals, label steps and markers.
#include "fixture.h"

#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"

#include <QSignalSpy>
#include <QVariantAnimation>

#include <climits>
#include <cmath>
#include <limits>
#include <vector>

using namespace trendscope;
using trendscope::fixture::app;

namespace {

constexpr qint64 kScale = 6000000;
constexpr qint64 kStep = Group::kOriginStep * kScale;
// A time well after the epoch, on an origin step.
constexpr qint64 kBase = 2000 * kStep;

class Axis : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        model = ModelPtr(new Model);
        model->setMode(Model::kStandingMode);
        model->attachPhModel(nullptr);
        group = model->currentGroup();
        ASSERT_NE(group, nullptr);
        group->setViewSize(QSize(1000, 300));
    }
    // Places the axis so that the offset is `offset` with the marker at column 0.
    void placeOffset(int offset)
    {
        group->setMarkerX(0);
        model->setCurrentTime(TimeUlvo(kBase + offset * kScale + 1));
        model->setCurrentTime(TimeUlvo(kBase + offset * kScale));
        ASSERT_EQ(group->pixelOffset(), offset);
        ASSERT_EQ(group->origin().value(), kBase);
    }
    qint64 columnTime(int x) const { return group->origin().value() + (static_cast<qint64>(group->pixelOffset()) + x) * group->scaleTime(); }

    ModelPtr model;
    Group* group = nullptr;
};

} // namespace

TEST(TimeAxisArithmetic, PixelRoundingRoundsHalfUpOnBothSides)
{
    struct Case {
        double in;
        int out;
    };
    const Case cases[] = {{0.0, 0}, {0.49, 0}, {0.5, 1}, {2.5, 3}, {-0.5, 0}, {-2.5, -2}, {-2.51, -3}, {-3.0, -3}, {1e12, INT_MAX},
                          {-1e12, INT_MIN}, {std::numeric_limits<double>::quiet_NaN(), 0}, {std::numeric_limits<double>::infinity(), INT_MAX}};
    for (const Case& c : cases)
        EXPECT_EQ(roundPixels(c.in), c.out) << "round of " << c.in;
    EXPECT_EQ(roundTicks(6000000 / 1.05), 5714286);
    EXPECT_EQ(roundTicks(-2.5), -2);
    EXPECT_EQ(roundTicks(1e300), roundTicks(1e200)) << "saturates";
}

TEST(TimeAxisArithmetic, LabelStepIsTheFirstTableEntryNotBelowTheSpan)
{
    struct Case {
        qint64 span;
        qint64 step;
    };
    const qint64 ms = CTimeUlvoBase::MSecond;
    const Case cases[] = {
        {0, 100},                       // nothing to span: the smallest step, never a loop
        {-5, 100},
        {100 * kScale, 60 * 1000 * ms}, // a 100-pixel label at 0.6 s per pixel: 1 min
        {100 * 100, ms},                // at 100 ticks per pixel: 1 ms
        {15 * 1000 * ms + 1, 30 * 1000 * ms},
        {11LL * 24 * 3600 * 1000 * ms, 30LL * 24 * 3600 * 1000 * ms},
    };
    for (const Case& c : cases)
        EXPECT_EQ(labelStepForSpan(c.span), c.step) << "span " << c.span;
}

TEST(TimeAxisArithmetic, TimeFormatFollowsTheStep)
{
    const qint64 ms = CTimeUlvoBase::MSecond;
    EXPECT_EQ(timeFormatForScale(ms), "hh:mm:ss.zzzuuu");
    EXPECT_EQ(timeFormatForScale(ms + 1), "hh:mm:ss.zzz");
    EXPECT_EQ(timeFormatForScale(1000 * ms), "hh:mm:ss.zzz");
    EXPECT_EQ(timeFormatForScale(60 * 1000 * ms), "hh:mm:ss");
    EXPECT_EQ(timeFormatForScale(3600 * 1000 * ms), "hh:mm");
    EXPECT_EQ(timeFormatForScale(3600 * 1000 * ms + 1), "hh:mm\ndd/MM/yyyy");
}

TEST(TimeAxisArithmetic, DurationsAreRoundedForDisplayByTheirSize)
{
    const qint64 ms = CTimeUlvoBase::MSecond;
    EXPECT_EQ(roundDurationForDisplay(999 * ms + 7), 999 * ms + 7);
    EXPECT_EQ(roundDurationForDisplay(1234 * ms + 7), 1200 * ms);
    EXPECT_EQ(roundDurationForDisplay(61 * 1000 * ms + 500 * ms), 61 * 1000 * ms);
    EXPECT_EQ(roundDurationForDisplay(3659500 * ms), 3600000 * ms);
    EXPECT_EQ(roundDurationForDisplay(25LL * 3600 * 1000 * ms + 59 * 60 * 1000 * ms), 25LL * 3600 * 1000 * ms);
}

TEST(TimeAxisArithmetic, LabelWidthAndLaneHeightComeFromThePinnedFont)
{
    app();
    const QFontMetrics metrics(QGuiApplication::font());
    EXPECT_EQ(QGuiApplication::font().family(), "DejaVu Sans");
    EXPECT_EQ(labelWidth(), metrics.horizontalAdvance("00:00:00.000") * 16 / 10);
    EXPECT_GT(labelWidth(), 50);
    EXPECT_EQ(textLineHeight(), metrics.height() + 15);
}

TEST_F(Axis, ScrollingPastTheLeftEndMovesTheOriginBackWithoutChangingColumnTimes)
{
    placeOffset(2);
    const qint64 before = columnTime(0);
    const int markerBefore = group->markerPoint().x();
    QSignalSpy scrolled(group, &Group::scrolled);
    group->scroll(5, 0);
    EXPECT_EQ(group->pixelOffset(), 9997);
    EXPECT_EQ(group->origin().value(), kBase - kStep);
    for (int x : {0, 1, 500, 999})
        EXPECT_EQ(columnTime(x), before + (x - 5) * kScale) << "column " << x;
    EXPECT_EQ(group->markerPoint().x(), markerBefore + 5);
    ASSERT_EQ(scrolled.count(), 1);
    EXPECT_EQ(scrolled.at(0).at(0).toInt(), 5);
}

TEST_F(Axis, ScrollingPastTheRightEndMovesTheOriginForward)
{
    placeOffset(9999);
    const qint64 before = columnTime(0);
    group->scroll(-3, 0);
    EXPECT_EQ(group->pixelOffset(), 2);
    EXPECT_EQ(group->origin().value(), kBase + kStep);
    for (int x : {0, 7, 999})
        EXPECT_EQ(columnTime(x), before + (x + 3) * kScale);
    EXPECT_EQ(group->markerPoint().x(), -3);
}

TEST_F(Axis, ScrollingLessThanHalfAPixelDoesNothing)
{
    placeOffset(100);
    QSignalSpy scrolled(group, &Group::scrolled);
    group->scroll(0.4, 0.0);
    group->scroll(-0.5, 3.0); // -0.5 rounds up to 0
    EXPECT_EQ(scrolled.count(), 0);
    EXPECT_EQ(group->pixelOffset(), 100);
    group->scroll(0.5, 0.0);
    EXPECT_EQ(group->pixelOffset(), 99);
}

TEST_F(Axis, ScaleIsClampedAndAnUnchangedScaleAnswersFalseSilently)
{
    QSignalSpy scale(group, &Group::scaleTimeChanged);
    QSignalSpy modelScale(model.get(), &Model::groupScaleTimeChanged);
    group->setScaleTime(49);
    EXPECT_EQ(group->scaleTime(), 50);
    EXPECT_TRUE(group->isMinScale());
    group->setScaleTime(216000000001LL);
    EXPECT_EQ(group->scaleTime(), 216000000000LL);
    EXPECT_TRUE(group->isMaxScale());
    EXPECT_EQ(scale.count(), 2);
    EXPECT_EQ(modelScale.count(), 2);
    EXPECT_FALSE(group->setScaleTime(216000000000LL));
    EXPECT_FALSE(group->setScaleTime(1LL << 62));
    group->setScaleTime(60); // leaves the upper limit
    EXPECT_FALSE(group->setScaleTime(60));
    EXPECT_EQ(scale.count(), 3);
}

TEST_F(Axis, ZoomStepsByFivePercentRoundedHalfUp)
{
    group->zoomInTimescale();
    EXPECT_EQ(group->scaleTime(), 5714286);
    group->setScaleTime(kScale);
    group->zoomOutTimescale();
    EXPECT_EQ(group->scaleTime(), 6300000);
    group->setScaleTime(50);
    group->zoomInTimescale();
    EXPECT_EQ(group->scaleTime(), 50) << "the lower limit holds";
}

TEST_F(Axis, ScannerIntervalFollowsTheScaleWhileThePresentIsInView)
{
    model->setMode(Model::kFollowMode);
    struct Case {
        qint64 scale;
        int interval;
    };
    for (const Case c : {Case{6000000, 500}, Case{300000, 30}, Case{100000, 30}, Case{2000000, 200}}) {
        group->setScaleTime(c.scale);
        EXPECT_TRUE(group->updateScanner());
        EXPECT_EQ(group->scannerInterval(), c.interval) << "scale " << c.scale;
        EXPECT_TRUE(group->isScannerRunning());
    }
    // Far in the past, outside follow mode: the present is out of view.
    model->setMode(Model::kStandingMode);
    model->setCurrentTime(TimeUlvo(kBase));
    group->setScaleTime(100000);
    EXPECT_FALSE(group->updateScanner());
    EXPECT_EQ(group->scannerInterval(), 500);
}

TEST_F(Axis, LabelStepAndSpanFollowTheScale)
{
    group->setScaleTime(100);
    EXPECT_EQ(group->labelStep(), labelStepForSpan(static_cast<qint64>(labelWidth()) * 100));
    EXPECT_EQ(group->viewSpan().value(), 1000 * 100);
    group->setScaleTime(kScale);
    EXPECT_EQ(group->viewSpan().value(), 1000 * kScale);
}

TEST_F(Axis, VisibleRangeAndMarkerTimesUseTheSameColumns)
{
    placeOffset(40);
    const TimeUlvoRange visible = group->visibleRange();
    EXPECT_EQ(visible.start().value(), kBase + 40 * kScale);
    EXPECT_EQ(visible.stop().value(), kBase + (40 + 999) * kScale);
    EXPECT_EQ(group->markerTime(0).value(), kBase + (40 + 100) * kScale);
    EXPECT_EQ(group->markerTime(1).value(), kBase + (40 + 900) * kScale);
    EXPECT_EQ(group->markerTime(7).value(), 0) << "no such marker";
    const TimeUlvoRange cut = group->rangeOfPixels(1.9, -1.9);
    EXPECT_EQ(cut.start().value(), kBase + kScale);
    EXPECT_EQ(cut.stop().value(), kBase - kScale);
}

TEST_F(Axis, HistoryRangeIsHalfAViewWiderOnEachSideAndHandedOnOnlyWhenItChanges)
{
    auto graph = fixture::analog("a");
    auto* fake = static_cast<fixture::FakeGraph*>(graph.get());
    group->appendComponents(ComponentVector{graph});
    placeOffset(1000);
    const TimeUlvoRange wanted = group->rangeOfPixels(1000 - 500, 1000 + 1000 + 500);
    EXPECT_TRUE(sameRange(group->historyRange(), wanted));
    EXPECT_TRUE(sameRange(fake->lastHistory, wanted));
    const int requests = fake->historyRequests;
    group->updateHistoryRange();
    EXPECT_EQ(fake->historyRequests, requests);
}

TEST_F(Axis, ScrollingWithinHalfAViewHandsTheEnginesNothing)
{
    auto graph = fixture::analog("a");
    auto* fake = static_cast<fixture::FakeGraph*>(graph.get());
    group->appendComponents(ComponentVector{graph});
    placeOffset(1000);
    struct Case {
        std::vector<int> scrolls;
        bool handedOn; // after the last scroll
    };
    const Case cases[] = {
        {{100}, false},  {{-100}, false}, {{500}, false},  {{-500}, false},         {{501}, true},
        {{-501}, true},  {{1500}, true},  {{-9000}, true}, {{100, 100, 100, 100, 100}, false},
        {{100, 100, 100, 100, 100, 1}, true}, {{-400, 300, 599}, false}, {{-400, 300, 601}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.scrolls));
        // A change of scale always hands the range on; back at the first scale it is the half
        // view around offset 1000 again.
        const int before = fake->historyRequests;
        group->setMarkerX(0); // scrolling moved it with its time
        group->setScaleTime(kScale + 1);
        group->setScaleTime(kScale);
        ASSERT_EQ(fake->historyRequests, before + 2);
        ASSERT_EQ(group->pixelOffset(), 1000);
        const TimeUlvoRange first = group->rangeOfPixels(500, 2500);
        ASSERT_TRUE(sameRange(group->historyRange(), first));
        const int requests = fake->historyRequests;
        for (std::size_t i = 0; i + 1 < c.scrolls.size(); ++i)
            group->scroll(c.scrolls[i], 0);
        EXPECT_EQ(fake->historyRequests, requests) << "within half a view";
        group->scroll(c.scrolls.back(), 0);
        EXPECT_EQ(fake->historyRequests, requests + (c.handedOn ? 1 : 0));
        const int o = group->pixelOffset();
        const TimeUlvoRange shown = group->rangeOfPixels(o, o + 1000);
        // Whatever was handed on covers the shown columns; once handed on, it is the half view
        // around them.
        EXPECT_LE(group->historyRange().start().value(), shown.start().value());
        EXPECT_GE(group->historyRange().stop().value(), shown.stop().value());
        if (c.handedOn) {
            EXPECT_TRUE(sameRange(group->historyRange(), group->rangeOfPixels(o - 500, o + 1500)));
            EXPECT_TRUE(sameRange(fake->lastHistory, group->historyRange()));
        } else {
            EXPECT_TRUE(sameRange(group->historyRange(), first));
        }
    }
    // A new width is a new range, whatever is shown.
    const int requests = fake->historyRequests;
    group->setViewSize(QSize(900, 300));
    EXPECT_GT(fake->historyRequests, requests);
}

TEST_F(Axis, NewGroupPlacesItsTwoMarkersATenthFromEachEdge)
{
    GroupPtr fresh(new Group);
    fresh->setViewSize(QSize(1000, 100));
    ASSERT_EQ(fresh->markers().positions.size(), 2);
    EXPECT_EQ(fresh->markers().positions[0], 100);
    EXPECT_EQ(fresh->markers().positions[1], 900);
    fresh->setViewSize(QSize(500, 100));
    EXPECT_EQ(fresh->markers().positions[1], 500) << "placed positions are only clamped";
}

TEST_F(Axis, MarkerSelectionAndPositions)
{
    group->setMarker(5);
    EXPECT_EQ(group->markers().current, -1);
    group->setMarker(1);
    EXPECT_EQ(group->markers().current, 1);
    group->setMarker(-3);
    EXPECT_EQ(group->markers().current, -1);
    QSignalSpy changed(group, &Group::markerChanged);
    group->setMarkerPosition(0, 5000);
    EXPECT_EQ(group->markers().positions[0], 1000);
    group->setMarkerPosition(0, 1000);
    group->setMarkerPosition(9, 10);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toInt(), 0);
}

TEST_F(Axis, MarkerHandlesAreHitAtTheTopAndTheBottom)
{
    MarkerSet set;
    set.positions = {100, 300};
    const QRect view(0, 0, 1000, 200);
    struct Case {
        QPoint p;
        int hit;
    };
    for (const Case c : {Case{{100, 0}, 0}, Case{{108, 10}, 0}, Case{{109, 5}, -1}, Case{{92, 199}, 0}, Case{{300, 189}, 1},
                         Case{{300, 188}, -1}, Case{{300, 100}, -1}, Case{{100, 11}, -1}})
        EXPECT_EQ(set.markerAt(view, c.p), c.hit) << c.p.x() << "," << c.p.y();
}

TEST_F(Axis, CaptionNamesThePositionInTheModel)
{
    EXPECT_EQ(group->caption(), "Group 0");
    GroupPtr loose(new Group);
    EXPECT_EQ(loose->caption(), "Group -1");
}

TEST_F(Axis, FollowModeKeepsTheMarkerAtTheIndentFromTheRightEdge)
{
    model->setMode(Model::kFollowMode);
    EXPECT_EQ(group->markerPoint().x(), 1000 - 10);
    model->setFollowIndent(50);
    EXPECT_EQ(group->markerPoint().x(), 950);
    const qint64 now = model->currentTime().value();
    EXPECT_EQ(columnTime(group->markerPoint().x()) / kScale, (now + kScale / 2) / kScale);
}

TEST_F(Axis, ARangeOnAViewWithoutWidthNeitherDividesByZeroNorLoops)
{
    GroupPtr fresh(new Group);
    model->appendGroup(fresh.get());
    fresh->setViewSize(QSize(0, 0));
    fresh->setRangeTime(TimeUlvoRange(TimeUlvo(kBase), TimeUlvo(kBase + 1000 * kScale)));
    EXPECT_EQ(fresh->scaleTime(), 1000 * kScale);
    EXPECT_EQ(fresh->viewSpan().value(), 0);
}

TEST_F(Axis, SettingARangeSetsTheScaleAndTheCurrentTime)
{
    group->setRangeTime(TimeUlvoRange(TimeUlvo(kBase), TimeUlvo(kBase + 1000 * 300000)));
    EXPECT_EQ(group->scaleTime(), 300000);
    EXPECT_EQ(model->currentTime().value(), kBase);
}

TEST_F(Axis, DetachStopsTheTimersAndAttachStartsTheExtremesTimer)
{
    EXPECT_TRUE(group->isExtremesTimerRunning());
    group->detach();
    EXPECT_FALSE(group->isExtremesTimerRunning());
    EXPECT_FALSE(group->isScannerRunning());
    QSignalSpy spy(model.get(), &Model::currentTimeChanged);
    const TimeUlvo origin = group->origin();
    model->setCurrentTime(TimeUlvo(kBase * 2));
    EXPECT_EQ(group->origin(), origin) << "a detached group no longer follows the model";
    group->attach(model.get());
}

TEST_F(Axis, AnAnimatedRangeInterpolatesBothEndsInWholeTicks)
{
    const TimeUlvoRange from(TimeUlvo(kBase), TimeUlvo(kBase + 1000));
    const TimeUlvoRange to(TimeUlvo(kBase + 3), TimeUlvo(kBase + 3000));
    const TimeUlvoRange half = interpolateRange(from, to, 0.5);
    EXPECT_EQ(half.start().value(), kBase + 1) << "1.5 ticks cut to 1";
    EXPECT_EQ(half.stop().value(), kBase + 2000);
    QVariantAnimation animation;
    animation.setStartValue(QVariant::fromValue(from));
    animation.setEndValue(QVariant::fromValue(to));
    animation.setDuration(1000);
    animation.setCurrentTime(500);
    const TimeUlvoRange animated = animation.currentValue().value<TimeUlvoRange>();
    EXPECT_EQ(animated.stop().value(), kBase + 2000);
    group->setProperty("rangeTime", QVariant::fromValue(TimeUlvoRange(TimeUlvo(kBase), TimeUlvo(kBase + 1000 * 300000))));
    EXPECT_EQ(group->scaleTime(), 300000) << "the property the frame animates";
}
