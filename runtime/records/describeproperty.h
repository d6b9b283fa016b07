#pragma once
// The property area of a parameter record (224 bytes), read by the parameter's type: the analog
// property (scale, borders, border algorithm), the discrete property (a table of state items),
// the string property (a text), or the outflow property (not used). Each property evaluates the
// state of a value event from its value.
//
// Packed, little-endian: the bytes are part of the parameter record's file and wire form.
#include "runtime/devruntime_api.h"
#include "runtime/events/valueevent.h"

#include <cstdint>
#include <iosfwd>

#pragma pack(push, 1)

class DEVRUNTIME_API CPropertyAnalogParameter {
public:
    // Bits of activeBorders.
    enum : std::uint32_t { ActiveLL = 0x1, ActiveL = 0x2, ActiveHH = 0x4, ActiveH = 0x8 };

    // One 8-byte entry per border, by the algorithm's type.
    struct CDelay {
        std::int32_t setDelay;   // ms
        std::int32_t resetDelay; // ms
    };
    struct CStep {
        float step;              // in the parameter's units
        std::int32_t timeLeave;  // s
    };
    struct CHysteresis {
        float width;             // in the parameter's units
        std::int32_t timeLeave;
    };
    // The four entries in the order LL, L, H, HH.
    struct CAlgorithmDelay {
        CDelay LL, L, H, HH;
    };
    struct CAlgorithmStep {
        CStep LL, L, H, HH;
    };
    struct CAlgorithmHysteresis {
        CHysteresis LL, L, H, HH;
    };
    // The rule by which crossing a border takes effect; evaluated by the data server, carried here.
    struct CAlgorithm {
        enum : std::int32_t { Nothing = 0, Delay = 1, Step = 2, Hysteresis = 3 };
        union {
            CAlgorithmDelay delay;
            CAlgorithmStep step;
            CAlgorithmHysteresis hysteresis;
        };
        std::int32_t type;
    };

    // The state rule: codes 0, 3 and 7 stay; otherwise the first active border that fires, in the
    // order LL (value below: 5), L (below: 4), HH (above: 5), H (above: 4), sets the code, else 1.
    // Comparisons are strict. Only the code bits of the state change. Answers the event.
    CValueEvent& DefineState(CValueEvent& e) const;
    CValueEvent& EventToValueState(CValueEvent& e) const { return DefineState(e); }
    // The code the rule would give with the lower borders told apart: 29 below LL, 28 below L,
    // 5 above HH, 4 above H, else 1; codes 0, 3 and 7 as they are.
    std::uint8_t GetStateExt(const CValueEvent& e) const;
    // The old code scaling: value to code and code to value (single precision, in this order).
    CValueEvent& Old_EventToCode(CValueEvent& e) const;
    CValueEvent& Old_EventToValue(CValueEvent& e) const;

    // The value with the precision's decimals (limited to 6; a negative precision counts as 6).
    std::ostream& ValueTo(const float& value, std::ostream& out) const;
    // The decimals ValueTo prints.
    int Decimals() const;

    float _min;
    float _max;
    std::int32_t precision;
    float borderLL;
    float borderL;
    float borderHH;
    float borderH;
    std::uint32_t activeBorders;
    float _offset;
    float minViewport;
    float maxViewport;
    std::uint32_t _base;
    CAlgorithm bordersAlgorithm;
};
static_assert(sizeof(CPropertyAnalogParameter::CAlgorithm) == 36);
static_assert(sizeof(CPropertyAnalogParameter) == 84);

class DEVRUNTIME_API CPropertyLogicParameter {
public:
    static constexpr int kMaxItems = 20;

    struct CDescStatLogicParameter {
        char caption[10];  // Windows-1251, at most 9 characters and the terminator
        std::uint8_t state;    // a state byte: the low five bits are the state code of the value
    };

    // The number of items that can be read: the stored count, at most 20 (a count from a file is
    // not trusted beyond the area).
    int Count() const { return count < kMaxItems ? count : kMaxItems; }
    // The caption of an item as a bounded text.
    CString Caption(int index) const;

    // The state rule: codes 0, 3 and 7 stay; a value below the item count takes the code of that
    // item, any other value 1. Only the code bits change. Answers the event.
    CValueEvent& DefineState(CValueEvent& e) const;
    CValueEvent& EventToValueState(CValueEvent& e) const { return DefineState(e); }
    CValueEvent& Old_EventToCode(CValueEvent& e) const { return e; }
    CValueEvent& Old_EventToValue(CValueEvent& e) const { return e; }

    // The caption of the value's item, or the value in decimal.
    std::ostream& ValueTo(unsigned value, std::ostream& out) const;

    std::uint8_t count;
    CDescStatLogicParameter items[kMaxItems];
};
static_assert(sizeof(CPropertyLogicParameter::CDescStatLogicParameter) == 11);
static_assert(sizeof(CPropertyLogicParameter) == 221);

class DEVRUNTIME_API CPropertyStringParameter {
public:
    char string[224];
};
static_assert(sizeof(CPropertyStringParameter) == 224);

class DEVRUNTIME_API CPropertyOutflowEventParameter {
public:
    CValueEvent& DefineState(CValueEvent& e) const { return e; }
    CValueEvent& EventToValueState(CValueEvent& e) const { return e; }
    CValueEvent& Old_EventToCode(CValueEvent& e) const { return e; }
    CValueEvent& Old_EventToValue(CValueEvent& e) const { return e; }

    std::uint8_t reserved[224];
};
static_assert(sizeof(CPropertyOutflowEventParameter) == 224);

#pragma pack(pop)
