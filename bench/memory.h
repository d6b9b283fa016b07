#pragma once
// What a memory benchmark reads of its own process: the heap in use (glibc's count, small blocks
// and the large ones it maps apart) and the resident set.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

namespace benchmemory {

// Bytes of heap in use. With `trim` the heap first gives back what it can, so that free blocks
// kept by glibc do not hide what was released.
inline std::size_t heapInUse(bool trim = false)
{
    if (trim)
        ::malloc_trim(0);
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// The resident set in KiB (VmRSS). The status file is opened once: with thousands of channels or
// inputs open the process may have no descriptor left later.
inline long residentKb()
{
    static const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    char text[4096];
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = 0;
    const char* at = std::strstr(text, "VmRSS:");
    return at ? std::strtol(at + 6, nullptr, 10) : 0;
}

} // namespace benchmemory
