/*
 * Composes small icons from a base picture and state marks, and keeps the results in Qt's pixmap
 * cache. The constructor loads the marks and the fallback square once, and get() only reads them.
 * It splits a key at "|", takes the base from the resources or from DescribeDevice, paints the
 * marks in key order and stores the finished picture under the whole key. A bad base or mark never
 * reaches the caller as an error: the picture is replaced or the mark left out.
 */
#include "widgets/imagestorage.h"

#include "core/model/describedevice.h"
#include "core/types/corelog.h"

#include <QPainter>
#include <QPixmapCache>
#include <QStringList>

// Each name holds the text "bullet", by which get() chooses the 32-pixel canvas. A mark named
// without it could land on a 16-pixel canvas, at x 0 on top of the base.
const QLatin1String ImageStorage::BulletEnableOn("bulletEnOn");
const QLatin1String ImageStorage::BulletEnableOff("bulletEnOff");
const QLatin1String ImageStorage::BulletDisableOn("bulletDisOn");
const QLatin1String ImageStorage::BulletDisableOff("bulletDisOff");
const QLatin1String ImageStorage::BulletRunOn("bulletRunOn");
const QLatin1String ImageStorage::BulletRunOff("bulletRunOff");
const QLatin1String ImageStorage::BulletStopOn("bulletStopOn");
const QLatin1String ImageStorage::BulletStopOff("bulletStopOff");
const QLatin1String ImageStorage::BulletError("bulletError");
const QLatin1String ImageStorage::BulletCross("bulletCross");
const QLatin1String ImageStorage::BulletShared("bulletShared");
const QLatin1String ImageStorage::BulletLocked("bulletLocked");

namespace {

// Keys of this store in Qt's pixmap cache, apart from what other code of the process keeps there.
QString cacheKey(const QString& key) { return QStringLiteral("ulvo.imagestorage|") + key; }

} // namespace

ImageStorage::ImageStorage()
{
    // Images (not pixmaps), so that the first instance() may come from any thread.
    const struct {
        QLatin1String name;
        const char* path;
        // Top left corner of the mark on the wide canvas: x 0 is the half beside the base, x 16
        // the base itself.
        QPoint offset;
    } table[] = {
        {BulletEnableOn, ":/Resources/ball-green-bullet.png", {0, 0}},
        {BulletEnableOff, ":/Resources/ball-gray-bullet.png", {0, 0}},
        {BulletDisableOff, ":/Resources/ball-red-bullet.png", {0, 0}},
        {BulletDisableOn, ":/Resources/ball-gray-bullet.png", {0, 0}},
        {BulletRunOn, ":/Resources/bullet_play.png", {0, 0}},
        {BulletRunOff, ":/Resources/bullet_play_gray.png", {0, 0}},
        // The stop bullets are reversed against the run bullets: "Off" is the coloured one.
        {BulletStopOff, ":/Resources/bullet_stop.png", {0, 0}},
        {BulletStopOn, ":/Resources/bullet_stop_gray.png", {0, 0}},
        {BulletCross, ":/Resources/bullet_cross.png", {0, 0}},
        {BulletError, ":/Resources/bullet_error.png", {0, 0}},
        {BulletShared, ":/Resources/bullet_share.png", {16, 0}},
        {BulletLocked, ":/Resources/bullet_locked.png", {0, 0}},
    };
    for (const auto& entry : table)
        m_bullets.insert(entry.name, Bullet{entry.offset, QImage(QString::fromLatin1(entry.path))});
    m_fallback = QImage(16, 16, QImage::Format_ARGB32);
    m_fallback.fill(QColor(255, 0, 0, 128));
}

ImageStorage::~ImageStorage() = default;
ImageStorage::ImageStorage(const ImageStorage&) = default;
ImageStorage& ImageStorage::operator=(const ImageStorage&) = default;

ImageStorage& ImageStorage::instance()
{
    // Made on first use under the thread-safe start of function-local statics, gone at exit.
    static ImageStorage storage;
    return storage;
}

QPixmap ImageStorage::get(const QString& key) const
{
    QPixmap cached;
    // Pictures with the fallback or a skipped mark are cached too, so a bad key logs again only
    // when it has to be composed again.
    if (QPixmapCache::find(cacheKey(key), &cached))
        return cached;

    const bool wide = key.contains(QLatin1String("bullet"));
    QPixmap canvas(wide ? 32 : 16, 16);
    canvas.fill(Qt::transparent);

    // Empty parts are kept, so an empty key still yields one part and first() is valid.
    const QStringList parts = key.split(QLatin1Char('|'));
    const QString base = parts.first();
    QPixmap picture;
    if (base.startsWith(QLatin1String("lib:"))) {
        // mid(4) cuts off "lib:". A null icon from here ends as the fallback square without a log
        // line.
        picture = DescribeDevice::icon(base.mid(4), true);
    } else if (!base.isEmpty()) {
        const QString path = QStringLiteral(":/Resources/%1.png").arg(base);
        picture = QPixmap(path);
        if (picture.isNull())
            ulvoCritical("ImageStorage::get") << "can load image" << qUtf8Printable(path);
    }
    {
        // The inner block ends the painter before the canvas is cached and returned.
        QPainter painter(&canvas);
        const QPoint at(wide ? 16 : 0, 0);
        if (picture.isNull())
            painter.drawImage(at, m_fallback);
        else
            painter.drawPixmap(at, picture);
        // Part 0 is the base. Marks at the same offset overlap, the later one on top:
        // "complex|bulletEnOn|bulletError" paints the error mark over the ball.
        for (int i = 1; i < parts.size(); ++i) {
            const auto bullet = m_bullets.constFind(parts.at(i));
            if (bullet == m_bullets.constEnd()) {
                ulvoCritical("ImageStorage::get") << "unknown bullet" << qUtf8Printable(parts.at(i));
                continue;
            }
            painter.drawImage(bullet->offset, bullet->image);
        }
    }
    QPixmapCache::insert(cacheKey(key), canvas);
    return canvas;
}
