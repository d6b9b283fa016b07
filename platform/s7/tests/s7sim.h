#pragma once
// The simulated S7 H pair (s7_sim.py) as a child process of a test: its two loopback addresses,
// its request lines and its commands (testsupport::LinePeer). Each pair gets addresses of its own
// in 127/8, made from the process id and a counter, so that test programs running side by side
// never meet on port 102.
#include "tests/support/linepeer.h"

#include <unistd.h>

namespace s7sim {

using testsupport::waitUntil;

// Two fresh addresses (rack 0, rack 1) for a pair.
inline QStringList freshAddresses()
{
    static int next = 0;
    const int k = next++ % 120;
    const unsigned pid = static_cast<unsigned>(::getpid());
    const QString base = QStringLiteral("127.%1.%2.").arg((pid >> 8) & 0xFF).arg(pid & 0xFF);
    return {base + QString::number(2 + 2 * k), base + QString::number(3 + 2 * k)};
}

class Pair : public testsupport::LinePeer {
public:
    explicit Pair(const QStringList& addresses = freshAddresses()) : address(addresses) { start(); }

    // The whole pair dies at once with kill() (SIGKILL); start() brings it back on its addresses.
    void start()
    {
        ready = LinePeer::start(QString::fromUtf8(S7_SIM_SCRIPT), {address[0], address[1]})
                && waitUntil([&] { return all().contains(QStringLiteral("ready")); });
    }

    QStringList address;
    bool ready = false;
};

} // namespace s7sim
