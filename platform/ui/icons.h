#pragma once
// Icon handles: ids of the process-wide handle table that carry an image or a QIcon. Images work
// without a display; a QIcon (and a pixmap made from an image) needs a QGuiApplication.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <QIcon>
#include <QImage>

PLATFORM_API BOOL DestroyIcon(HICON icon);
// Another handle for the same icon (destroyed on its own).
PLATFORM_API HICON CopyIcon(HICON icon);

namespace win {
// Null when the image or icon is null.
PLATFORM_API HICON createIcon(const QImage& image);
PLATFORM_API HICON createIcon(const QIcon& icon);
// The icon's image (its largest size); a null image for a bad handle.
PLATFORM_API QImage iconImage(HICON icon);
// The icon; a null icon for a bad handle or without a QGuiApplication.
PLATFORM_API QIcon iconOf(HICON icon);
} // namespace win
