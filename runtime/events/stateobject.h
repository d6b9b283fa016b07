#pragma once
// The state of a value event: one byte whose low five bits are the state code and whose top three
// bits are flags (0x20 the state changed, 0x40 the blink mark) that the state evaluation keeps.
// Each code has a fixed row of properties (names and colours); codes without a row answer the
// error row.
#include "platform/mfc/cstring.h"
#include "runtime/devruntime_api.h"

#include <cstdint>
#include <iosfwd>

class DEVRUNTIME_API CStateObjectBase {
public:
    enum EStateObject : std::int32_t {
        StateUnknown = 0,   // no valid value
        StateNormal = 1,
        StateReserve = 2,   // working on the reserve equipment
        StateBlocked = 3,   // blocked by the operator: no valid value
        StateWarning = 4,
        StateAlarm = 5,
        StateUndefined = 6, // an impossible combination of signals
        StateRefusal = 7,   // the measuring channel failed: no valid value
        StateError = 255,   // the row of codes that have none of their own
    };
    // Bits of a state view: 2 the short name; 4 without 1 the large name; otherwise the name.
    // -1 means DefaultStateView.
    enum EStateView : std::int32_t {
        ViewName = 1,
        ViewShortName = 2,
        ViewLargeName = 4,
    };
    static constexpr std::uint8_t kCodeMask = 0x1F;
    static constexpr std::uint8_t kFlagsMask = 0xE0;

    // One row of the state table. Texts are Windows-1251; colours are 0x00BBGGRR.
    class DEVRUNTIME_API CProperty {
    public:
        std::uint8_t m_Code;
        char m_Name[64];
        char m_ShortName[8];
        char m_LargeName[256];
        std::uint32_t m_BackColor;
        std::uint32_t m_FrontColor;

        void Copy(const CProperty& other) { *this = other; }
        // The three names and the two colours; the code is not compared.
        bool IsEqual(const CProperty& other) const;

        // The table is fixed: these answer 1 and change nothing.
        static int GetCountState() { return 8; }
        static int Read() { return 1; }
        static int ReadAll() { return 1; }
        static int Write() { return 1; }
        static int WriteAll() { return 1; }
        static int Update() { return 1; }

        // The rows of codes 0 to 7 (suiCount rows), followed by the error row at spErrorProperty.
        static const CProperty* const spProperties;
        static const unsigned suiCount;
        static const CProperty* const spErrorProperty;
    };

    // The view used for -1 (initially 1, the name). Process-wide.
    static EStateView DefaultStateView;
};

class DEVRUNTIME_API CStateObject : public CStateObjectBase {
public:
    constexpr CStateObject() = default;
    constexpr CStateObject(std::uint8_t state) : m_State(state) {}

    constexpr operator std::uint8_t() const { return m_State; }
    constexpr std::uint8_t Code() const { return m_State & kCodeMask; }
    // Sets the code, keeping the flag bits.
    void SetCode(std::uint8_t code) { m_State = static_cast<std::uint8_t>((m_State & kFlagsMask) | (code & kCodeMask)); }
    // Codes 0, 3 and 7: the event carries no valid value.
    constexpr bool IsNoValue() const { return Code() == StateUnknown || Code() == StateBlocked || Code() == StateRefusal; }

    // The row of the code (codes 0 to 7), or the error row (codes 8 to 31).
    const CProperty& Property() const;

    // The name chosen by the view (-1: DefaultStateView).
    std::ostream& Stream(std::ostream& out, int view = -1) const;
    // The same, at most 49 characters.
    CString& String(CString& out, int view = -1) const;

    std::uint8_t m_State = StateNormal;
};
static_assert(sizeof(CStateObject) == 1);
