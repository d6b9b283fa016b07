// The date and time dialogs and their clock: the hands' arithmetic, the three dialogs driven
// offscreen, a call from a device thread, and the zone's gaps and repeats (run under several TZ).
#include "widgets/datetime/clockctrl.h"
#include "widgets/datetime/datetimedialogs.h"
#include "widgets/tests/widgettesting.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <cmath>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace widgettest;
using WTL::ClockHands;

namespace {

// Widgets need an application object, so it is asked for before each test body runs.
class DateTimeTest : public ::testing::Test {
protected:
    void SetUp() override { application(); }
};

// Runs `answer` on the next date/time dialog that shows up, on the GUI thread.
void answerDialog(const std::function<void(WTL::CDlgDateTimeChoose*)>& answer)
{
    // The timer has to be armed before the dialog is opened: getDateTime() returns only after the
    // dialog closes, and the timer fires from the event loop that runs meanwhile.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, answer] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<WTL::CDlgDateTimeChoose*>(w); dialog && dialog->isVisible()) {
                // Stopped first, so that the same dialog is not answered twice. The timer is
                // deleted later because this code runs inside its own signal and still uses the
                // captured `answer`.
                poll->stop();
                poll->deleteLater();
                answer(dialog);
                return;
            }
    });
    poll->start(10);
}

// Universal ticks of a UTC wall time.
CTimeUlvo utc(int y, int mo, int d, int h, int mi, int s)
{
    return WTL::fieldsAsTicks(QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC));
}

QDateTime fields(const CTimeUlvo& t) { return WTL::ticksAsFields(t); }

bool zoneIs(const char* zone)
{
    // This compares the variable itself and not the zone Qt has resolved; an unset TZ matches
    // nothing.
    const char* tz = std::getenv("TZ");
    return tz && std::strcmp(tz, zone) == 0;
}

} // namespace

TEST_F(DateTimeTest, HandAnglesFollowTheTime)
{
    struct Case {
        int h, m, s, second, minute, hour;
    };
    // Angles are whole degrees, rounded down. At 3:15:30 the second hand is at 30 * 6 = 180, the
    // minute hand at 15 * 6 + 30 / 10 = 93 and the hour hand at 3 * 30 + 15 / 2 = 97. The hour
    // angle covers the whole day in two turns, 0 to 719, so 12:01:09 gives 360 and not 0.
    const Case cases[] = {{0, 0, 0, 0, 0, 0}, {3, 15, 30, 180, 93, 97}, {23, 59, 59, 354, 359, 719}, {12, 1, 9, 54, 6, 360}};
    for (const Case& c : cases) {
        ClockHands hands;
        hands.setTime(c.h, c.m, c.s);
        EXPECT_EQ(hands.secondAngle(), c.second) << c.h << ':' << c.m << ':' << c.s;
        EXPECT_EQ(hands.minuteAngle(), c.minute) << c.h << ':' << c.m << ':' << c.s;
        EXPECT_EQ(hands.hourAngle(), c.hour) << c.h << ':' << c.m << ':' << c.s;
    }
    // Offsets are from the centre with y growing downwards, as on the screen; 0 is at twelve
    // o'clock and angles grow clockwise.
    EXPECT_DOUBLE_EQ(ClockHands::angleOf(0, -10), 0);
    EXPECT_DOUBLE_EQ(ClockHands::angleOf(10, 0), 90);
    EXPECT_DOUBLE_EQ(ClockHands::angleOf(0, 10), 180);
    EXPECT_DOUBLE_EQ(ClockHands::angleOf(-10, 0), 270);
}

TEST_F(DateTimeTest, DraggingTheSecondHandAcrossMidnightGivesZero)
{
    ClockHands hands;
    hands.setTime(23, 59, 59);
    // The arguments are the angle and the distance from the centre; 354 is where second 59 stands
    // (59 * 6).
    ASSERT_EQ(hands.press(354, 80), ClockHands::Second);
    // The step from 354 to 0 is taken the short way, as 6 degrees forward, so the second carries
    // into minute, hour and day. The way back borrows in the same manner.
    EXPECT_TRUE(hands.move(0));
    EXPECT_EQ(hands.hour(), 0);
    EXPECT_EQ(hands.minute(), 0);
    EXPECT_EQ(hands.second(), 0);
    EXPECT_TRUE(hands.move(354)); // and back
    EXPECT_EQ(hands.hour(), 23);
    EXPECT_EQ(hands.minute(), 59);
    EXPECT_EQ(hands.second(), 59);
    hands.release();
    // Without a pressed hand a move is refused.
    EXPECT_FALSE(hands.move(10));
}

TEST_F(DateTimeTest, TwoTurnsOfTheHourHandComeBackToTheSameHour)
{
    ClockHands hands;
    hands.setTime(5, 0, 0);
    // The hour hand stands at 5 * 30 = 150, so the drag starts exactly on it.
    ASSERT_EQ(hands.press(150, 30), ClockHands::Hour);
    double angle = 150;
    // Two turns are 24 hours. The pointer's angle wraps at 360 but the hour angle only at 720; one
    // turn would end at 17 instead of 5.
    for (int step = 0; step < 72; ++step) { // 720 degrees in steps of 10
        angle = std::fmod(angle + 10, 360);
        hands.move(angle);
        EXPECT_GE(hands.hourAngle(), 0);
        EXPECT_LE(hands.hourAngle(), 719);
    }
    EXPECT_EQ(hands.hour(), 5);
}

TEST_F(DateTimeTest, APressBeyondTheHourZoneDoesNotDragTheHour)
{
    ClockHands hands;
    hands.setTime(3, 15, 15); // hour hand at 97, minute at 91, second at 90
    EXPECT_EQ(hands.hitTest(97, 40), ClockHands::Hour);
    // At distance 60 the hour hand is out of reach, although the angle is exactly its own. Of the
    // other two the minute hand at 91 is nearer to 97 than the second hand at 90.
    const ClockHands::Hand hand = hands.press(97, 60);
    EXPECT_NE(hand, ClockHands::Hour);
    EXPECT_EQ(hand, ClockHands::Minute);
    EXPECT_EQ(hands.hitTest(200, 20), ClockHands::None);
}

TEST_F(DateTimeTest, CancelAnswersTheInputAndNotOk)
{
    const CTimeUlvo start = utc(2026, 6, 15, 10, 20, 30);
    answerDialog([](WTL::CDlgDateTimeChoose* dialog) {
        // A date is picked before the refusal, so the test would notice if it leaked into the
        // answer.
        dialog->calendar()->setSelectedDate(QDate(2026, 7, 1));
        dialog->reject();
    });
    // Starts as true, so the false checked below must have been written by the call.
    bool ok = true;
    const CTimeUlvo answer = WTL::CDialogChooseDateTimeBase::getDateTime(start, WTL::CDialogChooseDateTimeBase::ChooseDate, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(LONGLONG{answer.m_Ticks}, LONGLONG{start.m_Ticks});
}

TEST_F(DateTimeTest, DateOnlyKeepsTheTimeOfDayAndTimeOnlyKeepsTheDate)
{
    const CTimeUlvo start = utc(2026, 6, 15, 10, 20, 30);
    CTimeUlvo local;
    start.AsLocal(local);
    // The dialog works in local time, so the comparisons are made on local fields and do not
    // depend on the zone of the run.
    const QTime localTime = fields(local).time();

    answerDialog([](WTL::CDlgDateTimeChoose* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Дата"));
        EXPECT_TRUE(dialog->clock()->isHidden());
        // The date form has no label for the current time, and the accessor answers null; the time
        // form below has one.
        EXPECT_EQ(dialog->currentTimeLabel(), nullptr);
        dialog->calendar()->setSelectedDate(QDate(2026, 6, 20));
        dialog->accept();
    });
    bool ok = false;
    CTimeUlvo answer = WTL::CDialogChooseDateTimeBase::getDateTime(start, WTL::CDialogChooseDateTimeBase::ChooseDate, &ok);
    ASSERT_TRUE(ok);
    answer.AsLocal(local);
    EXPECT_EQ(fields(local).date(), QDate(2026, 6, 20));
    EXPECT_EQ(fields(local).time(), localTime);

    answerDialog([](WTL::CDlgDateTimeChoose* dialog) {
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Время"));
        EXPECT_TRUE(dialog->calendar()->isHidden());
        ASSERT_NE(dialog->currentTimeLabel(), nullptr);
        // A drag of the minute hand by 30 degrees: five minutes later.
        WTL::ClockHands& hands = const_cast<WTL::ClockHands&>(dialog->clock()->hands());
        hands.press(hands.minuteAngle(), 60);
        hands.move(hands.minuteAngle() + 30);
        hands.release();
        // The hands were moved directly and not with the mouse, so the clock's signal is sent by
        // hand to tell the dialog the new time.
        emit dialog->clock()->timeChanged(hands.hour(), hands.minute(), hands.second());
        dialog->accept();
    });
    CTimeUlvo startLocal;
    start.AsLocal(startLocal);
    answer = WTL::CDialogChooseDateTimeBase::getDateTime(start, WTL::CDialogChooseDateTimeBase::ChooseTime, &ok);
    ASSERT_TRUE(ok);
    answer.AsLocal(local);
    EXPECT_EQ(fields(local).date(), fields(startLocal).date());
    EXPECT_EQ(fields(local).time(), fields(startLocal).time().addSecs(5 * 60));
}

TEST_F(DateTimeTest, TheCombinedDialogShowsEverythingAndTicksTheCurrentTime)
{
    WTL::CDlgDateTimeChoose dialog(11501, utc(2026, 1, 2, 3, 4, 5));
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Дата/Время"));
    EXPECT_FALSE(dialog.clock()->isHidden());
    EXPECT_FALSE(dialog.calendar()->isHidden());
    // The dialog shows the fields of the ticks as they are, with no shift of zone: 03:04:05 gives
    // hour 3 under any TZ.
    EXPECT_EQ(dialog.clock()->hands().hour(), 3);
    EXPECT_EQ(dialog.calendar()->selectedDate(), QDate(2026, 1, 2));
    // The label starts at zeros, so another text proves that the clock has ticked.
    ASSERT_TRUE(waitFor([&] { return dialog.currentTimeLabel()->text() != QStringLiteral("00:00:00"); }));
    EXPECT_FALSE(dialog.seasonText().isEmpty());
    // A double click on a date (the calendar's activation) acts as OK.
    emit dialog.calendar()->activated(QDate(2026, 1, 3));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(DateTimeTest, ADeviceThreadWaitsForTheDialogShownOnTheGuiThread)
{
    const CTimeUlvo start = utc(2026, 6, 15, 10, 20, 30);
    // These flags are atomic because the GUI thread reads them while the device thread runs.
    // `answer` is a plain value and is read only after join().
    std::atomic<bool> done{false};
    std::atomic<bool> ok{false};
    CTimeUlvo answer;
    Qt::HANDLE dialogThread = nullptr;
    answerDialog([&](WTL::CDlgDateTimeChoose* dialog) {
        dialogThread = QThread::currentThreadId();
        dialog->calendar()->setSelectedDate(QDate(2026, 6, 16));
        dialog->accept();
    });
    std::thread device([&] {
        bool chosen = false;
        answer = WTL::CDialogChooseDateTimeBase::getDateTime(start, WTL::CDialogChooseDateTimeBase::ChooseDate, &chosen);
        ok = chosen;
        done = true;
    });
    // This thread has to keep serving events, since the dialog is shown on it; joining straight
    // away would leave both threads waiting for each other.
    EXPECT_TRUE(waitFor([&] { return done.load(); }));
    device.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(dialogThread, QThread::currentThreadId());
    // A tick is 100 nanoseconds, so the one day between 15 and 16 June is 24 * 3600 * 10000000
    // ticks.
    EXPECT_EQ(LONGLONG{answer.m_Ticks - start.m_Ticks}, 24LL * 3600 * 10000000);
}

TEST_F(DateTimeTest, LocalTimesInTheGapAndTheRepeatedHourOfBerlin)
{
    if (!zoneIs("Europe/Berlin"))
        GTEST_SKIP() << "only under TZ=Europe/Berlin";
    // 2026-03-29 02:30 does not exist: the offset before the change (+1) is taken.
    answerDialog([](WTL::CDlgDateTimeChoose* dialog) {
        dialog->calendar()->setSelectedDate(QDate(2026, 3, 29));
        dialog->clock()->setTime(2, 30, 0);
        emit dialog->clock()->timeChanged(2, 30, 0);
        dialog->accept();
    });
    bool ok = false;
    // Start from a time of day of 02:30 so the clock holds it.
    CTimeUlvo answer = WTL::CDialogChooseDateTimeBase::getDateTime(utc(2026, 3, 27, 1, 30, 0),
                                                                  WTL::CDialogChooseDateTimeBase::Choose(3), &ok);
    ASSERT_TRUE(ok);
    // 02:30 less one hour is 01:30 UTC.
    EXPECT_EQ(fields(answer), QDateTime(QDate(2026, 3, 29), QTime(1, 30), Qt::UTC));
    // 2026-10-25 02:30 occurs twice: the first occurrence (+2).
    answerDialog([](WTL::CDlgDateTimeChoose* dialog) {
        dialog->calendar()->setSelectedDate(QDate(2026, 10, 25));
        dialog->accept();
    });
    // 00:30 UTC on 20 October is 02:30 at +2. Only the date is chosen, so this time of day is
    // carried to the 25th.
    answer = WTL::CDialogChooseDateTimeBase::getDateTime(utc(2026, 10, 20, 0, 30, 0),
                                                        WTL::CDialogChooseDateTimeBase::ChooseDate, &ok);
    ASSERT_TRUE(ok);
    // 02:30 less two hours is 00:30 UTC; the second occurrence, at +1, would be 01:30 UTC.
    EXPECT_EQ(fields(answer), QDateTime(QDate(2026, 10, 25), QTime(0, 30), Qt::UTC));
}
