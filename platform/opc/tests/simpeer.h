#pragma once
// The simulated OPC host (opc_sim.py) as a child process of a test: its port, its request lines
// and its commands. Lines are collected while the caller waits, so a test on a Qt thread keeps
// serving its events (pump) while it waits.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <thread>

namespace opcsim {

inline bool waitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(60))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

class Server {
public:
    // On `address` and `fixedPort` when given (a server restarted where the clients look for it).
    // Quiet: no request lines (for callers that do not read while they wait).
    explicit Server(quint16 fixedPort = 0, const QString& address = QStringLiteral("127.0.0.1"), bool quiet = false)
    {
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{QStringLiteral(OPC_SIM_SCRIPT), address, QString::number(fixedPort)};
        if (quiet)
            arguments << QStringLiteral("quiet");
        m_p.start(QStringLiteral("/usr/bin/python3"), arguments);
        if (m_p.waitForStarted(30000))
            port = line(QStringLiteral("port ")).mid(5).toUShort();
    }
    ~Server() { kill(); }
    qint64 pid() const { return m_p.processId(); }
    void kill()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    // Every line so far.
    QStringList all()
    {
        m_p.waitForReadyRead(1);
        while (m_p.canReadLine())
            m_lines << QString::fromUtf8(m_p.readLine()).trimmed();
        return m_lines;
    }
    // The first line starting with `prefix`, waiting for it; empty when none came.
    QString line(const QString& prefix)
    {
        QString found;
        waitUntil([&] {
            for (const QString& l : all())
                if (l.startsWith(prefix)) {
                    found = l;
                    return true;
                }
            return false;
        });
        return found;
    }
    bool has(const QString& text) { return all().contains(text); }
    // Sends a command and waits for its acknowledgement.
    void command(const QString& text)
    {
        const int before = all().count(QStringLiteral("ok ") + text.section(QLatin1Char(' '), 0, 0));
        m_p.write((text + QLatin1Char('\n')).toUtf8());
        m_p.waitForBytesWritten(10000);
        const QString ack = QStringLiteral("ok ") + text.section(QLatin1Char(' '), 0, 0);
        waitUntil([&] { return all().count(ack) > before; });
    }

    quint16 port = 0;

private:
    QProcess m_p;
    QStringList m_lines;
};

} // namespace opcsim
