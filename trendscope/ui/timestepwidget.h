#pragma once
// The time-scale control of a time line: a split tool button showing the time per division and a
// menu of fixed steps grouped by unit. Choosing a step only reports it; the owner applies it and
// sets back the step it really uses, which is what the button shows. GUI thread only.
#include <QList>
#include <QToolButton>

class QAction;
class QMenu;

namespace trendscope {

class TimeStepWidget : public QToolButton {
    Q_OBJECT
public:
    explicit TimeStepWidget(QWidget* parent = nullptr);
    ~TimeStepWidget() override;

    qint64 stepTime() const { return m_stepTime; }
    const QList<QAction*>& stepActions() const { return m_stepActions; }

public slots:
    void setStepTime(qint64 stepTime);

signals:
    void timeStepChanged(qint64 timeStep);

private slots:
    void updateUI();
    void actionStepChange();

private:
    void addStepActions(QMenu* menu, const QList<qint64>& steps);

    qint64 m_stepTime = 0;
    QList<QAction*> m_stepActions;
    QMenu* m_menu = nullptr;
};

} // namespace trendscope
