/*
 * Turns an object name into a live object backed by a file in the runtime folder. acquire looks in
 * this process's registry first, then opens the file under the folder's lock. The flock on that
 * file tells it whether to write a fresh header or join the one there, and the caller's make
 * callback builds the object around the SharedFile. Each SharedFile keeps a shared flock as its
 * sign of life, and its destructor removes the files when no other holder is left. Locks are taken
 * in one order: registry mutex, folder lock, object file.
 */
#include "platform/win/namedshared.h"

#include "platform/win/envnames.h"
#include "platform/win/errors.h"
#include "platform/win/named.h"
#include "platform/win/pathsprivate.h"
#include "platform/win/percentcode.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <linux/futex.h>

namespace win {

namespace {

// Spelled out as ASCII ranges, so the locale cannot change a file name that processes must agree
// on. ".a" becomes "%2Ea", while "a.b" stays as it is.
bool plainByte(unsigned char c, bool first)
{
    if (first && c == '.')
        return false; // "." and ".." are no file names
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// Only s is folded to lower case, so the prefix must be passed in lower case.
bool startsWithNoCase(std::string_view s, std::string_view prefix)
{
    if (s.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char a = s[i] >= 'A' && s[i] <= 'Z' ? static_cast<char>(s[i] - 'A' + 'a') : s[i];
        if (a != prefix[i])
            return false;
    }
    return true;
}

// Names on disk: the file-name form of percent-encoding, read back only in its one spelling.
constexpr text::PercentForm kFileNameForm{plainByte, true};

} // namespace

std::string objectFileName(std::string_view name)
{
    return text::percentEncode(named::stripPrefix(name), kFileNameForm);
}

std::optional<std::string> objectNameOfFile(std::string_view file)
{
    std::optional<std::string> name = text::percentDecodeExact(file, kFileNameForm);
    // An empty object name has no file, so an empty result is no name the rule makes.
    if (name && name->empty())
        return std::nullopt;
    return name;
}

std::string runtimeFolder()
{
    std::string folder;
    // A variable set to an empty string counts as unset, and a relative XDG_RUNTIME_DIR is passed
    // over.
    if (const char* configured = std::getenv(env::kRuntimeDir); configured && *configured)
        folder = configured;
    else if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/')
        folder = std::string(xdg) + "/ulvo";
    else
        folder = "/tmp/ulvo-" + std::to_string(::geteuid());
    // The folder string is also the key of the lock table, so "/x/" and "/x" must come out the
    // same. A lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    DWORD error = ERROR_SUCCESS;
    if (!priv::makePrivateFolder(folder, error)) {
        SetLastError(error);
        return {};
    }
    return folder;
}

namespace named {

// The result is a view into the caller's bytes and must not outlive them. "Global\Foo" loses 7
// characters and leaves "Foo".
std::string_view stripPrefix(std::string_view name)
{
    if (startsWithNoCase(name, "global\\"))
        name.remove_prefix(7);
    else if (startsWithNoCase(name, "local\\"))
        name.remove_prefix(6);
    return name;
}

namespace {

// The objects of this process by name, and the runtime folder's lock. The mutex is recursive:
// dropping an object (which takes it) may happen while it is held.
struct Registry {
    std::recursive_mutex mutex;
    // Weak, so the registry does not keep an object alive. std::less<> lets a string_view be
    // looked up without building a string.
    std::map<std::string, std::weak_ptr<HandleObject>, std::less<>> objects;
    // One open lock file per folder, shared by nested guards. A flock belongs to the open that
    // took it, so a nested guard that opened the file again would wait for its own process
    // forever.
    struct FolderLock {
        int fd = -1;
        int depth = 0;
    };
    std::map<std::string, FolderLock> locks;
};

Registry& registry()
{
    static Registry* r = new Registry; // objects may be dropped during static teardown
    return *r;
}

// Holds the registry mutex and the runtime folder's flock; nests within one process.
class NamespaceGuard {
public:
    // The mutex member is initialised before the body runs, which is what protects the lock table
    // here. Callers must test ok() before they touch any object file.
    explicit NamespaceGuard(const std::string& folder) : guard_(registry().mutex), folder_(folder)
    {
        auto& lock = registry().locks[folder_];
        // Counted even when the open below fails, because the destructor runs and counts down in
        // either case. A guard nested in a failed one sees fd -1 and is not ok either.
        if (lock.depth++ > 0) {
            ok_ = lock.fd >= 0;
            return;
        }
        std::string path = folder_ + "/objects.lock";
        lock.fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock.fd < 0) {
            error_ = errorFromErrno(errno);
            return;
        }
        while (::flock(lock.fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                error_ = errorFromErrno(errno);
                ::close(lock.fd);
                lock.fd = -1;
                return;
            }
        }
        ok_ = true;
    }
    ~NamespaceGuard()
    {
        // Only the outermost guard closes the file. The lock file itself stays on disk: if it were
        // unlinked, two processes could each lock a different file under the same path.
        auto& lock = registry().locks[folder_];
        if (--lock.depth == 0 && lock.fd >= 0) {
            ::close(lock.fd); // releases the flock
            lock.fd = -1;
        }
    }
    bool ok() const { return ok_; }
    DWORD error() const { return error_; }

private:
    std::lock_guard<std::recursive_mutex> guard_;
    std::string folder_;
    bool ok_ = false;
    DWORD error_ = ERROR_ACCESS_DENIED;
};

std::string objectPath(const std::string& folder, const std::string& file) { return folder + "/objects/" + file; }
std::string ownerPath(const std::string& folder, const std::string& file) { return folder + "/owners/" + file; }

bool makeSubfolder(const std::string& path, DWORD& error)
{
    // An existing folder is the normal case after the first object.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errorFromErrno(errno);
        return false;
    }
    return true;
}

void removeFiles(const std::string& folder, const std::string& file)
{
    ::unlink(objectPath(folder, file).c_str());
    ::unlink(ownerPath(folder, file).c_str());
}

Header* mapHeader(int fd)
{
    void* p = ::mmap(nullptr, kHeaderPage, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<Header*>(p);
}

// A signal can interrupt flock, so it is tried again. On failure errno is left set for the caller,
// which tells "held by another" (EWOULDBLOCK) from real errors.
int flockRetry(int fd, int operation)
{
    int r;
    do
        r = ::flock(fd, operation);
    while (r != 0 && errno == EINTR);
    return r;
}

} // namespace

// The word is raised before the wake call: a waiter that read the old value but is not asleep yet
// then finds it changed, and its futex wait returns at once.
void changed(Header& header)
{
    std::atomic_ref<std::uint32_t>(header.wake).fetch_add(1);
    // Not the private form: the word lies in a shared mapping, waited on by other processes.
    ::syscall(SYS_futex, &header.wake, FUTEX_WAKE, INT_MAX, nullptr, nullptr, 0);
}

// Takes over fd, which must already carry the shared flock, and the mapped header.
SharedFile::SharedFile(std::string folder, std::string fileName, int fd, Header* header)
    : folder_(std::move(folder)), fileName_(std::move(fileName)), fd_(fd), header_(header)
{
}

// With two holders, the first to go fails to get the exclusive lock because of the other's shared
// one, and leaves the files; the second gets it and removes them.
SharedFile::~SharedFile()
{
    NamespaceGuard guard(folder_);
    ::munmap(header_, kHeaderPage);
    if (ownerFd_ >= 0)
        ::close(ownerFd_); // a mutex still owned here is left abandoned for the next owner
    // The last holder removes the files; the runtime folder's lock keeps openers out meanwhile.
    if (guard.ok() && flockRetry(fd_, LOCK_EX | LOCK_NB) == 0)
        removeFiles(folder_, fileName_);
    ::close(fd_);
    auto& objects = registry().objects;
    if (auto name = objectNameOfFile(fileName_)) {
        auto it = objects.find(*name);
        // Another thread may have acquired the same name after the last reference went but before
        // the guard was taken. Its entry is live and must stay.
        if (it != objects.end() && it->second.expired())
            objects.erase(it);
    }
}

std::string SharedFile::backingPath() const
{
    // Other processes can write the header, so the length is read once and checked before it
    // bounds the copy.
    std::uint32_t length = header_->pathLength;
    if (length == 0 || length > kMaxPathLength)
        return {};
    const char* text = reinterpret_cast<const char*>(header_) + sizeof(Header);
    return std::string(text, strnlen(text, length));
}

// Opened on first use, since only mutexes need it. Answers -1 on failure, and the next call tries
// again. The descriptor stays owned by this SharedFile.
int SharedFile::ownerFd()
{
    if (ownerFd_ < 0) {
        std::string path = ownerPath(folder_, fileName_);
        ownerFd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    }
    return ownerFd_;
}

// Answers the object, or null with error set. created is true only when this call wrote a new
// header; error is left alone on success.
std::shared_ptr<HandleObject> acquire(const Request& request, bool& created, DWORD& error)
{
    created = false;
    std::string_view bare = stripPrefix(request.name ? std::string_view(request.name) : std::string_view());
    if (bare.empty()) {
        error = ERROR_INVALID_NAME;
        return nullptr;
    }
    std::string fileName = objectFileName(bare);
    // 255 bytes is the Linux limit for one file name. Encoding triples a byte, so 86 bytes that
    // all need "%XX" make 258 and are refused.
    if (fileName.size() > 255) {
        error = ERROR_FILENAME_EXCED_RANGE;
        return nullptr;
    }
    std::string folder = runtimeFolder();
    if (folder.empty()) {
        error = GetLastError();
        return nullptr;
    }

    // Declared before the guard: objects dropped here go after the guard is released.
    std::shared_ptr<HandleObject> result;
    std::shared_ptr<SharedFile> file;
    NamespaceGuard guard(folder);
    if (!guard.ok()) {
        error = guard.error();
        return nullptr;
    }
    auto& objects = registry().objects;
    if (auto it = objects.find(bare); it != objects.end()) {
        // Null when the last reference is gone but its destructor has not cleared the entry yet;
        // the file is then opened as for a new name.
        result = it->second.lock();
        if (result) {
            if (result->kind() != request.kind) {
                error = ERROR_INVALID_HANDLE;
                return nullptr;
            }
            return result;
        }
    }
    if (!makeSubfolder(folder + "/objects", error) || !makeSubfolder(folder + "/owners", error))
        return nullptr;

    std::string path = objectPath(folder, fileName);
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | (request.openOnly ? 0 : O_CREAT), 0600);
    if (fd < 0) {
        error = errno == ENOENT ? ERROR_FILE_NOT_FOUND : errorFromErrno(errno);
        return nullptr;
    }
    auto failWith = [&](DWORD code) {
        ::close(fd);
        error = code;
        return std::shared_ptr<HandleObject>();
    };
    struct stat st{};
    // Asked of the open descriptor, so the answer is about the very file used below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return failWith(ERROR_ACCESS_DENIED);
    if ((st.st_mode & 0777) != 0600)
        ::fchmod(fd, 0600);

    Header* header = nullptr;
    if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
        // Nobody holds it: a new object, or the file of one whose holders are all gone.
        if (request.openOnly) {
            // What is left of dead holders counts as no object when only opening.
            removeFiles(folder, fileName);
            return failWith(ERROR_FILE_NOT_FOUND);
        }
        off_t size = static_cast<off_t>(request.dataSize ? kDataOffset + request.dataSize : kHeaderPage);
        // Cutting to zero first drops the old contents, so the data area of a new object reads as
        // zeros.
        if (::ftruncate(fd, 0) != 0 || ::ftruncate(fd, size) != 0)
            return failWith(errorFromErrno(errno));
        if (request.dataSize) {
            // Reserve the space now: a full file system must fail here, not fault a view later.
            int r = ::posix_fallocate(fd, static_cast<off_t>(kDataOffset), static_cast<off_t>(request.dataSize));
            // posix_fallocate returns its error instead of setting errno. The two codes let
            // through mean the file system cannot reserve space, which is no reason to refuse the
            // object.
            if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
                ::ftruncate(fd, 0);
                return failWith(r == ENOSPC ? ERROR_NOT_ENOUGH_MEMORY : errorFromErrno(r));
            }
        }
        header = mapHeader(fd);
        if (!header)
            return failWith(ERROR_NOT_ENOUGH_MEMORY);
        std::memset(header, 0, kHeaderPage);
        header->magic = kMagic;
        header->version = kVersion;
        header->kind = static_cast<std::uint32_t>(request.kind);
        if (request.init)
            request.init(*header);
        // Going from exclusive to shared is not atomic, but openers need the folder lock held
        // here, so none can slip in between.
        if (flockRetry(fd, LOCK_SH) != 0) {
            ::munmap(header, kHeaderPage);
            return failWith(errorFromErrno(errno));
        }
        created = true;
    } else if (errno == EWOULDBLOCK) {
        // The size is checked before mapping, as touching a page beyond the end of a file raises
        // SIGBUS.
        if (flockRetry(fd, LOCK_SH | LOCK_NB) != 0 || ::fstat(fd, &st) != 0 ||
            st.st_size < static_cast<off_t>(kHeaderPage))
            return failWith(ERROR_INVALID_HANDLE);
        header = mapHeader(fd);
        if (!header)
            return failWith(ERROR_NOT_ENOUGH_MEMORY);
        if (header->magic != kMagic || header->version != kVersion ||
            header->kind != static_cast<std::uint32_t>(request.kind)) {
            ::munmap(header, kHeaderPage);
            return failWith(ERROR_INVALID_HANDLE);
        }
    } else {
        return failWith(errorFromErrno(errno));
    }

    // From here the SharedFile owns fd and header, so failWith must not be used any more. If make
    // fails, its destructor cleans up.
    file = std::make_shared<SharedFile>(folder, fileName, fd, header);
    result = request.make(file, created);
    if (!result) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        return nullptr;
    }
    objects[std::string(bare)] = result;
    return result;
}

} // namespace named

bool namedObjectExists(const char* name)
{
    if (!name)
        return false;
    std::string_view bare = named::stripPrefix(name);
    std::string fileName = objectFileName(bare);
    if (fileName.empty() || fileName.size() > 255)
        return false;
    std::string folder = runtimeFolder();
    if (folder.empty())
        return false;
    named::NamespaceGuard guard(folder);
    if (!guard.ok())
        return false;
    auto& objects = named::registry().objects;
    if (auto it = objects.find(bare); it != objects.end() && !it->second.expired())
        return true;
    std::string path = named::objectPath(folder, fileName);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // Getting the exclusive lock proves that no holder is left, so the files are leftovers and go.
    // It is dropped again by the close.
    bool held = named::flockRetry(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (!held)
        named::removeFiles(folder, fileName);
    ::close(fd);
    return held;
}

} // namespace win
