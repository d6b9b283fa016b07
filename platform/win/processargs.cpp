// Command lines split into argument vectors by the rules of the Windows C runtime.
#include "platform/win/process.h"

namespace win {

std::vector<std::string> splitCommandLine(const std::string& s)
{
    std::vector<std::string> args;
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    const std::size_t n = s.size();
    while (i < n && blank(s[i]))
        ++i;
    if (i == n)
        return args;
    // The program: quotes group, backslashes are literal.
    std::string program;
    bool quoted = false;
    for (; i < n && (quoted || !blank(s[i])); ++i) {
        if (s[i] == '"')
            quoted = !quoted;
        else
            program += s[i];
    }
    args.push_back(program);
    for (;;) {
        while (i < n && blank(s[i]))
            ++i;
        if (i == n)
            break;
        std::string arg;
        quoted = false;
        while (i < n && (quoted || !blank(s[i]))) {
            if (s[i] == '\\') {
                std::size_t count = 0;
                while (i < n && s[i] == '\\') {
                    ++count;
                    ++i;
                }
                if (i < n && s[i] == '"') {
                    arg.append(count / 2, '\\');
                    if (count % 2) {
                        arg += '"';
                        ++i;
                    }
                } else {
                    arg.append(count, '\\');
                }
            } else if (s[i] == '"') {
                if (quoted && i + 1 < n && s[i + 1] == '"') {
                    arg += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                arg += s[i++];
            }
        }
        args.push_back(arg);
    }
    return args;
}

} // namespace win
