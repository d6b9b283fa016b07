// The channel's reading of client input on any bytes: a text frame as engine.io and socket.io
// packet, an event's action and argument with the real-time controller's number readings, and a
// handshake head with the origin rule. Nothing may crash, and what is read must stay within the
// input.
#include "web/controllers/rtcontroller.h"
#include "web/socketio.h"

#include <QCoreApplication>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static int argc = 1;
    static char name[] = "fuzz_web_socketio";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    const QString text = QString::fromUtf8(bytes);
    const socketio::Packet packet = socketio::parsePacket(text);
    if (packet.nsp.size() + packet.payload.size() > text.size() || packet.engineType < 0 || packet.engineType > 9)
        std::abort();
    QString action;
    QJsonValue argument;
    QString error;
    if (socketio::readEvent(packet.payload, &action, &argument, &error)) {
        const QJsonObject object = argument.toObject();
        for (const char* key : {"rt", "posts", "from", "to", "id", "time", "state"})
            RtController::postsOf(object.value(QLatin1String(key)));
    } else if (error.isEmpty()) {
        std::abort();
    }
    const socketio::Handshake handshake = socketio::readHandshake(bytes);
    if (handshake.valid && !handshake.complete)
        std::abort();
    socketio::isChannelPath(handshake.path);
    socketio::originAdmitted(handshake.origin, {QStringLiteral("localhost"), QString::fromLatin1(handshake.host)}, 8080,
                             {QStringLiteral("https://a.example")});
    return 0;
}
