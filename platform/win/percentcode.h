#pragma once
// Hexadecimal text and percent-encoding: the one implementation every folder uses.
//
// Percent-encoding writes each byte that a form does not leave as it is as "%" and two
// hexadecimal digits. The forms in use differ in the bytes they leave and in the case of the
// digits, because files and peers already rely on each (see the callers):
//   - names of named objects as file names: [A-Za-z0-9._-] except a leading ".", upper case;
//   - query texts of messages: [A-Za-z0-9] and ~ ! * ( ) ' _ ., lower case;
//   - values put into a query text by the service point: all but control bytes, "&" and "%",
//     upper case;
//   - levels of the service point's broker topics: [A-Za-z0-9._-], upper case;
//   - clipboard format names in MIME types: [a-z0-9._+-], upper case.
// Reading back is strict where a name must have one spelling only (percentDecodeExact).
#include "platform/platform_api.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace win::text {

// ---- hexadecimal digits ---------------------------------------------------------------------

// The digit of the low four bits of `value`.
constexpr char hexDigit(unsigned value, bool upper)
{
    return (upper ? "0123456789ABCDEF" : "0123456789abcdef")[value & 15];
}

// The value of a hexadecimal digit of either case; -1 for any other character.
constexpr int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Two digits per byte, high digit first.
PLATFORM_API std::string toHex(std::string_view bytes, bool upper = false);
// The bytes of such a text (digits of either case); nullopt for an odd length or a character that
// is not a digit.
PLATFORM_API std::optional<std::string> fromHex(std::string_view text);

// ---- percent-encoding -----------------------------------------------------------------------

struct PercentForm {
    // Whether `byte` is written as it is; `first` tells the first byte of the text.
    bool (*plain)(unsigned char byte, bool first);
    // The case of the digits of an escape.
    bool upper;
};

// Appends "%" and the two digits of `byte`.
PLATFORM_API void appendEscape(std::string& out, unsigned char byte, bool upper);
// `bytes` with every byte that `form` does not leave as it is escaped.
PLATFORM_API std::string percentEncode(std::string_view bytes, const PercentForm& form);
// The bytes of `text` when it is exactly what percentEncode(bytes, form) writes for some bytes;
// nullopt otherwise: a byte that should have been escaped stands as it is, a byte that stands as
// it is was escaped, an escape has digits of the other case or is cut short. So every text of
// bytes has one spelling.
PLATFORM_API std::optional<std::string> percentDecodeExact(std::string_view text, const PercentForm& form);

} // namespace win::text
