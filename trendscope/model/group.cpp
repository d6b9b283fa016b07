/*
 * Maps view columns to times and keeps that mapping, the graphs' history range and two timers in
 * step with the model. Changes of width, scale, mode or current time run through
 * alignToCurrentTime, which recomputes origin and offset around the marker column; scrolling
 * shifts the offset and the marker directly. Both paths end in updateHistoryRange, which hands the
 * graphs a new range only when the shown columns leave the last one. The scanner timer rechecks
 * whether the present is on screen, and the extremes timer refreshes the graphs' value ranges. A
 * group can be without a model, so code that uses the model must check for null first.
 */
#include "trendscope/model/group.h"

#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QRect>
#include <QTimer>
#include <QTransform>

#include <algorithm>

namespace trendscope {

namespace {
constexpr int kExtremesIntervalMs = 1000;
// In this mode alignToCurrentTime pins the marker near the right edge and updateScanner takes the
// present as visible without testing the range.
constexpr int kFollowMode = 12;
} // namespace

// Both timers are children of the group, so Qt deletes them with it. Neither is started here.
Group::Group() : m_scannerTimer(new QTimer(this)), m_extremesTimer(new QTimer(this))
{
    connect(m_scannerTimer, &QTimer::timeout, this, &Group::timeoutScanner);
    connect(m_extremesTimer, &QTimer::timeout, this, &Group::timeoutCalcMinMaxValue);
}

Group::~Group() = default;

// Each call adds signal connections, so a group that is already attached must be detached first,
// or its slots would run twice per signal.
void Group::attach(Model* model)
{
    m_model = model;
    layoutLogicLanes(m_graphs);
    for (const ComponentPtr& c : m_graphs)
        c->attachToGroup(this);
    m_graphs.sort();
    // Realigning reads the model's mode and time and ends by handing a history range to the
    // graphs, so it comes after the model is set and the graphs are attached.
    alignToCurrentTime();
    updateLabelStep();
    updateScanner();
    m_extremesTimer->start(kExtremesIntervalMs);
    if (model) {
        connect(model, &Model::modeChanged, this, &Group::modeModelChanged);
        connect(model, &Model::currentTimeChanged, this, &Group::currentTimeChanged);
    }
}

void Group::detach()
{
    // The wildcard form drops every connection from this model to this group, so connections added
    // in attach need no counterpart here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_extremesTimer->stop();
    m_scannerTimer->stop();
    for (const ComponentPtr& c : m_graphs)
        c->detachFromGroup();
    m_model = nullptr;
}

// ---------------------------------------------------------------------------------------------
void Group::appendComponents(const ComponentVector& v)
{
    for (const ComponentPtr& g : v) {
        if (!g)
            continue;
        if (m_model)
            emit m_model->compToBeCreated(g.get());
        // A listener to compToBeCreated sees the group without the graph. At compCreated the graph
        // is attached and listed, but sorting and lanes follow only after the whole vector is in.
        g->attachToGroup(this);
        m_graphs.append(g);
        if (m_model)
            emit m_model->compCreated(g.get());
    }
    // The first graph in sort order becomes current, which need not be one of those just added.
    // Sorting comes before the layout because lanes are given out in list order.
    if (!m_graphs.isEmpty()) {
        m_graphs.sort();
        layoutLogicLanes(m_graphs);
        if (m_model)
            m_model->setCurrentComponent(m_graphs.first().get());
    }
}

void Group::removeComponents(const ComponentVector& v)
{
    for (const ComponentPtr& g : v) {
        if (!g)
            continue;
        // The vector may be the group's own: keep the graph alive until it is done with.
        const ComponentPtr keep = g;
        // The model lets go of the graph (blinking, hover, current, selection) before
        // compToBeRemoved is sent, so listeners no longer find it in those roles.
        if (m_model) {
            m_model->stopBlinking(g.get());
            if (m_model->hoverComponent() == g.get())
                m_model->setHoverComponent(nullptr);
            if (m_model->currentComponent() == g.get())
                m_model->setCurrentComponent(nullptr);
            // The call toggles, so it must be made for a selected graph only; otherwise it would
            // select the graph being removed.
            if (g->isSelected())
                m_model->toggleSelection(g.get());
            emit m_model->compToBeRemoved(g.get());
        }
        const int i = m_graphs.indexOfComponent(g.get());
        if (i >= 0)
            m_graphs.removeAt(i);
        g->detachFromGroup();
        if (m_model)
            emit m_model->compRemoved(g.get());
    }
    if (!m_graphs.isEmpty()) {
        layoutLogicLanes(m_graphs);
        // A current graph that was not removed stays current; the first one takes over only when
        // the removal left none.
        if (m_model && !m_model->currentComponent())
            m_model->setCurrentComponent(m_graphs.first().get());
    }
}

void Group::appendComponent(Component* c)
{
    if (c)
        m_graphs.append(ComponentPtr(c));
}

void Group::removeComponent(Component* c)
{
    const int i = m_graphs.indexOfComponent(c);
    if (i >= 0)
        m_graphs.removeAt(i);
}

// ---------------------------------------------------------------------------------------------
TimeUlvoRange Group::rangeOfPixels(double x1, double x2) const
{
    // The columns are truncated toward zero before the multiplication, so the times come from pure
    // integer arithmetic: with a scale of 100, column 2.9 gives origin + 200.
    const qint64 t0 = m_origin.value();
    return TimeUlvoRange(TimeUlvo(t0 + static_cast<qint64>(x1) * m_scaleTime),
                         TimeUlvo(t0 + static_cast<qint64>(x2) * m_scaleTime));
}

TimeUlvoRange Group::visibleRange() const
{
    // The last column is included: offset 300 and width 800 give columns 300 to 1099. With zero
    // width the end lies one column before the start.
    return rangeOfPixels(m_pixelOffset, m_pixelOffset + m_viewSize.width() - 1);
}

TimeUlvo Group::markerTime(int index) const
{
    if (index < 0 || index >= m_markers.positions.size())
        return TimeUlvo();
    return TimeUlvo(m_origin.value() + (static_cast<qint64>(m_pixelOffset) + m_markers.positions[index]) * m_scaleTime);
}

int Group::columnOf(const TimeUlvo& t) const
{
    // The inverse of the column mapping. The origin is subtracted in 64-bit integers before the
    // conversion to double, so large absolute times lose no precision. With origin 0, scale 100
    // and offset 5, time 1200 is column 12 - 5 = 7.
    return roundPixels(static_cast<double>(t.value() - m_origin.value()) / static_cast<double>(m_scaleTime)) - m_pixelOffset;
}

void Group::setViewSize(const QSize& size)
{
    // A new height is only stored, since the time axis depends on the width alone.
    const bool widthChanged = size.width() != m_viewSize.width();
    m_viewSize.setHeight(size.height());
    if (!widthChanged)
        return;
    m_viewSize.setWidth(size.width());
    m_markers.place(0, size.width());
    alignToCurrentTime();
    updateSpan();
}

bool Group::setScaleTime(qint64 scale)
{
    // Clamping comes before the comparison, so asking for more than a limit while already at it
    // does nothing and emits nothing.
    const qint64 n = clampScaleTime(scale);
    if (n == m_scaleTime)
        return false;
    m_scaleTime = n;
    // Realigning with the new scale keeps the current time at the marker column, so zooming
    // stretches the axis around the marker.
    alignToCurrentTime();
    updateLabelStep();
    updateSpan();
    emit scaleTimeChanged(m_scaleTime);
    if (m_model)
        emit m_model->groupScaleTimeChanged(this, m_scaleTime);
    emitMarkersChangedIfShown();
    return updateScanner();
}

void Group::zoomInTimescale() { setScaleTime(roundTicks(static_cast<double>(m_scaleTime) / 1.05)); }

void Group::zoomOutTimescale() { setScaleTime(roundTicks(static_cast<double>(m_scaleTime) * 1.05)); }

void Group::setRangeTime(const TimeUlvoRange& range)
{
    // A view without width has no scale to derive: the range's span is taken over one column.
    const qint64 width = std::max(1, m_viewSize.width());
    setScaleTime(range.span().value() / width);
    const TimeUlvo t = range.start();
    if (m_model) {
        // With fastened time the other groups take over this scale. Otherwise they keep theirs and
        // only their markers move to the column where the range starts.
        for (Group* other : m_model->groupList()) {
            if (other == this)
                continue;
            if (m_model->fastenTime())
                other->setScaleTime(m_scaleTime);
            else
                other->setMarkerX(other->columnOf(t));
        }
    }
    // With the scale at either limit the current time is left as it was.
    if (m_scaleTime > minScaleTime() && m_scaleTime < maxScaleTime() && m_model)
        m_model->setCurrentTime(t);
}

void Group::scroll(int dx, int dy) { scroll(static_cast<double>(dx), static_cast<double>(dy)); }

void Group::scroll(double dx, double)
{
    const int c = roundPixels(dx);
    if (c == 0)
        return;
    // A positive c moves the picture to the right, so the offset falls while the marker travels
    // along and stays on the same time.
    m_pixelOffset -= c;
    m_marker.rx() += c;
    // Moving origin and offset by the same number of columns changes no column's time: offset -30
    // becomes 9970 while the origin goes back 10000 columns.
    if (m_pixelOffset < 0) {
        m_pixelOffset += kOriginStep;
        m_origin = TimeUlvo(m_origin.value() - kOriginStep * m_scaleTime);
    } else if (m_pixelOffset > kOriginStep) {
        m_pixelOffset -= kOriginStep;
        m_origin = TimeUlvo(m_origin.value() + kOriginStep * m_scaleTime);
    }
    updateHistoryRange();
    emit scrolled(c, 0);
    emitMarkersChangedIfShown();
}

void Group::alignToCurrentTime()
{
    const qint64 now = m_model ? m_model->currentTime().value() : TimeUlvo::systemTime().value();
    if (m_model && m_model->mode() == kFollowMode)
        m_marker.setX(m_viewSize.width() - m_model->followIndent());
    const qint64 step = kOriginStep * m_scaleTime;
    // Down to a multiple of the step, also for times before the epoch.
    qint64 t0 = now / step * step;
    // Integer division truncates toward zero, so a negative time lands above itself: for now = -7
    // and step 5 the quotient gives -5, which this corrects to -10.
    if (t0 > now)
        t0 -= step;
    m_origin = TimeUlvo(t0);
    // Chosen so that the marker column shows the current time: if it lies 2500 columns after the
    // origin and the marker is at 300, the offset is 2200.
    m_pixelOffset = roundPixels(static_cast<double>(now - t0) / static_cast<double>(m_scaleTime)) - m_marker.x();
    updateHistoryRange();
}

void Group::updateHistoryRange()
{
    const int w = m_viewSize.width();
    // Twice the view width: offset 1000 and width 800 ask for columns 600 to 2200. That range then
    // stands while the offset stays between 600 and 1400.
    const TimeUlvoRange wanted = rangeOfPixels(m_pixelOffset - w / 2, m_pixelOffset + w + w / 2);
    if (sameRange(wanted, m_historyRange))
        return;
    // The half view on each side is there so that scrolling within it asks the engines for
    // nothing: while the same scale and width leave the shown columns inside the range last
    // handed on, it stands. (Handing on the shifted range at every scroll made each engine ask
    // for the strip it uncovered.)
    const TimeUlvoRange shown = rangeOfPixels(m_pixelOffset, m_pixelOffset + w);
    if (m_historyRange.isValid() && wanted.span() == m_historyRange.span()
        && m_historyRange.start().value() <= shown.start().value() && shown.stop().value() <= m_historyRange.stop().value())
        return;
    m_historyRange = wanted;
    setHistoryRange(wanted);
}

bool Group::updateScanner()
{
    if (m_model && m_model->mode() == kFollowMode) {
        m_nowVisible = true;
    } else {
        const TimeUlvoRange visible = rangeOfPixels(m_pixelOffset, m_pixelOffset + m_viewSize.width()).adjusted(10 * m_scaleTime);
        const TimeUlvo now = TimeUlvo::systemTime();
        m_nowVisible = visible.start() <= now && now <= visible.stop();
    }
    // While the present is visible the timer ticks about once per column of time, within 30 to 500
    // ms: 120 ms per column gives 120, 5 ms gives 30. The clamp works in 64 bits so that a large
    // scale is cut before the narrowing to int.
    const int interval = m_nowVisible ? static_cast<int>(std::clamp<qint64>(m_scaleTime / CTimeUlvoBase::MSecond, 30, 500)) : 500;
    // A timer already running at this interval is left alone, because start would begin its
    // countdown anew and frequent calls could keep putting off the tick.
    if (m_scannerTimer->interval() != interval || !m_scannerTimer->isActive())
        m_scannerTimer->start(interval);
    return m_nowVisible;
}

int Group::scannerInterval() const { return m_scannerTimer->interval(); }
bool Group::isScannerRunning() const { return m_scannerTimer->isActive(); }
bool Group::isExtremesTimerRunning() const { return m_extremesTimer->isActive(); }

void Group::updateLabelStep() { m_labelStep = labelStepForSpan(rangeOfPixels(0, labelWidth()).span().value()); }

void Group::updateSpan()
{
    const TimeUlvoSpan span = rangeOfPixels(0, m_viewSize.width()).span();
    if (span == m_viewSpan)
        return;
    m_viewSpan = span;
    emit spanTimeChanged(span);
    emitMarkersChangedIfShown();
}

// ---------------------------------------------------------------------------------------------
void Group::timeoutScanner()
{
    // Scrolling does not call updateScanner, so this tick is what notices that the present has
    // entered or left the view.
    if (updateScanner())
        emit markerTimeChanged();
}

void Group::timeoutCalcMinMaxValue()
{
    const TimeUlvoRange visible = visibleRange();
    bool changed = false;
    // The call stands left of the || so that it runs for every graph; the other way round, the
    // first change would skip the graphs after it.
    for (const ComponentPtr& c : m_graphs)
        changed = c->updateValueRange(visible) || changed;
    if (changed)
        emit updateRange(visible);
}

void Group::clearHistory() { clearHistoryOutside(visibleRange()); }
void Group::refreshHistory() { refreshHistory(m_historyRange); }

void Group::clearHistoryOutside(const TimeUlvoRange& range)
{
    for (const ComponentPtr& c : m_graphs)
        c->clearHistoryOutside(range);
}

void Group::refreshHistory(const TimeUlvoRange& range)
{
    for (const ComponentPtr& c : m_graphs)
        c->refreshHistory(range);
}

// Passes the range on without recording it. updateHistoryRange stores it in m_historyRange first,
// so a direct call leaves that member unchanged.
void Group::setHistoryRange(const TimeUlvoRange& range)
{
    for (const ComponentPtr& c : m_graphs)
        c->setHistoryRange(range);
}

void Group::modeModelChanged()
{
    alignToCurrentTime();
    updateScanner();
}

void Group::currentTimeChanged(TimeUlvo) { alignToCurrentTime(); }

// ---------------------------------------------------------------------------------------------
void Group::centerMarker() { m_marker.setX(m_viewSize.width() / 2); }

void Group::moveMarkerTo(int x) { moveMarkerTo(QPoint(x, m_marker.y())); }

void Group::moveMarkerTo(const QPoint& p)
{
    // The new time is measured from the old marker column, so it must be computed before m_marker
    // is overwritten: marker 300, current time 50000, scale 10 and a move to 320 give 50200.
    const qint64 now = m_model ? m_model->currentTime().value() : 0;
    const TimeUlvo t(now + m_scaleTime * (static_cast<qint64>(p.x()) - m_marker.x()));
    m_marker = p;
    if (!m_model)
        return;
    // The other groups' markers go to the column where t already lies, before the current time
    // changes. Realigning to t then leaves their views where they are.
    moveOthersMarkerTo(t);
    m_model->setCurrentTime(t);
}

// Needs a model; the caller has checked for one.
void Group::moveOthersMarkerTo(const TimeUlvo& t)
{
    for (Group* other : m_model->groupList())
        if (other != this)
            other->setMarkerX(other->columnOf(t));
}

void Group::setMarkers(const MarkerSet& markers)
{
    if (markers.positions == m_markers.positions)
        return;
    m_markers = markers;
    emit markerChanged(-1);
}

void Group::setMarkerPosition(int index, int x)
{
    if (index < 0 || index >= m_markers.positions.size())
        return;
    // The right edge itself is allowed. The inner max keeps the upper bound from falling below
    // zero, which std::clamp does not permit.
    x = std::clamp(x, 0, std::max(0, m_viewSize.width()));
    if (m_markers.positions[index] == x)
        return;
    m_markers.positions[index] = x;
    emit markerChanged(index);
}

void Group::setMarker(int index) { m_markers.current = index >= 0 && index < m_markers.positions.size() ? index : -1; }

void Group::emitMarkersChangedIfShown()
{
    if (m_model && m_model->showMarkers())
        emit markerChanged(-1);
}

// ---------------------------------------------------------------------------------------------
Component* Group::componentAt(const QPoint& p, const QTransform& transform) const
{
    // Analog captions are tested in view pixels and win where both kinds overlap; logic captions
    // are tested at the point mapped through the transform.
    for (const ComponentPtr& c : m_graphs.selectAnalog(true))
        if (c->captionContains(p))
            return c.get();
    const QPoint mapped = transform.map(p);
    for (const ComponentPtr& c : m_graphs.selectLogic(true))
        if (c->captionContains(mapped))
            return c.get();
    return nullptr;
}

void Group::paintComponents(QPainter* painter, const QRect& rect)
{
    for (const ComponentPtr& c : m_graphs.selectAnalog(true))
        c->paint(painter, rect);
    const ComponentVector logic = m_graphs.selectLogic(true);
    const int line = textLineHeight();
    int y = QFontMetrics(QGuiApplication::font()).height();
    // Lanes are filled from the end of the list: with font height 15 and line height 18, the last
    // visible logic graph gets 15, the one before it 33. y also advances past lanes that are not
    // painted, so a partial repaint puts each lane in the same place.
    for (int i = logic.size() - 1; i >= 0; --i) {
        if (rect.contains(QPoint(rect.left(), y)) || rect.contains(QPoint(rect.left(), y + line))) {
            logic[i]->setVerticalOffset(y);
            logic[i]->paint(painter, rect);
        }
        y += line;
    }
}

bool Group::isCurrent() const { return m_model && m_model->currentGroup() == this; }

void Group::makeCurrent()
{
    if (m_model)
        m_model->setCurrentGroup(this);
}

QString Group::caption() const
{
    // Without a model the index is -1, and the caption reads "Group -1".
    const int index = m_model ? m_model->groupList().indexOf(const_cast<Group*>(this)) : -1;
    return QStringLiteral("Group %1").arg(index);
}

bool Group::isMinScale() const { return m_scaleTime <= minScaleTime(); }
bool Group::isMaxScale() const { return m_scaleTime >= maxScaleTime(); }

void Group::setExpandedPanel(bool on)
{
    // Returning on an equal value keeps a panel that writes back what the signal told it from
    // causing another signal.
    if (m_expandedPanel == on)
        return;
    m_expandedPanel = on;
    emit expandedPanelChanged(on);
}

void Group::setHeightPanel(int height)
{
    if (m_heightPanel == height)
        return;
    m_heightPanel = height;
    emit heightPanelChanged(height);
}

// ---------------------------------------------------------------------------------------------
void layoutLogicLanes(ComponentVector& v)
{
    const int line = textLineHeight();
    int y = 0;
    for (const ComponentPtr& c : v.selectLogic(false)) {
        c->setVerticalOffset(y);
        y += line;
    }
}

void setScaleTimeOfGroups(const QList<GroupPtr>& groups, qint64 scale)
{
    // Each group clamps the scale and sends its own signals; one already at that scale does
    // nothing. The entries must not be null.
    for (const GroupPtr& g : groups)
        g->setScaleTime(scale);
}

} // namespace trendscope
