/*
 * Searches, compares, cuts and edits 8-bit text held in one std::string, m_s, counting positions
 * in bytes. Pointer arguments pass through orEmpty or a null check first, and int positions are
 * clamped or rejected before they become std::size_t, because a negative value would turn huge and
 * std::string throws on a start past its end. Searches turn npos into -1. Part methods return new
 * texts, while the changing ones rewrite m_s, which may move its buffer and end pointers taken
 * earlier. Direct writing runs in the order GetBuffer, write, ReleaseBuffer.
 */
#include "platform/mfc/cstring.h"

#include "platform/mfc/codepage.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::string_view kSpaces = " \t\n\v\f\r"; // isspace of the C locale

// A string_view built from a null pointer is undefined behaviour, hence the test. The length is
// measured up to the first zero byte, so an argument with embedded zeros counts only up to there.
std::string_view orEmpty(const char* s)
{
    return s ? std::string_view(s) : std::string_view();
}

// std::string::compare promises only the sign of its result, while callers are promised exactly
// -1, 0 or 1.
int sign(int v)
{
    return (v > 0) - (v < 0);
}

// Folding to lower case decides where the characters between 'Z' and 'a' sort: '_' (0x5F) comes
// before "A", which is compared as 'a' (0x61). When the common part is equal the shorter text is
// less, so "AB" against "abc" gives -1.
int compareNoCase(std::string_view a, std::string_view b)
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char x = cp1251::lowerCase.map[static_cast<unsigned char>(a[i])];
        const unsigned char y = cp1251::lowerCase.map[static_cast<unsigned char>(b[i])];
        if (x != y)
            return x < y ? -1 : 1;
    }
    return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

} // namespace

// ---- buffer

char* CString::GetBuffer(int minLength)
{
    // Only grows, filling with zero bytes: "abc" with minLength 10 has GetLength() 10 until
    // ReleaseBuffer finds the first zero and restores 3.
    if (minLength > 0 && static_cast<std::size_t>(minLength) > m_s.size())
        m_s.resize(static_cast<std::size_t>(minLength));
    return m_s.data();
}

char* CString::GetBufferSetLength(int length)
{
    m_s.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return m_s.data();
}

void CString::ReleaseBuffer(int newLength)
{
    std::size_t n = m_s.size();
    // strnlen stops at the buffer's size, so text that fills it without a zero byte keeps its full
    // length.
    if (newLength < 0)
        n = strnlen(m_s.data(), n);
    else if (static_cast<std::size_t>(newLength) < n)
        n = static_cast<std::size_t>(newLength);
    m_s.resize(n);
}

// ---- comparison

int CString::Compare(const char* text) const
{
    return sign(view().compare(orEmpty(text)));
}

int CString::Compare(const CString& text) const
{
    return sign(m_s.compare(text.m_s));
}

int CString::CompareNoCase(const char* text) const
{
    return compareNoCase(m_s, orEmpty(text));
}

int CString::CompareNoCase(const CString& text) const
{
    return compareNoCase(m_s, text.m_s);
}

// ---- search

int CString::Find(char ch, int start) const
{
    // A start equal to the length is allowed: it finds no character, but an empty `sub` in the
    // overload below is found there, so Find("", 3) on "abc" gives 3.
    if (start < 0 || start > GetLength())
        return -1;
    const std::size_t at = m_s.find(ch, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::Find(const char* sub, int start) const
{
    if (!sub || start < 0 || start > GetLength())
        return -1;
    const std::size_t at = m_s.find(sub, static_cast<std::size_t>(start));
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::ReverseFind(char ch) const
{
    const std::size_t at = m_s.rfind(ch);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

int CString::FindOneOf(const char* chars) const
{
    const std::string_view set = orEmpty(chars);
    if (set.empty())
        return -1;
    const std::size_t at = m_s.find_first_of(set);
    return at == std::string::npos ? -1 : static_cast<int>(at);
}

// ---- parts

CString CString::Left(int count) const
{
    if (count <= 0)
        return CString();
    return CString(m_s.substr(0, static_cast<std::size_t>(count)));
}

CString CString::Mid(int first) const
{
    // A start past the end makes this count negative, which the other overload treats as 0 and
    // answers with an empty text.
    return Mid(first, GetLength() - std::max(first, 0));
}

CString CString::Mid(int first, int count) const
{
    const long long len = GetLength();
    // A negative start moves to 0 without shortening the count: Mid(-2, 3) of "abcdef" is "abc".
    long long f = std::max(first, 0);
    long long c = std::max(count, 0);
    if (f >= len || c == 0)
        return CString();
    c = std::min(c, len - f);
    if (f == 0 && c == len)
        return *this;
    return CString(m_s.substr(static_cast<std::size_t>(f), static_cast<std::size_t>(c)));
}

CString CString::Right(int count) const
{
    if (count <= 0)
        return CString();
    // Without the limit the unsigned subtraction below would wrap for a count above the length.
    const std::size_t c = std::min(static_cast<std::size_t>(count), m_s.size());
    return CString(m_s.substr(m_s.size() - c));
}

CString CString::SpanIncluding(const char* chars) const
{
    // With an empty set the first byte already fails to match, so the result is empty;
    // SpanExcluding with an empty set returns the whole text.
    const std::size_t at = m_s.find_first_not_of(orEmpty(chars));
    return at == std::string::npos ? *this : CString(m_s.substr(0, at));
}

CString CString::SpanExcluding(const char* chars) const
{
    const std::size_t at = m_s.find_first_of(orEmpty(chars));
    return at == std::string::npos ? *this : CString(m_s.substr(0, at));
}

// Runs of separators give no empty tokens. With "," on ",a,,b" the calls give "a" (start 3), "b"
// (start 6, one past the length of 5), then an empty text with start -1. A loop should therefore
// test start after each call.
CString CString::Tokenize(const char* tokens, int& start) const
{
    const std::string_view set = orEmpty(tokens);
    const int len = GetLength();
    if (start >= 0 && start < len) {
        if (set.empty()) {
            CString rest(m_s.substr(static_cast<std::size_t>(start)));
            start = len;
            return rest;
        }
        const std::size_t from = m_s.find_first_not_of(set, static_cast<std::size_t>(start));
        if (from != std::string::npos) {
            std::size_t to = m_s.find_first_of(set, from);
            if (to == std::string::npos)
                to = m_s.size();
            start = static_cast<int>(to) + 1;
            return CString(m_s.substr(from, to - from));
        }
    }
    start = -1;
    return CString();
}

// ---- changes

int CString::Replace(char oldCh, char newCh)
{
    if (oldCh == newCh)
        return 0;
    int n = 0;
    for (char& c : m_s) {
        if (c == oldCh) {
            c = newCh;
            ++n;
        }
    }
    return n;
}

int CString::Replace(const char* oldText, const char* newText)
{
    const std::string_view from = orEmpty(oldText);
    const std::string_view to = orEmpty(newText);
    if (from.empty())
        return 0;
    std::size_t at = m_s.find(from);
    if (at == std::string::npos)
        return 0;
    int n = 0;
    // Building the result apart leaves m_s untouched until the swap, so both arguments may point
    // into this text. Inserted text is not searched again: "a" to "aa" turns "aba" into "aabaa"
    // and answers 2.
    std::string out;
    out.reserve(m_s.size());
    std::size_t done = 0;
    for (; at != std::string::npos; at = m_s.find(from, done)) {
        out.append(m_s, done, at - done);
        out.append(to);
        done = at + from.size();
        ++n;
    }
    out.append(m_s, done, std::string::npos);
    m_s.swap(out);
    return n;
}

int CString::Remove(char ch)
{
    const auto end = std::remove(m_s.begin(), m_s.end(), ch);
    // Must be counted before the erase, which drops the leftover tail that std::remove leaves
    // behind.
    const int n = static_cast<int>(m_s.end() - end);
    m_s.erase(end, m_s.end());
    return n;
}

int CString::Insert(int index, char ch)
{
    const int at = std::clamp(index, 0, GetLength());
    m_s.insert(static_cast<std::size_t>(at), 1, ch);
    return GetLength();
}

int CString::Insert(int index, const char* text)
{
    const int at = std::clamp(index, 0, GetLength());
    m_s.insert(static_cast<std::size_t>(at), orEmpty(text));
    return GetLength();
}

int CString::Delete(int index, int count)
{
    const long long len = GetLength();
    const long long at = std::max(index, 0);
    // For an index past the end len - at is negative, so erase, which would throw there, is
    // skipped. A negative index counts as 0 with the full count: Delete(-1, 2) on "abcd" leaves
    // "cd".
    const long long c = std::min<long long>(std::max(count, 0), len - at);
    if (c > 0)
        m_s.erase(static_cast<std::size_t>(at), static_cast<std::size_t>(c));
    return GetLength();
}

CString& CString::TrimRight(const char* chars)
{
    const std::string_view set = orEmpty(chars);
    if (!set.empty()) {
        const std::size_t last = m_s.find_last_not_of(set);
        // npos means that every byte is in the set, or that the text is empty, so nothing is kept.
        m_s.erase(last == std::string::npos ? 0 : last + 1);
    }
    return *this;
}

CString& CString::TrimLeft(const char* chars)
{
    const std::string_view set = orEmpty(chars);
    // min turns npos into the length, so a text made up of trimmed characters alone is erased
    // whole.
    if (!set.empty())
        m_s.erase(0, std::min(m_s.find_first_not_of(set), m_s.size()));
    return *this;
}

CString& CString::TrimRight(char ch)
{
    const std::size_t last = m_s.find_last_not_of(ch);
    m_s.erase(last == std::string::npos ? 0 : last + 1);
    return *this;
}

CString& CString::TrimLeft(char ch)
{
    m_s.erase(0, std::min(m_s.find_first_not_of(ch), m_s.size()));
    return *this;
}

// Passing data() as a zero-terminated text works because kSpaces views a whole string literal.
CString& CString::TrimRight() { return TrimRight(kSpaces.data()); }
CString& CString::TrimLeft() { return TrimLeft(kSpaces.data()); }
CString& CString::Trim() { return TrimRight().TrimLeft(); }
CString& CString::Trim(char ch) { return TrimRight(ch).TrimLeft(ch); }
CString& CString::Trim(const char* chars) { return TrimRight(chars).TrimLeft(chars); }

// Maps byte for byte, so the length never changes and letters without a partner in the code page
// stay as they are.
CString& CString::MakeUpper()
{
    for (char& c : m_s)
        c = cp1251::toUpper(c);
    return *this;
}

CString& CString::MakeLower()
{
    for (char& c : m_s)
        c = cp1251::toLower(c);
    return *this;
}
