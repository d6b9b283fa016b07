#pragma once
// Peers of the channel tests: a socket.io client 2 run by node (installed once per build by
// node/setup.sh) driven line by line, and a raw websocket client that sees every frame as sent.
#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTcpSocket>

#include <functional>

namespace channeltesting {

// Whether node and npm exist; the reason when not.
bool nodeAvailable(QString* why);
// Installs socket.io-client 2 below the build folder when it is not there; the modules folder.
QString peerModules();

class NodePeer {
public:
    NodePeer();
    ~NodePeer();
    bool started() const { return m_process.state() == QProcess::Running; }
    // The client of the namespace URL with these extra handshake headers.
    void connect(const QString& url, const QJsonObject& headers = QJsonObject(), const QJsonObject& options = QJsonObject());
    void emitEvent(const QString& event, const QJsonObject& argument);
    // The same with any JSON value as the argument (a bare text, a number).
    void emitValue(const QString& event, const QJsonValue& argument);
    // A counting client (node/peer.js "load"): subscribes the values of every gid, pings every
    // `pingMs`, and reports "subscribed" and a "tally" a second instead of each event.
    void load(const QString& url, const QJsonArray& gids, double posts, int pingMs);
    void close();
    // Waits for the first received event (from `from` on) that `match` accepts; its index or -1.
    int waitFor(const std::function<bool(const QJsonObject&)>& match, int from = 0, int timeoutMs = 30000);
    int waitForEvent(const QString& name, int from = 0, int timeoutMs = 30000);
    // Every event received so far, in order ({"ev": name, "data": ...}).
    QList<QJsonObject> events();
    QJsonObject event(int index) { return events().value(index); }

private:
    void send(const QJsonObject& command);
    void readLines();
    QProcess m_process;
    QByteArray m_buffer;
    QList<QJsonObject> m_events;
};

// A websocket client that speaks frames by hand.
class RawSocket {
public:
    struct Frame {
        int opcode = -1; // -1: none (closed or timed out)
        QByteArray payload;
    };
    // Connects and sends the handshake for `target` with `extraHeaders` (each line ending in \r\n;
    // a "Host" among them replaces the loopback one); the status code of the answer (101 when
    // upgraded), 0 when none came.
    int open(int port, const QByteArray& extraHeaders = QByteArray(),
             const QByteArray& target = "/socket.io/?EIO=3&transport=websocket");
    // The kernel's receive buffer of the next open(), set before it connects (so the window the
    // server sees is small too); 0 leaves the system's. A client that reads nothing then backs the
    // server up after a few kilobytes instead of the megabytes loopback buffers take.
    void setReceiveBuffer(int bytes) { m_receiveBuffer = bytes; }
    QByteArray answerHead() const { return m_head; }
    // One frame from the client, masked unless told otherwise.
    void sendFrame(int opcode, const QByteArray& payload, bool masked = true, bool fin = true, int rsv = 0);
    void sendRaw(const QByteArray& bytes);
    // From now on sending does not read what came meanwhile (as waiting for the bytes to be
    // written does): a client that reads nothing at all.
    void stopReading() { m_readWhileSending = false; }
    void close() { m_socket.abort(); }
    Frame readFrame(int timeoutMs = 10000);
    // Reads frames until a text frame; its text (empty when none came).
    QByteArray readText(int timeoutMs = 10000);
    // Reads until the server closes; the close code it sent (0 when it sent no close frame, -1
    // when it did not close within the time).
    int waitClosed(int timeoutMs = 20000);

private:
    bool fill(int size, int timeoutMs);
    QTcpSocket m_socket;
    QByteArray m_buffer;
    QByteArray m_head;
    bool m_readWhileSending = true;
    int m_receiveBuffer = 0;
};

} // namespace channeltesting
