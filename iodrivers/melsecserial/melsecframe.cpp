#include "iodrivers/melsecserial/melsecframe.h"

namespace melsec {

namespace {

QByteArray hex(unsigned value, int digits) { return QByteArray::number(value, 16).toUpper().rightJustified(digits, '0'); }

QByteArray decimal(std::uint32_t value, int digits) { return QByteArray::number(value).rightJustified(digits, '0'); }

// Frame id and the station's fields, then the command part, the sum and CR LF.
QByteArray finish(QByteArray body)
{
    QByteArray frame(1, kEnq);
    frame += body;
    frame += sumCheck(body);
    frame += "\r\n";
    return frame;
}

QByteArray commandPart(quint16 command, quint16 subcommand, char letter, std::uint32_t head, int points)
{
    return hex(command, 4) + hex(subcommand, 4) + deviceCode(letter) + decimal(head, 6) + hex(static_cast<unsigned>(points), 4);
}

int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Two hexadecimal digits of either case as a number; -1 when either is no digit.
int hexPair(char high, char low)
{
    const int h = hexDigit(high), l = hexDigit(low);
    return h < 0 || l < 0 ? -1 : h << 4 | l;
}

} // namespace

QByteArray sumCheck(const QByteArray& bytes)
{
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<unsigned char>(c);
    return hex(sum & 0xFFu, 2);
}

QByteArray deviceCode(char letter)
{
    switch (letter) {
    case 'D': return QByteArrayLiteral("D*");
    case 'L': return QByteArrayLiteral("L*");
    default: return {};
    }
}

QByteArray readFrame2C(int station, char letter, std::uint32_t head, int points)
{
    QByteArray body = "FB" + hex(static_cast<unsigned>(station) & 0xFFu, 2) + "00" + "2" + deviceCode(letter) + decimal(head, 6) +
                      hex(static_cast<unsigned>(points), 4);
    return finish(body);
}

QByteArray frame3C(int station, quint16 command, quint16 subcommand, char letter, std::uint32_t head, int points)
{
    QByteArray body = "F9" + hex(static_cast<unsigned>(station) & 0xFFu, 2) + "00" + "FF" + "00" +
                      commandPart(command, subcommand, letter, head, points);
    return finish(body);
}

QByteArray frame4C(int station, quint16 command, quint16 subcommand, char letter, std::uint32_t head, int points)
{
    QByteArray body = "F8" + hex(static_cast<unsigned>(station) & 0xFFu, 2) + "00" + "FF" + "03FF" + "00" + "00" +
                      commandPart(command, subcommand, letter, head, points);
    return finish(body);
}

Answer parseAnswer(const QByteArray& answer, int station)
{
    // Read in place: the link parses every answer it gets, so no part of it is copied.
    Answer result;
    if (answer.size() != kAnswerLength || answer[0] != kStx)
        return result;
    const char* a = answer.constData();
    if (a[1] != 'F' || a[2] != 'B' || a[11] != kEtx || a[14] != '\r' || a[15] != '\n')
        return result;
    unsigned sum = 0;
    for (int i = 1; i < 12; ++i)
        sum += static_cast<unsigned char>(a[i]);
    if (hexPair(a[12], a[13]) != static_cast<int>(sum & 0xFFu))
        return result;
    // A late answer of the station asked before, or one a neighbour gave, is not this register's.
    if (hexPair(a[3], a[4]) != static_cast<int>(static_cast<unsigned>(station) & 0xFFu)) {
        result.kind = AnswerKind::Foreign;
        return result;
    }
    unsigned value = 0;
    for (int i = 7; i < 11; ++i) {
        const int d = hexDigit(a[i]);
        if (d < 0) {
            result.kind = AnswerKind::Skip;
            return result;
        }
        value = value << 4 | static_cast<unsigned>(d);
    }
    result.kind = AnswerKind::Value;
    result.value = static_cast<quint16>(value);
    return result;
}

QString frameToText(const QString& prefix, const QByteArray& frame)
{
    // Every frame of the link is traced twice, so the text is written into one buffer sized up
    // front, with no string made per byte.
    static const char kDigits[] = "0123456789abcdef";
    QString text;
    text.reserve(prefix.size() + frame.size() * 8 + 3);
    text += prefix;
    for (char c : frame) {
        const unsigned char b = static_cast<unsigned char>(c);
        text += QLatin1Char(kDigits[b >> 4]);
        text += QLatin1Char(kDigits[b & 0x0F]);
        text += QLatin1Char(' ');
    }
    text += QLatin1String(" '");
    for (char c : frame) {
        const unsigned char b = static_cast<unsigned char>(c);
        switch (b) {
        case 0x02: text += QLatin1String("<STX>"); break;
        case 0x03: text += QLatin1String("<ETX>"); break;
        case 0x05: text += QLatin1String("<ENQ>"); break;
        case 0x06: text += QLatin1String("<ACK>"); break;
        case 0x0A: text += QLatin1String("<LF>"); break;
        case 0x0D: text += QLatin1String("<CR>"); break;
        case 0x15: text += QLatin1String("<NAK>"); break;
        default: text += (b >= 0x20 && b <= 0x7F) ? QLatin1Char(static_cast<char>(b)) : QLatin1Char('.'); break;
        }
    }
    text += QLatin1Char('\'');
    return text;
}

} // namespace melsec
