#pragma once
// A graph of an oscillograph group: the part every kind shares (its properties, its place in a
// group, the selection and highlight marks) and the vector graphs travel in.
//
// Life: detached after construction; attachToGroup (from the group) binds it to a group and the
// group's model; detachFromGroup lets go of both. An undone removal attaches the same object
// again. Held through SmartPtr; the count is plain (GUI thread only).
//
// The kinds (analog, logic) fill in what depends on the parameter: history, drawing and the
// caption; the history operations here do nothing until a kind has a history to hand them to.
#include "core/types/timeulvo.h"
#include "modelspace/phpersistence.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "tracing/mvc/refcount.h"
#include "trendscope/model/hotlabel.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

class QPainter;
class QPoint;
class QRect;

namespace trendscope {

class Group;
class Model;

// Persistence: each kind registers its class ("ComponentAnalog", "ComponentLogic") and writes
// its own fields; the vector below writes the envelopes.
class Component : public QObject, public CRefCountImpl<IRefCount>, public phm::QPersistence {
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QString nameCustom READ nameCustom WRITE setNameCustom NOTIFY nameCustomChanged)
    Q_PROPERTY(uint attributeName READ attributeName WRITE setAttributeName NOTIFY attributeNameChanged)
    Q_PROPERTY(bool showVertex READ showVertex WRITE setShowVertex NOTIFY showVertexChanged)
public:
    enum class Kind { Analog, Logic };
    // The vertical offset of a graph not placed yet.
    static constexpr int kUnplacedOffset = 657483;

    Component();
    ~Component() override;

    virtual Kind kind() const = 0;
    virtual QString captionText() const = 0;
    // Whether the caption drawn for this graph holds `p`.
    virtual bool captionContains(const QPoint& p) const { return false; }
    // Recomputes the value range over `range`; answers whether it changed.
    virtual bool updateValueRange(const TimeUlvoRange& range) { return false; }
    virtual void setHistoryRange(const TimeUlvoRange& range) {}
    virtual void refreshHistory(const TimeUlvoRange& range) {}
    virtual void clearHistoryOutside(const TimeUlvoRange& range) {}

    virtual void attachToGroup(Group* group);
    virtual void detachFromGroup();

    // Draws the graph translated by its vertical offset; nothing when invisible.
    void paint(QPainter* painter, const QRect& rect);

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);
    QColor color() const { return m_color; }
    void setColor(const QColor& color);
    QString nameCustom() const { return m_nameCustom; }
    void setNameCustom(const QString& name);
    uint attributeName() const { return m_attributeName; }
    void setAttributeName(uint mode);
    bool showVertex() const { return m_showVertex; }
    void setShowVertex(bool on);

    // The graph's hot labels; those older than ten days go when it joins a group.
    HotLabelContainer& hotLabels() { return m_hotLabels; }
    const HotLabelContainer& hotLabels() const { return m_hotLabels; }

    int verticalOffset() const { return m_verticalOffset; }
    void setVerticalOffset(int offset) { m_verticalOffset = offset; }
    Group* group() const { return m_group; }
    Model* model() const { return m_model; }

    // Set and cleared by the model's selection operations only.
    bool isSelected() const { return m_selected; }
    void setSelectedMark(bool selected) { m_selected = selected; }
    bool isHighlighted() const { return m_highlight; }
    // The flag becomes `on` and visible; a change is signalled here and by the model.
    void setHighlight(bool on);

signals:
    void visibleChanged(bool visible);
    void colorChanged();
    void nameCustomChanged();
    void attributeNameChanged();
    void showVertexChanged(bool on);
    void parameterDescribeChanged();
    void highlightChanged(bool on);
    void historyDownloadChanged(double fraction);

protected:
    // Draws the line (flag 1) and/or the area (flag 2).
    virtual void draw(QPainter* painter, const QRect& rect, int flags) = 0;

private:
    bool m_visible = true;
    QColor m_color{85, 170, 85};
    int m_verticalOffset = kUnplacedOffset;
    uint m_attributeName = 8;
    QString m_nameCustom;
    bool m_showVertex = false;
    Model* m_model = nullptr;
    Group* m_group = nullptr;
    bool m_selected = false;
    bool m_highlight = false;
    HotLabelContainer m_hotLabels;
};

using ComponentPtr = SmartPtr<Component>;

// Graphs in display order; each element holds one reference.
class ComponentVector : public QList<ComponentPtr> {
public:
    using QList<ComponentPtr>::QList;
    ComponentVector() = default;
    virtual ~ComponentVector() = default;

    ComponentVector selectAnalog(bool visibleOnly) const;
    ComponentVector selectLogic(bool visibleOnly) const;
    // Logic graphs before analog ones, each kind by caption (UTF-16 order).
    void sort();
    bool containsComponent(const Component* c) const;
    // A qint32 count and one object envelope per graph ("NullObject" for a null element).
    void store(QDataStream& out) const;
    // Appends the graphs read; an envelope of another class or "NullObject" is skipped. A
    // negative count, a count the bytes left cannot hold or any stream error ends the read with
    // the stream's status not Ok.
    void restore(QDataStream& in);
    // The older archive's form (loading only): a DWORD count and tagged objects; what is not a
    // graph is dropped. A failed archive ends the read.
    void Serialize(CArchPersist& ar);
    int indexOfComponent(const Component* c) const;
};

} // namespace trendscope
