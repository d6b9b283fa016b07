#include "core/types/gid.h"

#include "core/types/corelog.h"
#include "core/types/gidtext_p.h"
#include "core/types/stringconvert.h"

#include <string_view>

using ulvo::gidtext::Outcome;
using ulvo::gidtext::Reading;

namespace {

std::uint16_t thisStation() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo); }

std::string_view view(const QByteArray& bytes)
{
    return std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString decode(const CString& text) { return TextCodecWindows1251::instance()->toUnicode(text.GetString(), text.GetLength()); }

// The word read; a text that is no identifier is logged (by `function`, `what` before the text).
std::uint32_t wordOf(const Reading& reading, const char* function, const char* what, const QString& text)
{
    if (reading.outcome == Outcome::Invalid)
        ulvoCritical(function) << what << text;
    return reading.word;
}

// The same for a Windows-1251 text, decoded only for the log line.
std::uint32_t wordOf(const Reading& reading, const char* function, const char* what, const char* text)
{
    if (reading.outcome == Outcome::Invalid)
        ulvoCritical(function) << what << TextCodecWindows1251::instance()->toUnicode(text, -1);
    return reading.word;
}

} // namespace

// ---- GID_Par

GID_Par::GID_Par(const QString& text)
    : word_(wordOf(ulvo::gidtext::readParameter(view(TextCodecWindows1251::instance()->fromUnicode(text))),
                   "GID_Par::GID_Par", "Wrong text of a parameter identifier:", text))
{
}

GID_Par::GID_Par(const char* text)
{
    if (text)
        *this = text;
}

GID_Par& GID_Par::operator=(const char* text)
{
    if (!text)
        return *this;
    word_ = wordOf(ulvo::gidtext::readParameter(text), "GID_Par::operator=", "Wrong text of a parameter identifier:",
                   text);
    return *this;
}

bool GID_Par::isMy() const { return idRegistrator() == 0 || idRegistrator() == thisStation(); }

bool GID_Par::isMyGlobal() const { return idRegistrator() == thisStation(); }

CString& GID_Par::String(CString& out) const { return toCGID_Par().String(out); }

QString GID_Par::toString() const
{
    if (isEmpty())
        return QStringLiteral("null");
    return QStringLiteral("%1.%2").arg(idRegistrator()).arg(idParameter());
}

QVariant GID_Par::toVariant() const { return QVariant::fromValue(*this); }

// ---- GID_Device

GID_Device::GID_Device(const QString& text)
    : word_(wordOf(ulvo::gidtext::readDevice(text), "GID_Device::GID_Device", "Wrong text of a device identifier:",
                   text))
{
}

bool GID_Device::isMy() const { return idRegistrator() == thisStation(); }

QString GID_Device::toString() const
{
    if (isEmpty())
        return QStringLiteral("null");
    CString text;
    return decode(toCGID_IUDevice().String(text));
}

QVariant GID_Device::toVariant() const { return QVariant::fromValue(*this); }

// ---- GID_Input

GID_Input::GID_Input(const QString& text)
    : word_(wordOf(ulvo::gidtext::readInput(view(TextCodecWindows1251::instance()->fromUnicode(text))),
                   "GID_Input::GID_Input", "Wrong text of a hardware address:", text))
{
}

GID_Input::GID_Input(const char* text)
{
    if (text)
        *this = text;
}

GID_Input& GID_Input::operator=(const char* text)
{
    if (!text)
        return *this;
    word_ = wordOf(ulvo::gidtext::readInput(text), "GID_Input::operator=", "Wrong text of a hardware address:", text);
    return *this;
}

QString GID_Input::toString() const
{
    if (isEmpty())
        return QStringLiteral("null");
    CString text;
    return decode(toCGID_Input().String(text));
}

QVariant GID_Input::toVariant() const { return QVariant::fromValue(*this); }
