/*
 * Carries the client's bytes from the real connection through the frame check into m_in, from
 * which readData serves the reader; writes skip the buffer. onRealData takes the input through
 * three stages: the handshake up to its blank line, then holding bytes in m_pending until release,
 * then checking each chunk as it comes. The state of check outlives the call, so a frame may be
 * cut at any byte. m_gone is set once and never cleared, whichever side ends the connection.
 */
#include "web/framesocket_p.h"

#include <QHostAddress>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <cstring>

FrameGuardSocket::FrameGuardSocket(QTcpSocket* real, quint64 maxMessage, QObject* parent)
    : QTcpSocket(parent), m_real(real), m_maxMessage(maxMessage)
{
    real->setParent(this);
    // This object makes no connection itself; address, port and state are copied so that its
    // reader sees a connected socket.
    setPeerAddress(real->peerAddress());
    setPeerPort(real->peerPort());
    setLocalAddress(real->localAddress());
    setLocalPort(real->localPort());
    setSocketState(QAbstractSocket::ConnectedState);
    QIODevice::open(QIODevice::ReadWrite);
    connect(real, &QTcpSocket::readyRead, this, [this] { onRealData(); });
    connect(real, &QTcpSocket::bytesWritten, this, &QTcpSocket::bytesWritten);
    connect(real, &QTcpSocket::disconnected, this, [this] { onRealGone(); });
    // Bytes that arrived before the connections above were made may bring no further readyRead, so
    // they are fetched now.
    onRealData();
}

// m_real is a child and is deleted only by the base destructor, when the members here are gone.
// Cutting its signals first keeps a late disconnected from calling onRealGone on them.
FrameGuardSocket::~FrameGuardSocket() { m_real->disconnect(this); }

// Closed, nothing is readable: QIODevice refuses every read then, and a reader that reads while
// bytes are available (QWebSocket does) would otherwise spin on the refusals.
qint64 FrameGuardSocket::bytesAvailable() const
{
    return isOpen() ? qint64(m_in.size() - m_inRead) + QIODevice::bytesAvailable() : 0;
}

qint64 FrameGuardSocket::bytesToWrite() const { return m_real->bytesToWrite(); }

bool FrameGuardSocket::canReadLine() const
{
    return isOpen() && (m_in.indexOf('\n', m_inRead) >= 0 || QIODevice::canReadLine());
}

qint64 FrameGuardSocket::readData(char* data, qint64 maxSize)
{
    const qint64 n = qMin<qint64>(maxSize, m_in.size() - m_inRead);
    if (n > 0)
        std::memcpy(data, m_in.constData() + m_inRead, size_t(n));
    m_inRead += int(n);
    if (m_inRead == m_in.size()) {
        m_in.clear();
        m_inRead = 0;
    }
    // Zero means nothing yet, -1 means the end. The end is reported only once the checked bytes
    // still in the buffer are read.
    if (n == 0 && m_gone)
        return -1;
    return n;
}

qint64 FrameGuardSocket::writeData(const char* data, qint64 size)
{
    if (m_refused || m_gone)
        return -1;
    return m_real->write(data, size);
}

void FrameGuardSocket::close()
{
    if (!m_gone)
        letGo();
    onRealGone();
    m_in.clear();
    m_inRead = 0;
    m_pending.clear();
    QIODevice::close();
}

void FrameGuardSocket::letGo()
{
    // What was written (a close frame) still goes out; the connection then ends on its own,
    // also when this socket is gone by then, and at the latest after a while, or when its thread
    // ends first (as when the channel is deleted and its thread stopped): its timer and events
    // end with the thread, and nothing else would free it. The thread frees what is to be
    // deleted later as it finishes.
    QTcpSocket* real = m_real;
    real->disconnect(this);
    real->setParent(nullptr);
    connect(real, &QTcpSocket::disconnected, real, &QObject::deleteLater);
    QTimer::singleShot(10000, real, [real] {
        real->abort();
        real->deleteLater();
    });
    if (QThread* thread = real->thread())
        connect(thread, &QThread::finished, real, &QObject::deleteLater);
    // Comes after the connects above, because with nothing left to send the socket can report
    // disconnected at once.
    real->disconnectFromHost();
    // bytesToWrite and the destructor use m_real without a test, so it must not be null.
    m_real = new QTcpSocket(this); // a closed stand-in for what follows
}

void FrameGuardSocket::disconnectFromHost()
{
    if (!m_gone) {
        letGo();
        onRealGone();
    }
}

void FrameGuardSocket::release()
{
    m_released = true;
    // The held bytes are taken out of the member first, since a refusal or a readyRead listener
    // may call back into this socket.
    const QByteArray held = m_pending;
    m_pending.clear();
    if (!held.isEmpty() && check(held)) {
        appendIn(held);
        emit readyRead();
    }
}

void FrameGuardSocket::onRealData()
{
    if (m_refused || m_gone || !m_real->isOpen())
        return;
    QByteArray bytes = m_real->readAll();
    if (bytes.isEmpty())
        return;
    if (!m_handshakeDone) {
        // The handshake is handed on as it is; the guards before the upgrade have read it.
        const QByteArray all = m_in.mid(m_inRead) + bytes;
        m_inRead = 0;
        const int end = all.indexOf("\r\n\r\n");
        if (end < 0) {
            m_in = all;
            emit readyRead();
            return;
        }
        m_handshakeDone = true;
        // With 100 bytes of header lines before the blank line and 6 bytes after it, end is 100,
        // m_in gets 104 bytes and the other 6 are treated as frames.
        m_in = all.left(end + 4);
        bytes = all.mid(end + 4);
        emit readyRead();
    }
    // Read only after the signal above: a listener may finish the upgrade and call release within
    // it, and the remaining bytes then go straight to the check.
    if (!m_released) {
        m_pending += bytes;
        return;
    }
    if (!bytes.isEmpty() && check(bytes)) {
        appendIn(bytes);
        emit readyRead();
    }
}

void FrameGuardSocket::appendIn(const QByteArray& bytes)
{
    // Dropping only when at least half is read keeps the copying small: of 1000 bytes with 400
    // read nothing moves, with 600 read the last 400 do.
    if (m_inRead > 0 && m_inRead >= m_in.size() / 2) {
        m_in.remove(0, m_inRead);
        m_inRead = 0;
    }
    m_in += bytes;
}

void FrameGuardSocket::onRealGone()
{
    if (m_gone)
        return;
    // Set before the signals, so a listener that closes this socket in turn comes back to a
    // finished state and disconnected is emitted once.
    m_gone = true;
    setSocketState(QAbstractSocket::UnconnectedState);
    emit stateChanged(QAbstractSocket::UnconnectedState);
    emit disconnected();
}

void FrameGuardSocket::refuse(quint16 code, const QString& reason)
{
    m_refused = true;
    // A final close frame, unmasked as a server sends it, with a payload of two bytes: code 1002
    // goes out as 88 02 03 EA in hex.
    char frame[4] = {char(0x88), 2, 0, 0};
    qToBigEndian<quint16>(code, frame + 2);
    // Written to m_real directly, because writeData already refuses, and before letGo, which puts
    // another socket in its place.
    m_real->write(frame, 4);
    letGo();
    onRealGone();
    if (m_onRefusal)
        m_onRefusal(reason);
}

bool FrameGuardSocket::check(const QByteArray& bytes)
{
    int i = 0;
    const int n = bytes.size();
    while (i < n) {
        // Payload is only counted, never looked at, and is skipped in one step as far as this
        // chunk reaches.
        if (m_payloadLeft > 0) {
            const quint64 take = qMin<quint64>(m_payloadLeft, quint64(n - i));
            m_payloadLeft -= take;
            i += int(take);
            continue;
        }
        m_header.append(bytes.at(i++));
        if (m_header.size() < 2)
            continue;
        const quint8 b0 = quint8(m_header.at(0));
        const quint8 b1 = quint8(m_header.at(1));
        const int lengthBytes = (b1 & 0x7F) == 126 ? 2 : (b1 & 0x7F) == 127 ? 8 : 0;
        // The last 4 bytes are the mask key. A second byte of FE hex means masked with a 2-byte
        // length, so the header has 8 bytes; the longest has 14.
        const int headerSize = 2 + lengthBytes + 4;
        // The size is 2 just once in each frame, so these tests run once and refuse before the
        // rest of the header arrives.
        if (m_header.size() == 2) {
            const int opcode = b0 & 0x0F;
            const bool fin = b0 & 0x80;
            const bool control = opcode >= 8;
            if (b0 & 0x70) {
                refuse(1002, QStringLiteral("reserved bits set"));
                return false;
            }
            if ((opcode >= 3 && opcode <= 7) || opcode >= 11) {
                refuse(1002, QStringLiteral("reserved opcode %1").arg(opcode));
                return false;
            }
            if (!(b1 & 0x80)) {
                refuse(1002, QStringLiteral("frame without mask"));
                return false;
            }
            if (control && (!fin || (b1 & 0x7F) > 125)) {
                refuse(1002, QStringLiteral("bad control frame"));
                return false;
            }
            if (opcode == 0 && !m_inMessage) {
                refuse(1002, QStringLiteral("continuation without a message"));
                return false;
            }
            // Control frames pass this test and leave m_inMessage alone, so a ping may come
            // between the fragments of a message.
            if ((opcode == 1 || opcode == 2) && m_inMessage) {
                refuse(1002, QStringLiteral("new message inside a fragmented one"));
                return false;
            }
        }
        if (m_header.size() < headerSize)
            continue;
        quint64 length = b1 & 0x7F;
        if (lengthBytes == 2)
            length = qFromBigEndian<quint16>(m_header.constData() + 2);
        else if (lengthBytes == 8)
            length = qFromBigEndian<quint64>(m_header.constData() + 2);
        const int opcode = b0 & 0x0F;
        const bool fin = b0 & 0x80;
        if (opcode < 8) {
            if (opcode != 0)
                m_messageSize = 0;
            // The length is tested alone first: a 64-bit length near the top of its range could
            // wrap the sum to a small number. With a limit of 1000, fragments of 600 and 500 are
            // refused at the second header, before its payload is read.
            if (length > m_maxMessage || m_messageSize + length > m_maxMessage) {
                refuse(1009, QStringLiteral("message too large"));
                return false;
            }
            m_messageSize += length;
            m_inMessage = !fin;
        }
        // For an empty frame this is 0, and the next byte starts a new header.
        m_payloadLeft = length;
        m_header.clear();
    }
    return true;
}
