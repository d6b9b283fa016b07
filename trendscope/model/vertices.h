#pragma once
// Vertex generation for drawing graphs: the history's events reduced to at most four vertices
// per pixel column, the corners of a step line, and the paths drawn through them.
//
// Kinds returned by every next(): 0 no more vertices; 1 the curve is broken before this vertex
// (the event before it had state code 0, or there was none); 2 the curve continues.
//
// Values are compared as floating point (a 0..1 parameter keeps its shape); columns compare x
// with a relative fuzz of 1e-12. Everything here lives on the stack for one draw call.
#include <QPainterPath>

class QPainter;
#include <QPoint>

#include <functional>

namespace trendscope {

// What the simplifier walks: the events of one graph over a time range, as column x, value
// and kind. rewind() starts the walk again.
class VertexEventSource {
public:
    virtual ~VertexEventSource() = default;
    virtual int next(double& x, double& value) = 0;
    virtual void rewind() = 0;
    // Reads on while the events lie in the column `columnX`, folding their values into `last`,
    // `min` and `max`; answers the kind of the first event of another column with its x and value
    // in `x` and `value`, or 0 at the end. The simplifier spends nearly all its time here: a source
    // whose columns are whole pixels may answer by comparing times against the column's bounds
    // instead of computing each event's column.
    virtual int foldColumn(double columnX, double& last, double& min, double& max, double& x, double& value);
};

// Anything that yields vertices (the simplifier, the step generator).
class VertexSource {
public:
    virtual ~VertexSource() = default;
    virtual int next(QPoint& out) = 0;
    virtual void reset() = 0;
};

class EventSimplifer : public VertexSource {
public:
    // `yOfValue` maps a value to the graph's vertical units; x is cut toward zero into a column
    // pixel only in the emitted point.
    EventSimplifer(VertexEventSource& source, std::function<int(double)> yOfValue);
    int next(QPoint& out) override;
    void reset() override;

private:
    bool read();
    QPoint point(double value) const;

    VertexEventSource& m_source;
    std::function<int(double)> m_yOfValue;
    int m_lastKind = 0;
    int m_state = 0;
    double m_columnX = 0;
    double m_x = 0;
    double m_value = 0;
    double m_first = 0;
    double m_last = 0;
    double m_min = 0;
    double m_max = 0;
};

// Inserts the corner (x, previous y) before every kind-2 vertex whose y differs from the
// previous one, so that steps are drawn horizontal then vertical.
class VertexStepperGenerator : public VertexSource {
public:
    explicit VertexStepperGenerator(VertexSource& source) : m_source(source) {}
    int next(QPoint& out) override;
    void reset() override;

private:
    VertexSource& m_source;
    QPoint m_previous;
    QPoint m_current;
    int m_lastKind = 0;
    int m_pendingCorner = 0;
};

// Fuzzy equality of columns and values: |a - b| x 1e12 <= min(|a|, |b|); two zeros are equal.
bool fuzzyEqual(double a, double b);

// A path through the vertices: move on kind 1, line on kind 2.
QPainterPath polylinePath(VertexSource& source);
// The same lines drawn straight away, one polyline per unbroken run (no path is built or
// stroked: several times faster for the thousands of vertices of a wide view). On an OpenGL
// painter all runs are one stroke, and a column of several vertices one vertical line from its
// lowest to its highest: the same pixels but for its first and last joins, in a third of the
// triangles.
void drawPolylines(QPainter* painter, VertexSource& source);
// The area below a step line down to y = 0, broken where the curve is broken.
QPainterPath stepAreaPath(VertexSource& steps);

// An analog graph's vertical units (0 .. 10000 over its viewport) as rows of a band of `height`
// pixels, 10000 at the top row; values outside are clipped to the band.
int analogRow(int units, int height);
// The analog vertical units of a value over the viewport [lo, hi]: rounded half up, saturated
// to the int range; equal ends give the middle (5000).
int analogUnits(double value, double lo, double hi);

} // namespace trendscope
