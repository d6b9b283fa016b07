/*
 * Answers kernel ids; the thread id is fetched once per thread.
 */
#include "platform/win/threads.h"

#include <unistd.h>

DWORD GetCurrentThreadId()
{
    thread_local const DWORD id = static_cast<DWORD>(::gettid());
    return id;
}

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }
