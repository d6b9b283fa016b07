#pragma once
// CString: the 8-bit text of the MFC layer. Its bytes are kept as they are; they are
// Windows-1251 in memory, in files and on the wire (platform/mfc/codepage.h converts).
//
// Behaviour follows MFC where callers may rely on it, with these rules of our own:
// - nothing crashes on a bad argument: indexes and counts out of range are clamped as MFC clamps
//   them (where MFC would throw or assert, the nearest harmless result is given and documented
//   at the function);
// - a null `const char*` argument is the empty text;
// - case mapping and case-blind comparison cover ASCII and the letters of Windows-1251 and do not
//   depend on the C locale;
// - Format takes the Windows printf forms (see Format below).
//
// Copies are deep (no shared buffer), so a CString may be copied and used by any thread.
#include "platform/platform_api.h"

#include <compare>
#include <cstdarg>
#include <cstddef>
#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

class CString;

namespace mfc::detail {
// One argument of CString::Format, taken with its type so that the Windows printf rules can be
// applied whatever the width of the caller's type.
struct FormatArg {
    enum Kind : unsigned char { Missing, Signed, Unsigned, Double, Text, Pointer } kind = Missing;
    union {
        long long i;
        unsigned long long u;
        double d;
        const void* p;
    };
    std::ptrdiff_t length = -1; // Text: byte count, or -1 for a zero-terminated text
    FormatArg() : i(0) {}
};

template <class T>
inline constexpr bool isCharPointer =
    std::is_pointer_v<T> &&
    (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, signed char> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, unsigned char>);

template <class T>
inline constexpr bool isWidePointer =
    std::is_pointer_v<T> &&
    (std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, wchar_t> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char16_t> ||
     std::is_same_v<std::remove_cv_t<std::remove_pointer_t<T>>, char32_t>);

template <class T>
FormatArg makeFormatArg(const T& v);
} // namespace mfc::detail

class PLATFORM_API CString {
public:
    using XCHAR = char;
    using PCXSTR = const char*;
    using PXSTR = char*;

    CString() = default;
    CString(const CString&) = default;
    CString(CString&&) noexcept = default;
    CString(const char* text) : m_s(text ? text : "") {}
    CString(const unsigned char* text) : CString(reinterpret_cast<const char*>(text)) {}
    // `count` bytes of `text` (they may include zero bytes); a negative count or null text is empty.
    CString(const char* text, int count) : m_s(text && count > 0 ? std::string(text, count) : std::string()) {}
    explicit CString(char ch, int repeat = 1) : m_s(repeat > 0 ? std::size_t(repeat) : 0, ch) {}
    CString(const std::string& text) : m_s(text) {}
    CString(std::string&& text) noexcept : m_s(std::move(text)) {}
    ~CString() = default;

    CString& operator=(const CString&) = default;
    CString& operator=(CString&&) noexcept = default;
    CString& operator=(const char* text)
    {
        if (text)
            m_s.assign(text);
        else
            m_s.clear();
        return *this;
    }
    CString& operator=(const unsigned char* text) { return *this = reinterpret_cast<const char*>(text); }
    CString& operator=(char ch)
    {
        m_s.assign(1, ch);
        return *this;
    }
    CString& operator=(const std::string& text)
    {
        m_s = text;
        return *this;
    }
    CString& operator=(std::string&& text) noexcept
    {
        m_s = std::move(text);
        return *this;
    }
    void SetString(const char* text) { *this = text; }
    void SetString(const char* text, int count) { *this = CString(text, count); }

    // ---- size and characters
    int GetLength() const { return static_cast<int>(m_s.size()); }
    bool IsEmpty() const { return m_s.empty(); }
    void Empty() { m_s.clear(); }
    // The byte at `index`; 0 when `index` is outside the text (MFC throws there).
    char GetAt(int index) const
    {
        return index >= 0 && static_cast<std::size_t>(index) < m_s.size() ? m_s[index] : '\0';
    }
    // Sets the byte at `index`; an index outside the text is ignored.
    void SetAt(int index, char ch)
    {
        if (index >= 0 && static_cast<std::size_t>(index) < m_s.size())
            m_s[index] = ch;
    }
    // A template so that any integer index is an exact match (no ambiguity with the conversion
    // to const char*).
    template <std::integral I>
    char operator[](I index) const
    {
        if constexpr (std::is_signed_v<I>) {
            if (index < 0)
                return '\0';
        }
        return static_cast<unsigned long long>(index) < m_s.size() ? m_s[static_cast<std::size_t>(index)] : '\0';
    }

    operator const char*() const { return m_s.c_str(); }
    const char* GetString() const { return m_s.c_str(); }

    // ---- conversions of our own
    const std::string& toStdString() const { return m_s; }
    std::string_view view() const { return m_s; }

    // ---- direct buffer access
    // A writable buffer of at least `minLength` bytes plus a terminator, holding the text. The
    // length is settled by ReleaseBuffer.
    char* GetBuffer(int minLength);
    char* GetBuffer() { return m_s.data(); }
    // A writable buffer whose text is exactly `length` bytes (extra bytes are zero).
    char* GetBufferSetLength(int length);
    // Ends a GetBuffer: the text becomes `newLength` bytes long, or, for -1, the bytes up to the
    // first zero byte (at most the buffer's size). Lengths beyond the buffer are clamped.
    void ReleaseBuffer(int newLength = -1);
    void ReleaseBufferSetLength(int newLength) { ReleaseBuffer(newLength < 0 ? 0 : newLength); }
    void Preallocate(int length)
    {
        if (length > 0)
            m_s.reserve(static_cast<std::size_t>(length));
    }

    // ---- concatenation
    CString& operator+=(const CString& text)
    {
        m_s += text.m_s;
        return *this;
    }
    CString& operator+=(const char* text)
    {
        if (text)
            m_s += text;
        return *this;
    }
    CString& operator+=(char ch)
    {
        m_s += ch;
        return *this;
    }
    void Append(const CString& text) { m_s += text.m_s; }
    void Append(const char* text) { *this += text; }
    void Append(const char* text, int count)
    {
        if (text && count > 0)
            m_s.append(text, static_cast<std::size_t>(count));
    }
    void AppendChar(char ch) { m_s += ch; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_s + b.m_s); }
    friend CString operator+(CString&& a, const CString& b) { return std::move(a += b); }
    friend CString operator+(const CString& a, const char* b)
    {
        CString r(a);
        return std::move(r += b);
    }
    friend CString operator+(CString&& a, const char* b) { return std::move(a += b); }
    friend CString operator+(const char* a, const CString& b)
    {
        CString r(a);
        return std::move(r += b);
    }
    friend CString operator+(const CString& a, char b)
    {
        CString r(a);
        return std::move(r += b);
    }
    friend CString operator+(CString&& a, char b) { return std::move(a += b); }
    friend CString operator+(char a, const CString& b)
    {
        CString r(a);
        return std::move(r += b);
    }

    // ---- comparison: byte order (unsigned), as strcmp; results are -1, 0 or 1
    int Compare(const char* text) const;
    int Compare(const CString& text) const;
    // Case-blind: both sides are compared as lower case (ASCII and Windows-1251 letters).
    int CompareNoCase(const char* text) const;
    int CompareNoCase(const CString& text) const;

    friend bool operator==(const CString& a, const CString& b) { return a.m_s == b.m_s; }
    friend bool operator==(const CString& a, const char* b) { return a.m_s == (b ? b : ""); }
    friend std::strong_ordering operator<=>(const CString& a, const CString& b) { return a.m_s <=> b.m_s; }
    friend std::strong_ordering operator<=>(const CString& a, const char* b) { return a.m_s <=> std::string_view(b ? b : ""); }

    // ---- search; every start outside the text finds nothing (-1)
    int Find(char ch, int start = 0) const;
    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char ch) const;
    int FindOneOf(const char* chars) const;

    // ---- parts; counts and positions out of range are clamped to the text, never an error
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    CString Right(int count) const;
    CString SpanIncluding(const char* chars) const;
    CString SpanExcluding(const char* chars) const;
    // The next token after the separators in `tokens`, starting at `start`; `start` moves past it.
    // At the end the result is empty and `start` is -1. With no separators (null or empty) the
    // rest of the text is the one token (MFC leaves `start` unchanged there, which makes a
    // tokenizing loop endless; here it moves to the end).
    CString Tokenize(const char* tokens, int& start) const;

    // ---- changes; the counting ones answer the number of changes or the new length
    int Replace(char oldCh, char newCh);
    int Replace(const char* oldText, const char* newText);
    int Remove(char ch);
    int Insert(int index, char ch);
    int Insert(int index, const char* text);
    int Delete(int index, int count = 1);
    CString& Trim();
    CString& Trim(char ch);
    CString& Trim(const char* chars);
    CString& TrimLeft();
    CString& TrimLeft(char ch);
    CString& TrimLeft(const char* chars);
    CString& TrimRight();
    CString& TrimRight(char ch);
    CString& TrimRight(const char* chars);
    CString& MakeUpper();
    CString& MakeLower();

    // ---- formatting, with the printf forms of Windows:
    //   flags "-+ 0#", width and precision (digits or '*'), conversions d i u o x X c s p e E f F
    //   g G a A and %%;
    //   sizes: none, h and l (and I32) are 32-bit ("long" is 32-bit on Windows), hh 8-bit,
    //   ll, I64, j, q 64-bit, I, z and t pointer-sized; L is ignored for floating point;
    //   %s takes an 8-bit text (CString and std::string are accepted too); a null text prints
    //   "(null)"; %p prints the address as 16 upper-case hexadecimal digits;
    //   %n writes nothing and prints nothing; an unknown conversion is copied as it stands;
    //   numbers are always written in the C locale (decimal point '.').
    // The variadic forms take their arguments with their types, so a 64-bit value under %d
    // prints its low 32 bits instead of shifting the following arguments, and a missing
    // argument prints as 0 or "(null)". The text being formatted may be one of the arguments.
    template <class... Args>
    void Format(const char* format, const Args&... args)
    {
        const mfc::detail::FormatArg list[] = {mfc::detail::makeFormatArg(args)..., {}};
        formatArgs(false, format, list, sizeof...(Args));
    }
    template <class... Args>
    void AppendFormat(const char* format, const Args&... args)
    {
        const mfc::detail::FormatArg list[] = {mfc::detail::makeFormatArg(args)..., {}};
        formatArgs(true, format, list, sizeof...(Args));
    }
    void FormatV(const char* format, va_list args);
    void AppendFormatV(const char* format, va_list args);

private:
    void formatArgs(bool append, const char* format, const mfc::detail::FormatArg* args, std::size_t count);

    std::string m_s;
};

using CStringA = CString;

template <>
struct std::hash<CString> {
    std::size_t operator()(const CString& s) const noexcept { return std::hash<std::string_view>{}(s.view()); }
};

namespace mfc::detail {
template <class T>
FormatArg makeFormatArg(const T& v)
{
    using D = std::decay_t<T>;
    FormatArg a;
    if constexpr (std::is_same_v<D, CString> || std::is_same_v<D, std::string> ||
                  std::is_same_v<D, std::string_view>) {
        a.kind = FormatArg::Text;
        if constexpr (std::is_same_v<D, CString>) {
            a.p = v.GetString();
            a.length = v.GetLength();
        } else {
            a.p = v.data();
            a.length = static_cast<std::ptrdiff_t>(v.size());
        }
    } else if constexpr (std::is_enum_v<D>) {
        return makeFormatArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_integral_v<D>) {
        if constexpr (std::is_signed_v<D>) {
            a.kind = FormatArg::Signed;
            a.i = v;
        } else {
            a.kind = FormatArg::Unsigned;
            a.u = v;
        }
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = FormatArg::Double;
        a.d = static_cast<double>(v);
    } else if constexpr (isCharPointer<D>) {
        a.kind = FormatArg::Text;
        a.p = v;
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = FormatArg::Pointer;
        a.p = nullptr;
    } else if constexpr (std::is_pointer_v<D>) {
        static_assert(!isWidePointer<D>, "CString::Format: wide texts are not supported; convert with cp1251::fromUtf16");
        a.kind = FormatArg::Pointer;
        a.p = reinterpret_cast<const void*>(v);
    } else {
        static_assert(std::is_void_v<T>, "CString::Format: argument type not supported");
    }
    return a;
}
} // namespace mfc::detail
