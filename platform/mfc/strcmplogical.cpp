#include "platform/mfc/strcmplogical.h"

#include "platform/mfc/codepage.h"
#include "platform/mfc/cstring.h"

#include <QChar>

#include <cstring>

namespace {

bool isDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Characters order by class first: punctuation and symbols, numbers, letters.
int classOf(char16_t c)
{
    if (isDigit(c))
        return 1;
    return QChar::isLetterOrNumber(uint(c)) ? 2 : 0;
}

// The sort key of a letter or symbol: its case folding, with ё placed right after е (as Russian
// dictionaries order it) instead of after я.
unsigned long sortKey(char16_t c)
{
    const unsigned long folded = QChar::toCaseFolded(uint(c));
    return folded == 0x451 ? 0x435 * 2 + 1 : folded * 2;
}

// `Text` gives the UTF-16 code unit at an index and the length.
template <class Text>
int compareLogical(const Text& a, const Text& b)
{
    const std::size_t na = a.size(), nb = b.size();
    std::size_t i = 0, j = 0;
    int zeros = 0; // the leading-zero tie-break, once found
    while (i < na && j < nb) {
        const char16_t ca = a[i], cb = b[j];
        if (isDigit(ca) && isDigit(cb)) {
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
        const int ka = classOf(ca), kb = classOf(cb);
        if (ka != kb)
            return ka < kb ? -1 : 1;
        const unsigned long fa = sortKey(ca), fb = sortKey(cb);
        if (fa != fb)
            return fa < fb ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < na)
        return 1;
    if (j < nb)
        return -1;
    return zeros;
}

// An 8-bit Windows-1251 text seen as UTF-16, without a copy.
struct AnsiText {
    std::string_view s;
    std::size_t size() const { return s.size(); }
    char16_t operator[](std::size_t i) const { return cp1251::toUnicode(static_cast<unsigned char>(s[i])); }
};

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
    return compareLogical(a, b);
}

int StrCmpLogical(const CString& a, const CString& b)
{
    return compareLogical(AnsiText{a.view()}, AnsiText{b.view()});
}

} // namespace win
