#include "platform/win/pathsfile.h"
#include "platform/win/process.h"
#include "platform/win/processlist.h"
#include "platform/win/threads.h"
#include "platform/win/tests/process_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <thread>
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
    HANDLE readySem = CreateSemaphore(nullptr, 0, 10, "list-ready");
    ASSERT_NE(readySem, nullptr);
    auto child = win::startProcess(helper(), {"ready-sleep", "list-ready", marker, "with blank"});
    ASSERT_TRUE(child);
    // Once it has said so, the child runs the helper's own code: its exec is over.
    waitReady(readySem, child);
    CloseHandle(readySem);
    std::string exeName = helper().substr(helper().find_last_of('/') + 1);

    auto list = win::listProcesses();
    auto it = std::find_if(list.begin(), list.end(), [&](const win::ProcessInfo& p) { return p.pid == child->pid(); });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->parentPid, GetCurrentProcessId());
    EXPECT_EQ(it->exeName, exeName);
    EXPECT_EQ(it->args, (std::vector<std::string>{helper(), "ready-sleep", "list-ready", marker, "with blank"}));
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

// Children listed while they start: each is either not yet listed, still a copy of this process
// (forked, its program not yet started), or the helper with its own arguments; never a live
// process without arguments, nor the helper's program with another's arguments.
TEST(Processes, AChildListedWhileItStartsIsNeverSeenWithoutItsArguments)
{
    const std::string exeName = helper().substr(helper().find_last_of('/') + 1);
    std::vector<std::string> ours;
    std::string ourName;
    for (const win::ProcessInfo& p : win::listProcesses())
        if (p.pid == GetCurrentProcessId()) {
            ours = p.args;
            ourName = p.exeName;
        }
    ASSERT_FALSE(ours.empty());
    // Each lives a little after its exec, so that one listed without arguments is still there
    // to be told from a zombie.
    const std::vector<std::string> theirs = {helper(), "sleep", "20"};

    std::atomic<bool> done{false};
    std::mutex lock;
    std::vector<DWORD> children;
    std::vector<std::string> wrong;
    std::thread spawner([&] {
        for (int i = 0; i < 50; ++i) {
            auto child = win::startProcess(helper(), {"sleep", "20"});
            if (!child)
                continue;
            {
                std::lock_guard guard(lock);
                children.push_back(child->pid());
            }
            exitCodeOf(child);
        }
        done = true;
    });
    int lists = 0;
    while (!done) {
        std::vector<win::ProcessInfo> list = win::listProcesses();
        ++lists;
        std::lock_guard guard(lock);
        for (const win::ProcessInfo& p : list) {
            // A child that has been reaped leaves its id free, and on a busy machine another
            // process may get it: only one whose parent is this process is still a child of ours.
            if (std::find(children.begin(), children.end(), p.pid) == children.end() || p.parentPid != GetCurrentProcessId())
                continue;
            if (p.args.empty()) {
                // Right for a zombie only: one that is still alive and no zombie now was so
                // when it was listed too. A zombie that its parent is reaping at this moment
                // reads "X" (dead) until it is gone.
                std::string stat;
                const bool gone = !win::detail::readProcFile("/proc/" + std::to_string(p.pid) + "/stat", stat);
                const auto close = stat.rfind(')');
                if (gone || close == std::string::npos || stat.compare(close, 3, ") Z") == 0 ||
                    stat.compare(close, 3, ") X") == 0)
                    continue;
            }
            const bool copy = p.args == ours && p.exeName == ourName;
            const bool started = p.args == theirs && p.exeName == exeName;
            if (!copy && !started) {
                std::string args, stat;
                for (const std::string& a : p.args)
                    args += " [" + a + "]";
                win::detail::readProcFile("/proc/" + std::to_string(p.pid) + "/stat", stat);
                wrong.push_back(std::to_string(p.pid) + " " + p.exeName + ":" + args + " (now: " + stat + ")");
            }
        }
    }
    spawner.join();
    EXPECT_GT(lists, 0);
    std::string misread;
    for (const std::string& w : wrong)
        misread += "\n  " + w;
    EXPECT_TRUE(wrong.empty()) << wrong.size() << " misread:" << misread;
}

// A process in exec: the command line reads empty until the new program's arguments are in.
namespace {
class ExecInProgress final : public win::detail::ProcSource {
public:
    // Empty reads of the command line before it shows the arguments (-1: never).
    explicit ExecInProgress(int emptyReads) : m_EmptyReads(emptyReads) {}
    bool read(const std::string& path, std::string& out) override
    {
        const bool ready = m_EmptyReads >= 0 && m_CmdlineReads >= m_EmptyReads;
        if (path.size() > 5 && path.compare(path.size() - 5, 5, "/stat") == 0) {
            // Fields 3 to 52 of proc(5): state, parent, ..., flags (9), ..., where the arguments
            // and the environment lie (48 to 51). Until its arguments are copied in, the new
            // memory has no place for them.
            std::vector<std::string> fields(50, "0");
            fields[0] = "R";
            fields[1] = "7";
            fields[6] = "4194560";
            if (ready) {
                fields[45] = "140000";
                fields[46] = "140020";
                fields[47] = "140020";
                fields[48] = "140100";
            }
            out = "4242 (ipc_helper)";
            for (const std::string& f : fields)
                out += " " + f;
            out += "\n";
            return true;
        }
        if (path.size() > 8 && path.compare(path.size() - 8, 8, "/cmdline") == 0) {
            out = ready ? std::string("/bin/prog\0first\0two words\0", 26) : std::string();
            ++m_CmdlineReads;
            return true;
        }
        return false;
    }
    std::string link(const std::string&) override { return "/bin/prog"; }
    void pause(int) override { ++m_Pauses; }
    int m_Pauses = 0;

private:
    int m_EmptyReads;
    int m_CmdlineReads = 0;
};
} // namespace

TEST(Processes, AProcessInExecIsReadAgainUntilItsArgumentsAreIn)
{
    ExecInProgress source(3);
    win::ProcessInfo info;
    ASSERT_TRUE(win::detail::readProcess(4242, info, source));
    EXPECT_EQ(info.args, (std::vector<std::string>{"/bin/prog", "first", "two words"}));
    EXPECT_EQ(info.exeName, "prog");
    EXPECT_EQ(info.parentPid, 7u);
    EXPECT_EQ(source.m_Pauses, 3);
}

TEST(Processes, AProcessStillInExecAfterEveryReadIsLeftOutNotListedWithoutArguments)
{
    ExecInProgress source(-1);
    win::ProcessInfo info;
    EXPECT_FALSE(win::detail::readProcess(4242, info, source));
    EXPECT_EQ(source.m_Pauses, win::detail::kProcessReadAttempts - 1);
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
