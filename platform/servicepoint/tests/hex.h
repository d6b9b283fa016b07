#pragma once
// Bytes as hexadecimal text ("-" for none), for the lines between the tests and their helper
// processes.
#include <string>

namespace sptest {

// All the bytes of a string literal, zero bytes included.
template <std::size_t N>
std::string bytes(const char (&literal)[N])
{
    return std::string(literal, N - 1);
}

inline std::string toHex(const std::string& bytes)
{
    if (bytes.empty())
        return "-";
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += hex[c >> 4];
        out += hex[c & 15];
    }
    return out;
}

inline std::string fromHex(const std::string& hex)
{
    std::string out;
    if (hex == "-")
        return out;
    auto v = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(v(hex[i]) * 16 + v(hex[i + 1]));
    return out;
}

} // namespace sptest
