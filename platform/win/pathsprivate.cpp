#include "platform/win/pathsprivate.h"

#include "platform/mfc/codepage.h"
#include "platform/win/errors.h"
#include "platform/win/library.h"
#include "platform/win/paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win::priv {

std::string cp1251ToUtf8Path(std::string_view text) { return cp1251::toUtf8(text); }

std::string utf8ToCp1251Path(std::string_view utf8, bool& lost) { return cp1251::fromUtf8(utf8, lost); }

bool nativeFromAnsi(LPCSTR path, std::string& native)
{
    if (!path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!*path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return false;
    }
    native = toNativePath(cp1251ToUtf8Path(path));
    return !native.empty();
}

DWORD copyPathOut(const std::string& native, LPSTR buffer, DWORD size)
{
    bool lost = false;
    std::string text = utf8ToCp1251Path(native, lost);
    if (lost) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    if (!buffer || size <= text.size())
        return static_cast<DWORD>(text.size() + 1);
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return static_cast<DWORD>(text.size());
}

bool makeFolders(const std::string& path, mode_t mode, DWORD& error)
{
    if (path.empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return true;
        error = ERROR_ALREADY_EXISTS;
        return false;
    }
    for (std::size_t pos = path.find('/', 1);; pos = path.find('/', pos + 1)) {
        std::string prefix = pos == std::string::npos ? path : path.substr(0, pos);
        if (!prefix.empty() && prefix.back() != '/' && ::mkdir(prefix.c_str(), mode) != 0 && errno != EEXIST) {
            error = errorFromErrno(errno);
            return false;
        }
        if (pos == std::string::npos)
            break;
    }
    if (::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = ERROR_PATH_NOT_FOUND;
        return false;
    }
    return true;
}

bool makePrivateFolder(const std::string& path, DWORD& error)
{
    if (path.empty() || path[0] != '/') {
        error = ERROR_BAD_PATHNAME;
        return false;
    }
    std::string parent = path.substr(0, path.find_last_of('/'));
    if (!parent.empty() && !makeFolders(parent, 0700, error))
        return false;
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errorFromErrno(errno);
        return false;
    }
    struct stat st{};
    if (::lstat(path.c_str(), &st) != 0) {
        error = errorFromErrno(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        error = ERROR_ACCESS_DENIED;
        return false;
    }
    return true;
}

std::string homeFolder()
{
    if (const char* h = std::getenv("HOME"); h && h[0] == '/')
        return h;
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

std::string programFolder() { return moduleFolder(); }

DWORD lastErrorFromErrno() { return setLastErrorFromErrno(); }

} // namespace win::priv
