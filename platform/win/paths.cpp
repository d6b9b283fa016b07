/*
 * Turns paths from Windows to Linux form and back by text alone, and carries out the path-taking
 * file calls with POSIX calls on the converted names. The conversions look at nothing outside
 * their argument but the drive root in the environment, and an empty result stands for refusal.
 * The file calls convert their arguments through priv::nativeFromAnsi before they touch the disk
 * and give up when that fails. Errors travel through the last error, set directly or translated
 * from errno. CopyFileA and a move across file systems share copyFile.
 */
#include "platform/win/paths.h"

#include "platform/win/errors.h"
#include "platform/win/pathsprivate.h"
#include "platform/win/replacefile.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace win {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Reads the environment on each call. An unset or relative value counts as no root and gives an
// empty string. Trailing slashes go, so "/srv/drives//" becomes "/srv/drives", but a lone "/"
// stays and callers must treat it apart.
std::string driveRoot()
{
    const char* root = std::getenv(env::kDriveRoot);
    if (!root || root[0] != '/')
        return {};
    std::string r = root;
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

std::string refuse(DWORD error)
{
    SetLastError(error);
    return {};
}

// Splits on separators and resolves "." and ".." by text; ".." never climbs above the start.
std::vector<std::string_view> normalisedElements(std::string_view s)
{
    // The elements are views into the caller's text, which has to outlive them. "a/./b/../c" gives
    // "a", "c": "b" is pushed and taken off again by "..".
    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && isSeparator(s[i]))
            ++i;
        std::size_t j = i;
        while (j < s.size() && !isSeparator(s[j]))
            ++j;
        std::string_view part = s.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j;
    }
    return parts;
}

} // namespace

std::string toNativePath(std::string_view s)
{
    if (s.empty())
        return refuse(ERROR_PATH_NOT_FOUND);
    // Tested before the plain UNC check, because this prefix also starts with two separators and
    // would otherwise be refused as a network path.
    if (s.size() >= 4 && isSeparator(s[0]) && isSeparator(s[1]) && (s[2] == '?' || s[2] == '.') && isSeparator(s[3])) {
        if (s[2] == '.')
            return refuse(ERROR_INVALID_NAME); // devices
        s.remove_prefix(4);
        if (s.size() >= 4 && std::toupper(static_cast<unsigned char>(s[0])) == 'U' &&
            std::toupper(static_cast<unsigned char>(s[1])) == 'N' &&
            std::toupper(static_cast<unsigned char>(s[2])) == 'C' && isSeparator(s[3]))
            return refuse(ERROR_BAD_NETPATH);
        if (s.empty())
            return refuse(ERROR_PATH_NOT_FOUND);
    }
    // Also sees what is left after the prefix was cut, so "\\?\\\host" is refused as well.
    if (s.size() >= 2 && isSeparator(s[0]) && isSeparator(s[1]))
        return refuse(ERROR_BAD_NETPATH);

    std::string out;
    if (s.size() >= 2 && s[1] == ':' && std::isalpha(static_cast<unsigned char>(s[0]))) {
        std::string root = driveRoot();
        if (root.empty())
            return refuse(ERROR_INVALID_DRIVE);
        // A root of "/" already ends in the separator; adding another would give "//c".
        out = root == "/" ? "/" : root + "/";
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(s[0])));
        // "C:x" and "C:\x" give the same result, as no current folder is kept per drive. With the
        // root "/srv/drives", "C:\a\..\..\b" becomes "/srv/drives/c/b".
        std::string_view rest = s.substr(2);
        // As on Windows, ".." stops at the root of the drive.
        for (std::string_view part : normalisedElements(rest)) {
            out += '/';
            out += part;
        }
        // Splitting into elements loses a final separator, so it is put back: "C:\" becomes
        // "/srv/drives/c/", "C:" stays "/srv/drives/c".
        if (!rest.empty() && isSeparator(rest.back()))
            out += '/';
        return out;
    }
    // Without a drive letter only separators change. "." and ".." are kept for the kernel to
    // resolve, so "a\..\b" becomes "a/../b".
    out.reserve(s.size());
    for (char c : s) {
        if (isSeparator(c)) {
            if (out.empty() || out.back() != '/')
                out += '/';
        } else {
            out += c;
        }
    }
    return out;
}

std::string toWindowsPath(std::string_view native)
{
    std::string out;
    std::string root = driveRoot();
    std::string prefix = root == "/" ? "/" : root + "/";
    // Without a drive root the prefix is a bare "/", which would match every absolute path; the
    // test for an empty root prevents that.
    if (!root.empty() && native.size() > prefix.size() && native.substr(0, prefix.size()) == prefix) {
        char letter = native[prefix.size()];
        std::string_view rest = native.substr(prefix.size() + 1);
        // The letter must be a whole element in lower case, as toNativePath writes it. Below
        // "/srv/drives", "c/Data" becomes "C:\Data" and "c" becomes "C:\", while "cache/x" gets no
        // drive letter.
        if (std::islower(static_cast<unsigned char>(letter)) && (rest.empty() || rest[0] == '/')) {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            out += ':';
            native = rest.empty() ? std::string_view("/") : rest;
        }
    }
    for (char c : native)
        out += c == '/' ? '\\' : c;
    return out;
}

} // namespace win

using namespace win;

namespace {

std::string parentOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A path that ends in "/" gives an empty name, so callers trim it first.
std::string baseOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

BOOL fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// Call it straight after the failing call, before anything else can change errno.
BOOL failFromErrno()
{
    priv::lastErrorFromErrno();
    return FALSE;
}

// Copies `from` to `to` through a temporary file beside the target.
BOOL copyFile(const std::string& from, const std::string& to, bool failIfExists)
{
    int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return failFromErrno();
    struct stat st{};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return fail(ERROR_ACCESS_DENIED);
    }
    struct stat target{};
    // An early answer that saves the copying. The target can still appear later, so failIfExists
    // is also handed on as keepExisting and EEXIST is translated after replaceFile.
    if (::stat(to.c_str(), &target) == 0) {
        if (failIfExists || S_ISDIR(target.st_mode)) {
            ::close(in);
            return fail(failIfExists ? ERROR_FILE_EXISTS : ERROR_ACCESS_DENIED);
        }
    }
    std::vector<char> buffer(1 << 16);
    auto copy = [&](int out) {
        for (;;) {
            ssize_t n = ::read(in, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                return false;
            if (n == 0)
                break;
            if (!writeAll(out, buffer.data(), static_cast<std::size_t>(n)))
                return false;
        }
        // The copy keeps the last-write time (and, below, the permission bits without set-id bits).
        timespec times[2] = {st.st_atim, st.st_mtim};
        // Has to follow the last write, since writing sets the modification time anew.
        return ::futimens(out, times) == 0;
    };
    ReplaceOptions options;
    options.mode = st.st_mode & 0777;
    options.keepExisting = failIfExists;
    const bool ok = replaceFile(to, copy, options);
    // Taken before close, which may overwrite errno.
    const int savedErrno = errno;
    ::close(in);
    if (!ok)
        return fail(savedErrno == EEXIST ? ERROR_FILE_EXISTS : errorFromErrno(savedErrno));
    return TRUE;
}

} // namespace

// stat follows symbolic links, so a link whose target is gone counts as missing.
BOOL PathFileExistsA(LPCSTR path)
{
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return FALSE;
    struct stat st{};
    if (::stat(native.c_str(), &st) != 0)
        return failFromErrno();
    return TRUE;
}

DWORD GetFileAttributesA(LPCSTR path)
{
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return INVALID_FILE_ATTRIBUTES;
    struct stat st{};
    if (::stat(native.c_str(), &st) != 0) {
        priv::lastErrorFromErrno();
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = 0;
    if (S_ISDIR(st.st_mode))
        attributes |= FILE_ATTRIBUTE_DIRECTORY;
    // Asks the kernel for the effective user instead of reading mode bits, so a read-only file
    // system also sets the attribute.
    if (::faccessat(AT_FDCWD, native.c_str(), W_OK, AT_EACCESS) != 0)
        attributes |= FILE_ATTRIBUTE_READONLY;
    std::string trimmed = native;
    // Without this ".git/" would have an empty base name and not count as hidden.
    while (trimmed.size() > 1 && trimmed.back() == '/')
        trimmed.pop_back();
    std::string base = baseOf(trimmed);
    if (base.size() > 1 && base[0] == '.' && base != "..")
        attributes |= FILE_ATTRIBUTE_HIDDEN;
    return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

BOOL DeleteFileA(LPCSTR path)
{
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return FALSE;
    struct stat st{};
    // lstat looks at a link itself, so a symbolic link to a folder is removed like a file and the
    // folder stays.
    if (::lstat(native.c_str(), &st) != 0)
        return failFromErrno();
    if (S_ISDIR(st.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    if (::unlink(native.c_str()) != 0)
        return failFromErrno();
    return TRUE;
}

// Tries a rename first and falls back to copy and unlink only when the kernel reports two file
// systems (EXDEV).
BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags)
{
    if (flags & MOVEFILE_DELAY_UNTIL_REBOOT)
        return fail(ERROR_NOT_SUPPORTED);
    std::string from, to;
    if (!newName)
        return fail(ERROR_INVALID_PARAMETER);
    if (!priv::nativeFromAnsi(existing, from) || !priv::nativeFromAnsi(newName, to))
        return FALSE;
    struct stat st{};
    // Gives a missing source its own error early; the type found here also decides below whether
    // copying is possible.
    if (::lstat(from.c_str(), &st) != 0)
        return failFromErrno();
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    struct stat target{};
    // rename could replace an empty folder with another folder; this refuses any folder as target.
    if (replace && ::lstat(to.c_str(), &target) == 0 && S_ISDIR(target.st_mode))
        return fail(ERROR_ACCESS_DENIED);
    int r = replace ? ::rename(from.c_str(), to.c_str()) : renameNoReplace(from, to);
    if (r != 0) {
        if (errno == EEXIST)
            return fail(ERROR_ALREADY_EXISTS);
        if (errno != EXDEV)
            return failFromErrno();
        // Only regular files are carried across; folders and symbolic links stay where they are.
        if (!(flags & MOVEFILE_COPY_ALLOWED) || !S_ISREG(st.st_mode))
            return fail(ERROR_NOT_SAME_DEVICE);
        if (!copyFile(from, to, !replace)) {
            // copyFile reports an existing target with a different code than the rename path;
            // callers of a move get the same one from both.
            if (GetLastError() == ERROR_FILE_EXISTS)
                SetLastError(ERROR_ALREADY_EXISTS);
            return FALSE;
        }
        // The source goes only once the copy is complete. If unlink fails, the answer is FALSE and
        // both names exist.
        if (::unlink(from.c_str()) != 0)
            return failFromErrno();
    }
    if (flags & MOVEFILE_WRITE_THROUGH)
        syncFolder(parentOf(to));
    return TRUE;
}

BOOL MoveFileA(LPCSTR existing, LPCSTR newName) { return MoveFileExA(existing, newName, MOVEFILE_COPY_ALLOWED); }

BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists)
{
    std::string from, to;
    if (!priv::nativeFromAnsi(existing, from) || !priv::nativeFromAnsi(newName, to))
        return FALSE;
    return copyFile(from, to, failIfExists != FALSE);
}

DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart)
{
    // Cleared first, so every failure, a buffer that is too small and a path without a last
    // element leave it null.
    if (filePart)
        *filePart = nullptr;
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return 0;
    std::string absolute = native;
    if (native[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd)) {
            priv::lastErrorFromErrno();
            return 0;
        }
        absolute = std::string(cwd) + "/" + native;
    }
    std::string full;
    // In "/home/u", the path "..\x\" is joined to "/home/u/../x/" and comes out as "/home/x/". The
    // path need not exist.
    for (std::string_view part : normalisedElements(absolute)) {
        full += '/';
        full += part;
    }
    if (full.empty())
        full = "/";
    else if (native.back() == '/')
        full += '/';
    DWORD n = priv::copyPathOut(full, buffer, size);
    // A count below size means the text fitted; a larger one is the size needed, and the buffer
    // holds no path to point into.
    if (n && buffer && n < size && filePart) {
        char* slash = std::strrchr(buffer, '/');
        if (slash && slash[1])
            *filePart = slash + 1;
    }
    return n;
}

BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES)
{
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return FALSE;
    if (::mkdir(native.c_str(), 0775) != 0) {
        // For mkdir, ENOENT means that a parent folder is missing, hence the path error and not
        // the file one.
        if (errno == ENOENT)
            return fail(ERROR_PATH_NOT_FOUND);
        return failFromErrno();
    }
    return TRUE;
}
