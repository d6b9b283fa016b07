/*
 * Loads status pictures by index and form through a cache, and composes 16 x 16 icons with
 * bullets. A picture request goes through cached(), which answers from the hash when the key is
 * there and otherwise turns the index into a resource path, loads the picture and stores it. Icons
 * and pixmaps have separate caches, so one status may be held in both. The bullet functions bypass
 * the caches and paint on a fresh canvas at each call.
 */
#include "widgets/statusicons.h"

#include <QGlobalStatic>
#include <QHash>
#include <QPainter>

namespace {

using IconCache = QHash<QString, QIcon>;
using PixmapCache = QHash<QString, QPixmap>;
Q_GLOBAL_STATIC(IconCache, g_icons)
Q_GLOBAL_STATIC(PixmapCache, g_pixmaps)

const char* const kStates[] = {"unknown",      "normal",    "reserve",   "blocked",
                               "preemergency", "emergency", "undefined", "refused"};

QString statusPath(int state, bool transparent)
{
    // An index outside 0 to 7 must not reach kStates, which has eight entries; the empty path
    // makes cached() store a null picture. State 4 with `transparent` gives
    // ":/Resources/status_preemergency_transparent.png".
    if (state < 0 || state > 7)
        return QString();
    return QStringLiteral(":/Resources/status_%1%2.png")
        .arg(QLatin1String(kStates[state]), transparent ? QStringLiteral("_transparent") : QString());
}

QString key(int state, bool transparent) { return QStringLiteral("%1:%2").arg(state).arg(transparent ? 1 : 0); }

// A null picture is cached like any other: an unknown state is looked up once.
template <class Image, class Cache>
Image cached(Cache* cache, int state, bool transparent)
{
    // Null arrives once the global cache has been destroyed: a debug build stops here, a release
    // build answers a null picture.
    Q_ASSERT_X(cache, "getIconStatus", "The global static was used after being destroyed");
    if (!cache)
        return Image();
    const QString k = key(state, transparent);
    const auto found = cache->constFind(k);
    if (found != cache->constEnd())
        return *found;
    const QString path = statusPath(state, transparent);
    const Image image = path.isEmpty() ? Image() : Image(path);
    cache->insert(k, image);
    return image;
}

QPixmap canvasWith(const QIcon& icon)
{
    QPixmap canvas(16, 16);
    // A new pixmap holds undefined pixels, so it is cleared before the icon is drawn on it.
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(0, 0, icon.pixmap(16, 16));
    return canvas;
}

} // namespace

QIcon getIconStatus(int state, bool transparent)
{
    return cached<QIcon>(g_icons.isDestroyed() ? nullptr : g_icons(), state, transparent);
}

QPixmap getPixmapStatus(int state, bool transparent)
{
    return cached<QPixmap>(g_pixmaps.isDestroyed() ? nullptr : g_pixmaps(), state, transparent);
}

QIcon getIconStatusEmpty() { return QIcon(QStringLiteral(":/Resources/empty-16.png")); }

QPixmap getPixmapStatusEmpty() { return QPixmap(QStringLiteral(":/Resources/empty-16.png")); }

QIcon createIconWithBullet(const QIcon& icon, const QIcon& bullet, const QPoint& pos)
{
    QPixmap canvas = canvasWith(icon);
    {
        // The inner block ends the painter before the canvas becomes an icon.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.drawPixmap(pos, bullet.pixmap(16, 16));
    }
    return QIcon(canvas);
}

QIcon createIconWithTextBullet(const QIcon& icon, const QString& text, const QColor& colour, const QPoint& pos)
{
    QPixmap canvas = canvasWith(icon);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(colour);
        painter.drawEllipse(QRect(pos, QSize(12, 12)));
        // Built at run time, not a QStringLiteral: the fonts cache keys the font by its family for
        // as long as the application lives, and a literal's text stays in a library a host may
        // unload first.
        QFont font(QString::fromLatin1("Calibri"));
        font.setPointSize(7);
        painter.setFont(font);
        painter.setPen(QPen(Qt::black, 0));
        painter.drawText(QRect(pos - QPoint(0, 1), QSize(12, 12)), Qt::AlignCenter, text);
    }
    return QIcon(canvas);
}
