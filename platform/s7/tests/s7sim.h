#pragma once
// The simulated S7 H pair (s7_sim.py) as a child process of a test: its two loopback addresses,
// its request lines and its commands. Each pair gets addresses of its own in 127/8, made from the
// process id and a counter, so that test programs running side by side never meet on port 102.
// Lines are collected while the caller waits, and the caller's Qt events keep being served.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace s7sim {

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

// Two fresh addresses (rack 0, rack 1) for a pair.
inline QStringList freshAddresses()
{
    static int next = 0;
    const int k = next++ % 120;
    const unsigned pid = static_cast<unsigned>(::getpid());
    const QString base = QStringLiteral("127.%1.%2.").arg((pid >> 8) & 0xFF).arg(pid & 0xFF);
    return {base + QString::number(2 + 2 * k), base + QString::number(3 + 2 * k)};
}

class Pair {
public:
    explicit Pair(const QStringList& addresses = freshAddresses()) : address(addresses) { start(); }
    ~Pair() { kill(); }

    void start()
    {
        m_lines.clear();
        m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(S7_SIM_SCRIPT), address[0], address[1]});
        ready = m_p.waitForStarted(30000) && waitUntil([&] { return all().contains(QStringLiteral("ready")); });
    }
    // The whole pair dies at once (SIGKILL).
    void kill()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(10000);
        }
    }
    QStringList all()
    {
        m_p.waitForReadyRead(1);
        while (m_p.canReadLine())
            m_lines << QString::fromUtf8(m_p.readLine()).trimmed();
        return m_lines;
    }
    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& l : all())
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Sends a command and waits for its acknowledgement.
    bool command(const QString& text)
    {
        const QString ack = QStringLiteral("ok ") + text.section(QLatin1Char(' '), 0, 0);
        const int before = all().count(ack);
        m_p.write((text + QLatin1Char('\n')).toUtf8());
        m_p.waitForBytesWritten(10000);
        return waitUntil([&] { return all().count(ack) > before; });
    }

    QStringList address;
    bool ready = false;

private:
    QProcess m_p;
    QStringList m_lines;
};

} // namespace s7sim
