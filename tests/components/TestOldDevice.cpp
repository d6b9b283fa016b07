// An older device library for the runtime's tests: exports Create and Release with C linkage.
// Built as TestOldDevice (both), TestOldHalf (no Release) and TestOldRefuse (Create answers 0).
// Release refuses the code 99 and raises an exception for the code 98.
#include <atomic>
#include <stdexcept>

#define TESTOLD_API extern "C" __attribute__((visibility("default")))

class CContextParentCtrl;

namespace {
std::atomic<int> g_running{0};
std::atomic<CContextParentCtrl*> g_parent{nullptr};
} // namespace

TESTOLD_API int Create(CContextParentCtrl* parent)
{
#ifdef TESTOLD_REFUSE
    (void)parent;
    return 0;
#else
    g_parent = parent;
    g_running = 1;
    return 1;
#endif
}

#ifndef TESTOLD_HALF
TESTOLD_API int Release(int code)
{
    if (code == 99)
        return 0;
    if (code == 98)
        throw std::runtime_error("cannot stop");
    g_running = 0;
    return 1;
}
#endif

TESTOLD_API int TestOldRunning() { return g_running.load(); }
TESTOLD_API CContextParentCtrl* TestOldParent() { return g_parent.load(); }
