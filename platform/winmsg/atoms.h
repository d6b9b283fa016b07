#pragma once
// The table of names shared by window classes and registered window messages (internal): one
// name, without regard to case, has one number from 0xC000 up, for the life of the process.
#include "platform/win/wintypes.h"

#include <string>
#include <string_view>

namespace win::msg {

// The atom of a name, added when new; 0 when the name is empty or the table is full.
ATOM addUserAtom(std::string_view name);
// The name in lower case (ASCII letters only, as names here are ASCII).
std::string foldCase(std::string_view text);
bool equalsNoCase(std::string_view a, std::string_view b);

} // namespace win::msg
