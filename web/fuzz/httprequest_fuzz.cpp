// The request parser on any bytes, delivered in pieces whose sizes the input chooses, as a
// connection hands them over: it must end Complete, Aborted or waiting, never read past its limits,
// and a complete request must answer every question a controller asks of it.
#include "web/http/httprequest.h"

#include <QBuffer>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_web_httprequest";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size < 1)
        return 0;
    // The first byte picks the piece size (1 to 256 bytes); the rest is the connection's bytes.
    const int piece = int(data[0]) + 1;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), int(size - 1));
    HttpRequest request;
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    int fed = 0;
    int steps = 0;
    while (request.getStatus() != HttpRequest::Complete && request.getStatus() != HttpRequest::Aborted) {
        if (buffer.bytesAvailable() == 0) {
            if (fed >= bytes.size())
                break;
            const qint64 at = buffer.pos();
            buffer.seek(buffer.size());
            buffer.write(bytes.mid(fed, piece));
            buffer.seek(at);
            fed += piece;
        }
        request.readFromDevice(&buffer, QHostAddress::LocalHost);
        if (++steps > 4 * (bytes.size() + 16))
            std::abort(); // the parser stopped making progress
    }
    if (request.getBody().size() > HttpRequest::kMaxSize)
        std::abort();
    if (request.getStatus() == HttpRequest::Complete) {
        request.decodePathAsController();
        (void)request.getPath();
        (void)request.hasUnsafePath();
        (void)request.getParameterMap();
        (void)request.getCookieMap();
        (void)request.getHeaderMap();
        (void)HttpRequest::urlDecode(request.getRawQuery());
    }
    return 0;
}
