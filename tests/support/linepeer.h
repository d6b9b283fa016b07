#pragma once
// A stand-in peer that a test runs as a child process (a python3 script speaking on loopback):
// the lines it prints are collected while the caller waits, and the caller's Qt events keep being
// served meanwhile; a command is a line to its standard input, acknowledged by a line
// "ok <first word of the command>". The process is ended by its id (SIGKILL) when killed or
// destroyed. Qt Core only: usable where the message mailbox of pump.h is not linked.
#include <QCoreApplication>
#include <QProcess>
#include <QStringList>

#include <chrono>
#include <functional>
#include <thread>

namespace testsupport {

// `done` is asked every few ms, the calling thread's Qt events served in between, until it holds
// (true) or `limit` has passed (false).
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

class LinePeer {
public:
    LinePeer() { m_p.setProcessChannelMode(QProcess::ForwardedErrorChannel); }
    ~LinePeer() { kill(); }
    LinePeer(const LinePeer&) = delete;
    LinePeer& operator=(const LinePeer&) = delete;

    // /usr/bin/python3 `script` `arguments`; the lines of a run before are forgotten.
    bool start(const QString& script, const QStringList& arguments)
    {
        m_lines.clear();
        m_p.start(QStringLiteral("/usr/bin/python3"), QStringList{script} + arguments);
        return m_p.waitForStarted(30000);
    }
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
    int count(const QString& prefix)
    {
        int n = 0;
        for (const QString& l : all())
            n += l.startsWith(prefix) ? 1 : 0;
        return n;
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
    // Sends a command and waits for its acknowledgement.
    bool command(const QString& text)
    {
        const QString ack = QStringLiteral("ok ") + text.section(QLatin1Char(' '), 0, 0);
        const int before = all().count(ack);
        m_p.write((text + QLatin1Char('\n')).toUtf8());
        m_p.waitForBytesWritten(10000);
        return waitUntil([&] { return all().count(ack) > before; });
    }

private:
    QProcess m_p;
    QStringList m_lines;
};

} // namespace testsupport
