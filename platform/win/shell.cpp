/*
 * Decides whether a target is a link, a program or something for the desktop to open, and starts
 * the matching process detached. Both public entries bring their texts to UTF-8 and meet in
 * execute(), which tests for a link first and only then treats the target as a path. Results
 * travel as ShellExecute codes, where a value above 32 is success; on failure the last error
 * carries the reason as well, and on success the entries clear it.
 */
#include "platform/win/shell.h"

#include "platform/win/errors.h"
#include "platform/win/paths.h"
#include "platform/win/pathsprivate.h"
#include "platform/win/process.h"
#include "platform/win/processprivate.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only being greater than 32 matters: both entries test for that, and the SE_ERR_ codes lie below
// it.
constexpr int kStarted = 42;

// Changes ASCII letters only, whatever the locale, so the bytes of UTF-8 text beyond ASCII stay as
// they are.
std::string lowerCase(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The scheme of a link in lower case; empty when the text is no link. One letter before the
// colon is a drive ("C:\x"), not a scheme.
std::string schemeOf(const std::string& text)
{
    auto colon = text.find(':');
    // Less than 2 covers a leading colon as well as the drive letter.
    if (colon == std::string::npos || colon < 2)
        return {};
    for (std::size_t i = 0; i < colon; ++i) {
        char c = text[i];
        bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Digits and "+.-" count only after a first letter. A slash before the colon ends the
        // test, so "notes/12:30" is a path.
        if (!letter && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '.' || c == '-')))
            return {};
    }
    return lowerCase(text.substr(0, colon));
}

// The execute bit alone is not enough: a document that happens to carry it has neither an ELF nor
// a "#!" start and still goes to xdg-open. Two bytes suffice for a script, while ELF needs all
// four.
bool isProgram(const std::string& path)
{
    struct stat st{};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0)
        return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char head[4] = {};
    ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    return (n == 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

int failed(int code, DWORD error)
{
    SetLastError(error);
    return code;
}

// Must run right after the failed start, before another call changes the last error. Errors
// without a case of their own become SE_ERR_NOASSOC.
int codeOfLastError()
{
    DWORD e = GetLastError();
    if (e == ERROR_FILE_NOT_FOUND)
        return SE_ERR_FNF;
    if (e == ERROR_PATH_NOT_FOUND || e == ERROR_DIRECTORY)
        return SE_ERR_PNF;
    if (e == ERROR_ACCESS_DENIED)
        return SE_ERR_ACCESSDENIED;
    if (e == ERROR_NOT_ENOUGH_MEMORY)
        return SE_ERR_OOM;
    return SE_ERR_NOASSOC;
}

int xdgOpen(const std::string& argument)
{
    std::string opener = win::findProgram("xdg-open");
    if (opener.empty())
        return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    if (!win::priv::startDetached(opener, {argument}, {}))
        return codeOfLastError();
    return kStarted;
}

// An empty base means the current folder, and a relative base is itself taken from there: "a.txt"
// with base "docs" in "/srv" gives "/srv/docs/a.txt". Empty when the current folder cannot be
// read.
std::string absolute(const std::string& path, const std::string& base)
{
    if (!path.empty() && path[0] == '/')
        return path;
    std::string folder = base;
    if (folder.empty() || folder[0] != '/') {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        folder = folder.empty() ? std::string(cwd) : std::string(cwd) + "/" + folder;
    }
    return folder + "/" + path;
}

// The common part of ShellExecuteA and shellOpen; texts in UTF-8, `folder` a Linux path.
int execute(const std::string& verb, const std::string& target, const std::string& parameters, const std::string& folder)
{
    std::string v = lowerCase(verb);
    if (!v.empty() && v != "open" && v != "explore")
        return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
    if (target.empty())
        return failed(SE_ERR_FNF, ERROR_FILE_NOT_FOUND);

    std::string scheme = schemeOf(target);
    if (!scheme.empty()) {
        if (scheme != "http" && scheme != "https" && scheme != "ftp" && scheme != "mailto" && scheme != "file")
            return failed(SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION);
        return xdgOpen(target);
    }

    std::string native = win::toNativePath(target);
    if (native.empty())
        return SE_ERR_PNF; // refused form; the last error tells why
    std::string path = absolute(native, folder);
    struct stat st{};
    // A file in the middle of the path (ENOTDIR) counts as a missing path, a missing last part as
    // a missing file.
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return failed(errno == ENOTDIR ? SE_ERR_PNF : errno == EACCES ? SE_ERR_ACCESSDENIED : SE_ERR_FNF,
                      errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_FILE_NOT_FOUND);
    if (v != "explore" && isProgram(path)) {
        // The splitter expects a whole command line, so a made-up first word holds the program's
        // place and is dropped again; the real path is handed over separately.
        std::vector<std::string> args = win::splitCommandLine("program " + parameters);
        args.erase(args.begin());
        if (!win::priv::startDetached(path, args, folder))
            return codeOfLastError();
        return kStarted;
    }
    return xdgOpen(path);
}

} // namespace

namespace win {

bool shellOpen(const std::string& pathOrLink)
{
    int code = execute("open", pathOrLink, {}, {});
    if (code > 32)
        SetLastError(ERROR_SUCCESS);
    return code > 32;
}

} // namespace win

HINSTANCE ShellExecuteA(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT)
{
    using win::priv::cp1251ToUtf8Path;
    std::string folder;
    // A null or empty directory leaves `folder` empty, which execute() reads as the current
    // folder.
    if (directory && *directory && !win::priv::nativeFromAnsi(directory, folder))
        return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(SE_ERR_PNF));
    int code = execute(verb ? cp1251ToUtf8Path(verb) : std::string(), file ? cp1251ToUtf8Path(file) : std::string(),
                       parameters ? cp1251ToUtf8Path(parameters) : std::string(), folder);
    if (code > 32)
        SetLastError(ERROR_SUCCESS);
    // The handle is no pointer here but the small result number, as callers of ShellExecute
    // expect.
    return reinterpret_cast<HINSTANCE>(static_cast<std::intptr_t>(code));
}
