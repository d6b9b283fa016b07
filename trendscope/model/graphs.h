#pragma once
// The two kinds of graph: analog parameters (a polyline over the parameter's viewport) and
// discrete ones (a step line in a lane of ten pixels), the factory that picks the kind for a
// parameter and the check that mends a stored graph whose parameter changed its kind.
//
// Drawing walks the graph's history over the painted columns (plus one on each side) and
// reduces every pixel column to at most four vertices (vertices.h).
//
// Analog drawing: the graph's units 0 .. 10000 span the rows of the view above the logic lanes,
// 10000 at the top; rows outside are clipped. It draws in the view's pixel rows whatever the
// painter's vertical transform, keeping only its horizontal translation (as the captions do).
#include "trendscope/model/component.h"
#include "trendscope/model/vertices.h"

#ifndef Q_MOC_RUN
#include "core/plugin/values/vectorcontainer.h"
#endif

class QWidget;

namespace trendscope {

// The events of a graph's history over a time range, as the simplifier reads them: x is the
// graph's column, the value is the graph's value of the event. The walk is VectorEnumerator's
// (the last event before the range to the first after it, with its segment kinds), made over the
// history's vectors directly so that a column's events, which lie side by side in one vector,
// are folded in one tight loop.
class HistoryVertexEvents : public VertexEventSource {
public:
    HistoryVertexEvents(const Component& component, const TimeUlvoRange& range);
    int next(double& x, double& value) override;
    void rewind() override;
    // Events strictly inside the column's time bounds join it without their column being
    // computed; those at a bound are placed as xOfEvent places them.
    int foldColumn(double columnX, double& last, double& min, double& max, double& x, double& value) override;

private:
    double valueOf(const CValueEvent& e) const;
    // The next event of the walk and its segment kind (VectorEnumerator::event), or 0 at the end.
    int take(const CValueEvent*& out);
    // One event on: into the next non-empty vector at the end of one.
    void step();
    // The end of the run of events from m_event (before `limit`) whose clamped times lie below
    // `hi`, searched by time: only for a vector in time order.
    const CValueEvent* searchRun(const CValueEvent* limit, qint64 hi, qint64 now) const;
    bool atEnd() const { return !m_event || m_event == m_stop; }

    const Component& m_component;
    const VectorContainer& m_container;
    TimeUlvoRange m_range;
    VectorContainer::Map::const_iterator m_entry;
    const CValueEvent* m_event = nullptr; // the next event to give, null at the end
    const CValueEvent* m_eof = nullptr;   // one past the last event of m_entry's vector
    const CValueEvent* m_stop = nullptr;  // where the walk ends (null: at the end of the history)
    bool m_ordered = false;               // m_entry's vector was found in time order
    int m_segment = 1;
    // What the parameter's type makes of an event's value: 0 nothing, 1 its float, 2 its integer.
    int m_valueKind = 0;
};

// What a kind of graph answers by its class alone: its kind and its classes in the stream
// registry and in the older archive's, which the kind's own factory() and rtFactory() give.
template <class Self, Component::Kind K>
class ComponentOfKind : public Component {
public:
    using Component::Component;

    Kind kind() const override { return K; }
    const phm::QPersistenceClassFactory& classFactory() const override { return Self::factory(); }
    const CRTFactory& GetRTFactory() const override { return Self::rtFactory(); }
};

class ComponentAnalog : public ComponentOfKind<ComponentAnalog, Component::Kind::Analog> {
    Q_OBJECT
public:
    explicit ComponentAnalog(const GID_Par& gid = GID_Par());
    static const phm::QPersistenceClassFactory& factory();
    static const CRTFactory& rtFactory();

    // Linear between the events around `time`; past the last event its value holds.
    CValueEvent valueAt(const CTimeUlvo& time) const override;
    void attachToGroup(Group* group) override;
    bool updateValueRange(const TimeUlvoRange& range) override;
    int yOfEvent(const CValueEvent& event) const override;
    // 0 .. 10000 over the viewport (mid-height for equal ends), saturated; 0 without a record.
    int yOfValue(const double& value) const override;
    bool captionContains(const QPoint& p) const override;
    double verticalUnits() const override { return 10000.0; }

    float dataMinimum() const { return m_dataMin; }
    float dataMaximum() const { return m_dataMax; }
    // The rows the units span: the view above the logic lanes.
    int bandHeight() const;

protected:
    void draw(QPainter* painter, const QRect& rect, int flags) override;

private:
    QRect captionRect(int index) const;
    float m_dataMin = 0;
    float m_dataMax = 0;
};

class ComponentLogic : public ComponentOfKind<ComponentLogic, Component::Kind::Logic> {
    Q_OBJECT
public:
    explicit ComponentLogic(const GID_Par& gid = GID_Par());
    static const phm::QPersistenceClassFactory& factory();
    static const CRTFactory& rtFactory();

    // The last event at or before `time`; nothing for a future time unless the model follows.
    CValueEvent valueAt(const CTimeUlvo& time) const override;
    void attachToGroup(Group* group) override;
    bool updateValueRange(const TimeUlvoRange& range) override;
    int yOfEvent(const CValueEvent& event) const override;
    // 0 .. 10 over 0 .. the maximum value.
    int yOfValue(const double& value) const override;
    bool captionContains(const QPoint& p) const override;
    double verticalUnits() const override { return 10.0; }
    // Its vertex markers are the one thing a view draws antialiased.
    bool isDrawnSmoothed() const override { return showVertex(); }

    uint maximumValue() const { return m_maxValue; }

protected:
    // The painter arrives with y growing upward, translated to the lane.
    void draw(QPainter* painter, const QRect& rect, int flags) override;

private:
    uint m_maxValue = 1;
};

// A new graph of the record's kind (analog or discrete), else null.
Component* createComponent(const DescribeParameter& record);
// After reading: the graph itself when its kind fits its parameter, a new graph of the right kind
// with its look copied (the old one deleted), or null (deleted) for a parameter of neither kind.
Component* checkComponentKind(Component* c);
// checkComponentKind for the two kinds; any other graph class is kept as it is.
Component* checkKindOfRead(Component* c);
// Asks the explorer to show the property dialog of the graph's parameter over `parent`: 1 when it
// took the request; 0 after an error box when its plug-in cannot be had (or without a graph).
int showPropertyParameter(Component* c, QWidget* parent = nullptr);
// Registers both kinds in the stream registry (idempotent); the archive registry is filled when
// the library loads.
void registerGraphClasses();

} // namespace trendscope
