#pragma once
// Local wall-clock time of the tracing library: the stamps of messages and table items, the
// time column of the log file and the date and minute in log file names.
//
// Times are FILETIME ticks of the local calendar: 100 ns since 1601-01-01 00:00 local time, the
// offset of the zone (from the system time-zone database, summer time included) already added.
//
// One clock serves the process. Tests put a clock of their own in its place (while no trace
// thread runs) so that days and minutes pass without waiting.
#include <QDate>
#include <QString>

#include <chrono>
#include <cstdint>

namespace traceulvo {

using LocalTicks = std::int64_t;

inline constexpr LocalTicks kTicksPerMillisecond = 10'000;
inline constexpr LocalTicks kTicksPerSecond = 10'000'000;
inline constexpr LocalTicks kTicksPerMinute = 60 * kTicksPerSecond;
inline constexpr LocalTicks kTicksPerDay = 24 * 60 * kTicksPerMinute;

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTicks now() const = 0;
};

// The clock in use: the system's unless a test set another.
const Clock& clock();
// Puts `c` in place of the system clock; null restores it. The caller keeps `c` alive while it is
// in place.
void setClock(const Clock* c);
// clock().now().
LocalTicks localNow();

// An instant of universal time as local ticks, by the zone of the process (TZ).
LocalTicks localTicksFromUtc(std::chrono::system_clock::time_point utc);

// The calendar fields of local ticks, and back.
struct LocalFields {
    int year = 1601;
    int month = 1; // 1..12
    int day = 1;   // 1..31
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
};
LocalFields splitTicks(LocalTicks ticks);
LocalTicks joinTicks(const LocalFields& fields);

QDate dateOf(LocalTicks ticks);
// "yyyy.MM.dd hh:mm:ss.zzz", every field zero-padded.
QString stampText(LocalTicks ticks);

} // namespace traceulvo
