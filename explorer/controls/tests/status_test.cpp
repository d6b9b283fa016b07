// The status widgets, the device status and stream-enable widgets and the generator panel, with
// live records of the real data server.
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/devicestatus.h"
#include "explorer/controls/generatorwidget.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/controls/tests/controlstesting.h"
#include "core/plugin/signalgenerator.h"
#include "core/plugin/values/valuesourcedevice.h"
#include "core/plugin/values/valuesourceparameter.h"
#include "core/types/timeulvo.h"
#include "platform/win/time.h"
#include "runtime/events/valueevent.h"
#include "widgets/parametereditwidget.h"
#include "tests/support/zone.h"

#include <QComboBox>
#include <QDebug>
#include <QDial>
#include <QDoubleSpinBox>
#include <QLCDNumber>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QToolButton>

#include <bit>
#include <cstdlib>
#include <ctime>

using namespace controlstest;

namespace {

// Takes its set-up unchanged from ControlsTest; the separate name groups the tests of this file.
class ControlsStatus : public ControlsTest {};

using testsupport::Zone;

} // namespace

// Bit 28 tells that the record works and bit 29 that work is enabled. The test walks through all
// four combinations, and the warning must appear exactly when the two bits disagree.
TEST_F(ControlsStatus, TheRecordStatusWidgetReadsBits28And29)
{
    DescribeStatusWidget w;
    w.show();
    // One status word and what the widget must show for it. A null tip means that the tooltip is
    // not checked, and restart is true only where both bits are set.
    struct Case {
        std::uint32_t word;
        const char* text;
        bool warning;
        const char* tip;
        bool restart;
    };
    const Case cases[] = {
        {0x30000000u, "Enabled", false, nullptr, true},
        {0x20000000u, "Disabled", true, "Work is enabled, but do not working", false},
        {0x10000000u, "Enabled", true, "Work is disabled, but do working", false},
        {0x00000000u, "Disabled", false, nullptr, false},
    };
    for (const Case& c : cases) {
        w.setStatus(c.word);
        EXPECT_EQ(w.statusLabel()->text(), QString::fromLatin1(c.text)) << std::hex << c.word;
        EXPECT_EQ(w.warningLabel()->isVisible(), c.warning) << std::hex << c.word;
        if (c.tip) {
            EXPECT_EQ(w.warningLabel()->toolTip(), QString::fromLatin1(c.tip));
        }
        EXPECT_EQ(w.restartButton()->isEnabled(), c.restart);
        // The colour follows bit 28 alone: 0x20000000 & 0x10000000 is 0, so a record that is
        // enabled but not working gets the second colour, the same as one that is switched off.
        EXPECT_TRUE(w.statusLabel()->styleSheet().contains(c.word & 0x10000000u ? "170, 255, 127" : "255, 170, 127"));
    }
}

TEST_F(ControlsStatus, TheRestartIndicationFollowsTheTimeScale)
{
    // The restart indication runs on scaled time, so a factor of 1000 lets its end arrive within
    // the wait below. The last line sets the scale back to 1 for the tests that follow.
    win::setTimeScale(1000);
    DescribeStatusWidget w;
    w.show();
    w.setStatus(0x10000000u);
    // The spies are attached before the status changes to 0x30000000, so the single beginRestart
    // counted below also shows that the change itself starts no restart. That word is needed
    // first, because it enables the button.
    QSignalSpy begins(&w, &DescribeStatusWidget::beginRestart);
    QSignalSpy ends(&w, &DescribeStatusWidget::endRestart);
    w.setStatus(0x30000000u);
    w.restartButton()->click();
    EXPECT_EQ(begins.count(), 1);
    EXPECT_TRUE(w.isRestarting());
    EXPECT_TRUE(w.restartLabel()->isVisible());
    ASSERT_NE(w.restartImage()->movie(), nullptr);
    EXPECT_TRUE(w.restartImage()->movie()->isValid()) << "the animation is the folder's own picture";
    EXPECT_EQ(w.restartImage()->movie()->frameCount(), 8);
    EXPECT_EQ(w.restartImage()->movie()->state(), QMovie::Running);
    EXPECT_FALSE(w.restartButton()->isEnabled());
    // Bit 29 without bit 28 would normally raise the warning. During a restart this state is
    // expected, so the warning is held back until endRestart.
    w.setStatus(0x20000000u);
    EXPECT_FALSE(w.warningLabel()->isVisible()) << "no warning while restarting";
    EXPECT_TRUE(waitFor([&] { return ends.count() == 1; }));
    EXPECT_FALSE(w.isRestarting());
    EXPECT_FALSE(w.restartLabel()->isVisible());
    // No new setStatus came in between: the widget kept the last word, 0x20000000, and shows its
    // warning once the restart is over.
    EXPECT_TRUE(w.warningLabel()->isVisible());
    win::setTimeScale(1);
}

// In the condition, words[0] is the comparison, words[1] the identifier of the controlling
// parameter and words[2] the value it is compared with. The test follows signals and editors as
// these words change.
TEST_F(ControlsStatus, TheStreamEnableWidgetEditsItsConditionAndKeepsTheOwnerOut)
{
    DescribeParameter owner = addParameter(60, 56, "owner");
    DescribeParameter control = addDiscrete(61, "valve", {"shut", "half", "open"});
    DescribeParameter analog = addParameter(62, 56, "level");
    StreamEnableWidget w;
    QSignalSpy changes(&w, &StreamEnableWidget::streamEnableChanged);
    EXPECT_EQ(w.comboBoxComparison()->count(), 4);
    EXPECT_EQ(w.comboBoxComparison()->itemText(0), u("больше"));
    CStreamEnable stream{};
    // This is the condition a new widget already holds, so setting it must not emit
    // streamEnableChanged.
    stream.words[0] = 0;
    stream.words[1] = 0xFFFFFFFFu;
    w.setStreamEnable(stream);
    EXPECT_EQ(changes.count(), 0) << "equal to the initial condition";
    stream.words[1] = control.gid().toUINT();
    // For a discrete parameter the third word is the number of the value, so 2 selects 'open', the
    // last of three items.
    stream.words[2] = 2;
    w.setStreamEnable(stream);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(w.comboBoxComparison()->currentIndex(), -1) << "comparison 0 has no item";
    ASSERT_EQ(w.comboBoxValue()->count(), 3);
    EXPECT_EQ(w.comboBoxValue()->itemText(0), QStringLiteral("0 / 'shut'"));
    EXPECT_EQ(w.comboBoxValue()->itemText(2), QStringLiteral("2 / 'open'"));
    EXPECT_EQ(w.comboBoxValue()->currentIndex(), 2);
    // Comparisons count from 1 and items from 0, so item 2 is stored as 3. For the same reason the
    // stored 0 above selects no item and gives index -1.
    w.comboBoxComparison()->setCurrentIndex(2);
    EXPECT_EQ(w.streamEnable().words[0], 3u);
    EXPECT_EQ(changes.count(), 2);

    stream = w.streamEnable();
    stream.words[1] = analog.gid().toUINT();
    // For an analog parameter the same word carries the bits of a 32-bit float, hence the
    // bit_cast; a numeric conversion of 1.5f would store 1.
    stream.words[2] = std::bit_cast<std::uint32_t>(1.5f);
    w.setStreamEnable(stream);
    // The count is taken after the switch to the analog parameter, so only signals caused by the
    // spin box matter. The step of 1e-13 on 1.5 is a relative change of about 7e-14, too small to
    // count as an edit.
    const int before = changes.count();
    w.spinBoxValue()->setValue(1.5 + 1e-13);
    EXPECT_EQ(changes.count(), before) << "within one part in 10^12";

    // Once the widget knows whose condition it edits, its filter turns that parameter down, so a
    // parameter cannot be chosen to control itself. Other parameters still pass.
    w.setGidParameter(owner.gid());
    ASSERT_TRUE(w.editGidParameter()->filter());
    EXPECT_FALSE(w.editGidParameter()->filter()->accepts(owner));
    EXPECT_TRUE(w.editGidParameter()->filter()->accepts(analog));
}

TEST_F(ControlsStatus, TheGeneratorPanelShowsAndSwitchesItsGenerator)
{
    GeneratorWidget w;
    w.show();
    // The children are found by object name, so the strings must match the widget's own spelling
    // letter for letter. A name that is not found gives null, which the ASSERT catches before any
    // use.
    auto* curve = w.findChild<ComboBoxCurve*>(QStringLiteral("comboBoxCurve"));
    auto* period = w.findChild<QSpinBox*>(QStringLiteral("spinBoxGeneratePerion"));
    auto* minimum = w.findChild<QDoubleSpinBox*>(QStringLiteral("spinBoxGenerateMin"));
    auto* maximum = w.findChild<QDoubleSpinBox*>(QStringLiteral("spinBoxGenerateMax"));
    auto* display = w.findChild<QLCDNumber*>(QStringLiteral("lcdGenegatorValue"));
    auto* dial = w.findChild<QDial*>(QStringLiteral("dialGeneratorValue"));
    auto* onOff = w.findChild<QPushButton*>(QStringLiteral("buttonGeneratorOnOff"));
    ASSERT_TRUE(curve && period && minimum && maximum && display && dial && onOff);
    EXPECT_EQ(curve->curve(), QEasingCurve::InOutElastic);
    EXPECT_EQ(period->value(), 10);
    EXPECT_EQ(period->minimum(), 1);
    EXPECT_EQ(minimum->value(), 0.0);
    EXPECT_EQ(maximum->value(), 100.0);
    EXPECT_FALSE(display->isEnabled());

    QSignalSpy values(&w, &GeneratorWidget::valueChanged);
    // Emitting the generator's signal by hand feeds the panel one value without running the time
    // line, which keeps the counts exact.
    emit w.generator()->valueChanged(50.0);
    EXPECT_EQ(dial->value(), 50);
    EXPECT_EQ(values.count(), 1);
    // The number of decimals is held between 0 and 6: 9 becomes 6 and -2 becomes 0.
    w.setDecimals(9);
    EXPECT_EQ(w.decimals(), 6);
    w.setDecimals(-2);
    EXPECT_EQ(w.decimals(), 0);

    // Dial position 99 stands for the upper bound, so with bounds 0 and 100 the emitted value is
    // 100 and not 99.
    dial->setValue(99);
    ASSERT_EQ(values.count(), 2);
    EXPECT_DOUBLE_EQ(values.last().first().toDouble(), 100.0);
    EXPECT_FALSE(w.status()) << "the dial does not start the generator";

    QSignalSpy switches(&w, &GeneratorWidget::statusChanged);
    onOff->click();
    EXPECT_EQ(switches.count(), 1);
    EXPECT_TRUE(switches.first().first().toBool());
    // While the generator runs, its settings are locked and the display is live; the second click
    // reverses this.
    EXPECT_FALSE(period->isEnabled());
    EXPECT_FALSE(minimum->isEnabled());
    EXPECT_TRUE(display->isEnabled());
    // Two values were counted before the start, so more than four means that the running generator
    // produced at least three.
    EXPECT_TRUE(waitFor([&] { return values.count() > 4; })) << "the time line steps";
    onOff->click();
    EXPECT_TRUE(period->isEnabled());

    // Values other than the defaults 0 and 10 are saved, so that the restored panel cannot match
    // by chance.
    minimum->setValue(-5);
    period->setValue(3);
    const QByteArray saved = w.save();
    EXPECT_EQ(saved, w.generator()->save());
    EXPECT_EQ(saved.size(), 34);
    GeneratorWidget other;
    ASSERT_TRUE(other.restore(saved));
    EXPECT_EQ(other.findChild<QSpinBox*>(QStringLiteral("spinBoxGeneratePerion"))->value(), 3);
    EXPECT_EQ(other.findChild<QDoubleSpinBox*>(QStringLiteral("spinBoxGenerateMin"))->value(), -5.0);
    // Data that is not a saved state must be refused with false.
    EXPECT_FALSE(other.restore(QByteArray("abc")));
}


