#pragma once
// The simulated LTR server (ltr_sim.py) as a child process of a test: its port, its request lines
// and its commands (testsupport::LinePeer), so a test on a Qt thread keeps serving its events
// while it waits.
#include "tests/support/linepeer.h"

namespace ltrsim {

using testsupport::waitUntil;

class Server : public testsupport::LinePeer {
public:
    // On `fixedPort` when given (a server restarted where the clients look for it).
    explicit Server(quint16 fixedPort = 0)
    {
        QStringList arguments;
        if (fixedPort)
            arguments << QString::number(fixedPort);
        if (start(QString::fromUtf8(LTR_SIM_SCRIPT), arguments))
            port = line(QStringLiteral("port ")).mid(5).toUShort();
    }
    bool has(const QString& text) { return all().contains(text); }

    quint16 port = 0;
};

} // namespace ltrsim
