#include "platform/winreg/regname.h"

#include <array>

namespace win::reg {
namespace {

constexpr std::array<unsigned char, 256> makeFoldTable()
{
    std::array<unsigned char, 256> t{};
    for (int i = 0; i < 256; ++i)
        t[i] = static_cast<unsigned char>(i);
    for (int c = 'a'; c <= 'z'; ++c)
        t[c] = static_cast<unsigned char>(c - 0x20);
    for (int c = 0xE0; c <= 0xFF; ++c) // а..я -> А..Я
        t[c] = static_cast<unsigned char>(c - 0x20);
    // The Cyrillic letters outside the main block, lower -> upper.
    constexpr unsigned char pairs[][2] = {
        {0xB8, 0xA8}, // ё Ё
        {0x90, 0x80}, // ђ Ђ
        {0x83, 0x81}, // ѓ Ѓ
        {0x9A, 0x8A}, // љ Љ
        {0x9C, 0x8C}, // њ Њ
        {0x9D, 0x8D}, // ќ Ќ
        {0x9E, 0x8E}, // ћ Ћ
        {0x9F, 0x8F}, // џ Џ
        {0xA2, 0xA1}, // ў Ў
        {0xBC, 0xA3}, // ј Ј
        {0xB4, 0xA5}, // ґ Ґ
        {0xBA, 0xAA}, // є Є
        {0xBF, 0xAF}, // ї Ї
        {0xB3, 0xB2}, // і І
        {0xBE, 0xBD}, // ѕ Ѕ
    };
    for (const auto& p : pairs)
        t[p[0]] = p[1];
    return t;
}

constexpr std::array<unsigned char, 256> kFold = makeFoldTable();

} // namespace

unsigned char foldByte(unsigned char c) { return kFold[c]; }

std::string foldName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
    return out;
}

std::vector<std::string> splitPath(const char* path)
{
    std::vector<std::string> parts;
    if (!path)
        return parts;
    std::string_view rest(path);
    while (!rest.empty()) {
        std::size_t cut = rest.find('\\');
        std::string_view part = rest.substr(0, cut);
        if (!part.empty())
            parts.emplace_back(part);
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

} // namespace win::reg
