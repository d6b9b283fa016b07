/*
 * Gives files Windows-style handles: opening, reading, writing, positioning and asking the size.
 * CreateFileA wraps a descriptor in a FileObject and registers it with makeHandle; the other calls
 * find it again through fileFromHandle and hold a reference until they return. The position is the
 * descriptor's own, so ReadFile, WriteFile and SetFilePointer on one handle all move the same one.
 * Results come back as return values, with details in the last error.
 */
#include "platform/win/pathsfile.h"

#include "platform/win/errors.h"
#include "platform/win/pathsprivate.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win {

// Runs when the last reference goes, so a call still working on the file keeps the descriptor
// open.
FileObject::~FileObject()
{
    if (fd_ >= 0)
        ::close(fd_);
}

std::shared_ptr<FileObject> fileFromHandle(HANDLE h)
{
    auto file = HandleTable::getAs<FileObject>(handleId(h), ObjectKind::File);
    if (!file)
        SetLastError(ERROR_INVALID_HANDLE);
    return file;
}

} // namespace win

using namespace win;

namespace {
constexpr mode_t kFileMode = 0664;
}

// The unnamed parameters (sharing, security, flags, template) have no effect.
HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD, HANDLE)
{
    std::string native;
    if (!priv::nativeFromAnsi(path, native))
        return INVALID_HANDLE_VALUE;
    const bool read = access & (GENERIC_READ | GENERIC_ALL);
    const bool write = access & (GENERIC_WRITE | GENERIC_ALL);
    // Access without a generic read or write bit, 0 included, opens read-only.
    int flags = O_CLOEXEC | (write ? (read ? O_RDWR : O_WRONLY) : O_RDONLY);
    bool existed = true;
    int fd = -1;
    switch (disposition) {
    case CREATE_NEW:
        // O_EXCL makes the existence test and the creation one step, so of two racing processes
        // only one succeeds.
        fd = ::open(native.c_str(), flags | O_CREAT | O_EXCL, kFileMode);
        existed = false;
        break;
    case OPEN_EXISTING:
        fd = ::open(native.c_str(), flags);
        break;
    case TRUNCATE_EXISTING:
        if (!write) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
        }
        fd = ::open(native.c_str(), flags | O_TRUNC);
        break;
    case CREATE_ALWAYS:
    case OPEN_ALWAYS:
        if (disposition == CREATE_ALWAYS)
            flags |= O_TRUNC;
        // Opening and creating are separate steps so that `existed` is true to fact. If another
        // process creates or removes the file in between, EEXIST or ENOENT leads to another try.
        // The limit ends cases that never settle, such as a dangling symbolic link, which answers
        // ENOENT to the first open and EEXIST to the second.
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            fd = ::open(native.c_str(), flags);
            existed = fd >= 0;
            if (fd < 0 && errno == ENOENT)
                fd = ::open(native.c_str(), flags | O_CREAT | O_EXCL, kFileMode);
            if (fd < 0 && errno != EEXIST && errno != ENOENT)
                break;
        }
        break;
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    if (fd < 0) {
        SetLastError(errno == EEXIST ? ERROR_FILE_EXISTS : errno == EISDIR ? ERROR_ACCESS_DENIED : errorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    struct stat st{};
    // Linux lets a folder be opened read-only, so it is refused here with the same error that
    // EISDIR gives above.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = makeHandle(std::make_shared<FileObject>(fd));
    if (!h)
        return INVALID_HANDLE_VALUE; // the object closed the file
    // The call succeeds even with ERROR_ALREADY_EXISTS set; the code only tells the caller that
    // the file was there before.
    const bool reportExisting = existed && (disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS);
    SetLastError(reportExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return h;
}

BOOL ReadFile(HANDLE h, LPVOID buffer, DWORD toRead, LPDWORD read, LPOVERLAPPED overlapped)
{
    if (read)
        *read = 0;
    auto file = fileFromHandle(h);
    if (!file)
        return FALSE;
    if (overlapped || (!buffer && toRead)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto* out = static_cast<char*>(buffer);
    DWORD total = 0;
    // Goes on after short reads until the request is filled or the file ends. With 10 bytes left
    // and 4096 asked, it answers TRUE and 10; at the end, TRUE and 0.
    while (total < toRead) {
        ssize_t n = ::read(file->fd(), out + total, toRead - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Bytes that arrived before the error are still reported, as the position has moved
            // past them.
            if (read)
                *read = total;
            priv::lastErrorFromErrno();
            return FALSE;
        }
        if (n == 0)
            break;
        total += static_cast<DWORD>(n);
    }
    if (read)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE h, LPCVOID buffer, DWORD toWrite, LPDWORD written, LPOVERLAPPED overlapped)
{
    if (written)
        *written = 0;
    auto file = fileFromHandle(h);
    if (!file)
        return FALSE;
    if (overlapped || (!buffer && toWrite)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const auto* in = static_cast<const char*>(buffer);
    DWORD total = 0;
    // A short write continues with the rest: if 1000 of 4096 bytes are taken, the next call starts
    // at in + 1000 with 3096.
    while (total < toWrite) {
        ssize_t n = ::write(file->fd(), in + total, toWrite - total);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (written)
                *written = total;
            priv::lastErrorFromErrno();
            return FALSE;
        }
        total += static_cast<DWORD>(n);
    }
    if (written)
        *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE h, LONG distance, LONG* high, DWORD method)
{
    auto file = fileFromHandle(h);
    if (!file)
        return INVALID_SET_FILE_POINTER;
    // With `high` the two halves form one signed 64-bit distance: high -1 and low -16 make -16.
    // The DWORD casts keep the low half's sign from spilling into the high half.
    std::int64_t move = high ? static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<DWORD>(*high)) << 32) |
                                                         static_cast<DWORD>(distance))
                             : distance;
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    off_t current = ::lseek(file->fd(), 0, SEEK_CUR);
    off_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? current : ::lseek(file->fd(), 0, SEEK_END);
    // Finding the end moved the position; it is put back so that a refused target leaves it
    // unchanged.
    if (whence == SEEK_END)
        ::lseek(file->fd(), current, SEEK_SET);
    if (current < 0 || base < 0) {
        priv::lastErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    std::int64_t target = static_cast<std::int64_t>(base) + move;
    if (target < 0) {
        SetLastError(ERROR_NEGATIVE_SEEK);
        return INVALID_SET_FILE_POINTER;
    }
    // Without `high` the result must fit 32 bits and differ from the failure value 0xFFFFFFFF, so
    // 0xFFFFFFFE is the largest.
    if (!high && target > 0xFFFFFFFELL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (::lseek(file->fd(), static_cast<off_t>(target), SEEK_SET) < 0) {
        priv::lastErrorFromErrno();
        return INVALID_SET_FILE_POINTER;
    }
    if (high)
        *high = static_cast<LONG>(static_cast<std::uint64_t>(target) >> 32);
    // With `high`, a low half of 0xFFFFFFFF can be a valid result; clearing the last error lets
    // callers tell it from failure.
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(target & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE h, LPDWORD high)
{
    auto file = fileFromHandle(h);
    if (!file)
        return INVALID_FILE_SIZE;
    struct stat st{};
    if (::fstat(file->fd(), &st) != 0) {
        priv::lastErrorFromErrno();
        return INVALID_FILE_SIZE;
    }
    auto size = static_cast<std::uint64_t>(st.st_size);
    // A file of 5368709120 bytes gives high 1 and low 1073741824.
    if (high)
        *high = static_cast<DWORD>(size >> 32);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}
