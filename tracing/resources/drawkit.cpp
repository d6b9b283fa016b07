/*
 * Turns a drawing function into a PNG file and a program's arguments into an exit code. run passes
 * the folder to the caller's function, which calls save for its pictures; a failed save travels
 * back as false and becomes exit code 1. Each save has its own image and painter, so no pen or
 * brush carries over between pictures.
 */
#include "tracing/resources/drawkit.h"

#include <QImage>
#include <QPainter>

#include <cstdio>

namespace drawkit {

bool save(const QString& folder, const QString& name, int size, const Draw& draw)
{
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is written, so all drawing is finished
        // by then.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // Size 32 gives a factor of 2, size 16 a factor of 1.
        p.scale(size / 16.0, size / 16.0);
        draw(p);
    }
    const QString path = folder + QLatin1Char('/') + name;
    if (!image.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool save(const QString& folder, const QString& name, const Draw& draw) { return save(folder, name, 16, draw); }

int run(int argc, char** argv, const std::function<bool(const QString& folder)>& drawAll)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    return drawAll(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}

} // namespace drawkit
