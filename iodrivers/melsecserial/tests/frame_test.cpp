// MELSEC frames: the requests byte for byte, the answers as a table of good, foreign, cut, long
// and corrupted frames, and the monitor text.
#include "iodrivers/melsecserial/melsecframe.h"

#include <gtest/gtest.h>

using namespace melsec;

namespace {

// A station's answer with its sum, built here independently of the reader.
QByteArray answer(const char* station, const char* value)
{
    QByteArray body = QByteArray("FB") + station + "00" + value + '\x03';
    unsigned sum = 0;
    for (char c : body)
        sum += static_cast<unsigned char>(c);
    return '\x02' + body + QByteArray::number(sum & 0xFF, 16).toUpper().rightJustified(2, '0') + "\r\n";
}

QByteArray withByte(QByteArray frame, int at, char byte)
{
    frame[at] = byte;
    return frame;
}

} // namespace

TEST(MelsecFrame, RequestsByteForByte)
{
    struct Case {
        QByteArray frame;
        QByteArray expected;
    };
    const Case cases[] = {
        {readFrame2C(5, 'D', 100), QByteArray("\x05" "FB05002D*0001000001CF\r\n")},
        {readFrame2C(0, 'D', 0), QByteArray("\x05" "FB00002D*0000000001") + sumCheck("FB00002D*0000000001") + "\r\n"},
        {readFrame2C(31, 'D', 65535), QByteArray("\x05" "FB1F002D*0655350001") + sumCheck("FB1F002D*0655350001") + "\r\n"},
        {readFrame2C(5, 'L', 7), QByteArray("\x05" "FB05002L*0000070001") + sumCheck("FB05002L*0000070001") + "\r\n"},
        {frame3C(2, 0x0401, 0x0000, 'D', 100, 1),
         QByteArray("\x05" "F90200FF0004010000D*0001000001") + sumCheck("F90200FF0004010000D*0001000001") + "\r\n"},
        {frame4C(2, 0x0401, 0x0000, 'D', 100, 0x1A),
         QByteArray("\x05" "F80200FF03FF000004010000D*000100001A") + sumCheck("F80200FF03FF000004010000D*000100001A") + "\r\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.frame, c.expected) << c.expected.constData();
    EXPECT_EQ(sumCheck("FB05002D*0001000001"), QByteArray("CF"));
    EXPECT_EQ(sumCheck(""), QByteArray("00"));
    EXPECT_EQ(sumCheck(QByteArray(3, '\xFF')), QByteArray("FD"));
}

TEST(MelsecFrame, AnswersAreReadOnlyWhenWholeAndOfTheStationAsked)
{
    const QByteArray good = answer("05", "04D2");
    struct Case {
        const char* what;
        QByteArray frame;
        int station;
        AnswerKind kind;
        quint16 value;
    };
    const Case cases[] = {
        {"good", good, 5, AnswerKind::Value, 1234},
        {"zero", answer("05", "0000"), 5, AnswerKind::Value, 0},
        {"largest", answer("1F", "FFFF"), 31, AnswerKind::Value, 65535},
        {"lower-case digits", answer("05", "abcd"), 5, AnswerKind::Value, 0xABCD},
        {"another station", good, 6, AnswerKind::Foreign, 0},
        {"another station, bad sum", withByte(good, 13, good[13] == '0' ? '1' : '0'), 6, AnswerKind::Invalid, 0},
        {"bad sum", withByte(good, 12, good[12] == '0' ? '1' : '0'), 5, AnswerKind::Invalid, 0},
        {"a value byte changed", withByte(good, 8, '5'), 5, AnswerKind::Invalid, 0},
        {"not STX", withByte(good, 0, '\x06'), 5, AnswerKind::Invalid, 0},
        {"no ETX", withByte(good, 11, 'X'), 5, AnswerKind::Invalid, 0},
        {"not FB", withByte(good, 2, 'C'), 5, AnswerKind::Invalid, 0},
        {"no CR LF", withByte(good, 15, ' '), 5, AnswerKind::Invalid, 0},
        {"NAK", QByteArray("\x15" "FB0500" "06\r\n"), 5, AnswerKind::Invalid, 0},
        {"empty", QByteArray(), 5, AnswerKind::Invalid, 0},
        {"cut", good.left(10), 5, AnswerKind::Invalid, 0},
        {"one short", good.left(15), 5, AnswerKind::Invalid, 0},
        {"one long", good + 'x', 5, AnswerKind::Invalid, 0},
        {"two answers", good + good, 5, AnswerKind::Invalid, 0},
        {"long garbage", QByteArray(64, '\x02'), 5, AnswerKind::Invalid, 0},
        {"digits not hexadecimal", answer("05", "12G4"), 5, AnswerKind::Skip, 0},
    };
    for (const Case& c : cases) {
        const Answer a = parseAnswer(c.frame, c.station);
        EXPECT_EQ(a.kind, c.kind) << c.what;
        EXPECT_EQ(a.value, c.value) << c.what;
    }
}

TEST(MelsecFrame, HostileBytesNeverReadPastTheFrame)
{
    // Every length up to twice the bound, every byte value in every place of a good answer.
    for (int length = 0; length <= 2 * kAnswerLimit; ++length)
        EXPECT_NE(parseAnswer(QByteArray(length, '\x02'), 0).kind, AnswerKind::Value) << length;
    const QByteArray good = answer("00", "1234");
    int values = 0;
    for (int at = 0; at < good.size(); ++at)
        for (int b = 0; b < 256; ++b)
            if (parseAnswer(withByte(good, at, static_cast<char>(b)), 0).kind == AnswerKind::Value)
                ++values;
    // Only the byte itself in each place, plus the value digits' other case (a-f: none in 1234).
    EXPECT_EQ(values, good.size());
}

TEST(MelsecFrame, MonitorText)
{
    struct Case {
        QString prefix;
        QByteArray frame;
        QString expected;
    };
    const Case cases[] = {
        {QStringLiteral("Tx: "), readFrame2C(5, 'D', 100),
         QStringLiteral("Tx: 05 46 42 30 35 30 30 32 44 2a 30 30 30 31 30 30 30 30 30 31 43 46 0d 0a  "
                        "'<ENQ>FB05002D*0001000001CF<CR><LF>'")},
        {QStringLiteral("Rx: "), QByteArray("\x02\x03\x06\x15 \x7F\x80\xFF\x01", 9),
         QStringLiteral("Rx: 02 03 06 15 20 7f 80 ff 01  '<STX><ETX><ACK><NAK> \x7F...'")},
        {QStringLiteral("Rx: "), QByteArray(), QStringLiteral("Rx:  ''")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(frameToText(c.prefix, c.frame), c.expected);
}
