/*
 * Keeps one table of failure counts in which an address and an account name are separate entries,
 * told apart by key prefixes. The refusal check reads both entries, failed raises both and
 * succeeded removes both, each under one hold of the mutex. Methods ending in Locked expect the
 * caller to hold it already. The mutex is not recursive, so a clock must not call back into the
 * guard.
 */
#include "web/controllers/loginguard.h"

#include "web/addressmatch.h"

#include <QElapsedTimer>

#include <algorithm>
#include <vector>

LoginGuard::LoginGuard()
{
    m_clock = [] {
        static const QElapsedTimer started = [] {
            QElapsedTimer timer;
            timer.start();
            return timer;
        }();
        // Never 0: 0 means "not refused".
        return started.elapsed() + 1;
    };
}

QString LoginGuard::addressKey(const QHostAddress& address)
{
    return QStringLiteral("a:") + webaddress::normalized(address).toString();
}

QString LoginGuard::userKey(const QString& user) { return QStringLiteral("u:") + user.toLower(); }

qint64 LoginGuard::delayAfter(int failures)
{
    if (failures <= kFreeFailures)
        return 0;
    // With 3 free failures the 4th gives 0 doublings and 1000 ms, the 9th gives 32000 ms, and the
    // 10th is cut from 64000 to 60000 ms.
    const int doublings = failures - kFreeFailures - 1;
    // Keeps the shift small however far the count grows.
    if (doublings >= 16)
        return kMaxDelayMs;
    return std::min(kFirstDelayMs << doublings, kMaxDelayMs);
}

void LoginGuard::setClock(Clock clock)
{
    QMutexLocker lock(&m_lock);
    m_clock = std::move(clock);
}

qint64 LoginGuard::now() const
{
    QMutexLocker lock(&m_lock);
    return m_clock();
}

int LoginGuard::entryCount() const
{
    QMutexLocker lock(&m_lock);
    return m_entries.size();
}

qint64 LoginGuard::untilLocked(const QString& key, qint64 now) const
{
    const auto it = m_entries.constFind(key);
    // At the very millisecond of `until` the attempt is allowed again.
    return it != m_entries.cend() && it->until > now ? it->until : 0;
}

qint64 LoginGuard::refusedUntil(const QHostAddress& address, const QString& user) const
{
    QMutexLocker lock(&m_lock);
    const qint64 current = m_clock();
    return std::max(untilLocked(addressKey(address), current), untilLocked(userKey(user), current));
}

void LoginGuard::countLocked(const QString& key, qint64 now)
{
    auto it = m_entries.find(key);
    if (it == m_entries.end()) {
        // Pruning comes before the insertion, as erasing afterwards could invalidate the new
        // iterator or drop the new entry.
        if (m_entries.size() >= kMaxEntries)
            pruneLocked(now);
        it = m_entries.insert(key, Entry());
    } else if (now - it->last > kForgetMs) {
        *it = Entry();
    }
    ++it->failures;
    it->last = now;
    const qint64 delay = delayAfter(it->failures);
    it->until = delay > 0 ? now + delay : 0;
}

void LoginGuard::pruneLocked(qint64 now)
{
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = now - it->last > kForgetMs ? m_entries.erase(it) : std::next(it);
    if (m_entries.size() < kMaxEntries)
        return;
    // Still full of live counts (a spray): the stalest tenth goes at once, so that the next
    // insertions do not each scan the whole table again.
    std::vector<qint64> lasts;
    lasts.reserve(size_t(m_entries.size()));
    for (const Entry& entry : qAsConst(m_entries))
        lasts.push_back(entry.last);
    // At 10000 entries cut is 1000, and entries tied with the threshold go too, so at least 1001
    // are removed.
    const size_t cut = lasts.size() / 10;
    std::nth_element(lasts.begin(), lasts.begin() + cut, lasts.end());
    const qint64 threshold = lasts[cut];
    for (auto it = m_entries.begin(); it != m_entries.end();)
        it = it->last <= threshold ? m_entries.erase(it) : std::next(it);
}

qint64 LoginGuard::failed(const QHostAddress& address, const QString& user)
{
    QMutexLocker lock(&m_lock);
    const qint64 current = m_clock();
    countLocked(addressKey(address), current);
    countLocked(userKey(user), current);
    // The longer of the two waits holds, so a fresh name does not escape the address's count.
    return std::max(untilLocked(addressKey(address), current), untilLocked(userKey(user), current));
}

void LoginGuard::succeeded(const QHostAddress& address, const QString& user)
{
    QMutexLocker lock(&m_lock);
    m_entries.remove(addressKey(address));
    m_entries.remove(userKey(user));
}
