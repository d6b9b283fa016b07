#pragma once
// Windows-1251, the 8-bit code page of every text of the MFC layer (in memory, in files and on
// the wire), and its conversions to UTF-8 and UTF-16.
//
// Every one of the 256 bytes has a character, so any 8-bit text survives a round trip. The byte
// 0x98 has no character in Windows-1251; it is mapped to U+0098 (a C1 control) and back, so it
// is not lost either. Characters that Windows-1251 cannot hold become '?' on the way back; the
// overloads with `lost` report whether that happened (malformed UTF-8 and lone UTF-16 surrogates
// count as lost too: each bad sequence gives one '?'). The tables are constant: every function
// may be called from any number of threads at once, without a lock.
#include "platform/platform_api.h"

#include <string>
#include <string_view>

namespace cp1251 {

// The character of one byte.
PLATFORM_API char16_t toUnicode(unsigned char byte);
// The byte of one character, or -1 when the code page has none.
PLATFORM_API int fromUnicode(char32_t ch);

PLATFORM_API std::string toUtf8(std::string_view text);
PLATFORM_API std::u16string toUtf16(std::string_view text);
// Into `out`, which has room for text.size() characters.
PLATFORM_API void toUtf16(std::string_view text, char16_t* out);

PLATFORM_API std::string fromUtf8(std::string_view utf8);
PLATFORM_API std::string fromUtf8(std::string_view utf8, bool& lost);
PLATFORM_API std::string fromUtf16(std::u16string_view utf16);
PLATFORM_API std::string fromUtf16(std::u16string_view utf16, bool& lost);
// Into `out`, which has room for utf16.size() bytes; answers the bytes written.
PLATFORM_API std::size_t fromUtf16(std::u16string_view utf16, char* out, bool& lost);

// Case mapping of one byte: ASCII letters and every letter of the code page that has a partner of
// the other case in it (Russian А-Я/а-я and Ё/ё, and the Ukrainian, Belarusian, Serbian and
// Macedonian letters). Other bytes are returned as they are. Independent of the C locale.
struct CaseTable {
    unsigned char map[256];
};
PLATFORM_API extern const CaseTable upperCase;
PLATFORM_API extern const CaseTable lowerCase;
inline char toUpper(char c) { return static_cast<char>(upperCase.map[static_cast<unsigned char>(c)]); }
inline char toLower(char c) { return static_cast<char>(lowerCase.map[static_cast<unsigned char>(c)]); }

} // namespace cp1251
