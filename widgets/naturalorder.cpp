#include "widgets/naturalorder.h"

#include "platform/mfc/cstring.h"
#include "platform/mfc/strcmplogical.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

struct Utf16 {
    using Unit = QChar;
    // ASCII first: the Unicode tables only for the other characters.
    static bool isDigit(QChar c)
    {
        const char16_t u = c.unicode();
        return u < 128 ? (u >= u'0' && u <= u'9') : c.isDigit();
    }
    static int value(QChar c)
    {
        const char16_t u = c.unicode();
        return u >= u'0' && u <= u'9' ? u - u'0' : c.digitValue();
    }
    static int code(QChar c) { return c.unicode(); }
};

struct Bytes {
    using Unit = char;
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int value(char c) { return c - '0'; }
    static int code(char c) { return static_cast<signed char>(c); }
};

// Two runs of digits by value. Runs of up to nine significant digits give the difference of their
// values; longer ones compare by the number of significant digits, then digit by digit.
template <class T>
int compareRuns(const typename T::Unit* l, int ln, const typename T::Unit* r, int rn)
{
    while (ln > 0 && T::value(*l) == 0) {
        ++l;
        --ln;
    }
    while (rn > 0 && T::value(*r) == 0) {
        ++r;
        --rn;
    }
    if (ln <= 9 && rn <= 9) {
        int lv = 0;
        int rv = 0;
        for (int i = 0; i < ln; ++i)
            lv = lv * 10 + T::value(l[i]);
        for (int i = 0; i < rn; ++i)
            rv = rv * 10 + T::value(r[i]);
        return lv - rv;
    }
    if (ln != rn)
        return ln < rn ? -1 : 1;
    for (int i = 0; i < ln; ++i)
        if (T::value(l[i]) != T::value(r[i]))
            return T::value(l[i]) < T::value(r[i]) ? -1 : 1;
    return 0;
}

template <class T>
int compare(const typename T::Unit* l, int ln, const typename T::Unit* r, int rn)
{
    const int n = std::min(ln, rn);
    // The common start needs no look at digits: the walk below would reach the start of the digit
    // run that holds the first difference (or the end) in character mode, every run before it
    // comparing equal and ending at an equal character. So it begins there.
    int i = 0;
    while (i < n && T::code(l[i]) == T::code(r[i]))
        ++i;
    while (i > 0 && T::isDigit(l[i - 1]))
        --i;
    while (i < n) {
        const bool ld = T::isDigit(l[i]);
        const bool same = T::code(l[i]) == T::code(r[i]);
        if (same && !ld) {
            ++i;
            continue;
        }
        const bool rd = same ? ld : T::isDigit(r[i]);
        if (ld && rd) {
            // A run holds the digits only (a character with a digit value that is no decimal
            // digit, such as a superscript, would make the order inconsistent).
            int j = i;
            while (j < ln && T::isDigit(l[j]))
                ++j;
            int k = i;
            while (k < rn && T::isDigit(r[k]))
                ++k;
            if (const int c = compareRuns<T>(l + i, j - i, r + i, k - i))
                return c;
            i = std::min(j, k);
            continue;
        }
        if (ld)
            return -1;
        if (rd)
            return 1;
        const int lc = T::code(l[i]);
        const int rc = T::code(r[i]);
        if (lc != rc)
            return lc < rc ? -1 : 1;
        ++i;
    }
    if (i < rn)
        return -1;
    if (i < ln)
        return 1;
    return 0;
}

} // namespace

int alphaNumCompareString(const QString& lhs, const QString& rhs)
{
    return compare<Utf16>(lhs.constData(), lhs.size(), rhs.constData(), rhs.size());
}

int alphaNumCompareString(const char* lhs, const char* rhs)
{
    const int ln = lhs ? static_cast<int>(std::strlen(lhs)) : 0;
    const int rn = rhs ? static_cast<int>(std::strlen(rhs)) : 0;
    return compare<Bytes>(lhs ? lhs : "", ln, rhs ? rhs : "", rn);
}

int naturalCompareString(const QString& lhs, const QString& rhs)
{
    return win::StrCmpLogical(std::u16string_view(reinterpret_cast<const char16_t*>(lhs.utf16()), lhs.size()),
                              std::u16string_view(reinterpret_cast<const char16_t*>(rhs.utf16()), rhs.size()));
}

int naturalCompareString(const char* lhs, const char* rhs) { return StrCmpLogicalA(lhs, rhs); }

int naturalCompareString(const CString& lhs, const CString& rhs) { return win::StrCmpLogical(lhs, rhs); }
