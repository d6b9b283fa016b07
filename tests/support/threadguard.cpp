// Linked, in the build without sanitizers, into every test program that the thread sanitizer's
// tree leaves out because the program starts no thread of our code (scripts/thread-free-tests).
// The program's own definition of pthread_create comes before the C library's for every library
// it loads: a thread started from our code (the program or a library of this build) ends the
// program with the list's name, so that a program that gains threads cannot stay out of the
// thread sanitizer's run unnoticed. Threads that Qt or the system start for themselves (the X
// connection's reader, D-Bus) run none of our code and pass.

#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Libraries that start threads on behalf of their callers: the caller below them decides.
bool passesThrough(const char* module)
{
    static const char* const names[] = {"/libc.so", "/libpthread", "/libstdc++", "/libgcc_s", "/libQt5Core",
                                        "/libQt5Concurrent"};
    for (const char* name : names)
        if (std::strstr(module, name))
            return true;
    return false;
}

bool ours(const char* module, const char* exe)
{
    const char* build = ULVO_THREADGUARD_BUILD_DIR;
    const std::size_t n = std::strlen(build);
    return std::strcmp(module, exe) == 0 || (std::strncmp(module, build, n) == 0 && module[n] == '/');
}

// Where the new thread comes from: the first library on the stack, from the caller of
// pthread_create on, that does not pass the call on; null when the stack cannot be read (taken as
// ours).
const char* starter(const char* exe, void* caller)
{
    void* frames[64];
    const int n = backtrace(frames, 64);
    int first = 0;
    while (first < n && frames[first] != caller)
        ++first;
    if (first == n) {
        frames[0] = caller;
        first = 0;
    }
    for (int i = first; i < n; ++i) {
        Dl_info info;
        if (!dladdr(frames[i], &info) || !info.dli_fname)
            return nullptr;
        if (passesThrough(info.dli_fname))
            continue;
        // The program itself may be named by the path it was started with.
        return info.dli_fname[0] == '/' ? info.dli_fname : exe;
    }
    return nullptr;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg)
{
    static const auto real = reinterpret_cast<CreateFn>(dlsym(RTLD_NEXT, "pthread_create"));
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        const char* from = starter(exe, __builtin_return_address(0));
        if (!from || ours(from, exe)) {
            std::fprintf(stderr,
                         "%s: a thread was started from %s, but scripts/thread-free-tests lists this program as "
                         "starting no thread of its own, which keeps it out of the thread sanitizer's run: take it "
                         "off the list\n",
                         exe, from ? from : "code whose stack cannot be read");
            std::abort();
        }
    }
    return real(thread, attr, start, arg);
}
