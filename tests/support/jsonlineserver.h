#pragma once
// A stand-in HTTP server run by python3 for a test: the script prints the port it listens on as
// its first line, then one JSON object a line for each request it has answered. The server is
// killed when the object goes.
//
//   testsupport::JsonLineServer server({QStringLiteral(UPLOAD_SERVER_PY)}, 200);
//   ... the code under test sends to 127.0.0.1:server.port() ...
//   EXPECT_EQ(server.requests().size(), 1);
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStringList>

namespace testsupport {

class JsonLineServer {
public:
    // `arguments`: the script and its arguments. `quietMs`: how long requests() waits for one
    // more line before it answers what it has.
    explicit JsonLineServer(const QStringList& arguments, int quietMs) : m_quietMs(quietMs)
    {
        m_process.setProgram(QStringLiteral("python3"));
        m_process.setArguments(arguments);
        m_process.start();
        if (!m_process.waitForStarted(60000))
            return;
        while (!m_process.canReadLine() && m_process.waitForReadyRead(60000)) {
        }
        m_port = m_process.readLine().trimmed().toInt();
    }
    ~JsonLineServer()
    {
        m_process.kill();
        m_process.waitForFinished(60000);
    }
    JsonLineServer(const JsonLineServer&) = delete;
    JsonLineServer& operator=(const JsonLineServer&) = delete;

    // 0 when the server did not start or said no port.
    int port() const { return m_port; }
    // The requests seen so far (each printed once it was answered).
    QList<QJsonObject> requests()
    {
        while (m_process.canReadLine() || m_process.waitForReadyRead(m_quietMs)) {
            const QByteArray line = m_process.readLine().trimmed();
            if (!line.isEmpty())
                m_requests << QJsonDocument::fromJson(line).object();
        }
        return m_requests;
    }

private:
    QProcess m_process;
    int m_quietMs;
    int m_port = 0;
    QList<QJsonObject> m_requests;
};

} // namespace testsupport
