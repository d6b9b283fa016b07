/*
 * Runs win::shellOpen() and ShellExecuteA() against a PATH that holds only the test's own folder,
 * so no desktop program can start. A small script placed there records its arguments in a file,
 * and openedWith() waits for that file, splits it and removes it. A test therefore installs the
 * script first and calls openedWith() once after each successful open. Programs are covered by
 * starting the helper, which writes its parameters to a file in the same NUL-separated form.
 */
#include "platform/win/shell.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>

using namespace testing_ipc;
namespace fs = std::filesystem;

namespace {

struct ShellOpen : ::testing::Test {
    // ULVO_TEMP must be set, because a std::string cannot be built from the null that getenv()
    // gives otherwise.
    std::string root = std::string(std::getenv("ULVO_TEMP")) + "/shell";
    std::string bin = root + "/bin";
    std::string out = root + "/opened.out";

    void SetUp() override
    {
        fs::create_directories(bin);
        ::setenv("PATH", bin.c_str(), 1); // only our own opener, if any
    }

    // A stand-in for the desktop's opener that writes its arguments to a file.
    void installOpener()
    {
        std::string script = bin + "/xdg-open";
        // Each argument ends in a NUL, so spaces and quotes inside it survive. The rename at the
        // end makes the file appear complete, and mv needs its full path because PATH leads only
        // to bin.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << out << ".tmp' && /bin/mv '" << out << ".tmp' '"
                              << out << "'\n";
        ::chmod(script.c_str(), 0755);
    }

    std::vector<std::string> openedWith()
    {
        // If the file does not appear in time, the result is an empty list and the comparison
        // fails instead of hanging.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
        while (!fs::exists(out) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        auto args = splitNul(readFile(out));
        // Removed so that the next call waits for the next open and does not read this one again.
        fs::remove(out);
        return args;
    }

    std::string makeFile(const std::string& name)
    {
        std::string path = root + "/" + name;
        std::ofstream(path) << "x";
        return path;
    }
};

} // namespace

TEST_F(ShellOpen, WithoutAnOpenerItIsAClearError)
{
    std::string file = makeFile("doc.txt");
    EXPECT_FALSE(win::shellOpen(file));
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    // ShellExecuteA answers a number dressed as a handle: above 32 means success, and lower values
    // are error codes.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "open", file.c_str(), nullptr, nullptr, 1)),
              SE_ERR_NOASSOC);
    // The missing file is reported as such although there is no opener either, so the file is
    // looked for first.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "open", (root + "/none.txt").c_str(), nullptr,
                                                            nullptr, 1)),
              SE_ERR_FNF);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ShellOpen, TheOpenerGetsThePathAsOneArgument)
{
    installOpener();
    // Quotes, a command substitution and a semicolon would break or run something if the path went
    // through a shell.
    std::string file = makeFile("it's a \"file\" $(touch x) ;.txt");
    EXPECT_TRUE(win::shellOpen(file));
    EXPECT_EQ(openedWith(), std::vector<std::string>{file});

    // Relative to the given folder, made absolute: a name cannot pass for an option.
    makeFile("-n.txt");
    // A null verb asks for the default action, here opening.
    auto r = reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, nullptr, "-n.txt", nullptr, root.c_str(), 1));
    EXPECT_GT(r, 32);
    EXPECT_EQ(openedWith(), std::vector<std::string>{root + "/-n.txt"});

    EXPECT_TRUE(win::shellOpen("https://example.org/a?b=1&c=$(x)"));
    EXPECT_EQ(openedWith(), std::vector<std::string>{"https://example.org/a?b=1&c=$(x)"});
    EXPECT_TRUE(win::shellOpen(root)); // a folder
    EXPECT_EQ(openedWith(), std::vector<std::string>{root});
}

TEST_F(ShellOpen, UnknownVerbsAndSchemesAreRefused)
{
    installOpener();
    std::string file = makeFile("doc.txt");
    // The opener is installed, so it is the verb alone that causes the refusal.
    EXPECT_EQ(reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, "print", file.c_str(), nullptr, nullptr, 1)),
              SE_ERR_NOASSOC);
    EXPECT_FALSE(win::shellOpen("javascript:alert(1)"));
    EXPECT_EQ(GetLastError(), ERROR_NO_ASSOCIATION);
    EXPECT_FALSE(win::shellOpen("smb://host/share"));
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(ShellOpen, AProgramIsStartedWithItsParameters)
{
    std::string args = root + "/args.out";
    // The helper takes the word "args" and the output path for itself and records the rest. The
    // quotes must keep "two words" together as one parameter.
    std::string parameters = "args \"" + args + "\" \"two words\" plain";
    auto r = reinterpret_cast<std::intptr_t>(
        ShellExecuteA(nullptr, "open", helper().c_str(), parameters.c_str(), root.c_str(), 1));
    EXPECT_GT(r, 32);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPatience);
    while (!fs::exists(args) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(splitNul(readFile(args)), (std::vector<std::string>{"two words", "plain"}));
}
