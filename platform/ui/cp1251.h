#pragma once
// Private: Windows-1251, the 8-bit text of the MFC layer, to and from Unicode. Every byte has a
// character (0x98, undefined in the code page, stands for U+0098), so 8-bit text survives a round
// trip; a character outside the code page becomes '?'.
#include <QString>

#include <string>
#include <string_view>

namespace win::detail {

QString fromCp1251(std::string_view bytes);
std::string toCp1251(const QString& text);

} // namespace win::detail
