#include "tests/support/testenv.h"

#include "platform/win/envnames.h"
#include "platform/winreg/winreg.h"

#include <QSettings>
#include <QString>
#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

namespace testenv {
namespace {

std::string g_processRoot;
pid_t g_rootOwner = 0;  // a child forked by a death test leaves the folder to its parent
std::string g_testRoot; // empty while no test runs
int g_testCount = 0;

// The roots this process sets itself, with their folder below root(); roots the caller's
// environment gives are left as given.
std::vector<std::pair<const char*, const char*>> g_owned;

void removeRoot()
{
    if (!g_processRoot.empty() && ::getpid() == g_rootOwner && !std::getenv("ULVO_KEEP_TEST_ROOT")) {
        std::error_code ec;
        std::filesystem::remove_all(g_processRoot, ec);
    }
}

void setDefault(const char* name, const char* sub)
{
    if (std::getenv(name))
        return;
    g_owned.emplace_back(name, sub);
    ::setenv(name, (root() + sub).c_str(), 1);
}

void pointRootsAt(const std::string& folder)
{
    for (const auto& [name, sub] : g_owned)
        ::setenv(name, (folder + sub).c_str(), 1);
}

std::map<std::string, std::string> environment()
{
    std::map<std::string, std::string> vars;
    for (char** p = environ; p && *p; ++p) {
        const char* eq = std::strchr(*p, '=');
        if (eq)
            vars.emplace(std::string(*p, static_cast<std::size_t>(eq - *p)), std::string(eq + 1));
    }
    return vars;
}

// Qt reads XDG_CONFIG_HOME once per process: each test's settings files (QSettings' defaults) are
// moved to its own folder by hand, so no test reads what another left, in this process or another.
// The variable itself is set once, before any thread: children of the process's tests share the
// process's folder (setting it again at each test would race with threads that read the
// environment meanwhile).
void pointSettingsAt(const std::string& folder)
{
    const QString config = QString::fromStdString(folder + "/config");
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, config);
}

// Gives every test its own roots and puts the environment back after it, so that tests run one
// after another in one process see what each would see in a process of its own.
class FreshEnvironment : public ::testing::EmptyTestEventListener {
public:
    void OnTestStart(const ::testing::TestInfo&) override
    {
        m_before = environment();
        g_testRoot = g_processRoot + "/test-" + std::to_string(++g_testCount);
        if (::mkdir(g_testRoot.c_str(), 0700) != 0) {
            std::perror(("cannot create the folder of a test: " + g_testRoot).c_str());
            std::abort();
        }
        // The roots change while the registry is closed and held, so a thread an earlier test
        // left (the tracer's) reopening it meanwhile reads the variable after the change; the
        // next registry call opens the new database.
        win::closeRegistry([](void*) { pointRootsAt(g_testRoot); }, nullptr);
        pointSettingsAt(g_testRoot);
    }

    void OnTestEnd(const ::testing::TestInfo&) override
    {
        // Put back while the registry is closed and held, as at the start.
        win::closeRegistry([](void* self) { static_cast<FreshEnvironment*>(self)->restore(); }, this);
        g_testRoot.clear();
        pointSettingsAt(g_processRoot);
    }

private:
    // Only what differs is set again: a thread a test left behind may still read the
    // environment, and replacing a value leaves the variable table where it is.
    void restore()
    {
        const std::map<std::string, std::string> now = environment();
        for (const auto& [name, value] : now)
            if (!m_before.count(name))
                ::unsetenv(name.c_str());
        for (const auto& [name, value] : m_before) {
            auto it = now.find(name);
            if (it == now.end() || it->second != value)
                ::setenv(name.c_str(), value.c_str(), 1);
        }
    }

    std::map<std::string, std::string> m_before;
};

} // namespace

const std::string& root()
{
    if (!g_testRoot.empty())
        return g_testRoot;
    if (g_processRoot.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ulvo-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create the test root folder");
        g_processRoot = pattern;
        g_rootOwner = ::getpid();
        std::atexit(removeRoot);
    }
    return g_processRoot;
}

void setup()
{
    root();
    setDefault(win::env::kRegistry, "/registry.db");
    setDefault(win::env::kRuntimeDir, "/run");
    setDefault(win::env::kAppData, "/appdata");
    setDefault(win::env::kUserData, "/user");
    setDefault(win::env::kTemp, "/tmp");
    setDefault(win::env::kLogDir, "/log");
    setDefault(win::env::kProjects, "/projects");
    // Always the process's own, also where the caller's desktop sets it.
    ::setenv("XDG_CONFIG_HOME", (root() + "/config").c_str(), 1);
    // So are the data and cache folders: Qt WebEngine keeps a named profile's storage there, by
    // application name, and two test processes of one binary running at once shared it (its disk
    // cache is mapped by each: one ended by SIGBUS, the page of another never reached its bridge).
    ::setenv("XDG_DATA_HOME", (root() + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root() + "/cache").c_str(), 1);
    // No session bus (an address where none listens): with a display and no address, libdbus
    // starts one by forking dbus-launch from Qt's bus thread, and a child forked beside other
    // threads can hang before it runs the program (under AddressSanitizer on its allocator's lock,
    // which another thread held at the fork), and the test with it.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + root() + "/no-session-bus").c_str(), 1);
    pointSettingsAt(root());
    if (!std::getenv("LANG"))
        ::setenv("LANG", "C.UTF-8", 1);
    // The peers the tests run (python3 with Debian's python3-olefile, -openpyxl and -pymodbus,
    // sqlite3, node) are the system's: its folders come first, ahead of an interpreter of the
    // user's own (pyenv, a virtual environment) that lacks those packages.
    const char* path = std::getenv("PATH");
    ::setenv("PATH", (std::string("/usr/bin:/bin") + (path && *path ? ":" + std::string(path) : "")).c_str(), 1);
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshEnvironment);
}

namespace {
std::string firstLines(const std::string& path, int lines)
{
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f)
        return "(unreadable)";
    std::string text;
    char line[512];
    for (int i = 0; i < lines && std::fgets(line, sizeof line, f); ++i) {
        std::string one = line;
        while (!one.empty() && (one.back() == '\n' || one.back() == ' '))
            one.pop_back();
        text += (i ? "; " : "") + one;
    }
    std::fclose(f);
    return text;
}
} // namespace

std::string processReport(long pid)
{
    const std::string proc = "/proc/" + std::to_string(pid);
    std::string state = firstLines(proc + "/stat", 1);
    // The state letter follows the command's closing parenthesis.
    const auto close = state.rfind(')');
    if (close != std::string::npos && close + 2 < state.size())
        state = state.substr(close + 2, 1);
    std::string report = "process " + std::to_string(pid) + ": state " + state + ", waits in " +
                         firstLines(proc + "/wchan", 1) + ", system call " + firstLines(proc + "/syscall", 1) +
                         ", kernel stack " + firstLines(proc + "/stack", 8) + "; machine memory: " +
                         firstLines("/proc/meminfo", 3) + "; memory pressure: " +
                         firstLines("/proc/pressure/memory", 2);
    // Where in its own code it stands, where a debugger is at hand (a child that hangs between
    // its fork and its program waits on a lock its parent's other threads held).
    if (pid > 0 && ::access("/usr/bin/gdb", X_OK) == 0) {
        const std::string command = "timeout 60 /usr/bin/gdb -p " + std::to_string(pid) +
                                    " -batch -nx -ex 'thread apply all bt 16' 2>/dev/null | grep '^#'";
        if (std::FILE* gdb = ::popen(command.c_str(), "r")) {
            report += "\nits stack:\n";
            char line[512];
            while (std::fgets(line, sizeof line, gdb))
                report += line;
            ::pclose(gdb);
        }
    }
    return report;
}

std::string binDir()
{
    if (const char* d = std::getenv("ULVO_BIN_DIR"); d && *d)
        return d;
    static const std::string own = [] {
        Dl_info platform{};
        const auto symbol = reinterpret_cast<void*>(static_cast<void (*)()>(&win::closeRegistry));
        if (!::dladdr(symbol, &platform) || !platform.dli_fname)
            return std::string();
        std::error_code ec;
        const std::filesystem::path file = std::filesystem::canonical(platform.dli_fname, ec);
        return ec ? std::string() : file.parent_path().string();
    }();
    return own;
}

std::string testsDir()
{
    static const std::string own = [] {
        std::error_code ec;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        return ec ? std::string() : program.parent_path().string();
    }();
    return own;
}

std::string testsFolder(const char* variable, const std::string& name)
{
    if (const char* d = std::getenv(variable); d && *d)
        return d;
    return testsDir() + "/" + name;
}

::testing::AssertionResult built(const std::string& path, const char* variable)
{
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << path << " is missing: build it, or set " << variable
                                         << " to the folder that holds it"
                                         << (std::getenv(variable) ? "" : " (unset: the folder of this build)");
}
} // namespace testenv
