// Files that readers and crashes never see half written.
#include "runtime/environment/atomicfile_p.h"

#include "platform/win/errors.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace runtime::detail {

namespace {

bool writeAll(int fd, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool writeFileAtomically(const std::string& nativePath, const void* data, std::size_t size, unsigned mode,
                         WriteStep& failed)
{
    const std::size_t slash = nativePath.rfind('/');
    const std::size_t nameAt = slash == std::string::npos ? 0 : slash + 1;
    std::string temp = nativePath.substr(0, nameAt) + "." + nativePath.substr(nameAt) + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        win::setLastErrorFromErrno();
        failed = WriteStep::Create;
        return false;
    }
    // The mode is set on the open file: the process's umask would narrow it at the creation.
    const bool written = writeAll(fd, data, size) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int writeErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        SetLastError(win::errorFromErrno(writeErrno));
        failed = WriteStep::Write;
        return false;
    }
    if (::rename(temp.c_str(), nativePath.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temp.c_str());
        SetLastError(win::errorFromErrno(renameErrno));
        failed = WriteStep::Rename;
        return false;
    }
    return true;
}

} // namespace runtime::detail
