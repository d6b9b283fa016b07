#pragma once
// Bookmarks of an oscillograph set: an instant with a comment, kept in one list sorted by time.
//
// Stream form (QDataStream): a bookmark is its comment (QString) and its time as 8 raw bytes
// (signed 64-bit ticks, little-endian); a list is a qint32 count and its bookmarks. Reading adds
// each bookmark with add, so the list comes back sorted whatever the stored order. A count that
// is negative or larger than the bytes left can hold ends the read: the stream is marked
// ReadCorruptData and the list keeps what was read before.
#include "core/types/timeulvo.h"

#include <QList>
#include <QString>

class QDataStream;
class QImage;
class QPainter;
class QRectF;

namespace trendscope {

class Group;

struct Bookmark {
    QString comment;
    TimeUlvo time;

    // The time's text, or "%1 (%2)" with the comment and the time's text.
    QString caption() const;
    // Whether `t` lies within 8 pixels of the bookmark on the group's axis.
    bool hitTest(const Group* group, const TimeUlvo& t) const;
    // The marker image at the bookmark's column, when the group shows its time.
    void paint(QPainter* painter, const QRectF& rect, const Group* group) const;
    // The marker drawn with its top-left corner 8 pixels left of the bookmark's column (its tip
    // there), loaded once per process.
    static QImage markerImage();

    friend bool operator==(const Bookmark& a, const Bookmark& b) { return a.comment == b.comment && a.time == b.time; }
};

// Owns its bookmarks; ascending by time after every add (equal times in no defined order).
class BookmarkList {
public:
    BookmarkList() = default;
    BookmarkList(const BookmarkList& other);
    BookmarkList& operator=(const BookmarkList& other);
    ~BookmarkList();

    void add(const Bookmark& bookmark);
    // Removes every bookmark equal to `bookmark`; answers how many.
    int removeAll(const Bookmark& bookmark);
    // Removes the first bookmark equal to `bookmark`; answers whether there was one.
    bool removeOne(const Bookmark& bookmark);
    void clear();

    QString uniqueComment(const QString& base) const;
    Bookmark* nearestLeft(const TimeUlvo& t) const;
    Bookmark* nearestRight(const TimeUlvo& t) const;
    bool hasLeftOf(const TimeUlvo& t) const { return nearestLeft(t) != nullptr; }
    bool hasRightOf(const TimeUlvo& t) const { return nearestRight(t) != nullptr; }
    Bookmark* findAt(const Group* group, const TimeUlvo& t) const;
    void paint(QPainter* painter, const QRectF& rect, const Group* group) const;

    int size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    const Bookmark& at(int i) const { return *m_items.at(i); }

    // The older archive's form: a 4-byte little-endian count, then 8-byte times only. Answers
    // false (keeping what was read) when the bytes end early or the count cannot fit them.
    bool readLegacy(const QByteArray& bytes, int* consumed = nullptr);

private:
    void sort();
    QList<Bookmark*> m_items;
};

QDataStream& operator<<(QDataStream& out, const Bookmark& bookmark);
QDataStream& operator>>(QDataStream& in, Bookmark& bookmark);
QDataStream& operator<<(QDataStream& out, const BookmarkList& list);
QDataStream& operator>>(QDataStream& in, BookmarkList& list);

} // namespace trendscope
