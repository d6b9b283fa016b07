#pragma once
// What the web server's benchmarks share: a free loopback port, writing a file with its folders,
// and the web server (StartUp) on a thread of its own, as the device runs it.
#include "tests/support/freeport.h"
#include "web/startup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QThread>

namespace webbench {

using testsupport::freePort;

inline void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(content);
}

// The server of the application folder `root`/app/ and the project folder `root`/prj/.
class OurServer {
public:
    // True when it listens.
    bool start(const QString& root)
    {
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        bool ok = false;
        QMetaObject::invokeMethod(
            m_context,
            [&] {
                m_startUp = new StartUp(nullptr);
                m_startUp->setFolders(root + QStringLiteral("/app/"), root + QStringLiteral("/prj/"));
                m_startUp->readConfig();
                ok = m_startUp->boundPort() != 0;
            },
            Qt::BlockingQueuedConnection);
        return ok;
    }
    ~OurServer()
    {
        if (m_context)
            QMetaObject::invokeMethod(
                m_context,
                [&] {
                    if (m_startUp) {
                        m_startUp->stop();
                        delete m_startUp;
                    }
                },
                Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

private:
    QThread m_thread;
    QObject* m_context = nullptr;
    StartUp* m_startUp = nullptr;
};

} // namespace webbench
