#pragma once
// Windows-1251 texts of the MFC layer as Qt strings and back (see codepage.h for the rules).
#include "platform/mfc/codepage.h"

#include <QString>

namespace cp1251 {

inline QString toQString(std::string_view text)
{
    QString out(static_cast<int>(text.size()), Qt::Uninitialized);
    QChar* p = out.data();
    for (char c : text)
        *p++ = QChar(toUnicode(static_cast<unsigned char>(c)));
    return out;
}

// Characters that Windows-1251 cannot hold become '?' and set `lost`.
inline std::string fromQString(const QString& text, bool& lost)
{
    return fromUtf16(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                         static_cast<std::size_t>(text.size())),
                     lost);
}
inline std::string fromQString(const QString& text)
{
    bool lost = false;
    return fromQString(text, lost);
}

} // namespace cp1251
