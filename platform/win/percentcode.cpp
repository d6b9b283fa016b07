#include "platform/win/percentcode.h"

namespace win::text {

std::string toHex(std::string_view bytes, bool upper)
{
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += hexDigit(c >> 4, upper);
        out += hexDigit(c, upper);
    }
    return out;
}

std::optional<std::string> fromHex(std::string_view text)
{
    if (text.size() % 2 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = hexValue(text[i]), lo = hexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

void appendEscape(std::string& out, unsigned char byte, bool upper)
{
    out += '%';
    out += hexDigit(byte >> 4, upper);
    out += hexDigit(byte, upper);
}

std::string percentEncode(std::string_view bytes, const PercentForm& form)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (form.plain(c, i == 0))
            out += static_cast<char>(c);
        else
            appendEscape(out, c, form.upper);
    }
    return out;
}

std::optional<std::string> percentDecodeExact(std::string_view text, const PercentForm& form)
{
    // A digit of the form's case only: the other case would be a second spelling.
    auto digit = [&](char c) {
        const int v = hexValue(c);
        const bool letter = v >= 10;
        const bool rightCase = !letter || (form.upper ? c <= 'F' : c >= 'a');
        return rightCase ? v : -1;
    };
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            if (!form.plain(static_cast<unsigned char>(text[i]), out.empty()))
                return std::nullopt;
            out += text[i];
            continue;
        }
        if (text.size() - i < 3)
            return std::nullopt;
        const int hi = digit(text[i + 1]), lo = digit(text[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        const auto c = static_cast<unsigned char>(hi * 16 + lo);
        if (form.plain(c, out.empty()))
            return std::nullopt;
        out += static_cast<char>(c);
        i += 2;
    }
    return out;
}

} // namespace win::text
