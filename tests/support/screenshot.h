#pragma once
// A test's picture of a window, saved for review as <name>.png under ULVO_SCREENSHOT_DIR (else
// ./screenshots) when the test runs on an X server of its own (ULVO_TEST_XVFB): without one the
// offscreen platform draws no window frame and fonts differ, so nothing is saved.
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>

namespace testsupport {

inline void saveShot(const QImage& image, const char* name)
{
    if (!std::getenv("ULVO_TEST_XVFB"))
        return;
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png")));
}

inline void saveShot(QWidget& widget, const char* name) { saveShot(widget.grab().toImage(), name); }

// The number of distinct colours among every third pixel of every third row: a blank or
// one-colour picture shows nothing.
inline int distinctColours(const QImage& image)
{
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            colours.insert(image.pixel(x, y));
    return static_cast<int>(colours.size());
}

} // namespace testsupport
