#include "platform/mfc/codepage.h"

#include <array>
#include <cstdint>

namespace cp1251 {
namespace {

// Characters of the bytes 0x80..0xFF; 0x00..0x7F are ASCII. 0x98 has none in the code page and
// keeps U+0098 so that it survives a round trip.
constexpr char16_t kHigh[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,
};

// The character of every byte.
constexpr std::array<char16_t, 256> makeTable()
{
    std::array<char16_t, 256> t{};
    for (int b = 0; b < 256; ++b)
        t[b] = b < 0x80 ? char16_t(b) : kHigh[b - 0x80];
    return t;
}
constexpr std::array<char16_t, 256> kTable = makeTable();

// The way back: the byte of each character on the pages of 256 characters that hold characters
// of the code page (0x00, 0x04, 0x20 and 0x21) and one empty page for all others, built once by
// the compiler from the table above. 0 stands for "none" (only U+0000 has the byte 0), so a
// character takes two loads and no branch on its page. The tables never change, so conversions
// on any number of threads share them without a lock.
constexpr int kUsedPages = 4;
struct Pages {
    unsigned char index[256]; // page of the characters U+xx00..U+xxFF; kUsedPages: none
    unsigned char bytes[kUsedPages + 1][256];
};
constexpr Pages makePages()
{
    Pages p{};
    for (auto& i : p.index)
        i = kUsedPages;
    int used = 0;
    for (int b = 0; b < 256; ++b) {
        const char16_t ch = b < 0x80 ? char16_t(b) : kHigh[b - 0x80];
        const int page = ch >> 8;
        if (p.index[page] == kUsedPages)
            p.index[page] = static_cast<unsigned char>(used++);
        p.bytes[p.index[page]][ch & 0xFF] = static_cast<unsigned char>(b);
    }
    return p;
}
constexpr Pages kPages = makePages();
static_assert(kPages.index[0x00] < kUsedPages && kPages.index[0x04] < kUsedPages && kPages.index[0x20] < kUsedPages &&
              kPages.index[0x21] < kUsedPages);

// The byte of a UTF-16 unit, or 0 when it has none (and for U+0000 itself).
constexpr unsigned char byteOf(char16_t c) { return kPages.bytes[kPages.index[c >> 8]][c & 0xFF]; }

constexpr int lookup(char32_t ch)
{
    if (ch > 0xFFFF)
        return -1;
    const unsigned char byte = byteOf(static_cast<char16_t>(ch));
    return byte != 0 || ch == 0 ? byte : -1;
}
static_assert(lookup(u'g') == 'g' && lookup(0x0410) == 0xC0 && lookup(0x0098) == 0x98 && lookup(0x00A0) == 0xA0 &&
              lookup(0x2116) == 0xB9 && lookup(0x0080) == -1 && lookup(0x0500) == -1 && lookup(0xD800) == -1);

// Upper-case partner of a Cyrillic small letter, or 0.
constexpr char32_t cyrillicUpper(char32_t c)
{
    if (c >= 0x430 && c <= 0x44F)
        return c - 0x20;
    if (c >= 0x450 && c <= 0x45F)
        return c - 0x50;
    if (c == 0x491)
        return 0x490;
    return 0;
}

constexpr CaseTable makeCase(bool upper)
{
    CaseTable t{};
    for (int b = 0; b < 256; ++b)
        t.map[b] = static_cast<unsigned char>(b);
    for (int b = 'a'; b <= 'z'; ++b) {
        if (upper)
            t.map[b] = static_cast<unsigned char>(b - 32);
        else
            t.map[b - 32] = static_cast<unsigned char>(b);
    }
    for (int b = 0x80; b < 256; ++b) {
        char32_t up = cyrillicUpper(kHigh[b - 0x80]);
        int ub = up ? lookup(up) : -1;
        if (ub < 0)
            continue;
        if (upper)
            t.map[b] = static_cast<unsigned char>(ub);
        else
            t.map[ub] = static_cast<unsigned char>(b);
    }
    return t;
}

void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

void put(std::string& out, char32_t c, bool& lost)
{
    int b = lookup(c);
    if (b < 0) {
        out += '?';
        lost = true;
    } else {
        out += static_cast<char>(b);
    }
}

} // namespace

constinit const CaseTable upperCase = makeCase(true);
constinit const CaseTable lowerCase = makeCase(false);

char16_t toUnicode(unsigned char byte) { return kTable[byte]; }

int fromUnicode(char32_t ch)
{
    return lookup(ch);
}

std::string toUtf8(std::string_view text)
{
    std::string out;
    out.reserve(text.size() * 2);
    for (char c : text)
        appendUtf8(out, toUnicode(static_cast<unsigned char>(c)));
    return out;
}

void toUtf16(std::string_view text, char16_t* out)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i)
        out[i] = kTable[bytes[i]];
}

std::u16string toUtf16(std::string_view text)
{
    std::u16string out(text.size(), u'\0');
    toUtf16(text, out.data());
    return out;
}

std::size_t fromUtf16(std::u16string_view s, char* out, bool& lost)
{
    std::size_t written = 0;
    const std::size_t n = s.size();
    bool missing = false;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t c = s[i];
        const unsigned char byte = byteOf(c);
        if (byte != 0 || c == 0) [[likely]] {
            out[written++] = static_cast<char>(byte);
            continue;
        }
        // Outside the code page: one '?' for a character, also for a surrogate pair (lone
        // surrogates are not in the table either).
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
            ++i;
        out[written++] = '?';
        missing = true;
    }
    lost = missing;
    return written;
}

std::string fromUtf8(std::string_view s, bool& lost)
{
    lost = false;
    std::string out;
    out.reserve(s.size());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            out += static_cast<char>(b);
            ++i;
            continue;
        }
        std::size_t len;
        char32_t cp;
        if (b >= 0xC2 && b <= 0xDF) {
            len = 2;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            len = 3;
            cp = b & 0x0F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            len = 4;
            cp = b & 0x07;
        } else { // stray continuation byte, overlong lead or beyond U+10FFFF
            out += '?';
            lost = true;
            ++i;
            continue;
        }
        // One '?' for the longest valid start of a sequence (no overlongs, no surrogates).
        std::size_t j = 1;
        for (; j < len && i + j < n; ++j) {
            const unsigned char c = static_cast<unsigned char>(s[i + j]);
            unsigned char lo = 0x80, hi = 0xBF;
            if (j == 1) {
                if (b == 0xE0)
                    lo = 0xA0;
                else if (b == 0xED)
                    hi = 0x9F;
                else if (b == 0xF0)
                    lo = 0x90;
                else if (b == 0xF4)
                    hi = 0x8F;
            }
            if (c < lo || c > hi)
                break;
            cp = (cp << 6) | (c & 0x3F);
        }
        i += j;
        if (j < len) {
            out += '?';
            lost = true;
            continue;
        }
        put(out, cp, lost);
    }
    return out;
}

std::string fromUtf8(std::string_view utf8)
{
    bool lost;
    return fromUtf8(utf8, lost);
}

std::string fromUtf16(std::u16string_view s, bool& lost)
{
    std::string out(s.size(), '\0');
    out.resize(fromUtf16(s, out.data(), lost));
    return out;
}

std::string fromUtf16(std::u16string_view utf16)
{
    bool lost;
    return fromUtf16(utf16, lost);
}

} // namespace cp1251
