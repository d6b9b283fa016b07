#include "tests/support/testenv.h"

#include "platform/win/envnames.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <unistd.h>

namespace testenv {
namespace {
std::string g_root;

void removeRoot()
{
    if (!g_root.empty() && !std::getenv("ULVO_KEEP_TEST_ROOT")) {
        std::error_code ec;
        std::filesystem::remove_all(g_root, ec);
    }
}

void setDefault(const char* name, const std::string& value)
{
    if (!std::getenv(name))
        ::setenv(name, value.c_str(), 1);
}
} // namespace

const std::string& root()
{
    if (g_root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ulvo-test-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create the test root folder");
        g_root = pattern;
        std::atexit(removeRoot);
    }
    return g_root;
}

void setup()
{
    const std::string& r = root();
    setDefault(win::env::kRegistry, r + "/registry.db");
    setDefault(win::env::kRuntimeDir, r + "/run");
    setDefault(win::env::kAppData, r + "/appdata");
    setDefault(win::env::kUserData, r + "/user");
    setDefault(win::env::kTemp, r + "/tmp");
    setDefault(win::env::kLogDir, r + "/log");
    setDefault(win::env::kProjects, r + "/projects");
    setDefault("LANG", "C.UTF-8");
    setDefault("QT_QPA_PLATFORM", "offscreen");
}

std::string binDir()
{
    if (const char* d = std::getenv("ULVO_BIN_DIR"))
        return d;
    return {};
}
} // namespace testenv
