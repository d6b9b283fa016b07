#pragma once
// File mappings: views of a file, or of memory shared by name between processes.
//
// - Backed by a file (a handle of CreateFileA): views show the file; a mapping larger than the
//   file extends it (writable mappings only). The mapping keeps the file open after the file's
//   handle is closed.
// - Anonymous (INVALID_HANDLE_VALUE): memory of the mapping. With a name it is shared by the
//   processes of this user through a file of the runtime folder (mode 0600, see named.h), and
//   lives while some process holds a handle or a view of it. A second create of an existing name
//   answers the existing mapping with the last error ERROR_ALREADY_EXISTS; its size stays.
// - A named file-backed mapping records its file's path, so OpenFileMappingA in another process
//   maps the same file.
// Views stay valid after the mapping's handle is closed, until UnmapViewOfFile. View offsets need
// no alignment.
#include "platform/platform_api.h"
#include "platform/win/sync.h"
#include "platform/win/wintypes.h"

constexpr DWORD PAGE_NOACCESS = 0x01;
constexpr DWORD PAGE_READONLY = 0x02;
constexpr DWORD PAGE_READWRITE = 0x04;
constexpr DWORD PAGE_WRITECOPY = 0x08;
constexpr DWORD PAGE_EXECUTE_READ = 0x20;
constexpr DWORD PAGE_EXECUTE_READWRITE = 0x40;
constexpr DWORD SEC_COMMIT = 0x08000000;

constexpr DWORD FILE_MAP_COPY = 0x0001;
constexpr DWORD FILE_MAP_WRITE = 0x0002;
constexpr DWORD FILE_MAP_READ = 0x0004;
constexpr DWORD FILE_MAP_ALL_ACCESS = 0x000F001F;

PLATFORM_API HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                                       DWORD maximumSizeLow, LPCSTR name);
PLATFORM_API HANDLE OpenFileMappingA(DWORD access, BOOL inherit, LPCSTR name);
// Maps `bytes` (0: up to the end of the mapping) from the offset. Null on failure.
PLATFORM_API LPVOID MapViewOfFile(HANDLE mapping, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes);
// Takes the address MapViewOfFile answered.
PLATFORM_API BOOL UnmapViewOfFile(LPCVOID base);
// Writes the changed pages of a view (from `base`, `bytes` long; 0: to the end of the view) to its file.
PLATFORM_API BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes);

inline HANDLE CreateFileMapping(HANDLE file, LPSECURITY_ATTRIBUTES sa, DWORD protect, DWORD maximumSizeHigh,
                                DWORD maximumSizeLow, LPCSTR name)
{
    return CreateFileMappingA(file, sa, protect, maximumSizeHigh, maximumSizeLow, name);
}
inline HANDLE OpenFileMapping(DWORD access, BOOL inherit, LPCSTR name) { return OpenFileMappingA(access, inherit, name); }
