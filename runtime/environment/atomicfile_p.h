#pragma once
// Private to DevRuntime: files that readers and crashes never see half written.
#include "platform/win/wintypes.h"

#include <cstddef>
#include <string>

namespace runtime::detail {

// The step of an atomic write that failed.
enum class WriteStep { Create, Write, Rename };

// Writes `size` bytes into a new temporary file beside `nativePath`, flushes it to the disk and
// renames it over `nativePath` (win::replaceFile). A new file gets `mode` exactly; a replaced file
// keeps its own. On failure the temporary file is removed, the old file is left as it was, the
// last error is set, and `failed` tells the step.
bool writeFileAtomically(const std::string& nativePath, const void* data, std::size_t size, unsigned mode,
                         WriteStep& failed);

} // namespace runtime::detail
