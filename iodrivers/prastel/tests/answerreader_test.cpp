// The Prastel answer reader: answers cut from the stream whatever the segmentation; headers that
// cannot be an answer stop the reader.
#include "iodrivers/prastel/answerreader.h"
#include "iodrivers/prastel/prastel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using prastel::Answer;
using prastel::AnswerReader;

namespace {

// Builds a 16-byte header, low byte first: total, a zero word, an 8-byte duration, offset and
// length, followed by the data. Total and length are separate arguments so that a test can make
// them disagree with each other or with the data.
QByteArray answer(int total, std::int64_t duration, int offset, int length, const QByteArray& data)
{
    QByteArray a;
    auto u16 = [&](int v) { a.append(char(v & 0xFF)).append(char(v >> 8 & 0xFF)); };
    u16(total);
    u16(0);
    for (int i = 0; i < 8; ++i)
        a.append(char(duration >> (8 * i) & 0xFF));
    u16(offset);
    u16(length);
    return a + data;
}
// A consistent answer: 12 data bytes give a total of 28.
QByteArray good(int offset, const QByteArray& data, std::int64_t duration = 5)
{
    return answer(16 + data.size(), duration, offset, data.size(), data);
}

// Holds its own copy of the bytes, so the checks do not depend on how long the reader's data
// pointer stays valid.
struct Got {
    int offset;
    int length;
    std::int64_t duration;
    QByteArray data;
};

// Stops at the first refused piece, as a caller that closes the connection would. The last piece
// may be shorter than the chunk.
std::vector<Got> feedInChunks(AnswerReader& reader, const QByteArray& stream, int chunk, bool* ok)
{
    std::vector<Got> got;
    *ok = true;
    for (int at = 0; at < stream.size() && *ok; at += chunk) {
        const QByteArray piece = stream.mid(at, chunk);
        *ok = reader.feed(piece.constData(), piece.size(), [&](const Answer& a) {
            got.push_back({a.offset, a.length, a.duration, QByteArray(a.data, a.length)});
        });
    }
    return got;
}

} // namespace

TEST(AnswerReader, AnswersAreCutWhateverTheSegmentation)
{
    // The answers take 28, 17 and 22 bytes. The first duration needs more than 32 bits, the second
    // checks the sign, and the third ends exactly at byte 65535, the last one allowed.
    const QByteArray stream = good(2, QByteArray("abcdefghijkl"), 0x0102030405LL) + good(0, QByteArray("Z"), -3)
                              + good(65530, QByteArray("123456"));
    // 16 cuts right after the first header, 29 carries one byte of the second answer along with
    // the first, and 1000 delivers the whole stream at once.
    for (int chunk : {1, 2, 3, 7, 16, 17, 29, 1000}) {
        AnswerReader reader;
        bool ok = false;
        const auto got = feedInChunks(reader, stream, chunk, &ok);
        ASSERT_TRUE(ok) << chunk;
        ASSERT_EQ(got.size(), 3u) << chunk;
        EXPECT_EQ(got[0].offset, 2);
        EXPECT_EQ(got[0].data, QByteArray("abcdefghijkl"));
        EXPECT_EQ(got[0].duration, 0x0102030405LL);
        EXPECT_EQ(got[1].duration, -3);
        EXPECT_EQ(got[2].offset, 65530);
        EXPECT_EQ(reader.pending(), 0);
    }
}

// The reader accepts total 16 with length 0; leaving such an answer out is up to
// IoModule::onAnswer.
TEST(AnswerReader, AZeroLengthAnswerIsHandedOutForTheCallerToSkip)
{
    AnswerReader reader;
    bool ok = false;
    const auto got = feedInChunks(reader, answer(16, 1, 4, 0, {}) + good(4, QByteArray("xy")), 5, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].length, 0);
    EXPECT_EQ(got[1].data, QByteArray("xy"));
}

TEST(AnswerReader, HeadersThatCannotBeAnAnswerStopTheReader)
{
    struct Case {
        const char* what;
        QByteArray stream;
    };
    // Each stream breaks one rule: total 20 with length 2 should be 18, and offset 65535 with 2
    // bytes ends past the limit. The text case reads as total 0x4547, which does not fit its
    // length field of 0x0A0D.
    const Case cases[] = {
        {"total below 16", answer(15, 0, 0, 0, {})},
        {"total 0", answer(0, 0, 0, 0, {})},
        {"total not 16 + n", answer(20, 0, 0, 2, QByteArray("abcd"))},
        {"total short of n", answer(17, 0, 0, 4, QByteArray("abcd"))},
        {"past byte 65535", answer(18, 0, 65535, 2, QByteArray("ab"))},
        {"garbage", QByteArray("GET / HTTP/1.0\r\n\r\n")},
    };
    for (const Case& c : cases) {
        AnswerReader reader;
        bool ok = true;
        // The good answer in front must still come out, and the good one behind must not.
        const auto got = feedInChunks(reader, good(0, QByteArray("ok")) + c.stream + good(0, QByteArray("no")), 3, &ok);
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(reader.failed()) << c.what;
        EXPECT_FALSE(reader.errorText().isEmpty()) << c.what;
        ASSERT_EQ(got.size(), 1u) << c.what << ": nothing after the fault is taken";
        // The failure lasts until reset, even for a single further byte.
        EXPECT_EQ(reader.feed("x", 1, [](const Answer&) {}), false) << c.what;
        reader.reset();
        EXPECT_FALSE(reader.failed());
        feedInChunks(reader, good(1, QByteArray("again")), 100, &ok);
        EXPECT_TRUE(ok) << c.what;
    }
}

TEST(AnswerReader, HalfAHeaderWaits)
{
    AnswerReader reader;
    // The answer is 19 bytes long; 8 of them stop in the middle of the duration field.
    const QByteArray a = good(0, QByteArray("abc"));
    int n = 0;
    EXPECT_TRUE(reader.feed(a.constData(), 8, [&](const Answer&) { ++n; }));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(reader.pending(), 8);
}

TEST(AnswerReader, ARequestFieldCannotCarryTheRequestsSeparators)
{
    EXPECT_TRUE(prastel::isSafeField(QStringLiteral("192.168.0.20")));
    EXPECT_TRUE(prastel::isSafeField(QStringLiteral("SH")));
    // Empty text, both separators, control characters and overlong text are refused.
    for (const char* bad : {"", "a,b", "a:b", "a\nb", "a\x01", "0123456789012345678901234567890123456789012345678901234567890123456789"})
        EXPECT_FALSE(prastel::isSafeField(QString::fromLatin1(bad))) << bad;
}
