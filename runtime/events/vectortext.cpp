// Text forms of event vectors.
#include "runtime/records/describe.h"
#include "runtime/basetypes/elements.h"
#include "runtime/events/vector.h"

#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

// Writes a header line with the optional names, count\maximum and time range, then one line per
// event; each line ends in CR LF.
std::ostream& CVectorEvent::Stream(std::ostream& out, const CDescribeOfParameter* p, std::uint32_t view,
                                   CTimeUlvoBase::ETimeView timeView) const
{
    if ((view & ViewName) && p)
        out << fieldText(p->name);
    if ((view & ViewShortName) && p)
        out << ' ' << fieldText(p->shortName);
    // The names belong to the header only; with these bits left set, every event would be asked
    // for them again.
    view &= ~std::uint32_t(ViewName | ViewShortName);
    out << '(' << Count() << '\\' << MaxCount() << ')';
    CTimeUlvoRange range;
    Range(range).Stream(out, CTimeUlvoBase::ViewFields);
    out << "\r\n";
    for (unsigned i = 0; i < Count(); ++i) {
        (*this)[i].Stream(out, p, view, timeView);
        out << "\r\n";
    }
    return out;
}

CString& CVectorEvent::String(CString& out, const CDescribeOfParameter* p, std::uint32_t view,
                              CTimeUlvoBase::ETimeView timeView) const
{
    std::ostringstream s;
    Stream(s, p, view, timeView);
    std::string text = s.str();
    // Allows 256 bytes per event plus 200: for 2 events room is 712, so longer text is cut to 711
    // bytes, even mid-line.
    const std::size_t room = std::size_t(Count()) * 256 + 200;
    if (text.size() > room - 1)
        text.resize(room - 1);
    out = std::move(text);
    return out;
}

// The null descriptor and zero view leave the names out of the header.
CVectorEvent::operator CString() const
{
    CString s;
    return String(s, nullptr, 0, CTimeUlvoBase::ETimeView(0));
}
