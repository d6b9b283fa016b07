#pragma once
// Folders and files shared by the processes of one station, and the per-project folder below
// the common application-data folder.
//
// The processes of a station run under accounts of one group. What these functions create is
// open to the owner and that group, never to everyone: folders get mode 02770 (the set-group
// bit passes the group on to what is created inside), files 0660. The names keep the
// "AllUser" of the Windows design.
//
// Paths are 8-bit texts (Windows-1251) in either separator form; paths answered are Linux
// paths ("/"). Buffers of paths hold MAX_PATH (260) bytes.
#include "platform/mfc/cstring.h"
#include "platform/win/wintypes.h"
#include "runtime/devruntime_api.h"

#include <cstddef>

// The access that shared objects are created with; handed out as the "security descriptor" of
// the Windows design, to be passed in SECURITY_ATTRIBUTES of named objects and folders.
struct SharedAccessDescriptor {
    DWORD folderMode; // 02770
    DWORD fileMode;   // 0660
};

// Sets `descriptor` to the process's one SharedAccessDescriptor; always answers 1.
DEVRUNTIME_API int GetDefaultSecurityDescriptor(void*& descriptor);
// Gives a file or folder the shared access. 1 on success; on failure reports the system error
// ("SetFileSecurity", both trace pages) and answers 0.
DEVRUNTIME_API int AssignAllPermissionForAllUser(const char* path);
// Creates one folder with the shared access. Nonzero on success; on failure reports the system
// error (the path, caption "CreateDirectory", both trace pages) and answers 0.
DEVRUNTIME_API int CreateDirectoryAllPermissionForAllUser(const char* path);
// Creates every missing level of a folder path ("/" or "\" separators, an optional drive part)
// with the shared access. Nonzero when the last level was created; 0 when the path already is
// a folder or a level could not be created.
DEVRUNTIME_API int CreateFolderPathForAllUser(const char* path);
// Nonzero when the path names a folder (IsFolderPath) or a file (IsFilePath). The optional
// outputs are cleared first and filled (length, 0 for a folder; last write time) only when the
// answer is nonzero.
DEVRUNTIME_API int IsFolderPath(const char* path, ULONGLONG* size, FILETIME* lastWrite);
DEVRUNTIME_API int IsFilePath(const char* path, ULONGLONG* size, FILETIME* lastWrite);
// Writes "<common application data>/<title>/<solution>/<project>[/<topic>]" into `path` and
// answers nonzero when that folder exists or was created (levels missing are created with the
// shared access; the topic folder only when `create` is set). The title, solution and project
// names must be safe name parts (project::IsSafeNamePart) and the topic a relative path without
// ".."; anything else, and a path longer than MAX_PATH - 1, is reported and answers 0.
DEVRUNTIME_API int GetAllUserFolderApplicationData(char* path, const char* topic, int create);
// The folder of the running program (no trailing separator) and the program's file name;
// answers `folder`.
DEVRUNTIME_API CString& GetModuleFolder(CString& folder, CString& fileName);

namespace project {
inline constexpr std::size_t kMaxNamePart = 128;
// Whether a name that arrived from outside (a project file, a registration answer, a record)
// may become part of a file or object name: not empty, at most kMaxNamePart bytes, no "/" or
// "\", no "..", no control characters, not ".".
DEVRUNTIME_API bool IsSafeNamePart(const char* name);
} // namespace project
