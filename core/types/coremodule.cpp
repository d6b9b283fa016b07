/*
 * Sets, clears and shares one record of module handle and thread.
 */
#include "core/types/coremodule.h"

#include "platform/win/threads.h"

namespace ulvo {

bool CoreModule::init(HINSTANCE instance)
{
    if (isInitialised())
        return false;
    instance_ = instance;
    thread_ = GetCurrentThreadId();
    // Stored last with release, so a reader who sees true also sees both fields.
    initialised_.store(true, std::memory_order_release);
    return true;
}

void CoreModule::term()
{
    initialised_.store(false, std::memory_order_release);
    instance_ = nullptr;
    thread_ = 0;
}

CoreModule& coreModule()
{
    static CoreModule module;
    return module;
}

} // namespace ulvo
