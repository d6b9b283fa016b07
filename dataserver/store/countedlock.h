#pragma once
// CCountedLock: the nestable lock of the record store's files and lists and of the list-item
// proxies. The thread that holds it may take it again; it counts the nesting and carries one word
// that belongs to the outermost holder: a nested holder can read what the outermost one declared
// (the list-item proxies use bit 0 to hold back notifications made while a consumer holds the
// list, and bit 1 to make a record added meanwhile the current one).
//
// Usage:
//     CCountedLockGuard hold(lock);           // or lock.Lock() ... lock.Unlock()
//     assert(lock.IsHeldByCurrentThread());    // where a function says "requires the lock"
//
// Threads: any thread; the count and the word are touched only by the holder.
#include "dataserver/datanexus_api.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>

class DATANEXUS_API CCountedLock {
public:
    CCountedLock() = default;
    CCountedLock(const CCountedLock&) = delete;
    CCountedLock& operator=(const CCountedLock&) = delete;

    // Enters and raises the count; the outermost entry (count was 0) clears the word.
    void Lock();
    // Enters and raises the count. With a word: the outermost entry stores *word as the lock's
    // word; a nested entry copies the lock's word into *word. Answers 1.
    int LockWithWord(std::uint32_t* word);
    // Lowers the count, then leaves.
    void Unlock();
    // Takes the lock only when that needs no wait; true when held then.
    bool TryLock();

    // The nesting count and the word (meaningful to the holder only).
    int Count() const { return m_count; }
    std::uint32_t Word() const { return m_word; }
    bool IsHeldByCurrentThread() const
    {
        return m_owner.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    std::recursive_mutex m_mutex;
    std::atomic<std::thread::id> m_owner{};
    int m_count = 0;
    std::uint32_t m_word = 0;
};

// Holds a CCountedLock for its life.
class CCountedLockGuard {
public:
    explicit CCountedLockGuard(CCountedLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CCountedLockGuard() { m_lock.Unlock(); }
    CCountedLockGuard(const CCountedLockGuard&) = delete;
    CCountedLockGuard& operator=(const CCountedLockGuard&) = delete;

private:
    CCountedLock& m_lock;
};
