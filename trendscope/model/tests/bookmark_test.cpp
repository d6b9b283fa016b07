// Bookmarks: lookups, unique comments, hits on a group's axis, and the stream forms with their
// hostile inputs.
#include "fixture.h"

#include "trendscope/model/bookmark.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QtEndian>

using namespace trendscope;

namespace {

// Takes the time first because nearly every test cares only about it; Bookmark itself is built
// with the comment first. `t` goes into TimeUlvo as the raw tick value.
Bookmark at(qint64 t, const QString& comment = {}) { return Bookmark{comment, TimeUlvo(t)}; }

QByteArray streamOf(const BookmarkList& list)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // Pinned to the number readInto() sets, so both sides agree on the encoding whatever default
    // version the Qt in use has.
    out.setVersion(17);
    out << list;
    return bytes;
}

// Hands back the stream's status and leaves whatever was read in `list`, so a test can check how
// much a failed read kept.
QDataStream::Status readInto(const QByteArray& bytes, BookmarkList& list)
{
    QDataStream in(bytes);
    in.setVersion(17);
    in >> list;
    return in.status();
}

} // namespace

TEST(Bookmarks, NearestOnEitherSideIsStrict)
{
    BookmarkList list;
    // Added later time first, so finding 10 at index 0 proves that add() sorts.
    list.add(at(20));
    list.add(at(10));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).time.value(), 10) << "kept sorted";
    // The ASSERT guards the dereference on the next line: a null result ends the test instead of
    // crashing the program.
    ASSERT_NE(list.nearestLeft(TimeUlvo(20)), nullptr);
    EXPECT_EQ(list.nearestLeft(TimeUlvo(20))->time.value(), 10);
    ASSERT_NE(list.nearestRight(TimeUlvo(10)), nullptr);
    EXPECT_EQ(list.nearestRight(TimeUlvo(10))->time.value(), 20);
    // A bookmark exactly at the asked time is not its own neighbour: 10 has nothing to its left,
    // and 20 nothing to its right.
    EXPECT_EQ(list.nearestLeft(TimeUlvo(10)), nullptr);
    EXPECT_EQ(list.nearestRight(TimeUlvo(20)), nullptr);
    EXPECT_FALSE(list.hasLeftOf(TimeUlvo(10)));
    EXPECT_TRUE(list.hasRightOf(TimeUlvo(15)));
    EXPECT_FALSE(BookmarkList().hasLeftOf(TimeUlvo(5)));
}

TEST(Bookmarks, UniqueCommentTakesTheFirstFreeNumber)
{
    BookmarkList list;
    EXPECT_EQ(list.uniqueComment("Bookmark"), "Bookmark_1");
    list.add(at(1, "Bookmark_1"));
    list.add(at(2, "Bookmark_3"));
    // Numbers 1 and 3 are taken, so the gap at 2 is filled. Counting the list and adding one would
    // give 3, which is already in use.
    EXPECT_EQ(list.uniqueComment("Bookmark"), "Bookmark_2");
    list.add(at(3, "Bookmark_2"));
    EXPECT_EQ(list.uniqueComment("Bookmark"), "Bookmark_4");
}

TEST(Bookmarks, RemoveAllTakesEveryEqualOneAndRemoveOneTakesOne)
{
    BookmarkList list;
    list.add(at(5, "x"));
    list.add(at(5, "x"));
    list.add(at(5, "y"));
    EXPECT_TRUE(list.removeOne(at(5, "x")));
    EXPECT_EQ(list.size(), 2);
    list.add(at(5, "x"));
    // The list holds x, y, x here, all at time 5. Both x go and y stays, so equality covers the
    // comment as well as the time.
    EXPECT_EQ(list.removeAll(at(5, "x")), 2);
    EXPECT_EQ(list.size(), 1);
    EXPECT_EQ(list.removeAll(at(6, "x")), 0);
    EXPECT_FALSE(list.removeOne(at(6, "x")));
}

TEST(Bookmarks, CaptionShowsTheCommentBeforeTheTime)
{
    const Bookmark plain = at(133000000000000000LL);
    EXPECT_EQ(plain.caption(), plain.time.toString());
    EXPECT_FALSE(plain.caption().contains('('));
    const Bookmark named = at(133000000000000000LL, "start");
    EXPECT_EQ(named.caption(), QStringLiteral("start (%1)").arg(plain.time.toString()));
}

TEST(Bookmarks, HitsWithinEightPixelsAfterTruncation)
{
    fixture::app();
    ModelPtr model(new Model);
    model->setMode(Model::kStandingMode);
    model->attachPhModel(nullptr);
    Group* group = model->currentGroup();
    group->setViewSize(QSize(1000, 100));
    const qint64 s = group->scaleTime();
    // 5000 whole columns after the origin, with `s` ticks to a column, so the offsets below are
    // exact pixel distances.
    const qint64 t = group->origin().value() + 5000 * s;
    const Bookmark b = at(t);
    EXPECT_TRUE(b.hitTest(group, TimeUlvo(t + 8 * s)));
    EXPECT_TRUE(b.hitTest(group, TimeUlvo(t - 8 * s)));
    EXPECT_TRUE(b.hitTest(group, TimeUlvo(t + 9 * s - 1))) << "8.99 pixels truncate to 8";
    EXPECT_FALSE(b.hitTest(group, TimeUlvo(t + 9 * s)));
    EXPECT_FALSE(b.hitTest(group, TimeUlvo(t - 9 * s)));
    EXPECT_FALSE(b.hitTest(nullptr, TimeUlvo(t)));
    BookmarkList list;
    list.add(b);
    // Compares addresses: findAt() must return the list's own element, not a copy.
    EXPECT_EQ(list.findAt(group, TimeUlvo(t + s)), &list.at(0));
    EXPECT_EQ(list.findAt(nullptr, TimeUlvo(t)), nullptr);
}

TEST(Bookmarks, StreamFormIsCommentThenRawLittleEndianTime)
{
    BookmarkList list;
    // Eight different bytes, so any change of byte order shows in the expected form.
    list.add(at(0x0102030405060708LL, "A"));
    const QByteArray bytes = streamOf(list);
    // Count and string follow QDataStream's big-endian default, the string's length being in bytes
    // (2 for one UTF-16 unit). The time alone is stored lowest byte first.
    const QByteArray expected = QByteArray::fromHex("00000001"    // count
                                                    "00000002" "0041" // "A" in UTF-16 big-endian
                                                    "0807060504030201");
    EXPECT_EQ(bytes.toHex(), expected.toHex());
    BookmarkList back;
    ASSERT_EQ(readInto(bytes, back), QDataStream::Ok);
    ASSERT_EQ(back.size(), 1);
    EXPECT_EQ(back.at(0), list.at(0));
}

TEST(Bookmarks, ReadingSortsWhateverTheStoredOrder)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(17);
        // Writes the count and the items by hand, since a BookmarkList would have sorted them
        // before they reached the stream.
        out << qint32(3) << at(30, "c") << at(10, "a") << at(20, "b");
    }
    BookmarkList list;
    ASSERT_EQ(readInto(bytes, list), QDataStream::Ok);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0).comment, "a");
    EXPECT_EQ(list.at(2).comment, "c");
    EXPECT_EQ(streamOf(list), streamOf(BookmarkList(list)));
}

TEST(Bookmarks, HostileCountsAndEveryTruncationEndTheReadAsDamaged)
{
    // A negative count, the largest one, and one more than the single bookmark that follows.
    for (qint32 count : {-1, 2147483647, 2}) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out << count << at(1, "only one");
        BookmarkList list;
        EXPECT_NE(readInto(bytes, list), QDataStream::Ok) << "count " << count;
        EXPECT_LE(list.size(), 1);
    }
    BookmarkList full;
    full.add(at(1, "first"));
    full.add(at(2, "second"));
    const QByteArray whole = streamOf(full);
    // Tries each proper prefix. The whole is 50 bytes: 4 for the count, 22 for "first" and 24 for
    // "second". Even the cut at 49 leaves the second bookmark incomplete, so at most one can be
    // held.
    for (int n = 0; n < whole.size(); ++n) {
        BookmarkList list;
        EXPECT_NE(readInto(whole.left(n), list), QDataStream::Ok) << "cut at " << n;
        EXPECT_LT(list.size(), 2);
    }
}

TEST(Bookmarks, LegacyArchiveFormHoldsTimesOnly)
{
    // A 4-byte count and two 8-byte times, 20 bytes in all, which is what `used` must report.
    QByteArray bytes(4 + 16, '\0');
    qToLittleEndian<qint32>(2, bytes.data());
    // The later time is stored first, so the read has to sort here too.
    qToLittleEndian<qint64>(50, bytes.data() + 4);
    qToLittleEndian<qint64>(40, bytes.data() + 12);
    BookmarkList list;
    int used = 0;
    ASSERT_TRUE(list.readLegacy(bytes, &used));
    EXPECT_EQ(used, 20);
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list.at(0).time.value(), 40);
    EXPECT_TRUE(list.at(0).comment.isEmpty());
    for (int n = 0; n < bytes.size(); ++n) {
        BookmarkList cut;
        EXPECT_FALSE(cut.readLegacy(bytes.left(n))) << "cut at " << n;
        // A failed legacy read leaves the list empty, whereas the stream test above tolerates one
        // bookmark already read.
        EXPECT_EQ(cut.size(), 0);
    }
    // Four 0xFF bytes are a count of -1.
    QByteArray negative(4, '\xff');
    EXPECT_FALSE(BookmarkList().readLegacy(negative));
}

TEST(Bookmarks, TheMarkerIsDrawnWithItsTipAtTheBookmarksColumnWhenShown)
{
    fixture::app();
    const QImage marker = Bookmark::markerImage();
    ASSERT_FALSE(marker.isNull()) << "the marker is a resource of the model";
    ModelPtr model(new Model);
    model->setMode(Model::kStandingMode);
    model->attachPhModel(nullptr);
    Group* group = model->currentGroup();
    group->setViewSize(QSize(400, 40));
    const qint64 s = group->scaleTime();
    // The time at column `x` of the view. The pixel offset is added because the view need not
    // start at the group's origin.
    auto column = [&](int x) { return group->origin().value() + (group->pixelOffset() + x) * s; };
    BookmarkList list;
    list.add(at(column(100)));
    list.add(at(column(300)));
    list.add(at(column(-20))); // left of the shown range: not drawn
    QImage image(400, 40, QImage::Format_ARGB32);
    // White everywhere, so a pixel the markers did not touch can be compared exactly.
    image.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is saved and its pixels are read.
        QPainter painter(&image);
        // Moves group column pixelOffset() + x to image column x; the rectangle given to paint()
        // is in the group's columns.
        painter.translate(-group->pixelOffset(), 0);
        list.paint(&painter, QRectF(group->pixelOffset(), 0, 400, 40), group);
    }
    QDir().mkpath(TRENDSCOPE_IMAGE_DIR);
    image.save((QString::fromUtf8(TRENDSCOPE_IMAGE_DIR) + QStringLiteral("/bookmark-markers.png")));
    // The tip in the marker's middle column, its head below.
    auto reddish = [](QRgb p) { return qRed(p) > 120 && qGreen(p) < 120 && qBlue(p) < 120; };
    for (int x : {100, 300}) {
        EXPECT_TRUE(reddish(image.pixel(x, 14))) << x;
        // Row 2 may be red at `x` or one column to the right; a tip shifted left fails.
        EXPECT_TRUE(reddish(image.pixel(x, 2)) || reddish(image.pixel(x + 1, 2))) << "the tip at " << x;
        // Twelve columns left of the bookmark must still be white, which limits how wide the head
        // may be.
        EXPECT_EQ(image.pixel(x - 12, 14), qRgb(255, 255, 255)) << x;
    }
    for (int y = 0; y < 30; ++y)
        EXPECT_EQ(image.pixel(2, y), qRgb(255, 255, 255)) << "nothing of the hidden bookmark";
}
