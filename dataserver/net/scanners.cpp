// Alarm scanners: delay, step and hysteresis borders and the scan over four of them.
#include "dataserver/net/scanners.h"

#include "dataserver/net/interparameter.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace scaners {

namespace {
// Decides which borders of an analog parameter are in force as its events arrive. A scanner binds
// four borders to the property, rereads their settings to get the mask of controlled ones, and
// then runs each border over the event in a fixed order. The borders share one scan word, and in
// two of the algorithms what an earlier border put there steers the later ones. The switched-on
// bits end up in the property's activeBorders and in the event's extra byte. Borders keep state
// between events, and binding clears it.
constexpr std::int64_t kMSecond = 10'000;
// The delay settings are in milliseconds and the step's hold time in seconds; both factors turn
// them into event ticks.
constexpr std::int64_t kSecond = 10'000'000;

// The entry of the border in the property's algorithm block (LL, L, H, HH).
int entryOf(std::uint32_t bit)
{
    // The entries do not follow the mask bits: kUpAlarm is 0x4 but entry 3, while kUpWarning is
    // 0x8 but entry 2.
    switch (bit) {
    case kLowAlarm: return 0;
    case kLowWarning: return 1;
    case kUpWarning: return 2;
    default: return 3;
    }
}
} // namespace

float CBaseBorder::Border() const
{
    switch (m_kind.bit) {
    case kLowAlarm: return m_property->borderLL;
    case kLowWarning: return m_property->borderL;
    case kUpWarning: return m_property->borderH;
    default: return m_property->borderHH;
    }
}

// Both comparisons are strict, so a value equal to the border is not beyond it, and neither is a
// NaN.
bool CBaseBorder::Beyond(float value) const { return m_kind.upper ? value > Border() : value < Border(); }

// Counts in pairs of 32-bit settings: kUpWarning is entry 2, so its pair starts at index 4. Needs
// m_property set and the four pairs stored without gaps.
const std::int32_t* CBaseBorder::Settings() const
{
    return reinterpret_cast<const std::int32_t*>(&m_property->bordersAlgorithm) + 2 * entryOf(m_kind.bit);
}

// Keeps the bits and changes only their reading; the same setting is a float for step and
// hysteresis and an unsigned number for the delay.
float CBaseBorder::FirstFloat() const { return std::bit_cast<float>(Settings()[0]); }
std::uint32_t CBaseBorder::FirstUnsigned() const { return static_cast<std::uint32_t>(Settings()[0]); }
std::uint32_t CBaseBorder::SecondUnsigned() const { return static_cast<std::uint32_t>(Settings()[1]); }

// ---- delay

namespace scanerDelay {

void CBorder::BindProperty(CPropertyAnalogParameter* property)
{
    // Has to be assigned first, because FirstUnsigned reads through it.
    m_property = property;
    m_controlled = property && FirstUnsigned() != 0;
    m_crossing = m_return = 0;
    m_active = 0;
}

void CBorder::Reread(std::uint32_t& mask)
{
    if (!m_property)
        return;
    const bool controlled = FirstUnsigned() != 0;
    // Running times are dropped only when control starts or ends. A new delay length needs no
    // reset, since Evaluate reads the settings on each event.
    if (controlled != m_controlled) {
        m_crossing = m_return = 0;
        m_active = 0;
    }
    m_controlled = controlled;
    if (controlled)
        mask |= m_kind.bit;
}

// With settings 2000 and 500, a value that goes beyond at tick T switches the bit on at the first
// event from T + 20,000,000 on; back inside at tick R, it goes off at the first event from R +
// 5,000,000 on.
void CBorder::Evaluate(const CValueEvent& event, std::uint32_t& word)
{
    if (!m_controlled)
        return;
    const std::int64_t t = event.m_Time.m_Ticks;
    if (Beyond(event.GetFloat())) {
        // Ends a return in progress but keeps m_crossing, so a dip shorter than the return delay
        // does not restart the switch-on delay.
        m_return = 0;
        if (m_crossing == 0) {
            m_crossing = t;
            m_active = 0;
        }
        if (t >= m_crossing + static_cast<std::int64_t>(FirstUnsigned()) * kMSecond) {
            m_active = m_kind.bit;
            word |= m_kind.bit;
            return;
        }
    } else if (m_crossing != 0) {
        if (m_return == 0)
            m_return = t;
        if (t >= m_return + static_cast<std::int64_t>(SecondUnsigned()) * kMSecond) {
            m_crossing = m_return = 0;
            m_active = 0;
        }
    }
    word |= m_active;
}

} // namespace scanerDelay

// ---- step

namespace scanerStep {

void CBorder::BindProperty(CPropertyAnalogParameter* property)
{
    m_property = property;
    m_controlled = property && FirstFloat() != 0.0f;
    m_armed = false;
    m_highest = 0;
    m_highestTime = 0;
}

// Unlike in the delay border, the armed flag and the highest step survive a change of settings.
void CBorder::Reread(std::uint32_t& mask)
{
    if (!m_property)
        return;
    m_controlled = FirstFloat() != 0.0f;
    if (m_controlled)
        mask |= m_kind.bit;
}

void CBorder::Evaluate(CValueEvent& event, std::uint32_t& word)
{
    if (!m_controlled)
        return;
    // Bits 0 to 3 of the word mark borders the value is beyond, bit 4 a newly reached step, bits 5
    // to 8 the switched-on borders; kLowWarning, 0x2, becomes 0x40.
    const std::uint32_t on = m_kind.bit << 5;
    const std::int64_t t = event.m_Time.m_Ticks;
    // The alarm of this side is already exceeded. The warning stays armed and takes the top step,
    // so falling back from alarm to warning is no new step until the hold time has passed.
    if (m_kind.warning && (word & m_kind.sideAlarm)) {
        m_armed = true;
        if (m_highest != 0xFFFFFFFFu) {
            m_highest = 0xFFFFFFFFu;
            m_highestTime = t;
        }
        word |= on;
        return;
    }
    const std::uint32_t hold = SecondUnsigned();
    // The hold time runs from the moment the highest step was reached; a hold of 0 means it is not
    // forgotten with time.
    if (m_highestTime != 0 && hold != 0 && t > m_highestTime + static_cast<std::int64_t>(hold) * kSecond) {
        m_highest = 0;
        m_highestTime = 0;
    }
    const float value = event.GetFloat();
    if ((word & 0x1F) || !Beyond(value)) {
        m_armed = false;
        word |= on;
        return;
    }
    word |= m_kind.bit;
    const float step = FirstFloat();
    const float d = std::fabs(value - Border());
    bool switchedOn = true;
    // With border 100 and step 5, a first 103 leaves the border off and 106 arms it; a later 103
    // stays on until the border is disarmed.
    if (!m_armed) {
        if (step < d)
            m_armed = true;
        else
            switchedOn = false;
    }
    // For d = 12 and step 5 the ratio is 3.4 and n is 3. The added 1 makes a first crossing beat
    // m_highest = 0, and the cap keeps n below the 0xFFFFFFFF set under an alarm.
    const double ratio = static_cast<double>(d) / static_cast<double>(std::fabs(step)) + 1.0;
    const std::uint32_t n = ratio >= 4294967295.0 ? 0xFFFFFFFEu : static_cast<std::uint32_t>(ratio);
    // A step above the remembered one makes Scan set kStateChanged and restarts the hold time; a
    // lower one asks for no blinking; an equal one does neither.
    if (m_highest < n) {
        word |= 0x10;
        m_highest = n;
        m_highestTime = t;
    } else if (n != m_highest) {
        event.m_State = static_cast<std::uint8_t>(event.m_State | kStateNoBlink);
    }
    if (switchedOn)
        word |= on;
}

} // namespace scanerStep

// ---- hysteresis

namespace scanerHysteresis {

void CBorder::BindProperty(CPropertyAnalogParameter* property)
{
    m_property = property;
    m_controlled = property && FirstFloat() != 0.0f;
    m_armed = false;
}

void CBorder::Reread(std::uint32_t& mask)
{
    if (!m_property)
        return;
    m_controlled = FirstFloat() != 0.0f;
    if (m_controlled)
        mask |= m_kind.bit;
}

void CBorder::Evaluate(const CValueEvent& event, std::uint32_t& word)
{
    if (!m_controlled)
        return;
    // There is no step bit in this word, so the switched-on bits start at bit 4, as kShift<3>
    // expects.
    const std::uint32_t on = m_kind.bit << 4;
    if (m_kind.warning && (word & m_kind.sideAlarm)) {
        m_armed = true;
        word |= on;
        return;
    }
    const float value = event.GetFloat();
    if ((word & 0x0F) || !Beyond(value)) {
        m_armed = false;
        word |= on;
        return;
    }
    word |= m_kind.bit;
    // With border 50 and width 2, a first 51 leaves the border off, 52.5 arms it, and 51 after
    // that keeps it on.
    if (m_armed) {
        word |= on;
    } else if (FirstFloat() < std::fabs(value - Border())) {
        m_armed = true;
        word |= on;
    }
}

} // namespace scanerHysteresis

// ---- scanners

bool CScanerClassic::IsSuitable(std::uint32_t type, std::int32_t algorithm)
{
    return !(type == 56 && algorithm >= 1 && algorithm <= 3);
}

namespace {
// Evaluation orders: delay HH, H, L, LL; step and hysteresis HH, H, LL, L.
template <int Algorithm>
constexpr CBorderKind kOrder[4] = {CUpAlarm, CUpBeforeAlarm, CLowBeforeAlarm, CLowAlarm};
// Each alarm must come before the warning of its side, because the warning looks for the alarm's
// bit in the word. Delay borders only write the word, so their order is free.
template <>
constexpr CBorderKind kOrder<2>[4] = {CUpAlarm, CUpBeforeAlarm, CLowAlarm, CLowBeforeAlarm};
template <>
constexpr CBorderKind kOrder<3>[4] = {CUpAlarm, CUpBeforeAlarm, CLowAlarm, CLowBeforeAlarm};

// How far the switched-on bits are shifted in the scan word.
template <int Algorithm>
constexpr int kShift = Algorithm == 1 ? 0 : (Algorithm == 2 ? 5 : 4);
} // namespace

template <class Border, int Algorithm>
CServerScaner<Border, Algorithm>::CServerScaner()
    : m_borders{Border(kOrder<Algorithm>[0]), Border(kOrder<Algorithm>[1]), Border(kOrder<Algorithm>[2]),
                Border(kOrder<Algorithm>[3])}
{
}

template <class Border, int Algorithm>
bool CServerScaner<Border, Algorithm>::ScansEvent(const CValueEvent& event)
{
    return Algorithm == 1 || !IsUnjudged(event.m_State & kStateCodeMask);
}

template <class Border, int Algorithm>
void CServerScaner<Border, Algorithm>::BindProperty(CPropertyAnalogParameter* property)
{
    m_property = property;
    for (Border& border : m_borders)
        border.BindProperty(property);
}

// BindProperty leaves the scanner's own mask alone, so this has to follow it before Scan can use
// the new settings.
template <class Border, int Algorithm>
std::uint32_t CServerScaner<Border, Algorithm>::Reread()
{
    std::uint32_t mask = 0;
    for (Border& border : m_borders)
        border.Reread(mask);
    m_controlled = mask;
    return mask;
}

template <class Border, int Algorithm>
CValueEvent& CServerScaner<Border, Algorithm>::Scan(CValueEvent& event)
{
    if (!m_property)
        return event;
    if (m_controlled) {
        std::uint32_t word = 0;
        for (Border& border : m_borders)
            border.Evaluate(event, word);
        if (Algorithm == 2 && (word & 0x10))
            event.m_State = static_cast<std::uint8_t>(event.m_State | kStateChanged);
        const std::uint32_t switched = (word >> kShift<Algorithm>) & m_controlled;
        // With m_controlled 0x0C, activeBorders 0x07 and switched 0x08 the result is 0x03 | 0x08 =
        // 0x0B: uncontrolled borders keep their configured bits.
        m_property->activeBorders = (m_property->activeBorders & ~m_controlled) | switched;
        m_lastScan = switched;
    } else {
        m_lastScan = 0;
    }
    event.m_Extra = static_cast<std::uint8_t>(kExtraBorders | (m_property->activeBorders & 0x0F));
    return event;
}

// The tests can overlap: with a type other than 56 and algorithm 2, delay, step and classic all
// agree, so the order in which a caller asks decides.
template <class Border, int Algorithm>
bool CServerScaner<Border, Algorithm>::IsSuitable(std::uint32_t type, std::int32_t algorithm)
{
    if (Algorithm == 1)
        return type != 56 || algorithm == 1;
    return algorithm == Algorithm;
}

// The template bodies are in this source file, so a further algorithm needs its own instantiation
// here.
template class CServerScaner<scanerDelay::CBorder, 1>;
template class CServerScaner<scanerStep::CBorder, 2>;
template class CServerScaner<scanerHysteresis::CBorder, 3>;

} // namespace scaners
