#pragma once
// The status bar of the suite's Qt tool windows: the message area ("Waiting" at start) and three
// permanent fields at the right end: a pulsing disk while the tool saves automatically, the
// current time and the current date (local time, refreshed every second). The pictures
// ":/Resources/red_disk.png", "clock.png" and "calendar.png" come from the application.
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include <QStatusBar>

class OpacityAnimation;
class QFrame;
class QLabel;

class ULVOWIDGETS_API CustomStatusBar : public QStatusBar {
    Q_OBJECT
public:
    explicit CustomStatusBar(QWidget* parent = nullptr);
    ~CustomStatusBar() override;

    // The fields, for the tool's tests and the explorer's subclass.
    QFrame* autosaveField() const { return m_autosave; }
    QLabel* timeLabel() const { return m_time; }
    QLabel* dateLabel() const { return m_date; }
    QFrame* timeField() const { return m_timeField; }
    QFrame* dateField() const { return m_dateField; }
    OpacityAnimation* autosaveAnimation() const { return m_animation; }
    // What a tick shows (called by the timer every second).
    void refreshClock();
    // The forms of the time and the date (QDateTime's format texts; "h:mm:ss" and "d MMM yyyy"
    // by default, the month's name in the default locale's language), from the next tick on.
    void setClockFormats(const QString& time, const QString& date);

public slots:
    void showSave();
    void hideSave(int msec = 0);

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QFrame* m_autosave;
    OpacityAnimation* m_animation;
    QFrame* m_timeField;
    QLabel* m_time;
    QFrame* m_dateField;
    QLabel* m_date;
    int m_timerId;
    QString m_timeFormat = QStringLiteral("h:mm:ss");
    QString m_dateFormat = QStringLiteral("d MMM yyyy");
};
