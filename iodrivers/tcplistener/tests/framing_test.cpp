// The listener's framing: fixed lengths, every length field type, split and joined messages and
// the lengths at and beyond the limit; the addresses inputs name inside a message.
#include "iodrivers/tcplistener/messageframer.h"
#include "iodrivers/tcplistener/tcplistener.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tcplistener;
using T = IoExternalData;

namespace {

std::vector<QByteArray> feedAll(MessageFramer& framer, const std::vector<QByteArray>& chunks, bool* ok = nullptr,
                                std::uint32_t* bad = nullptr)
{
    std::vector<QByteArray> out;
    bool all = true;
    for (const QByteArray& c : chunks)
        all = framer.feed(c.constData(), c.size(), [&](const char* d, int n) { out.emplace_back(d, n); }, bad) && all;
    if (ok)
        *ok = all;
    return out;
}

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

} // namespace

TEST(Framing, LengthFieldsOfEveryType)
{
    struct Case {
        T::TypeData type;
        const char* stream;
        std::vector<const char*> messages;
    };
    const Case cases[] = {
        {T::S7Word, "0006aabbccdd", {"0006aabbccdd"}},
        {T::UShort, "0600aabbccdd", {"0600aabbccdd"}},
        {T::UChar, "03aabb03cc", {"03aabb"}},
        {T::S7Byte, "02aa0000", {"02aa"}},
        {T::UInt, "06000000aabb", {"06000000aabb"}},
        {T::S7DWord, "00000005ee", {"00000005ee"}},
        // A length field reading 0 completes nothing and is skipped.
        {T::UChar, "0002aa", {"02aa"}},
    };
    for (const Case& c : cases) {
        MessageFramer framer(0, c.type);
        const auto got = feedAll(framer, {hex(c.stream)});
        ASSERT_EQ(got.size(), c.messages.size()) << c.stream;
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_EQ(got[i], hex(c.messages[i])) << c.stream;
    }
}

TEST(Framing, SplitAndJoinedMessages)
{
    MessageFramer fixed(4, T::UnknownType);
    auto got = feedAll(fixed, {hex("00010203040506070809")});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(fixed.pendingBytes(), 2);
    got = feedAll(fixed, {hex("0a"), hex("0b")});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], hex("08090a0b"));

    // A length field split across reads, then a message in three fragments.
    MessageFramer split(0, T::S7Word);
    got = feedAll(split, {hex("00"), hex("05"), hex("aa"), hex("bb"), hex("cc0003dd")});
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], hex("0005aabbcc"));
    EXPECT_EQ(got[1], hex("0003dd"));
}

TEST(Framing, LengthsAtAndBeyondTheLimit)
{
    struct Case {
        std::uint32_t length;
        bool ok;
    };
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{16384, true}, Case{16385, false},
                          Case{65535, false}, Case{20000, false}}) {
        MessageFramer framer(0, T::S7Word);
        QByteArray stream;
        stream.append(static_cast<char>(c.length >> 8)).append(static_cast<char>(c.length & 0xFF));
        if (c.length >= 2)
            stream.append(QByteArray(static_cast<int>(std::min<std::uint32_t>(c.length, 70000)) - 2, 'x'));
        bool ok = true;
        std::uint32_t bad = 0;
        const auto got = feedAll(framer, {stream}, &ok, &bad);
        EXPECT_EQ(ok, c.ok) << c.length;
        if (!c.ok) {
            EXPECT_EQ(bad, c.length) << "a length below its field's size is a length error too";
            EXPECT_TRUE(got.empty());
            // Nothing more is taken after a length error.
            EXPECT_FALSE(framer.feed("\x00\x02", 2, [](const char*, int) {}));
        } else if (c.length >= 2) {
            ASSERT_EQ(got.size(), 1u) << c.length;
            EXPECT_EQ(got[0].size(), static_cast<int>(c.length));
        }
    }
    MessageFramer tooLong(16385, T::UnknownType);
    EXPECT_FALSE(tooLong.feed("x", 1, [](const char*, int) {}));
}

TEST(Framing, LengthTypeNames)
{
    EXPECT_EQ(lengthTypeFromName(QStringLiteral("BYTE")), T::UChar);
    EXPECT_EQ(lengthTypeFromName(QStringLiteral("typeCPP_USHORT")), T::UShort);
    EXPECT_EQ(lengthTypeFromName(QStringLiteral("dword")), T::UInt);
    EXPECT_EQ(lengthTypeFromName(QStringLiteral("S7:WORD")), T::S7Word);
    EXPECT_EQ(lengthTypeFromName(QStringLiteral("typeS7_DWORD")), T::S7DWord);
    EXPECT_EQ(lengthTypeFromName(QStringLiteral("100")), T::UnknownType);
}

TEST(InputAddress, FormsOfAnInputsField)
{
    const IoExternalData bit = inputAddress(QStringLiteral("3.13"), QStringLiteral("BOOL"));
    EXPECT_EQ(bit.type(), T::Bit5);
    EXPECT_EQ(bit.offset(), 4);
    const IoExternalData real = inputAddress(QStringLiteral("10"), QStringLiteral("REAL"));
    EXPECT_FALSE(real.isTypeUnknown());
    EXPECT_EQ(real.offset(), 10);
    const IoExternalData text = inputAddress(QStringLiteral("10"), QStringLiteral("STRING[8]"));
    EXPECT_EQ(text.type(), T::String);
    EXPECT_EQ(text.size(), 8);
    const IoExternalData s7 = inputAddress(QStringLiteral("DBX3.5"), QStringLiteral("BOOL"));
    EXPECT_EQ(s7.type(), T::Bit5);
    EXPECT_EQ(s7.offset(), 3);
    for (auto [a, t] : {std::pair{"10", "uchar"}, std::pair{"10", "S7:INT"}, std::pair{"3.40", "BOOL"},
                        std::pair{"99999", "WORD"}, std::pair{"10", "STRING[300]"}, std::pair{"x", "WORD"}})
        EXPECT_TRUE(inputAddress(QString::fromLatin1(a), QString::fromLatin1(t)).isTypeUnknown()) << a << " " << t;
}
