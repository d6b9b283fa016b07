#include "explorer/shell/tests/hosttesting.h"

#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "tests/support/demoproject.h"
#include "tests/support/freeport.h"
#include "tests/support/testenv.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace hosttest {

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

QString projectFolder() { return QString::fromStdString(testenv::root()) + QStringLiteral("/project"); }

bool mirrorPrograms(const std::filesystem::path& from, const std::filesystem::path& to)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(to, error);
    for (auto it = fs::recursive_directory_iterator(from, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        const fs::path target = to / fs::relative(it->path(), from);
        if (it->is_directory()) {
            fs::create_directories(target, error);
        } else if (it->is_regular_file()) {
            std::error_code linked;
            fs::create_hard_link(it->path(), target, linked);
            if (linked)
                fs::copy_file(it->path(), target, fs::copy_options::overwrite_existing, error);
        }
    }
    return !error;
}

QString prepareProject(QString* said) { return demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), said); }

} // namespace hosttest
