#pragma once
// Query texts of the service point messages: percent-encoding of 8-bit (Windows-1251) texts and
// the readers of "key=value" parameters.
#include "runtime/devruntime_api.h"
#include "platform/mfc/cstring.h"

namespace project {

// Copies "0"-"9", "A"-"Z", "a"-"z" and ~ ! * ( ) ' _ . and writes every other byte ("-", space and
// bytes above 127 included) as "%" and two lower-case hexadecimal digits.
DEVRUNTIME_API CString UrlEncode(const CString& text);
// The same for exactly `length` bytes of `data` (zero bytes included); a null `data` is empty.
DEVRUNTIME_API CString UrlEncode(const char* data, unsigned length);
// "%" and the two characters after it become one byte (hexadecimal digits in either case; any other
// character counts as 0); every other character, "+" included, is copied. A "%" with fewer than
// two characters after it is copied as it stands, with what follows it.
DEVRUNTIME_API CString UrlDecode(CString text);

} // namespace project

// Scans the query text at `*cursor`: `length` bytes, or up to its terminating zero when `length` is
// 0 or negative (the scan also ends at a zero byte within `length`). Parameters start at the first
// "?" or, when there is none, at the first "&"; a text with neither has none, and the text in front
// of that first separator is never a parameter. Each parameter runs to the next "&" or the end and
// matches when its name (the text in front of its first "=", or all of it) is `key` (a null key
// matches the first parameter): the key "gid" finds "gid=5", never "gidx=1". The value starts
// behind the parameter's first "=".
// Answers 1 on a match with `*value` at the value and `*valueLength` its length (null and 0 when the
// parameter has no "="), and leaves `*cursor` at the end of the matched parameter; answers 0 when
// nothing matched, with `*cursor` at the end of the text. Null `valueLength` or `value` are allowed;
// a null `cursor` or `*cursor` answers 0.
DEVRUNTIME_API int FindQueryParam(const char** cursor, int length, const char* key, int* valueLength,
                                  const char** value);
// The value of the first parameter that matches `key` (empty when it has no value); `defaultValue`
// (null: empty) when none matches or `text` is null. Answers `out`.
DEVRUNTIME_API CString& GetQueryParam(CString& out, const char* text, const char* key, const char* defaultValue);
// The value as a decimal integer (optional blanks and sign, then digits up to the first other
// character, clamped to the range of int; no digits give 0); `defaultValue` when no parameter
// matches or its value is empty.
DEVRUNTIME_API int GetQueryParamInt(const char* text, const char* key, int defaultValue);
