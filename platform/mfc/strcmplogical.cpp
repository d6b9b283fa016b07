#include "platform/mfc/strcmplogical.h"

#include "platform/mfc/codepage.h"
#include "platform/mfc/cstring.h"

#include <QChar>

#include <array>
#include <cstdint>

namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// The order of one character that is compared as such: its class first (punctuation and
// symbols, then digits, then letters), then its case folding, with ё placed right after е (as
// Russian dictionaries order it) instead of after я.
std::uint32_t weight(char16_t c)
{
    constexpr int kClassShift = 22; // above every doubled code point
    if (isDigit(c))
        return 1u << kClassShift;
    if (c < 0x80) {
        const bool upper = c >= u'A' && c <= u'Z';
        const bool letter = upper || (c >= u'a' && c <= u'z');
        return (letter ? 2u << kClassShift : 0u) | (upper ? c + 32u : c) * 2u;
    }
    const std::uint32_t cls = QChar::isLetterOrNumber(uint(c)) ? 2u : 0u;
    const std::uint32_t folded = QChar::toCaseFolded(uint(c));
    return cls << kClassShift | (folded == 0x451 ? 0x435 * 2 + 1 : folded * 2);
}

// A UTF-16 text.
struct WideText {
    std::u16string_view s;
    std::size_t size() const { return s.size(); }
    char16_t operator[](std::size_t i) const { return s[i]; }
    std::uint32_t weightAt(std::size_t i) const { return weight(s[i]); }
};

// An 8-bit Windows-1251 text read as UTF-16 through tables, without a copy.
struct AnsiTables {
    std::array<char16_t, 256> unit;
    std::array<std::uint32_t, 256> weight;
};
const AnsiTables& ansiTables()
{
    static const AnsiTables tables = [] {
        AnsiTables t{};
        for (int b = 0; b < 256; ++b) {
            t.unit[b] = cp1251::toUnicode(static_cast<unsigned char>(b));
            t.weight[b] = weight(t.unit[b]);
        }
        return t;
    }();
    return tables;
}

struct AnsiText {
    std::string_view s;
    const AnsiTables& t = ansiTables();
    std::size_t size() const { return s.size(); }
    char16_t operator[](std::size_t i) const { return t.unit[static_cast<unsigned char>(s[i])]; }
    std::uint32_t weightAt(std::size_t i) const { return t.weight[static_cast<unsigned char>(s[i])]; }
};

template <class Text>
int compareLogical(const Text& a, const Text& b)
{
    const std::size_t na = a.size(), nb = b.size();
    std::size_t i = 0, j = 0;
    int zeros = 0; // the leading-zero tie-break, once found
    while (i < na && j < nb) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t si = i, sj = j;
            while (si < na && a[si] == u'0')
                ++si;
            while (sj < nb && b[sj] == u'0')
                ++sj;
            std::size_t ei = si, ej = sj;
            while (ei < na && isDigit(a[ei]))
                ++ei;
            while (ej < nb && isDigit(b[ej]))
                ++ej;
            if (ei - si != ej - sj) // more significant digits: the larger number
                return ei - si < ej - sj ? -1 : 1;
            for (std::size_t k = 0; k < ei - si; ++k) {
                if (a[si + k] != b[sj + k])
                    return a[si + k] < b[sj + k] ? -1 : 1;
            }
            if (zeros == 0 && si - i != sj - j)
                zeros = si - i > sj - j ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const std::uint32_t wa = a.weightAt(i), wb = b.weightAt(j);
        if (wa != wb)
            return wa < wb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return zeros;
}

} // namespace

int StrCmpLogicalW(LPCWSTR a, LPCWSTR b)
{
    return win::StrCmpLogical(a ? std::u16string_view(a) : std::u16string_view(),
                              b ? std::u16string_view(b) : std::u16string_view());
}

int StrCmpLogicalA(LPCSTR a, LPCSTR b)
{
    return compareLogical(AnsiText{a ? std::string_view(a) : std::string_view()},
                          AnsiText{b ? std::string_view(b) : std::string_view()});
}

namespace win {

int StrCmpLogical(std::u16string_view a, std::u16string_view b)
{
    return compareLogical(WideText{a}, WideText{b});
}

int StrCmpLogical(const CString& a, const CString& b)
{
    return compareLogical(AnsiText{a.view()}, AnsiText{b.view()});
}

} // namespace win
