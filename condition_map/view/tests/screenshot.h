#pragma once
// The map tests' pictures, saved for review as <name>.png under ULVO_SCREENSHOT_DIR (else
// ./screenshots) when the test runs on an X server of its own (ULVO_TEST_XVFB).
#include <QDir>
#include <QImage>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>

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
