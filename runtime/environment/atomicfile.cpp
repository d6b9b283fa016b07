// Files that readers and crashes never see half written: the platform's one way of saving them.
#include "runtime/environment/atomicfile_p.h"

#include "platform/win/errors.h"
#include "platform/win/replacefile.h"

#include <cerrno>
#include <string_view>

namespace runtime::detail {

bool writeFileAtomically(const std::string& nativePath, const void* data, std::size_t size, unsigned mode,
                         WriteStep& failed)
{
    win::ReplaceOptions options;
    options.newFileMode = static_cast<mode_t>(mode);
    win::ReplaceStep step = win::ReplaceStep::None;
    if (win::replaceFile(nativePath, std::string_view(static_cast<const char*>(data), size), options, &step))
        return true;
    SetLastError(win::errorFromErrno(errno));
    failed = step == win::ReplaceStep::Create ? WriteStep::Create
             : step == win::ReplaceStep::Rename ? WriteStep::Rename
                                                : WriteStep::Write;
    return false;
}

} // namespace runtime::detail
