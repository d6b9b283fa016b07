// The display texts of time points, ranges and spans.
#include "core/types/timeulvo.h"

#include "core/types/stringconvert.h"
#include "core/types/timeunits_p.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QStringList>

using namespace ulvo;

namespace {

// The month names after a day number ("5 Мая").
const QStringList& genitiveMonths()
{
    static const QStringList months = {
        QStringLiteral("Января"), QStringLiteral("Февраля"), QStringLiteral("Марта"),    QStringLiteral("Апреля"),
        QStringLiteral("Мая"),    QStringLiteral("Июня"),    QStringLiteral("Июля"),     QStringLiteral("Августа"),
        QStringLiteral("Сентября"), QStringLiteral("Октября"), QStringLiteral("Ноября"), QStringLiteral("Декабря"),
    };
    return months;
}

const QRegularExpression& dayBeforeMonth()
{
    static const QRegularExpression expression(QStringLiteral("d\\s*MMMM"));
    return expression;
}

} // namespace

QString TimeUlvo::format(const QDateTime& time, const QString& format) const
{
    QString copy = format;
    if (copy.contains(QLatin1String("MMMM")) && copy.contains(dayBeforeMonth()) &&
        QLocale::system().language() == QLocale::Russian) {
        const int month = time.date().month();
        if (month >= 1 && month <= 12)
            copy.replace(QLatin1String("MMMM"), genitiveMonths().at(month - 1));
    }
    QString result = time.toString(copy);
    if (copy.contains(QLatin1String("uuu"))) {
        const qint64 below = value_ % ticks::MSecond;
        result.replace(QLatin1String("uuu"), QStringLiteral("%1").arg(below < 0 ? -below : below, 3, 10, QLatin1Char('0')));
    }
    return result;
}

QString TimeUlvo::toString(const QString& format) const { return this->format(toQDateTime(), format); }

QString TimeUlvo::toStringUTC(const QString& format) const
{
    // The universal clock is formatted directly: taking the local offset off first would be an
    // hour wrong next to a change of summer time, and wrong in every zone before the MFC layer's
    // conversion threshold.
    return this->format(QDateTime::fromMSecsSinceEpoch(toMSecsSinceEpoch(), Qt::UTC), format);
}

QString TimeUlvo::toString() const
{
    CTimeUlvo now;
    CTimeUlvo::GetServerTime().AsLocal(now);
    CTimeUlvo self;
    CTimeUlvo(value_).AsLocal(self);
    const qint64 today = now.m_Ticks / ticks::Day * ticks::Day;
    const qint64 day = self.m_Ticks / ticks::Day * ticks::Day;
    const qint64 difference = (today - day) / ticks::Day;
    QString text;
    if (difference == 0)
        text = QStringLiteral("Сегодня");
    else if (difference == 1)
        text = QStringLiteral("Вчера");
    else
        text = toString(QStringLiteral("dd MMMM yyyy"));
    return text + QLatin1Char(' ') + toString(QStringLiteral("hh:mm:ss"));
}

// ---- TimeUlvoRange

QString TimeUlvoRange::toString() const
{
    CString text;
    legacy().String(text, CTimeUlvoBase::ETimeView(0));
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
}

// ---- TimeUlvoSpan

namespace {

enum Unit { Months, Days, Hours, Minutes, Seconds, MSeconds, UnitCount };

struct Parts {
    bool negative;
    quint64 count[UnitCount];
};

Parts split(qint64 value)
{
    Parts parts{};
    parts.negative = value < 0;
    quint64 rest = parts.negative ? quint64(0) - quint64(value) : quint64(value);
    static constexpr qint64 kUnits[UnitCount] = {ticks::Month, ticks::Day, ticks::Hour, ticks::Min, ticks::Second,
                                                 ticks::MSecond};
    for (int u = 0; u < UnitCount; ++u) {
        parts.count[u] = rest / quint64(kUnits[u]);
        rest %= quint64(kUnits[u]);
    }
    return parts;
}

QString longText(Unit unit, quint64 count)
{
    static const char* const kTexts[UnitCount] = {
        QT_TRANSLATE_NOOP("QObject", "%n month(s)"),  QT_TRANSLATE_NOOP("QObject", "%n day(s)"),
        QT_TRANSLATE_NOOP("QObject", "%n hour(s)"),   QT_TRANSLATE_NOOP("QObject", "%n minute(s)"),
        QT_TRANSLATE_NOOP("QObject", "%n second(s)"), QT_TRANSLATE_NOOP("QObject", "%n millisecond(s)"),
    };
    const int n = count > quint64(std::numeric_limits<int>::max()) ? std::numeric_limits<int>::max() : int(count);
    return QCoreApplication::translate("QObject", kTexts[unit], nullptr, n);
}

QString shortText(Unit unit, quint64 count)
{
    static const char* const kTexts[UnitCount] = {
        QT_TRANSLATE_NOOP("QObject", "%1 mon"), QT_TRANSLATE_NOOP("QObject", "%1 day"),
        QT_TRANSLATE_NOOP("QObject", "%1 hr"),  QT_TRANSLATE_NOOP("QObject", "%1 min"),
        QT_TRANSLATE_NOOP("QObject", "%1 sec"), QT_TRANSLATE_NOOP("QObject", "%1 msec"),
    };
    return QCoreApplication::translate("QObject", kTexts[unit]).arg(count);
}

using UnitText = QString (*)(Unit, quint64);

// The leading unit and the one below it.
QString twoUnits(qint64 value, UnitText unitText)
{
    const Parts p = split(value);
    QString text = p.negative ? QStringLiteral("-") : QString();
    const auto append = [&](Unit unit) {
        if (unit != Months && !text.isEmpty())
            text += QLatin1Char(' ');
        text += unitText(unit, p.count[unit]);
    };
    if (p.count[Months])
        append(Months);
    if (p.count[Days])
        append(Days);
    if (p.count[Months])
        return text;
    for (int u = Hours; u <= Seconds; ++u) {
        if (p.count[u])
            append(Unit(u));
        if (p.count[u - 1])
            return text;
    }
    if (p.count[MSeconds] || text.isEmpty())
        append(MSeconds);
    return text;
}

// The largest unit that is not zero (milliseconds when all are).
QString oneUnit(qint64 value, UnitText unitText)
{
    const Parts p = split(value);
    const QString sign = p.negative ? QStringLiteral("-") : QString();
    for (int u = Months; u < MSeconds; ++u)
        if (p.count[u])
            return sign + unitText(Unit(u), p.count[u]);
    return sign + unitText(MSeconds, p.count[MSeconds]);
}

} // namespace

QString TimeUlvoSpan::toString(const QString& format) const
{
    const bool negative = value_ < 0;
    quint64 rest = negative ? quint64(0) - quint64(value_) : quint64(value_);
    QString result = negative ? QStringLiteral("-") : QString();
    result += format;
    const auto take = [&](QLatin1String placeholder, qint64 unit, int width) {
        if (!result.contains(placeholder))
            return;
        result.replace(placeholder, QStringLiteral("%1").arg(rest / quint64(unit), width, 10, QLatin1Char('0')));
        rest %= quint64(unit);
    };
    take(QLatin1String("d"), ticks::Day, 0);
    take(QLatin1String("hh"), ticks::Hour, 2);
    take(QLatin1String("mm"), ticks::Min, 2);
    take(QLatin1String("ss"), ticks::Second, 2);
    take(QLatin1String("zzz"), ticks::MSecond, 3);
    return result;
}

QString TimeUlvoSpan::toString() const { return twoUnits(value_, longText); }

QString TimeUlvoSpan::toStringRound() const { return oneUnit(value_, longText); }

QString TimeUlvoSpan::toStringShort() const { return twoUnits(value_, shortText); }

QString TimeUlvoSpan::toStringShortRound() const { return oneUnit(value_, shortText); }
