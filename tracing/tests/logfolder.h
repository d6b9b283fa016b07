#pragma once
// The log files of this test program as a user finds them: the settings key of the program as a
// new installation has it (none, or with the values a case writes), and the log folder of the
// case (ULVO_LOG_DIR, read when a trace thread starts). Uses no Qt header: clients of the plain
// tracing header use it too.
#include "platform/win/envnames.h"
#include "platform/winreg/winreg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace tracelogs {

class LogFolderTest : public ::testing::Test {
protected:
    // Each test has a registry and a log root of its own (testenv): the key is as a new
    // installation has it and the log folder holds this case's files only.
    void SetUp() override
    {
        const std::string exe = std::filesystem::read_symlink("/proc/self/exe").filename().string();
        program = exe.substr(0, exe.find('.'));
        key = "SOFTWARE\\Norvane\\Tracer\\hostApplication_" + program;
        const char* logRoot = std::getenv(win::env::kLogDir);
        ASSERT_TRUE(logRoot && *logRoot) << "the test environment names the log root";
        root = logRoot;
    }

    void setDword(const char* name, DWORD value)
    {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                  nullptr),
                  0);
        RegSetValueExA(k, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
        RegCloseKey(k);
    }
    // The value, or -1 when it is missing or no REG_DWORD.
    long long dword(const char* name)
    {
        HKEY k = nullptr;
        if (RegOpenKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &k) != 0)
            return -1;
        DWORD type = 0, value = 0, size = sizeof value;
        const bool ok = RegQueryValueExA(k, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == 0 &&
                        type == REG_DWORD;
        RegCloseKey(k);
        return ok ? value : -1;
    }

    // The program's log files, oldest first.
    std::vector<std::filesystem::path> files() const
    {
        std::vector<std::filesystem::path> found;
        const std::filesystem::path folder = std::filesystem::path(root) / "logs";
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            if (entry.path().filename().string().rfind(program + "_TraceUlvo_", 0) == 0)
                found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    // The text of every line of the page `source`, oldest first.
    std::vector<std::string> linesOf(const std::string& source) const
    {
        std::vector<std::string> texts;
        const std::string marker = "; \"" + source + "\"; ";
        for (const auto& file : files()) {
            std::ifstream in(file);
            for (std::string line; std::getline(in, line);) {
                const auto at = line.find(marker);
                if (at != std::string::npos && line.size() >= at + marker.size() + 1)
                    texts.push_back(line.substr(at + marker.size(), line.size() - at - marker.size() - 1));
            }
        }
        return texts;
    }

    // Waits until a line of `source` holds `words` (the trace thread writes a batch at a time).
    bool eventuallyLogged(const std::string& source, const std::string& words) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            for (const std::string& text : linesOf(source))
                if (text.find(words) != std::string::npos)
                    return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // The common page's name in UTF-8.
    static constexpr const char* kCommon = "\xD0\x9E\xD0\xB1\xD1\x89\xD0\xB0\xD1\x8F";

    std::string program;
    std::string key;
    std::string root;
};

} // namespace tracelogs
