#pragma once
// The two orders of names with numbers in them ("item2" before "item10"). Every function answers
// a negative number when the left text orders first, 0 when both are equal, a positive number
// when the right text orders first; callers use only the sign.
//
// alphaNumCompareString, the library's own order, compares the two texts position by position:
//   - where both hold a decimal digit, the runs of digits starting there compare by value, of any
//     length ("a2" < "a10"; a run longer than nine digits compares by its digits, never by an
//     overflowing number); equal values go on behind the shorter run, in both texts from that one
//     position ("a01b" < "a1b": there the 1 meets the b);
//   - a digit orders before any other character ("1a" < "a1");
//   - other characters by their code, without case folding or locale ("B" < "a"; Cyrillic "Ё"
//     U+0401 before "А" U+0410);
//   - a text that is the start of the other orders first ("ab" < "abc", "" < "a").
// The text form works on UTF-16 code units (a digit is a decimal digit of any script); the byte
// form on bytes, a digit being an ASCII digit and other bytes comparing as signed values, so the
// Windows-1251 letters (0x80 and above) order before the ASCII ones; a null pointer is an empty
// text. The order is total and consistent (antisymmetric, transitive).
//
// naturalCompareString is the platform's logical order (platform/mfc/strcmplogical.h, the order
// of the Windows shell: digit runs by value, letters without regard to case); the 8-bit forms read
// Windows-1251, a null text being empty.
#include "widgets/ulvowidgets_api.h"

#include <QString>

class CString;

ULVOWIDGETS_API int alphaNumCompareString(const QString& lhs, const QString& rhs);
ULVOWIDGETS_API int alphaNumCompareString(const char* lhs, const char* rhs);

ULVOWIDGETS_API int naturalCompareString(const QString& lhs, const QString& rhs);
ULVOWIDGETS_API int naturalCompareString(const char* lhs, const char* rhs);
ULVOWIDGETS_API int naturalCompareString(const CString& lhs, const CString& rhs);
