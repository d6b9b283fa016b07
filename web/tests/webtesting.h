#pragma once
// Helpers of the web server's tests: the application object, folders of a test, a web server
// (StartUp) running on a device thread of its own, a plain blocking HTTP client on loopback that
// sees the bytes as they are, and outside programs (curl, python3, openssl).
#include "core/plugin/tests/pagerecorder.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"
#include "web/startup.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>
#include <QTcpServer>
#include <QTcpSocket>
#include "web/http/httprequest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace webtesting {

QCoreApplication& application();

// The bytes of a literal, NUL bytes inside it too (its closing NUL left out): no count to keep.
template <std::size_t N>
QByteArray literalBytes(const char (&text)[N])
{
    return QByteArray(text, int(N) - 1);
}

// A file with its folders; the text as UTF-8.
void writeFile(const QString& path, const QByteArray& content);
QByteArray readFile(const QString& path);
// A fresh folder below the test's private folder.
QString freshFolder(const QString& name);

// An application web folder and a project web folder for a test: app/ holds "web.json" with
// `webJson`, www/index.html ("app index"), www/manual.html, www/sub/index.html, www/img/logo.png,
// www/UPPER.PNG, views/settings.html and the theme "css/themes/dark/site.css"; prj/ is empty
// unless the test fills it.
struct Folders {
    QString root;
    QString app; // ends with "/"
    QString prj; // ends with "/"
    explicit Folders(const QByteArray& webJson);
};

// "web.json" for a server on `port` (0: any free port is taken by the test) with these handlers,
// listening on loopback unless `host` says otherwise ("*": every address).
QByteArray webJson(int port, const QByteArray& handlers = "[]", const QByteArray& extra = QByteArray(),
                   const QByteArray& host = "127.0.0.1");

// A web server on a thread of its own, as the device runs it.
class Server {
public:
    Server();
    ~Server();
    // Builds the start-up object with a recorded trace page, sets the folders and runs the start
    // sequence; true when it listens.
    bool start(const Folders& folders);
    void stop();
    StartUp* startUp() const { return m_startUp; }
    int port() const;
    // Runs `work` on the server's thread and waits for it.
    void onThread(const std::function<void()>& work);

private:
    QThread m_thread;
    QObject* m_context = nullptr;
    StartUp* m_startUp = nullptr;
    ulvo::ITracePage* m_page = nullptr;
};

// A free TCP port on loopback.
int freePort();
// The queue length of the loopback listener on `port` as ss (iproute2) shows it; -1 when ss shows
// none.
int listenQueueOf(int port);
// The system's limit of a listen queue (net.core.somaxconn); -1 when it cannot be read.
int systemListenQueueLimit();

// One HTTP answer as it came.
struct Reply {
    int status = 0;
    QByteArray statusLine;
    QByteArray head;           // status line and headers as sent
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;           // de-chunked
    bool chunked = false;
    QByteArray header(const QByteArray& name) const;
    bool hasHeader(const QByteArray& name) const;
};

// A blocking client socket (plain POSIX) to loopback or from a chosen source address.
class RawClient {
public:
    explicit RawClient(int port, const char* host = "127.0.0.1", const char* source = nullptr);
    ~RawClient();
    bool connected() const { return m_fd >= 0; }
    bool send(const QByteArray& bytes);
    // Reads one answer (head, then Content-Length, chunks or up to the close); false on time-out.
    bool readReply(Reply& reply, int timeoutMs = 10000);
    // Everything until the server closes; false on time-out.
    bool readToClose(QByteArray& all, int timeoutMs = 10000);
    // Whether the server has closed (reads nothing more within the time).
    bool closedWithin(int timeoutMs);
    void close();

private:
    bool fill(int timeoutMs);
    int m_fd = -1;
    QByteArray m_buffer;
    bool m_eof = false;
};

// A connected pair of sockets on loopback, in the calling thread: a response writes on `server`,
// the test reads what was sent from `client`.
struct SocketPair {
    SocketPair();
    QByteArray sent();
    QTcpServer listener;
    QTcpSocket client;
    QTcpSocket* server = nullptr;
};

// A complete request parsed from `bytes`, as from the peer `peer`.
std::unique_ptr<HttpRequest> parsed(const QByteArray& bytes, const QHostAddress& peer = QHostAddress::LocalHost);

// One request on a fresh connection, from the loopback address `source` (127.0.0.1 when null).
// The server lets one address hold half its pool: a test that loads the server from one address
// sends what it checks from another (127.0.0.2).
Reply request(int port, const QByteArray& method, const QByteArray& path, const QByteArray& headers = QByteArray(),
              const QByteArray& body = QByteArray(), const char* source = nullptr);

// A multipart form of files: each (key, content) as a part named by the key, or, with
// `fileFieldName`, as a part of that name whose file name is the key. Adds its Content-Type line
// to `headers`.
QByteArray multipartBody(const QList<QPair<QByteArray, QByteArray>>& files, QByteArray& headers,
                         const QByteArray& fileFieldName = QByteArray());

// Runs a program; its exit code (-1 when it did not finish in time) and its output.
int run(const QString& program, const QStringList& arguments, QByteArray* out = nullptr, int timeoutMs = 60000,
        const QByteArray& input = QByteArray());

// Runs headless Chromium in a network namespace of its own (tests/support/isolated-chromium), so
// that it reaches only the loopback ports `reach` of this machine, seen inside at 127.0.0.1 (and
// localhost). As run(); where no namespace can be made the wrapper says so and exits non-zero.
int runChromium(const QList<int>& reach, const QStringList& arguments, QByteArray* out = nullptr,
                int timeoutMs = 120000);

} // namespace webtesting
