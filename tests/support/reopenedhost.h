#pragma once
// Starting a host again and again after kills, in the tests that kill a station's host while it
// writes: a start right after a kill may find the data server's store not yet reopenable, and the
// host says so ("the data server did not start") and ends; a later start opens it.
#include "tests/support/demoproject.h"

#include <QProcess>
#include <QRegularExpression>

#include <functional>
#include <memory>

namespace demoproject {

// Starts a host with `start` (five starts at most) until its line after "loaded " matches
// `loaded`, into `found`; a start that loads nothing is killed. Answers the last start's host,
// with that start's other lines in `other` (no match in `found` when none loaded).
inline std::unique_ptr<QProcess> startUntilLoaded(const std::function<std::unique_ptr<QProcess>()>& start,
                                                  const QRegularExpression& loaded, QRegularExpressionMatch& found,
                                                  QByteArray& other)
{
    std::unique_ptr<QProcess> host;
    found = QRegularExpressionMatch();
    for (int attempt = 0; attempt < 5 && !found.hasMatch(); ++attempt) {
        other.clear();
        host = start();
        if (!host->waitForStarted(30000)) {
            other += "the host did not start: " + host->errorString().toUtf8() + '\n';
            return host;
        }
        found = loaded.match(nextLine(*host, "loaded ", &other));
        if (!found.hasMatch())
            killHost(*host);
        if (!other.contains("the data server did not start"))
            break;
    }
    return host;
}

} // namespace demoproject
