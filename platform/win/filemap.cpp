#include "platform/win/filemap.h"

#include "platform/win/errors.h"
#include "platform/win/handletable.h"
#include "platform/win/namedshared.h"
#include "platform/win/pathsfile.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace win;

namespace {

class FileMappingObject final : public HandleObject {
public:
    FileMappingObject(named::SharedFilePtr shared, int fd, bool ownsFd, std::uint64_t base, std::uint64_t size, DWORD protect)
        : shared_(std::move(shared)), fd_(fd), ownsFd_(ownsFd), base_(base), size_(size), protect_(protect)
    {
    }
    ~FileMappingObject() override
    {
        if (ownsFd_)
            ::close(fd_);
    }
    ObjectKind kind() const override { return ObjectKind::FileMapping; }

    int fd() const { return fd_; }
    std::uint64_t base() const { return base_; }
    std::uint64_t size() const { return size_; }
    bool writable() const { return protect_ == PAGE_READWRITE || protect_ == PAGE_EXECUTE_READWRITE; }
    bool copyOnWrite() const { return protect_ == PAGE_WRITECOPY; }

private:
    named::SharedFilePtr shared_; // keeps a named mapping alive
    int fd_;
    bool ownsFd_;
    std::uint64_t base_; // where the data starts in the file
    std::uint64_t size_;
    DWORD protect_;
};
using MappingPtr = std::shared_ptr<FileMappingObject>;

struct View {
    void* mapBase;
    std::size_t mapLength;
    std::size_t userLength;
    MappingPtr mapping; // a view keeps its mapping
};

struct Views {
    std::mutex lock;
    std::map<std::uintptr_t, View> byAddress;
};

Views& views()
{
    static Views* v = new Views;
    return *v;
}

bool isAnonymous(HANDLE file)
{
    return file == INVALID_HANDLE_VALUE || file == reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(0xFFFFFFFFu));
}

DWORD basicProtection(DWORD protect)
{
    switch (protect & 0xFF) {
    case PAGE_READONLY:
    case PAGE_EXECUTE_READ:
        return PAGE_READONLY;
    case PAGE_READWRITE:
    case PAGE_EXECUTE_READWRITE:
        return PAGE_READWRITE;
    case PAGE_WRITECOPY:
        return PAGE_WRITECOPY;
    default:
        return 0;
    }
}

HANDLE answer(std::shared_ptr<HandleObject> object, bool created)
{
    HANDLE h = makeHandle(std::move(object));
    if (h)
        SetLastError(created ? ERROR_SUCCESS : ERROR_ALREADY_EXISTS);
    return h;
}

// Builds this process's object over a named mapping's file.
struct NamedMappingMaker {
    int createdFd = -1; // the creator's own descriptor of the backing file (taken when used)
    DWORD error = ERROR_SUCCESS;

    std::shared_ptr<HandleObject> operator()(named::SharedFilePtr file, bool created)
    {
        named::Header& h = file->header();
        const DWORD protect = h.protect;
        const std::uint64_t size = h.size;
        if (h.pathLength == 0) {
            struct stat st{};
            if (::fstat(file->fd(), &st) != 0 || static_cast<std::uint64_t>(st.st_size) < named::kDataOffset + size) {
                error = ERROR_FILE_INVALID;
                return nullptr;
            }
            int fd = file->fd();
            return std::make_shared<FileMappingObject>(std::move(file), fd, false, named::kDataOffset, size, protect);
        }
        int fd = -1;
        if (created && createdFd >= 0) {
            std::swap(fd, createdFd);
        } else {
            std::string path = file->backingPath();
            int mode = protect == PAGE_READWRITE ? O_RDWR : O_RDONLY;
            fd = path.empty() ? -1 : ::open(path.c_str(), mode | O_CLOEXEC);
            struct stat st{};
            if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
                ::close(fd);
                fd = -1;
                errno = EACCES;
            }
            if (fd < 0) {
                error = errorFromErrno(errno);
                return nullptr;
            }
        }
        return std::make_shared<FileMappingObject>(std::move(file), fd, true, 0, size, protect);
    }
};

HANDLE namedMapping(LPCSTR name, bool openOnly, std::uint64_t dataSize, DWORD protect, int backingFd)
{
    std::string backing;
    if (backingFd >= 0) {
        char path[PATH_MAX];
        std::string link = "/proc/self/fd/" + std::to_string(backingFd);
        ssize_t n = ::readlink(link.c_str(), path, sizeof path - 1);
        if (n <= 0 || static_cast<std::size_t>(n) > named::kMaxPathLength || path[0] != '/') {
            ::close(backingFd);
            SetLastError(ERROR_FILENAME_EXCED_RANGE);
            return nullptr;
        }
        backing.assign(path, static_cast<std::size_t>(n));
    }
    auto maker = std::make_shared<NamedMappingMaker>();
    maker->createdFd = backingFd;
    named::Request r;
    r.name = name;
    r.kind = ObjectKind::FileMapping;
    r.openOnly = openOnly;
    r.dataSize = backingFd >= 0 ? 0 : dataSize;
    r.init = [&](named::Header& h) {
        h.size = dataSize;
        h.protect = protect;
        h.pathLength = static_cast<std::uint32_t>(backing.size());
        std::memcpy(reinterpret_cast<char*>(&h) + sizeof(named::Header), backing.data(), backing.size());
    };
    r.make = [maker](named::SharedFilePtr file, bool created) { return (*maker)(std::move(file), created); };
    bool created = false;
    DWORD error = ERROR_SUCCESS;
    auto object = named::acquire(r, created, error);
    if (maker->createdFd >= 0)
        ::close(maker->createdFd); // an existing mapping was answered: it does not use our file
    if (!object) {
        SetLastError(maker->error != ERROR_SUCCESS ? maker->error : error);
        return nullptr;
    }
    return answer(std::move(object), created);
}

} // namespace

HANDLE CreateFileMappingA(HANDLE file, LPSECURITY_ATTRIBUTES, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, LPCSTR name)
{
    protect = basicProtection(protect);
    if (!protect) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::uint64_t size = (static_cast<std::uint64_t>(maximumSizeHigh) << 32) | maximumSizeLow;
    const bool named = name && *name;

    if (isAnonymous(file)) {
        if (size == 0 || size > static_cast<std::uint64_t>(LLONG_MAX) - named::kDataOffset) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        if (named)
            return namedMapping(name, false, size, protect, -1);
        int fd = ::memfd_create("ulvo-mapping", MFD_CLOEXEC);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
            setLastErrorFromErrno();
            if (fd >= 0)
                ::close(fd);
            return nullptr;
        }
        return answer(std::make_shared<FileMappingObject>(nullptr, fd, true, 0, size, protect), true);
    }

    auto source = fileFromHandle(file);
    if (!source)
        return nullptr;
    int flags = ::fcntl(source->fd(), F_GETFL);
    bool canWrite = flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
    bool canRead = flags >= 0 && (flags & O_ACCMODE) != O_WRONLY;
    if (!canRead || (protect == PAGE_READWRITE && !canWrite)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    struct stat st{};
    if (::fstat(source->fd(), &st) != 0) {
        setLastErrorFromErrno();
        return nullptr;
    }
    auto fileSize = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) {
        if (fileSize == 0) {
            SetLastError(ERROR_FILE_INVALID);
            return nullptr;
        }
        size = fileSize;
    } else if (size > fileSize) {
        if (protect != PAGE_READWRITE) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        if (size > static_cast<std::uint64_t>(LLONG_MAX) || ::ftruncate(source->fd(), static_cast<off_t>(size)) != 0) {
            setLastErrorFromErrno();
            return nullptr;
        }
    }
    int fd = ::fcntl(source->fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        setLastErrorFromErrno();
        return nullptr;
    }
    if (named)
        return namedMapping(name, false, size, protect, fd);
    return answer(std::make_shared<FileMappingObject>(nullptr, fd, true, 0, size, protect), true);
}

HANDLE OpenFileMappingA(DWORD, BOOL, LPCSTR name)
{
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HANDLE h = namedMapping(name, true, 0, 0, -1);
    if (h)
        SetLastError(ERROR_SUCCESS);
    return h;
}

LPVOID MapViewOfFile(HANDLE handle, DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes)
{
    auto mapping = HandleTable::getAs<FileMappingObject>(handleId(handle), ObjectKind::FileMapping);
    if (!mapping) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::uint64_t offset = (static_cast<std::uint64_t>(offsetHigh) << 32) | offsetLow;
    if (offset >= mapping->size()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bytes == 0)
        bytes = static_cast<SIZE_T>(mapping->size() - offset);
    if (bytes > mapping->size() - offset) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    int prot = PROT_READ;
    int flags = MAP_SHARED;
    if (access == FILE_MAP_COPY || ((access & FILE_MAP_WRITE) && mapping->copyOnWrite())) {
        prot |= PROT_WRITE;
        flags = MAP_PRIVATE;
    } else if (access & FILE_MAP_WRITE) {
        if (!mapping->writable()) {
            SetLastError(ERROR_ACCESS_DENIED);
            return nullptr;
        }
        prot |= PROT_WRITE;
    } else if (!(access & FILE_MAP_READ)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    const auto page = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    std::uint64_t fileOffset = mapping->base() + offset;
    std::uint64_t aligned = fileOffset - fileOffset % page;
    std::size_t delta = static_cast<std::size_t>(fileOffset - aligned);
    void* p = ::mmap(nullptr, bytes + delta, prot, flags, mapping->fd(), static_cast<off_t>(aligned));
    if (p == MAP_FAILED) {
        SetLastError(errno == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : errorFromErrno(errno));
        return nullptr;
    }
    char* user = static_cast<char*>(p) + delta;
    {
        std::lock_guard guard(views().lock);
        views().byAddress[reinterpret_cast<std::uintptr_t>(user)] = View{p, bytes + delta, bytes, std::move(mapping)};
    }
    return user;
}

BOOL UnmapViewOfFile(LPCVOID base)
{
    View view{};
    {
        std::lock_guard guard(views().lock);
        auto it = views().byAddress.find(reinterpret_cast<std::uintptr_t>(base));
        if (it == views().byAddress.end()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        view = std::move(it->second);
        views().byAddress.erase(it);
    }
    ::munmap(view.mapBase, view.mapLength);
    return TRUE; // the mapping (view.mapping) may go now, outside the lock
}

BOOL FlushViewOfFile(LPCVOID base, SIZE_T bytes)
{
    auto address = reinterpret_cast<std::uintptr_t>(base);
    std::uintptr_t start = 0;
    std::size_t length = 0;
    {
        std::lock_guard guard(views().lock);
        auto& byAddress = views().byAddress;
        auto it = byAddress.upper_bound(address);
        if (it == byAddress.begin()) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        --it;
        std::uintptr_t viewEnd = it->first + it->second.userLength;
        if (address >= viewEnd) {
            SetLastError(ERROR_INVALID_ADDRESS);
            return FALSE;
        }
        std::uintptr_t end = bytes == 0 || bytes > viewEnd - address ? viewEnd : address + bytes;
        const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        start = address - address % page;
        length = end - start;
        // Flush while holding the lock: the view cannot be unmapped meanwhile.
        if (::msync(reinterpret_cast<void*>(start), length, MS_SYNC) != 0) {
            setLastErrorFromErrno();
            return FALSE;
        }
    }
    return TRUE;
}
