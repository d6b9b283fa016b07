#include "iodrivers/core/swingingdoor.h"

#include <algorithm>
#include <cmath>

namespace {

bool sameTime(double a, double b) { return std::min(std::fabs(a), std::fabs(b)) >= std::fabs(a - b) * 1e12; }

} // namespace

void SwingingDoor::open(const Point& from, const Point& to)
{
    const double c = to.time - from.time;
    const double d = to.value - from.value;
    if (c > 0) {
        upperSlope = (d + deadband) / c;
        lowerSlope = (d - deadband) / c;
    } else {
        // No time step: the next point reopens the door from the anchor (see accept).
        upperSlope = HUGE_VAL;
        lowerSlope = -HUGE_VAL;
    }
}

bool SwingingDoor::accept(TimeUlvo& time, double& value, bool& periodic)
{
    const Point previous = last;
    const Point current{static_cast<double>(time.value()), value};
    last = current;
    if (first) {
        first = false;
        anchor = current;
        lastPeriodTime = time;
        periodic = false;
        return true;
    }
    bool result = false;
    const double d = value - anchor.value;
    const double c = current.time - anchor.time;
    if (c <= 0 || sameTime(current.time, anchor.time)) {
        // Judged by value: outside the deadband the point itself becomes the new anchor.
        if (std::fabs(d) > deadband) {
            anchor = current;
            result = true;
        }
    } else if (sameTime(previous.time, anchor.time)) {
        upperSlope = (d + deadband) / c;
        lowerSlope = (d - deadband) / c;
    } else {
        lowerSlope = std::max(lowerSlope, (d - deadband) / c);
        upperSlope = std::min(upperSlope, (d + deadband) / c);
        if (lowerSlope >= upperSlope) {
            time = TimeUlvo(static_cast<qint64>(std::llround(previous.time)));
            value = previous.value;
            anchor = previous;
            open(anchor, current);
            result = true;
        }
    }
    const double pointTime = static_cast<double>(time.value());
    if (period != 0 && pointTime - static_cast<double>(lastPeriodTime.value()) > static_cast<double>(period)) {
        lastPeriodTime = time;
        periodic = true;
        return true;
    }
    periodic = false;
    return result;
}

bool SwingingDoor::periodElapsed(const TimeUlvo& time)
{
    if (period != 0 && time.value() - lastPeriodTime.value() > period) {
        lastPeriodTime = time;
        return true;
    }
    return false;
}
