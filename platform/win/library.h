#pragma once
// Components and libraries. A component named "Name" lives in "Name.so" (no "lib" prefix), found
// without regard to case in the trusted folders only, in this order:
//   1. the folder that holds Platform.so (every deliverable is built there),
//   2. the program's own folder,
//   3. the absolute folders listed in ULVO_PLUGIN_PATH (colon-separated; others are ignored).
// Never the system search path or the working folder. A name with a path separator or ".." is
// refused (ERROR_INVALID_NAME). The library is opened by its absolute path with RTLD_NOW |
// RTLD_LOCAL.
//
// Module handles (HMODULE) are ids of the handle table (ObjectKind::Module), counted per
// library as on Windows: loading a library again answers the same handle, and it is unloaded
// when FreeLibrary has been called as often as it was loaded.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <string>

// An exported function, cast by the caller to its real type (void (*)() converts to any function
// pointer type without a cast warning).
using FARPROC = void (*)();

namespace win {
// Loads the component "name" (a bare name: no suffix). Null with ERROR_INVALID_NAME,
// ERROR_MOD_NOT_FOUND (no such file in a trusted folder, or a library it needs is missing) or
// ERROR_BAD_EXE_FORMAT (the file is no loadable library; the loader's reason goes to stderr).
PLATFORM_API HMODULE loadComponent(const char* name);
// The file that loadComponent(name) would load: "<name>.so" in the first trusted folder that has
// it (the folder of Platform.so, the program's folder, then the absolute folders of
// ULVO_PLUGIN_PATH), an exact match of case first. Empty with ERROR_INVALID_NAME or
// ERROR_MOD_NOT_FOUND.
PLATFORM_API std::string findComponent(const char* name);
// The same search in the one folder `folder` only; empty when the name is refused or not there.
PLATFORM_API std::string findComponentIn(const std::string& folder, const char* name);
// The folder of the program (no trailing slash).
PLATFORM_API std::string moduleFolder();
// The folder that holds Platform.so (no trailing slash).
PLATFORM_API std::string platformFolder();
// From this call on, a library whose last reference FreeLibrary releases is closed but stays
// loaded: its static destructors run as the process exits instead of at the release, and its code
// stays mapped to the end. For a process that unloads its libraries just before it ends under the
// leak checker, which can then name the frames of what they allocated and never freed (the
// checker reports after the exit handlers, so what those destructors free is not reported).
// Loading the library again afterwards finds it as it was left (no constructor runs again).
PLATFORM_API void keepReleasedLibrariesLoaded();
} // namespace win

// Accepts "Name", "Name.dll" (the ".dll" suffix stands for ".so") and "Name.so"; same rules as
// win::loadComponent.
PLATFORM_API HMODULE LoadLibraryA(LPCSTR fileName);
// Missing symbol: null with ERROR_PROC_NOT_FOUND; bad handle: ERROR_INVALID_HANDLE. Lookups by
// ordinal are not served (ERROR_PROC_NOT_FOUND).
PLATFORM_API FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
PLATFORM_API BOOL FreeLibrary(HMODULE module);
// Null: the program. A name: a library loaded already (same name rules; no reference is added),
// else null with ERROR_MOD_NOT_FOUND.
PLATFORM_API HMODULE GetModuleHandleA(LPCSTR moduleName);
// The file path of the program (null module) or of a loaded library. Answers the length copied;
// when the buffer is short the path is cut, ends with a zero, the answer is `size` and the last
// error is ERROR_INSUFFICIENT_BUFFER.
PLATFORM_API DWORD GetModuleFileNameA(HMODULE module, LPSTR fileName, DWORD size);

inline HMODULE LoadLibrary(LPCSTR fileName) { return LoadLibraryA(fileName); }
inline HMODULE GetModuleHandle(LPCSTR moduleName) { return GetModuleHandleA(moduleName); }
inline DWORD GetModuleFileName(HMODULE module, LPSTR fileName, DWORD size)
{
    return GetModuleFileNameA(module, fileName, size);
}
