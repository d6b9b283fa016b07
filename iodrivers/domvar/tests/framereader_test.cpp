// The Domvar frame reader: frames cut from the stream whatever the segmentation.
#include "iodrivers/domvar/domvar.h"
#include "iodrivers/domvar/framereader.h"

#include <gtest/gtest.h>

#include <vector>

using domvar::Frame;
using domvar::FrameReader;

namespace {

QByteArray frame(int offset, const QByteArray& data)
{
    QByteArray f;
    f.append(char(offset & 0xFF)).append(char(offset >> 8)).append(char(data.size() & 0xFF)).append(char(data.size() >> 8));
    return f + data;
}

} // namespace

TEST(FrameReader, FramesAreCutWhateverTheSegmentation)
{
    const QByteArray stream = frame(20, QByteArray("abcd")) + frame(0, QByteArray()) + frame(65535, QByteArray(300, 'x'))
                              + frame(1, QByteArray("z"));
    for (int chunk : {1, 2, 3, 4, 5, 9, 64, 100000}) {
        FrameReader reader;
        std::vector<std::pair<int, QByteArray>> got;
        for (int at = 0; at < stream.size(); at += chunk) {
            const QByteArray piece = stream.mid(at, chunk);
            reader.feed(piece.constData(), piece.size(), [&](const Frame& f) { got.emplace_back(f.offset, QByteArray(f.data, f.length)); });
        }
        ASSERT_EQ(got.size(), 4u) << chunk;
        EXPECT_EQ(got[0], std::make_pair(20, QByteArray("abcd")));
        EXPECT_EQ(got[1].second.size(), 0) << "a zero-length frame is handed out for the caller to skip";
        EXPECT_EQ(got[2].first, 65535);
        EXPECT_EQ(got[2].second.size(), 300);
        EXPECT_EQ(got[3], std::make_pair(1, QByteArray("z")));
        EXPECT_EQ(reader.pending(), 0);
    }
}

TEST(FrameReader, AResetInsideTheSinkStopsTheFeed)
{
    FrameReader reader;
    const QByteArray stream = frame(0, QByteArray("a")) + frame(0, QByteArray("b"));
    int n = 0;
    reader.feed(stream.constData(), stream.size(), [&](const Frame&) {
        ++n;
        reader.reset();
    });
    EXPECT_EQ(n, 1);
    EXPECT_EQ(reader.pending(), 0);
}

TEST(FrameReader, TheRequestTraceShowsHexAndCharacters)
{
    EXPECT_EQ(domvar::IoModule::requestText(QByteArray("SH,150")), QStringLiteral("53 48 2c 31 35 30  'SH,150'"));
    EXPECT_EQ(domvar::IoModule::requestText(QByteArray("A\x01\x80", 3)), QStringLiteral("41 01 80  'A..'"));
}
