#pragma once
// Time on the Qt side: a point (TimeUlvo), an interval (TimeUlvoRange) and a duration
// (TimeUlvoSpan), all in signed 64-bit counts of 100-ns ticks. A point counts from
// 1601-01-01 00:00 UTC (a Windows file time) and holds universal time unless toLocal made it local
// wall-clock ticks. The counts are those of the MFC layer's CTimeUlvo and CTimeUlvoRange
// (runtime/basetypes/timeulvo.h), so the two layers exchange times by a plain copy.
//
// Local time comes from the system's zone database (TZ): texts through QDateTime, toLocal and
// toUniversal through the MFC layer's conversion. Conversions that would leave the 64-bit range
// stop at its ends.
//
// TimeUlvo and TimeUlvoRange are Qt meta-types ("TimeUlvo", "TimeUlvoRange").
#include "core/ulvocore_api.h"
#include "platform/win/wintypes.h"
#include "runtime/basetypes/timeulvo.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <compare>
#include <cstdint>

class TimeUlvoSpan;

// ---------------------------------------------------------------------------------------------
class ULVOCORE_API TimeUlvo {
public:
    TimeUlvo() = default;
    TimeUlvo(const LARGE_INTEGER& time) : value_(time.QuadPart) {}
    TimeUlvo(const CTimeUlvo& time) : value_(time.m_Ticks) {}
    TimeUlvo(const qint64& ticks) : value_(ticks) {}
    // The instant of the date-time, in its own time spec; an invalid date-time gives the null time.
    TimeUlvo(const QDateTime& time) : value_(fromQDateTime(time).value_) {}
    TimeUlvo& operator=(const LARGE_INTEGER& time)
    {
        value_ = time.QuadPart;
        return *this;
    }
    TimeUlvo& operator=(const CTimeUlvo& time)
    {
        value_ = time.m_Ticks;
        return *this;
    }
    TimeUlvo& operator=(const qint64& ticks)
    {
        value_ = ticks;
        return *this;
    }
    TimeUlvo& operator=(const QDateTime& time)
    {
        value_ = fromQDateTime(time).value_;
        return *this;
    }

    static TimeUlvo fromQDateTime(const QDateTime& time);
    static TimeUlvo fromMSecsSinceEpoch(qint64 msecs);
    // Reads a local date-time with QDateTime::fromString; a text that does not match the format
    // gives the null time and a critical log line.
    static TimeUlvo fromString(const QString& text, const QString& format);

    // Milliseconds since 1970, truncated toward zero.
    qint64 toMSecsSinceEpoch() const;
    // A local date-time.
    QDateTime toQDateTime() const;
    static QDateTime toQDateTime(const TimeUlvo& time) { return time.toQDateTime(); }

    // The system clock (universal time).
    static TimeUlvo currentTime();
    // The system clock corrected by the server time shift (CTimeUlvo::GetServerTime).
    static TimeUlvo systemTime();

    // Universal to local wall-clock ticks and back (CTimeUlvo::AsLocal and AsUniversal).
    TimeUlvo toLocal() const;
    TimeUlvo toUniversal() const;

    const qint64& value() const { return value_; }
    bool isNull() const { return value_ == 0; }

    QVariant toVariant() const;
    operator QVariant() const { return toVariant(); }

    // Moves the time toward zero to a whole multiple of `step` (the remainder of a division
    // truncating toward zero is taken off). A step of 0 is refused: the time stays and a critical
    // line is logged.
    TimeUlvo& align(const qint64& step);
    TimeUlvo aligned(const qint64& step) const;
    // The first step of the axis table (10 µs ... 10 days) not below `span`; 30 days above it.
    static qint64 alignStepTime(const qint64& span);
    // The time format that shows a precision of `precision` ticks: "hh:mm:ss.zzz.uuu" below a
    // millisecond down to "dd.MM.yyyy" above 12 hours.
    static QString getFormatFromPrecition(const qint64& precision);

    // The local time in a QDateTime format, with "uuu" for the ticks below the millisecond (three
    // digits at least) and, on a Russian system, the genitive month name after a day ("d MMMM").
    QString toString(const QString& format) const;
    // "Сегодня hh:mm:ss", "Вчера hh:mm:ss" or "dd MMMM yyyy hh:mm:ss".
    QString toString() const;
    // The universal clock time of this (universal) time in the format.
    QString toStringUTC(const QString& format) const;

    friend bool operator==(const TimeUlvo& a, const TimeUlvo& b) { return a.value_ == b.value_; }
    friend std::strong_ordering operator<=>(const TimeUlvo& a, const TimeUlvo& b) { return a.value_ <=> b.value_; }

private:
    QString format(const QDateTime& time, const QString& format) const;

    qint64 value_ = 0;
};
static_assert(sizeof(TimeUlvo) == sizeof(CTimeUlvo));

// ---------------------------------------------------------------------------------------------
// A duration in ticks.
class ULVOCORE_API TimeUlvoSpan {
public:
    TimeUlvoSpan() = default;
    TimeUlvoSpan(const qint64& ticks) : value_(ticks) {}
    // The count taken as a duration.
    TimeUlvoSpan(const CTimeUlvo& duration) : value_(duration.m_Ticks) {}
    // Stop minus start.
    TimeUlvoSpan(const CTimeUlvoRange& range);
    TimeUlvoSpan& operator=(const qint64& ticks)
    {
        value_ = ticks;
        return *this;
    }
    TimeUlvoSpan& operator=(const CTimeUlvo& duration)
    {
        value_ = duration.m_Ticks;
        return *this;
    }
    TimeUlvoSpan& operator=(const CTimeUlvoRange& range) { return *this = TimeUlvoSpan(range); }

    const qint64& value() const { return value_; }
    operator const qint64&() const { return value_; }

    // `format` with "d" (days), "hh", "mm", "ss" (two digits) and "zzz" (three digits) filled, each
    // unit taking what the larger units present left ("hh:mm" of 26 h 5 min is 26:05); "-" in front
    // of a negative span.
    QString toString(const QString& format) const;
    // The leading unit and the one below it: "2 day(s) 3 hour(s)" (translatable plural texts).
    QString toString() const;
    // The leading unit only: "2 day(s)".
    QString toStringRound() const;
    // As toString with the short texts "%1 mon", "%1 day", "%1 hr", "%1 min", "%1 sec", "%1 msec".
    QString toStringShort() const;
    QString toStringShortRound() const;

    friend bool operator==(const TimeUlvoSpan& a, const TimeUlvoSpan& b) { return a.value_ == b.value_; }
    friend bool operator!=(const TimeUlvoSpan& a, const TimeUlvoSpan& b) { return a.value_ != b.value_; }
    friend bool operator<(const TimeUlvoSpan& a, const TimeUlvoSpan& b) { return a.value_ < b.value_; }
    friend bool operator<=(const TimeUlvoSpan& a, const TimeUlvoSpan& b) { return a.value_ <= b.value_; }
    friend bool operator>(const TimeUlvoSpan& a, const TimeUlvoSpan& b) { return a.value_ > b.value_; }
    friend bool operator>=(const TimeUlvoSpan& a, const TimeUlvoSpan& b) { return a.value_ >= b.value_; }

private:
    qint64 value_ = 0;
};

// ---------------------------------------------------------------------------------------------
// An interval [start, stop]; valid when start <= stop. The default range (0, 0) is valid.
class ULVOCORE_API TimeUlvoRange {
public:
    TimeUlvoRange() = default;
    TimeUlvoRange(const CTimeUlvo& start, const CTimeUlvo& stop) : start_(start), stop_(stop) {}
    TimeUlvoRange(const CTimeUlvoRange& range) : start_(range.m_Begin), stop_(range.m_End) {}
    TimeUlvoRange(const QDateTime& start, const QDateTime& stop) : start_(start), stop_(stop) {}
    TimeUlvoRange(const TimeUlvo& start, const TimeUlvo& stop) : start_(start), stop_(stop) {}
    TimeUlvoRange& operator=(const CTimeUlvoRange& range)
    {
        start_ = range.m_Begin;
        stop_ = range.m_End;
        return *this;
    }

    const TimeUlvo& start() const { return start_; }
    const TimeUlvo& stop() const { return stop_; }
    void setStart(const TimeUlvo& start) { start_ = start; }
    void setStart(const CTimeUlvo& start) { start_ = start; }
    void setStop(const TimeUlvo& stop) { stop_ = stop; }
    void setStop(const CTimeUlvo& stop) { stop_ = stop; }

    // Stop minus start.
    TimeUlvoSpan span() const;
    TimeUlvoRange& clear();
    bool isValid() const { return start_ <= stop_; }

    // Widens by `d` on each side (start - d, stop + d); a negative `d` narrows.
    TimeUlvoRange& adjust(const qint64& d);
    TimeUlvoRange adjusted(const qint64& d) const;
    // Moves the stop by `toStop` and the start back by `fromStart` (stop + toStop, start - fromStart).
    TimeUlvoRange& adjust(const qint64& toStop, const qint64& fromStart);
    TimeUlvoRange adjusted(const qint64& toStop, const qint64& fromStart) const;

    // This range less the part `other` covers at one of its ends; an `other` strictly inside
    // removes nothing.
    TimeUlvoRange subtractRange(const TimeUlvoRange& other) const;
    static TimeUlvoRange subtractRange(const TimeUlvoRange& range, const TimeUlvoRange& other);

    // The MFC layer's text in its default view: "[NULL]", "[#Invalid#]" or "[start<->stop]" in
    // local time.
    QString toString() const;

private:
    CTimeUlvoRange legacy() const { return CTimeUlvoRange(start_.value(), stop_.value()); }

    TimeUlvo start_;
    TimeUlvo stop_;
};
static_assert(sizeof(TimeUlvoRange) == sizeof(CTimeUlvoRange));

Q_DECLARE_METATYPE(TimeUlvo)
Q_DECLARE_METATYPE(TimeUlvoRange)
