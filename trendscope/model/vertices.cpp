/*
 * Turns a stream of events into vertices and draws them. EventSimplifer reduces the events that
 * share an x to at most four vertices, VertexStepperGenerator adds the corners of steps, and the
 * path and drawing functions pull vertices one by one from either. Throughout, kind 0 ends the
 * stream, 1 starts a new piece of curve and 2 continues it. The stages hold state and one pass
 * uses them up, so a second pass needs a reset; stepAreaPath does that itself, while polylinePath
 * and drawPolylines go on from where the source stands.
 */
#include "trendscope/model/vertices.h"

#include "trendscope/model/timeaxis.h"

#include <QPaintEngine>
#include <QPainter>
#include <QVector>

#include <algorithm>
#include <cmath>

namespace trendscope {

bool fuzzyEqual(double a, double b)
{
    // Needed for equal infinities, whose difference is NaN and would fail the test below.
    if (a == b)
        return true;
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a), std::abs(b));
}

// Reads until the column ends. The caller seeds last, min and max with what it has already read.
// On a nonzero return, x and value hold the first event of the next column, which the caller must
// keep, as it will not be read again.
int VertexEventSource::foldColumn(double columnX, double& last, double& min, double& max, double& x, double& value)
{
    for (;;) {
        const int kind = next(x, value);
        if (kind == 0 || !fuzzyEqual(x, columnX))
            return kind;
        last = value;
        min = std::min(min, value);
        max = std::max(max, value);
    }
}

EventSimplifer::EventSimplifer(VertexEventSource& source, std::function<int(double)> yOfValue)
    : m_source(source), m_yOfValue(std::move(yOfValue))
{
}

void EventSimplifer::reset()
{
    // The column fields may stay stale, since state 0 fills them again before they are used.
    m_source.rewind();
    m_state = 0;
    m_lastKind = 0;
}

bool EventSimplifer::read()
{
    m_lastKind = m_source.next(m_x, m_value);
    return m_lastKind != 0;
}

QPoint EventSimplifer::point(double value) const
{
    // Clamped to the int range first, because casting a double beyond it is undefined.
    const double x = std::clamp(m_columnX, -2147483648.0, 2147483647.0);
    return QPoint(static_cast<int>(x), m_yOfValue(value));
}

int EventSimplifer::next(QPoint& out)
{
    // State 0 has read nothing yet. In 1 the column's first vertex is out and its other events are
    // still to be read. In 2 the minimum and the last value are owed, in 3 only the last value. In
    // 4 the column is done and the next one's first event already waits in m_x and m_value.
    switch (m_state) {
    case 0:
        if (!read())
            return 0;
        m_first = m_value;
        m_columnX = m_x;
        out = point(m_value);
        m_state = 1;
        return m_lastKind;
    case 1: {
        if (!read())
            return 0;
        // The previous column had a single event, which is already out, so this event opens a new
        // column and the state stays 1.
        if (!fuzzyEqual(m_x, m_columnX)) {
            m_first = m_value;
            m_columnX = m_x;
            out = point(m_value);
            return m_lastKind;
        }
        m_last = m_value;
        m_min = std::min(m_first, m_last);
        m_max = std::max(m_first, m_last);
        // Afterwards m_x and m_value belong to the next column, while m_columnX still names this
        // one, so the vertices owed are placed correctly until state 4 moves it on.
        m_lastKind = m_source.foldColumn(m_columnX, m_last, m_min, m_max, m_x, m_value);
        if (m_lastKind == 0)
            return 0; // the open column is not emitted
        // The column is complete; the event just read begins the next one.
        const bool fMax = fuzzyEqual(m_first, m_max);
        const bool fMin = fuzzyEqual(m_first, m_min);
        const bool lMax = fuzzyEqual(m_last, m_max);
        const bool lMin = fuzzyEqual(m_last, m_min);
        // All values are equal, so the first vertex is enough. The nested call goes no deeper, as
        // state 4 returns at once.
        if (fuzzyEqual(m_max, m_min)) {
            m_state = 4;
            return next(out);
        }
        // Chooses what must follow the first vertex. If first and last are the two extremes, only
        // the last is needed; if one extreme is covered, the other comes now and the last in state
        // 3. For 9, 1, 5 that gives 9, 1, 5.
        if (fMax && lMin) {
            out = point(m_last);
            m_state = 4;
        } else if (fMax) {
            out = point(m_min);
            m_state = 3;
        } else if (fMin && lMax) {
            out = point(m_last);
            m_state = 4;
        } else if (fMin) {
            out = point(m_max);
            m_state = 3;
        } else if (lMax) {
            out = point(m_min);
            m_state = 3;
        } else if (lMin) {
            out = point(m_max);
            m_state = 3;
        } else {
            // Neither end is an extreme, so all four vertices are needed: the maximum now, the
            // minimum in state 2, the last in state 3.
            out = point(m_max);
            m_state = 2;
        }
        return m_lastKind;
    }
    case 2:
        out = point(m_min);
        m_state = 3;
        return m_lastKind;
    case 3:
        out = point(m_last);
        m_state = 4;
        return m_lastKind;
    case 4:
        m_first = m_value;
        m_columnX = m_x;
        out = point(m_value);
        m_state = 1;
        return m_lastKind;
    default:
        return 0;
    }
}

// ---------------------------------------------------------------------------------------------
void VertexStepperGenerator::reset()
{
    m_source.reset();
    m_previous = QPoint(0, 0);
    m_current = QPoint(0, 0);
    m_pendingCorner = 0;
    m_lastKind = 0;
}

int VertexStepperGenerator::next(QPoint& out)
{
    // The previous call returned the corner; this one hands out the vertex that was held back,
    // with the same kind.
    if (m_pendingCorner == 1) {
        out = m_current;
        m_pendingCorner = 0;
        return m_lastKind;
    }
    if (m_pendingCorner != 0)
        return 0;
    m_previous = m_current;
    m_lastKind = m_source.next(m_current);
    if (m_lastKind == 0)
        return 0;
    // A corner is due only where the curve continues and changes height. It keeps the old y at the
    // new x, so the level runs flat and then jumps.
    if (m_lastKind == 2 && m_current.y() != m_previous.y()) {
        out = QPoint(m_current.x(), m_previous.y());
        m_pendingCorner = 1;
        return m_lastKind;
    }
    out = m_current;
    return m_lastKind;
}

// ---------------------------------------------------------------------------------------------
QPainterPath polylinePath(VertexSource& source)
{
    QPainterPath path;
    QPoint p;
    bool started = false;
    for (int kind = source.next(p); kind != 0; kind = source.next(p)) {
        // A stream may begin with kind 2; without the second test its first line would start at
        // the path's default origin.
        if (kind == 1 || !started)
            path.moveTo(p);
        else
            path.lineTo(p);
        started = true;
    }
    return path;
}

namespace {

// Mesa's software renderer spends a dense frame on the triangles of the strokes: a column of
// many events is drawn as up to three vertical segments over one another, each with its joins,
// as tall triangles one pixel wide. Drawn as one vertical line from its lowest to its highest
// vertex, joined to its neighbours by the segments between columns, it covers the same pixels
// but its joins at the first and last vertex (a pixel or two at the line's turns), in a third
// of the triangles and one stroke for the whole graph.
void drawDenseColumns(QPainter* painter, VertexSource& source)
{
    QPainterPath path;
    bool lineOpen = false; // a polyline through the columns of single vertices is open
    auto lineThrough = [&](int x, int y) {
        if (lineOpen) {
            path.lineTo(x, y);
        } else {
            path.moveTo(x, y);
            lineOpen = true;
        }
    };
    bool column = false;
    int x = 0, first = 0, last = 0, lo = 0, hi = 0, count = 0;
    auto closeColumn = [&] {
        if (!column)
            return;
        // Joins the column to the one before it at its first vertex. With several vertices, the
        // vertical line is a piece of its own and a new line starts at the last vertex, ready for
        // the next column. For 5, 9, 1, 3 the line arrives at 5, the vertical spans 1 to 9, and
        // the next segment leaves from 3.
        lineThrough(x, first);
        if (count > 1) {
            lineOpen = false;
            if (lo != hi) {
                path.moveTo(x, lo);
                path.lineTo(x, hi);
            }
            lineThrough(x, last);
        }
        column = false;
    };
    QPoint p;
    for (int kind = source.next(p); kind != 0; kind = source.next(p)) {
        // A vertex of kind 1 at the same x is not merged, so a break inside a column is kept.
        if (column && kind == 2 && p.x() == x) {
            last = p.y();
            lo = std::min(lo, last);
            hi = std::max(hi, last);
            ++count;
            continue;
        }
        closeColumn();
        // Cleared only after closeColumn, which still has to join the finished column to its
        // predecessor.
        if (kind == 1)
            lineOpen = false;
        column = true;
        x = p.x();
        first = last = lo = hi = p.y();
        count = 1;
    }
    // A column is held until another vertex follows it, so the last one has to be closed here.
    closeColumn();
    painter->drawPath(path);
}

} // namespace

void drawPolylines(QPainter* painter, VertexSource& source)
{
    if (painter->paintEngine() && painter->paintEngine()->type() == QPaintEngine::OpenGL2) {
        drawDenseColumns(painter, source);
        return;
    }
    QVector<QPoint> run;
    run.reserve(4096);
    auto flush = [&] {
        // A lone vertex draws nothing, as a path's lone move does.
        if (run.size() > 1)
            painter->drawPolyline(run.constData(), run.size());
        run.clear();
    };
    QPoint p;
    for (int kind = source.next(p); kind != 0; kind = source.next(p)) {
        // Flushed before the append, so that the vertex of the break opens the new run.
        if (kind == 1)
            flush();
        run.append(p);
    }
    flush();
}

QPainterPath stepAreaPath(VertexSource& steps)
{
    QPainterPath path;
    // Here y is a height above the zero line, not a row of the image: the outline rises from y = 0
    // and returns to it.
    steps.reset();
    QPoint p;
    if (steps.next(p) == 0)
        return path;
    QPoint last = p;
    if (p.y() != 0) {
        path.moveTo(p.x(), 0);
        path.lineTo(p);
    } else {
        path.moveTo(p);
    }
    for (int kind = steps.next(p); kind != 0; kind = steps.next(p)) {
        // Ends the piece at its own last x, then starts the next at the new x, so the gap is not
        // filled. If the new vertex is itself at zero, the line only runs along the zero line and
        // encloses nothing.
        if (kind == 1) {
            if (last.y() != 0)
                path.lineTo(last.x(), 0);
            if (p.y() != 0)
                path.moveTo(p.x(), 0);
        }
        path.lineTo(p);
        last = p;
    }
    if (last.y() != 0)
        path.lineTo(last.x(), 0);
    path.closeSubpath();
    return path;
}

int analogRow(int units, int height)
{
    if (height <= 0)
        return 0;
    const int clipped = std::clamp(units, 0, 10000);
    // The product is taken in 64 bits, as height times 10000 could overflow an int. For height 400
    // and 5000 units it gives 199 rows, thus row 200.
    const qint64 rows = static_cast<qint64>(height - 1) * clipped / 10000;
    return height - 1 - static_cast<int>(rows);
}

int analogUnits(double value, double lo, double hi)
{
    // Equal ends would divide by zero. Ends in reverse order are fine and flip the scale.
    if (fuzzyEqual(lo, hi))
        return 5000;
    return roundPixels(10000.0 * (value - lo) / (hi - lo));
}

} // namespace trendscope
