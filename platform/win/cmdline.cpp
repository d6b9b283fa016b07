/*
 * Keeps the process's command line as text and converts between such a line and its arguments. The
 * first request, if no line was set, builds one from /proc/self/cmdline, quoting each argument by
 * the rules the splitter reads. Setting a line appends it to the same locked list, and requests
 * answer the newest. Lines are not removed, because callers hold bare pointers into them.
 */
#include "platform/win/cmdline.h"

#include <deque>
#include <fstream>
#include <iterator>
#include <mutex>

namespace win {
namespace {

struct CommandLine {
    std::mutex lock;
    // A deque does not move its elements when it grows at the end. In a vector, growth would move
    // short strings, and pointers to their text would dangle.
    std::deque<std::string> lines; // every line handed out stays alive
    bool loaded = false;
};

CommandLine& commandLine()
{
    // Not deleted, so that the text also outlives the destructors of static objects.
    static auto* c = new CommandLine;
    return *c;
}

// Backslashes are not doubled here, because the first argument is read with them literal.
std::string quoteProgram(const std::string& program)
{
    if (!program.empty() && program.find_first_of(" \t\"") == std::string::npos)
        return program;
    std::string quoted = "\"";
    for (char c : program)
        if (c != '"') // cannot appear in the plainly read first argument
            quoted += c;
    return quoted + "\"";
}

std::string lineFromProc()
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string line;
    std::size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        // Arguments are separated by zero bytes. Two in a row mean an empty argument, which is
        // written as "" so that it is not lost.
        std::size_t end = all.find('\0', start);
        if (end == std::string::npos)
            end = all.size();
        std::string arg = all.substr(start, end - start);
        if (!first)
            line += ' ';
        line += first ? quoteProgram(arg) : quoteArgument(arg);
        first = false;
        start = end + 1;
    }
    return line;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

} // namespace

std::string quoteArgument(const std::string& argument)
{
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        if (c == '"')
            quoted.append(backslashes * 2 + 1, '\\');
        else
            quoted.append(backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, '\\'); // before the closing quote
    return quoted + "\"";
}

void setCommandLine(const char* line)
{
    CommandLine& c = commandLine();
    std::lock_guard guard(c.lock);
    c.lines.emplace_back(line ? line : "");
    // Set even for an empty line, so that GetCommandLineA does not replace it with the real one.
    c.loaded = true;
}

std::vector<std::string> splitCommandLine(const char* line)
{
    std::vector<std::string> args;
    if (!line)
        return args;
    const char* p = line;
    while (isBlank(*p))
        ++p;
    // A null or blank line gives no arguments at all, not one empty program name.
    if (!*p)
        return args;

    // The program, read as the C runtime reads it: quotes only group, backslashes are literal.
    std::string program;
    bool quotedProgram = false;
    for (; *p && (quotedProgram || !isBlank(*p)); ++p) {
        if (*p == '"')
            quotedProgram = !quotedProgram;
        else
            program += *p;
    }
    args.push_back(std::move(program));

    for (;;) {
        while (isBlank(*p))
            ++p;
        if (!*p)
            break;
        std::string arg;
        bool quoted = false;
        while (*p && (quoted || !isBlank(*p))) {
            if (*p == '\\') {
                std::size_t n = 0;
                while (*p == '\\') {
                    ++n;
                    ++p;
                }
                // Three backslashes and a quote give one backslash and a literal quote. With two,
                // one backslash is added and the quote is left for the next round, where it
                // switches grouping.
                if (*p == '"') {
                    arg.append(n / 2, '\\');
                    if (n % 2) {
                        arg += '"';
                        ++p;
                    }
                } else {
                    arg.append(n, '\\');
                }
            } else if (*p == '"') {
                // Looking one character ahead stays inside the text: at worst it is the closing
                // zero.
                if (quoted && p[1] == '"') {
                    arg += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                arg += *p++;
            }
        }
        // Added even when empty, so a lone "" counts as an argument.
        args.push_back(std::move(arg));
    }
    return args;
}

} // namespace win

LPSTR GetCommandLineA()
{
    win::CommandLine& c = win::commandLine();
    std::lock_guard guard(c.lock);
    if (!c.loaded) {
        c.lines.push_back(win::lineFromProc());
        c.loaded = true;
    }
    // The pointer is to the stored text itself, so what a caller writes there is seen by the next
    // one.
    return c.lines.back().data();
}
