// The explorer in the service host's GUI mode: StationService /debug=TreeStudio (offscreen) loads
// the explorer by name, opens its window and keeps running until it is stopped; the stop ends the
// host cleanly.
#include "platform/win/errors.h"
#include "platform/win/process.h"
#include "platform/winreg/winreg.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// The host's trace goes to log files (where it has a trace window nobody sees it offscreen).
void traceToFile()
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "SOFTWARE\\Norvane\\Tracer\\hostApplication_StationService", 0, nullptr,
                              0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD on = 1;
    for (const char* name : {"Logging", "LoggingToFile"})
        RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
    RegCloseKey(key);
}

std::string traceLogs()
{
    std::string all;
    std::error_code error;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(testenv::root() + "/log", error)) {
        if (!entry.is_regular_file())
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        all.append(std::istreambuf_iterator<char>(in), {});
    }
    return all;
}

TEST(ExplorerInTheServiceHost, GuiDebugModeLoadsTheExplorerByNameAndStopsCleanly)
{
    traceToFile();
    auto run = win::startProcess(testenv::binDir() + "/StationService", {"/debug=TreeStudio"}, {},
                                 {{"QT_QPA_PLATFORM", "offscreen"}, {"DISPLAY", ""}});
    ASSERT_TRUE(run);
    const std::shared_ptr<void> endIt(nullptr, [run](void*) {
        if (!run->hasEnded()) {
            kill(static_cast<pid_t>(run->pid()), SIGKILL);
            run->wait(30000);
        }
    });
    // The cp1251 text of the creation line: "Создание устройства <TreeStudio>...".
    const std::string created = "<TreeStudio>";
    ASSERT_TRUE(testsupport::eventually([&] { return traceLogs().find(created) != std::string::npos; }))
        << traceLogs();
    EXPECT_FALSE(run->wait(1000)) << "the explorer keeps the host running";
    kill(static_cast<pid_t>(run->pid()), SIGTERM);
    ASSERT_TRUE(run->wait(60000));
    EXPECT_EQ(run->exitCode(), 0u) << traceLogs();
}

} // namespace
