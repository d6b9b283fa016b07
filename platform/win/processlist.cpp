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
#include <sched.h>
#include <unistd.h>

namespace win {

namespace {

std::string fileNameOf(std::string path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's "this is a kernel thread" bit among the flags of /proc/PID/stat.
constexpr unsigned long kKernelThread = 0x00200000;

// What one read of /proc/PID/stat says.
struct Stat {
    std::string comm;
    char state = 0;
    unsigned long ppid = 0;
    unsigned long flags = 0;
    // Where the memory of the process keeps its arguments and environment; 0 when the reader may
    // not look (another user's process), when the process has no memory of its own (a kernel
    // thread, a zombie), and while exec builds the new program's memory: the new memory holds
    // no arguments until exec has copied them in.
    unsigned long long argStart = 0;
    unsigned long long envEnd = 0;
};

bool parseStat(const std::string& text, Stat& out)
{
    // "pid (comm) state ppid pgrp session tty tpgid flags ...": the short name may hold blanks
    // and parentheses. After it, field N of proc(5) is token N - 3.
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    out.comm = text.substr(open + 1, close - open - 1);
    std::vector<std::string> tokens;
    std::size_t at = close + 1;
    while (at < text.size()) {
        at = text.find_first_not_of(" \n", at);
        if (at == std::string::npos)
            break;
        std::size_t end = text.find_first_of(" \n", at);
        if (end == std::string::npos)
            end = text.size();
        tokens.push_back(text.substr(at, end - at));
        at = end;
    }
    if (tokens.size() < 7 || tokens[0].size() != 1)
        return false;
    out.state = tokens[0][0];
    out.ppid = std::strtoul(tokens[1].c_str(), nullptr, 10);
    out.flags = std::strtoul(tokens[6].c_str(), nullptr, 10);
    out.argStart = tokens.size() > 45 ? std::strtoull(tokens[45].c_str(), nullptr, 10) : 0;
    out.envEnd = tokens.size() > 48 ? std::strtoull(tokens[48].c_str(), nullptr, 10) : 0;
    return true;
}

std::vector<std::string> splitArgs(const std::string& cmdline)
{
    std::vector<std::string> args;
    std::size_t start = 0;
    while (start < cmdline.size()) {
        std::size_t end = cmdline.find('\0', start);
        if (end == std::string::npos)
            end = cmdline.size();
        args.push_back(cmdline.substr(start, end - start));
        start = end + 1;
    }
    return args;
}

std::string exeNameOf(const std::string& exe, const std::vector<std::string>& args, const std::string& comm)
{
    if (!exe.empty()) {
        std::string path = exe;
        static const std::string kDeleted = " (deleted)";
        if (path.size() > kDeleted.size() && path.compare(path.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
            path.resize(path.size() - kDeleted.size());
        return fileNameOf(path);
    }
    if (!args.empty() && !args[0].empty())
        return fileNameOf(args[0]);
    return comm;
}

class SystemSource final : public detail::ProcSource {
public:
    bool read(const std::string& path, std::string& out) override { return detail::readProcFile(path, out); }
    std::string link(const std::string& path) override
    {
        char target[PATH_MAX];
        ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }
    void pause(int attempt) override
    {
        // Exec normally ends within microseconds: yield first, then sleep a little longer each
        // time for a process that a loaded machine has put aside.
        if (attempt < 3)
            ::sched_yield();
        else
            ::usleep(static_cast<useconds_t>(std::min(attempt, 20)) * 1000);
    }
};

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

bool detail::readProcess(DWORD pid, ProcessInfo& info, ProcSource& source)
{
    const std::string base = "/proc/" + std::to_string(pid);
    for (int attempt = 0; attempt < kProcessReadAttempts; ++attempt) {
        if (attempt > 0)
            source.pause(attempt);
        std::string text;
        Stat before;
        if (!source.read(base + "/stat", text) || !parseStat(text, before))
            return false; // ended
        info.pid = pid;
        info.parentPid = static_cast<DWORD>(before.ppid);
        if ((before.flags & kKernelThread) || before.state == 'Z' || before.state == 'X') {
            // No memory of its own, so no arguments, and none to wait for.
            info.args.clear();
            info.exeName = before.comm;
            return true;
        }
        // The program and its arguments are read between two looks at the process: exec swaps
        // the program (the exe link) and the memory (where the arguments live) at one moment, so
        // when both looks agree, the arguments read between them belong to that program.
        const std::string exe = source.link(base + "/exe");
        std::string cmdline;
        if (!source.read(base + "/cmdline", cmdline))
            return false;
        Stat after;
        if (!source.read(base + "/stat", text) || !parseStat(text, after))
            return false;
        const bool same = source.link(base + "/exe") == exe && after.argStart == before.argStart &&
                          after.envEnd == before.envEnd && after.state != 'Z' && after.state != 'X';
        // An empty command line of a live process that is no kernel thread: exec has built the
        // new program's memory but not yet copied the arguments in (or the process is ending).
        if (!same || cmdline.empty())
            continue;
        info.parentPid = static_cast<DWORD>(after.ppid);
        info.args = splitArgs(cmdline);
        info.exeName = exeNameOf(exe, info.args, after.comm);
        return true;
    }
    return false; // still starting (or ending): a later list shows it
}

std::vector<ProcessInfo> listProcesses()
{
    std::vector<ProcessInfo> list;
    SystemSource source;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir)
        return list;
    while (dirent* e = ::readdir(dir.get())) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        if (!end || *end != '\0' || pid == 0 || pid > 0x7FFFFFFFul)
            continue;
        ProcessInfo info;
        if (detail::readProcess(static_cast<DWORD>(pid), info, source))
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
