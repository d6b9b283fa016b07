#pragma once
// Named kernel objects shared by the processes of one user: events, mutexes, semaphores and file
// mappings with a name live in the runtime folder, one file per name.
//
// - The runtime folder is ULVO_RUNTIME_DIR, else "$XDG_RUNTIME_DIR/ulvo", else "/tmp/ulvo-<uid>".
//   It is created with mode 0700 and refused when it is a symbolic link, belongs to another user
//   or can be written by group or others. Object files are created 0600.
// - A name is mapped to a file name by one reversible rule: a leading "Global\" or "Local\"
//   (any case) is dropped, then every byte outside [A-Za-z0-9._-], and a leading ".", is written
//   as "%XX" (upper-case hex). Names are bytes, compared exactly (case matters, as on Windows).
//   Events, mutexes, semaphores and mappings share one namespace.
// - An object exists while a process holds a handle to it: every process that has it open holds
//   a shared flock on its file, so the object goes when its last holder closes it or dies. A
//   mutex is owned through an exclusive flock on a second file, so a mutex whose owner process
//   dies becomes free; its next owner is told WAIT_ABANDONED. Event and semaphore state lives
//   in the object file, mapped shared; waits re-check it every few milliseconds.
//
// CreateEvent/CreateMutex/CreateSemaphore/Open... with a name go through this layer as soon as
// Platform.so is loaded.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <optional>
#include <string>
#include <string_view>

namespace win {

// The runtime folder, created when missing; empty (last error set) when it is unusable.
PLATFORM_API std::string runtimeFolder();

// The file name of an object name (without folder), or empty for an empty name.
PLATFORM_API std::string objectFileName(std::string_view name);
// The object name of a file name, without the prefix objectFileName dropped; nullopt when the
// file name is not one the rule makes. objectNameOfFile(objectFileName(n)) is n without its prefix.
PLATFORM_API std::optional<std::string> objectNameOfFile(std::string_view fileName);

// True when some process of this user holds an object of that name (of any kind).
PLATFORM_API bool namedObjectExists(const char* name);

// Installs the cross-process factory for named events, mutexes and semaphores (done at load).
PLATFORM_API void installNamedObjects();

} // namespace win
