/*
 * Turns a parameter's recorded events into what a graph shows: the value at a time, the value
 * limits, the caption's place and the drawn curve, for analog and discrete parameters. Painting is
 * a pull chain: draw() sets a HistoryVertexEvents over the paint's time range, an EventSimplifer
 * takes events from it and maps values to rows, and logic graphs put a step generator on top. The
 * walker keeps raw pointers into the history's vectors, so these must stay unchanged while a walk
 * lasts. The last functions make the graph that fits a parameter record and exchange a graph that
 * was read back with the wrong kind.
 */
#include "trendscope/model/graphs.h"

#include "core/model/propertyanalog.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "platform/ui/messagebox.h"
#include "core/plugin/values/historyengine.h"
#include "runtime/events/vector.h"
#include "runtime/records/describe.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/model/timeaxis.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <functional>
#include <cmath>
#include <cstdint>
#include <limits>

namespace trendscope {

namespace {

// The lowest and highest of the float values of [p, end) into `low` and `high` (left alone for
// an empty run); false when one of them is not a finite number. Eight lanes of their own, so
// that no lane waits on the one before it; a value's exponent bits all set (infinity or not a
// number) carry into the top bit of its lane's mark.
bool foldFloats(const CValueEvent* p, const CValueEvent* end, float& low, float& high)
{
    // The mark in numbers: an exponent field with all bits set is 0x7F800000, and adding
    // 0x00800000 gives 0x80000000, the top bit. The next lower exponent gives 0x7F000000 +
    // 0x00800000 = 0x7F800000, which leaves that bit clear. The marks can therefore be ORed
    // together and tested once at the end.
    constexpr int kLanes = 8;
    constexpr std::uint32_t kExponent = 0x7F800000u;
    constexpr std::uint32_t kCarry = 0x00800000u;
    float l[kLanes], h[kLanes];
    std::uint32_t bad[kLanes];
    for (int k = 0; k < kLanes; ++k) {
        // Starting from infinity and minus infinity lets the first value replace both, and a lane
        // that received nothing changes neither result below.
        l[k] = std::numeric_limits<float>::infinity();
        h[k] = -l[k];
        bad[k] = 0;
    }
    for (; end - p >= kLanes; p += kLanes) {
#pragma GCC unroll 8
        for (int k = 0; k < kLanes; ++k) {
            const std::uint32_t bits = p[k].m_Value;
            const float f = std::bit_cast<float>(bits);
            bad[k] |= (bits & kExponent) + kCarry;
            l[k] = std::min(l[k], f);
            h[k] = std::max(h[k], f);
        }
    }
    // Up to seven events are left over; they all go into lane 0.
    for (; p != end; ++p) {
        const std::uint32_t bits = p->m_Value;
        const float f = std::bit_cast<float>(bits);
        bad[0] |= (bits & kExponent) + kCarry;
        l[0] = std::min(l[0], f);
        h[0] = std::max(h[0], f);
    }
    std::uint32_t marks = 0;
    for (int k = 0; k < kLanes; ++k) {
        low = std::min(low, l[k]);
        high = std::max(high, h[k]);
        marks |= bad[k];
    }
    // On false, low and high may already hold an infinity, so the caller has to throw them away.
    return (marks & 0x80000000u) == 0;
}

phm::QPersistence* constructAnalog() { return new ComponentAnalog; }
phm::QPersistence* constructLogic() { return new ComponentLogic; }
IPersistence* factoryAnalog() { return new ComponentAnalog; }
IPersistence* factoryLogic() { return new ComponentLogic; }

const phm::QPersistenceClassFactory kAnalogFactory{QByteArrayLiteral("ComponentAnalog"), 1, &constructAnalog};
const phm::QPersistenceClassFactory kLogicFactory{QByteArrayLiteral("ComponentLogic"), 1, &constructLogic};
CRTFactory g_analogRt{"ComponentAnalog", 5, &factoryAnalog};
CRTFactory g_logicRt{"ComponentLogic", 5, &factoryLogic};
// Initialised after the two factories above, as variables of one file are initialised in the order
// of their definition. Moving these lines up would hand RegisterFactory an object that may not be
// constructed yet.
const CRTFactory& g_analogRegistered = RegisterFactory(g_analogRt);
const CRTFactory& g_logicRegistered = RegisterFactory(g_logicRt);

// The valueAt methods keep just these five bits of an event's state; the analog one takes zero in
// them as a history that stopped there.
constexpr unsigned char kCodeMask = 0x1F;
constexpr int kNotPlaced = Component::kUnplacedOffset;
// attachToGroup takes this colour as not chosen yet and replaces it, so a graph that has exactly
// this colour gets a default one when it joins a group.
const QColor kNotChosen(85, 170, 85);

// The time of columns left - 1 .. right + 1 of the group, the walk of one paint.
TimeUlvoRange paintRange(const Group* g, const QRect& rect)
{
    // One column more on either side lets a line that crosses the edge of the painted area be
    // drawn up to and past it.
    return g->rangeOfPixels(rect.left() - 1, rect.right() + 1);
}

QSize captionSize(const QString& text)
{
    return QFontMetrics(QGuiApplication::font()).size(Qt::TextSingleLine, text);
}

void drawVertexMarkers(QPainter* painter, VertexSource& vertices)
{
    // The curve has been drawn from the same source before, which leaves it at its end; without
    // the reset no marker would appear.
    vertices.reset();
    QPoint p;
    for (int kind = vertices.next(p); kind != 0; kind = vertices.next(p))
        if (kind == 1 || kind == 2)
            painter->drawEllipse(QRectF(p.x() - 2.5, p.y() - 2.5, 5, 5));
}

} // namespace

void registerGraphClasses()
{
    // The registry gets pointers to constants of this file, which live until the program ends. The
    // CRTFactory pair needs no such call, being registered when this file's variables are
    // initialised.
    phm::registerClassFactory(&kAnalogFactory);
    phm::registerClassFactory(&kLogicFactory);
}

// ---------------------------------------------------------------------------------------------
HistoryVertexEvents::HistoryVertexEvents(const Component& component, const TimeUlvoRange& range)
    : m_component(component), m_container(component.history()->vectors()), m_range(range)
{
    const DescribeParameter& d = component.describe();
    // 1 stands for analog, 2 for discrete and 0 for a parameter of neither type, whose events all
    // read as 0.0.
    m_valueKind = d.isNull() ? 0 : (d.isAnalog() ? 1 : (d.isDiscrete() ? 2 : 0));
    rewind();
}

double HistoryVertexEvents::valueOf(const CValueEvent& e) const
{
    // As Component::eventValue, with the parameter's type looked up once per walk.
    if (m_valueKind == 1) {
        const float v = e.GetFloat();
        return std::isfinite(v) ? static_cast<double>(v) : 0.0;
    }
    // A double holds every unsigned 32-bit number exactly, so large discrete values lose nothing
    // here.
    return m_valueKind == 2 ? static_cast<double>(std::uint32_t{e.m_Value}) : 0.0;
}

void HistoryVertexEvents::rewind()
{
    // Each early return below leaves this cleared state, which is an empty walk; the position is
    // filled in at the end, once the vector that holds the first event is known.
    m_event = m_eof = m_stop = nullptr;
    m_ordered = false;
    m_segment = 1;
    const VectorContainer::Map& map = m_container.vectorMap();
    m_entry = map.constEnd();
    // As VectorEnumerator::rewind: nothing unless the history and the range overlap; then from
    // the last event before the range to the first one after it.
    if (!m_container.overlaps(m_range))
        return;
    const VectorContainer::Iterator begin(m_container, CTimeUlvo(m_range.start().value()), VectorContainer::LeftBound);
    const VectorContainer::Iterator end(m_container, CTimeUlvo(m_range.stop().value()), VectorContainer::RightBound);
    const CValueEvent* first = begin.value();
    if (!first || first == end.value())
        return;
    // The vector that holds the first event: keyed by its first event's time, so at or before
    // the event's time (searched from there, then everywhere for a vector out of time order).
    const std::less<const CValueEvent*> before;
    // The events compared may belong to different arrays, where a plain < on pointers has no
    // specified result; std::less gives a total order.
    auto holds = [&](VectorContainer::Map::const_iterator it) {
        const VectorEventPtr& v = it.value();
        return v && v->Count() > 0 && !before(first, v->Vector()) && before(first, v->Vector() + v->Count());
    };
    // With vectors keyed 100, 200 and 300 and a first event at 250, upperBound finds 300 and one
    // step back gives 200, the vector expected to hold it. If that one does not, the search goes
    // on toward the start.
    auto it = map.upperBound(first->m_Time.m_Ticks);
    while (it != map.constBegin()) {
        --it;
        if (holds(it))
            break;
    }
    // The iterator can be dereferenced here: an event was found, so the map is not empty, and an
    // upperBound at the map's end has been stepped back at least once.
    if (!holds(it)) {
        for (it = map.constBegin(); it != map.constEnd() && !holds(it); ++it) {
        }
        if (it == map.constEnd())
            return;
    }
    m_entry = it;
    m_event = first;
    m_eof = it.value()->Vector() + it.value()->Count();
    m_ordered = m_container.isInTimeOrder(it.value().data());
    // The stop event is exclusive: the walk ends before it. It may lie in a later vector than the
    // first event, so foldColumn checks whether it falls into the current one.
    m_stop = end.value();
}

// Needs a current event. Past the end of a vector it goes on to the next one that has events,
// skipping null and empty ones, and looks up again whether that vector is in time order; after the
// last vector the position becomes null.
void HistoryVertexEvents::step()
{
    if (++m_event != m_eof)
        return;
    const VectorContainer::Map& map = m_container.vectorMap();
    for (++m_entry; m_entry != map.constEnd(); ++m_entry) {
        const VectorEventPtr& v = m_entry.value();
        if (v && v->Count() > 0) {
            m_event = v->Vector();
            m_eof = m_event + v->Count();
            m_ordered = m_container.isInTimeOrder(v.data());
            return;
        }
    }
    m_event = m_eof = nullptr;
    m_ordered = false;
}

// Finds the end of the column's run by bisection, so the vector must be in time order from m_event
// up to limit. Clamping keeps that order, because it never puts a later time before an earlier
// one.
const CValueEvent* HistoryVertexEvents::searchRun(const CValueEvent* limit, qint64 hi, qint64 now) const
{
    auto below = [hi, now](const CValueEvent& e) { return std::clamp<qint64>(LONGLONG(e.m_Time), 0, now) < hi; };
    // Galloping first: a narrow column holds an event or two, a wide one thousands.
    const CValueEvent* from = m_event;
    std::ptrdiff_t span = 1;
    // With ten events below hi and plenty after them, the probes hit indexes 0, 2 and 6, then fail
    // at 14. That leaves 7 to 14 to bisect, and the answer is index 10, the first event not below.
    while (limit - from > span && below(from[span - 1])) {
        from += span;
        span *= 2;
    }
    const CValueEvent* to = limit - from > span ? from + span : limit;
    return std::partition_point(from, to, below);
}

int HistoryVertexEvents::take(const CValueEvent*& out)
{
    if (atEnd())
        return 0;
    out = m_event;
    step();
    // The kind of an event depends on the one before it: 1 when that had state code 0 or there was
    // none, so a new piece of line begins, and 2 when the line goes on. The event's own state
    // decides the kind of the next.
    const int answer = m_segment;
    m_segment = out->m_State.Code() != 0 ? 2 : 1;
    return answer;
}

int HistoryVertexEvents::next(double& x, double& value)
{
    const CValueEvent* e = nullptr;
    const int kind = take(e);
    if (kind == 0 || !e)
        return 0;
    x = m_component.xOfEvent(*e);
    value = valueOf(*e);
    return kind;
}

// Takes in the events that fall into the same pixel column as columnX, widening min and max and
// moving last on. The answer is the kind of the first event of another column, with its x and
// value filled in. That event is already consumed, so the caller must use it. At the end of the
// walk the answer is 0 and x and value stay untouched.
int HistoryVertexEvents::foldColumn(double columnX, double& last, double& min, double& max, double& x, double& value)
{
    const Group* g = m_component.group();
    if (!g)
        return VertexEventSource::foldColumn(columnX, last, min, max, x, value);
    // The times (clamped to [0, now]) whose column, cut toward zero, is c.
    const qint64 s = std::max<qint64>(1, g->scaleTime());
    const qint64 origin = g->origin().value();
    const qint64 now = std::max<qint64>(0, m_component.now().value());
    const qint64 c = static_cast<qint64>(columnX);
    qint64 lo = std::numeric_limits<qint64>::min();
    qint64 hi = std::numeric_limits<qint64>::max();
    // With origin 0 and 10 ticks a column, column 3 gives lo = 30 and hi = 39, so times 31 to 38
    // are surely inside and 30 and 39 are checked exactly later. Column -3 gives -39 and -30.
    // Column 0 gives -9 and 9, as cutting toward zero sends both sides of the origin there. From
    // column 131072 outward, either way, the outer side stays open and takes everything beyond.
    if (c > -131072)
        lo = origin + (c > 0 ? c * s : (c - 1) * s + 1);
    if (c < 131072)
        hi = origin + (c < 0 ? c * s : (c + 1) * s - 1);
    double lastValue = last, lowest = min, highest = max;
    const std::less<const CValueEvent*> before;
    int kind = 0;
    for (;;) {
        // The events strictly inside the column that lie side by side in this vector, in one
        // loop: only their values and the state of the last one matter.
        if (!atEnd()) {
            // The run may not leave the current array: it ends at the stop event when that lies in
            // this vector, otherwise at the vector's end.
            const CValueEvent* limit = m_stop && !before(m_stop, m_event) && before(m_stop, m_eof) ? m_stop : m_eof;
            const CValueEvent* p = m_event;
            const CValueEvent* folded = nullptr;
            if (m_ordered) {
                // In time order: the run ends where the first time at or past the column's end
                // lies, and every event before it is inside when the first one is.
                const qint64 t0 = std::clamp<qint64>(LONGLONG(p->m_Time), 0, now);
                // When the first event is not inside, the run is empty and the event goes to the
                // exact check further down.
                const CValueEvent* run = t0 > lo && t0 < hi ? searchRun(limit, hi, now) : p;
                if (m_valueKind == 1 && run != p) {
                    float lowF = std::numeric_limits<float>::infinity(), highF = -lowF;
                    // When a value is not finite, lowF and highF are dropped and p stays put, so
                    // the loop below goes over the whole run again with valueOf, which counts such
                    // a value as 0.
                    if (foldFloats(p, run, lowF, highF)) {
                        lowest = std::min(lowest, static_cast<double>(lowF));
                        highest = std::max(highest, static_cast<double>(highF));
                        lastValue = static_cast<double>(run[-1].GetFloat());
                        p = run;
                    }
                }
                // A value that is not a number, or a discrete parameter: one by one.
                for (; p != run; ++p) {
                    const double v = valueOf(*p);
                    lastValue = v;
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                }
            } else if (m_valueKind == 1) {
                // Eight at a time without a branch while all of them lie inside and are numbers
                // (a wide column holds thousands); the rest one by one.
                // (Times are clamped to [0, now]: in a column wholly inside that, a time is
                // inside the column exactly when its clamped one is.)
                const bool unclamped = lo >= 0 && hi <= now;
                float lowF = std::numeric_limits<float>::infinity(), highF = -lowF;
                for (; unclamped && limit - p >= 8; p += 8) {
                    bool all = true;
                    // The block works on copies, so a block that fails the test leaves lowF and
                    // highF as they were.
                    float l = lowF, h = highF;
                    for (int k = 0; k < 8; ++k) {
                        const qint64 t = LONGLONG(p[k].m_Time);
                        const float f = p[k].GetFloat();
                        // The single & is deliberate: && would bring branches back into the loop.
                        // The comparison with FLT_MAX is false for infinities and for NaN alike.
                        all &= (t > lo) & (t < hi) & (std::fabs(f) <= FLT_MAX);
                        l = std::min(l, f);
                        h = std::max(h, f);
                    }
                    // A failed block is not lost: p has not moved, so its events are gone through
                    // one by one below, up to the first that lies outside.
                    if (!all)
                        break;
                    lowF = l;
                    highF = h;
                    lastValue = static_cast<double>(p[7].GetFloat());
                }
                // False just when no block was accepted, as the limits then are still infinity and
                // minus infinity.
                if (lowF <= highF) {
                    lowest = std::min(lowest, static_cast<double>(lowF));
                    highest = std::max(highest, static_cast<double>(highF));
                }
                for (; p != limit; ++p) {
                    const qint64 t = std::clamp<qint64>(LONGLONG(p->m_Time), 0, now);
                    if (t <= lo || t >= hi)
                        break;
                    const float f = p->GetFloat();
                    const double v = std::isfinite(f) ? static_cast<double>(f) : 0.0;
                    lastValue = v;
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                }
            } else {
                for (; p != limit; ++p) {
                    const qint64 t = std::clamp<qint64>(LONGLONG(p->m_Time), 0, now);
                    if (t <= lo || t >= hi)
                        break;
                    const double v = valueOf(*p);
                    lastValue = v;
                    lowest = std::min(lowest, v);
                    highest = std::max(highest, v);
                }
            }
            // The run bypassed take(), so the kind of the following event has to be set here from
            // the state of the last event folded.
            if (p != m_event) {
                folded = p - 1;
                m_segment = folded->m_State.Code() != 0 ? 2 : 1;
                // On to the event after the run: the vector's end moves into the next vector.
                m_event = p - 1;
                step();
            }
        }
        const CValueEvent* e = nullptr;
        // One event is taken in each round even when the run was empty, so the loop always moves
        // on. It may be the first of the next vector and still lie in this column; it is then
        // folded and the loop starts again.
        kind = take(e);
        if (kind == 0 || !e) {
            kind = 0;
            break;
        }
        const qint64 t = std::clamp<qint64>(LONGLONG(e->m_Time), 0, now);
        const double v = valueOf(*e);
        // A bound itself is left to the exact column of xOfEvent.
        const bool inside = t > lo && t < hi;
        if (!inside) {
            const double ex = m_component.xOfEvent(*e);
            if (!fuzzyEqual(ex, columnX)) {
                x = ex;
                value = v;
                break;
            }
        }
        lastValue = v;
        lowest = std::min(lowest, v);
        highest = std::max(highest, v);
    }
    // Written on both ways out of the loop, so what was folded before the history ended is not
    // lost.
    last = lastValue;
    min = lowest;
    max = highest;
    return kind;
}

// ---------------------------------------------------------------------------------------------
ComponentAnalog::ComponentAnalog(const GID_Par& gid) : ComponentOfKind(gid)
{
    valueSource().setPreferType(DescribeParameter::Type::Analog);
}

const phm::QPersistenceClassFactory& ComponentAnalog::factory() { return kAnalogFactory; }
const CRTFactory& ComponentAnalog::rtFactory() { return g_analogRegistered; }

// Finds the last event at or before the time and the first one after it, and interpolates between
// them. The enumerator has to deliver events in time order, as the loop stops at the first later
// one.
CValueEvent ComponentAnalog::valueAt(const CTimeUlvo& time) const
{
    // Value 0 and state 0 at the asked time: the answer without a history or before its first
    // event.
    CValueEvent result(LONGLONG(time), 0, 0);
    if (!history())
        return result;
    const LONGLONG t = LONGLONG(time);
    VectorEnumerator e(history()->vectors(), time);
    const CValueEvent* ev = nullptr;
    const CValueEvent* previous = nullptr;
    const CValueEvent* next = nullptr;
    while (e.event(ev) != 0 && ev) {
        if (LONGLONG(ev->m_Time) <= t) {
            previous = ev;
        } else {
            next = ev;
            break;
        }
    }
    if (!previous)
        return result;
    const bool stopped = (static_cast<unsigned char>(previous->m_State) & kCodeMask) == 0;
    if (!next || LONGLONG(next->m_Time) == LONGLONG(previous->m_Time) || stopped) {
        // Nothing after it: the last value holds (no interpolation over a zero span). After an
        // event without a value (the history stopped there, a source that failed) nothing is
        // known until the next event: its value without a state, never a line to the next one.
        result.SetFloat(previous->GetFloat());
        result.m_State = CStateObject(static_cast<unsigned char>(previous->m_State) & kCodeMask);
    } else {
        CVectorEvent::CreateLinearEvent(*previous, *next, result, describe().ptr());
    }
    // Done last, since it works on the finished value, be it held or interpolated.
    if (!describe().isNull())
        describe().ptr()->DefineState(result);
    return result;
}

void ComponentAnalog::attachToGroup(Group* group)
{
    Component::attachToGroup(group);
    if (verticalOffset() == kNotPlaced)
        setVerticalOffset(0);
    if (color() == kNotChosen && group)
        setColor(defaultGraphColor(group->components().selectAnalog(false).size()));
    if (!describe().isNull() && describe().isAnalog()) {
        const PropertyAnalogParameter p = describe().propertyAnalog();
        // Until updateValueRange has looked at the events, the parameter's configured viewport
        // serves as the data limits.
        m_dataMin = static_cast<float>(p.minViewport());
        m_dataMax = static_cast<float>(p.maxViewport());
    }
}

// Answers whether the limits of the values in the range moved. They do not scale the curve:
// yOfValue works from the parameter's viewport.
bool ComponentAnalog::updateValueRange(const TimeUlvoRange& range)
{
    if (!history())
        return false;
    float lo = FLT_MAX, hi = -FLT_MAX;
    VectorEnumerator e(history()->vectors(), range);
    e.rewind();
    const CValueEvent* ev = nullptr;
    while (e.event(ev) != 0 && ev) {
        const float v = ev->GetFloat();
        if (std::isnan(v))
            continue;
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    bool changed = false;
    // The tolerance is absolute: a move from 0 to 0.0000001 does not count as a change, one from 0
    // to 0.001 does.
    if (std::abs(hi - m_dataMax) > 1.1920929e-7f) {
        m_dataMax = hi;
        changed = true;
    }
    if (std::abs(lo - m_dataMin) > 1.1920929e-7f) {
        m_dataMin = lo;
        changed = true;
    }
    return changed;
}

int ComponentAnalog::yOfEvent(const CValueEvent& event) const { return yOfValue(static_cast<double>(event.GetFloat())); }

int ComponentAnalog::yOfValue(const double& value) const
{
    if (describe().isNull() || !describe().isAnalog())
        return 0;
    const PropertyAnalogParameter p = describe().propertyAnalog();
    return analogUnits(value, static_cast<float>(p.minViewport()), static_cast<float>(p.maxViewport()));
}

QRect ComponentAnalog::captionRect(int index) const
{
    const QSize size = captionSize(captionWithDownload());
    // Captions are stacked from the top: with a text 15 pixels high, index 0 lies at y 0, index 1
    // at 20 and index 2 at 40.
    return QRect(QPoint(5, index * (size.height() + 5)), size);
}

bool ComponentAnalog::captionContains(const QPoint& p) const
{
    if (!isVisible() || !group())
        return false;
    // The index must come from the same selection as in draw(), or clicks would land on another
    // graph's caption.
    const int index = group()->components().selectAnalog(true).indexOfComponent(this);
    return captionRect(index).contains(p);
}

int ComponentAnalog::bandHeight() const
{
    if (!group())
        return 0;
    const int n = group()->components().selectLogic(true).size();
    // With a view 300 high, a font height of 15, a line height of 20 and three logic graphs, the
    // lanes take 15 + 3 * 20 = 75 and leave a band of 225. Without logic graphs the band is the
    // whole view.
    const int lanes = n > 0 ? QFontMetrics(QGuiApplication::font()).height() + n * textLineHeight() : 0;
    return std::max(0, group()->viewSize().height() - lanes);
}

void ComponentAnalog::draw(QPainter* painter, const QRect& rect, int)
{
    if (!group() || !history())
        return;
    const int index = group()->components().selectAnalog(true).indexOfComponent(this);
    const QString text = captionWithDownload();
    // captionRect knows nothing of scrolling; adding the group's pixel offset places the caption
    // in the painter's coordinates.
    const QRect caption = captionRect(index).translated(group()->pixelOffset(), 0).adjusted(-1, -1, 1, 1);

    painter->save();
    // Replaces the transform by its horizontal shift alone, dropping vertical shift and scaling,
    // so that rows count downward from the top of the view, as the caption and the clip below
    // expect.
    painter->setTransform(QTransform::fromTranslate(painter->transform().dx(), 0));
    if (isHighlighted()) {
        QColor tint = color();
        tint.setAlphaF(0.4);
        painter->fillRect(caption, tint);
    }
    painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

    HistoryVertexEvents events(*this, paintRange(group(), rect));
    const int band = bandHeight();
    // Two steps: yOfValue turns the value into units of the parameter's viewport, analogRow turns
    // these into a row of the band.
    EventSimplifer vertices(events, [this, band](double v) { return analogRow(yOfValue(v), band); });
    painter->setBrush(Qt::NoBrush);
    painter->setClipRect(QRect(rect.left() - 1, 0, rect.width() + 2, band), Qt::IntersectClip);
    drawPolylines(painter, vertices);
    if (showVertex()) {
        painter->setBrush(color());
        drawVertexMarkers(painter, vertices);
    }
    painter->restore();
}

// ---------------------------------------------------------------------------------------------
ComponentLogic::ComponentLogic(const GID_Par& gid) : ComponentOfKind(gid)
{
    valueSource().setPreferType(DescribeParameter::Type::Discrete);
}

const phm::QPersistenceClassFactory& ComponentLogic::factory() { return kLogicFactory; }
const CRTFactory& ComponentLogic::rtFactory() { return g_logicRegistered; }

// A discrete value holds until the next event, so this is the last event at or before the time,
// never a mix of two.
CValueEvent ComponentLogic::valueAt(const CTimeUlvo& time) const
{
    CValueEvent result(LONGLONG(time), 0, 0);
    // Except in follow mode, a time later than the system clock has no value yet, even though an
    // earlier event exists.
    const bool follows = model() && model()->mode() == Model::kFollowMode;
    if (!follows && LONGLONG(time) > TimeUlvo::systemTime().value())
        return result;
    if (!history())
        return result;
    VectorEnumerator e(history()->vectors(), time);
    const CValueEvent* ev = nullptr;
    const CValueEvent* last = nullptr;
    while (e.event(ev) != 0 && ev) {
        if (LONGLONG(ev->m_Time) > LONGLONG(time))
            break;
        last = ev;
    }
    if (last) {
        result.m_Value = std::uint32_t{last->m_Value};
        result.m_State = CStateObject(static_cast<unsigned char>(last->m_State) & kCodeMask);
    }
    return result;
}

void ComponentLogic::attachToGroup(Group* group)
{
    Component::attachToGroup(group);
    if (color() == kNotChosen && group)
        setColor(defaultGraphColor(group->components().selectLogic(false).size()));
}

bool ComponentLogic::updateValueRange(const TimeUlvoRange& range)
{
    if (!isVisible() || !history())
        return false;
    // Starting at 1 keeps m_maxValue from becoming 0, the divisor in yOfValue, and lets a signal
    // of 0 and 1 use the full height.
    uint hi = 1;
    VectorEnumerator e(history()->vectors(), range);
    e.rewind();
    const CValueEvent* ev = nullptr;
    while (e.event(ev) != 0 && ev)
        hi = std::max<uint>(hi, std::uint32_t{ev->m_Value});
    if (hi == m_maxValue)
        return false;
    m_maxValue = hi;
    return true;
}

int ComponentLogic::yOfEvent(const CValueEvent& event) const
{
    return yOfValue(static_cast<double>(std::uint32_t{event.m_Value}));
}

int ComponentLogic::yOfValue(const double& value) const
{
    if (describe().isNull() || !describe().isDiscrete())
        return 0;
    // The largest value is drawn 10 units high: with a maximum of 4, the value 2 gives 10 * 2 / 4
    // = 5.
    return roundPixels(10.0 * value / static_cast<double>(std::max<uint>(1, m_maxValue)));
}

bool ComponentLogic::captionContains(const QPoint& p) const
{
    if (!isVisible())
        return false;
    const int fontHeight = QFontMetrics(QGuiApplication::font()).height();
    // A cheap test on the height comes before the text is measured: with an offset of 40 and a
    // font height of 15, a y outside 45 to 70 is refused at once.
    if (p.y() < verticalOffset() + 5 || p.y() > verticalOffset() + fontHeight + 15)
        return false;
    return QRect(QPoint(5, verticalOffset() + 5), captionSize(captionWithDownload())).contains(p);
}

// Bit 1 of flags draws the step line and bit 2 the filled area; they are independent, and the
// caption, base line and highlight are drawn whatever the flags are.
void ComponentLogic::draw(QPainter* painter, const QRect& rect, int flags)
{
    if (!group() || !history())
        return;
    painter->save();
    // The lane's y axis points up, which would put the text upside down; it is flipped back for
    // the caption, so -5 here is 5 in the lane.
    painter->scale(1, -1);
    painter->drawText(QPoint(group()->pixelOffset() + 5, -5), captionWithDownload());
    painter->restore();

    const QFontMetrics metrics(painter->font());
    painter->save();
    // Moves the zero line of the curve clear of the caption. The highlight at the end is drawn
    // after the matching restore and so counts from the lane's own origin.
    painter->translate(0, metrics.ascent() + 5);
    {
        // The inner save and restore confine the faint pen to the base line; the step line below
        // uses the pen the painter came with.
        painter->save();
        QColor base = color();
        base.setAlphaF(0.15);
        painter->setPen(base);
        painter->drawLine(rect.left(), 0, rect.right(), 0);
        painter->restore();
    }
    HistoryVertexEvents events(*this, paintRange(group(), rect));
    EventSimplifer vertices(events, [this](double v) { return yOfValue(v); });
    VertexStepperGenerator steps(vertices);
    if (flags & 2) {
        painter->setRenderHint(QPainter::Antialiasing, false);
        QColor area = color();
        area.setAlphaF(0.25);
        painter->fillPath(stepAreaPath(steps), QBrush(area));
    }
    if (flags & 1) {
        painter->setBrush(Qt::NoBrush);
        painter->setRenderHint(QPainter::Antialiasing, false);
        // Filling the area has used up the steps, so they must be rewound for the line.
        steps.reset();
        painter->drawPath(polylinePath(steps));
    }
    if (showVertex()) {
        painter->setPen(color());
        painter->setBrush(model() ? model()->palette()[0] : QColor(Qt::white));
        painter->setRenderHint(QPainter::Antialiasing, true);
        drawVertexMarkers(painter, vertices);
    }
    painter->restore();
    if (isHighlighted()) {
        QColor band = color();
        band.setAlphaF(0.2);
        const int h = metrics.height();
        // With a font height of 15 the band runs from -20 over 35 units to 15. It is painted last,
        // so its translucent colour tints the curve as well.
        painter->fillRect(QRect(rect.left(), -h - 5, rect.width(), h + 20), band);
    }
}

// ---------------------------------------------------------------------------------------------
int showPropertyParameter(Component* c, QWidget* parent)
{
    if (!c)
        return 0;
    // The loader writes the debug line saying why it failed.
    PropertyParameterInterface* explorer = PropertyParameterPlugin::load();
    if (!explorer) {
        // A missing plugin is reported to the user and answered with 0, as a null component is,
        // though that one gives no message.
        win::messageBoxOver(parent, QCoreApplication::translate("trendscope::Component", "Can't create property parameter dialog"),
                       QCoreApplication::translate("trendscope::Component", "Error"), MB_OK | MB_ICONERROR);
        return 0;
    }
    explorer->showProperty(c->describe(), parent);
    return 1;
}

// The caller owns the new graph. Null comes back for a record without a parameter or of a type
// that is neither analog nor discrete.
Component* createComponent(const DescribeParameter& record)
{
    if (!record.ptr())
        return nullptr;
    if (record.isAnalog())
        return new ComponentAnalog(record.gid());
    if (record.isDiscrete())
        return new ComponentLogic(record.gid());
    return nullptr;
}

Component* checkKindOfRead(Component* c)
{
    // Objects of other classes, and null, pass through unchanged; the exchange below knows just
    // these two kinds.
    if (dynamic_cast<ComponentAnalog*>(c) || dynamic_cast<ComponentLogic*>(c))
        return checkComponentKind(c);
    return c;
}

// Takes over c and returns the graph to use instead: c itself when its kind fits its parameter, a
// new graph of the other kind when it does not, or null. After the call the caller must go on with
// the answer alone, as c may be gone.
Component* checkComponentKind(Component* c)
{
    if (!c)
        return nullptr;
    DescribeParameter record = c->gid().isEmpty() ? DescribeParameter() : DescribeParameter::find(c->gid());
    // A parameter that is not found gets the null record of the graph's own kind, so that a graph
    // is not exchanged merely because its parameter is unknown.
    if (record.isNull())
        record = c->kind() == Component::Kind::Analog ? DescribeParameter::getNullAnalogDescribe()
                                                      : DescribeParameter::getNullDiscreteDescribe();
    const bool analog = record.ptr() && record.isAnalog();
    const bool discrete = record.ptr() && record.isDiscrete();
    if ((c->kind() == Component::Kind::Analog && analog) || (c->kind() == Component::Kind::Logic && discrete))
        return c;
    Component* fresh = nullptr;
    if (analog)
        fresh = new ComponentAnalog(record.gid());
    else if (discrete)
        fresh = new ComponentLogic(record.gid());
    if (!fresh) {
        ComponentPtr drop(c);
        return nullptr;
    }
    // An analog graph whose parameter is now discrete arrives here with a fresh ComponentLogic,
    // which takes over identity, look and place. A new setting that has to survive the exchange
    // must be copied here too.
    fresh->setGID(c->gid());
    fresh->setColor(c->color());
    fresh->setVisible(c->isVisible());
    fresh->setAttributeName(c->attributeName());
    fresh->setNameCustom(c->nameCustom());
    fresh->setVerticalOffset(c->verticalOffset());
    fresh->setShowVertex(c->showVertex());
    // Given up after the copying, since the lines above still read from c.
    ComponentPtr drop(c);
    return fresh;
}

} // namespace trendscope
