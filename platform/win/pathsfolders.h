#pragma once
// The folders of the Windows design on Linux: the common application-data folder shared by the
// station's accounts, the per-user data folder, a private temporary folder, and the shell
// functions that answer and create them.
//
// - Common application data: ULVO_APPDATA, else "/var/lib/ulvo" when this user can write there
//   (or create it), else the default per-user folder below.
// - Per-user data: ULVO_USERDATA, else "$XDG_DATA_HOME/ulvo", else "~/.local/share/ulvo".
// - Private temporary folder: ULVO_TEMP, else "$XDG_CACHE_HOME/ulvo/tmp", else
//   "~/.cache/ulvo/tmp"; without a home, a folder of random name made once per process in
//   $TMPDIR or /tmp. Always mode 0700, owned by this user; never a fixed name in /tmp.
// Each is created when missing. The answers are Linux paths in UTF-8 (empty when the folder
// cannot be made; the last error tells why).
#include "platform/platform_api.h"
#include "platform/win/paths.h"
#include "platform/win/wintypes.h"

#include <string>

namespace win {

PLATFORM_API std::string commonAppDataFolder();
PLATFORM_API std::string userDataFolder();
PLATFORM_API std::string privateTempFolder();

} // namespace win

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr DWORD SHGFP_TYPE_CURRENT = 0;

// Answers the folder of `csidl` in `path` (MAX_PATH bytes, Windows-1251): CSIDL_COMMON_APPDATA
// is commonAppDataFolder(), CSIDL_APPDATA and CSIDL_LOCAL_APPDATA are userDataFolder(),
// CSIDL_PERSONAL is "~/Documents" when it exists, else the home folder. Returns S_OK (0),
// E_INVALIDARG (0x80070057) for another folder or E_FAIL (0x80004005).
PLATFORM_API HRESULT SHGetFolderPathA(HWND owner, int csidl, HANDLE token, DWORD flags, LPSTR path);
// Creates a folder with every missing parent. The path must be absolute. Answers ERROR_SUCCESS,
// ERROR_ALREADY_EXISTS (a folder was there), ERROR_FILE_EXISTS (a file is in the way),
// ERROR_BAD_PATHNAME or another error code.
PLATFORM_API int SHCreateDirectoryExA(HWND owner, LPCSTR path, const SECURITY_ATTRIBUTES* sa);
// The private temporary folder with a trailing "/"; the length without the terminator, the size
// needed when the buffer is too small, 0 on failure.
PLATFORM_API DWORD GetTempPathA(DWORD size, LPSTR buffer);
