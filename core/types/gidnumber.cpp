#include "core/types/gidnumber.h"

#include "core/types/stringconvert.h"
#include "platform/mfc/cstring.h"

namespace {

QString numberText(std::uint32_t word)
{
    if (word == 0xFFFFFFFFu)
        return QStringLiteral("null");
    return QStringLiteral("%1").arg(word);
}

std::uint32_t thisStation() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo); }

} // namespace

// ---- GID_Station

bool GID_Station::isSelf() const { return word_ == thisStation(); }

GID_Station GID_Station::gidThisStation() { return GID_Station(thisStation()); }

GID_Station GID_Station::gidSelfStation() { return GID_Station(thisStation()); }

QString GID_Station::toString() const { return numberText(word_); }

QVariant GID_Station::toVariant() const { return QVariant::fromValue(*this); }

// ---- GID_Folder, GID_Archive, GID_Algorithm, GID_UserGroup

QString GID_Folder::toString() const { return numberText(word_); }

QVariant GID_Folder::toVariant() const { return QVariant::fromValue(*this); }

QString GID_Archive::toString() const { return numberText(word_); }

QVariant GID_Archive::toVariant() const { return QVariant::fromValue(*this); }

QString GID_Algorithm::toString() const { return numberText(word_); }

QVariant GID_Algorithm::toVariant() const { return QVariant::fromValue(*this); }

QString GID_UserGroup::toString() const { return numberText(word_); }

QVariant GID_UserGroup::toVariant() const { return QVariant::fromValue(*this); }

// ---- GID_List

QString GID_List::toString() const
{
    const CString text = list_;
    return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength());
}
