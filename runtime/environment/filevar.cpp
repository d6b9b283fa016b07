// Named byte values kept as files.
#include "runtime/environment/filevar.h"

#include "runtime/environment/atomicfile_p.h"
#include "runtime/environment/nativepath_p.h"
#include "runtime/report.h"
#include "runtime/environment/sharedfolders.h"

#include "platform/win/errors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace {

using runtime::detail::nativePath;

// Stores each value as one file in the selected topic folder and reads it back. SelectTopic must
// succeed first, because Set and both Get forms build their path from m_TopicFolder through
// valuePath. Set replaces the whole file through writeFileAtomically and reports a refused name or
// a failed write, while the Get forms share readValue and stay silent.
constexpr EDirectReport kBothPages = DirectThreadPage | DirectCommonPage;

void reportSet(const char* name, const char* step, DWORD error)
{
    CString text;
    text.Format("CFileVar::Set(%s)->%s", name ? name : "", step);
    ReportApiError(error, text, nullptr, kBothPages);
}

// The Linux path of a value, or false when there is no topic or the name is refused.
bool valuePath(const CString& topic, const char* name, std::string& native)
{
    if (topic.IsEmpty() || !project::IsSafeNamePart(name)) {
        SetLastError(ERROR_INVALID_NAME);
        return false;
    }
    CString path;
    path.Format("%s/%s", topic, name);
    return nativePath(path, native);
}

// Reads at most `room` bytes of a value; false when it cannot be opened or read.
bool readValue(const CString& topic, const char* name, void* buffer, DWORD room, DWORD& got)
{
    got = 0;
    std::string path;
    // A null buffer is accepted only with no room; the call then just tests that the file can be
    // opened.
    if ((!buffer && room > 0) || !valuePath(topic, name, path))
        return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    char* p = static_cast<char*>(buffer);
    bool ok = true;
    while (got < room) {
        // One read may deliver fewer bytes than asked for, so reading goes on until the room is
        // full or the file ends.
        const ssize_t n = ::read(fd, p + got, room - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            // Bytes already read are discounted, so a failed read does not look like a short
            // value.
            got = 0;
            break;
        }
        if (n == 0)
            break;
        got += static_cast<DWORD>(n);
    }
    ::close(fd);
    return ok;
}

} // namespace

int CFileVar::SelectTopic(const char* topic, int create)
{
    char path[MAX_PATH] = {};
    const int result = GetAllUserFolderApplicationData(path, topic, create);
    if (result)
        m_TopicFolder = path;
    else
        m_TopicFolder.Empty();
    return result;
}

int CFileVar::Set(const char* name, const void* data, DWORD size)
{
    if (m_TopicFolder.IsEmpty())
        return 0;
    std::string target;
    if (!valuePath(m_TopicFolder, name, target) || (size > 0 && !data)) {
        // A null data pointer sets no last error, so its code is given here; a refused name has
        // left its own.
        reportSet(name, "CreateFile", size > 0 && !data ? ERROR_INVALID_PARAMETER : GetLastError());
        return 0;
    }
    runtime::detail::WriteStep failed{};
    if (!runtime::detail::writeFileAtomically(target, data, size, 0660, failed)) {
        // Indexed by WriteStep, so the order must stay Create, Write, Rename.
        static const char* const steps[] = {"CreateFile", "WriteFile", "MoveFileEx"};
        reportSet(name, steps[static_cast<int>(failed)], GetLastError());
        return 0;
    }
    return 1;
}

int CFileVar::Get(const char* name, void* buffer, DWORD size)
{
    DWORD read = 0;
    // A file longer than size passes too, since readValue stops once the buffer is full.
    return readValue(m_TopicFolder, name, buffer, size, read) && read == size ? 1 : 0;
}

DWORD CFileVar::Get(const char* name, void* buffer, DWORD* size)
{
    if (!size)
        return 0;
    DWORD read = 0;
    readValue(m_TopicFolder, name, buffer, *size, read);
    *size = read;
    return read;
}
