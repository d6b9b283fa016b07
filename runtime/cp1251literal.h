#pragma once
// Windows-1251 texts written in the sources as UTF-8 literals and converted while compiling, so
// that constant tables hold the bytes of the MFC layer without any work at start-up. Only ASCII,
// the Russian letters (with Ё and ё) and the sign № are accepted; anything else stops the build.
#include <array>
#include <cstddef>

namespace runtime::detail {

// The Windows-1251 byte of one character; not a constant expression for characters outside the
// accepted set, so such a literal does not compile.
consteval unsigned char cp1251Byte(char32_t c)
{
    if (c < 0x80)
        return static_cast<unsigned char>(c);
    if (c >= 0x410 && c <= 0x44F)
        return static_cast<unsigned char>(c - 0x410 + 0xC0);
    if (c == 0x401)
        return 0xA8;
    if (c == 0x451)
        return 0xB8;
    if (c == 0x2116)
        return 0xB9;
    throw "character outside the supported Windows-1251 letters";
}

// Converts the zero-terminated UTF-8 text `utf8` into `out` (at most `room` bytes including the
// terminator); the rest of `out` is left as it is (zero in a fresh array).
consteval void cp1251Into(const char8_t* utf8, char* out, std::size_t room)
{
    std::size_t n = 0;
    for (std::size_t i = 0; utf8[i] != 0;) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        char32_t c = 0;
        int extra = 0;
        if (lead < 0x80) {
            c = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            c = lead & 0x1F;
            extra = 1;
        } else if ((lead & 0xF0) == 0xE0) {
            c = lead & 0x0F;
            extra = 2;
        } else {
            throw "malformed or unsupported UTF-8";
        }
        ++i;
        for (int k = 0; k < extra; ++k, ++i) {
            const unsigned char cont = static_cast<unsigned char>(utf8[i]);
            if ((cont & 0xC0) != 0x80)
                throw "malformed UTF-8";
            c = (c << 6) | (cont & 0x3F);
        }
        if (n + 1 >= room)
            throw "text too long for its row";
        out[n++] = static_cast<char>(cp1251Byte(c));
    }
    out[n] = 0;
}

// A zero-terminated Windows-1251 text of a UTF-8 literal (never longer than the literal).
template <std::size_t N>
consteval std::array<char, N> cp1251(const char8_t (&utf8)[N])
{
    std::array<char, N> out{};
    cp1251Into(utf8, out.data(), N);
    return out;
}

} // namespace runtime::detail
