#pragma once
// File handles of the Windows interface: CreateFileA and the calls that read, write and size a
// file through its handle. CloseHandle (sync.h) closes them.
//
// Files are created with mode 0664 less the umask (never writable by others). Share modes are
// accepted and not enforced; Linux has no mandatory share locks. Overlapped I/O is not supported.
#include "platform/platform_api.h"
#include "platform/win/handletable.h"
#include "platform/win/sync.h"
#include "platform/win/wintypes.h"

#include <memory>

namespace win {

class PLATFORM_API FileObject : public HandleObject {
public:
    explicit FileObject(int fd) : fd_(fd) {}
    ~FileObject() override;
    ObjectKind kind() const override { return ObjectKind::File; }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The file behind a handle, or null (last error ERROR_INVALID_HANDLE).
PLATFORM_API std::shared_ptr<FileObject> fileFromHandle(HANDLE h);

} // namespace win

constexpr DWORD GENERIC_READ = 0x80000000u;
constexpr DWORD GENERIC_WRITE = 0x40000000u;
constexpr DWORD GENERIC_ALL = 0x10000000u;
constexpr DWORD FILE_SHARE_READ = 0x00000001u;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002u;
constexpr DWORD FILE_SHARE_DELETE = 0x00000004u;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_BEGIN = 0;
constexpr DWORD FILE_CURRENT = 1;
constexpr DWORD FILE_END = 2;
constexpr DWORD INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;
constexpr DWORD INVALID_FILE_SIZE = 0xFFFFFFFFu;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

// Opens or creates a file. CREATE_ALWAYS and OPEN_ALWAYS on an existing file succeed with the
// last error ERROR_ALREADY_EXISTS. Answers INVALID_HANDLE_VALUE on failure.
PLATFORM_API HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES sa,
                                DWORD disposition, DWORD flagsAndAttributes, HANDLE templateFile);
PLATFORM_API BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped);
PLATFORM_API BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped);
// Moves the file pointer; `high` (optional) carries the upper 32 bits of the distance in and of
// the new position out. INVALID_SET_FILE_POINTER with a last error other than 0 on failure.
PLATFORM_API DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method);
// The low 32 bits of the size; the high ones in `high` when given.
PLATFORM_API DWORD GetFileSize(HANDLE h, LPDWORD high);
