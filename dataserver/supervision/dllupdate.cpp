/*
 * Loads a library by name, calls its one entry and keeps the library mapped until the object is
 * destroyed. LoadNamed resolves the name to a file first and goes on only when that file lies in a
 * programs' folder, adding progress or the reason of a failure to the caller's report. Module and
 * entry are stored only once both were found, so a failed call leaves the object as it was.
 */
#include "dataserver/supervision/dllupdate.h"

#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/cp1251literal.h"
#include "runtime/report.h"

#include <filesystem>
#include <string>

namespace {

using runtime::detail::cp1251;

constexpr auto kLoading = cp1251(u8"Загружаю устройство.");
constexpr auto kLoaded = cp1251(u8"загружено.");
constexpr auto kMissingEntry = cp1251(u8"Не все функции найдены.");

// Whether the file the loader would take lies in one of the programs' folders.
bool inProgramsFolder(const std::string& file)
{
    if (file.empty())
        return false;
    // Both folders are made canonical, so symbolic links or relative parts cannot make equal
    // folders differ; one that cannot be resolved never matches.
    std::error_code error;
    const auto folder = std::filesystem::canonical(std::filesystem::path(file).parent_path(), error);
    if (error)
        return false;
    for (const std::string& trusted : {win::platformFolder(), win::moduleFolder()}) {
        std::error_code e;
        const auto t = std::filesystem::canonical(trusted, e);
        if (!e && t == folder)
            return true;
    }
    return false;
}

} // namespace

CDllUpdate::~CDllUpdate()
{
    if (m_module) {
        Sleep(1);
        FreeLibrary(m_module);
        m_module = nullptr;
        m_entry = nullptr;
    }
}

int CDllUpdate::Load(CString& report) { return LoadNamed(kUpdateLibraryName, report); }

int CDllUpdate::LoadNamed(const char* name, CString& report)
{
    report += kLoading.data();
    HMODULE module = nullptr;
    // A file not found or outside the folders sets the error itself, so the failure branch below
    // reports it like a failed load.
    if (inProgramsFolder(win::findComponent(name)))
        module = LoadLibraryA(name);
    else
        SetLastError(ERROR_MOD_NOT_FOUND);
    if (!module) {
        report += TranslateApiError(GetLastError());
        return -1;
    }
    report += kLoaded.data();
    auto entry = reinterpret_cast<int (*)()>(GetProcAddress(module, "CheckUpdate"));
    if (!entry) {
        FreeLibrary(module);
        report += kMissingEntry.data();
        return -1;
    }
    m_module = module;
    m_entry = entry;
    return m_entry();
}
