#include "platform/win/pathsfile.h"
#include "platform/win/process.h"
#include "platform/win/processlist.h"
#include "platform/win/threads.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using namespace testing_ipc;

namespace {

std::string outFile(const char* name)
{
    std::string folder = std::getenv("ULVO_TEMP");
    ::mkdir(folder.c_str(), 0700);
    return folder + "/" + name;
}

} // namespace

TEST(Processes, ArgumentsReachTheChildIntact)
{
    std::string out = outFile("args.out");
    std::vector<std::string> args = {"args", out, "two words", "\"quoted\"", "back\\slash\\", "",
                                     "$(touch pwned) `id` ; | & *", "тест ünï", "'single'"};
    auto child = win::startProcess(helper(), args);
    ASSERT_TRUE(child);
    EXPECT_EQ(exitCodeOf(child), 0u);
    std::string joined; // each argument ended by '\0', so the empty one shows too
    for (auto a = args.begin() + 2; a != args.end(); ++a)
        joined += *a + '\0';
    EXPECT_EQ(readFile(out), joined);
}

TEST(Processes, CommandLinesAreSplitByTheWindowsRules)
{
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"  prog   a\t b  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" -f", {"C:\\Program Files\\x.exe", "-f"}},
        {"C:\\dir\\prog.exe \"two words\" three", {"C:\\dir\\prog.exe", "two words", "three"}},
        {"p \"say \\\"hi\\\"\"", {"p", "say \"hi\""}},
        {"p a\\\\b", {"p", "a\\\\b"}},               // backslashes not before a quote are literal
        {"p \"c:\\dir\\\\\" x", {"p", "c:\\dir\\", "x"}}, // 2n backslashes + quote: n and a group edge
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},            // 2n+1: n and a literal quote
        {"p \"\" x", {"p", "", "x"}},
        {"p \"a \"\"quoted\"\" word\"", {"p", "a \"quoted\" word"}},
        {"p ab\"c d\"e f", {"p", "abc de", "f"}},
        {"\"pro\"g\\x a", {"prog\\x", "a"}}, // the program: quotes group, backslashes stay
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(win::splitCommandLine(c.line), c.args) << c.line;
}

TEST(Processes, CreateProcessSplitsTheCommandLineAndNeverUsesAShell)
{
    std::string out = outFile("create.out");
    std::string line = "\"" + helper() + "\" args \"" + out + "\" \"a b\" \"say \\\"hi\\\"\" ;echo $HOME c:\\dir\\";
    std::vector<char> buffer(line.begin(), line.end());
    buffer.push_back('\0');
    STARTUPINFOA si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_NE(pi.dwProcessId, 0u);
    EXPECT_EQ(GetProcessId(pi.hProcess), pi.dwProcessId);
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), WAIT_OBJECT_0);
    DWORD code = 1234;
    EXPECT_TRUE(GetExitCodeProcess(pi.hProcess, &code));
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(CloseHandle(pi.hThread));
    EXPECT_TRUE(CloseHandle(pi.hProcess));
    EXPECT_EQ(splitNul(readFile(out)), (std::vector<std::string>{"a b", "say \"hi\"", ";echo", "$HOME", "c:\\dir\\"}));
}

TEST(Processes, AMissingProgramOrFolderIsAnError)
{
    EXPECT_EQ(win::startProcess("/no/such/program", {}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(win::startProcess("ulvo-no-such-program", {"x"}), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    std::string notExecutable = outFile("plain.txt");
    ::close(::open(notExecutable.c_str(), O_CREAT | O_WRONLY, 0644));
    EXPECT_EQ(win::startProcess(notExecutable, {}), nullptr);
    EXPECT_EQ(win::startProcess(helper(), {"exit", "0"}, "/no/such/folder"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

    char line[] = "ulvo-no-such-program.exe /x";
    STARTUPINFOA si{};
    PROCESS_INFORMATION pi{};
    EXPECT_FALSE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(pi.hProcess, nullptr);
}

TEST(Processes, ExitCodesWaitsAndTermination)
{
    auto seven = win::startProcess(helper(), {"exit", "7"});
    ASSERT_TRUE(seven);
    EXPECT_EQ(exitCodeOf(seven), 7u);
    EXPECT_TRUE(seven->hasEnded());

    auto sleeper = win::startProcess(helper(), {"sleep", "600000"});
    ASSERT_TRUE(sleeper);
    HANDLE h = win::makeHandle(sleeper);
    EXPECT_EQ(WaitForSingleObject(h, 100), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_TRUE(TerminateProcess(h, 42));
    EXPECT_EQ(WaitForSingleObject(h, kPatience), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeProcess(h, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_FALSE(TerminateProcess(h, 1)); // it has ended
    EXPECT_TRUE(CloseHandle(h));

    EXPECT_TRUE(GetExitCodeProcess(GetCurrentProcess(), &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    EXPECT_EQ(GetProcessId(GetCurrentProcess()), GetCurrentProcessId());
}

TEST(Processes, WorkingFolderAndEnvironmentAdditions)
{
    std::string out = outFile("where.out");
    std::string folder = std::getenv("ULVO_TEMP");
    auto child = win::startProcess(helper(), {"where", out, "ULVO_TEST_VALUE"}, folder,
                                   {{"ULVO_TEST_VALUE", "a b;c"}, {"LANG", "C.UTF-8"}});
    EXPECT_EQ(exitCodeOf(child), 0u);
    EXPECT_EQ(splitNul(readFile(out)), (std::vector<std::string>{folder, "a b;c"}));

    // CreateProcessA with an environment block replaces the environment.
    char line[] = "helper where where2.out PATH";
    std::string app = helper();
    const char block[] = "ULVO_X=1\0\0";
    STARTUPINFOA si{};
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(CreateProcessA(app.c_str(), line, nullptr, nullptr, FALSE, 0, const_cast<char*>(block), folder.c_str(),
                               &si, &pi));
    EXPECT_EQ(WaitForSingleObject(pi.hProcess, kPatience), WAIT_OBJECT_0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    EXPECT_EQ(splitNul(readFile(folder + "/where2.out")), (std::vector<std::string>{folder, "<unset>"}));
}

TEST(Processes, NoDescriptorOfTheParentReachesTheChild)
{
    int fd = ::open("/dev/null", O_RDONLY); // deliberately without close-on-exec
    ASSERT_GE(fd, 3);
    auto child = win::startProcess(helper(), {"fd-closed", std::to_string(fd)});
    EXPECT_EQ(exitCodeOf(child), 0u);
    ::close(fd);
}

TEST(Processes, AnotherProcessIsOpenedByIdAndWaitedFor)
{
    auto sleeper = win::startProcess(helper(), {"sleep", "600000"});
    ASSERT_TRUE(sleeper);
    HANDLE other = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, sleeper->pid());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(WaitForSingleObject(other, 50), WAIT_TIMEOUT);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(other, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    sleeper->terminate(3);
    EXPECT_EQ(WaitForSingleObject(other, kPatience), WAIT_OBJECT_0);
    CloseHandle(other);

    // The parent of this test is no child of ours.
    HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(::getppid()));
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(WaitForSingleObject(parent, 10), WAIT_TIMEOUT);
    CloseHandle(parent);

    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0x7FFFFFF0u), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(Processes, TheProcessListFindsOurChildWithItsArguments)
{
    std::string marker = "marker-" + std::to_string(std::random_device()());
    auto child = win::startProcess(helper(), {"sleep", "600000", marker, "with blank"});
    ASSERT_TRUE(child);
    std::string exeName = helper().substr(helper().find_last_of('/') + 1);

    auto list = win::listProcesses();
    auto it = std::find_if(list.begin(), list.end(), [&](const win::ProcessInfo& p) { return p.pid == child->pid(); });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->parentPid, GetCurrentProcessId());
    EXPECT_EQ(it->exeName, exeName);
    EXPECT_EQ(it->args, (std::vector<std::string>{helper(), "sleep", "600000", marker, "with blank"}));
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [](const win::ProcessInfo& p) { return p.pid == GetCurrentProcessId(); }));

    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL ok = Process32First(snapshot, &entry); ok; ok = Process32Next(snapshot, &entry)) {
        if (entry.th32ProcessID == child->pid()) {
            found = true;
            EXPECT_STREQ(entry.szExeFile, exeName.c_str());
            EXPECT_EQ(entry.th32ParentProcessID, GetCurrentProcessId());
        }
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(found);
    EXPECT_TRUE(CloseHandle(snapshot));
    child->terminate(0);
    child->wait(kPatience);
}

// A file whose read fails (a process that has just ended: ESRCH; here a folder: EISDIR) answers
// false: the failure never escapes the scan of the process list as an exception.
TEST(Processes, AFailedReadOfAProcessFileIsAnAnswerNotAnException)
{
    std::string out = "old";
    bool read = true;
    EXPECT_NO_THROW(read = win::detail::readProcFile("/proc/self", out));
    EXPECT_FALSE(read);
    EXPECT_FALSE(win::detail::readProcFile("/proc/no-such-process/stat", out));
    ASSERT_TRUE(win::detail::readProcFile("/proc/self/stat", out));
    EXPECT_EQ(out.rfind(std::to_string(GetCurrentProcessId()) + " (", 0), 0u) << out;
}
