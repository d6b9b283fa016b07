#include "widgets/small/opacityanimation.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QWidget>

OpacityAnimation::OpacityAnimation(QWidget* widget) : QPropertyAnimation(widget), m_widget(widget)
{
    // The effect belongs to the widget (setGraphicsEffect takes it), so that it lives as long as
    // the widget draws through it.
    m_effect = new QGraphicsOpacityEffect(m_widget);
    m_effect->setOpacity(0);
    m_widget->setGraphicsEffect(m_effect);
    setTargetObject(m_effect);
    setPropertyName("opacity");
    setStartValue(0.0);
    setEndValue(1.0);
    setDuration(1500);
    setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &QPropertyAnimation::finished, this, &OpacityAnimation::finishedAnimation);
}

OpacityAnimation::~OpacityAnimation() = default;

void OpacityAnimation::setStarted(bool started)
{
    if (m_started == started)
        return;
    m_started = started;
    if (started && state() != Running)
        QPropertyAnimation::start();
}

void OpacityAnimation::finishedAnimation()
{
    const bool wasForward = direction() == Forward;
    setDirection(wasForward ? Backward : Forward);
    if (wasForward || m_started) {
        QPropertyAnimation::start();
        return;
    }
    if (m_effect)
        m_effect->setOpacity(0);
}
