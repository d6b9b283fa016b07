#pragma once
// Windows-1251 texts of the MFC layer as Qt strings and back (see codepage.h for the rules).
#include "platform/mfc/codepage.h"

#include <QByteArray>
#include <QString>

namespace cp1251 {

inline QString toQString(std::string_view text)
{
    if (text.empty())
        return QString();
    QString out(static_cast<int>(text.size()), Qt::Uninitialized);
    toUtf16(text, reinterpret_cast<char16_t*>(out.data()));
    return out;
}

// Characters that Windows-1251 cannot hold become '?' and set `lost`.
inline std::u16string_view utf16Of(const QString& text)
{
    return std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

inline std::string fromQString(const QString& text, bool& lost) { return fromUtf16(utf16Of(text), lost); }

// The same as a QByteArray.
inline QByteArray bytesFromQString(const QString& text, bool& lost)
{
    QByteArray out(text.size(), Qt::Uninitialized);
    out.truncate(static_cast<int>(fromUtf16(utf16Of(text), out.data(), lost)));
    return out;
}
inline std::string fromQString(const QString& text)
{
    bool lost = false;
    return fromQString(text, lost);
}

} // namespace cp1251
