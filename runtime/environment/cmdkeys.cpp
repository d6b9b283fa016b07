// Keys of the command line and of option strings.
#include "runtime/environment/cmdkeys.h"

#include "platform/mfc/codepage.h"
#include "platform/win/cmdline.h"
#include "runtime/cp1251literal.h"
#include "runtime/querytext.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using runtime::detail::cp1251;

// Finds a key in the process command line or in an option string and hands back its value as text
// or number, or just whether it is there. Searches run on a lower-case copy of the text, while
// values are cut from the original at the same positions. The buffer forms of GetValueEnvironment
// and GetValueString do the work and the reporting; the CString forms call them with a fixed
// buffer and no report, and the number forms build on the CString forms. Command lines and option
// strings quoted in reports pass through maskSecrets first.
constexpr unsigned kEnvironmentBuffer = 256;
constexpr unsigned kStringBuffer = 512;

constexpr auto kEnvEmptyValue = cp1251(u8"Значение ключа %s не найдено в окружении<%s>!");
constexpr auto kEnvTooLong = cp1251(u8"Значение ключа %s (%dбайт) не вмещается в приемнике (%dбайт) в окружении<%s>!");
constexpr auto kEnvNoKey = cp1251(u8"Ключ %s не найден в окружении<%s>!");
constexpr auto kStrNoKey = cp1251(u8"Ключ %s не найден в строке<%s>!");
constexpr auto kStrEmptyValue = cp1251(u8"Значение ключа %s не найдено в строке<%s>!");
constexpr auto kStrTooLong = cp1251(u8"Значение ключа %s (%dбайт) не вмещается в приемнике(%dбайт) в строке<%s>!");

// Lower-cases byte for byte, so the copy has the length of the original and a position found in
// one is valid in the other. Both lookups depend on this when they cut the value out of the
// unfolded text.
std::string fold(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        c = cp1251::toLower(c);
    return out;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Whether a flag whose pattern ends at `end` ends at a key boundary.
bool endsAtKeyBoundary(std::string_view text, std::size_t end)
{
    if (end >= text.size())
        return true;
    const char c = text[end];
    if (c == '=' || c == '/' || isBlank(c))
        return true;
    // A single hyphen belongs to the name, so "/hide-all" does not hold the flag "hide", while
    // "/hide--all" does.
    return c == '-' && end + 1 < text.size() && text[end + 1] == '-';
}

// The first occurrence of a flag pattern that ends at a key boundary, or npos.
std::size_t findFlag(std::string_view folded, std::string_view pattern)
{
    // A hit inside a longer name does not end the search. In "/hideall /hide" the pattern "/hide"
    // first matches at 0, is refused because "a" follows, and is accepted at 9.
    for (std::size_t pos = folded.find(pattern); pos != std::string_view::npos; pos = folded.find(pattern, pos + 1)) {
        if (endsAtKeyBoundary(folded, pos + pattern.size()))
            return pos;
    }
    return std::string_view::npos;
}

// Replaces the values of secret keys by "***". In an argument of the command line a value runs
// to the end of the argument; in an option string it ends before a blank or, quoted, at the
// closing quote.
std::string maskSecrets(std::string_view text, bool argumentForm)
{
    std::string out;
    out.reserve(text.size());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t keyStart;
        if (text[i] == '/')
            keyStart = i + 1;
        else if (text[i] == '-' && i + 1 < n && text[i + 1] == '-')
            keyStart = i + 2;
        else {
            // Characters outside a key are copied singly, and so is the value of a key that is not
            // secret. A "/" or "--" inside such a value therefore starts a new key: in
            // "/path=/pwd=abc" the nested value is masked too.
            out += text[i++];
            continue;
        }
        std::size_t j = keyStart;
        while (j < n && text[j] != '=' && text[j] != '/' && text[j] != '"' && !isBlank(text[j]))
            ++j;
        out.append(text.substr(i, j - i));
        i = j;
        if (j >= n || text[j] != '=' || !IsSecretKey(std::string(text.substr(keyStart, j - keyStart)).c_str()))
            continue;
        out += '=';
        ++j;
        std::size_t end = n;
        // In the option string /pwd="a b" /n=1 the value ends after the closing quote, giving
        // /pwd=*** /n=1. Without a closing quote everything to the end of the text is hidden.
        if (!argumentForm) {
            if (j < n && text[j] == '"') {
                const std::size_t close = text.find('"', j + 1);
                end = close == std::string_view::npos ? n : close + 1;
            } else {
                end = std::min(text.find(' ', j), n);
            }
        }
        if (end > j)
            out += "***";
        i = end;
    }
    return out;
}

// Leading blanks, an optional minus sign, digits. False (value unchanged) without digits.
bool readDecimal(const char* text, unsigned& value)
{
    const char* p = text;
    while (isBlank(*p))
        ++p;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    if (*p < '0' || *p > '9')
        return false;
    unsigned long long n = 0;
    // Holding the sum at 0xFFFFFFFF on each digit keeps the 64-bit arithmetic from overflowing
    // however many digits follow; larger numbers read as 4294967295.
    for (; *p >= '0' && *p <= '9'; ++p)
        n = std::min<unsigned long long>(n * 10 + static_cast<unsigned>(*p - '0'), 0xFFFFFFFFull);
    // Negation wraps modulo 2^32: "-1" becomes 0xFFFFFFFF, which the int form of GetValueString
    // turns back into -1.
    value = negative ? 0u - static_cast<unsigned>(n) : static_cast<unsigned>(n);
    return true;
}

void report(EDirectReport target, const CString& text)
{
    if (target != 0)
        ReportUlvoError(text, nullptr, target);
}

} // namespace

// ---- Command line

int GetValueEnvironment(const char* key, char* buffer, unsigned size, EDirectReport target)
{
    const bool wantValue = buffer && size != 0;
    if (wantValue)
        buffer[0] = 0;
    if (!key)
        key = "";
    const std::string folded = fold(key);
    // The "=" keeps a value lookup from matching a longer name: "/port=" is not found in
    // "/ports=5". A flag test has no "=" and leaves that check to findFlag.
    const std::string slash = "/" + folded + (wantValue ? "=" : "");
    const std::string hyphen = "--" + folded + (wantValue ? "=" : "");

    CString environment; // the arguments seen so far, secrets masked, for the reports
    const std::vector<std::string> args = win::splitCommandLine(GetCommandLineA());
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        environment += " ";
        environment += maskSecrets(arg, true);
        const std::string foldedArg = fold(arg);
        if (!wantValue) {
            if (findFlag(foldedArg, slash) != std::string::npos || findFlag(foldedArg, hyphen) != std::string::npos)
                return 1;
            continue;
        }
        std::size_t pos = foldedArg.find(slash);
        std::size_t patternLength = slash.size();
        if (pos == std::string::npos) {
            pos = foldedArg.find(hyphen);
            patternLength = hyphen.size();
        }
        if (pos == std::string::npos)
            continue;
        const std::string raw = arg.substr(pos + patternLength);
        // An empty value does not end the search: with "/port= /port=5" the first argument is
        // reported, if a target is given, and the second supplies the value.
        if (raw.empty()) {
            if (target != 0) {
                CString text;
                text.Format(kEnvEmptyValue.data(), key, environment);
                report(target, text);
            }
            continue;
        }
        CString escaped(raw);
        // The replacement has to come before decoding, since it creates the percent escapes:
        // "a##20b" becomes "a%20b" and then "a b".
        escaped.Replace("##", "%");
        const CString decoded = project::UrlDecode(escaped);
        unsigned length = static_cast<unsigned>(decoded.GetLength());
        if (length > size - 1) {
            if (target != 0) {
                CString text;
                text.Format(kEnvTooLong.data(), key, static_cast<int>(length + 1), static_cast<int>(size), environment);
                report(target, text);
            }
            length = size - 1;
        }
        std::memcpy(buffer, decoded.GetString(), length);
        buffer[length] = 0;
        // The length is taken before decoding and cutting, so it can exceed what the buffer holds:
        // "a##20b" answers 6 for a text of 3 characters.
        return static_cast<int>(raw.size());
    }
    if (target != 0) {
        CString text;
        text.Format(kEnvNoKey.data(), key, environment);
        report(target, text);
    }
    return 0;
}

int GetValueEnvironment(const char* key, CString& value)
{
    char buffer[kEnvironmentBuffer];
    const int result = GetValueEnvironment(key, buffer, kEnvironmentBuffer, EDirectReport{});
    if (result != 0)
        value = buffer;
    return result;
}

int GetValueEnvironment(const char* key, unsigned& value)
{
    CString text;
    const int result = GetValueEnvironment(key, text);
    // A nonzero result tells that the key had a value, not that a number was read: "/n=abc"
    // answers 3 and leaves the number alone.
    if (result != 0 && !text.IsEmpty())
        readDecimal(text, value);
    return result;
}

CString GetStringEnvironment(const char* key)
{
    CString value;
    GetValueEnvironment(key, value);
    return value;
}

// ---- Option strings

int GetValueString(const char* source, const char* key, char* buffer, unsigned size, EDirectReport target)
{
    const bool wantValue = buffer && size != 0;
    if (wantValue)
        buffer[0] = 0;
    if (!source)
        source = "";
    if (!key)
        key = "";
    const std::string_view text(source);
    const std::string foldedKey = fold(key);
    const std::string foldedText = fold(text);
    // In flag form the blank in the slash pattern serves as its key boundary; the hyphen pattern
    // has none and goes through findFlag instead.
    const std::string slash = "/" + foldedKey + (wantValue ? "=" : " ");
    const std::string hyphen = "--" + foldedKey + (wantValue ? "=" : "");

    // The slash form is looked for in the whole string before the hyphen form, so in "--n=1 /n=2"
    // the value is 2.
    std::size_t pos = foldedText.find(slash);
    std::size_t patternLength = slash.size();
    if (pos == std::string::npos) {
        pos = wantValue ? foldedText.find(hyphen) : findFlag(foldedText, hyphen);
        patternLength = hyphen.size();
    }
    if (pos == std::string::npos) {
        if (target != 0) {
            CString message;
            message.Format(kStrNoKey.data(), key, MaskSecretValues(source));
            report(target, message);
        }
        return 0;
    }
    if (!wantValue)
        return 1;

    std::size_t begin = pos + patternLength;
    std::size_t end;
    if (begin < text.size() && text[begin] == '"') {
        ++begin;
        end = text.find('"', begin);
    } else {
        end = text.find(' ', begin);
    }
    // An unclosed quote and a last value with no blank after it both end with the text.
    if (end == std::string_view::npos)
        end = text.size();
    const unsigned length = static_cast<unsigned>(end - begin);
    if (length == 0) {
        if (target != 0) {
            CString message;
            message.Format(kStrEmptyValue.data(), key, MaskSecretValues(source));
            report(target, message);
        }
        return 0;
    }
    if (target != 0 && length > size - 1) {
        CString message;
        message.Format(kStrTooLong.data(), key, static_cast<int>(length + 1), static_cast<int>(size),
                       MaskSecretValues(source));
        report(target, message);
    }
    // In value form size is at least 1, so size - 1 cannot wrap and the terminator has room.
    const unsigned copied = std::min(length, size - 1);
    std::memcpy(buffer, text.data() + begin, copied);
    buffer[copied] = 0;
    // The comparison is case-sensitive and also applies to a quoted value, so "NULL" is kept as
    // text.
    if (std::strcmp(buffer, "null") == 0)
        buffer[0] = 0;
    return static_cast<int>(length);
}

int GetValueString(const char* source, const char* key, CString& value)
{
    char buffer[kStringBuffer];
    const int result = GetValueString(source, key, buffer, kStringBuffer, EDirectReport{});
    if (result != 0)
        value = buffer;
    return result;
}

int GetValueString(const char* source, const char* key, unsigned& value)
{
    CString text;
    const int result = GetValueString(source, key, text);
    if (result != 0 && !text.IsEmpty())
        readDecimal(text, value);
    return result;
}

int GetValueString(const char* source, const char* key, int& value)
{
    // Starting from the caller's number lets the unconditional assignment below restore it when no
    // number is read.
    unsigned u = static_cast<unsigned>(value);
    const int result = GetValueString(source, key, u);
    value = static_cast<int>(u);
    return result;
}

CString GetStringString(const char* source, const char* key)
{
    CString value;
    GetValueString(source, key, value);
    return value;
}

// ---- Secrets

bool IsSecretKey(const char* key)
{
    if (!key)
        return false;
    const std::string folded = fold(key);
    for (const char* word : {"pass", "pwd", "secret", "token", "key"}) {
        if (folded.find(word) != std::string::npos)
            return true;
    }
    return false;
}

CString MaskSecretValues(const char* options)
{
    return CString(maskSecrets(options ? options : "", false));
}
