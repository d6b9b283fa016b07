// Addresses and dates of the interface.
#include "platform/xlsx/xlsx.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cmath>
#include <cstdio>

namespace xlsx {

// The base class is initialised before the members, so the message is built while `part` and
// `cell` still hold their text, and only then are they moved. Part "p" with cell "B2" gives
// "message (p, B2)"; a cell alone gives "message (B2)".
Error::Error(const std::string& message, std::string part, std::string cell)
    : std::runtime_error(message + (part.empty() ? std::string() : " (" + part + (cell.empty() ? std::string() : ", " + cell) + ")")
                         + (part.empty() && !cell.empty() ? " (" + cell + ")" : std::string())),
      m_part(std::move(part)), m_cell(std::move(cell))
{
}

Error::~Error() = default;

std::string columnName(int col)
{
    std::string out;
    // The letters have no zero digit, hence c - 1 in both steps. For 28, 27 % 26 = 1 gives "B",
    // then 27 / 26 = 1 gives "A" in front of it: "AB". A column below 1 gives an empty text.
    for (int c = col; c > 0; c = (c - 1) / 26)
        out.insert(out.begin(), char('A' + (c - 1) % 26));
    return out;
}

int columnNumber(std::string_view letters)
{
    // Three letters reach at most 18278, so the sum below cannot overflow. The answer 0 means "no
    // such column", as columns count from 1.
    if (letters.empty() || letters.size() > 3)
        return 0;
    int c = 0;
    for (char ch : letters) {
        if (ch >= 'a' && ch <= 'z')
            ch = char(ch - 32);
        if (ch < 'A' || ch > 'Z')
            return 0;
        c = c * 26 + (ch - 'A' + 1);
    }
    return c <= kMaxColumns ? c : 0;
}

std::string cellName(int row, int col)
{
    return columnName(col) + std::to_string(row);
}

namespace {

// One side of a range: letters, digits or both, each optionally after "$".
struct Side {
    int row = 0;
    int col = 0;
};

// A half that is not given stays 0 in `out`; parseRange tells "B", "5" and "B5" apart by that.
// "$B$5" gives column 2 and row 5. A "$" must be followed by what it fixes, so "B$" is refused.
bool parseSide(std::string_view s, Side& out)
{
    std::size_t i = 0;
    if (i < s.size() && s[i] == '$')
        ++i;
    std::size_t start = i;
    while (i < s.size() && ((s[i] >= 'A' && s[i] <= 'Z') || (s[i] >= 'a' && s[i] <= 'z')))
        ++i;
    if (i > start) {
        out.col = columnNumber(s.substr(start, i - start));
        if (!out.col)
            return false;
    } else if (start != 0) {
        // "$" before the digits of a row.
        i = start;
    }
    if (i < s.size() && s[i] == '$') {
        if (i + 1 >= s.size() || s[i + 1] < '0' || s[i + 1] > '9')
            return false;
        ++i;
    }
    start = i;
    long r = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
        r = r * 10 + (s[i] - '0');
        // Checked after each digit, so that a long run of digits ends here before `r` can
        // overflow.
        if (r > kMaxRows)
            return false;
        ++i;
    }
    if (i != s.size())
        return false;
    if (i > start) {
        if (r < 1)
            return false;
        out.row = int(r);
    }
    return out.row || out.col;
}

} // namespace

// `out` is written only on success. The corners may come in any order: "D5:B2" gives rows 2 to 5
// and columns 2 to 4. Sides of different kinds, such as "A1:B", are refused, and a single side
// needs both letters and digits.
bool parseRange(std::string_view address, Rect& out)
{
    while (!address.empty() && address.front() == ' ')
        address.remove_prefix(1);
    while (!address.empty() && address.back() == ' ')
        address.remove_suffix(1);
    const std::size_t colon = address.find(':');
    Side a, b;
    if (colon == std::string_view::npos) {
        if (!parseSide(address, a) || !a.row || !a.col)
            return false;
        out = {a.row, a.col, a.row, a.col};
        return true;
    }
    if (!parseSide(address.substr(0, colon), a) || !parseSide(address.substr(colon + 1), b))
        return false;
    if (a.row && a.col && b.row && b.col) {
        out = {std::min(a.row, b.row), std::min(a.col, b.col), std::max(a.row, b.row), std::max(a.col, b.col)};
        return true;
    }
    if (!a.row && !b.row && a.col && b.col) { // "B:D"
        out = {1, std::min(a.col, b.col), kMaxRows, std::max(a.col, b.col)};
        return true;
    }
    if (!a.col && !b.col && a.row && b.row) { // "5:7"
        out = {std::min(a.row, b.row), 1, std::max(a.row, b.row), kMaxColumns};
        return true;
    }
    return false;
}

std::string rangeName(const Rect& r)
{
    if (r.top == r.bottom && r.left == r.right)
        return cellName(r.top, r.left);
    // A range that is both whole rows and whole columns fits neither short form and is written
    // with its two corner cells, which parseRange reads back.
    if (r.wholeColumns() && !r.wholeRows())
        return columnName(r.left) + ":" + columnName(r.right);
    if (r.wholeRows() && !r.wholeColumns())
        return std::to_string(r.top) + ":" + std::to_string(r.bottom);
    return cellName(r.top, r.left) + ":" + cellName(r.bottom, r.right);
}

// ---- Dates

namespace {

// Day 0 of the 1904 system and day 1 of the 1900 system's real calendar count.
const QDate kEpoch1904(1904, 1, 1);
const QDate kEpoch1900(1899, 12, 31); // serial 1 is 1900-01-01

} // namespace

// A time alone gives a fraction of a day in both date systems: "12:00" is 0.5. Text that is no
// valid date or time gives nullopt.
std::optional<double> serialFromIso(std::string_view iso, bool date1904)
{
    const QString s = QString::fromUtf8(iso.data(), int(iso.size())).trimmed();
    QDateTime dt;
    QDate d;
    QTime t(0, 0);
    if (s.contains(QLatin1Char('T')) || s.contains(QLatin1Char(' '))) {
        QString t2 = s;
        t2.replace(QLatin1Char(' '), QLatin1Char('T'));
        // The "Z" is cut off, not converted: the clock time is taken as it is written.
        if (t2.endsWith(QLatin1Char('Z')))
            t2.chop(1);
        dt = QDateTime::fromString(t2, Qt::ISODateWithMs);
        if (!dt.isValid())
            return std::nullopt;
        d = dt.date();
        t = dt.time();
    } else if (s.contains(QLatin1Char(':'))) {
        t = QTime::fromString(s, Qt::ISODateWithMs);
        if (!t.isValid())
            return std::nullopt;
        return (t.msecsSinceStartOfDay()) / 86400000.0;
    } else {
        d = QDate::fromString(s, Qt::ISODate);
        if (!d.isValid())
            return std::nullopt;
    }
    double days;
    if (date1904) {
        days = double(kEpoch1904.daysTo(d));
    } else {
        // 28 February 1900 is day 59 and stays so; 1 March is day 60 by the calendar and becomes
        // 61.
        days = double(kEpoch1900.daysTo(d));
        // The 1900 system counts a 29 February 1900 that never was.
        if (days >= 60)
            days += 1;
    }
    return days + t.msecsSinceStartOfDay() / 86400000.0;
}

// The inverse of serialFromIso. A serial that is not finite, negative or above 2958466 gives an
// empty text.
std::string isoFromSerial(double serial, bool date1904)
{
    if (!std::isfinite(serial) || serial < 0 || serial > 2958466)
        return {};
    double days = std::floor(serial);
    long long ms = std::llround((serial - days) * 86400000.0);
    // Rounding can reach a full day, as for a fraction just below 1. QTime has no such time, so it
    // is carried into the next day.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += 1;
    }
    QDate d;
    if (date1904) {
        d = kEpoch1904.addDays(qint64(days));
    } else {
        // QDate cannot hold this day, so its text is written out directly: 60.5 gives
        // "1900-02-29T12:00:00". Later serials go back by one, so 61 is 1 March.
        if (days == 60)
            return ms ? "1900-02-29T" + QTime::fromMSecsSinceStartOfDay(int(ms)).toString(QStringLiteral("hh:mm:ss")).toStdString()
                      : "1900-02-29";
        d = kEpoch1900.addDays(qint64(days > 60 ? days - 1 : days));
    }
    QString out = d.toString(Qt::ISODate);
    if (ms) {
        const QTime t = QTime::fromMSecsSinceStartOfDay(int(ms));
        out += QLatin1Char('T') + t.toString(t.msec() ? QStringLiteral("hh:mm:ss.zzz") : QStringLiteral("hh:mm:ss"));
    }
    return out.toStdString();
}

} // namespace xlsx
