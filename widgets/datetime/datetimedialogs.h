#pragma once
// The modal dialogs in which the suite's tools pick a date, a time of day or both: a month
// calendar, the analog clock whose hands can be dragged, a line naming the zone's time of the
// chosen local time, and the running current time.
//
// Times are CTimeUlvo ticks in universal time; the dialogs show and edit local time. The dialogs
// are shown on the GUI thread: called from another thread (a device thread), the call queues the
// dialog to the GUI thread and waits for its answer while still serving the messages sent to the
// waiting thread. Without a QApplication nothing is shown: DoModal answers false and getDateTime
// answers the time unchanged, not OK.
// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in.
#ifndef Q_MOC_RUN
#include "runtime/basetypes/timeulvo.h"
#endif
#include "widgets/ulvowidgets_api.h"

#include <QDialog>

class QCalendarWidget;
class QLabel;

namespace WTL {

class CClockCtrl;

class ULVOWIDGETS_API CDialogChooseDateTimeBase {
public:
    enum Choose { ChooseDate = 1, ChooseTime = 2 };

    explicit CDialogChooseDateTimeBase(const CTimeUlvo& time = CTimeUlvo()) : m_time(time) {}
    virtual ~CDialogChooseDateTimeBase() = default;
    CDialogChooseDateTimeBase(const CDialogChooseDateTimeBase&) = default;
    CDialogChooseDateTimeBase& operator=(const CDialogChooseDateTimeBase&) = default;

    // Runs the dialog; true when it ended with OK. The time is taken back either way.
    virtual bool DoModal() = 0;

    // The time chosen with OK, else `time` unchanged; `ok` (when given) tells which.
    static CTimeUlvo getDateTime(const CTimeUlvo& time, Choose kind, bool* ok = nullptr);

    CTimeUlvo m_time;

protected:
    bool run(int templateId);
};

class ULVOWIDGETS_API CDialogChooseDate : public CDialogChooseDateTimeBase {
public:
    using CDialogChooseDateTimeBase::CDialogChooseDateTimeBase;
    bool DoModal() override { return run(11503); }
};

class ULVOWIDGETS_API CDialogChooseTime : public CDialogChooseDateTimeBase {
public:
    using CDialogChooseDateTimeBase::CDialogChooseDateTimeBase;
    bool DoModal() override { return run(11502); }
};

class ULVOWIDGETS_API CDialogChooseDateTime : public CDialogChooseDateTimeBase {
public:
    using CDialogChooseDateTimeBase::CDialogChooseDateTimeBase;
    bool DoModal() override { return run(11501); }
};

// The dialog of the three templates: 11501 date and time, 11502 time only (the calendar is
// hidden and keeps the initial date), 11503 date only (the clock is hidden and keeps the
// initial time of day). Works in local ticks.
class ULVOWIDGETS_API CDlgDateTimeChoose : public QDialog {
    Q_OBJECT
public:
    CDlgDateTimeChoose(int templateId, const CTimeUlvo& localTime, QWidget* parent = nullptr);
    ~CDlgDateTimeChoose() override;

    int templateId() const { return m_template; }
    // The working time (local ticks), taken from the calendar and the clock.
    CTimeUlvo workingTime() const { return m_working; }
    QString seasonText() const;

    CClockCtrl* clock() const { return m_clock; }
    QCalendarWidget* calendar() const { return m_calendar; }
    QLabel* currentTimeLabel() const { return m_now; }

public slots:
    void accept() override;
    void reject() override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void takeFromControls();
    void refreshSeason();

    int m_template;
    CTimeUlvo m_working;
    CClockCtrl* m_clock;
    QCalendarWidget* m_calendar;
    QLabel* m_season;
    QLabel* m_now = nullptr;
    int m_timer;
};

// Local ticks <-> calendar fields as they stand.
ULVOWIDGETS_API QDateTime ticksAsFields(const CTimeUlvo& ticks);
ULVOWIDGETS_API CTimeUlvo fieldsAsTicks(const QDateTime& fields);

} // namespace WTL
