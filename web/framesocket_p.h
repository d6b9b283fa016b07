#pragma once
// FrameGuardSocket: the socket that the websocket server and QWebSocket read from, standing in
// front of the client's real TCP connection. Every byte the client sends after its handshake
// passes a frame check first, because QWebSocket takes frames that a server must refuse:
//   - a frame without the client's mask, with reserved bits, or with a reserved opcode
//   - a control frame that is fragmented or longer than 125 bytes
//   - a continuation without a message begun, or a new message inside a fragmented one
//   - a frame or message longer than the channel's limit (close code 1009; the others 1002)
// A refused connection gets a close frame with the code and is closed; nothing of the refused
// frame reaches QWebSocket. Writes go straight to the real connection, whose unsent bytes are
// this socket's bytesToWrite.
//
// Bytes after the handshake are held back until the upgrade is done (release), so that the
// websocket server reads exactly the handshake. Device thread only.
#include <QByteArray>
#include <QTcpSocket>

#include <functional>

class FrameGuardSocket : public QTcpSocket {
public:
    // Takes `real` (made its child); `handshake` is what was read of it so far.
    FrameGuardSocket(QTcpSocket* real, quint64 maxMessage, QObject* parent);
    ~FrameGuardSocket() override;

    // Called with the reason when a frame is refused.
    void setRefusalHandler(std::function<void(const QString&)> handler) { m_onRefusal = std::move(handler); }
    // The upgrade is done: frames may flow.
    void release();

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    bool canReadLine() const override;
    void close() override;
    void disconnectFromHost() override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    void onRealData();
    void onRealGone();
    // Checks the new bytes; false (and the connection refused) on a bad frame.
    bool check(const QByteArray& bytes);
    void refuse(quint16 code, const QString& reason);
    // Ends the real connection after its unsent bytes, independent of this socket's life.
    void letGo();
    // Adds checked bytes to m_in, first dropping the read part when that is most of it.
    void appendIn(const QByteArray& bytes);

    QTcpSocket* m_real;
    quint64 m_maxMessage;
    // Checked bytes, read up to m_inRead. Reads move the mark instead of the bytes, and the buffer
    // is freed once read to its end: after a burst it does not keep the burst's size.
    QByteArray m_in;
    int m_inRead = 0;
    QByteArray m_pending; // bytes received before the upgrade was done
    bool m_handshakeDone = false;
    bool m_released = false;
    bool m_refused = false;
    bool m_gone = false;
    // Frame check state.
    QByteArray m_header;          // bytes of the current frame header so far
    quint64 m_payloadLeft = 0;    // payload bytes of the current frame still to come
    bool m_inMessage = false;     // a fragmented data message is in progress
    quint64 m_messageSize = 0;
    std::function<void(const QString&)> m_onRefusal;
};
