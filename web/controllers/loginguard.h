#pragma once
// LoginGuard: slows down password guessing at the web server's logins.
//
// Failed logins are counted per address and per account name (lowered; names that are no account
// count too, so that the answers do not tell which names exist). The first kFreeFailures failures
// in a row cost nothing; every further one makes the next attempt of that address, and of that
// name from anywhere, wait: 1 s, doubling with each failure, at most kMaxDelayMs. While an attempt
// must wait it is refused without its password being checked, so waiting is the only way on. A
// successful login clears both counts; a count without a failure for kForgetMs is forgotten. At
// most kMaxEntries counts are kept (the stalest go first), so a spray of addresses or names cannot
// fill the memory.
//
// The clock (milliseconds, monotonic) is a seam: tests set one of their own and move it, instead
// of measuring delays.
//
// Threads: every call from any thread (the connection threads, the channel's thread); one mutex
// guards the counts, and the clock is called under it.
#include "web/httpgate_api.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <functional>

class HTTPGATE_API LoginGuard {
public:
    using Clock = std::function<qint64()>;

    static constexpr int kFreeFailures = 3;
    static constexpr qint64 kFirstDelayMs = 1000;
    static constexpr qint64 kMaxDelayMs = 60000;
    static constexpr qint64 kForgetMs = 15 * 60 * 1000;
    static constexpr int kMaxEntries = 10000;

    // A guard on the monotonic clock of the process.
    LoginGuard();

    // Until when (clock time) an attempt of `user` from `address` is refused unchecked; 0 when it
    // may be checked now.
    qint64 refusedUntil(const QHostAddress& address, const QString& user) const;
    // Counts a failed login; the clock time until which the next attempt of this address or name
    // is refused (0: the next one may come at once).
    qint64 failed(const QHostAddress& address, const QString& user);
    // A login succeeded: the counts of the address and the name end.
    void succeeded(const QHostAddress& address, const QString& user);

    // The wait after the n-th failure in a row.
    static qint64 delayAfter(int failures);
    void setClock(Clock clock);
    qint64 now() const;
    int entryCount() const;

private:
    struct Entry {
        int failures = 0;
        qint64 last = 0;  // clock time of the last failure
        qint64 until = 0; // refused before this clock time
    };
    static QString addressKey(const QHostAddress& address);
    static QString userKey(const QString& user);
    qint64 untilLocked(const QString& key, qint64 now) const;
    void countLocked(const QString& key, qint64 now);
    void pruneLocked(qint64 now);

    Clock m_clock;
    QHash<QString, Entry> m_entries;
    mutable QMutex m_lock;
};
