// The time step control: its menu of steps by unit, the texts of shown steps, the check mark of
// the matching step, and that choosing reports the step without changing what is shown.
#include "../../model/tests/fixture.h"

#include "trendscope/ui/timestepwidget.h"

#include <QAction>
#include <QDir>
#include <QImage>
#include <QMenu>
#include <QSignalSpy>

using namespace trendscope;

namespace {

// Ticks of 100 ns, as in the menu data: 10,000 is a millisecond and kDay comes to 864,000,000,000.
constexpr qint64 kSecond = 10'000'000;
constexpr qint64 kMinute = 60 * kSecond;
constexpr qint64 kDay = 24 * 60 * kMinute;

class TimeStepTest : public ::testing::Test {
protected:
    void SetUp() override { fixture::app(); }

    // Counts the marked steps over all units, so a mark left behind in another submenu would show
    // up too.
    static int checked(const TimeStepWidget& w)
    {
        int n = 0;
        for (QAction* a : w.stepActions())
            n += a->isChecked();
        return n;
    }
    // Finds an action by the step in ticks stored as its data. It returns null for a step the menu
    // lacks, and callers use the result unchecked, so pass only steps from the table below.
    static QAction* stepAction(const TimeStepWidget& w, qint64 step)
    {
        for (QAction* a : w.stepActions())
            if (a->data().toLongLong() == step)
                return a;
        return nullptr;
    }
};

TEST_F(TimeStepTest, SixUnitsWithTheirStepsInOrder)
{
    TimeStepWidget w;
    QMenu* menu = w.menu();
    ASSERT_TRUE(menu);
    EXPECT_EQ(menu->objectName(), QStringLiteral("osc::TimeStepWidget"));
    EXPECT_EQ(w.popupMode(), QToolButton::MenuButtonPopup);
    EXPECT_TRUE(w.autoRaise());
    EXPECT_TRUE(w.autoFillBackground());

    struct Unit {
        const char* title;
        QList<qint64> steps;
    };
    const QList<Unit> units{
        {"Milliseconds", {10000, 20000, 50000, 100000, 200000, 500000, 1000000, 2000000, 5000000}},
        {"Seconds", {10000000, 20000000, 50000000, 100000000, 150000000, 300000000}},
        {"Minutes", {600000000, 1200000000, 3000000000, 6000000000, 9000000000, 18000000000}},
        {"Hours", {36000000000, 72000000000, 108000000000, 144000000000, 216000000000, 288000000000, 432000000000}},
        {"Days", {864000000000, 1728000000000, 4320000000000, 8640000000000}},
        {"Months", {25920000000000}},
    };
    // The top level holds one action per unit, each opening a submenu. The size is asserted first
    // because the loop indexes both lists with the same i.
    const QList<QAction*> subMenus = menu->actions();
    ASSERT_EQ(subMenus.size(), units.size());
    QList<qint64> all;
    for (int i = 0; i < units.size(); ++i) {
        ASSERT_TRUE(subMenus.at(i)->menu()) << i;
        EXPECT_EQ(subMenus.at(i)->text(), QString::fromLatin1(units.at(i).title));
        QList<qint64> steps;
        for (QAction* a : subMenus.at(i)->menu()->actions())
            steps.append(a->data().toLongLong());
        EXPECT_EQ(steps, units.at(i).steps) << units.at(i).title;
        all += steps;
    }
    // stepActions() must list the steps of all submenus one after the other, without gaps or
    // another order, as the helpers above search it instead of the menus.
    QList<qint64> listed;
    for (QAction* a : w.stepActions())
        listed.append(a->data().toLongLong());
    EXPECT_EQ(listed, all) << "the step list in menu order";

    // A month counts as 30 days, 25,920,000,000,000 ticks, and is the first step shown in months;
    // 10 days still reads as days.
    EXPECT_EQ(stepAction(w, 30 * kDay)->text(), QStringLiteral("1 month(s)/division"));
    EXPECT_EQ(stepAction(w, 10 * kDay)->text(), QStringLiteral("10 day(s)/division"));
    EXPECT_EQ(stepAction(w, 10000)->text(), QStringLiteral("1 millisecond(s)/division"));
}

TEST_F(TimeStepTest, TheButtonShowsTheStepSetAndChecksOnlyAMatchingStep)
{
    TimeStepWidget w;
    // Before any step is set the value is 0, which reads as milliseconds and matches no menu
    // entry.
    EXPECT_EQ(w.text(), QStringLiteral("0 millisecond(s)/division"));
    EXPECT_EQ(checked(w), 0);

    struct Case {
        qint64 step;
        const char* text;
        bool inTable;
    };
    // The text uses the largest unit that fits and drops the remainder: 90 minutes show as 1 hour
    // and 45 days as 1 month, though neither is in the menu. Equal text therefore does not mean a
    // match; the mark depends on the exact ticks. The two matching steps come in succession, so
    // the second also proves that the first loses its mark.
    for (const Case& c : {Case{3 * kSecond, "3 second(s)/division", false}, Case{90 * kMinute, "1 hour(s)/division", false},
                          Case{45 * kDay, "1 month(s)/division", false}, Case{15 * kMinute, "15 minute(s)/division", true},
                          Case{30 * kDay, "1 month(s)/division", true}}) {
        w.setStepTime(c.step);
        EXPECT_EQ(w.stepTime(), c.step);
        EXPECT_EQ(w.text(), QString::fromLatin1(c.text)) << c.step;
        EXPECT_EQ(checked(w), c.inTable ? 1 : 0) << c.step;
        if (c.inTable) {
            EXPECT_TRUE(stepAction(w, c.step)->isChecked());
            EXPECT_TRUE(stepAction(w, c.step)->isCheckable());
        }
        // Being checkable has to be withdrawn along with the mark, so the count is 0 for a step
        // outside the table and never 2 after a change.
        int checkable = 0;
        for (QAction* a : w.stepActions())
            checkable += a->isCheckable();
        EXPECT_EQ(checkable, c.inTable ? 1 : 0) << "only the matching step can show a mark";
    }
}

TEST_F(TimeStepTest, ChoosingAStepOnlyReportsIt)
{
    TimeStepWidget w;
    w.setStepTime(5 * kSecond);
    QSignalSpy chosen(&w, &TimeStepWidget::timeStepChanged);
    // This step is already checked. Qt normally toggles a checkable action when it is triggered,
    // so the check further down also proves that choosing the step again does not lose its mark.
    stepAction(w, 5 * kSecond)->trigger();
    stepAction(w, 2 * kMinute)->trigger();
    // Asserted because the next lines index both recorded signals.
    ASSERT_EQ(chosen.count(), 2);
    EXPECT_EQ(chosen.at(0).at(0).toLongLong(), 5 * kSecond) << "the step shown is reported again";
    EXPECT_EQ(chosen.at(1).at(0).toLongLong(), 2 * kMinute);
    EXPECT_EQ(w.stepTime(), 5 * kSecond) << "the owner sets what is shown";
    EXPECT_EQ(w.text(), QStringLiteral("5 second(s)/division"));
    EXPECT_TRUE(stepAction(w, 5 * kSecond)->isChecked());

    // The same value again changes nothing.
    const QString before = w.text();
    // Setting a step emits nothing, so the count stays at 2. An owner can thus pass the step back
    // from within its handler for timeStepChanged without starting a loop.
    w.setStepTime(5 * kSecond);
    EXPECT_EQ(w.text(), before);
    EXPECT_EQ(chosen.count(), 2);
}

TEST_F(TimeStepTest, ButtonAndStepMenuForReview)
{
    TimeStepWidget w;
    w.setStepTime(2 * kMinute);
    w.show();
    // Index 2 is the Minutes submenu, after Milliseconds and Seconds. It is painted by grab()
    // without being opened.
    QMenu* minutes = w.menu()->actions().at(2)->menu();
    const QImage button = w.grab().toImage();
    const QImage sub = minutes->grab().toImage();
    QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
    button.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/timestep-button.png")));
    sub.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/timestep-menu-minutes.png")));
    // Loose lower bounds, since fonts and styles differ: the button must be wider than 60 pixels,
    // and the six entries must take more than 90 in height, 15 for each.
    EXPECT_GT(button.width(), 60) << "the button holds its text";
    EXPECT_GT(sub.height(), 6 * 15) << "six steps";
}

} // namespace
