#pragma once
// Paths at the boundary between the Windows forms the suite's code writes and Linux paths, and
// the file-system calls of the Windows interface that take a path.
//
// Conversion rule (toNativePath), applied to a UTF-8 text:
// - "\" and "/" are both separators; runs of separators become one "/".
// - "\\?\" in front is dropped ("\\?\C:\x" is "C:\x"); "\\?\UNC\..." and "\\.\..." (devices)
//   are refused.
// - UNC paths ("\\host\share\x", also "//host/share") are refused (ERROR_BAD_NETPATH): network
//   shares are mounted on Linux and named by their mount point.
// - A drive letter ("C:\x", "c:/x", "C:x", "C:") is mapped below the drive root given by
//   ULVO_DRIVE_ROOT, one folder per drive in lower case: "C:\Data\a.txt" with the root
//   "/srv/drives" is "/srv/drives/c/Data/a.txt". Without a drive root such paths are refused
//   (ERROR_INVALID_DRIVE), so no path of another system is silently read as a relative one.
// - Everything else keeps its meaning: "\var\lib\x" is "/var/lib/x", "a\b" is "a/b".
// toWindowsPath reverses it for display: paths below the drive root get their drive letter back,
// others have their "/" turned into "\".
//
// The ...A functions take 8-bit texts of the MFC layer (Windows-1251) and use UTF-8 names on
// disk; the paths they answer are Linux paths in Windows-1251. Results of the folder and
// full-path functions are Linux paths ("/"); every ...A function accepts both forms.
#include "platform/platform_api.h"
#include "platform/win/sync.h"
#include "platform/win/wintypes.h"

#include <string>
#include <string_view>

namespace win {

namespace env {
inline constexpr const char kDriveRoot[] = "ULVO_DRIVE_ROOT"; // folder of the drive letters
}

// The Linux form of a path (UTF-8). Empty with the last error set when the path is refused or empty.
PLATFORM_API std::string toNativePath(std::string_view windowsPath);
// The Windows form of a Linux path, for display.
PLATFORM_API std::string toWindowsPath(std::string_view nativePath);

} // namespace win

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001u;
constexpr DWORD FILE_ATTRIBUTE_HIDDEN = 0x00000002u;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010u;
constexpr DWORD FILE_ATTRIBUTE_ARCHIVE = 0x00000020u;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080u;
constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;

constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x00000001u;
constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x00000002u;
constexpr DWORD MOVEFILE_DELAY_UNTIL_REBOOT = 0x00000004u;
constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x00000008u;

// True when a file or folder of that path exists.
PLATFORM_API BOOL PathFileExistsA(LPCSTR path);
// FILE_ATTRIBUTE_DIRECTORY for folders, FILE_ATTRIBUTE_READONLY when this user may not write,
// FILE_ATTRIBUTE_HIDDEN for names starting with "."; FILE_ATTRIBUTE_NORMAL when none applies.
PLATFORM_API DWORD GetFileAttributesA(LPCSTR path);
// Removes a file (not a folder: ERROR_ACCESS_DENIED).
PLATFORM_API BOOL DeleteFileA(LPCSTR path);
// Renames atomically. Without MOVEFILE_REPLACE_EXISTING an existing target is kept
// (ERROR_ALREADY_EXISTS); across file systems only with MOVEFILE_COPY_ALLOWED.
PLATFORM_API BOOL MoveFileExA(LPCSTR existing, LPCSTR newName, DWORD flags);
PLATFORM_API BOOL MoveFileA(LPCSTR existing, LPCSTR newName);
// Copies through a temporary file in the target's folder that is renamed at the end, so the
// target is never seen half written. failIfExists: an existing target is kept (ERROR_FILE_EXISTS).
PLATFORM_API BOOL CopyFileA(LPCSTR existing, LPCSTR newName, BOOL failIfExists);
// The absolute Linux path ("." and ".." resolved by text, links kept). Answers the length without
// the terminator, or the size needed with it when the buffer is too small, 0 on failure.
// `filePart` (optional) points at the last element in the buffer.
PLATFORM_API DWORD GetFullPathNameA(LPCSTR path, DWORD size, LPSTR buffer, LPSTR* filePart);
// Creates one folder (mode 0775 less the umask: never writable by others); ERROR_ALREADY_EXISTS,
// ERROR_PATH_NOT_FOUND.
PLATFORM_API BOOL CreateDirectoryA(LPCSTR path, LPSECURITY_ATTRIBUTES sa);
