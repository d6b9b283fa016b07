#pragma once
// ImageStorage: the process-wide source of the small icons of the Qt tools. A key names a base
// picture and, optionally, bullets (state marks) to paint over it, each after a "|":
//
//     ImageStorage::instance().get(QStringLiteral("complex|bulletEnOn|bulletError"));
//
// The base is a picture of the application's resources (":/Resources/<name>.png"; this library
// carries the ones its code names, UlvoCore the pictures of the record kinds it draws) or
// "lib:<library>" for the picture of a device library (DescribeDevice::icon). A key that
// contains the text "bullet" anywhere gives a 32 x 16 picture with the base on the right half,
// any other key 16 x 16; the ground is transparent. A base that cannot be had (a missing resource,
// an empty base name) is drawn as a half-transparent red square, with the critical log line "can
// load image" for a missing resource; a bullet name the table does not know is skipped with the
// critical line "unknown bullet". Each key is composed once and then served from Qt's pixmap
// cache, so views may ask on every paint.
//
// Threads: instance() may be called first from any thread; get() only on the GUI thread (pixmaps
// and the pixmap cache are GUI-thread objects).
#include "widgets/ulvowidgets_api.h"

#include <QImage>
#include <QLatin1String>
#include <QMap>
#include <QPixmap>
#include <QPoint>
#include <QString>

class ULVOWIDGETS_API ImageStorage {
public:
    // Bullet names and what they show.
    static const QLatin1String BulletEnableOn;   // "bulletEnOn": enabled and working (green ball)
    static const QLatin1String BulletEnableOff;  // "bulletEnOff": enabled, not working (grey ball)
    static const QLatin1String BulletDisableOn;  // "bulletDisOn": disabled but working (grey ball)
    static const QLatin1String BulletDisableOff; // "bulletDisOff": disabled, not working (red ball)
    static const QLatin1String BulletRunOn;      // "bulletRunOn": running (green play mark)
    static const QLatin1String BulletRunOff;     // "bulletRunOff": enabled, not running (grey play)
    static const QLatin1String BulletStopOn;     // "bulletStopOn": disabled but running (grey stop)
    static const QLatin1String BulletStopOff;    // "bulletStopOff": disabled, stopped (red stop)
    static const QLatin1String BulletError;      // "bulletError": in error
    static const QLatin1String BulletCross;      // "bulletCross": may not execute
    static const QLatin1String BulletShared;     // "bulletShared": shared (over the base picture)
    static const QLatin1String BulletLocked;     // "bulletLocked": locked

    static ImageStorage& instance();

    ImageStorage(const ImageStorage&);
    ImageStorage& operator=(const ImageStorage&);

    // The composed picture of `key` (header comment).
    QPixmap get(const QString& key) const;

    // The picture a base that cannot be had is replaced by: 16 x 16, red at half opacity.
    const QImage& fallback() const { return m_fallback; }

private:
    struct Bullet {
        QPoint offset;
        QImage image;
    };

    ImageStorage();
    ~ImageStorage();

    QMap<QString, Bullet> m_bullets;
    QImage m_fallback;
};
