#pragma once
// The command line as one text, as Windows gives it, and its split into arguments.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string>
#include <vector>

// The program's arguments joined into one line, each quoted as Windows would where it needs it
// (spaces, tabs, quotes, empty). The text stays valid for the life of the process.
PLATFORM_API LPSTR GetCommandLineA();
inline LPSTR GetCommandLine() { return GetCommandLineA(); }

namespace win {
// Replaces the line GetCommandLineA answers (tests); earlier answers stay valid.
PLATFORM_API void setCommandLine(const char* line);
// Splits a command line as Windows splits it into argv: arguments are separated by spaces and
// tabs; double quotes group; 2n backslashes before a quote give n backslashes and the quote
// groups, 2n+1 give n backslashes and a literal quote; other backslashes are literal; within
// quotes "" is a literal quote. The first argument (the program) is read as the C runtime reads
// it: it ends at the first space or tab outside quotes, its quotes only group and its backslashes
// are literal.
PLATFORM_API std::vector<std::string> splitCommandLine(const char* line);
inline std::vector<std::string> splitCommandLine(const std::string& line) { return splitCommandLine(line.c_str()); }
// The inverse of splitCommandLine for one argument (not the first).
PLATFORM_API std::string quoteArgument(const std::string& argument);
} // namespace win
