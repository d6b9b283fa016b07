/*
 * Checks the repository folder with stat and changes the object only on success, so a failed
 * Connect leaves LocalName empty and can be repeated. Once connected, further calls answer true
 * without looking at the disk again.
 */
#include "modelspace_mfc/location/sharemapping.h"

#include "platform/win/paths.h"
#include "runtime/report.h"

#include <cerrno>
#include <sys/stat.h>

PHM_BEGIN_GENERATION

ShareDriveMapping::ShareDriveMapping(const CString& remoteName) : m_remote(remoteName) {}

ShareDriveMapping::~ShareDriveMapping() = default;

bool ShareDriveMapping::Connect(const CString&, const CString&)
{
    if (m_connected || m_remote.IsEmpty())
        return m_connected;
    const std::string native = win::toNativePath(m_remote.view());
    struct stat st {};
    // The empty path is tested first, so stat is never called with one.
    if (native.empty() || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const DWORD code = native.empty() ? 123 /* ERROR_INVALID_NAME */ : (errno == ENOENT ? 67 /* ERROR_BAD_NET_NAME */ : 5);
        ReportApiError(code, "", nullptr, 6);
        return false;
    }
    m_local = m_remote;
    m_connected = true;
    return true;
}

PHM_END_GENERATION
