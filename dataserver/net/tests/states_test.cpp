// Value sequences through analog and discrete parameters: the state code, the change and blink
// bits, the suppression and border-mask bits of the extra byte, as every subscriber hears them and
// as the record keeps them, for every kind of translator and every kind of border.
#include "dataserver/net/tests/runtimefixture.h"

#include <bit>
#include <functional>
#include <string>

using namespace paramtest;

namespace {

struct Step {
    int ms;
    float value;        // analog value, or the discrete value as a float of the integer
    std::uint8_t state; // state byte in
    std::uint8_t extra; // extra byte in
    std::uint8_t stateOut;
    std::uint8_t extraOut;
};

struct Case {
    const char* name;
    const char* translator;
    std::function<CDescribeOfParameter*()> make;
    std::vector<Step> steps;
    std::function<void(CTreeObject&)> station = [](CTreeObject&) {};
    unsigned profile = 0;
};

std::uint32_t wordOf(const CDescribeOfParameter* p, float v)
{
    return p->type == CDescribeOfParameter::TypeAnalog ? std::bit_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

void setDelay(CDescribeOfParameter* p, CPropertyAnalogParameter::CDelay CPropertyAnalogParameter::CAlgorithmDelay::*border,
              int on, int off)
{
    (p->propertyAnalog.bordersAlgorithm.delay.*border) = {on, off};
}

const std::vector<Case>& cases()
{
    using A = CPropertyAnalogParameter;
    static const std::vector<Case> all = {
        {"ClassicServerWarningAfterAlarmDoesNotStartBlinking", "tAnalogServer/classic",
         [] {
             auto* p = NewAnalog(1, 1);
             SetBlinkMask(p, 0, 0x10); // changes into warnings blink
             return p;
         },
         {
             {0, 50, 1, 0, 0x21, 0},    // the first event is a change
             {1, 85, 1, 0, 0x64, 0},    // upper warning: changed, blinks
             {2, 95, 1, 0, 0x25, 0},    // upper alarm: no blink in the mask
             {3, 85, 1, 0, 0x24, 0},    // back from the alarm: no new blinking
             {4, 85, 1, 0, 0x04, 0},    // no change keeps the record's (clear) blink bit
             {5, 5, 1, 0, 0x25, 0},     // lower alarm, stored as 5
             {6, 15, 1, 0, 0x24, 0},    // lower warning after the lower alarm: no blinking
             {7, 50, 1, 0, 0x21, 0},    // normal
             {8, 50, 7, 0, 0x27, 0},    // channel failure passes unjudged
         }},
        {"ClassicServerWithTheAlarmSwitchOffSuppressesJudgedStates", "tAnalogServer/classic",
         [] { return NewAnalog(1, 2); },
         {
             {0, 95, 1, 0, 0x21, 0x40}, // the alarm is stored as normal with the suppression bit
             {1, 50, 1, 0, 0x01, 0x40}, // still normal, suppressed: no change
             {2, 50, 3, 0, 0x63, 0x00}, // blocked is never forced to normal; the record's default
                                        // masks (0xFD) blink every change but into normal
         },
         [](CTreeObject& t) { t.SetAlarm(0); }},
        {"DelayBorderTakesEffectAfterItsDelayAndStaysThroughAShortReturn", "tAnalogServer/delay",
         [] {
             auto* p = NewAnalog(1, 3, 1);
             setDelay(p, &A::CAlgorithmDelay::HH, 1000, 500);
             SetBlinkMask(p, 0, 0x30);
             return p;
         },
         {
             {0, 50, 1, 0, 0x21, 0x8B},    // HH controlled and off
             {100, 95, 1, 0, 0x64, 0x8B},  // beyond HH: only the warning for now
             {1099, 95, 1, 0, 0x44, 0x8B}, // 999 ms: still off
             {1100, 95, 1, 0, 0x65, 0x8F}, // 1000 ms: the alarm
             {1200, 85, 1, 0, 0x64, 0x8F}, // back to the warning, already blinking
             {1300, 95, 1, 0, 0x65, 0x8F}, // beyond again within the switch-off delay: on at once
             {1400, 50, 1, 0, 0x21, 0x8F}, // normal; the border stays on
             {1900, 50, 1, 0, 0x01, 0x8B}, // 500 ms back: the border switches off
         }},
        {"StepBorderMarksEveryNewStepAndNotAFallBack", "tAnalogServer/step",
         [] {
             auto* p = NewAnalog(1, 4, 2);
             p->propertyAnalog.borderH = 100;
             p->propertyAnalog.borderHH = 200;
             p->propertyAnalog.borderL = -100;
             p->propertyAnalog.borderLL = -200;
             p->propertyAnalog.bordersAlgorithm.step.H = {10.0f, 5};
             SetBlinkMask(p, 0, 0x10);
             return p;
         },
         {
             {0, 50, 1, 0, 0x21, 0x8F},
             {1000, 105, 1, 0, 0x21, 0x87},  // first step: beyond but not armed, marked changed
             {2000, 111, 1, 0, 0x64, 0x8F},  // armed (count 2): the warning
             {3000, 125, 1, 0, 0x64, 0x8F},  // count 3: changed again
             {4000, 115, 1, 0, 0xA4, 0x8F},  // fell back to count 2: the no-blink marker
             {10000, 115, 1, 0, 0x64, 0x8F}, // the hold time passed: count 2 is new again
         }},
        {"HysteresisBorderNeedsItsWidthAndClearsAtOnce", "tAnalogServer/hysteresis",
         [] {
             auto* p = NewAnalog(1, 5, 3);
             p->propertyAnalog.borderHH = 100;
             p->propertyAnalog.bordersAlgorithm.hysteresis.HH = {5.0f, 0};
             return p;
         },
         {
             {0, 50, 1, 0, 0x21, 0x8F},
             {1, 103, 1, 0, 0x24, 0x8B}, // within the width: the warning of that side
             {2, 106, 1, 0, 0x25, 0x8F}, // beyond the width: the alarm
             {3, 99, 1, 0, 0x24, 0x8F},  // back: the alarm clears at once
         },
         [](CTreeObject&) {}, 8},
        {"AnalogClientTrustsTheOwnersMaskAndSuppression", "tAnalogClient",
         [] {
             auto* p = NewAnalog(2, 6);
             SetBlinkMask(p, 0, 0x30);
             return p;
         },
         {
             {0, 85, 0x64, 0x85, 0x21, 0},    // mask 5 (LL, HH): 85 is normal here
             {1, 95, 0x65, 0xCF, 0x21, 0},    // suppressed by the owner: normal
             {2, 95, 0x25, 0x8F, 0x65, 0},    // the alarm, blinking
             {3, 85, 0x24, 0x8F, 0x64, 0},    // warning after alarm: blinking goes on
             {4, 85, 0xA4, 0x8F, 0x24, 0},    // the owner's no-blink marker
         }},
        {"LogicServerMarksANewValueWithTheSameState", "tLogicServer",
         [] {
             auto* p = NewDiscrete(1, 7);
             SetBlinkMask(p, 0, 0x20);
             return p;
         },
         {
             {0, 0, 1, 0, 0x21, 0},
             {1, 1, 1, 0, 0x65, 0}, // alarm value, blinking
             {2, 1, 1, 0, 0x45, 0}, // the same: no change, blink kept
             {3, 3, 1, 0, 0x21, 0}, // beyond the table: normal
             {4, 4, 1, 0, 0x21, 0}, // normal again but a new value: changed
         }},
        {"LogicClientFollowsTheOwnersSuppression", "tLogicClient",
         [] {
             auto* p = NewDiscrete(2, 8);
             SetBlinkMask(p, 0, 0x20);
             return p;
         },
         {
             {0, 1, 0x65, 0, 0x65, 0},
             {1, 1, 0x25, 0x40, 0x21, 0},
             {2, 1, 0x25, 0x40, 0x01, 0},
         }},
        {"LocalParametersUseTheRecordsRule", "tLocal",
         [] { return NewAnalog(0, 9); },
         {
             {0, 85, 1, 0, 0x24, 0},
             {1, 86, 0x41, 0, 0x44, 0}, // the incoming blink passes
         }},
        {"StringParametersAreAlwaysNormal", "tString",
         [] { return NewParameter(1, 10, CDescribeOfParameter::TypeString); },
         {
             {0, 0, 0x45, 0, 0x01, 0},
             {1, 0, 0x87, 0, 0x81, 0},
         }},
        {"OutflowParametersMarkAChangedCode", "tOutflow",
         [] { return NewParameter(1, 11, CDescribeOfParameter::TypeOutflow); },
         {
             {0, 0, 1, 0, 0x21, 0},
             {1, 0, 1, 0, 0x01, 0},
         }},
    };
    return all;
}

class States : public Runtime {};

} // namespace

TEST_F(States, SequencesGiveTheExpectedStatesToSubscribersAndRecords)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        tree->SetAlarm(1);
        tree->SetBlink(1);
        tree->SetBlinkProfile(c.profile);
        c.station(*tree);
        CDescribeOfParameter* p = records.Add(c.make());
        CInterParameter* object = Object(p);
        ASSERT_NE(object, nullptr);
        EXPECT_STREQ(translator::TranslatorName(object), c.translator);
        CaptureProxy* seen = Watch(Node(p));
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            CValueEvent e(At(s.ms), wordOf(p, s.value), s.state, s.extra);
            EXPECT_EQ(object->FireEvent(e, nullptr), 1);
            ASSERT_EQ(seen->events.size(), i + 1);
            const CValueEvent& told = seen->events.back().event;
            EXPECT_EQ(int(std::uint8_t(told.m_State)), int(s.stateOut));
            EXPECT_EQ(int(told.m_Extra), int(s.extraOut));
            EXPECT_EQ(told.m_Value, e.m_Value);
            // The record keeps the event; only the servers keep the change and no-blink marks.
            const bool server = std::string(c.translator).starts_with("tAnalogServer") ||
                                std::string(c.translator) == "tLogicServer";
            const std::uint8_t stored = server ? s.stateOut : std::uint8_t(s.stateOut & ~0xA0);
            EXPECT_EQ(int(std::uint8_t(p->lastEvent.m_State)), int(stored));
            EXPECT_EQ(p->lastEvent.m_Time.m_Ticks, e.m_Time.m_Ticks);
        }
    }
}

// The same sequences as vectors: each event sees the record as the one before left it.
TEST_F(States, VectorsAreTranslatedEventByEventInOrder)
{
    const Case& c = cases()[0];
    tree->SetBlinkProfile(c.profile);
    CDescribeOfParameter* p = records.Add(c.make());
    CaptureProxy* seen = Watch(Node(p));
    CVectorEvent* v = CVectorEvent::Create(unsigned(c.steps.size()), "test");
    for (const Step& s : c.steps)
        v->Put(CValueEvent(At(s.ms), wordOf(p, s.value), s.state, s.extra));
    EXPECT_EQ(Object(p)->FireVector(v, nullptr), 1);
    ASSERT_EQ(seen->events.size(), c.steps.size());
    EXPECT_EQ(seen->vectors, 1);
    for (std::size_t i = 0; i < c.steps.size(); ++i)
        EXPECT_EQ(int(std::uint8_t(seen->events[i].event.m_State)), int(c.steps[i].stateOut)) << i;
    CVectorEvent::Release(&v, "test");
}

// Analog client: the owner's border mask replaces the local enable mask before the state.
TEST_F(States, OwnersBorderMaskRewritesTheLocalEnableMask)
{
    CDescribeOfParameter* p = records.Add(NewAnalog(2, 20));
    CValueEvent e(At(0), std::bit_cast<std::uint32_t>(85.0f), 1, 0x85);
    Object(p)->FireEvent(e, nullptr);
    EXPECT_EQ(p->propertyAnalog.activeBorders, 5u);
}

// Alert enabling by another parameter: while the watched analog value is not above 0.5 the
// watching parameter's alarms are normal with the suppression bit; a watched failure enables.
TEST_F(States, AlertFollowsTheWatchedParameter)
{
    CDescribeOfParameter* watched = records.Add(NewAnalog(1, 30));
    CDescribeOfParameter* p = NewAnalog(1, 31);
    p->streamEnableAlert.words[0] = 1; // greater
    p->streamEnableAlert.words[1] = watched->gid.AsValue();
    p->streamEnableAlert.words[2] = std::bit_cast<std::uint32_t>(0.5f);
    records.Add(p);
    CaptureProxy* seen = Watch(Node(p));

    const auto fire = [&](CDescribeOfParameter* target, int ms, float v, std::uint8_t state = 1) {
        CValueEvent e(At(ms), std::bit_cast<std::uint32_t>(v), state);
        Object(target)->FireEvent(e, nullptr);
    };
    fire(watched, 0, 1.0f);
    fire(p, 1, 95);
    ASSERT_EQ(seen->events.size(), 1u);
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 5);

    fire(watched, 2, 0.0f); // disables alerting: the current event is fired again
    ASSERT_EQ(seen->events.size(), 2u);
    EXPECT_EQ(seen->events.back().event.m_State & 0x3F, 0x21);
    EXPECT_EQ(seen->events.back().event.m_Extra, 0x40);

    fire(p, 3, 96); // still suppressed
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 1);

    fire(watched, 4, 0.0f, 7); // a failing watched parameter enables alerting
    ASSERT_EQ(seen->events.size(), 4u);
    EXPECT_EQ(seen->events.back().event.m_State & 0x3F, 0x25);
    EXPECT_EQ(seen->events.back().event.m_Extra, 0);

    // Removing the condition drops the enabler and leaves alerting enabled.
    fire(watched, 5, 0.0f);
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 1);
    p->streamEnableAlert.words[0] = 0;
    records.Changed(p);
    EXPECT_EQ(seen->events.back().event.m_State & 0x1F, 5);
}

// Blink enabling by a discrete parameter: while it is 0 (condition "!= 0" false) changes do not
// blink.
TEST_F(States, BlinkFollowsTheWatchedParameter)
{
    CDescribeOfParameter* watched = records.Add(NewDiscrete(1, 40));
    CDescribeOfParameter* p = NewAnalog(1, 41);
    SetBlinkMask(p, 0, 0x30);
    p->streamEnableBlink.words[0] = 4; // not equal
    p->streamEnableBlink.words[1] = watched->gid.AsValue();
    p->streamEnableBlink.words[2] = 0;
    records.Add(p);
    tree->SetBlinkProfile(0);
    CaptureProxy* seen = Watch(Node(p));
    const auto fire = [&](CDescribeOfParameter* target, int ms, std::uint32_t word) {
        CValueEvent e(At(ms), word, 1);
        Object(target)->FireEvent(e, nullptr);
    };
    fire(watched, 0, 1);
    fire(p, 1, std::bit_cast<std::uint32_t>(95.0f));
    EXPECT_EQ(seen->events.back().event.m_State, 0x65);
    fire(watched, 2, 0); // blinking disabled: the alarm is fired again with the no-blink marker
    EXPECT_EQ(seen->events.back().event.m_State, 0xA5);
    fire(p, 3, std::bit_cast<std::uint32_t>(85.0f));
    EXPECT_EQ(seen->events.back().event.m_State & 0x40, 0);
}

// The profile selects the blink mask; 8 and above select none.
TEST_F(States, ProfileEightNeverBlinks)
{
    CDescribeOfParameter* p = NewAnalog(1, 50);
    for (unsigned i = 0; i < 8; ++i)
        SetBlinkMask(p, i, 0xFF);
    records.Add(p);
    tree->SetBlinkProfile(8);
    CaptureProxy* seen = Watch(Node(p));
    CValueEvent e(At(0), std::bit_cast<std::uint32_t>(95.0f), 1);
    Object(p)->FireEvent(e, nullptr);
    EXPECT_EQ(seen->events.back().event.m_State, 0x25);
}
