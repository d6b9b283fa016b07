#pragma once
// Private to the platform library: the boundary between the 8-bit path texts of the Windows
// interface (Windows-1251) and the UTF-8 names on disk, and folder creation with checked rights.
#include "platform/win/wintypes.h"

#include <string>
#include <string_view>
#include <sys/types.h>

namespace win::priv {

// Windows-1251 text to UTF-8. Every byte has a character (0x98, which has none in the code page,
// becomes U+0098), so nothing is lost.
std::string cp1251ToUtf8Path(std::string_view text);
// UTF-8 to Windows-1251; a character the code page lacks (or a malformed sequence) becomes '?'
// and sets `lost`.
std::string utf8ToCp1251Path(std::string_view utf8, bool& lost);

// An 8-bit path of the Windows interface as a Linux path: converted from Windows-1251, then by
// toNativePath. False with the last error set when the path is null, empty or refused.
bool nativeFromAnsi(LPCSTR path, std::string& native);

// Copies a Linux path into a caller's buffer as Windows-1251, as the ...A functions answer:
// the length without the terminator on success, the needed size with the terminator when the
// buffer is too small, 0 when the path has characters Windows-1251 cannot hold (last error
// ERROR_NO_UNICODE_TRANSLATION).
DWORD copyPathOut(const std::string& native, LPSTR buffer, DWORD size);

// Creates a folder and its missing parents with `mode`. True when it exists as a folder.
bool makeFolders(const std::string& path, mode_t mode, DWORD& error);
// Creates a private folder (0700, missing parents 0700) and checks it: a real folder (not a
// link) of this user that group and others cannot write. ERROR_ACCESS_DENIED otherwise.
bool makePrivateFolder(const std::string& path, DWORD& error);

// The home folder of this user ($HOME, else the password database); empty when unknown.
std::string homeFolder();
// The folder of the running program.
std::string programFolder();

// Sets the last error from errno; convenience for the ...A functions.
DWORD lastErrorFromErrno();

} // namespace win::priv
