#pragma once
// Private to the named-object layer: the object file of a name, its shared header and the
// protocol that creates, opens and removes it.
//
// Files of the runtime folder:
//   objects.lock    held (flock, exclusive) while a process creates, opens or drops an object,
//                   so creation and the "last holder removes the file" step never race;
//   objects/<name>  the object file: a header page, then (anonymous mappings) the data at
//                   kDataOffset; every holder keeps a shared flock on it;
//   owners/<name>   a mutex's ownership: its owner process holds an exclusive flock on it.
#include "platform/win/handletable.h"
#include "platform/win/wintypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace win::named {

inline constexpr std::uint32_t kMagic = 0x4E564C55; // "ULVN"
inline constexpr std::uint32_t kVersion = 1;
inline constexpr std::size_t kHeaderPage = 4096;
// Where an anonymous mapping's data starts: a multiple of every page size in use.
inline constexpr std::uint64_t kDataOffset = 65536;

// The header at the start of an object file, shared by every process that has the object open.
// Fields that change after creation are read and written atomically.
struct Header {
    std::uint32_t magic;
    std::uint32_t version;
    std::uint32_t kind;       // ObjectKind
    std::uint32_t flags;      // kManualReset
    std::int32_t state;       // event: 1 signalled; semaphore: count
    std::int32_t maximum;     // semaphore maximum
    std::int32_t ownerPid;    // mutex: process that owns it, 0 when free (set by the lock holder)
    std::uint32_t pathLength; // file-backed mapping: bytes of the backing file's path after the header
    std::uint64_t size;       // mapping: bytes of data
    std::uint32_t protect;    // mapping: PAGE_* protection
    std::uint32_t wake;       // events, mutexes, semaphores: counts state changes (see changed())
};
static_assert(sizeof(Header) == 48);
inline constexpr std::uint32_t kManualReset = 1;
inline constexpr std::size_t kMaxPathLength = kHeaderPage - sizeof(Header) - 1;

inline std::atomic_ref<std::int32_t> atomic(std::int32_t& field) { return std::atomic_ref<std::int32_t>(field); }

// Tells the waiters of every process that the object's state may have changed: counts the header's
// wake word up and wakes whoever sleeps on it (a futex on the shared page). Call it after the
// change is visible (a mutex's flock given back, an event's state stored). A waiter that misses
// it, or an owner that dies without calling it, is still caught by the wait's own polling.
void changed(Header& header);

// One process's hold on an object file. Dropping the last reference closes it; when no other
// process holds the object any more, the files are removed.
class SharedFile {
public:
    SharedFile(std::string folder, std::string fileName, int fd, Header* header);
    ~SharedFile();
    SharedFile(const SharedFile&) = delete;
    SharedFile& operator=(const SharedFile&) = delete;

    Header& header() { return *header_; }
    int fd() const { return fd_; }
    // The backing file path of a named file-backed mapping (empty for other objects).
    std::string backingPath() const;
    // Opens (once) the owner file of a mutex; -1 on failure.
    int ownerFd();

private:
    std::string folder_;
    std::string fileName_;
    int fd_;
    int ownerFd_ = -1;
    Header* header_;
};
using SharedFilePtr = std::shared_ptr<SharedFile>;

struct Request {
    const char* name;
    ObjectKind kind;
    bool openOnly;
    // Size of the object file beyond the header page (anonymous mappings: the data).
    std::uint64_t dataSize = 0;
    // Fills the header of a new object (magic, version and kind are set before).
    std::function<void(Header&)> init;
    // Builds this process's object over the file; `created` tells whether the file is new.
    std::function<std::shared_ptr<HandleObject>(SharedFilePtr file, bool created)> make;
};

// Finds the object of this process with that name or opens or creates it. Answers null with
// `error` set: ERROR_FILE_NOT_FOUND (open of a missing name), ERROR_INVALID_HANDLE (the name
// belongs to another kind), ERROR_INVALID_NAME, ERROR_ACCESS_DENIED (unusable runtime folder).
std::shared_ptr<HandleObject> acquire(const Request& request, bool& created, DWORD& error);

// The name without its "Global\" or "Local\" prefix.
std::string_view stripPrefix(std::string_view name);

} // namespace win::named
