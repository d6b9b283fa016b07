#pragma once
// Logical ("natural") order of texts, the order in which the Windows shell lists file names.
//
// Rules, applied from the left:
// - a run of ASCII digits is one number and compares by its value, of any length ("page2" <
//   "page10"); a number orders before a letter and after a space or punctuation mark;
// - other characters compare without regard to case (Unicode case folding: Latin, Cyrillic and
//   the rest alike); within each class (punctuation and symbols, then letters) by code point, so
//   Latin letters order before Cyrillic ones; ё orders right after е;
// - a text that is the start of the other orders first;
// - when nothing else differs, the first pair of equal numbers written with different leading
//   zeros decides: more zeros order first ("001" < "01" < "1"); texts that differ only in case
//   are equal (0).
// The 8-bit forms read their bytes as Windows-1251. A null text is the empty text. Results are
// -1, 0 or 1.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string_view>

class CString;

PLATFORM_API int StrCmpLogicalW(LPCWSTR a, LPCWSTR b);
PLATFORM_API int StrCmpLogicalA(LPCSTR a, LPCSTR b);

namespace win {
PLATFORM_API int StrCmpLogical(std::u16string_view a, std::u16string_view b);
PLATFORM_API int StrCmpLogical(const CString& a, const CString& b);
} // namespace win
