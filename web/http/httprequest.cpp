#include "web/http/httprequest.h"

#include "platform/win/pathsfolders.h"
#include "platform/win/percentcode.h"
#include "web/http/httpcookie.h"
#include "web/http/pathsegments.h"

#include <QTcpSocket>
#include <QTemporaryFile>
#include <QtDebug>

#include <atomic>

namespace {

// Uploaded files that are open in the whole process: every one holds a descriptor until its
// request ends, so many requests with files at once must not take the descriptors the server
// needs for its connections.
std::atomic<int> g_openUploadFiles{0};

// A temporary file in the private temporary folder, open for reading and writing; removed when
// deleted. Null when it cannot be made.
QTemporaryFile* newTemporaryFile()
{
    const QString folder = QString::fromStdString(win::privateTempFolder());
    auto* file = new QTemporaryFile(folder + QStringLiteral("/httpgate-XXXXXX"));
    if (!file->open()) {
        qCritical("HttpRequest: cannot create a temporary file, %s", qPrintable(file->errorString()));
        delete file;
        return nullptr;
    }
    return file;
}

// A decimal number of digits only (no sign, no blanks), within 63 bits; -1 otherwise.
qint64 decimalLength(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool sameName(const QByteArray& a, const QByteArray& b) { return a.compare(b, Qt::CaseInsensitive) == 0; }
// The same against a literal, without making a byte array of it for every header of every request.
bool sameName(const QByteArray& a, const char* b) { return qstrnicmp(a.constData(), a.size(), b) == 0; }

// A chunk's size: hexadecimal digits, then nothing, or blanks and extensions after a semicolon
// (ignored); -1 for anything else, or a size beyond any limit.
qint64 chunkSize(const QByteArray& line)
{
    qint64 size = 0;
    int at = 0;
    for (; at < line.size(); ++at) {
        const int digit = win::text::hexValue(line.at(at));
        if (digit < 0)
            break;
        if (at >= 15)
            return -1;
        size = size * 16 + digit;
    }
    if (at == 0)
        return -1;
    while (at < line.size() && (line.at(at) == ' ' || line.at(at) == '\t'))
        ++at;
    return at == line.size() || line.at(at) == ';' ? size : -1;
}

// Whether the text holds a control character (below 0x20, or DEL).
bool hasControl(const QByteArray& text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return true;
    return false;
}

// The major number of a version "HTTP/M.m" (digits each); -1 for any other text.
int majorVersion(const QByteArray& version)
{
    if (!version.startsWith("HTTP/"))
        return -1;
    const int dot = version.indexOf('.', 5);
    if (dot <= 5 || dot > 8 || dot + 1 >= version.size())
        return -1;
    int major = 0;
    for (int i = 5; i < version.size(); ++i) {
        const char c = version.at(i);
        if (i == dot)
            continue;
        if (c < '0' || c > '9')
            return -1;
        if (i < dot)
            major = major * 10 + (c - '0');
    }
    return major;
}

// Whether the text is only white space (what trimming would leave empty).
bool isBlank(const QByteArray& text)
{
    for (const char c : text)
        if (!(c == ' ' || (c >= '\t' && c <= '\r')))
            return false;
    return true;
}

// A temporary file for one uploaded file, counted against the process's budget; null when the
// budget is spent or the file cannot be made. Given back with releaseUploadFile.
QTemporaryFile* newUploadFile()
{
    if (g_openUploadFiles.fetch_add(1) >= HttpRequest::kMaxOpenUploadFiles) {
        g_openUploadFiles.fetch_sub(1);
        qWarning("HttpRequest: too many uploaded files are open in the process");
        return nullptr;
    }
    QTemporaryFile* file = newTemporaryFile();
    if (!file)
        g_openUploadFiles.fetch_sub(1);
    return file;
}

void releaseUploadFile(QTemporaryFile* file)
{
    if (!file)
        return;
    file->close();
    delete file;
    g_openUploadFiles.fetch_sub(1);
}

struct UploadFileRelease {
    void operator()(QTemporaryFile* file) const { releaseUploadFile(file); }
};

} // namespace

HttpRequest::HttpRequest() = default;

HttpRequest::~HttpRequest()
{
    for (QTemporaryFile* file : qAsConst(m_uploadedFiles))
        releaseUploadFile(file);
}

int HttpRequest::openUploadFiles() { return g_openUploadFiles.load(); }

qint64 HttpRequest::receivedBodySize() const
{
    if (m_boundary.isEmpty())
        return m_body.size();
    return m_bodyFile ? m_bodyFile->size() : 0;
}

void HttpRequest::readFromSocket(QTcpSocket* socket) { readFromDevice(socket, socket->peerAddress()); }

void HttpRequest::readFromDevice(QIODevice* device, const QHostAddress& peer)
{
    switch (m_status) {
    case ReadingRequestLine:
        readRequest(device, peer);
        break;
    case ReadingHeaders:
        readHeader(device);
        break;
    case ReadingBody:
        readBody(device);
        break;
    case Complete:
    case Aborted:
        return;
    }
    if (m_status != Aborted && m_status != Complete &&
        ((m_boundary.isEmpty() && m_receivedSize > kMaxSize) ||
         (!m_boundary.isEmpty() && m_receivedSize > kMaxMultipartSize)))
        abort("HttpRequest: received too many bytes");
    if (m_status == Complete) {
        decodeRequestParams();
        extractCookies();
    }
}

void HttpRequest::abort(const char* why, int answer)
{
    qWarning("%s", why);
    m_status = Aborted;
    m_abortAnswer = answer;
}

qint64 HttpRequest::headBudget() const { return qMax<qint64>(2, kMaxSize - m_receivedSize + 1); }

bool HttpRequest::readLine(QIODevice* device, QByteArray& line, qint64 budget)
{
    // Through a buffer on the stack: QIODevice::readLine(budget) allocated the whole budget
    // (16 KiB) for every line of every request, and a block of that size made the allocator
    // consolidate its free lists each time (a tenth of a handler thread under load).
    char chunk[2048];
    bool ended = false;
    while (budget > 0 && !ended) {
        const qint64 want = qMin<qint64>(budget, qint64(sizeof chunk) - 1);
        const qint64 got = device->readLine(chunk, want + 1); // at most `want` bytes
        if (got <= 0)
            break;
        m_receivedSize += got;
        budget -= got;
        m_lineBuffer.append(chunk, int(got));
        // A line ends only with its line feed, so only what came now needs a look.
        ended = chunk[got - 1] == '\n';
        if (got < want && !ended)
            break; // nothing more has come yet
    }
    if (!ended)
        return false;
    line = m_lineBuffer;
    m_lineBuffer.clear();
    return true;
}

void HttpRequest::readRequest(QIODevice* device, const QHostAddress& peer)
{
    QByteArray raw;
    if (!readLine(device, raw, headBudget()))
        return;
    if (isBlank(raw))
        return;
    // Past its ending (LF or CRLF) the request line holds no line break: a bare CR in the target
    // would otherwise reach the answer's headers (a redirect's Location).
    raw.chop(raw.endsWith("\r\n") ? 2 : 1);
    if (raw.contains('\r') || raw.contains('\n')) {
        abort("HttpRequest: received broken HTTP request, line break inside the first line", 400);
        return;
    }
    // Trimmed after the ending is cut: the same line, and no copy when nothing else is trimmed.
    const QByteArray line = raw.trimmed();
    // Exactly three words between single blanks.
    const int first = line.indexOf(' ');
    const int second = first < 0 ? -1 : line.indexOf(' ', first + 1);
    if (second < 0 || line.indexOf(' ', second + 1) >= 0 || line.indexOf("HTTP", second + 1) < 0) {
        abort("HttpRequest: received broken HTTP request, invalid first line");
        return;
    }
    // No control character in any word: a TAB or a NUL in the target would be copied into an
    // answer's headers (a redirect's Location) and into paths.
    if (hasControl(line)) {
        abort("HttpRequest: received broken HTTP request, a control character in the first line", 400);
        return;
    }
    m_method = line.left(first).trimmed();
    m_target = line.mid(first + 1, second - first - 1);
    m_version = line.mid(second + 1);
    if (m_method.size() > kMaxMethodLength) {
        abort("HttpRequest: the method is longer than any this server implements", 501);
        return;
    }
    // Any other version word keeps what it was ("HTTP" within it is all a request line needs).
    if (const int major = majorVersion(m_version); major >= 0 && major != 1) {
        abort("HttpRequest: the HTTP version is not supported", 505);
        return;
    }
    m_peer = peer;
    // The path is known before the headers are: a handler may judge the request by it before its
    // body is read.
    const int mark = m_target.indexOf('?');
    m_path = mark >= 0 ? m_target.left(mark) : m_target;
    m_status = ReadingHeaders;
}

void HttpRequest::readHeader(QIODevice* device)
{
    QByteArray raw;
    if (!readLine(device, raw, headBudget()))
        return;
    // The same for a header line: its value may be echoed into the answer's headers (CORS).
    raw.chop(raw.endsWith("\r\n") ? 2 : 1);
    if (raw.contains('\r')) {
        abort("HttpRequest: received broken HTTP request, line break inside a header line", 400);
        return;
    }
    if (raw.contains('\0')) {
        abort("HttpRequest: received broken HTTP request, a NUL in a header line", 400);
        return;
    }
    const QByteArray line = raw.trimmed();
    const int colon = line.indexOf(':');
    if (colon > 0) {
        m_currentHeader = line.left(colon);
        // "Content-Length : 5" would be a header of another name, and its body the next request.
        if (m_currentHeader.contains(' ') || m_currentHeader.contains('\t')) {
            abort("HttpRequest: received broken HTTP request, a blank inside a header name", 400);
            return;
        }
        m_headers.append({m_currentHeader, line.mid(colon + 1).trimmed()});
        m_folded = false;
    } else if (line.isEmpty()) {
        finishHeaders();
    } else if (!m_currentHeader.isEmpty() && !m_headers.isEmpty()) {
        // A folded line continues the header before it: the header keeps its first value and gets
        // one further entry with the joined value. Further folded lines extend that entry in
        // place, so that a header of many folded lines costs its own size, not its square.
        if (m_folded) {
            QByteArray& joined = m_headers.last().second;
            joined.append(' ');
            joined.append(line);
        } else {
            m_headers.append({m_currentHeader, m_headers.last().second + ' ' + line});
            m_folded = true;
        }
    }
}

bool HttpRequest::acceptTransferCoding()
{
    // The codings of every Transfer-Encoding line, in the order applied.
    QList<QByteArray> codings;
    for (const auto& header : qAsConst(m_headers))
        if (sameName(header.first, "Transfer-Encoding"))
            for (const QByteArray& coding : header.second.split(','))
                if (!isBlank(coding))
                    codings.append(coding.trimmed());
    // Either framing alone, never both: two readers of the request would each find its end
    // elsewhere.
    if (hasHeader("Content-Length")) {
        abort("HttpRequest: Transfer-Encoding and Content-Length in one request", 400);
        return false;
    }
    if (m_version.compare("HTTP/1.0", Qt::CaseInsensitive) == 0) {
        abort("HttpRequest: Transfer-Encoding in an HTTP/1.0 request", 400);
        return false;
    }
    if (codings.isEmpty() || !sameName(codings.last(), "chunked")) {
        abort("HttpRequest: the body's length cannot be known, chunked is not its last transfer coding", 400);
        return false;
    }
    if (codings.size() > 1) {
        abort("HttpRequest: a transfer coding other than chunked is not implemented", 501);
        return false;
    }
    m_chunked = true;
    return true;
}

void HttpRequest::finishHeaders()
{
    if (hasHeader("Transfer-Encoding") && !acceptTransferCoding())
        return;
    const QByteArray contentType = getHeader("Content-Type");
    if (contentType.startsWith("multipart/form-data")) {
        const int at = contentType.indexOf("boundary=");
        if (at >= 0) {
            m_boundary = contentType.mid(at + 9);
            if (m_boundary.size() >= 2 && m_boundary.startsWith('"') && m_boundary.endsWith('"'))
                m_boundary = m_boundary.mid(1, m_boundary.size() - 2);
        }
    }
    if (m_chunked) {
        // Each chunk's size is held to the limits before the chunk is read.
        m_status = ReadingBody;
        return;
    }
    const QList<QByteArray> lengths = getHeaders("Content-Length");
    if (lengths.size() > 1) {
        abort("HttpRequest: Content-Length is repeated");
        return;
    }
    if (lengths.size() == 1) {
        m_expectedBodySize = decimalLength(lengths.first());
        if (m_expectedBodySize < 0) {
            abort("HttpRequest: Content-Length is not a number");
            return;
        }
    }
    if (m_expectedBodySize == 0) {
        m_status = Complete;
    } else if (m_boundary.isEmpty() && m_expectedBodySize + m_receivedSize > kMaxSize) {
        abort("HttpRequest: expected body is too large");
    } else if (m_boundary.isEmpty() || m_expectedBodySize <= kMaxMultipartSize) {
        m_status = ReadingBody;
    } else {
        abort("HttpRequest: expected multipart body is too large");
    }
}

void HttpRequest::readBody(QIODevice* device)
{
    if (m_chunked) {
        readChunks(device);
        return;
    }
    // A multipart body goes to its file in pieces of at most 64 KiB.
    const qint64 left = m_expectedBodySize - receivedBodySize();
    const QByteArray piece = device->read(m_boundary.isEmpty() ? left : qMin<qint64>(left, 65536));
    if (appendBody(piece) && receivedBodySize() >= m_expectedBodySize)
        finishBody();
}

bool HttpRequest::appendBody(const QByteArray& piece)
{
    if (m_boundary.isEmpty()) {
        m_receivedSize += piece.size();
        m_body.append(piece);
        return true;
    }
    if (!m_bodyFile) {
        m_bodyFile.reset(newTemporaryFile());
        if (!m_bodyFile) {
            abort("HttpRequest: no temporary file for the multipart body");
            return false;
        }
    }
    const qint64 before = m_bodyFile->size();
    const qint64 written = m_bodyFile->write(piece);
    if (written != piece.size())
        qCritical("HttpRequest: Error writing temp file for multipart body");
    if (before + piece.size() >= kMaxMultipartSize) {
        abort("HttpRequest: received too many multipart bytes");
        return false;
    }
    return true;
}

void HttpRequest::finishBody()
{
    if (m_boundary.isEmpty()) {
        m_status = Complete;
        return;
    }
    if (!m_bodyFile) {
        // A chunked multipart body without a byte.
        m_bodyFile.reset(newTemporaryFile());
        if (!m_bodyFile) {
            abort("HttpRequest: no temporary file for the multipart body");
            return;
        }
    }
    if (!m_bodyFile->flush())
        qCritical("HttpRequest: Error writing temp file for multipart body");
    parseMultiPartFile();
    m_bodyFile->close();
    if (m_status != Aborted)
        m_status = Complete;
}

void HttpRequest::readChunks(QIODevice* device)
{
    if (m_chunkStep == ChunkData) {
        const QByteArray piece = device->read(qMin<qint64>(m_chunkLeft, 65536));
        m_chunkLeft -= piece.size();
        if (appendBody(piece) && m_chunkLeft == 0)
            m_chunkStep = ChunkDataEnd;
        return;
    }
    QByteArray raw;
    if (!readLine(device, raw, qMax<qint64>(1, kMaxChunkLine + 1 - m_lineBuffer.size()))) {
        if (m_lineBuffer.size() > kMaxChunkLine)
            abort("HttpRequest: a line of the chunked body is too long", 400);
        return;
    }
    raw.chop(raw.endsWith("\r\n") ? 2 : 1);
    if (raw.contains('\r') || raw.contains('\0')) {
        abort("HttpRequest: a line of the chunked body holds a line break or a NUL", 400);
        return;
    }
    switch (m_chunkStep) {
    case ChunkDataEnd:
        if (!raw.isEmpty()) {
            abort("HttpRequest: a chunk is longer than its size says", 400);
            return;
        }
        m_chunkStep = ChunkSize;
        return;
    case ChunkTrailer:
        // Trailer fields are read and dropped, within the room of a request's head.
        m_trailerSize += raw.size();
        if (m_trailerSize > kMaxSize)
            abort("HttpRequest: received too many bytes");
        else if (raw.isEmpty())
            finishBody();
        return;
    case ChunkSize: {
        const qint64 size = chunkSize(raw);
        if (size < 0) {
            abort("HttpRequest: a chunk size that is not a hexadecimal number", 400);
            return;
        }
        if (size == 0) {
            m_chunkStep = ChunkTrailer;
            return;
        }
        if (m_boundary.isEmpty() && m_receivedSize + size > kMaxSize) {
            abort("HttpRequest: expected body is too large");
            return;
        }
        if (!m_boundary.isEmpty() && receivedBodySize() + size > kMaxMultipartSize) {
            abort("HttpRequest: expected multipart body is too large");
            return;
        }
        m_chunkLeft = size;
        m_chunkStep = ChunkData;
        return;
    }
    case ChunkData:
        return;
    }
}

void HttpRequest::parseMultiPartFile()
{
    qDebug("HttpRequest: parsing multipart temp file");
    QTemporaryFile& file = *m_bodyFile;
    if (!file.seek(0))
        qCritical("HttpRequest: cannot read temp file, %s", qPrintable(file.errorString()));
    const QByteArray delimiter = "--" + m_boundary;
    bool finished = false;
    int parts = 0;
    int fileParts = 0;
    qint64 textBytes = 0;
    while (!finished && !file.atEnd() && file.error() == QFile::NoError) {
        if (++parts > kMaxParts) {
            abort("HttpRequest: too many parts in the multipart body");
            return;
        }
        QByteArray fieldName;
        QByteArray fileName;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(65536).trimmed();
            if (line.isEmpty())
                break;
            if (!line.startsWith("Content-Disposition:"))
                continue;
            if (!line.contains("form-data")) {
                // The client's own words are never logged.
                qDebug("HttpRequest: ignoring unsupported content part");
                continue;
            }
            const auto quoted = [&line](const char* key) {
                const int at = line.indexOf(key);
                if (at < 0)
                    return QByteArray();
                const int open = at + int(qstrlen(key));
                if (open >= line.size() || line.at(open) != '"')
                    return QByteArray();
                const int close = line.indexOf('"', open + 1);
                return close < 0 ? QByteArray() : line.mid(open + 1, close - open - 1);
            };
            fieldName = quoted(" name=");
            fileName = quoted(" filename=");
        }
        QByteArray value;
        std::unique_ptr<QTemporaryFile, UploadFileRelease> partFile;
        if (!fieldName.isEmpty() && !fileName.isEmpty()) {
            // Each file holds a descriptor until the request ends: a request keeps only a few, and
            // a file that cannot be kept fails the request rather than vanish from it.
            if (++fileParts > kMaxFileParts) {
                abort("HttpRequest: too many files in the multipart body");
                return;
            }
            partFile.reset(newUploadFile()); // also a part without content is kept, empty
            if (!partFile) {
                abort("HttpRequest: no temporary file for an uploaded file", 503);
                return;
            }
        }
        while (!file.atEnd()) {
            const QByteArray line = file.readLine(65536);
            if (line.startsWith(delimiter)) {
                if (!fieldName.isEmpty() && fileName.isEmpty()) {
                    value.chop(2);
                    m_parameters.insert(fieldName, value);
                    qDebug("HttpRequest: set parameter %s (%i bytes)", fieldName.constData(), int(value.size()));
                } else if (!fieldName.isEmpty() && partFile) {
                    const bool stored = partFile->resize(qMax<qint64>(0, partFile->size() - 2)) &&
                                        partFile->flush() && partFile->seek(0);
                    if (!stored) {
                        qCritical("HttpRequest: error writing temp file, %s", qPrintable(partFile->errorString()));
                        abort("HttpRequest: an uploaded file cannot be stored", 503);
                        return;
                    }
                    QByteArray key = fieldName;
                    if (fieldName == "file") {
                        key = fileName;
                    } else {
                        m_parameters.insert(fieldName, fileName);
                        qDebug("HttpRequest: set parameter %s to a file name", fieldName.constData());
                    }
                    // One file per key: a replaced one is removed at once.
                    releaseUploadFile(m_uploadedFiles.take(key));
                    qDebug("HttpRequest: uploaded file size is %lli", partFile->size());
                    m_uploadedFiles.insert(key, partFile.release());
                }
                if (line.mid(delimiter.size()).startsWith("--"))
                    finished = true;
                break;
            }
            if (!fieldName.isEmpty() && fileName.isEmpty()) {
                // Text fields stay in memory: together they get the room of a plain body.
                textBytes += line.size();
                if (textBytes > kMaxSize) {
                    abort("HttpRequest: the text fields of the multipart body are too large");
                    return;
                }
                value.append(line);
            } else if (partFile) {
                if (partFile->write(line) != line.size()) {
                    qCritical("HttpRequest: error writing temp file, %s", qPrintable(partFile->errorString()));
                    abort("HttpRequest: an uploaded file cannot be stored", 503);
                    return;
                }
            }
        }
    }
    if (file.error() != QFile::NoError)
        qCritical("HttpRequest: cannot read temp file, %s", qPrintable(file.errorString()));
}

void HttpRequest::decodeRequestParams()
{
    // The path was split off when the request line was read; the target has not changed since.
    QByteArray query;
    const int mark = m_target.indexOf('?');
    if (mark >= 0)
        query = m_target.mid(mark + 1);
    const QByteArray contentType = getHeader("Content-Type");
    if (!m_body.isEmpty() && (contentType.isEmpty() || contentType.startsWith("application/x-www-form-urlencoded"))) {
        if (!query.isEmpty())
            query.append('&');
        query.append(m_body);
    }
    if (query.isEmpty())
        return; // splitting nothing still allocated a list of one empty part
    for (const QByteArray& part : query.split('&')) {
        if (part.isEmpty())
            continue;
        const int eq = part.indexOf('=');
        if (eq < 0)
            m_parameters.insert(urlDecode(part), QByteArray());
        else
            m_parameters.insert(urlDecode(part.left(eq).trimmed()), urlDecode(part.mid(eq + 1).trimmed()));
    }
}

void HttpRequest::extractCookies()
{
    for (auto it = m_headers.begin(); it != m_headers.end();) {
        if (sameName(it->first, "Cookie")) {
            for (const QByteArray& part : HttpCookie::splitCSV(it->second)) {
                const int eq = part.indexOf('=');
                if (eq < 0)
                    m_cookies.insert(part.trimmed(), QByteArray());
                else
                    m_cookies.insert(part.left(eq).trimmed(), part.mid(eq + 1).trimmed());
            }
            it = m_headers.erase(it);
        } else {
            ++it;
        }
    }
}

QByteArray HttpRequest::urlDecode(const QByteArray& source)
{
    // Most paths and parameters have nothing to decode: they are answered as they are, shared,
    // since the replacement below copies the text even when it finds nothing (getPath decodes
    // the path several times in every request).
    if (source.indexOf('+') < 0 && source.indexOf('%') < 0)
        return source;
    QByteArray out = source;
    out.replace('+', ' ');
    int at = out.indexOf('%');
    while (at >= 0 && at + 2 < out.size() + 0) {
        const int high = win::text::hexValue(out.at(at + 1));
        const int low = win::text::hexValue(out.at(at + 2));
        if (high >= 0 && low >= 0)
            out.replace(at, 3, QByteArray(1, char(high * 16 + low)));
        at = out.indexOf('%', at + 1);
    }
    return out;
}

QByteArray HttpRequest::getPath() const { return urlDecode(m_path); }

namespace {

template <typename Name>
QByteArray lastHeader(const QVector<QPair<QByteArray, QByteArray>>& headers, const Name& name)
{
    for (auto it = headers.crbegin(); it != headers.crend(); ++it)
        if (sameName(it->first, name))
            return it->second;
    return QByteArray();
}

template <typename Name>
QList<QByteArray> allHeaders(const QVector<QPair<QByteArray, QByteArray>>& headers, const Name& name)
{
    QList<QByteArray> values;
    for (auto it = headers.crbegin(); it != headers.crend(); ++it)
        if (sameName(it->first, name))
            values.append(it->second);
    return values;
}

template <typename Name>
bool anyHeader(const QVector<QPair<QByteArray, QByteArray>>& headers, const Name& name)
{
    for (const auto& header : headers)
        if (sameName(header.first, name))
            return true;
    return false;
}

} // namespace

QByteArray HttpRequest::getHeader(const QByteArray& name) const { return lastHeader(m_headers, name); }
QByteArray HttpRequest::getHeader(const char* name) const { return lastHeader(m_headers, name); }
QList<QByteArray> HttpRequest::getHeaders(const QByteArray& name) const { return allHeaders(m_headers, name); }
QList<QByteArray> HttpRequest::getHeaders(const char* name) const { return allHeaders(m_headers, name); }
bool HttpRequest::hasHeader(const QByteArray& name) const { return anyHeader(m_headers, name); }
bool HttpRequest::hasHeader(const char* name) const { return anyHeader(m_headers, name); }

QMultiMap<QByteArray, QByteArray> HttpRequest::getHeaderMap() const
{
    QMultiMap<QByteArray, QByteArray> map;
    for (const auto& header : m_headers)
        map.insert(header.first, header.second);
    return map;
}

QByteArray HttpRequest::getParameter(const QByteArray& name) const { return m_parameters.value(name); }

QList<QByteArray> HttpRequest::getParameters(const QByteArray& name) const { return m_parameters.values(name); }

QTemporaryFile* HttpRequest::getUploadedFile(const QByteArray& fieldName) const
{
    return m_uploadedFiles.value(fieldName);
}

void HttpRequest::decodePathAsController()
{
    const QByteArray path = getPath();
    m_controllerName.clear();
    m_controllerMethod.clear();
    m_controllerArg.clear();
    const int first = path.indexOf('/', 1);
    m_controllerName = path.mid(1, first < 0 ? -1 : first - 1);
    if (first < 0)
        return;
    const int second = path.indexOf('/', first + 1);
    m_controllerMethod = path.mid(first + 1, second < 0 ? -1 : second - first - 1);
    if (second >= 0)
        m_controllerArg = path.mid(second + 1);
}

bool HttpRequest::hasUnsafePath() const
{
    const QByteArray path = getPath();
    return path.contains('\0') || path.contains('\\') || hasParentSegment(path);
}
