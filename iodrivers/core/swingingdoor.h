#pragma once
// SwingingDoor: the deadband filter of analog inputs and meters. It keeps only the points that a
// straight line between the points already sent cannot reproduce within the deadband, and lets a
// point through at least once per period.
//
// accept(time, value, periodic): the first point always passes; later points narrow a "door" of
// slopes from the last sent point (the anchor); when the door closes, the point before the current
// one is sent (time and value are replaced by that point's) and the door reopens from it. A point
// whose time has not moved past the anchor's (equal stamps, or a clock that went back) is judged
// by its value alone: it passes when it leaves the deadband around the anchor. Then the period:
// when more than `period` ticks lie between the point and the last periodic point, the point
// passes with `periodic` set.
#include "core/types/timeulvo.h"

#include <cstdint>

class SwingingDoor {
public:
    struct Point {
        double time = 0; // 100-ns ticks
        double value = 0;
    };

    double deadband = 0.01;
    std::int64_t period = 100'000'000; // 10 s in ticks; 0: no period
    double lowerSlope = 0;
    double upperSlope = 0;
    Point last; // the point of the previous call (the one before the current point)
    Point anchor;
    TimeUlvo lastPeriodTime;
    bool first = true; // last: what follows a door may take the room after it

    bool accept(TimeUlvo& time, double& value, bool& periodic);
    // True (and the period restarts) when more than `period` ticks have passed since the last
    // periodic point.
    bool periodElapsed(const TimeUlvo& time);
    // Forgets every point (the next one passes as the first).
    void reset() { first = true; }

private:
    void open(const Point& from, const Point& to);
};
