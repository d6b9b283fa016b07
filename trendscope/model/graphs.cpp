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

#include <cfloat>
#include <cmath>
#include <limits>

namespace trendscope {

namespace {

phm::QPersistence* constructAnalog() { return new ComponentAnalog; }
phm::QPersistence* constructLogic() { return new ComponentLogic; }
IPersistence* factoryAnalog() { return new ComponentAnalog; }
IPersistence* factoryLogic() { return new ComponentLogic; }

const phm::QPersistenceClassFactory kAnalogFactory{QByteArrayLiteral("ComponentAnalog"), 1, &constructAnalog};
const phm::QPersistenceClassFactory kLogicFactory{QByteArrayLiteral("ComponentLogic"), 1, &constructLogic};
CRTFactory g_analogRt{"ComponentAnalog", 5, &factoryAnalog};
CRTFactory g_logicRt{"ComponentLogic", 5, &factoryLogic};
const CRTFactory& g_analogRegistered = RegisterFactory(g_analogRt);
const CRTFactory& g_logicRegistered = RegisterFactory(g_logicRt);

constexpr unsigned char kCodeMask = 0x1F;
constexpr int kNotPlaced = Component::kUnplacedOffset;
const QColor kNotChosen(85, 170, 85);

// The time of columns left - 1 .. right + 1 of the group, the walk of one paint.
TimeUlvoRange paintRange(const Group* g, const QRect& rect)
{
    return g->rangeOfPixels(rect.left() - 1, rect.right() + 1);
}

QSize captionSize(const QString& text)
{
    return QFontMetrics(QGuiApplication::font()).size(Qt::TextSingleLine, text);
}

void drawVertexMarkers(QPainter* painter, VertexSource& vertices)
{
    vertices.reset();
    QPoint p;
    for (int kind = vertices.next(p); kind != 0; kind = vertices.next(p))
        if (kind == 1 || kind == 2)
            painter->drawEllipse(QRectF(p.x() - 2.5, p.y() - 2.5, 5, 5));
}

} // namespace

void registerGraphClasses()
{
    phm::registerClassFactory(&kAnalogFactory);
    phm::registerClassFactory(&kLogicFactory);
}

// ---------------------------------------------------------------------------------------------
HistoryVertexEvents::HistoryVertexEvents(const Component& component, const TimeUlvoRange& range)
    : m_component(component), m_enumerator(component.history()->vectors(), range)
{
    const DescribeParameter& d = component.describe();
    m_valueKind = d.isNull() ? 0 : (d.isAnalog() ? 1 : (d.isDiscrete() ? 2 : 0));
}

double HistoryVertexEvents::valueOf(const CValueEvent& e) const
{
    // As Component::eventValue, with the parameter's type looked up once per walk.
    if (m_valueKind == 1) {
        const float v = e.GetFloat();
        return std::isfinite(v) ? static_cast<double>(v) : 0.0;
    }
    return m_valueKind == 2 ? static_cast<double>(std::uint32_t{e.m_Value}) : 0.0;
}

int HistoryVertexEvents::next(double& x, double& value)
{
    const CValueEvent* e = nullptr;
    const int kind = static_cast<int>(m_enumerator.event(e));
    if (kind == 0 || !e)
        return 0;
    x = m_component.xOfEvent(*e);
    value = valueOf(*e);
    return kind;
}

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
    if (c > -131072)
        lo = origin + (c > 0 ? c * s : (c - 1) * s + 1);
    if (c < 131072)
        hi = origin + (c < 0 ? c * s : (c + 1) * s - 1);
    double lastValue = last, lowest = min, highest = max;
    int kind = 0;
    for (;;) {
        const CValueEvent* e = nullptr;
        kind = static_cast<int>(m_enumerator.event(e));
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
    last = lastValue;
    min = lowest;
    max = highest;
    return kind;
}

void HistoryVertexEvents::rewind() { m_enumerator.rewind(); }

// ---------------------------------------------------------------------------------------------
ComponentAnalog::ComponentAnalog(const GID_Par& gid) : Component(gid)
{
    valueSource().setPreferType(DescribeParameter::Type::Analog);
}

const phm::QPersistenceClassFactory& ComponentAnalog::factory() { return kAnalogFactory; }
const CRTFactory& ComponentAnalog::rtFactory() { return g_analogRegistered; }

CValueEvent ComponentAnalog::valueAt(const CTimeUlvo& time) const
{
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
    if (!next || LONGLONG(next->m_Time) == LONGLONG(previous->m_Time)) {
        // Nothing after it: the last value holds (no interpolation over a zero span).
        result.SetFloat(previous->GetFloat());
        result.m_State = CStateObject(static_cast<unsigned char>(previous->m_State) & kCodeMask);
    } else {
        CVectorEvent::CreateLinearEvent(*previous, *next, result, describe().ptr());
    }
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
        m_dataMin = static_cast<float>(p.minViewport());
        m_dataMax = static_cast<float>(p.maxViewport());
    }
}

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
    return QRect(QPoint(5, index * (size.height() + 5)), size);
}

bool ComponentAnalog::captionContains(const QPoint& p) const
{
    if (!isVisible() || !group())
        return false;
    const int index = group()->components().selectAnalog(true).indexOfComponent(this);
    return captionRect(index).contains(p);
}

int ComponentAnalog::bandHeight() const
{
    if (!group())
        return 0;
    const int n = group()->components().selectLogic(true).size();
    const int lanes = n > 0 ? QFontMetrics(QGuiApplication::font()).height() + n * textLineHeight() : 0;
    return std::max(0, group()->viewSize().height() - lanes);
}

void ComponentAnalog::draw(QPainter* painter, const QRect& rect, int)
{
    if (!group() || !history())
        return;
    const int index = group()->components().selectAnalog(true).indexOfComponent(this);
    const QString text = captionWithDownload();
    const QRect caption = captionRect(index).translated(group()->pixelOffset(), 0).adjusted(-1, -1, 1, 1);

    painter->save();
    painter->setTransform(QTransform::fromTranslate(painter->transform().dx(), 0));
    if (isHighlighted()) {
        QColor tint = color();
        tint.setAlphaF(0.4);
        painter->fillRect(caption, tint);
    }
    painter->drawText(caption, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);

    HistoryVertexEvents events(*this, paintRange(group(), rect));
    const int band = bandHeight();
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
ComponentLogic::ComponentLogic(const GID_Par& gid) : Component(gid)
{
    valueSource().setPreferType(DescribeParameter::Type::Discrete);
}

const phm::QPersistenceClassFactory& ComponentLogic::factory() { return kLogicFactory; }
const CRTFactory& ComponentLogic::rtFactory() { return g_logicRegistered; }

CValueEvent ComponentLogic::valueAt(const CTimeUlvo& time) const
{
    CValueEvent result(LONGLONG(time), 0, 0);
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
    return roundPixels(10.0 * value / static_cast<double>(std::max<uint>(1, m_maxValue)));
}

bool ComponentLogic::captionContains(const QPoint& p) const
{
    if (!isVisible())
        return false;
    const int fontHeight = QFontMetrics(QGuiApplication::font()).height();
    if (p.y() < verticalOffset() + 5 || p.y() > verticalOffset() + fontHeight + 15)
        return false;
    return QRect(QPoint(5, verticalOffset() + 5), captionSize(captionWithDownload())).contains(p);
}

void ComponentLogic::draw(QPainter* painter, const QRect& rect, int flags)
{
    if (!group() || !history())
        return;
    painter->save();
    painter->scale(1, -1);
    painter->drawText(QPoint(group()->pixelOffset() + 5, -5), captionWithDownload());
    painter->restore();

    const QFontMetrics metrics(painter->font());
    painter->save();
    painter->translate(0, metrics.ascent() + 5);
    {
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
        win::messageBoxOver(parent, QCoreApplication::translate("trendscope::Component", "Can't create property parameter dialog"),
                       QCoreApplication::translate("trendscope::Component", "Error"), MB_OK | MB_ICONERROR);
        return 0;
    }
    explorer->showProperty(c->describe(), parent);
    return 1;
}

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
    if (dynamic_cast<ComponentAnalog*>(c) || dynamic_cast<ComponentLogic*>(c))
        return checkComponentKind(c);
    return c;
}

Component* checkComponentKind(Component* c)
{
    if (!c)
        return nullptr;
    DescribeParameter record = c->gid().isEmpty() ? DescribeParameter() : DescribeParameter::find(c->gid());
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
    fresh->setGID(c->gid());
    fresh->setColor(c->color());
    fresh->setVisible(c->isVisible());
    fresh->setAttributeName(c->attributeName());
    fresh->setNameCustom(c->nameCustom());
    fresh->setVerticalOffset(c->verticalOffset());
    fresh->setShowVertex(c->showVertex());
    ComponentPtr drop(c);
    return fresh;
}

} // namespace trendscope
