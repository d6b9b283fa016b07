#pragma once
// Value events: one observation of a parameter (time, 32-bit value, state byte, extra byte) in a
// packed 14-byte form that is at the same time the form stored in files and sent between
// processes and stations. Its text forms, the settings of those texts, and the exception through
// which the data server's client reports errors.
//
// The value word by the parameter type (the type word of the parameter record):
//   56 analog: IEEE single-precision float;   57 discrete and any other type: unsigned number;
//   54 outflow: a CGID_Par;                   71 string: a handle-table id of the text.
// The text of a string event stays in the process that made it. Its word is an id of the
// process-wide handle table (RegisterText), never an address, so an event read from a file or a
// peer can at worst name an unknown id, which prints as an empty text.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/devruntime_api.h"
#include "runtime/events/stateobject.h"

#include <atomic>
#include <bit>
#include <cstdint>
#include <iosfwd>

static_assert(std::endian::native == std::endian::little, "value events are stored little-endian as laid out in memory");

class CDescribeOfParameter;

class DEVRUNTIME_API CEventUlvoBase {
public:
    // How a seek by time picks its event (see CRangeEvent::Seek).
    enum EStyleSeek : std::int32_t {
        LeftInclusive = 0,  // the first event at or after the time
        RightInclusive = 1, // the last event at or before the time
        RightExclusive = 2, // the last event before the time
        LeftExclusive = 3,  // the first event after the time
    };

    // Parts of an event text, printed in this order: 0x1, 0x2, 0x8 (or 0x10 to 0x80), 0x4, 0x100,
    // 0x200 (or 0x400 to 0x1000), 0x10000. A view of 0 means DefaultEventView.
    enum EEventView : std::uint32_t {
        ViewName = 0x1,          // the parameter's name
        ViewShortName = 0x2,     // the parameter's short name
        ViewUnits = 0x4,         // the units of an analog parameter with a valid value
        ViewValue = 0x8,         // the value by the parameter's type (with a record only)
        ViewFloat = 0x10,        // the value word as a float, "%+10.3f"
        ViewHex32 = 0x20,        // the value word, 8 hex digits
        ViewHex16 = 0x40,        // its low 16 bits, 4 hex digits
        ViewHex8 = 0x80,         // its low byte, 2 hex digits
        ViewTime = 0x100,        // "(" local time ")"
        ViewState = 0x200,       // the state in DefaultStateView
        ViewStateShort = 0x400,  // the state's short name
        ViewStateName = 0x800,   // the state's name
        ViewStateLarge = 0x1000, // the state's large name
        ViewExtra = 0x10000,     // the extra byte as a character
    };

    // The state word of an event train, kept in word B of the train's newest vector: the number of
    // events of the train, then a value of the train's holder that travels with its stream.
    struct CStateTrain {
        std::uint16_t m_Count;
        std::uint16_t m_Hold;

        constexpr std::uint32_t AsValue() const { return std::uint32_t(m_Count) | std::uint32_t(m_Hold) << 16; }
        static constexpr CStateTrain FromValue(std::uint32_t v)
        {
            return CStateTrain{static_cast<std::uint16_t>(v), static_cast<std::uint16_t>(v >> 16)};
        }
    };

    // Process-wide settings of the event texts.
    static std::uint32_t DefaultEventView;                 // initially 0x14E
    static CTimeUlvoBase::ETimeView DefaultEventTimeView;  // initially 2 (time only)
};
static_assert(sizeof(CEventUlvoBase::CStateTrain) == 4);

#pragma pack(push, 1)
class DEVRUNTIME_API CValueEvent : public CEventUlvoBase {
public:
    // Time 0, value 0, state 1 (normal), extra byte 0.
    CValueEvent() = default;
    CValueEvent(LONGLONG time, std::uint32_t value, std::uint8_t state = CStateObject::StateNormal,
                std::uint8_t extra = 0)
        : m_Time(time), m_Value(value), m_State(state), m_Extra(extra)
    {
    }

    // The word is copied first: std::bit_cast takes its argument by reference, and a reference to
    // a member of this packed form may lie at any address.
    float GetFloat() const { return std::bit_cast<float>(std::uint32_t{m_Value}); }
    void SetFloat(float v) { m_Value = std::bit_cast<std::uint32_t>(v); }

    // The parts chosen by the view, separated by single blanks (see EEventView). `p` may be null.
    std::ostream& Stream(std::ostream& out, const CDescribeOfParameter* p = nullptr, std::uint32_t eventView = 0,
                         CTimeUlvoBase::ETimeView timeView = CTimeUlvoBase::ETimeView(0)) const;
    // The same, at most 511 characters.
    CString& String(CString& out, const CDescribeOfParameter* p = nullptr, std::uint32_t eventView = 0,
                    CTimeUlvoBase::ETimeView timeView = CTimeUlvoBase::ETimeView(0)) const;
    // The pattern with "%Name", "%SName", "%Value", "%Unit", "%SState", "%State" and "%VState"
    // replaced, then used as the pattern of CSysTimeUlvo::ToString on the local event time.
    CString& ToString(CString& out, const char* pattern, const CDescribeOfParameter* p) const;

    // Texts of string events. RegisterText lends `text` to the handle table and answers its id for
    // the value word (0 for a null text or a full table); the owner of the text calls
    // UnregisterText before the text goes. Text() looks the value word up: null for an id that
    // names no lent text.
    static DWORD RegisterText(const char* text);
    static void UnregisterText(DWORD id);
    const char* Text() const;

    // The form is packed: in an array of events most words lie at unaligned addresses, so a
    // reference to m_Value or to the time's tick count (one that a template taking `const T&`
    // binds) is misaligned; copy the word first.
    CTimeUlvo m_Time;
    std::uint32_t m_Value = 0;
    CStateObject m_State;
    std::uint8_t m_Extra = 0;

    // The heap from which single events handed between components are taken (created at the
    // library's install) and its live-block count; the receiver of such an event frees it there.
    static HANDLE sm_Heap;
    static std::atomic<LONG> sm_CountBlock;
};
#pragma pack(pop)
static_assert(sizeof(CValueEvent) == 14, "the stored and sent form of a value event is 14 bytes");
static_assert(alignof(CValueEvent) == 1);

// An error of the data server's client: a message and a code.
class DEVRUNTIME_API CServerDataException {
public:
    CServerDataException(const char* message, std::int32_t code) : m_Message(message), m_Code(code) {}
    CServerDataException(const CServerDataException&) = default;
    CServerDataException& operator=(const CServerDataException&) = default;
    ~CServerDataException() = default;

    // Writes the title "Ошибка при работе с сервером" and the message to the thread's trace page;
    // with `box`, also shows them in an error box. Answers 1.
    int ShowError(bool box) const;

    CString m_Message;
    std::int32_t m_Code;
};
