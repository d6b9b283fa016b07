/*
 * Gives the web tests a server to talk to and ways to talk to it. Folders lays out a small web
 * site, Server runs the real start-up on a thread of its own, and RawClient sends plain bytes over
 * a socket and cuts replies out of what comes back; request() wraps that for a single exchange.
 * The start-up object is made, asked for its port and deleted on the server's thread, through
 * onThread(), which blocks the caller until the work is done. Other helpers feed the parser
 * without a network or run outside programs.
 */
#include "web/tests/webtesting.h"

#include "tests/support/freeport.h"

#include "tracing/tracer.h"
#include "web/http/httplistener.h"

#include <QBuffer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>

#include <condition_variable>
#include <mutex>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace webtesting {

QCoreApplication& application()
{
    if (QCoreApplication* existing = QCoreApplication::instance())
        return *existing;
    // QCoreApplication keeps a reference to argc and uses argv during its whole life, so these are
    // static like the application itself.
    static int argc = 1;
    static char name[] = "web_tests";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(content);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString freshFolder(const QString& name)
{
    const QString path = QString::fromStdString(testenv::root()) + QLatin1Char('/') + name;
    QDir(path).removeRecursively();
    QDir().mkpath(path);
    return path;
}

Folders::Folders(const QByteArray& webJson)
{
    // Every Folders uses this same path and freshFolder() wipes it, so making a second one takes
    // away the files of the first.
    root = freshFolder(QStringLiteral("webroot"));
    app = root + QStringLiteral("/app/");
    prj = root + QStringLiteral("/prj/");
    QDir().mkpath(app);
    QDir().mkpath(prj);
    writeFile(app + "web.json", webJson);
    writeFile(app + "www/index.html", "app index");
    writeFile(app + "www/manual.html", "app manual");
    writeFile(app + "www/sub/index.html", "sub index");
    writeFile(app + "www/img/logo.png", QByteArray(4096, 'p'));
    writeFile(app + "www/UPPER.PNG", "upper");
    writeFile(app + "views/settings.html", "<html><head><title>Settings</title></head><body>settings</body></html>");
    writeFile(app + "www/css/themes/dark/site.css", "body{}");
}

// The parts are pasted in unescaped: handlers has to be a complete JSON value, and extra, unless
// empty, starts with its own comma because it follows the title.
QByteArray webJson(int port, const QByteArray& handlers, const QByteArray& extra, const QByteArray& host)
{
    return "{\"serverHttp\":{\"host\":\"" + host + "\",\"port\":" + QByteArray::number(port) + ",\"title\":\"Test title\"" +
           extra + ",\"handlers\":" + handlers + "}}";
}

int freePort() { return testsupport::freePort(); }

Server::Server()
{
    m_thread.setObjectName(QStringLiteral("HttpGate_Thread"));
    m_context = new QObject;
    m_context->moveToThread(&m_thread);
    m_thread.start();
}

Server::~Server()
{
    // Stopping hands work to the thread's event loop, so it has to come before quit(); afterwards
    // the work would not run and the caller would wait forever.
    stop();
    m_thread.quit();
    m_thread.wait();
    delete m_context; // its thread has ended
}

// Must not be called from the server's own thread: the queued call could only start after the wait
// that needs it, a deadlock.
void Server::onThread(const std::function<void()>& work)
{
    // The hand-over in both directions goes through a std::mutex: the thread sanitizer sees the
    // order it gives (it cannot see that of Qt's event queue or of a QSemaphore, both inside
    // Qt's uninstrumented library), so what the caller wrote before is ordered before `work`,
    // and what `work` wrote is ordered before the return, the destruction of `work` included.
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    std::unique_lock<std::mutex> lock(mutex);
    QMetaObject::invokeMethod(
        m_context,
        [&] {
            // Waits until the caller sleeps in wait() below, which releases the lock.
            std::lock_guard<std::mutex> held(mutex);
            work();
            finished = true;
            // Notified while the lock is held: the caller cannot leave wait() and destroy cv
            // before this call has returned.
            cv.notify_one();
        },
        Qt::QueuedConnection);
    cv.wait(lock, [&] { return finished; });
}

bool Server::start(const Folders& folders)
{
    m_page = ulvo::Tracer::createRootPage(500, QStringLiteral("device: HttpGate"), nullptr);
    bool listening = false;
    onThread([&] {
        // Made on the server's thread, so that the Qt objects it creates belong to that thread and
        // get their events there.
        m_startUp = new StartUp(m_page);
        m_startUp->setFolders(folders.app, folders.prj);
        m_startUp->readConfig();
        listening = m_startUp->boundPort() != 0;
    });
    return listening;
}

void Server::stop()
{
    // The destructor calls stop() too, so a second call has to do nothing; a null m_startUp marks
    // that.
    if (!m_startUp)
        return;
    onThread([&] {
        m_startUp->stop();
        delete m_startUp;
        m_startUp = nullptr;
    });
    if (m_page)
        m_page->release();
    m_page = nullptr;
}

int Server::port() const
{
    int port = 0;
    const_cast<Server*>(this)->onThread([&] { port = m_startUp ? m_startUp->boundPort() : 0; });
    return port;
}

// ---- replies

QByteArray Reply::header(const QByteArray& name) const
{
    // The first match wins, and a missing header gives the same empty bytes as one without a
    // value; hasHeader() tells the two apart.
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return h.second;
    return QByteArray();
}

bool Reply::hasHeader(const QByteArray& name) const
{
    for (const auto& h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

RawClient::RawClient(int port, const char* host, const char* source)
{
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Binding first lets a test appear to come from another local address; the port stays 0, so
    // the system picks one.
    if (source) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &local.sin_addr);
        if (::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(m_fd);
            m_fd = -1;
            return;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(quint16(port));
    ::inet_pton(AF_INET, host, &address.sin_addr);
    if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

RawClient::~RawClient() { close(); }

void RawClient::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

bool RawClient::send(const QByteArray& bytes)
{
    const char* at = bytes.constData();
    qint64 left = bytes.size();
    while (left > 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error; without it SIGPIPE
        // would end the test program. One call may take only part of the bytes, hence the loop.
        const ssize_t n = ::send(m_fd, at, size_t(left), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += n;
        left -= n;
    }
    return true;
}

// False can mean no data in time, an ended connection or none at all; m_eof marks the end, and a
// receive error counts as the end too.
bool RawClient::fill(int timeoutMs)
{
    if (m_eof || m_fd < 0)
        return false;
    pollfd p{m_fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0)
        return false;
    char buffer[65536];
    const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_buffer.append(buffer, int(n));
    return true;
}

// Takes one reply off the front of m_buffer and leaves what follows for the next call, so replies
// sent back to back on one connection can be read in turn. One deadline covers the whole reply. On
// false the status and headers may already be filled.
bool RawClient::readReply(Reply& reply, int timeoutMs)
{
    reply = Reply();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    const auto left = [&] {
        // At least 1 ms: poll() takes a negative time as no limit and could block for good once
        // the deadline has passed.
        return int(std::max<long long>(
            1, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count()));
    };
    while (m_buffer.indexOf("\r\n\r\n") < 0)
        if (!fill(left()) || std::chrono::steady_clock::now() > deadline)
            if (m_buffer.indexOf("\r\n\r\n") < 0)
                return false;
    const int end = m_buffer.indexOf("\r\n\r\n");
    // For "HTTP/1.1 200 OK\r\nA: b\r\n\r\n" end is 21: head keeps 23 bytes, with the line end of
    // the last header, and 25 leave the buffer.
    reply.head = m_buffer.left(end + 2);
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> lines = reply.head.split('\n');
    reply.statusLine = lines.value(0).trimmed();
    reply.status = reply.statusLine.split(' ').value(1).toInt();
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        if (colon > 0)
            reply.headers.append({line.left(colon), line.mid(colon + 1).trimmed()});
    }
    if (reply.hasHeader("Content-Length")) {
        const int length = reply.header("Content-Length").toInt();
        while (m_buffer.size() < length)
            if (!fill(left()))
                return false;
        reply.body = m_buffer.left(length);
        m_buffer.remove(0, length);
        return true;
    }
    if (reply.header("Transfer-Encoding") == "chunked") {
        reply.chunked = true;
        for (;;) {
            while (m_buffer.indexOf("\r\n") < 0)
                if (!fill(left()))
                    return false;
            const int lineEnd = m_buffer.indexOf("\r\n");
            // The size is in hex, and the data has a line end of its own. For "5\r\nhello\r\n"
            // lineEnd is 1, so 1 + 2 + 5 + 2 = 10 bytes are needed. The closing chunk of size 0 is
            // removed in the same way, which leaves the buffer at the next reply.
            const int size = m_buffer.left(lineEnd).toInt(nullptr, 16);
            while (m_buffer.size() < lineEnd + 2 + size + 2)
                if (!fill(left()))
                    return false;
            reply.body.append(m_buffer.mid(lineEnd + 2, size));
            m_buffer.remove(0, lineEnd + 2 + size + 2);
            if (size == 0)
                return true;
        }
    }
    // With neither a length nor chunks the body ends where the connection does, so a connection
    // still open at the deadline gives false.
    while (fill(left())) {
    }
    reply.body = m_buffer;
    m_buffer.clear();
    return m_eof;
}

bool RawClient::readToClose(QByteArray& all, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_eof && std::chrono::steady_clock::now() < deadline)
        fill(50);
    all = m_buffer;
    m_buffer.clear();
    return m_eof;
}

bool RawClient::closedWithin(int timeoutMs)
{
    QByteArray ignored;
    return readToClose(ignored, timeoutMs);
}

Reply request(int port, const QByteArray& method, const QByteArray& path, const QByteArray& headers,
              const QByteArray& body, const char* source)
{
    RawClient client(port, "127.0.0.1", source);
    QByteArray text = method + ' ' + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\n" + headers;
    if (!body.isEmpty())
        text += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    text += "\r\n" + body;
    Reply reply;
    client.send(text);
    client.readReply(reply);
    return reply;
}

SocketPair::SocketPair()
{
    application();
    listener.listen(QHostAddress::LocalHost, 0);
    client.connectToHost(QHostAddress::LocalHost, listener.serverPort());
    listener.waitForNewConnection(5000);
    server = listener.nextPendingConnection();
    client.waitForConnected(5000);
}

QByteArray SocketPair::sent()
{
    server->flush();
    server->waitForBytesWritten(1000);
    QByteArray all;
    // The answer counts as finished after 200 ms without new bytes, or once the connection has
    // ended.
    while (client.waitForReadyRead(200))
        all += client.readAll();
    return all;
}

std::unique_ptr<HttpRequest> parsed(const QByteArray& bytes, const QHostAddress& peer)
{
    application();
    auto request = std::make_unique<HttpRequest>();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    // Running out of bytes also ends the loop, so a cut-off request can come back neither Complete
    // nor Aborted.
    while (request->getStatus() != HttpRequest::Complete && request->getStatus() != HttpRequest::Aborted &&
           buffer.bytesAvailable() > 0)
        request->readFromDevice(&buffer, peer);
    return request;
}

// The first of each pair is the field name if fileFieldName is empty, with the fixed file name
// x.bin; otherwise it is the file name, and all parts share that field. The boundary must not
// occur in the contents. The line added to headers has to go out with the body, or the receiver
// does not know the boundary.
QByteArray multipartBody(const QList<QPair<QByteArray, QByteArray>>& files, QByteArray& headers,
                         const QByteArray& fileFieldName)
{
    const QByteArray boundary = "----ulvoboundary7f3a";
    QByteArray body;
    for (const auto& file : files) {
        body += "--" + boundary + "\r\n";
        if (fileFieldName.isEmpty())
            body += "Content-Disposition: form-data; name=\"" + file.first + "\"; filename=\"x.bin\"\r\n";
        else
            body += "Content-Disposition: form-data; name=\"" + fileFieldName + "\"; filename=\"" + file.first + "\"\r\n";
        body += "Content-Type: application/octet-stream\r\n\r\n" + file.second + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    headers += "Content-Type: multipart/form-data; boundary=" + boundary + "\r\n";
    return body;
}

// -1 stands for a program that did not start, ran out of time or crashed; in the first two cases
// out is left untouched.
int run(const QString& program, const QStringList& arguments, QByteArray* out, int timeoutMs, const QByteArray& input)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForStarted(10000))
        return -1;
    if (!input.isEmpty())
        process.write(input);
    // A program that reads its input to the end would otherwise wait for more until the timeout.
    process.closeWriteChannel();
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return -1;
    }
    if (out)
        *out = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int runChromium(const QList<int>& reach, const QStringList& arguments, QByteArray* out, int timeoutMs)
{
    QStringList wrapped;
    for (const int port : reach)
        wrapped << QStringLiteral("--reach") << QString::number(port);
    // The lone -- ends the wrapper's own options: ports 8080 and 8081 give --reach 8080 --reach
    // 8081 -- and then the browser's arguments.
    wrapped << QStringLiteral("--") << arguments;
    return run(QString::fromUtf8(ULVO_ISOLATED_CHROMIUM), wrapped, out, timeoutMs);
}

int listenQueueOf(int port)
{
    QProcess ss;
    ss.start(QStringLiteral("ss"), {QStringLiteral("-Hltn"), QStringLiteral("sport = :%1").arg(port)});
    if (!ss.waitForFinished(60000))
        return -1;
    // "LISTEN <waiting> <queue length> <address> <peer>"
    const QList<QByteArray> fields = ss.readAllStandardOutput().simplified().split(' ');
    // -H leaves the heading out, so the first word is LISTEN unless nothing listens on the port.
    // An answer starting "LISTEN 0 50" gives 50.
    if (fields.size() < 3 || fields.at(0) != QByteArray("LISTEN"))
        return -1;
    return fields.at(2).toInt();
}

// Linux cuts the queue length given to listen() down to this value, so listenQueueOf() cannot show
// a larger one; -1 means the limit could not be read.
int systemListenQueueLimit()
{
    QFile limitFile(QStringLiteral("/proc/sys/net/core/somaxconn"));
    if (!limitFile.open(QIODevice::ReadOnly))
        return -1;
    const int limit = limitFile.readAll().trimmed().toInt();
    return limit > 0 ? limit : -1;
}

} // namespace webtesting
