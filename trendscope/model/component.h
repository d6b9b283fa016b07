#pragma once
// A graph of an oscillograph group: the part every kind shares (its properties, its place in a
// group, the selection and highlight marks) and the vector graphs travel in.
//
// Life: detached after construction; attachToGroup (from the group) binds it to a group and the
// group's model; detachFromGroup lets go of both. An undone removal attaches the same object
// again. Held through SmartPtr; the count is plain (GUI thread only).
//
// The graph owns its parameter's value source (bound to the GID given at construction) and, while
// attached, a history engine over it: live events, live vectors and history answers go into the
// engine, and those that fall into the group's displayed range ask the group to repaint it. The
// kinds (analog, logic) fill in what depends on the parameter type: value lookup, vertical
// scale and drawing.
#include "core/types/timeulvo.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "modelspace/phcomponent.h"
#endif
#include "modelspace/phpersistence.h"
#include "modelspace_mfc/persist/atlpersist.h"
#include "tracing/mvc/refcount.h"
#include "trendscope/model/hotlabel.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QString>

class HistoryEngine;
class QPainter;
class QPoint;
class QRect;

namespace trendscope {

class Group;
class Model;

// Persistence: each kind registers its class ("ComponentAnalog", "ComponentLogic") and writes
// its own fields; the vector below writes the envelopes.
class Component : public QObject, public CRefCountImpl<IRefCount>, public phm::QPersistence, public IPersistence {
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

    // An empty GID for graphs made by a class registry: reading gives them theirs.
    explicit Component(const GID_Par& gid = GID_Par());
    ~Component() override;

    virtual Kind kind() const = 0;
    // "<GID>." when the parameter is missing, then the name the name mode chooses (custom 16,
    // full 8, short 4).
    virtual QString captionText() const;
    // The caption and, while history is loading, " (загрузка N.N%)".
    QString captionWithDownload() const;
    // The event by the legacy formatter when it has a state and the parameter is known, else
    // "No data".
    QString valueText(const CValueEvent& event, const QString& format) const;
    // Plain: "full name (short name)". Rich: the parameter's card (folder, icon, names, the
    // thresholds and, for administrators of the space, its identifier and scale), or while
    // history loads the card's name lines and the share loaded. Kept until the next call.
    const QString& toolTip(bool rich = false);
    // Writes the history held to a unique text file (UTF-8) in the private temporary folder and
    // opens it with the desktop's program. Answers the file's path, empty when none was written.
    QString logHistory();
    // The opener of the history log (tests replace the desktop's); null restores it.
    static void setHistoryLogOpener(bool (*opener)(const QString& path));

    // The value at `time` by the kind's rule.
    virtual CValueEvent valueAt(const CTimeUlvo& time) const = 0;
    virtual int yOfEvent(const CValueEvent& event) const = 0;
    virtual int yOfValue(const double& value) const = 0;
    virtual double verticalUnits() const = 0;
    // Whether the caption drawn for this graph holds `p`.
    virtual bool captionContains(const QPoint& p) const { return false; }
    // Whether its drawing asks for antialiasing now: a view renders its scene through a
    // multisampled buffer only while one of its graphs does.
    virtual bool isDrawnSmoothed() const { return false; }
    // Recomputes the value range over `range`; answers whether it changed.
    virtual bool updateValueRange(const TimeUlvoRange& range) { return false; }
    // Forwarded to the history engine while attached.
    virtual void setHistoryRange(const TimeUlvoRange& range);
    virtual void refreshHistory(const TimeUlvoRange& range);
    virtual void clearHistoryOutside(const TimeUlvoRange& range);

    virtual void attachToGroup(Group* group);
    virtual void detachFromGroup();

    // Draws the graph translated by its vertical offset; nothing when invisible.
    void paint(QPainter* painter, const QRect& rect);
    // The group column of an event, its time clamped to [0, now of the last paint].
    int xOfEvent(const CValueEvent& event) const;
    // The value the simplifier compares: the float of an analog event, the integer of a
    // discrete one, 0 for a missing or other parameter.
    double eventValue(const CValueEvent& event) const;
    // The legacy integer value: analog rounded half up, discrete as stored.
    int eventIntValue(const CValueEvent& event) const;
    TimeUlvo now() const { return m_now; }
    void setNow(const TimeUlvo& now) { m_now = now; }

    const GID_Par& gid() const { return m_source.gid(); }
    void setGID(const GID_Par& gid) { m_source.setGID(gid); }
    const DescribeParameter& describe() const { return m_source.describe(); }
    phm::PhValueEventSource& valueSource() { return m_source; }
    const phm::PhValueEventSource& valueSource() const { return m_source; }
    // Null while detached.
    HistoryEngine* history() const { return m_history; }
    bool isDownloading() const;
    double downloadFraction() const;

    // Stream form shared by the kinds: GID and last event raw, the look, the hot labels.
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;
    // The older archive's form (loading only), schemas 1 to 5.
    void Serialize(CArchPersist& ar) override;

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
    // Whether the range shares an instant with the group's displayed range.
    bool overlapsDisplayed(const TimeUlvoRange& range) const;
    // Draws the line (flag 1) and/or the area (flag 2).
    virtual void draw(QPainter* painter, const QRect& rect, int flags) = 0;

private:
    void onValue(const CValueEvent& event);
    void onVector(const VectorEventPtr& vector);
    void onHistoryReply(const VectorEventPtr& vector);

    phm::PhValueEventSource m_source;
    HistoryEngine* m_history = nullptr;
    TimeUlvo m_now;
    bool isAdministrator() const;

    QString m_toolTip;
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
    // The first graph bound to the parameter; null when none.
    Component* findByGid(const GID_Par& gid) const;
};

// Entry n mod 13 of the default graph colours.
QColor defaultGraphColor(int n);

} // namespace trendscope
