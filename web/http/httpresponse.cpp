#include "web/http/httpresponse.h"
#include "web/http/filecontents.h"
#include "web/http/jsonwriter.h"

#include "platform/win/time.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QSslSocket>
#include <QTcpSocket>

#include <cerrno>
#include <charconv>

#include <sys/socket.h>
#include <sys/uio.h>

namespace {

// What a writer waits at most for a client that does not read.
constexpr int kStalledWriteMs = 15000;
constexpr qint64 kOutputBufferLimit = 16384;

struct MimeEntry {
    const char* suffix;
    const char* type;
};
constexpr MimeEntry kMime[] = {
    {"htm", "text/html"},         {"html", "text/html"},           {"js", "application/javascript"},
    {"json", "application/json"}, {"css", "text/css"},             {"svg", "image/svg+xml"},
    {"png", "image/png"},         {"gif", "image/gif"},            {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},        {"jpe", "image/jpeg"},           {"tiff", "image/tiff"},
    {"tif", "image/tiff"},        {"pdf", "application/pdf"},      {"exe", "application/octet-stream"},
    {"bin", "application/octet-stream"}, {"zip", "application/zip"}, {"txt", "text/plain"},
    {"rtx", "text/richtext"},     {"mpeg", "video/mpeg"},          {"mpg", "video/mpeg"},
    {"mpe", "video/mpeg"},        {"qt", "video/quicktime"},       {"mov", "video/quicktime"},
    {"avi", "video/x-msvideo"},   {"movie", "video/x-sgi-movie"},
};

bool isIdentifierPart(char c, bool first)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' || (!first && c >= '0' && c <= '9');
}

// A JSONP callback: names of script identifiers joined by dots ("cb", "app.handlers.cb0").
bool isCallbackName(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 128)
        return false;
    bool first = true;
    for (const char c : text) {
        if (c == '.') {
            if (first)
                return false;
            first = true;
            continue;
        }
        if (!isIdentifierPart(c, first))
            return false;
        first = false;
    }
    return !first;
}

// The content type of a suffix, letter case of ASCII ignored (no other letter can be part of a
// known suffix), without a lowered copy of it for every file served.
const char* contentTypeOf(const QChar* suffix, int length)
{
    for (const MimeEntry& entry : kMime) {
        const int size = int(qstrlen(entry.suffix));
        if (size != length)
            continue;
        bool same = true;
        for (int i = 0; same && i < length; ++i) {
            const ushort c = suffix[i].unicode();
            same = c < 0x80 && char(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) == entry.suffix[i];
        }
        if (same)
            return entry.type;
    }
    return "application/octet-stream";
}


} // namespace

HttpResponse::HttpResponse(QTcpSocket* socket) : m_socket(socket) {}

void HttpResponse::setHeader(const QByteArray& name, const QByteArray& value) { m_headers.insert(name, value); }

void HttpResponse::setHeader(const QByteArray& name, qint64 value) { m_headers.insert(name, QByteArray::number(value)); }

void HttpResponse::setStatus(int statusCode, const QByteArray& description)
{
    m_statusCode = statusCode;
    m_statusText = description;
}

void HttpResponse::setCookie(const HttpCookie& cookie)
{
    if (!cookie.getName().isEmpty())
        m_cookies.insert(cookie.getName(), cookie);
}

QByteArray HttpResponse::headText() const
{
    QByteArray head;
    head.reserve(256);
    char code[16];
    const char* codeEnd = std::to_chars(code, code + sizeof code, m_statusCode).ptr;
    head.append("HTTP/1.1 ").append(code, int(codeEnd - code)).append(' ').append(m_statusText).append("\r\n");
    for (auto it = m_headers.cbegin(); it != m_headers.cend(); ++it)
        head.append(it.key()).append(": ").append(it.value()).append("\r\n");
    for (auto it = m_cookies.cbegin(); it != m_cookies.cend(); ++it)
        head.append("Set-Cookie: ").append(it.value().toByteArray()).append("\r\n");
    head.append("\r\n");
    return head;
}

bool HttpResponse::sendAtOnce(const QByteArray* pieces, int count)
{
    // The last bytes of an answer go to the kernel in one call while nothing waits in the
    // socket's own buffer: the buffered path switched the socket's write notifier on and off
    // again for every answer, and each switch woke the handler's event loop once more. One call,
    // so that the head and the body are not two segments of which the second waits for the
    // client's delayed acknowledgement of the first. What the kernel does not take goes the
    // buffered way after it, so the order and the slow-client bound stay. Not for TLS, whose
    // bytes are the encrypted ones.
    int piece = 0;
    qint64 offset = 0; // into pieces[piece]
    if (m_socket && m_socket->isOpen() && !qobject_cast<QSslSocket*>(m_socket) && m_socket->bytesToWrite() == 0 &&
        m_socket->state() == QAbstractSocket::ConnectedState && m_socket->socketDescriptor() >= 0) {
        const int fd = int(m_socket->socketDescriptor());
        while (piece < count) {
            iovec parts[kMaxPieces];
            int used = 0;
            for (int i = piece; i < count; ++i) {
                const qint64 skip = i == piece ? offset : 0;
                if (pieces[i].size() - skip <= 0)
                    continue;
                parts[used].iov_base = const_cast<char*>(pieces[i].constData() + skip);
                parts[used].iov_len = std::size_t(pieces[i].size() - skip);
                ++used;
            }
            if (used == 0) {
                piece = count;
                break;
            }
            msghdr message{};
            message.msg_iov = parts;
            message.msg_iovlen = std::size_t(used);
            const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno == EINTR)
                continue;
            if (sent <= 0)
                break; // full (or failing): the buffered path takes over and reports
            qint64 left = sent;
            while (piece < count && left >= pieces[piece].size() - offset) {
                left -= pieces[piece].size() - offset;
                offset = 0;
                ++piece;
            }
            offset += left;
        }
    }
    bool written = true;
    for (; piece < count; ++piece, offset = 0)
        written = writeToSocket(offset ? pieces[piece].mid(int(offset)) : pieces[piece]) && written;
    return written;
}

bool HttpResponse::writeToSocket(const QByteArray& data)
{
    if (!m_socket || !m_socket->isOpen())
        return true;
    const char* at = data.constData();
    qint64 remaining = data.size();
    QDeadlineTimer stalled(win::scaled(kStalledWriteMs));
    while (remaining > 0 && m_socket->isOpen()) {
        if (m_socket->bytesToWrite() > kOutputBufferLimit) {
            // The client reads slowly: wait for it, but not forever.
            if (!m_socket->waitForBytesWritten(int(qBound<qint64>(1, stalled.remainingTime(), kStalledWriteMs)))) {
                if (stalled.hasExpired() || m_socket->state() != QAbstractSocket::ConnectedState) {
                    qWarning("HttpResponse: the client does not read, dropping the connection");
                    m_socket->abort();
                    return false;
                }
                continue;
            }
            stalled.setRemainingTime(win::scaled(kStalledWriteMs));
        }
        const qint64 written = m_socket->write(at, remaining);
        if (written < 0)
            return false;
        at += written;
        remaining -= written;
    }
    return true;
}

void HttpResponse::write(const QByteArray& data, bool lastPart) { send(data, lastPart, false); }

void HttpResponse::send(const QByteArray& data, bool lastPart, bool framedAsPiece)
{
    if (m_lastPartSent)
        return;
    QByteArray pieces[kMaxPieces];
    int count = 0;
    char sizeLine[24]; // a chunk's size line, which pieces refer to until they are sent
    if (!m_headersSent) {
        if (lastPart && !framedAsPiece) {
            setHeader(QByteArrayLiteral("Content-Length"), qint64(data.size()));
        } else if (m_headers.value(QByteArrayLiteral("Connection")).compare("close", Qt::CaseInsensitive) != 0) {
            setHeader(QByteArrayLiteral("Transfer-Encoding"), QByteArrayLiteral("chunked"));
            m_chunked = true;
        }
        pieces[count++] = headText();
        m_headersSent = true;
    }
    if (!m_omitBody) {
        if (!data.isEmpty()) {
            if (m_chunked) {
                char* end = std::to_chars(sizeLine, sizeLine + sizeof sizeLine - 2, data.size(), 16).ptr;
                *end++ = '\r';
                *end++ = '\n';
                pieces[count++] = QByteArray::fromRawData(sizeLine, int(end - sizeLine));
                pieces[count++] = data;
                pieces[count++] = QByteArray::fromRawData("\r\n", 2);
            } else {
                pieces[count++] = data;
            }
        }
        if (lastPart && m_chunked)
            pieces[count++] = QByteArray::fromRawData("0\r\n\r\n", 5);
    }
    if (!lastPart) {
        for (int i = 0; i < count; ++i)
            writeToSocket(pieces[i]);
        return;
    }
    sendAtOnce(pieces, count);
    flush();
    m_lastPartSent = true;
}

void HttpResponse::writeJson(const QByteArray& text, const QByteArray& callback)
{
    if (callback.isEmpty()) {
        setContentType("application/json; charset=utf-8");
        write(text, true);
        return;
    }
    if (!isCallbackName(callback)) {
        writeBadRequest(QByteArray());
        return;
    }
    setContentType("application/javascript; charset=utf-8");
    write(callback, false);
    write("(", false);
    write(text + ")", true);
}

void HttpResponse::write(const QJsonArray& json, const QByteArray& callback)
{
    writeJson(webjson::compact(json), callback);
}

void HttpResponse::write(const QJsonObject& json, const QByteArray& callback)
{
    writeJson(webjson::compact(json), callback);
}

bool HttpResponse::writeFile(const QString& fileName, int maxAge)
{
    // Small files come from memory while they stay as they were read (web/http/filecontents.h).
    QByteArray whole;
    const webfiles::Found found = webfiles::smallFile(fileName, whole);
    if (found == webfiles::Found::Missing)
        return false;
    if (found == webfiles::Found::Unreadable) {
        writeForbidden("the file was unable to access");
        return true;
    }
    if (found == webfiles::Found::Whole) {
        // The answer is complete here, framed as a piece and its end (as it always was), and goes
        // out in one send.
        writeFileHead(fileName, maxAge);
        send(m_omitBody ? QByteArray() : whole, true, true);
        return true;
    }
    QFileInfo info(fileName);
    if (!info.exists() || info.isDir())
        return false;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        writeForbidden("the file was unable to access");
        return true;
    }
    writeFileHead(fileName, maxAge);
    // Large files go out in pieces, never whole in memory; a HEAD answer reads none of it.
    constexpr qint64 kPiece = 65536;
    if (m_omitBody) {
        write(QByteArray(), false);
    } else if (file.size() <= kPiece) {
        write(file.readAll(), false);
    } else {
        while (!file.atEnd() && isConnected()) {
            const QByteArray piece = file.read(kPiece);
            if (piece.isEmpty())
                break;
            write(piece, false);
        }
    }
    file.close();
    return true;
}

void HttpResponse::writeFileHead(const QString& fileName, int maxAge)
{
    // The pages' own hour is not written out again for every file.
    if (maxAge == 3600)
        setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("max-age=3600"));
    else if (maxAge != 0)
        setHeader(QByteArrayLiteral("Cache-Control"), "max-age=" + QByteArray::number(maxAge));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    const int slash = fileName.lastIndexOf(QLatin1Char('/'));
    const char* type = dot > slash ? contentTypeOf(fileName.constData() + dot + 1, fileName.size() - dot - 1)
                                   : contentTypeOf(nullptr, 0);
    setHeader(QByteArrayLiteral("Content-Type"), QByteArray::fromRawData(type, int(qstrlen(type))));
}

void HttpResponse::writeError(int code, const char* status, const char* body, const QByteArray& text)
{
    setStatus(code, status);
    if (text.isEmpty()) {
        write(body, true);
    } else {
        setContentType("text/html; charset=utf-8");
        write(text, true);
    }
}

void HttpResponse::writeForbidden(const QByteArray& text) { writeError(403, "forbidden", "403 Forbidden", text); }
void HttpResponse::writeNotFound(const QByteArray& text) { writeError(404, "not found", "404 Not found", text); }
void HttpResponse::writeNotAllowed(const QByteArray& text)
{
    writeError(405, "not allowed", "405 Method Not Allowed", text);
}
void HttpResponse::writeServerError(const QByteArray& text)
{
    writeError(500, "Internal Error", "500 Internal Error", text);
}
void HttpResponse::writeTimeout(const QByteArray& text)
{
    writeError(408, "Request Timeout", "408 Request Timeout", text);
}
void HttpResponse::writeBadRequest(const QByteArray& text) { writeError(400, "Bad Request", "400 Bad Request", text); }

void HttpResponse::redirect(const QByteArray& url)
{
    setStatus(303, "See Other");
    setHeader("Location", url);
    write("Redirect", true);
}

const char* HttpResponse::getContentType(const QString& suffix) { return contentTypeOf(suffix.constData(), suffix.size()); }

bool HttpResponse::isConnected() const { return m_socket && m_socket->isOpen(); }

void HttpResponse::flush()
{
    if (m_socket && m_socket->isOpen())
        m_socket->flush();
}

QHostAddress HttpResponse::getHostAddress() const { return m_socket ? m_socket->peerAddress() : QHostAddress(); }

QByteArray HttpResponse::htmlEscape(const QByteArray& text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out.append("&amp;"); break;
        case '<': out.append("&lt;"); break;
        case '>': out.append("&gt;"); break;
        default: out.append(c);
        }
    }
    return out;
}
