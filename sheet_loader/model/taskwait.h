// Waiting, on a download's task thread, for a record the data server has just appended: the
// thread's lists learn of it only once the server's change notice has been served.
#pragma once

#include "platform/win/time.h"

#include <QElapsedTimer>

namespace sheetloader {

// Serves the thread's pending Qt events and mailbox messages once, so that the data server's
// change notices reach the lists this thread owns.
void pumpOnce();

// The record of `gid` as this thread sees it, looked up after each pump for about a second (null
// when it never shows); `misses` counts the pumps that did not find it yet.
template <class Record, class Gid>
Record awaitRecord(const Gid& gid, int& misses)
{
    QElapsedTimer timer;
    timer.start();
    const qint64 limit = win::scaled(1000);
    misses = 0;
    Record found;
    while (timer.elapsed() < limit) {
        pumpOnce();
        found = Record::find(gid);
        if (!found.isNull())
            break;
        ++misses;
    }
    return found;
}

} // namespace sheetloader
