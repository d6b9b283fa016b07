#include "platform/win/processlist.h"

#include "platform/win/errors.h"
#include "platform/win/handletable.h"
#include "platform/win/pathsprivate.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace win {

namespace {

bool readWhole(const std::string& path, std::string& out) { return detail::readProcFile(path, out); }

std::string fileNameOf(std::string path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool readProcess(DWORD pid, ProcessInfo& info)
{
    const std::string base = "/proc/" + std::to_string(pid);
    std::string stat;
    if (!readWhole(base + "/stat", stat) || stat.empty())
        return false;
    // "pid (comm) state ppid ...": the short name may hold blanks and parentheses.
    auto open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::string comm = stat.substr(open + 1, close - open - 1);
    unsigned long ppid = 0;
    char state = 0;
    if (std::sscanf(stat.c_str() + close + 1, " %c %lu", &state, &ppid) != 2)
        return false;
    info.pid = pid;
    info.parentPid = static_cast<DWORD>(ppid);

    std::string cmdline;
    info.args.clear();
    if (readWhole(base + "/cmdline", cmdline)) {
        std::size_t start = 0;
        while (start < cmdline.size()) {
            std::size_t end = cmdline.find('\0', start);
            if (end == std::string::npos)
                end = cmdline.size();
            info.args.push_back(cmdline.substr(start, end - start));
            start = end + 1;
        }
    }
    char target[PATH_MAX];
    ssize_t n = ::readlink((base + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0) {
        std::string exe(target, static_cast<std::size_t>(n));
        static const std::string kDeleted = " (deleted)";
        if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            exe.resize(exe.size() - kDeleted.size());
        info.exeName = fileNameOf(exe);
    } else if (!info.args.empty() && !info.args[0].empty()) {
        info.exeName = fileNameOf(info.args[0]);
    } else {
        info.exeName = comm;
    }
    return true;
}

class Snapshot final : public HandleObject {
public:
    explicit Snapshot(std::vector<ProcessInfo> list) : list_(std::move(list)) {}
    ObjectKind kind() const override { return ObjectKind::Other; }

    bool entry(bool first, PROCESSENTRY32& out)
    {
        std::lock_guard guard(lock_);
        if (first)
            next_ = 0;
        if (next_ >= list_.size())
            return false;
        const ProcessInfo& p = list_[next_++];
        out.cntUsage = 0;
        out.th32ProcessID = p.pid;
        out.th32DefaultHeapID = 0;
        out.th32ModuleID = 0;
        out.cntThreads = 1;
        out.th32ParentProcessID = p.parentPid;
        out.pcPriClassBase = 8;
        out.dwFlags = 0;
        bool lost = false;
        std::string name = priv::utf8ToCp1251Path(p.exeName, lost);
        std::size_t length = std::min<std::size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(out.szExeFile, name.data(), length);
        out.szExeFile[length] = '\0';
        return true;
    }

private:
    std::mutex lock_;
    std::vector<ProcessInfo> list_;
    std::size_t next_ = 0;
};

BOOL snapshotEntry(HANDLE h, LPPROCESSENTRY32 entry, bool first)
{
    auto snapshot = std::dynamic_pointer_cast<Snapshot>(HandleTable::get(handleId(h), ObjectKind::Other));
    if (!snapshot) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (!entry || entry->dwSize < sizeof(PROCESSENTRY32)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    if (!snapshot->entry(first, *entry)) {
        SetLastError(ERROR_NO_MORE_FILES);
        return FALSE;
    }
    return TRUE;
}

} // namespace

// Plain reads: a process that ends while its files are read makes read(2) fail with ESRCH, and a
// stream buffer throws on that where a failed read must only skip the process.
bool detail::readProcFile(const std::string& path, std::string& out)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    out.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        ::close(fd);
        return n == 0;
    }
}

std::vector<ProcessInfo> listProcesses()
{
    std::vector<ProcessInfo> list;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir)
        return list;
    while (dirent* e = ::readdir(dir.get())) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid == 0 || pid > 0x7FFFFFFFul)
            continue;
        ProcessInfo info;
        if (readProcess(static_cast<DWORD>(pid), info))
            list.push_back(std::move(info));
    }
    dir.reset();
    std::sort(list.begin(), list.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.pid < b.pid; });
    return list;
}

} // namespace win

using namespace win;

HANDLE CreateToolhelp32Snapshot(DWORD flags, DWORD)
{
    if (!(flags & TH32CS_SNAPPROCESS)) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = makeHandle(std::make_shared<Snapshot>(listProcesses()));
    return h ? h : INVALID_HANDLE_VALUE;
}

BOOL Process32First(HANDLE snapshot, LPPROCESSENTRY32 entry) { return snapshotEntry(snapshot, entry, true); }
BOOL Process32Next(HANDLE snapshot, LPPROCESSENTRY32 entry) { return snapshotEntry(snapshot, entry, false); }
