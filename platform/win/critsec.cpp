/*
 * Builds critical sections on a recursive pthread mutex, with the holder's thread id and entry
 * count kept beside it. Entering takes the mutex first and then updates both. Leaving compares the
 * id with the caller's and does nothing for a thread that is not the holder.
 */
#include "platform/win/critsec.h"

#include "platform/win/threads.h"

#include <atomic>

namespace {

// The holder fields are read by threads that do not hold the section (to refuse a foreign
// Leave), so they are accessed atomically.
DWORD owner(const CRITICAL_SECTION* cs)
{
    // Relaxed order is enough: a thread compares the id only with its own, which no other thread
    // stores.
    return std::atomic_ref<DWORD>(const_cast<CRITICAL_SECTION*>(cs)->owningThread).load(std::memory_order_relaxed);
}
void setOwner(CRITICAL_SECTION* cs, DWORD tid)
{
    std::atomic_ref<DWORD>(cs->owningThread).store(tid, std::memory_order_relaxed);
}

void entered(CRITICAL_SECTION* cs)
{
    // Changed only with the mutex held, so the count can be a plain number.
    if (cs->recursionCount++ == 0)
        setOwner(cs, GetCurrentThreadId());
}

} // namespace

void InitializeCriticalSection(LPCRITICAL_SECTION cs)
{
    if (!cs)
        return;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // Lets the holder enter again without blocking on itself.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&cs->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    cs->owningThread = 0;
    cs->recursionCount = 0;
}

BOOL InitializeCriticalSectionAndSpinCount(LPCRITICAL_SECTION cs, DWORD)
{
    InitializeCriticalSection(cs);
    return TRUE;
}

void EnterCriticalSection(LPCRITICAL_SECTION cs)
{
    pthread_mutex_lock(&cs->mutex);
    entered(cs);
}

BOOL TryEnterCriticalSection(LPCRITICAL_SECTION cs)
{
    if (pthread_mutex_trylock(&cs->mutex) != 0)
        return FALSE;
    entered(cs);
    return TRUE;
}

void LeaveCriticalSection(LPCRITICAL_SECTION cs)
{
    if (owner(cs) != GetCurrentThreadId())
        return;
    // Cleared before the unlock; afterwards it could wipe the id of the next holder. After two
    // enters, the first leave only lowers the count to 1.
    if (--cs->recursionCount == 0)
        setOwner(cs, 0);
    pthread_mutex_unlock(&cs->mutex);
}

void DeleteCriticalSection(LPCRITICAL_SECTION cs)
{
    if (cs)
        pthread_mutex_destroy(&cs->mutex);
}
