#pragma once
// The table of value sequences through every kind of translator and border, shared by the tests
// of the runtime itself and of the in-memory data server running on it.
#include "dataserver/net/tests/runtimefixture.h"

#include <bit>
#include <functional>
#include <string>
#include <vector>

namespace paramtest {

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

inline std::uint32_t wordOf(const CDescribeOfParameter* p, float v)
{
    return p->type == CDescribeOfParameter::TypeAnalog ? std::bit_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
}

inline void setDelay(CDescribeOfParameter* p, CPropertyAnalogParameter::CDelay CPropertyAnalogParameter::CAlgorithmDelay::*border,
              int on, int off)
{
    (p->propertyAnalog.bordersAlgorithm.delay.*border) = {on, off};
}

inline const std::vector<Case>& cases()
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


// Whether the translator keeps the change and no-blink marks in the record.
inline bool KeepsMarks(const char* translator)
{
    return std::string(translator).starts_with("tAnalogServer") || std::string(translator) == "tLogicServer";
}

} // namespace paramtest
