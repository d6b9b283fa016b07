#pragma once
// Names of registry keys and values: 8-bit texts (Windows-1251) compared without case. The
// folded form is the upper-case form of ASCII and Cyrillic letters, so that keys sort as they do
// on Windows ("_" after the letters) and "ключ" finds "КЛЮЧ".
#include <string>
#include <string_view>
#include <vector>

namespace win::reg {

unsigned char foldByte(unsigned char c);
std::string foldName(std::string_view name);

// Splits a key path at "\"; empty parts (a leading, trailing or doubled "\") are skipped. A null
// path gives no parts.
std::vector<std::string> splitPath(const char* path);

} // namespace win::reg
