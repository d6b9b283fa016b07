// The swinging-door filter of analog inputs and meters.
#include "iodrivers/core/swingingdoor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

constexpr qint64 kSecond = 10'000'000;

struct Sent {
    qint64 time;
    double value;
    bool periodic;
};

// Feeds (second, value) points; answers the points the door let through.
std::vector<Sent> feed(SwingingDoor& door, const std::vector<std::pair<double, double>>& points)
{
    std::vector<Sent> out;
    for (const auto& [seconds, value] : points) {
        TimeUlvo t(static_cast<qint64>(seconds * kSecond));
        double v = value;
        bool periodic = false;
        if (door.accept(t, v, periodic))
            out.push_back({t.value(), v, periodic});
    }
    return out;
}

} // namespace

TEST(SwingingDoor, ARampSendsItsFirstPointThenTheOneBeforeTheBend)
{
    SwingingDoor door;
    door.deadband = 0.1;
    door.period = 0;
    // Slope 1 per second up to t=5, then flat.
    const auto sent = feed(door, {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 5}, {7, 5}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].time, 0);
    EXPECT_DOUBLE_EQ(sent[0].value, 0);
    // The bend is seen at t=6: the point before it (t=5) leaves with its own time and value.
    EXPECT_EQ(sent[1].time, 5 * kSecond);
    EXPECT_DOUBLE_EQ(sent[1].value, 5);
}

TEST(SwingingDoor, NoiseInsideTheDeadbandIsDropped)
{
    SwingingDoor door;
    door.deadband = 0.5;
    door.period = 0;
    const auto sent = feed(door, {{0, 10}, {1, 10.2}, {2, 9.9}, {3, 10.1}, {4, 10.3}, {5, 9.8}});
    // Only the first point leaves.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].time, 0);
    EXPECT_DOUBLE_EQ(sent[0].value, 10);
}

TEST(SwingingDoor, ThePeriodForcesAPoint)
{
    SwingingDoor door;
    door.deadband = 1;
    door.period = 10 * kSecond;
    const auto sent = feed(door, {{0, 1}, {5, 1}, {10, 1}, {10.5, 1}, {15, 1}, {21, 1}});
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_TRUE(sent[1].periodic);
    EXPECT_EQ(sent[1].time, static_cast<qint64>(10.5 * kSecond));
    EXPECT_TRUE(sent[2].periodic);
    EXPECT_EQ(sent[2].time, 21 * kSecond);
}

TEST(SwingingDoor, EqualTimeStampsAreJudgedByValueNotDividedBy)
{
    SwingingDoor door;
    door.deadband = 0.5;
    door.period = 0;
    // Several points at the anchor's time: small changes stay, a jump leaves as itself.
    const auto sent = feed(door, {{1, 0}, {1, 0.2}, {1, 3}, {1, 3.1}, {2, 3.2}, {3, 3.3}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].time, 1 * kSecond);
    EXPECT_DOUBLE_EQ(sent[1].value, 3);
    for (const Sent& s : sent)
        EXPECT_FALSE(std::isnan(s.value));
    EXPECT_FALSE(std::isnan(door.upperSlope));
    EXPECT_FALSE(std::isnan(door.lowerSlope));
}

TEST(SwingingDoor, AClockThatGoesBackIsJudgedByValue)
{
    SwingingDoor door;
    door.deadband = 0.5;
    door.period = 0;
    const auto sent = feed(door, {{10, 0}, {11, 0.1}, {5, 0.2}, {4, 7}});
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_DOUBLE_EQ(sent[1].value, 7);
}

TEST(SwingingDoor, PeriodElapsedIsStrict)
{
    SwingingDoor door;
    door.period = 10 * kSecond;
    door.lastPeriodTime = TimeUlvo(qint64(0));
    EXPECT_FALSE(door.periodElapsed(TimeUlvo(10 * kSecond)));
    EXPECT_TRUE(door.periodElapsed(TimeUlvo(10 * kSecond + 1)));
    EXPECT_FALSE(door.periodElapsed(TimeUlvo(15 * kSecond)));
    door.period = 0;
    EXPECT_FALSE(door.periodElapsed(TimeUlvo(100 * kSecond)));
}
