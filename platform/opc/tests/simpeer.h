#pragma once
// The simulated OPC host (opc_sim.py) as a child process of a test: its port, its request lines
// and its commands (testsupport::LinePeer), so a test on a Qt thread keeps serving its events
// while it waits.
#include "tests/support/linepeer.h"

namespace opcsim {

using testsupport::waitUntil;

class Server : public testsupport::LinePeer {
public:
    // On `address` and `fixedPort` when given (a server restarted where the clients look for it).
    // Quiet: no request lines (for callers that do not read while they wait).
    explicit Server(quint16 fixedPort = 0, const QString& address = QStringLiteral("127.0.0.1"), bool quiet = false)
    {
        QStringList arguments{address, QString::number(fixedPort)};
        if (quiet)
            arguments << QStringLiteral("quiet");
        if (start(QString::fromUtf8(OPC_SIM_SCRIPT), arguments))
            port = line(QStringLiteral("port ")).mid(5).toUShort();
    }
    bool has(const QString& text) { return all().contains(text); }

    quint16 port = 0;
};

} // namespace opcsim
