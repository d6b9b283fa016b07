#pragma once
// What the oscilloscope model's tests share: one QGuiApplication for the whole program (under
// offscreen) with the application font pinned to DejaVu Sans, so that label widths and lane
// heights are the same on every machine; and a graph kind that draws a plain line so the group
// and the model can be driven without a parameter behind it.
#include "trendscope/model/component.h"
#include "trendscope/model/group.h"
#include "trendscope/model/vertices.h"

#include <gtest/gtest.h>

#include <QDataStream>
#include <QFont>
#include <QGuiApplication>
#ifdef TRENDSCOPE_TEST_WIDGETS
#include <QApplication>
#endif
#include <QPainter>
#include <QPoint>
#include <QRect>

#include <utility>
#include <vector>

namespace trendscope::fixture {

class FakeGraph : public Component {
public:
    FakeGraph(Kind kind, QString caption) : m_kind(kind), m_caption(std::move(caption)) {}
    // Stored under test names of their own: the caption and the colour.
    static phm::QPersistence* makeAnalog() { return new FakeGraph(Kind::Analog, {}); }
    static phm::QPersistence* makeLogic() { return new FakeGraph(Kind::Logic, {}); }
    static const phm::QPersistenceClassFactory& analogFactory()
    {
        static const phm::QPersistenceClassFactory f{QByteArrayLiteral("TestAnalogGraph"), 1, &makeAnalog};
        return f;
    }
    static const phm::QPersistenceClassFactory& logicFactory()
    {
        static const phm::QPersistenceClassFactory f{QByteArrayLiteral("TestLogicGraph"), 1, &makeLogic};
        return f;
    }
    static void registerClasses()
    {
        phm::registerClassFactory(&analogFactory());
        phm::registerClassFactory(&logicFactory());
    }
    const phm::QPersistenceClassFactory& classFactory() const override { return m_kind == Kind::Analog ? analogFactory() : logicFactory(); }
    void store(QDataStream& out) const override { out << m_caption << color(); }
    void restore(QDataStream& in, quint16) override
    {
        QColor c;
        if (!phm::persist::readString(in, m_caption))
            return;
        in >> c;
        setColor(c);
    }
    const CRTFactory& GetRTFactory() const override
    {
        static const CRTFactory f{"TestGraph", 1, nullptr};
        return f;
    }
    Kind kind() const override { return m_kind; }
    CValueEvent valueAt(const CTimeUlvo& time) const override { return CValueEvent(LONGLONG(time), 0, 0); }
    int yOfEvent(const CValueEvent&) const override { return 0; }
    int yOfValue(const double& v) const override { return static_cast<int>(v); }
    double verticalUnits() const override { return 10000.0; }
    QString captionText() const override { return m_caption; }
    bool captionContains(const QPoint& p) const override { return captionRect.contains(p); }
    void setHistoryRange(const TimeUlvoRange& range) override
    {
        ++historyRequests;
        lastHistory = range;
    }
    // An analog graph draws from the panel's top; a logic one gets its lane from the group.
    void attachToGroup(Group* group) override
    {
        Component::attachToGroup(group);
        if (m_kind == Kind::Analog && verticalOffset() == kUnplacedOffset)
            setVerticalOffset(0);
    }
    void clearHistoryOutside(const TimeUlvoRange& range) override { ++cleanings; }

    QRect captionRect;
    int historyRequests = 0;
    int cleanings = 0;
    TimeUlvoRange lastHistory;

protected:
    // A horizontal line across the view at row 5 of the graph's own band.
    void draw(QPainter* painter, const QRect& rect, int) override { painter->drawLine(rect.left(), 5, rect.right(), 5); }

private:
    Kind m_kind;
    QString m_caption;
};

inline QGuiApplication* app()
{
    static int argc = 1;
    static char name[] = "trendscope-test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* instance = [] {
#ifdef TRENDSCOPE_TEST_WIDGETS
        auto* a = new QApplication(argc, argv); // a program whose plug-ins make widgets
#else
        auto* a = new QGuiApplication(argc, argv);
#endif
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(9);
        QGuiApplication::setFont(font);
        FakeGraph::registerClasses();
        return a;
    }();
    return instance;
}

inline ComponentPtr analog(const QString& caption) { return ComponentPtr(new FakeGraph(Component::Kind::Analog, caption)); }
inline ComponentPtr logic(const QString& caption) { return ComponentPtr(new FakeGraph(Component::Kind::Logic, caption)); }

// Events for the simplifier from a list: column x, value and kind.
struct Event {
    double x;
    double value;
    int kind = 2;
};

class ListSource : public VertexEventSource {
public:
    explicit ListSource(std::vector<Event> events) : m_events(std::move(events)) {}
    int next(double& x, double& value) override
    {
        if (m_pos >= m_events.size())
            return 0;
        const Event& e = m_events[m_pos++];
        x = e.x;
        value = e.value;
        return e.kind;
    }
    void rewind() override { m_pos = 0; }

private:
    std::vector<Event> m_events;
    std::size_t m_pos = 0;
};

} // namespace trendscope::fixture
