#include "tracing/viewersettings.h"

#include "tracing/logger.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QCoreApplication>

namespace traceulvo {
namespace {

struct ValueOf {
    const char* name;
    bool ViewerSettings::*field;
};

constexpr ValueOf kValues[] = {
    {"Logging", &ViewerSettings::logging},
    {"LoggingToFile", &ViewerSettings::loggingToFile},
    {"ShowTimeStamp", &ViewerSettings::showTimeStamp},
    {"HideAsMinimize", &ViewerSettings::hideAsMinimize},
    {"AutoScroll", &ViewerSettings::autoScroll},
};

} // namespace

QString settingsKeyPath()
{
    QString organisation;
    if (QCoreApplication::instance())
        organisation = QCoreApplication::organizationName();
    if (organisation.isEmpty())
        organisation = QStringLiteral("Norvane");
    // One arg() call: a "%2" inside the organisation's name must stay as it is.
    return QStringLiteral("SOFTWARE\\%1\\Tracer\\hostApplication_%2")
        .arg(organisation, Logger::defaultProgram());
}

ViewerSettings readSettings(const QString& keyPath, const ViewerSettings& defaults, bool* complete)
{
    ViewerSettings settings = defaults;
    bool all = false;
    HKEY key = nullptr;
    const std::string path = cp1251::fromQString(keyPath);
    LSTATUS opened = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key);
    if (opened == ERROR_FILE_NOT_FOUND)
        opened = RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
    if (opened == ERROR_SUCCESS) {
        all = true;
        for (const ValueOf& v : kValues) {
            DWORD type = REG_NONE;
            DWORD data = 0;
            DWORD size = sizeof data;
            const LSTATUS status = RegQueryValueExA(key, v.name, nullptr, &type,
                                                    reinterpret_cast<BYTE*>(&data), &size);
            if (status == ERROR_FILE_NOT_FOUND) {
                all = false;
                continue;
            }
            // A database that is busy for a moment must not switch tracing off: the value keeps
            // what it was until it can be read.
            if (status != ERROR_SUCCESS && status != ERROR_MORE_DATA)
                continue;
            settings.*v.field =
                status == ERROR_SUCCESS && type == REG_DWORD && size == sizeof data && data != 0;
        }
        RegCloseKey(key);
    }
    if (complete)
        *complete = all;
    return settings;
}

bool writeSettings(const QString& keyPath, const ViewerSettings& settings)
{
    HKEY key = nullptr;
    const std::string path = cp1251::fromQString(keyPath);
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS)
        return false;
    bool written = true;
    for (const ValueOf& v : kValues) {
        const DWORD data = settings.*v.field ? 1 : 0;
        // A value the key already holds is left as it is: the settings are saved at every change
        // that a reading applies and at the viewer's end, mostly with the values just read, and
        // each write would cost a write transaction that every process's next reading then has
        // to look at.
        DWORD type = REG_NONE;
        DWORD stored = 0;
        DWORD size = sizeof stored;
        if (RegQueryValueExA(key, v.name, nullptr, &type, reinterpret_cast<BYTE*>(&stored), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof stored && stored == data)
            continue;
        written = RegSetValueExA(key, v.name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&data),
                                 sizeof data) == ERROR_SUCCESS &&
                  written;
    }
    RegCloseKey(key);
    return written;
}

} // namespace traceulvo
