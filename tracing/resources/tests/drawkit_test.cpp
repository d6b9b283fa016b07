// The drawing programs' kit: what a picture holds and what a program answers.
#include "tracing/resources/drawkit.h"

#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A square over the upper left quarter of a 16 x 16 picture.
void quarter(QPainter& p) { p.fillRect(QRectF(0, 0, 8, 8), Qt::red); }

// The square's edge falls on a whole pixel at both sizes, so antialiasing blends nothing and
// colours can be compared exactly.
TEST(DrawKit, APictureIsTransparentAroundItsShapesAndScaledFromSixteen)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        const QString name = QStringLiteral("quarter-%1.png").arg(size);
        ASSERT_TRUE(drawkit::save(folder.path(), name, size, quarter));
        const QImage image(folder.filePath(name));
        ASSERT_EQ(image.size(), QSize(size, size));
        // At size 32 the edge 8 scales to 16: pixel 15 is the last red one and pixel 16 the first
        // transparent one. At size 16 these are 7 and 8.
        const int half = size / 2;
        EXPECT_EQ(image.pixelColor(half - 1, half - 1), QColor(Qt::red)) << "the shape covers its quarter at every size";
        EXPECT_EQ(image.pixelColor(half, half).alpha(), 0) << "the rest stays transparent";
        EXPECT_EQ(image.pixelColor(size - 1, 0).alpha(), 0);
    }
    // Without a size the picture is 16 x 16.
    ASSERT_TRUE(drawkit::save(folder.path(), QStringLiteral("plain.png"), quarter));
    EXPECT_EQ(QImage(folder.filePath(QStringLiteral("plain.png"))).size(), QSize(16, 16));
}

TEST(DrawKit, APictureThatCannotBeWrittenIsAFailure)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The temporary folder exists but its subfolder "missing" was never made, and saving an image
    // does not create folders.
    EXPECT_FALSE(drawkit::save(folder.filePath(QStringLiteral("missing")), QStringLiteral("a.png"), quarter));
}

TEST(DrawKit, TheProgramTakesOneFolderAndAnswersWhetherEveryPictureWasWritten)
{
    char program[] = "draw";
    char folder[] = "/some/folder";
    char extra[] = "more";
    // Each row gives the argument count, what the drawing function returns, the expected exit code
    // and whether that function may run at all. A wrong count answers 2 without calling it, even
    // though it would have succeeded.
    const struct {
        int argc;
        bool drawn;
        int answer;
        bool called;
    } cases[] = {
        {1, true, 2, false}, {3, true, 2, false}, {2, true, 0, true}, {2, false, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.argc << " arguments, drawn " << c.drawn);
        // The array is the same for every row; only the count passed along differs. The strings
        // are char arrays because argv needs writable characters.
        char* argv[] = {program, folder, extra, nullptr};
        QString seen;
        bool called = false;
        // Recording the call tells a refused command line from a failed drawing, and `seen` shows
        // that the folder arrives unchanged.
        const int answer = drawkit::run(c.argc, argv, [&](const QString& out) {
            called = true;
            seen = out;
            return c.drawn;
        });
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(called, c.called);
        if (c.called)
            EXPECT_EQ(seen, QStringLiteral("/some/folder"));
    }
}

} // namespace
