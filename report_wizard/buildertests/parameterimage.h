#pragma once
// The record image of a parameter of the builders' tests, as both the in-memory and the station
// fixtures add it: an analog one (type 56) with a precision and a unit, or a discrete one (57).
#include "core/types/stringconvert.h"
#include "runtime/records/describe.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <cstdio>

namespace buildertesting {

// A new image the caller adds and releases (`CDescribe::ReleaseDescribe`).
inline CDescribe* parameterImage(std::uint16_t station, std::uint16_t number, std::uint32_t type, const char* name,
                                 const char* shortName, int precision, const char* units,
                                 std::optional<std::uint32_t> archive = {})
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* p = static_cast<CDescribeOfParameter*>(image);
    p->gid = CGID_Par(station, number);
    p->type = type;
    if (archive)
        p->gidArchive = *archive; // else the record's own "no archive"
    p->status |= CDescribe::StatusEnableWork;
    p->SetName(TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(name)).constData());
    p->SetShortName(TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(shortName)).constData());
    if (type == CDescribeOfParameter::TypeAnalog) {
        p->propertyAnalog.precision = precision;
        const QByteArray u = TextCodecWindows1251::instance()->fromUnicode(QString::fromUtf8(units));
        std::snprintf(p->units, sizeof p->units, "%s", u.constData());
    }
    return image;
}

} // namespace buildertesting
