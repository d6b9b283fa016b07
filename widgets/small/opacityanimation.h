#pragma once
// A pulsing fade of a widget through an opacity effect: started, it fades in over 1.5 s, out over
// 1.5 s, and again; stopped, the current pulse ends (a fade-in is followed by its fade-out) and
// the widget stays at opacity 0. Deleting the animation or its widget inside a pass is safe (the
// animation is a child of the widget). GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QPointer>
#include <QPropertyAnimation>

#include <QGraphicsOpacityEffect>
class QWidget;

class ULVOWIDGETS_API OpacityAnimation : public QPropertyAnimation {
    Q_OBJECT
public:
    explicit OpacityAnimation(QWidget* widget);
    ~OpacityAnimation() override;

    void start() { setStarted(true); }
    void stop() { setStarted(false); }
    void setStarted(bool started);
    bool isStarted() const { return m_started; }
    QGraphicsOpacityEffect* effect() const { return m_effect; }

private slots:
    void finishedAnimation();

private:
    QWidget* m_widget;
    QPointer<QGraphicsOpacityEffect> m_effect;
    bool m_started = false;
};
