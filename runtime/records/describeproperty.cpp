// State evaluation and value texts of the parameter properties.
#include "runtime/records/describeproperty.h"
#include "runtime/basetypes/elements.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>

namespace {

// A float truncated towards zero into the 32-bit value word; values the word cannot hold wrap as
// a 64-bit integer would, and NaN or a huge value gives 0 (the conversion is then undefined).
std::uint32_t truncateToWord(float v)
{
    if (!(std::fabs(v) < 9.2e18f))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(v));
}

} // namespace

// ---- CPropertyAnalogParameter

CValueEvent& CPropertyAnalogParameter::DefineState(CValueEvent& e) const
{
    if (e.m_State.IsNoValue())
        return e;
    const float v = e.GetFloat();
    std::uint8_t code = CStateObject::StateNormal;
    if ((activeBorders & ActiveLL) && v < borderLL)
        code = CStateObject::StateAlarm;
    else if ((activeBorders & ActiveL) && v < borderL)
        code = CStateObject::StateWarning;
    else if ((activeBorders & ActiveHH) && v > borderHH)
        code = CStateObject::StateAlarm;
    else if ((activeBorders & ActiveH) && v > borderH)
        code = CStateObject::StateWarning;
    e.m_State.SetCode(code);
    return e;
}

std::uint8_t CPropertyAnalogParameter::GetStateExt(const CValueEvent& e) const
{
    if (e.m_State.IsNoValue())
        return e.m_State.Code();
    const float v = e.GetFloat();
    if ((activeBorders & ActiveLL) && v < borderLL)
        return 29;
    if ((activeBorders & ActiveL) && v < borderL)
        return 28;
    if ((activeBorders & ActiveHH) && v > borderHH)
        return CStateObject::StateAlarm;
    if ((activeBorders & ActiveH) && v > borderH)
        return CStateObject::StateWarning;
    return CStateObject::StateNormal;
}

CValueEvent& CPropertyAnalogParameter::Old_EventToCode(CValueEvent& e) const
{
    float v = e.GetFloat() + _offset;
    if (_base != 0)
        v = (v - _min) * static_cast<float>(_base) / (_max - _min);
    e.m_Value = truncateToWord(v);
    return e;
}

CValueEvent& CPropertyAnalogParameter::Old_EventToValue(CValueEvent& e) const
{
    const float c = static_cast<float>(e.m_Value);
    if (_base != 0)
        e.SetFloat((_max - _min) * c / static_cast<float>(_base) + _min - _offset);
    else
        e.SetFloat(c - _offset);
    return e;
}

int CPropertyAnalogParameter::Decimals() const
{
    const auto p = static_cast<std::uint32_t>(precision);
    return p > 6 ? 6 : static_cast<int>(p);
}

std::ostream& CPropertyAnalogParameter::ValueTo(const float& value, std::ostream& out) const
{
    char format[8];
    std::snprintf(format, sizeof format, "%%.%df", Decimals());
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return out << text;
}

// ---- CPropertyLogicParameter

CString CPropertyLogicParameter::Caption(int index) const
{
    if (index < 0 || index >= Count())
        return CString();
    return CString(std::string(fieldText(items[index].caption)));
}

CValueEvent& CPropertyLogicParameter::DefineState(CValueEvent& e) const
{
    if (e.m_State.IsNoValue())
        return e;
    const std::uint32_t value = e.m_Value;
    if (value < static_cast<std::uint32_t>(Count()))
        e.m_State.SetCode(items[value].state & CStateObject::kCodeMask);
    else
        e.m_State.SetCode(CStateObject::StateNormal);
    return e;
}

std::ostream& CPropertyLogicParameter::ValueTo(unsigned value, std::ostream& out) const
{
    if (value < static_cast<unsigned>(Count()))
        return out << Caption(static_cast<int>(value)).view();
    return out << value;
}
