/*
 * Folds names byte by byte through the code page's upper-case table and cuts key paths at
 * backslashes, keeping no state between calls.
 */
#include "platform/winreg/regname.h"

#include "platform/mfc/codepage.h"

namespace win::reg {

// Names fold to upper case as the code page defines it.
unsigned char foldByte(unsigned char c) { return cp1251::upperCase.map[c]; }

std::string foldName(std::string_view name)
{
    std::string out(name);
    for (char& c : out)
        c = cp1251::toUpper(c);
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
        // Without this exit npos + 1 would wrap to 0 and the last part would be added forever.
        if (cut == std::string_view::npos)
            break;
        rest.remove_prefix(cut + 1);
    }
    return parts;
}

} // namespace win::reg
