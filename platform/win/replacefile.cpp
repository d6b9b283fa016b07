#include "platform/win/replacefile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace win {
namespace {

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file a symbolic link at `path` leads to (links followed to the end); `path` itself when it
// is no link or leads nowhere yet.
std::string finalTarget(const std::string& path)
{
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return at;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX), '\0');
        const ssize_t n = ::readlink(at.c_str(), link.data(), link.size());
        if (n <= 0)
            return at;
        link.resize(static_cast<std::size_t>(n));
        at = link[0] == '/' ? link : folderOf(at) + "/" + link;
    }
    return at;
}

// 0666 less the umask, read without changing it (umask() would, for a moment, for every thread).
mode_t defaultMode()
{
    mode_t mask = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
        char line[256];
        while (std::fgets(line, sizeof line, f)) {
            unsigned value = 0;
            if (std::sscanf(line, "Umask: %o", &value) == 1) {
                mask = static_cast<mode_t>(value);
                break;
            }
        }
        std::fclose(f);
    }
    return 0666 & ~mask;
}

int createTemporary(const std::string& target, std::string& temp)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string suffix(8, 'x');
        for (char& c : suffix)
            c = kLetters[random() % (sizeof kLetters - 1)];
        temp = folder + "." + name + "." + suffix;
        // Private until it is complete; the mode comes at the end.
        const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

} // namespace

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

int renameNoReplace(const std::string& from, const std::string& to)
{
    int r = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (r == 0 || errno != EINVAL)
        return r;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target.
    struct stat st {};
    if (::lstat(from.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        if (::link(from.c_str(), to.c_str()) != 0)
            return -1;
        return ::unlink(from.c_str());
    }
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    return ::rename(from.c_str(), to.c_str());
}

bool replaceFile(const std::string& path, const std::function<bool(int fd)>& fill, const ReplaceOptions& options,
                 ReplaceStep* failed)
{
    auto fail = [&](ReplaceStep step, int error) {
        if (failed)
            *failed = step;
        errno = error;
        return false;
    };
    if (failed)
        *failed = ReplaceStep::None;
    if (path.empty())
        return fail(ReplaceStep::Create, ENOENT);
    const std::string target = finalTarget(path);

    mode_t mode = 0;
    struct stat old {};
    if (options.mode)
        mode = *options.mode;
    else if (::stat(target.c_str(), &old) == 0)
        mode = old.st_mode & 07777;
    else
        mode = options.newFileMode ? *options.newFileMode : defaultMode();

    std::string temp;
    const int fd = createTemporary(target, temp);
    if (fd < 0)
        return fail(ReplaceStep::Create, errno);
    bool ok = fill(fd);
    int error = errno;
    if (ok) {
        // Set on the open file: the umask narrowed it at the creation.
        ok = ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
        error = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        return fail(ReplaceStep::Write, error ? error : EIO);
    }
    const int renamed = options.keepExisting ? renameNoReplace(temp, target) : ::rename(temp.c_str(), target.c_str());
    if (renamed != 0) {
        error = errno;
        ::unlink(temp.c_str());
        return fail(ReplaceStep::Rename, error);
    }
    syncFolder(folderOf(target));
    return true;
}

bool replaceFile(const std::string& path, std::string_view contents, const ReplaceOptions& options,
                 ReplaceStep* failed)
{
    return replaceFile(
        path, [&](int fd) { return writeAll(fd, contents.data(), contents.size()); }, options, failed);
}

} // namespace win
