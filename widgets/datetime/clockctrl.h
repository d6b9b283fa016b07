#pragma once
// The analog clock of the date and time dialogs: hour, minute and second hands that the user
// drags with the mouse. ClockHands is the clock's arithmetic (angles, hit test, drag steps) with
// no display; CClockCtrl draws it and turns mouse events into its steps. GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QWidget>

namespace WTL {

class ULVOWIDGETS_API ClockHands {
public:
    enum Hand { None, Hour, Minute, Second };

    void setTime(int hour, int minute, int second);
    int hour() const { return m_hour; }
    int minute() const { return m_minute; }
    int second() const { return m_second; }
    // Degrees clockwise from 12 o'clock: second and minute 0..359, hour 0..719 (two turns a day).
    int secondAngle() const { return m_secondAngle; }
    int minuteAngle() const { return m_minuteAngle; }
    int hourAngle() const { return m_hourAngle; }

    // The angle (0 at 12 o'clock, clockwise, 0..360) and distance of a point given from the
    // centre, y downwards.
    static double angleOf(double x, double y);
    static double distanceOf(double x, double y);
    // The hand under a point: hour within 10 degrees and below 50 pixels, else minute within 7
    // and below 70, else second within 15 and below 90.
    Hand hitTest(double angle, double distance) const;

    // Left button down at a point: remembers the angle and starts dragging the hand hit.
    Hand press(double angle, double distance);
    // The mouse moved to an angle: true when a hand was dragged (the time changed then).
    bool move(double angle);
    void release();
    Hand dragging() const { return m_drag; }

private:
    void anglesFromTime();

    int m_hour = 0;
    int m_minute = 0;
    int m_second = 0;
    int m_secondAngle = 0;
    int m_minuteAngle = 0;
    int m_hourAngle = 0;
    double m_lastAngle = 0;
    Hand m_drag = None;
};

class ULVOWIDGETS_API CClockCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CClockCtrl(QWidget* parent = nullptr);

    void setTime(int hour, int minute, int second);
    const ClockHands& hands() const { return m_hands; }

signals:
    // The user dragged a hand (the notification -19 of the dialog's clock).
    void timeChanged(int hour, int minute, int second);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPointF fromCentre(const QPoint& point) const;

    ClockHands m_hands;
};

} // namespace WTL
