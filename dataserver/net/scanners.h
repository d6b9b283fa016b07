#pragma once
// Alarm scanners: on the station that owns an analog parameter, the record's border algorithm
// (1 delay, 2 step, 3 hysteresis, anything else classic) switches the enable bits of the borders
// it controls before each state decision, so that a border takes effect only after a delay, only
// beyond a hysteresis width, or step by step. The resulting mask travels in the event's extra byte
// (0x80 | mask) to the stations that mirror the parameter.
//
// A border is controlled when its first setting is nonzero (switch-on delay, step, width); a
// controlled border ignores its configured enable bit, an uncontrolled one keeps it. Times are
// event times (100-ns ticks), never the clock.
//
// Threads: scans run inside the tree lock held by the event entry; the property's enable mask is
// changed only there.
#include "dataserver/datanexus_api.h"
#include "runtime/events/valueevent.h"
#include "runtime/records/describeproperty.h"

#include <cstdint>

namespace scaners {

// Bits of the enable mask.
enum : std::uint32_t { kLowAlarm = 0x1, kLowWarning = 0x2, kUpAlarm = 0x4, kUpWarning = 0x8 };

// What a border is, whichever algorithm drives it.
struct CBorderKind {
    std::uint32_t bit;
    bool upper;
    bool warning;
    std::uint32_t sideAlarm; // the alarm bit of the warning's side (0 for an alarm border)
};
inline constexpr CBorderKind CUpAlarm{kUpAlarm, true, false, 0};
inline constexpr CBorderKind CUpBeforeAlarm{kUpWarning, true, true, kUpAlarm};
inline constexpr CBorderKind CLowBeforeAlarm{kLowWarning, false, true, kLowAlarm};
inline constexpr CBorderKind CLowAlarm{kLowAlarm, false, false, 0};

// The common part of a border: its kind, the property it reads, and whether it is controlled.
class DATANEXUS_API CBaseBorder {
public:
    explicit CBaseBorder(const CBorderKind& kind) : m_kind(kind) {}
    float Border() const;
    bool Beyond(float value) const;
    bool Controlled() const { return m_controlled; }

protected:
    // The border's pair of algorithm settings (LL, L, H, HH entries of the property).
    const std::int32_t* Settings() const;
    float FirstFloat() const;
    std::uint32_t FirstUnsigned() const;
    std::uint32_t SecondUnsigned() const;

    CBorderKind m_kind;
    CPropertyAnalogParameter* m_property = nullptr;
    bool m_controlled = false;
};

namespace scanerDelay {
class DATANEXUS_API CBorder : public CBaseBorder {
public:
    using CBaseBorder::CBaseBorder;
    void BindProperty(CPropertyAnalogParameter* property);
    void Reread(std::uint32_t& mask);
    void Evaluate(const CValueEvent& event, std::uint32_t& word);

private:
    std::int64_t m_crossing = 0;
    std::int64_t m_return = 0;
    std::uint32_t m_active = 0;
};
} // namespace scanerDelay

namespace scanerStep {
class DATANEXUS_API CBorder : public CBaseBorder {
public:
    using CBaseBorder::CBaseBorder;
    void BindProperty(CPropertyAnalogParameter* property);
    void Reread(std::uint32_t& mask);
    void Evaluate(CValueEvent& event, std::uint32_t& word);

private:
    bool m_armed = false;
    std::uint32_t m_highest = 0;
    std::int64_t m_highestTime = 0;
};
} // namespace scanerStep

namespace scanerHysteresis {
class DATANEXUS_API CBorder : public CBaseBorder {
public:
    using CBaseBorder::CBaseBorder;
    void BindProperty(CPropertyAnalogParameter* property);
    void Reread(std::uint32_t& mask);
    void Evaluate(const CValueEvent& event, std::uint32_t& word);

private:
    bool m_armed = false;
};
} // namespace scanerHysteresis

// The classic scanner controls nothing: the configured enable mask decides alone.
class DATANEXUS_API CScanerClassic {
public:
    static constexpr int kAlgorithm = -1;
    static bool ScansEvent(const CValueEvent&) { return false; }
    void BindProperty(CPropertyAnalogParameter*) {}
    std::uint32_t Reread() { return 0; }
    CValueEvent& Scan(CValueEvent& event) { return event; }
    std::uint32_t Controlled() const { return 0; }
    std::uint32_t LastScan() const { return 0; }
    static bool IsSuitable(std::uint32_t type, std::int32_t algorithm);
};

// Scanners over four borders, in the order each algorithm evaluates them.
template <class Border, int Algorithm>
class CServerScaner {
public:
    static constexpr int kAlgorithm = Algorithm;
    CServerScaner();
    // Delay scans every event; step and hysteresis only judged ones.
    static bool ScansEvent(const CValueEvent& event);
    void BindProperty(CPropertyAnalogParameter* property);
    // Re-reads the settings: the new controlled mask.
    std::uint32_t Reread();
    CValueEvent& Scan(CValueEvent& event);
    std::uint32_t Controlled() const { return m_controlled; }
    std::uint32_t LastScan() const { return m_lastScan; }
    void SetLastScan(std::uint32_t mask) { m_lastScan = mask; }
    static bool IsSuitable(std::uint32_t type, std::int32_t algorithm);

private:
    Border m_borders[4];
    CPropertyAnalogParameter* m_property = nullptr;
    std::uint32_t m_controlled = 0;
    std::uint32_t m_lastScan = 0;
};

using CServerDelay = CServerScaner<scanerDelay::CBorder, 1>;
using CServerStep = CServerScaner<scanerStep::CBorder, 2>;
using CServerHysteresis = CServerScaner<scanerHysteresis::CBorder, 3>;

extern template class DATANEXUS_API CServerScaner<scanerDelay::CBorder, 1>;
extern template class DATANEXUS_API CServerScaner<scanerStep::CBorder, 2>;
extern template class DATANEXUS_API CServerScaner<scanerHysteresis::CBorder, 3>;

} // namespace scaners
