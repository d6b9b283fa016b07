#pragma once
// HttpResponse: one HTTP/1.1 answer written onto a client connection: status line, headers (sorted
// by name bytes, then one "Set-Cookie" line per cookie sorted by cookie name), and a body sent with
// "Content-Length" when it goes out in one write, else in chunks (or plain until the connection
// closes when "Connection: close" was set before the first write).
//
// One per request, on the connection handler's stack, used by that thread only. After the last
// part no further write is made. Writes to a closed socket stop quietly. A client that stops
// reading holds a write at most 15 s (scaled), after which the connection is dropped.
#include "web/http/httpcookie.h"
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QHostAddress>
#include <QMap>

class QJsonArray;
class QJsonObject;
class QString;
class QTcpSocket;

class HTTPGATE_API HttpResponse {
    Q_DISABLE_COPY(HttpResponse)
public:
    explicit HttpResponse(QTcpSocket* socket);

    void setHeader(const QByteArray& name, const QByteArray& value);
    void setHeader(const QByteArray& name, qint64 value);
    QMap<QByteArray, QByteArray>& getHeaders() { return m_headers; }
    QMap<QByteArray, HttpCookie>& getCookies() { return m_cookies; }

    void setStatus(int statusCode, const QByteArray& description = QByteArray());
    int getStatusCode() const { return m_statusCode; }
    QByteArray getStatusText() const { return m_statusText; }
    void setContentType(const QByteArray& type) { setHeader("Content-Type", type); }
    void setContentLength(qint64 length) { setHeader("Content-Length", length); }
    // A cookie with an empty name is ignored; a second one of a name replaces the first.
    void setCookie(const HttpCookie& cookie);

    // The answer to a HEAD request: the head goes out as for GET (its Content-Length too), the
    // body never does.
    void omitBody() { m_omitBody = true; }

    // A piece of the body; the first write sends the head.
    void write(const QByteArray& data, bool lastPart = false);
    // Compact JSON ("application/json; charset=utf-8") or, with a callback, JSONP
    // ("application/javascript; charset=utf-8"). A callback that is not a script identifier
    // (letters, digits, "_", "$" and dots between names) is refused with 400.
    void write(const QJsonArray& json, const QByteArray& callback = QByteArray());
    void write(const QJsonObject& json, const QByteArray& callback = QByteArray());
    // Text that already is compact JSON (an answer kept from an earlier request), sent as the
    // two above send theirs.
    void writeCompactJson(const QByteArray& text, const QByteArray& callback = QByteArray())
    {
        writeJson(text, callback);
    }
    // False when the file does not exist (nothing sent); 403 when it cannot be read. A file
    // answered is the whole answer: nothing can be written after it.
    bool writeFile(const QString& fileName, int maxAge);

    // Error pages: the default body without content type, or `text` as text/html.
    void writeForbidden(const QByteArray& text = QByteArray());
    void writeNotFound(const QByteArray& text = QByteArray());
    void writeNotAllowed(const QByteArray& text = QByteArray());
    void writeServerError(const QByteArray& text = QByteArray());
    void writeTimeout(const QByteArray& text = QByteArray());
    void writeBadRequest(const QByteArray& text = QByteArray());
    // 303 "See Other" to `url`.
    void redirect(const QByteArray& url);

    // The content type of a file suffix (letter case ignored); "application/octet-stream" for an
    // unknown one.
    static const char* getContentType(const QString& suffix);

    bool hasSentLastPart() const { return m_lastPartSent; }
    bool hasSentHeaders() const { return m_headersSent; }
    bool isConnected() const;
    void flush();
    QHostAddress getHostAddress() const;
    QTcpSocket* getSocket() const { return m_socket; }

    // Text for the content of an HTML page: & < > written as entities.
    static QByteArray htmlEscape(const QByteArray& text);

private:
    // The status line, the headers and the cookies, up to the empty line.
    QByteArray headText() const;
    // A piece of the body (with the head first): `framedAsPiece` frames a last part as a piece and
    // the end (chunked, or plain until the close) rather than with a length.
    void send(const QByteArray& data, bool lastPart, bool framedAsPiece);
    // The pieces, in one system call where the socket allows (the rest buffered after them).
    bool sendAtOnce(const QByteArray* pieces, int count);
    static constexpr int kMaxPieces = 5;
    // Cache-Control (unless `maxAge` is 0) and the content type of the file's suffix.
    void writeFileHead(const QString& fileName, int maxAge);
    bool writeToSocket(const QByteArray& data);
    void writeJson(const QByteArray& text, const QByteArray& callback);
    void writeError(int code, const char* status, const char* body, const QByteArray& text);

    QMap<QByteArray, QByteArray> m_headers;
    QTcpSocket* m_socket;
    int m_statusCode = 200;
    QByteArray m_statusText = QByteArrayLiteral("OK");
    bool m_headersSent = false;
    bool m_lastPartSent = false;
    bool m_chunked = false;
    bool m_omitBody = false;
    QMap<QByteArray, HttpCookie> m_cookies;
};
