/*
 * A split button that shows the time per division and offers fixed steps in submenus. Each menu
 * action carries its step in ticks as data; choosing one emits that step, and the shown step
 * changes only when setStepTime is called. Both paths end in updateUI, which derives check marks
 * and text from the stored step.
 */
#include "trendscope/ui/timestepwidget.h"

#include "core/types/timeulvo.h"

#include <QAction>
#include <QMenu>

namespace trendscope {

namespace {

// Ticks of 100 ns, 10,000 to the millisecond.
constexpr qint64 kMs = 10'000;
constexpr qint64 kSecond = 1000 * kMs;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kHour = 60 * kMinute;
constexpr qint64 kDay = 24 * kHour;

QString stepText(qint64 step) { return TimeUlvoSpan(step).toStringRound() + TimeStepWidget::tr("/division"); }

} // namespace

TimeStepWidget::TimeStepWidget(QWidget* parent) : QToolButton(parent)
{
    setAutoFillBackground(true);
    setAutoRaise(true);
    setPopupMode(QToolButton::MenuButtonPopup);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("osc::TimeStepWidget"));
    addStepActions(m_menu->addMenu(tr("Milliseconds")),
                   {1 * kMs, 2 * kMs, 5 * kMs, 10 * kMs, 20 * kMs, 50 * kMs, 100 * kMs, 200 * kMs, 500 * kMs});
    addStepActions(m_menu->addMenu(tr("Seconds")), {1 * kSecond, 2 * kSecond, 5 * kSecond, 10 * kSecond, 15 * kSecond, 30 * kSecond});
    addStepActions(m_menu->addMenu(tr("Minutes")), {1 * kMinute, 2 * kMinute, 5 * kMinute, 10 * kMinute, 15 * kMinute, 30 * kMinute});
    addStepActions(m_menu->addMenu(tr("Hours")), {1 * kHour, 2 * kHour, 3 * kHour, 4 * kHour, 6 * kHour, 8 * kHour, 12 * kHour});
    addStepActions(m_menu->addMenu(tr("Days")), {1 * kDay, 2 * kDay, 5 * kDay, 10 * kDay});
    // A month is taken as a fixed 30 days.
    addStepActions(m_menu->addMenu(tr("Months")), {30 * kDay});

    setMenu(m_menu);
    // Either part of the split button opens the menu.
    connect(this, &QToolButton::clicked, this, &QToolButton::showMenu);
    updateUI();
}

// Takes the menu off the button before it is destroyed as a child.
TimeStepWidget::~TimeStepWidget() { setMenu(nullptr); }

void TimeStepWidget::addStepActions(QMenu* menu, const QList<qint64>& steps)
{
    for (const qint64 step : steps) {
        QAction* action = menu->addAction(stepText(step));
        action->setData(step);
        connect(action, &QAction::triggered, this, &TimeStepWidget::actionStepChange);
        // One flat list across the submenus, so that updateUI can find the shown step in a single
        // pass.
        m_stepActions.append(action);
    }
}

void TimeStepWidget::actionStepChange()
{
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    // Triggering the checked step toggled its mark off; the shown step keeps its mark, since the
    // owner setting the same step back changes nothing.
    updateUI();
    emit timeStepChanged(action->data().toLongLong());
}

// Emits nothing, so an owner may call it while handling timeStepChanged without starting a loop.
void TimeStepWidget::setStepTime(qint64 stepTime)
{
    if (stepTime == m_stepTime)
        return;
    m_stepTime = stepTime;
    updateUI();
}

void TimeStepWidget::updateUI()
{
    for (QAction* action : m_stepActions) {
        const bool match = action->data().toLongLong() == m_stepTime;
        // Only the matching action is checkable, so the others show no empty check box. A step
        // that is not in the menu leaves all unmarked, yet the text still shows it.
        action->setCheckable(match);
        action->setChecked(match);
    }
    setText(stepText(m_stepTime));
    // The time line starts its ticks after this width, so it has to fit the new text.
    adjustSize();
}

} // namespace trendscope
