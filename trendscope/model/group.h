#pragma once
// One panel of an oscillograph set: its graphs and the time axis its graph view draws them on.
//
// The axis maps view columns to times: time(x) = origin + (offset + x) x scale, all in 64-bit
// ticks. The origin moves in steps of 10,000 pixels so that the offset stays a small int while
// the origin carries the absolute time; no column time is ever rounded.
//
// Life: detached after construction; attach (from the model) binds it, realigns the axis to the
// model's current time and starts the extremes timer (1 s); detach stops the timers and unbinds
// the graphs. Held through SmartPtr (plain count). GUI thread only: the timers, the model's
// signals and the history replies all arrive there.
#include "core/types/timeulvo.h"
#include "modelspace/phpersistence.h"
#include "trendscope/model/component.h"
#include "trendscope/model/markerset.h"

#include <QObject>
#include <QPoint>
#include <QSize>

class QTimer;
class QTransform;

namespace trendscope {

class Model;

class Group : public QObject, public CRefCountImpl<IRefCount>, public phm::QPersistence {
    Q_OBJECT
    Q_PROPERTY(TimeUlvoRange rangeTime READ visibleRange WRITE setRangeTime)
    Q_PROPERTY(qlonglong scaleTime READ scaleTime WRITE setScaleTimeProperty)
    Q_PROPERTY(bool expandedPanel READ expandedPanel WRITE setExpandedPanel NOTIFY expandedPanelChanged)
    Q_PROPERTY(int heightPanel READ heightPanel WRITE setHeightPanel NOTIFY heightPanelChanged)
public:
    // Pixels the origin moves by when the offset leaves 0 .. kOriginStep.
    static constexpr int kOriginStep = 10000;
    static constexpr qint64 kDefaultScale = 6000000;

    Group();
    ~Group() override;

    // The stored record: graphs, scale, marker, marker positions, panel state (class "Group",
    // version 1). Origin, offset and the rest come back from attach.
    static const phm::QPersistenceClassFactory& factory();
    const phm::QPersistenceClassFactory& classFactory() const override { return factory(); }
    void store(QDataStream& out) const override;
    void restore(QDataStream& in, quint16 version) override;

    void attach(Model* model);
    void detach();
    Model* model() const { return m_model; }

    const ComponentVector& components() const { return m_graphs; }
    // Run by the graph commands: signals, attach or detach, sort and lanes.
    void appendComponents(const ComponentVector& v);
    void removeComponents(const ComponentVector& v);
    // One graph in or out with its reference, without signals (legacy conversion).
    void appendComponent(Component* c);
    void removeComponent(Component* c);

    // [origin + trunc(x1) x scale, origin + trunc(x2) x scale].
    TimeUlvoRange rangeOfPixels(double x1, double x2) const;
    // Columns offset .. offset + width - 1.
    TimeUlvoRange visibleRange() const;
    TimeUlvo markerTime(int index) const;

    void setViewSize(const QSize& size);
    QSize viewSize() const { return m_viewSize; }
    qint64 scaleTime() const { return m_scaleTime; }
    // Clamps to the limits; answers false (and does nothing) when the clamped scale is the
    // current one, else what updateScanner answers.
    bool setScaleTime(qint64 scale);
    void setRangeTime(const TimeUlvoRange& range);
    void scroll(int dx, int dy);
    void scroll(double dx, double dy);

    void alignToCurrentTime();
    void updateHistoryRange();
    bool updateScanner();
    void updateLabelStep();
    void updateSpan();

    TimeUlvo origin() const { return m_origin; }
    int pixelOffset() const { return m_pixelOffset; }
    qint64 labelStep() const { return m_labelStep; }
    TimeUlvoSpan viewSpan() const { return m_viewSpan; }
    TimeUlvoRange historyRange() const { return m_historyRange; }
    bool isNowVisible() const { return m_nowVisible; }
    int scannerInterval() const;
    bool isScannerRunning() const;
    bool isExtremesTimerRunning() const;

    QPoint markerPoint() const { return m_marker; }
    void setMarkerPoint(const QPoint& p) { m_marker = p; }
    void setMarkerX(int x) { m_marker.setX(x); }
    void centerMarker();
    void moveMarkerTo(int x);
    void moveMarkerTo(const QPoint& p);

    const MarkerSet& markers() const { return m_markers; }
    void setMarkers(const MarkerSet& markers);
    void setMarkerPosition(int index, int x);
    void setMarker(int index);

    Component* componentAt(const QPoint& p, const QTransform& transform) const;
    void paintComponents(QPainter* painter, const QRect& rect);

    bool isCurrent() const;
    void makeCurrent();
    QString caption() const;
    bool isMinScale() const;
    bool isMaxScale() const;

    bool expandedPanel() const { return m_expandedPanel; }
    void setExpandedPanel(bool on);
    int heightPanel() const { return m_heightPanel; }
    void setHeightPanel(int height);

    // The history actions over an explicit range.
    void clearHistoryOutside(const TimeUlvoRange& range);
    void refreshHistory(const TimeUlvoRange& range);
    void setHistoryRange(const TimeUlvoRange& range);

    // The marker column of time `t` on this group's axis.
    int columnOf(const TimeUlvo& t) const;

public slots:
    void zoomInTimescale();
    void zoomOutTimescale();
    void clearHistory();
    void refreshHistory();

signals:
    void updateRange(TimeUlvoRange rangeUpdate);
    void updateRange();
    void scrolled(int dx, int dy);
    void scaleTimeChanged(qlonglong scale);
    void spanTimeChanged(TimeUlvoSpan span);
    void markerTimeChanged();
    void expandedPanelChanged(bool expanded);
    void heightPanelChanged(int height);
    void markerChanged(int marker);

private slots:
    void timeoutScanner();
    void timeoutCalcMinMaxValue();
    void modeModelChanged();
    void currentTimeChanged(TimeUlvo currentTime);

private:
    void setScaleTimeProperty(qlonglong scale) { setScaleTime(scale); }
    void emitMarkersChangedIfShown();
    void moveOthersMarkerTo(const TimeUlvo& t);

    Model* m_model = nullptr;
    ComponentVector m_graphs;
    qint64 m_scaleTime = kDefaultScale;
    qint64 m_labelStep = 0;
    TimeUlvoSpan m_viewSpan;
    int m_pixelOffset = 0;
    TimeUlvo m_origin;
    TimeUlvoRange m_historyRange;
    QSize m_viewSize{0, 0};
    QPoint m_marker{0, 0};
    MarkerSet m_markers;
    QTimer* m_scannerTimer = nullptr;
    QTimer* m_extremesTimer = nullptr;
    bool m_nowVisible = false;
    bool m_expandedPanel = true;
    int m_heightPanel = 100;
};

using GroupPtr = SmartPtr<Group>;

// Lane tops 0, h, 2h, ... for the logic graphs of `v`, visible or not.
void layoutLogicLanes(ComponentVector& v);
// Gives every group of the list the scale.
void setScaleTimeOfGroups(const QList<GroupPtr>& groups, qint64 scale);

} // namespace trendscope
