#pragma once
// Opening a file, a folder or a web link with the desktop's chosen program ("open" of the
// Windows shell): xdg-open, started with the path as one argument (never through a shell) in a
// session of its own. A file that is a program (an ELF executable or a "#!" script with execute
// permission) is started itself, with the parameters split like a command line.
//
// Links: only http, https, ftp, mailto and file links are passed on; other schemes are refused,
// as they may start arbitrary handlers. Paths are made absolute first, so that no name can be
// taken for an option of xdg-open.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string>

namespace win {

// Opens a path (UTF-8, either form) or a link. False with the last error set:
// ERROR_FILE_NOT_FOUND (no such file), ERROR_NO_ASSOCIATION (no xdg-open, refused link).
PLATFORM_API bool shellOpen(const std::string& pathOrLink);

} // namespace win

constexpr int SE_ERR_FNF = 2;
constexpr int SE_ERR_PNF = 3;
constexpr int SE_ERR_ACCESSDENIED = 5;
constexpr int SE_ERR_OOM = 8;
constexpr int SE_ERR_NOASSOC = 31;

// Only the verbs "open" (also a null verb) and "explore" are known; others answer SE_ERR_NOASSOC.
// Texts are Windows-1251; `directory` is the working folder of a started program and the base
// of a relative `file`. Answers a value greater than 32 on success, else SE_ERR_FNF,
// SE_ERR_PNF, SE_ERR_ACCESSDENIED or SE_ERR_NOASSOC (also in the last error as a Windows code).
PLATFORM_API HINSTANCE ShellExecuteA(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                                     INT showCommand);
inline HINSTANCE ShellExecute(HWND owner, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory,
                              INT showCommand)
{
    return ShellExecuteA(owner, verb, file, parameters, directory, showCommand);
}
