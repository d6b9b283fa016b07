#pragma once
// HttpRequest: one HTTP/1.1 request as the server reads it from a connection: request line,
// headers, query and form parameters, cookies, a plain body or the uploaded files of a multipart
// form, and the split of the path into controller, action and argument.
//
// A connection handler makes one request object per request and feeds it while the socket has
// bytes and the status is neither Complete nor Aborted; then hands it to the request handler and
// deletes it. Everything but decodePathAsController and properties is read-only once
// Complete. One thread at a time; no locks.
//
// Limits (fixed): 16384 bytes of request line, headers and plain body; 104857600 bytes of
// multipart body, which never stays in memory: it streams into a file in the private temporary
// folder and is parsed from there. Every byte received counts once. A multipart body has at most
// kMaxParts parts, of which at most kMaxFileParts files (each an open temporary file until the
// request ends; the whole process keeps at most kMaxOpenUploadFiles open), and its text fields
// together hold at most 16384 bytes, as a plain body. A body comes with Content-Length or with the
// chunked transfer coding alone; a chunked body is decoded as it arrives (its chunk sizes held to
// the same limits before the chunk is read, its trailer fields read and dropped), so that its
// chunks are never taken for the next request.
//
// A request is Aborted when a limit is passed, the request line is broken, Content-Length is
// repeated or is not a decimal number, the framing of a chunked body is broken, or an uploaded
// file cannot be stored. abortAnswer says what the connection handler answers:
//   413  a limit passed (the request line and headers, a plain body, a multipart body), a request
//        line that is not three words with "HTTP" in the third, a repeated or non-decimal length;
//   400  a line break (a CR that does not end the line) inside the request line or a header line,
//        a control character in the request line (a TAB in the target would reach a Location),
//        a NUL in a header line, a blank inside a header name ("Content-Length : 5" would be a
//        header of another name, its body the next request), Transfer-Encoding beside
//        Content-Length or in an HTTP/1.0 request or without chunked as its last coding, a broken
//        chunk;
//   501  a method longer than kMaxMethodLength, a transfer coding other than chunked;
//   505  a version HTTP/M.m whose major number is not 1;
//   503  an uploaded file that cannot be stored (the server may take it later).
//
// Nothing of a body is ever logged: a text field is logged by its name and size only.
//
// Header names keep their letter case in getHeaderMap; every lookup ignores letter case, as HTTP
// says.
#include "web/httpgate_api.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QObject>
#include <QPair>
#include <QVariant>
#include <QVector>

#include <memory>

class QIODevice;
class QTcpSocket;
class QTemporaryFile;

class HTTPGATE_API HttpRequest : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY(HttpRequest)
    // The marks of the authentication controller: "user" and "role" (texts; invalid until a
    // controller has judged the request) and "mayWrite" (whether its account may change the
    // server). Declared here rather than added as dynamic properties, each of which cost every
    // request copies of its name, a block of extra data and a change event.
    Q_PROPERTY(QVariant user MEMBER m_user)
    Q_PROPERTY(QVariant role MEMBER m_role)
    Q_PROPERTY(QVariant mayWrite MEMBER m_mayWrite)
public:
    enum RequestStatus { ReadingRequestLine, ReadingHeaders, ReadingBody, Complete, Aborted };
    Q_ENUM(RequestStatus)

    static constexpr int kMaxSize = 16384;
    static constexpr int kMaxMultipartSize = 104857600;
    static constexpr int kMaxParts = 256;
    static constexpr int kMaxFileParts = 32;
    static constexpr int kMaxOpenUploadFiles = 256;
    // Longer than any method this server or a common HTTP extension implements.
    static constexpr int kMaxMethodLength = 16;
    // A chunk's size line (with its extensions) and a trailer field line.
    static constexpr int kMaxChunkLine = 4096;

    HttpRequest();
    ~HttpRequest() override;

    // One step of the parser on the bytes the socket has; the peer address is taken from it.
    void readFromSocket(QTcpSocket* socket);
    // The same from any device (tests, fuzzing); `peer` stands for the socket's peer address.
    void readFromDevice(QIODevice* device, const QHostAddress& peer = QHostAddress());

    RequestStatus getStatus() const { return m_status; }
    // The status code the connection handler answers an Aborted request with: 413, 400, 501, 505
    // or 503.
    int abortAnswer() const { return m_abortAnswer; }
    // Whether the body is a multipart form (stored in files); known once the headers are read.
    bool isMultipart() const { return !m_boundary.isEmpty(); }
    // Bytes of the body received so far.
    qint64 receivedBodySize() const;
    // Uploaded files open in the whole process.
    static int openUploadFiles();
    QByteArray getMethod() const { return m_method; }
    // The path, URL-decoded.
    QByteArray getPath() const;
    // The path, still URL-encoded.
    const QByteArray& getRawPath() const { return m_path; }
    // The request target as received (path and query, URL-encoded).
    const QByteArray& getRawQuery() const { return m_target; }
    QByteArray getVersion() const { return m_version; }

    // The most recently stored value of the header (any letter case); empty when absent.
    QByteArray getHeader(const QByteArray& name) const;
    QByteArray getHeader(const char* name) const;
    // All values, most recent first.
    QList<QByteArray> getHeaders(const QByteArray& name) const;
    QList<QByteArray> getHeaders(const char* name) const;
    bool hasHeader(const QByteArray& name) const;
    bool hasHeader(const char* name) const;
    QMultiMap<QByteArray, QByteArray> getHeaderMap() const;

    QByteArray getParameter(const QByteArray& name) const;
    QList<QByteArray> getParameters(const QByteArray& name) const;
    QMultiMap<QByteArray, QByteArray> getParameterMap() const { return m_parameters; }
    QByteArray getBody() const { return m_body; }

    // The temporary file of an uploaded form field, owned by the request (removed with it); null
    // when absent. A field named "file" is kept under its file name.
    QTemporaryFile* getUploadedFile(const QByteArray& fieldName) const;
    QMap<QByteArray, QTemporaryFile*> getUploadedFiles() const { return m_uploadedFiles; }

    QByteArray getCookie(const QByteArray& name) const { return m_cookies.value(name); }
    QMap<QByteArray, QByteArray>& getCookieMap() { return m_cookies; }
    QHostAddress getHostAddress() const { return m_peer; }

    // "+" to blank, "%XX" to its byte; a "%" without two hexadecimal digits stays.
    static QByteArray urlDecode(const QByteArray& source);

    // Splits the decoded path into controller name, action and argument (see the controller base).
    void decodePathAsController();
    QByteArray getControllerName() const { return m_controllerName; }
    QByteArray getControllerMethod() const { return m_controllerMethod; }
    QByteArray getControllerArg() const { return m_controllerArg; }

    // Whether the decoded path has a ".." segment, a NUL byte or a backslash: such a request never
    // reaches a controller (the request mapper answers 404).
    bool hasUnsafePath() const;

private:
    void readRequest(QIODevice* device, const QHostAddress& peer);
    void readHeader(QIODevice* device);
    void readBody(QIODevice* device);
    void parseMultiPartFile();
    void decodeRequestParams();
    void extractCookies();
    // Reads a piece of a line, at most `budget` bytes, into the line buffer; true with `line` set
    // when the line is complete.
    bool readLine(QIODevice* device, QByteArray& line, qint64 budget);
    // The budget of a line of the request line or the headers: what the limit leaves, and a byte
    // more, so that an overlong line passes the limit and is caught.
    qint64 headBudget() const;
    void abort(const char* why, int answer = 413);
    void finishHeaders();
    // Transfer-Encoding: chunked alone is decoded; anything else aborts. False when aborted.
    bool acceptTransferCoding();
    // One step of a chunked body: a size line, a piece of a chunk, a chunk's end or a trailer line.
    void readChunks(QIODevice* device);
    // Appends a piece of the body to the body, or to the body file of a multipart form; false
    // when the request was aborted.
    bool appendBody(const QByteArray& piece);
    // The body is whole: a multipart body is parsed, and the request is Complete.
    void finishBody();

    QVector<QPair<QByteArray, QByteArray>> m_headers; // in the order received
    QMultiMap<QByteArray, QByteArray> m_parameters;
    QMap<QByteArray, QTemporaryFile*> m_uploadedFiles;
    QMap<QByteArray, QByteArray> m_cookies;
    QByteArray m_body;
    QByteArray m_method;
    QByteArray m_target;
    QByteArray m_path;
    QByteArray m_version;
    RequestStatus m_status = ReadingRequestLine;
    int m_abortAnswer = 413;
    // The last header entry is the joined value of folded lines.
    bool m_folded = false;
    QHostAddress m_peer;
    qint64 m_receivedSize = 0;
    qint64 m_expectedBodySize = 0;
    // A chunked body: where its decoding stands, the bytes left of the current chunk and the
    // bytes of trailer lines read.
    enum ChunkStep { ChunkSize, ChunkData, ChunkDataEnd, ChunkTrailer };
    bool m_chunked = false;
    ChunkStep m_chunkStep = ChunkSize;
    qint64 m_chunkLeft = 0;
    qint64 m_trailerSize = 0;
    QByteArray m_currentHeader;
    QByteArray m_boundary;
    std::unique_ptr<QTemporaryFile> m_bodyFile;
    QByteArray m_lineBuffer;
    QByteArray m_controllerName;
    QByteArray m_controllerMethod;
    QByteArray m_controllerArg;
    QVariant m_user;
    QVariant m_role;
    QVariant m_mayWrite;
};
