// Text forms of value events and the data server client's exception.
#include "runtime/events/valueevent.h"

#include "platform/ui/messagebox.h"
#include "platform/win/handletable.h"
#include "runtime/basetypes/elements.h"
#include "runtime/cp1251literal.h"
#include "runtime/records/describe.h"
#include "runtime/events/valueeventreport.h"

#include <cstdio>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace {

using runtime::detail::cp1251;

// Stream prints this form, which has no blank inside and so reads as one part among its
// blank-separated parts; ToString puts kNoData in place of %Value instead.
constexpr auto kNoDataWord = cp1251(u8"НетДанных");
constexpr auto kNoData = cp1251(u8"Нет данных");
constexpr auto kServerErrorTitle = cp1251(u8"Ошибка при работе с сервером");
constexpr std::uint32_t kErrorTraceColor = 0x8080FF;


// Codes 0, and 3 or 7 while refusals are translated, carry no value to print.
bool noData(const CStateObject& state)
{
    const std::uint8_t code = state.Code();
    if (code == CStateObject::StateUnknown)
        return true;
    // With translation of refusals off, blocked and refused events print their value word like any
    // other event. Stream and ToString both ask here, so they agree on which events have no value.
    return CDescribeOfParameter::GetTranslateRefusal() &&
           (code == CStateObject::StateBlocked || code == CStateObject::StateRefusal);
}

// The low half of the word is the first argument and the high half the second: 0x00020001 gives
// CGID_Par(1, 2).
CGID_Par parOf(std::uint32_t word)
{
    return CGID_Par(static_cast<std::uint16_t>(word), static_cast<std::uint16_t>(word >> 16));
}

// The digit count is a minimum width filled with zeros and cuts nothing off, so callers mask the
// value first: 0x1AB masked to 0xAB with 2 digits gives "ab".
std::string hexDigits(std::uint32_t value, int digits, bool upper)
{
    char text[16];
    std::snprintf(text, sizeof text, upper ? "%0*X" : "%0*x", digits, value);
    return text;
}

// Groups of four binary digits, each followed by a blank; leading groups of zeros are left out,
// the last group always printed.
std::string binaryGroups(std::uint32_t value, int bits)
{
    std::string out;
    bool started = false;
    for (int group = bits / 4 - 1; group >= 0; --group) {
        const unsigned nibble = (value >> (group * 4)) & 0xF;
        // Only zero groups before the first printed one are dropped; a zero group further down
        // keeps its place. So 0x105 gives "0001 0000 0101 " and 0 gives "0000 ".
        if (!started && nibble == 0 && group != 0)
            continue;
        started = true;
        for (int b = 3; b >= 0; --b)
            out += ((nibble >> b) & 1) ? '1' : '0';
        out += ' ';
    }
    return out;
}

// The value of a discrete parameter by its units keyword (see ToString).
std::string discreteText(const CDescribeOfParameter& p, std::uint32_t value)
{
    std::string units(fieldText(p.units));
    // Only the hex keywords may be written in capitals, and the capitals choose the case of the
    // result: for 0x1AB, "HEX8" gives "AB" and "hex8" gives "ab". A unit such as "BIN" is not
    // folded, so it matches no keyword below.
    const bool upper = units.compare(0, 3, "HEX") == 0;
    if (upper)
        for (char& c : units)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
    // When no keyword matches, the value is an index into the parameter's captions, and a value
    // past the last caption prints as a decimal number. With 3 captions, 2 prints the third
    // caption and 3 prints "3".
    std::string v;
    if (units == "hex")
        v = hexDigits(value, 8, upper);
    else if (units == "hex8")
        v = hexDigits(value & 0xFF, 2, upper);
    else if (units == "hex16")
        v = hexDigits(value & 0xFFFF, 4, upper);
    else if (units == "bin")
        v = binaryGroups(value, 32);
    else if (units == "bin8")
        v = binaryGroups(value & 0xFF, 8);
    else if (units == "bin16")
        v = binaryGroups(value & 0xFFFF, 16);
    else if (units == "dec")
        v = std::to_string(value);
    else if (units == "dec8")
        v = std::to_string(value & 0xFF);
    else if (units == "dec16")
        v = std::to_string(value & 0xFFFF);
    else if (value < static_cast<std::uint32_t>(p.propertyLogic.Count()))
        v = p.propertyLogic.Caption(static_cast<int>(value)).toStdString();
    else
        v = std::to_string(value);
    // This also reaches a caption chosen because the units began with HEX but matched no keyword.
    // Only the letters a to z change; bytes outside ASCII stay as they are.
    if (upper)
        for (char& c : v)
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
    return v;
}

// The value by the parameter's type, as the value part of the event text prints it.
void streamValue(std::ostream& out, const CValueEvent& e, const CDescribeOfParameter& p)
{
    switch (p.type) {
    case CDescribeOfParameter::TypeAnalog:
        p.propertyAnalog.ValueTo(e.GetFloat(), out);
        break;
    case CDescribeOfParameter::TypeOutflow: {
        CString s;
        out << parOf(e.m_Value).String(s).view();
        break;
    }
    case CDescribeOfParameter::TypeString:
        // A word that names no lent text gives null, which must not be streamed as a C string.
        // Nothing is printed then, though the caller has already written the blank before this
        // part.
        if (const char* text = e.Text())
            out << text;
        break;
    default:
        p.propertyLogic.ValueTo(e.m_Value, out);
        break;
    }
}

// Replaces every `from` in `text` by `to`.
void replaceAll(std::string& text, std::string_view from, std::string_view to)
{
    // The search goes on behind the inserted text, so a replacement that contains the token itself
    // is not expanded again and the loop ends. `from` must not be empty, since an empty token
    // matches everywhere.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// A value in seconds as an unsigned count; what the count cannot hold is clamped.
std::uint32_t secondsOf(float v)
{
    // Written as a negated comparison so that NaN also gives 0, along with zero and negative
    // values.
    if (!(v > 0.0f))
        return 0;
    // As a float this bound rounds up to 2^32. The largest float below it is 4294967040, so
    // whatever reaches the cast fits the 32-bit count.
    if (v >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(v);
}

// Event times are kept as universal time and turned into local time only for printing; Stream and
// ToString both go through here.
CTimeUlvo localOf(LONGLONG universal)
{
    CTimeUlvo local;
    CTimeUlvo(universal).AsLocal(local);
    return local;
}

} // namespace

// The bits are 0x2, 0x4, 0x8, 0x40 and 0x100. With a record this prints short name, value, units
// and time; without one only the low 16 bits in hex and the time remain, because ViewHex16 counts
// only when the value part is not printed.
std::uint32_t CEventUlvoBase::DefaultEventView = 0x14E;
CTimeUlvoBase::ETimeView CEventUlvoBase::DefaultEventTimeView = CTimeUlvoBase::ViewTime;

HANDLE CValueEvent::sm_Heap = nullptr;
std::atomic<LONG> CValueEvent::sm_CountBlock{0};

// ---- string events

DWORD CValueEvent::RegisterText(const char* text)
{
    if (!text)
        return 0;
    return win::HandleTable::addPointer(const_cast<char*>(text), win::ObjectKind::String);
}

void CValueEvent::UnregisterText(DWORD id)
{
    // The lookup by kind comes first, so an id that names no text removes nothing from the table,
    // which holds other kinds of objects too.
    if (win::HandleTable::getPointer(id, win::ObjectKind::String))
        win::HandleTable::remove(id);
}

const char* CValueEvent::Text() const
{
    return static_cast<const char*>(win::HandleTable::getPointer(m_Value, win::ObjectKind::String));
}

// ---- texts

std::ostream& CValueEvent::Stream(std::ostream& out, const CDescribeOfParameter* p, std::uint32_t view,
                                  CTimeUlvoBase::ETimeView timeView) const
{
    // The zeros are resolved at each call, so a change of the process-wide defaults takes effect
    // at once, also for String, which passes its zeros on.
    if (view == 0)
        view = DefaultEventView;
    if (timeView == 0)
        timeView = DefaultEventTimeView;
    bool first = true;
    // Each part must begin with exactly one call of this, which puts a blank before every part but
    // the first. Further output of the same part goes straight to `out`, as with the brackets
    // around the time.
    auto part = [&]() -> std::ostream& {
        if (!first)
            out << ' ';
        first = false;
        return out;
    };
    const bool empty = noData(m_State);

    if ((view & ViewName) && p)
        part() << fieldText(p->name);
    if ((view & ViewShortName) && p)
        part() << fieldText(p->shortName);
    // The typed value shuts out the raw forms below. Without a record the value bit has no effect,
    // and the raw forms that were asked for are printed.
    if ((view & ViewValue) && p) {
        if (empty)
            part() << kNoDataWord.data();
        else
            streamValue(part(), *this, *p);
    } else {
        // The longest float text has a sign, 39 digits, a point and 3 decimals, 44 characters in
        // all, so it fits with its end mark.
        char text[48];
        if (view & ViewFloat) {
            std::snprintf(text, sizeof text, "%+10.3f", static_cast<double>(GetFloat()));
            part() << text;
        }
        if (view & ViewHex32)
            part() << hexDigits(m_Value, 8, false);
        if (view & ViewHex16)
            part() << hexDigits(m_Value & 0xFFFF, 4, false);
        if (view & ViewHex8)
            part() << hexDigits(m_Value & 0xFF, 2, false);
    }
    if ((view & ViewUnits) && p && p->type == CDescribeOfParameter::TypeAnalog && !empty)
        part() << fieldText(p->units);
    if (view & ViewTime) {
        part() << '(';
        localOf(m_Time).StreamAsExist(out, timeView);
        out << ')';
    }
    const CStateObject state = m_State;
    // The full state view takes precedence: the three single names are looked at only when its bit
    // is clear.
    if (view & ViewState) {
        state.Stream(part(), -1);
    } else {
        if (view & ViewStateShort)
            state.Stream(part(), CStateObject::ViewShortName);
        if (view & ViewStateName)
            state.Stream(part(), CStateObject::ViewName);
        if (view & ViewStateLarge)
            state.Stream(part(), CStateObject::ViewLargeName);
    }
    if (view & ViewExtra)
        part() << static_cast<char>(m_Extra);
    return out;
}

CString& CValueEvent::String(CString& out, const CDescribeOfParameter* p, std::uint32_t view,
                             CTimeUlvoBase::ETimeView timeView) const
{
    std::ostringstream s;
    Stream(s, p, view, timeView);
    std::string text = s.str();
    if (text.size() > 511)
        text.resize(511);
    out = std::move(text);
    return out;
}

CString& CValueEvent::ToString(CString& out, const char* pattern, const CDescribeOfParameter* p) const
{
    std::string text = pattern ? pattern : "";
    // The percent sign belongs to the token, so "%Name" does not match inside "%SName", nor
    // "%State" inside "%SState". Without a record both names become empty.
    replaceAll(text, "%Name", p ? fieldText(p->name) : std::string_view());
    replaceAll(text, "%SName", p ? fieldText(p->shortName) : std::string_view());

    std::string value;
    std::string unit;
    if (noData(m_State)) {
        // `unit` stays empty on this path, so an analog parameter without a value shows no units
        // either.
        value = kNoData.data();
    } else if (!p) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%xh", m_Value);
        value = hex;
    } else if (p->type == CDescribeOfParameter::TypeAnalog) {
        // Here the units are a keyword, not a text to print: the float counts seconds from the
        // start of 1970, universal time. 86400 gives 02.01.1970 00:00:00 before the shift to local
        // time, and %Unit becomes empty.
        if (fieldText(p->units) == "timesec") {
            CTimeUlvo epoch;
            epoch = CString("00:00:0.0 01.01.1970");
            // The count is widened before the multiplication, so the product in ticks is formed in
            // at least 64 bits.
            const CTimeUlvo at(epoch + static_cast<LONGLONG>(secondsOf(GetFloat())) * CTimeUlvoBase::Second);
            CString t;
            CSysTimeUlvo(localOf(at)).ToString(t, "dd.MM.yy hh:mm:ss");
            value = t.toStdString();
        } else {
            std::ostringstream s;
            p->propertyAnalog.ValueTo(GetFloat(), s);
            value = s.str();
            unit = fieldText(p->units);
        }
    } else if (p->type == CDescribeOfParameter::TypeDiscrete) {
        value = discreteText(*p, m_Value);
    } else if (p->type == CDescribeOfParameter::TypeOutflow) {
        CString s;
        value = parOf(m_Value).String(s).toStdString();
    } else if (p->type == CDescribeOfParameter::TypeString) {
        if (const char* t = Text())
            value = t;
    }
    replaceAll(text, "%Value", value);
    if (p)
        replaceAll(text, "%Unit", p->type == CDescribeOfParameter::TypeAnalog ? unit : std::string());

    const CStateObjectBase::CProperty& row = CStateObject(m_State).Property();
    replaceAll(text, "%SState", row.m_ShortName);
    replaceAll(text, "%VState", row.m_LargeName);
    replaceAll(text, "%State", row.m_Name);

    // `out` is first written here, and `text` is a copy, so `pattern` may point into the string
    // held by `out`.
    CSysTimeUlvo(localOf(m_Time)).ToString(out, text.c_str());
    return out;
}

// ---- CServerDataException

int CServerDataException::ShowError(bool box) const
{
    CString line(kServerErrorTitle.data());
    line += ", ";
    line += m_Message;
    // The trace is written before the box opens, because MessageBoxA returns only after the user
    // has closed it.
    runtime::events::traceThread(line, kErrorTraceColor);
    if (box)
        MessageBoxA(nullptr, m_Message, kServerErrorTitle.data(), MB_OK | MB_ICONERROR);
    return 1;
}
