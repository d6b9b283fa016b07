/*
 * Positions, draws, stores and searches time-stamped comments on a group's time axis. Hit testing
 * and painting both turn a time into a pixel column through positionOf, so they agree on where a
 * marker stands. The list owns heap copies of its bookmarks, and both stream reading and
 * readLegacy go through add, which sorts after each insertion.
 */
#include "trendscope/model/bookmark.h"

#include "modelspace/phpersistence.h"
#include "trendscope/model/group.h"

#include <QDataStream>
#include <QIODevice>
#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QtEndian>

#include <algorithm>

// Outside any namespace, as the resource macro wants.
static void initModelResources() { Q_INIT_RESOURCE(trendscope_model); }
#include <cmath>

namespace trendscope {

namespace {
constexpr int kHitPixels = 8;

// Subtracts as integers before converting, so large tick values lose no precision to each other.
// With origin 1000 and scale 50, time 1200 gives 4.0. The column counts from the origin;
// pixelOffset plays no part.
double positionOf(const Group* group, const TimeUlvo& t)
{
    return static_cast<double>(t.value() - group->origin().value()) / static_cast<double>(group->scaleTime());
}

qint64 truncated(double d)
{
    if (std::isnan(d))
        return 0;
    // Converting an out-of-range double to qint64 is undefined, hence the clamp; NaN is caught
    // earlier because clamp would let it through. The limit stays far enough below 2^63 for
    // hitTest to add kHitPixels without overflow.
    return static_cast<qint64>(std::clamp(d, -9.2e18, 9.2e18));
}

// The fewest bytes one stored bookmark takes: an empty comment's length word and the time.
constexpr qint64 kMinBookmarkBytes = 4 + 8;

} // namespace

QString Bookmark::caption() const
{
    const QString text = time.toString();
    if (comment.isEmpty())
        return text;
    return QStringLiteral("%1 (%2)").arg(comment, text);
}

bool Bookmark::hitTest(const Group* group, const TimeUlvo& t) const
{
    if (!group)
        return false;
    const qint64 pt = truncated(positionOf(group, t));
    const qint64 pb = truncated(positionOf(group, time));
    // Both ends count: a bookmark in column 100 is hit from 92 to 108.
    return pb - kHitPixels <= pt && pt <= pb + kHitPixels;
}

QImage Bookmark::markerImage()
{
    // Resources of a static library are registered by hand before first use.
    initModelResources();
    return QImage(QStringLiteral(":/Resources/marker_rounded_red_flip.png"));
}

void Bookmark::paint(QPainter* painter, const QRectF& rect, const Group* group) const
{
    if (!group)
        return;
    const qint64 s = group->scaleTime();
    // Visible span in ticks. With origin 1000, scale 50, offset 10 and width 200 it runs from 1500
    // to 11500, both ends included.
    const qint64 first = group->origin().value() + group->pixelOffset() * s;
    const qint64 last = group->origin().value() + (static_cast<qint64>(group->pixelOffset()) + group->viewSize().width()) * s;
    if (time.value() < first || time.value() > last)
        return;
    const double x = positionOf(group, time);
    // The margin keeps a marker whose column lies just outside the repaint area but whose image
    // can reach into it.
    if (x < rect.left() - kHitPixels || x > rect.right() + kHitPixels)
        return;
    static const QImage image = markerImage();
    if (!image.isNull())
        painter->drawImage(QPointF(x - kHitPixels, 0), image);
}

// ---------------------------------------------------------------------------------------------
BookmarkList::BookmarkList(const BookmarkList& other)
{
    for (const Bookmark* b : other.m_items)
        m_items.append(new Bookmark(*b));
}

BookmarkList& BookmarkList::operator=(const BookmarkList& other)
{
    if (this != &other) {
        BookmarkList copy(other);
        // The old bookmarks move into the local copy and are deleted when it goes out of scope. If
        // copying throws, this list is still unchanged.
        std::swap(m_items, copy.m_items);
    }
    return *this;
}

BookmarkList::~BookmarkList() { clear(); }

void BookmarkList::clear()
{
    // Pointers handed out earlier by findAt or the nearest searches dangle from here on.
    qDeleteAll(m_items);
    m_items.clear();
}

void BookmarkList::sort()
{
    // Only the pointers move, so a Bookmark keeps its address when others are added.
    std::sort(m_items.begin(), m_items.end(), [](const Bookmark* a, const Bookmark* b) { return a->time < b->time; });
}

void BookmarkList::add(const Bookmark& bookmark)
{
    m_items.append(new Bookmark(bookmark));
    sort();
}

int BookmarkList::removeAll(const Bookmark& bookmark)
{
    int removed = 0;
    // Runs backwards so that takeAt shifts only entries already checked.
    for (int i = m_items.size() - 1; i >= 0; --i) {
        if (*m_items[i] == bookmark) {
            delete m_items.takeAt(i);
            ++removed;
        }
    }
    return removed;
}

bool BookmarkList::removeOne(const Bookmark& bookmark)
{
    for (int i = 0; i < m_items.size(); ++i) {
        if (*m_items[i] == bookmark) {
            delete m_items.takeAt(i);
            return true;
        }
    }
    return false;
}

QString BookmarkList::uniqueComment(const QString& base) const
{
    // Takes the lowest free number: with Mark_1 and Mark_3 present, base Mark gives Mark_2.
    for (qint64 n = 1;; ++n) {
        const QString candidate = QStringLiteral("%1_%2").arg(base).arg(n);
        const bool taken = std::any_of(m_items.begin(), m_items.end(), [&](const Bookmark* b) { return b->comment == candidate; });
        if (!taken)
            return candidate;
    }
}

Bookmark* BookmarkList::nearestLeft(const TimeUlvo& t) const
{
    Bookmark* found = nullptr;
    // Scans the whole list without relying on its order. The comparison is strict: with times 10,
    // 20 and 30, searching from 20 finds 10, never the bookmark at 20 itself.
    for (Bookmark* b : m_items)
        if (b->time < t && (!found || found->time < b->time))
            found = b;
    return found;
}

Bookmark* BookmarkList::nearestRight(const TimeUlvo& t) const
{
    Bookmark* found = nullptr;
    for (Bookmark* b : m_items)
        if (b->time > t && (!found || b->time < found->time))
            found = b;
    return found;
}

Bookmark* BookmarkList::findAt(const Group* group, const TimeUlvo& t) const
{
    if (!group)
        return nullptr;
    // Returns the first hit in list order, not the closest. With bookmarks in columns 100 and 110,
    // a time in column 108 finds the one at 100.
    for (Bookmark* b : m_items)
        if (b->hitTest(group, t))
            return b;
    return nullptr;
}

void BookmarkList::paint(QPainter* painter, const QRectF& rect, const Group* group) const
{
    for (const Bookmark* b : m_items)
        b->paint(painter, rect, group);
}

bool BookmarkList::readLegacy(const QByteArray& bytes, int* consumed)
{
    int pos = 0;
    // Every exit passes through here, so consumed is set on failure too: 0 for a missing count, 4
    // for a rejected one.
    auto done = [&](bool ok) {
        if (consumed)
            *consumed = pos;
        return ok;
    };
    if (bytes.size() < 4)
        return done(false);
    const qint32 count = qFromLittleEndian<qint32>(bytes.constData());
    pos = 4;
    // Widened to 64 bits because a large count times 8 would overflow 32. A count of 3 needs 28
    // bytes in all; bytes beyond that are left unread.
    if (count < 0 || static_cast<qint64>(count) * 8 > bytes.size() - pos)
        return done(false);
    for (qint32 i = 0; i < count; ++i) {
        add(Bookmark{QString(), TimeUlvo(qFromLittleEndian<qint64>(bytes.constData() + pos))});
        pos += 8;
    }
    return done(true);
}

// ---------------------------------------------------------------------------------------------
QDataStream& operator<<(QDataStream& out, const Bookmark& bookmark)
{
    out << bookmark.comment;
    // Raw bytes bypass the stream's own byte order setting, so the time is stored the same way
    // under either.
    const qint64 le = qToLittleEndian<qint64>(bookmark.time.value());
    out.writeRawData(reinterpret_cast<const char*>(&le), 8);
    return out;
}

QDataStream& operator>>(QDataStream& in, Bookmark& bookmark)
{
    // Reads into locals first, so a failed read leaves the caller's bookmark untouched.
    QString comment;
    char raw[8];
    // The comment's length is bounded by the bytes left before anything is allocated.
    if (!phm::persist::readString(in, comment) || !phm::persist::readRaw(in, raw, 8))
        return in;
    bookmark.comment = comment;
    bookmark.time = TimeUlvo(qFromLittleEndian<qint64>(raw));
    return in;
}

QDataStream& operator<<(QDataStream& out, const BookmarkList& list)
{
    out << static_cast<qint32>(list.size());
    for (int i = 0; i < list.size(); ++i)
        out << list.at(i);
    return out;
}

// Does not clear the list first: bookmarks read are merged with those already there.
QDataStream& operator>>(QDataStream& in, BookmarkList& list)
{
    qint32 count = 0;
    if (!phm::persist::readCount(in, count, kMinBookmarkBytes))
        return in;
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Bookmark b;
        in >> b;
        // Keeps a bookmark that was cut short out of the list; the loop condition then ends the
        // read.
        if (in.status() == QDataStream::Ok)
            list.add(b);
    }
    return in;
}

} // namespace trendscope
