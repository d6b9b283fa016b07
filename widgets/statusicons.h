#pragma once
// The pictures of parameter states and small picture helpers of every Qt tool.
//
// State pictures by state index (the state code masked with 0x1F; callers pass the index): 0
// unknown, 1 normal, 2 reserve, 3 blocked, 4 pre-emergency, 5 emergency, 6 undefined, 7 refused,
// each opaque and transparent (":/Resources/status_<name>.png" and "..._transparent.png", carried
// by this library). Another index gives a null picture. Pictures are loaded once per index and
// form and then served from a cache.
//
// GUI thread only: the caches are not locked.
#include "widgets/ulvowidgets_api.h"

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QPoint>
#include <QString>

ULVOWIDGETS_API QIcon getIconStatus(int state, bool transparent);
ULVOWIDGETS_API QPixmap getPixmapStatus(int state, bool transparent);
// The empty 16 x 16 picture (loaded on every call).
ULVOWIDGETS_API QIcon getIconStatusEmpty();
ULVOWIDGETS_API QPixmap getPixmapStatusEmpty();

// `icon` at 16 x 16 with `bullet` (at 16 x 16) drawn over it with its top left corner at `pos`.
ULVOWIDGETS_API QIcon createIconWithBullet(const QIcon& icon, const QIcon& bullet, const QPoint& pos);
// `icon` at 16 x 16 with a round bullet of `colour`, 12 x 12 from `pos`, carrying a short text.
ULVOWIDGETS_API QIcon createIconWithTextBullet(const QIcon& icon, const QString& text, const QColor& colour,
                                               const QPoint& pos);
