#pragma once
// Private to EventVault: the file chores the vault, the pools and the service share.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"

#include <iosfwd>
#include <string>
#include <vector>

class CTimeUlvo;
class CTimeUlvoRange;

namespace eventvault::detail {

// The name of a time in vault files: lower-case hexadecimal of the 64-bit pattern, no leading
// zeros ("0" for 0).
CString hexTime(LONGLONG time);
// Reads a name part of hexadecimal digits (lower-case a-f and digits only, at most 16 of them);
// false for anything else.
bool parseHexTime(const std::string& text, LONGLONG& time);

bool folderExists(const char* path);
bool fileExists(const char* path);
// Size of a file in bytes; false when it cannot be had.
bool fileSize(const char* path, ULONGLONG& size);
// Removes a file; true also when it was not there. The last error tells a failure.
bool removeFile(const char* path);

// Moves `path` into the folder `asideFolder` (made when missing), keeping its name; when that
// name is taken a number is added (".1", ".2", ...). Reports the move as an error on the thread
// and common pages with `reason`. True when the file was moved (or was already gone).
bool moveAside(const char* path, const char* asideFolder, const char* reason);

// Reads the whole file if it holds at most `maxBytes` bytes. Answers 1 when read, 0 when the
// file is missing (silent), -1 when it is larger, or a read failed (reported with `what`).
int readWholeFile(const char* path, ULONGLONG maxBytes, std::vector<char>& bytes, const char* what);
// Writes the bytes into a temporary file beside `path` and renames it over `path`. Reports a
// failure with `what`; the old file then stays as it was.
bool writeWholeFile(const char* path, const void* data, std::size_t size, const char* what);

// Names of the plain files in a folder whose names end with `suffix` (case kept), sorted.
std::vector<std::string> listFiles(const char* folder, const char* suffix);
// Removes the temporary files ("*~") a stopped writer may have left in a folder.
void removeTemporaryFiles(const char* folder);

// The registry switches "StorageZipIsLocked" and "StorageCompressIsLocked" below the project's
// registry path, read once per process (reported once when set, traced once when not).
bool zipLocked();
bool compressLocked();
// A time as local time in the full view.
std::ostream& streamLocal(std::ostream& out, const CTimeUlvo& t);
// The union of two ranges where a zero start or end counts as unset.
CTimeUlvoRange unite(const CTimeUlvoRange& a, const CTimeUlvoRange& b);

} // namespace eventvault::detail
