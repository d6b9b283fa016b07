/*
 * Nesting is counted beside a recursive mutex; count, owner and word change only while it is held.
 */
#include "dataserver/store/countedlock.h"

void CCountedLock::Lock() { LockWithWord(nullptr); }

int CCountedLock::LockWithWord(std::uint32_t* word)
{
    m_mutex.lock();
    if (m_count++ == 0) {
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_word = word ? *word : 0;
    } else if (word) {
        *word = m_word;
    }
    return 1;
}

bool CCountedLock::TryLock()
{
    if (!m_mutex.try_lock())
        return false;
    // A nested try by the holder also succeeds, and leaves the outermost word alone.
    if (m_count++ == 0) {
        m_owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
        m_word = 0;
    }
    return true;
}

void CCountedLock::Unlock()
{
    // The owner is cleared before unlocking; done later, it could erase the next holder's id.
    if (--m_count == 0)
        m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
}
