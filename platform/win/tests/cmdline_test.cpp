/*
 * Tests the splitting of a command line into arguments, the quoting that reverses it, and the line
 * GetCommandLineA answers for the whole process. The splitter is checked against a table and then
 * serves as the yardstick elsewhere: quoted arguments must come back through it unchanged, and the
 * process's own line must split into what /proc/self/cmdline lists. The last test replaces the
 * shared line, so it has to put the old one back.
 */
#include "platform/win/cmdline.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using Args = std::vector<std::string>;

TEST(CommandLine, SplitsAsWindowsDoes)
{
    // Backslashes are special only in front of a quote: three and a quote give one backslash and a
    // literal quote, two and a quote give one backslash and end the quoted part, and elsewhere
    // they stay as written.
    struct Case {
        const char* line;
        Args args;
    } cases[] = {
        {"", {}},
        {"   ", {}},
        {"prog", {"prog"}},
        {"prog a b\tc", {"prog", "a", "b", "c"}},
        {"  prog   a  ", {"prog", "a"}},
        {"\"C:\\Program Files\\x.exe\" /device=host", {"C:\\Program Files\\x.exe", "/device=host"}},
        {"C:\\dir\\prog.exe \"two words\" x", {"C:\\dir\\prog.exe", "two words", "x"}},
        {"p \"\"", {"p", ""}},
        {"p a\\\\b \\\\server\\share", {"p", "a\\\\b", "\\\\server\\share"}},
        {"p \"a\\\"b\"", {"p", "a\"b"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\\\\\" b", {"p", "a\\", "b"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},
        {"p ab\"c d\"e f", {"p", "abc de", "f"}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        {"p /process=station station=\"Station 1\" gid=7", {"p", "/process=station", "station=Station 1", "gid=7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(win::splitCommandLine(c.line), c.args);
    }
    EXPECT_TRUE(win::splitCommandLine(nullptr).empty());
}

TEST(CommandLine, QuotingRoundTrips)
{
    const std::string args[] = {"plain", "", "two words", "tab\there", "quote\"inside", "trailing\\",
                                "trail space\\", "\\\\server\\share", "a\\\"b", "\"", "\\"};
    for (const std::string& arg : args) {
        SCOPED_TRACE(arg);
        std::string line = "prog " + win::quoteArgument(arg);
        EXPECT_EQ(win::splitCommandLine(line.c_str()), (Args{"prog", arg}));
    }
    EXPECT_EQ(win::quoteArgument("plain"), "plain");
    EXPECT_EQ(win::quoteArgument("two words"), "\"two words\"");
}

TEST(CommandLine, TheProgramsOwnLineComesFromItsArguments)
{
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Args expected;
    for (std::size_t start = 0; start < raw.size();) {
        // A zero byte ends each argument, so an empty one is kept: a, 0, 0, b, 0 gives "a", "" and
        // "b".
        std::size_t end = raw.find('\0', start);
        expected.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    LPSTR line = GetCommandLineA();
    ASSERT_NE(line, nullptr);
    // Compares pointers: both names must answer the same buffer.
    EXPECT_EQ(line, GetCommandLine());
    EXPECT_EQ(win::splitCommandLine(line), expected);
}

TEST(CommandLine, TestsMayReplaceTheLine)
{
    LPSTR before = GetCommandLineA();
    const std::string kept = before;
    win::setCommandLine("svc.exe /device=Relay install");
    EXPECT_STREQ(GetCommandLineA(), "svc.exe /device=Relay install");
    EXPECT_EQ(kept, before); // an earlier answer stays valid
    EXPECT_EQ(win::splitCommandLine(GetCommandLineA()), (Args{"svc.exe", "/device=Relay", "install"}));
    win::setCommandLine(kept.c_str()); // the program's own line for the tests after this one
}
