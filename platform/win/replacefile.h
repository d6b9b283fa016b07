#pragma once
// Saving a file so that no reader and no crash ever sees a part of it: the one implementation of
// "write a temporary file and rename it over the target" every folder uses.
//
//   win::ReplaceStep failed;
//   if (!win::replaceFile(path, bytes, {}, &failed))
//       report(failed, errno);
//
// The steps: a new temporary file beside the target (same folder, so the rename never crosses
// file systems; named ".<name>.<random>", created exclusively), the contents, the mode, a flush
// of the file to the disk, a rename over the target, a flush of the folder. A target that is a
// symbolic link is replaced where the link points (the link stays). On any failure the temporary
// file is removed and the old file is left whole; errno tells why.
#include "platform/platform_api.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace win {

// The step that failed.
enum class ReplaceStep { None, Create, Write, Rename };

struct ReplaceOptions {
    // The mode of the new file, exactly; by default that of the file it replaces, and for a file
    // that did not exist yet `newFileMode` (exactly) or else 0666 less the process's umask.
    std::optional<mode_t> mode;
    std::optional<mode_t> newFileMode;
    // Refuse (EEXIST, at the rename) to replace a file that exists.
    bool keepExisting = false;
};

// Fills the temporary file through `fill`, which writes to the descriptor it is given and
// answers false (errno set) on failure.
PLATFORM_API bool replaceFile(const std::string& path, const std::function<bool(int fd)>& fill,
                              const ReplaceOptions& options = {}, ReplaceStep* failed = nullptr);
// The same with the new contents in memory.
PLATFORM_API bool replaceFile(const std::string& path, std::string_view contents, const ReplaceOptions& options = {},
                              ReplaceStep* failed = nullptr);

// Writes all of `size` bytes to `fd`, going on after interruptions; false (errno set) on failure.
PLATFORM_API bool writeAll(int fd, const void* data, std::size_t size);
// rename() that fails with EEXIST instead of replacing an existing target (also on file systems
// without RENAME_NOREPLACE); 0 or -1 with errno set.
PLATFORM_API int renameNoReplace(const std::string& from, const std::string& to);
// Flushes a folder's entries (a rename or a new file in it) to the disk; errors are ignored.
PLATFORM_API void syncFolder(const std::string& folder);

} // namespace win
