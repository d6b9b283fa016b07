#pragma once
// One row of the value table: the texts of one graph (caption, value at the model's current time,
// values under the two markers of its group and their difference, units) kept up to date from the
// graph's signals. Owned by the ValueViewModel; GUI thread only.
#ifndef Q_MOC_RUN
#include "runtime/events/valueevent.h"
#endif

#include <QColor>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>

class HistoryEngine;
class TimeUlvo;

namespace trendscope {

class Component;
class Group;

class ValueItem : public QObject {
    Q_OBJECT
public:
    ValueItem(Component* component, QObject* parent);
    ~ValueItem() override;

    Component* component() const;
    const QString& caption() const { return m_caption; }
    const QString& valueText() const { return m_valueText; }
    const QString& units() const { return m_units; }
    const QString& t1Text() const { return m_t1Text; }
    const QString& t2Text() const { return m_t2Text; }
    const QString& differenceText() const { return m_differenceText; }
    const CValueEvent& currentEvent() const { return m_currentEvent; }
    const CValueEvent& t1Event() const { return m_t1Event; }
    const CValueEvent& t2Event() const { return m_t2Event; }
    bool isVisible() const;
    bool isHighlighted() const;
    bool isAnalog() const;
    bool isDownloading() const { return m_downloading; }
    double downloadProgress() const { return m_downloadProgress; }
    // The graph's colour while it is shown, grey while hidden.
    QColor color() const;
    QIcon parameterIcon() const;
    QIcon stateIcon() const;
    QIcon t1StateIcon() const;
    QIcon t2StateIcon() const;

    void refresh();
    void updateCurrentValue(const TimeUlvo& time);
    void updateValueText();
    // 0 (T1), 1 (T2) or -1 (both).
    void updateMarkerValues(int marker);
    void updateDifference();

signals:
    void changed();
    void valueChanged();

protected slots:
    void downloadStart();
    void downloadChanged(double progress);
    void downloadEnd();
    void markerTimeChanged();

private:
    // The text of an event by the parameter's kind; false for a parameter of neither kind.
    bool eventText(const CValueEvent& event, QString& text) const;

    // Guarded: a table left bound past its model must not reach a deleted graph.
    QPointer<Component> m_component;
    CValueEvent m_currentEvent;
    QString m_caption;
    QString m_valueText;
    QString m_units;
    CValueEvent m_t1Event;
    CValueEvent m_t2Event;
    QString m_t1Text;
    QString m_t2Text;
    QString m_differenceText;
    bool m_downloading = false;
    double m_downloadProgress = 0.0;
    // The group and the history engine connected at construction, let go in the destructor even
    // when the graph has left them since.
    QPointer<Group> m_group;
    QPointer<QObject> m_history;
};

} // namespace trendscope
