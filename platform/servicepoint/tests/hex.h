#pragma once
// Bytes as hexadecimal text ("-" for none), for the lines between the tests and their helper
// processes.
#include "platform/win/percentcode.h"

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
    return bytes.empty() ? "-" : win::text::toHex(bytes);
}

inline std::string fromHex(const std::string& hex)
{
    return hex == "-" ? std::string() : win::text::fromHex(hex).value_or(std::string());
}

} // namespace sptest
