// CString::Format: printf with the rules of the Windows C library, on top of the C library of
// this system. The format is walked here, one conversion at a time, so that argument sizes follow
// Windows (long is 32-bit, I64 is 64-bit), %s never reads a null pointer and %n never writes.
#include "platform/mfc/cstring.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

using mfc::detail::FormatArg;

// Widths and precisions are bounded so that a stray number in a format cannot ask for gigabytes.
constexpr int kMaxWidth = 1 << 20;

enum class Size { Default, Char, Short, Wide, Pointer, LongDouble };

struct Conversion {
    char flags[8] = {};
    int nflags = 0;
    int width = 0;
    int precision = -1;
    Size size = Size::Default;
    bool left() const { return std::memchr(flags, '-', nflags) != nullptr; }
    void addFlag(char f)
    {
        if (!std::memchr(flags, f, nflags) && nflags < 7)
            flags[nflags++] = f;
    }
};

long long clampToInteger(double d)
{
    if (!(d > -9.2e18 && d < 9.2e18)) // also NaN
        return 0;
    return static_cast<long long>(d);
}

struct Text {
    const char* p;
    std::ptrdiff_t length; // -1: zero-terminated
};

// Arguments taken with their types (the variadic Format).
class TypedArgs {
public:
    TypedArgs(const FormatArg* args, std::size_t count) : m_args(args), m_count(count) {}
    long long signedArg(Size)
    {
        const FormatArg& a = take();
        switch (a.kind) {
        case FormatArg::Signed: return a.i;
        case FormatArg::Unsigned: return static_cast<long long>(a.u);
        case FormatArg::Double: return clampToInteger(a.d);
        case FormatArg::Text:
        case FormatArg::Pointer: return static_cast<long long>(reinterpret_cast<std::intptr_t>(a.p));
        case FormatArg::Missing: break;
        }
        return 0;
    }
    unsigned long long unsignedArg(Size size) { return static_cast<unsigned long long>(signedArg(size)); }
    double doubleArg(Size)
    {
        const FormatArg& a = take();
        switch (a.kind) {
        case FormatArg::Signed: return static_cast<double>(a.i);
        case FormatArg::Unsigned: return static_cast<double>(a.u);
        case FormatArg::Double: return a.d;
        default: return 0.0;
        }
    }
    Text textArg()
    {
        const FormatArg& a = take();
        if (a.kind == FormatArg::Text)
            return {static_cast<const char*>(a.p), a.length};
        if (a.kind == FormatArg::Pointer) // a buffer given as a plain pointer
            return {static_cast<const char*>(a.p), -1};
        return {nullptr, -1}; // a number cannot be read as a text: "(null)"
    }
    const void* pointerArg()
    {
        const FormatArg& a = take();
        if (a.kind == FormatArg::Text || a.kind == FormatArg::Pointer)
            return a.p;
        if (a.kind == FormatArg::Signed || a.kind == FormatArg::Unsigned)
            return reinterpret_cast<const void*>(static_cast<std::uintptr_t>(a.i));
        return nullptr;
    }
    int intArg() { return static_cast<int>(signedArg(Size::Default)); }

private:
    const FormatArg& take()
    {
        static const FormatArg missing;
        return m_next < m_count ? m_args[m_next++] : missing;
    }
    const FormatArg* m_args;
    std::size_t m_count;
    std::size_t m_next = 0;
};

// Arguments of a va_list (FormatV): read with the sizes the format gives.
class VaArgs {
public:
    explicit VaArgs(va_list args) { va_copy(m_ap, args); }
    ~VaArgs() { va_end(m_ap); }
    VaArgs(const VaArgs&) = delete;
    VaArgs& operator=(const VaArgs&) = delete;

    long long signedArg(Size size)
    {
        switch (size) {
        case Size::Wide: return va_arg(m_ap, long long);
        case Size::Pointer: return va_arg(m_ap, std::intptr_t);
        default: return va_arg(m_ap, int);
        }
    }
    unsigned long long unsignedArg(Size size)
    {
        switch (size) {
        case Size::Wide: return va_arg(m_ap, unsigned long long);
        case Size::Pointer: return va_arg(m_ap, std::uintptr_t);
        default: return va_arg(m_ap, unsigned int);
        }
    }
    double doubleArg(Size size)
    {
        if (size == Size::LongDouble)
            return static_cast<double>(va_arg(m_ap, long double));
        return va_arg(m_ap, double);
    }
    Text textArg() { return {va_arg(m_ap, const char*), -1}; }
    const void* pointerArg() { return va_arg(m_ap, const void*); }
    int intArg() { return va_arg(m_ap, int); }

private:
    va_list m_ap;
};

locale_t cLocale()
{
    static const locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Appends what snprintf writes for one conversion.
template <class... A>
void emit(std::string& out, const char* fmt, A... a)
{
    char buf[256];
    const int n = std::snprintf(buf, sizeof buf, fmt, a...);
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof buf) {
        out.append(buf, static_cast<std::size_t>(n));
        return;
    }
    const std::size_t old = out.size();
    out.resize(old + static_cast<std::size_t>(n) + 1);
    std::snprintf(out.data() + old, static_cast<std::size_t>(n) + 1, fmt, a...);
    out.resize(old + static_cast<std::size_t>(n));
}

// The snprintf format of one conversion: flags, '*' width, optional ".*", size and conversion.
void buildFormat(char* fmt, const Conversion& s, const char* size, char conv)
{
    char* p = fmt;
    *p++ = '%';
    for (int i = 0; i < s.nflags; ++i)
        *p++ = s.flags[i];
    *p++ = '*';
    if (s.precision >= 0) {
        *p++ = '.';
        *p++ = '*';
    }
    while (*size)
        *p++ = *size++;
    *p++ = conv;
    *p = '\0';
}

template <class V>
void emitNumber(std::string& out, const Conversion& s, const char* size, char conv, V value)
{
    char fmt[24];
    buildFormat(fmt, s, size, conv);
    if (s.precision >= 0)
        emit(out, fmt, s.width, s.precision, value);
    else
        emit(out, fmt, s.width, value);
}

void pad(std::string& out, const Conversion& s, std::size_t length)
{
    if (s.width > 0 && static_cast<std::size_t>(s.width) > length)
        out.append(static_cast<std::size_t>(s.width) - length, ' ');
}

void emitText(std::string& out, const Conversion& s, const char* p, std::size_t n)
{
    if (!s.left())
        pad(out, s, n);
    out.append(p, n);
    if (s.left())
        pad(out, s, n);
}

int parseNumber(const char*& p)
{
    int v = 0;
    while (*p >= '0' && *p <= '9') {
        v = std::min(v * 10 + (*p - '0'), kMaxWidth);
        ++p;
    }
    return v;
}

Size parseSize(const char*& p)
{
    switch (*p) {
    case 'h':
        if (p[1] == 'h') {
            p += 2;
            return Size::Char;
        }
        ++p;
        return Size::Short;
    case 'l':
        if (p[1] == 'l') {
            p += 2;
            return Size::Wide;
        }
        ++p;
        return Size::Default; // long is 32-bit on Windows
    case 'I':
        if (p[1] == '6' && p[2] == '4') {
            p += 3;
            return Size::Wide;
        }
        if (p[1] == '3' && p[2] == '2') {
            p += 3;
            return Size::Default;
        }
        ++p;
        return Size::Pointer;
    case 'q':
    case 'j':
        ++p;
        return Size::Wide;
    case 'z':
    case 't':
        ++p;
        return Size::Pointer;
    case 'L':
        ++p;
        return Size::LongDouble;
    default:
        return Size::Default;
    }
}

long long truncateSigned(long long v, Size size)
{
    switch (size) {
    case Size::Char: return static_cast<signed char>(v);
    case Size::Short: return static_cast<short>(v);
    case Size::Wide:
    case Size::Pointer: return v;
    default: return static_cast<std::int32_t>(v);
    }
}

unsigned long long truncateUnsigned(unsigned long long v, Size size)
{
    switch (size) {
    case Size::Char: return static_cast<unsigned char>(v);
    case Size::Short: return static_cast<unsigned short>(v);
    case Size::Wide:
    case Size::Pointer: return v;
    default: return static_cast<std::uint32_t>(v);
    }
}

template <class Args>
void formatInto(std::string& out, const char* f, Args& args)
{
    if (!f)
        return;
    while (*f) {
        const char* pct = std::strchr(f, '%');
        if (!pct) {
            out.append(f);
            return;
        }
        out.append(f, static_cast<std::size_t>(pct - f));
        const char* p = pct + 1;
        if (*p == '%') {
            out += '%';
            f = p + 1;
            continue;
        }
        Conversion s;
        while (*p && std::strchr("-+ 0#", *p))
            s.addFlag(*p++);
        if (*p == '*') {
            ++p;
            int w = args.intArg();
            if (w < 0) {
                s.addFlag('-');
                w = w == INT_MIN ? INT_MAX : -w;
            }
            s.width = std::min(w, kMaxWidth);
        } else {
            s.width = parseNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                const int prec = args.intArg();
                s.precision = prec < 0 ? -1 : std::min(prec, kMaxWidth);
            } else {
                s.precision = parseNumber(p);
            }
        }
        s.size = parseSize(p);
        const char conv = *p;
        if (conv == '\0') { // a format that ends inside a conversion: copied as it stands
            out.append(pct);
            return;
        }
        f = p + 1;
        switch (conv) {
        case 'd':
        case 'i':
            emitNumber(out, s, "ll", 'd', truncateSigned(args.signedArg(s.size), s.size));
            break;
        case 'u':
        case 'o':
        case 'x':
        case 'X':
            emitNumber(out, s, "ll", conv, truncateUnsigned(args.unsignedArg(s.size), s.size));
            break;
        case 'c': {
            const char ch = static_cast<char>(args.intArg());
            emitText(out, s, &ch, 1);
            break;
        }
        case 's': {
            Text t = args.textArg();
            if (!t.p)
                t = {"(null)", 6};
            std::size_t n;
            if (t.length >= 0)
                n = static_cast<std::size_t>(t.length);
            else
                n = s.precision >= 0 ? strnlen(t.p, static_cast<std::size_t>(s.precision)) : std::strlen(t.p);
            if (s.precision >= 0)
                n = std::min(n, static_cast<std::size_t>(s.precision));
            emitText(out, s, t.p, n);
            break;
        }
        case 'p': {
            char hex[2 * sizeof(void*) + 1];
            std::snprintf(hex, sizeof hex, "%0*llX", int(2 * sizeof(void*)),
                          static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(args.pointerArg())));
            emitText(out, s, hex, 2 * sizeof(void*));
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A': {
            const double v = args.doubleArg(s.size);
            const locale_t c = cLocale();
            const locale_t old = c ? uselocale(c) : static_cast<locale_t>(nullptr);
            emitNumber(out, s, "", conv, v);
            if (c)
                uselocale(old);
            break;
        }
        case 'n': // writing through an argument is refused (the Windows C library refuses it too)
            args.pointerArg();
            break;
        default:
            out.append(pct, static_cast<std::size_t>(f - pct));
            break;
        }
    }
}

} // namespace

void CString::formatArgs(bool append, const char* format, const FormatArg* args, std::size_t count)
{
    TypedArgs source(args, count);
    std::string out;
    formatInto(out, format, source);
    if (append)
        m_s += out;
    else
        m_s.swap(out);
}

void CString::FormatV(const char* format, va_list args)
{
    VaArgs source(args);
    std::string out;
    formatInto(out, format, source);
    m_s.swap(out);
}

void CString::AppendFormatV(const char* format, va_list args)
{
    VaArgs source(args);
    std::string out;
    formatInto(out, format, source);
    m_s += out;
}
