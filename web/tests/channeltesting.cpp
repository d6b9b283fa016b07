#include "web/tests/channeltesting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace channeltesting {

bool nodeAvailable(QString* why)
{
    for (const char* program : {"node", "npm"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            if (why)
                *why = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
            return false;
        }
    }
    return true;
}

QString peerModules()
{
    const QString dir = qEnvironmentVariable("ULVO_WEB_NODE_DIR");
    const QString setup = qEnvironmentVariable("ULVO_WEB_NODE_SETUP");
    if (!QFileInfo::exists(dir + QStringLiteral("/node_modules/socket.io-client/package.json"))) {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(QStringLiteral("/bin/sh"), {setup, dir});
        process.waitForFinished(600000);
    }
    return dir + QStringLiteral("/node_modules");
}

NodePeer::NodePeer()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PEER_MODULES"), peerModules());
    m_process.setProcessEnvironment(env);
    m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_process.start(QStringLiteral("node"), {qEnvironmentVariable("ULVO_WEB_NODE_PEER")});
    m_process.waitForStarted(30000);
}

NodePeer::~NodePeer()
{
    if (m_process.state() == QProcess::Running) {
        send(QJsonObject{{"op", "exit"}});
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(10000);
        }
    }
}

void NodePeer::send(const QJsonObject& command)
{
    m_process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    m_process.waitForBytesWritten(10000);
}

void NodePeer::connect(const QString& url, const QJsonObject& headers, const QJsonObject& options)
{
    send(QJsonObject{{"op", "connect"}, {"url", url}, {"headers", headers}, {"options", options}});
}

void NodePeer::emitEvent(const QString& event, const QJsonObject& argument)
{
    send(QJsonObject{{"op", "emit"}, {"event", event}, {"arg", argument}});
}

void NodePeer::emitValue(const QString& event, const QJsonValue& argument)
{
    send(QJsonObject{{"op", "emit"}, {"event", event}, {"arg", argument}});
}

void NodePeer::load(const QString& url, const QJsonArray& gids, double posts, int pingMs)
{
    send(QJsonObject{{"op", "load"}, {"url", url}, {"gids", gids}, {"posts", posts}, {"pingMs", pingMs}});
}

void NodePeer::close() { send(QJsonObject{{"op", "close"}}); }

void NodePeer::readLines()
{
    m_buffer += m_process.readAllStandardOutput();
    int newline;
    while ((newline = m_buffer.indexOf('\n')) >= 0) {
        m_events.append(QJsonDocument::fromJson(m_buffer.left(newline)).object());
        m_buffer.remove(0, newline + 1);
    }
}

QList<QJsonObject> NodePeer::events()
{
    // Without an event loop here the process's output is fetched only while waiting for it.
    while (m_process.waitForReadyRead(20))
        ;
    readLines();
    return m_events;
}

int NodePeer::waitFor(const std::function<bool(const QJsonObject&)>& match, int from, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readLines();
        for (int i = from; i < m_events.size(); ++i)
            if (match(m_events.at(i)))
                return i;
        if (deadline.hasExpired() || m_process.state() != QProcess::Running)
            return -1;
        m_process.waitForReadyRead(100);
    }
}

int NodePeer::waitForEvent(const QString& name, int from, int timeoutMs)
{
    return waitFor([&](const QJsonObject& e) { return e.value("ev").toString() == name; }, from, timeoutMs);
}

// ---- raw websocket

int RawSocket::open(int port, const QByteArray& extraHeaders, const QByteArray& target)
{
    if (m_receiveBuffer > 0) {
        // Qt applies socket options only once connected, too late for the window.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return 0;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &m_receiveBuffer, sizeof m_receiveBuffer) != 0 ||
            ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            !m_socket.setSocketDescriptor(fd)) {
            ::close(fd);
            return 0;
        }
    } else {
        m_socket.connectToHost(QStringLiteral("127.0.0.1"), quint16(port));
        if (!m_socket.waitForConnected(10000))
            return 0;
    }
    const bool ownHost = extraHeaders.startsWith("Host:") || extraHeaders.contains("\r\nHost:");
    m_socket.write("GET " + target + " HTTP/1.1\r\n" +
                   (ownHost ? QByteArray() : "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n") +
                   "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\n" +
                   extraHeaders + "\r\n");
    m_socket.waitForBytesWritten(10000);
    QDeadlineTimer deadline(10000);
    int end;
    while ((end = m_buffer.indexOf("\r\n\r\n")) < 0) {
        if (deadline.hasExpired())
            return 0;
        if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(200) &&
            m_socket.state() != QAbstractSocket::ConnectedState && m_socket.bytesAvailable() == 0)
            return 0;
        m_buffer += m_socket.readAll();
    }
    m_head = m_buffer.left(end);
    m_buffer.remove(0, end + 4);
    const QList<QByteArray> status = m_head.split(' ');
    return status.size() > 1 ? status.at(1).toInt() : 0;
}

void RawSocket::sendRaw(const QByteArray& bytes)
{
    m_socket.write(bytes);
    if (m_readWhileSending)
        m_socket.waitForBytesWritten(10000);
    else
        while (m_socket.bytesToWrite() > 0 && m_socket.flush()) {
        }
}

void RawSocket::sendFrame(int opcode, const QByteArray& payload, bool masked, bool fin, int rsv)
{
    QByteArray frame;
    frame.append(char((fin ? 0x80 : 0) | (rsv << 4) | opcode));
    const quint64 size = quint64(payload.size());
    const char mask = masked ? char(0x80) : 0;
    if (size < 126) {
        frame.append(char(mask | char(size)));
    } else if (size < 65536) {
        frame.append(char(mask | 126));
        char length[2];
        qToBigEndian<quint16>(quint16(size), length);
        frame.append(length, 2);
    } else {
        frame.append(char(mask | 127));
        char length[8];
        qToBigEndian<quint64>(size, length);
        frame.append(length, 8);
    }
    QByteArray body = payload;
    if (masked) {
        const quint32 key = QRandomGenerator::global()->generate();
        char keyBytes[4];
        qToBigEndian<quint32>(key, keyBytes);
        frame.append(keyBytes, 4);
        for (int i = 0; i < body.size(); ++i)
            body[i] = char(body[i] ^ keyBytes[i % 4]);
    }
    sendRaw(frame + body);
}

bool RawSocket::fill(int size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_buffer.size() < size) {
        if (m_socket.bytesAvailable() == 0) {
            if (deadline.hasExpired())
                return false;
            if (!m_socket.waitForReadyRead(100) && m_socket.state() != QAbstractSocket::ConnectedState &&
                m_socket.bytesAvailable() == 0)
                return false;
        }
        m_buffer += m_socket.readAll();
    }
    return true;
}

RawSocket::Frame RawSocket::readFrame(int timeoutMs)
{
    Frame frame;
    if (!fill(2, timeoutMs))
        return frame;
    const int opcode = quint8(m_buffer.at(0)) & 0x0F;
    quint64 size = quint8(m_buffer.at(1)) & 0x7F;
    int head = 2;
    if (size == 126) {
        if (!fill(4, timeoutMs))
            return frame;
        size = qFromBigEndian<quint16>(m_buffer.constData() + 2);
        head = 4;
    } else if (size == 127) {
        if (!fill(10, timeoutMs))
            return frame;
        size = qFromBigEndian<quint64>(m_buffer.constData() + 2);
        head = 10;
    }
    if (!fill(head + int(size), timeoutMs))
        return frame;
    frame.opcode = opcode;
    frame.payload = m_buffer.mid(head, int(size));
    m_buffer.remove(0, head + int(size));
    return frame;
}

QByteArray RawSocket::readText(int timeoutMs)
{
    for (;;) {
        const Frame frame = readFrame(timeoutMs);
        if (frame.opcode < 0 || frame.opcode == 8)
            return QByteArray();
        if (frame.opcode == 1)
            return frame.payload;
    }
}

int RawSocket::waitClosed(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    int code = 0;
    for (;;) {
        const Frame frame = readFrame(200);
        if (frame.opcode == 8) {
            code = frame.payload.size() >= 2 ? qFromBigEndian<quint16>(frame.payload.constData()) : 0;
            // Answer the close as a client does; the server then drops the connection.
            sendFrame(8, frame.payload.left(2));
        }
        if (frame.opcode < 0 && m_buffer.isEmpty() && m_socket.state() != QAbstractSocket::ConnectedState)
            return code;
        if (deadline.hasExpired())
            return -1;
    }
}

} // namespace channeltesting
