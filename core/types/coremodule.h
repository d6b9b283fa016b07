#pragma once
// The library's module object: the instance under which the library's hidden windows (the value
// sources' receiver host, the list notifier) register their window classes with the platform's
// window layer (platform/winmsg). Initialised by the library's load hook with the library's
// module handle (the program's, null, when the platform did not load the library itself) and the
// loading thread; terminated by the unload hook.
#include "core/ulvocore_api.h"
#include "platform/win/wintypes.h"

#include <atomic>

namespace ulvo {

class ULVOCORE_API CoreModule {
public:
    // Records the instance and the calling thread. Answers false when already initialised.
    bool init(HINSTANCE instance);
    void term();

    bool isInitialised() const { return initialised_.load(std::memory_order_acquire); }
    // For RegisterClassEx and CreateWindowEx of the library's hidden windows.
    HINSTANCE instance() const { return instance_; }
    // The thread that loaded the library.
    DWORD loadingThread() const { return thread_; }

private:
    HINSTANCE instance_ = nullptr;
    DWORD thread_ = 0;
    std::atomic<bool> initialised_{false};
};

// The one module object of the library.
ULVOCORE_API CoreModule& coreModule();

} // namespace ulvo
