// Folders and files shared by the processes of one station.
#include "runtime/environment/sharedfolders.h"

#include "runtime/cp1251literal.h"
#include "runtime/environment/nativepath_p.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"

#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/pathsfolders.h"
#include "platform/win/time.h"

#include <sys/stat.h>

#include <cstring>
#include <string>
#include <string_view>

namespace {

using runtime::detail::cp1251;
using runtime::detail::nativePath;

constexpr auto kUnsafeName = cp1251(u8"Недопустимое имя <%s> в пути %s");

constexpr DWORD kSharedFolderMode = 02770;
constexpr DWORD kSharedFileMode = 0660;
const SharedAccessDescriptor g_descriptor{kSharedFolderMode, kSharedFileMode};

constexpr EDirectReport kBothPages = DirectThreadPage | DirectCommonPage;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// stat of an 8-bit path; false (last error set) when it names nothing.
bool statPath(const char* path, struct stat& st)
{
    std::string native;
    if (!nativePath(path, native))
        return false;
    if (::stat(native.c_str(), &st) != 0) {
        win::setLastErrorFromErrno();
        return false;
    }
    return true;
}

int answerEntry(const char* path, bool folder, ULONGLONG* size, FILETIME* lastWrite)
{
    if (size)
        *size = 0;
    if (lastWrite)
        *lastWrite = FILETIME{};
    struct stat st {};
    if (!statPath(path, st))
        return 0;
    const bool isFolder = S_ISDIR(st.st_mode);
    if (folder ? !isFolder : !S_ISREG(st.st_mode))
        return 0;
    if (size)
        *size = isFolder ? 0 : static_cast<ULONGLONG>(st.st_size);
    if (lastWrite) {
        const ULONGLONG ticks = win::kUnixEpochTicks + static_cast<ULONGLONG>(st.st_mtim.tv_sec) * win::kTicksPerSecond +
                                static_cast<ULONGLONG>(st.st_mtim.tv_nsec) / 100;
        *lastWrite = win::toFileTime(ticks);
    }
    return 1;
}

// A topic: a relative path of safe parts.
bool isSafeTopic(const char* topic)
{
    const std::string_view t(topic);
    if (t.empty() || isSeparator(t.front()) || t.find(':') != std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= t.size()) {
        std::size_t end = start;
        while (end < t.size() && !isSeparator(t[end]))
            ++end;
        const std::string part(t.substr(start, end - start));
        if (!part.empty() && !project::IsSafeNamePart(part.c_str()))
            return false;
        start = end + 1;
    }
    return true;
}

// Appends "/" and `part` to `built` in the caller's buffer; false (reported) when it would not
// fit or the part is unsafe.
bool appendPart(char* path, std::string& built, const char* part, bool topic)
{
    if (!(topic ? isSafeTopic(part) : project::IsSafeNamePart(part))) {
        CString text;
        text.Format(kUnsafeName.data(), part ? part : "", built);
        ReportUlvoError(text, nullptr, kBothPages);
        return false;
    }
    const std::string next = built + "/" + part;
    if (next.size() >= MAX_PATH) {
        ReportApiError(ERROR_FILENAME_EXCED_RANGE, next.c_str(), nullptr, kBothPages);
        return false;
    }
    built = next;
    std::memcpy(path, built.c_str(), built.size() + 1);
    return true;
}

} // namespace

int GetDefaultSecurityDescriptor(void*& descriptor)
{
    descriptor = const_cast<SharedAccessDescriptor*>(&g_descriptor);
    return 1;
}

int AssignAllPermissionForAllUser(const char* path)
{
    struct stat st {};
    std::string native;
    if (nativePath(path, native)) {
        if (::stat(native.c_str(), &st) == 0 &&
            ::chmod(native.c_str(), S_ISDIR(st.st_mode) ? kSharedFolderMode : kSharedFileMode) == 0)
            return 1;
        win::setLastErrorFromErrno();
    }
    ReportApiError(GetLastError(), "SetFileSecurity", nullptr, kBothPages);
    return 0;
}

int CreateDirectoryAllPermissionForAllUser(const char* path)
{
    std::string native;
    if (nativePath(path, native)) {
        // The mode is set after the creation: the process's umask would take the group's rights.
        if (::mkdir(native.c_str(), 0700) == 0) {
            if (::chmod(native.c_str(), kSharedFolderMode) == 0)
                return 1;
            win::setLastErrorFromErrno();
            ::rmdir(native.c_str());
        } else {
            win::setLastErrorFromErrno();
        }
    }
    ReportApiError(GetLastError(), path, "CreateDirectory", kBothPages);
    return 0;
}

int CreateFolderPathForAllUser(const char* path)
{
    if (!path || !*path || IsFolderPath(path, nullptr, nullptr))
        return 0;
    const std::string full(path);
    std::size_t walk = 0;
    const std::size_t colon = full.find(':');
    if (colon != std::string::npos)
        walk = colon + 2;
    for (std::size_t i = walk; i < full.size(); ++i) {
        if (!isSeparator(full[i]) || i == 0 || isSeparator(full[i - 1]))
            continue;
        const std::string prefix = full.substr(0, i);
        if (!IsFolderPath(prefix.c_str(), nullptr, nullptr) && !CreateDirectoryAllPermissionForAllUser(prefix.c_str()))
            return 0;
    }
    std::string last = full;
    while (last.size() > 1 && isSeparator(last.back()))
        last.pop_back();
    if (!IsFolderPath(last.c_str(), nullptr, nullptr) && !CreateDirectoryAllPermissionForAllUser(last.c_str()))
        return 0;
    return 1;
}

int IsFolderPath(const char* path, ULONGLONG* size, FILETIME* lastWrite)
{
    return answerEntry(path, true, size, lastWrite);
}

int IsFilePath(const char* path, ULONGLONG* size, FILETIME* lastWrite)
{
    return answerEntry(path, false, size, lastWrite);
}

int GetAllUserFolderApplicationData(char* path, const char* topic, int create)
{
    if (!path)
        return 0;
    path[0] = 0;
    char root[MAX_PATH] = {};
    if (SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA | (create ? CSIDL_FLAG_CREATE : 0), nullptr,
                         SHGFP_TYPE_CURRENT, root) != 0) {
        ReportApiError(GetLastError(), "SHGetFolderPath(CSIDL_COMMON_APPDATA)", nullptr, kBothPages);
        return 0;
    }
    std::string built(root);
    while (built.size() > 1 && isSeparator(built.back()))
        built.pop_back();
    std::memcpy(path, built.c_str(), built.size() + 1);

    const CString levels[] = {solution::GetTitleName(), solution::GetName(), project::GetName()};
    for (const CString& level : levels) {
        if (!appendPart(path, built, level, false))
            return 0;
        if (!IsFolderPath(path, nullptr, nullptr) && !CreateDirectoryAllPermissionForAllUser(path))
            return 0;
    }
    if (!topic)
        return 1;
    if (!appendPart(path, built, topic, true))
        return 0;
    if (IsFolderPath(path, nullptr, nullptr))
        return 1;
    if (!create)
        return 0;
    const int result = SHCreateDirectoryExA(nullptr, path, nullptr);
    if (result != ERROR_SUCCESS && result != ERROR_ALREADY_EXISTS) {
        ReportApiError(static_cast<DWORD>(result), path, "SHCreateDirectoryEx", kBothPages);
        return 0;
    }
    AssignAllPermissionForAllUser(path);
    return 1;
}

CString& GetModuleFolder(CString& folder, CString& fileName)
{
    char module[256] = {};
    GetModuleFileNameA(nullptr, module, sizeof module);
    const std::string path(module);
    const std::size_t last = path.find_last_of("/\\");
    if (last == std::string::npos) {
        folder = "";
        fileName = path;
    } else {
        folder = path.substr(0, last);
        fileName = path.substr(last + 1);
    }
    return folder;
}

namespace project {

bool IsSafeNamePart(const char* name)
{
    if (!name || !*name)
        return false;
    const std::string_view n(name);
    if (n.size() > kMaxNamePart || n == "." || n.find("..") != std::string_view::npos)
        return false;
    for (char c : n) {
        if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return true;
}

} // namespace project
