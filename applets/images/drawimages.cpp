// Draws the pictures of the applet window (window icon, printing, full screen, the device
// panel's default) as 16 x 16 PNG files into the folder given on the command line. The pictures
// in this folder were made with it; run the target applets_images after a change here. Shapes
// only, so no display and no fonts are needed. (The cross, clock and calendar come with the
// shared controls.)
#include "tracing/resources/drawkit.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>

namespace {

using drawkit::save;
using drawkit::kOutline;

void plug(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(90, 170, 90));
    p.drawRoundedRect(QRectF(3.5, 6.5, 9, 6), 2, 2);
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(5.5, 2.5, 1.5, 4));
    p.drawRect(QRectF(9, 2.5, 1.5, 4));
    p.drawLine(QPointF(8, 12.5), QPointF(8, 15));
}

void printer(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(150, 150, 160));
    p.drawRoundedRect(QRectF(1.5, 6.5, 13, 6), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4));
}

void frame(QPainter& p, bool inward)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(220, 230, 245));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(40, 90, 180));
    if (inward)
        p.drawRect(QRectF(5.5, 5.5, 5, 5));
    else
        p.drawRect(QRectF(3.5, 4.5, 9, 7));
}

void gear(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(160, 160, 170));
    QPainterPath wheel;
    for (int i = 0; i < 16; ++i) {
        const double angle = i * M_PI / 8;
        const double r = (i % 2) ? 5 : 7;
        const QPointF point(8 + r * std::cos(angle), 8 + r * std::sin(angle));
        if (i == 0)
            wheel.moveTo(point);
        else
            wheel.lineTo(point);
    }
    wheel.closeSubpath();
    wheel.addEllipse(QPointF(8, 8), 2, 2);
    p.drawPath(wheel);
}

} // namespace

int main(int argc, char** argv)
{
    return drawkit::run(argc, argv, [](const QString& out) {
        bool ok = true;
        ok &= save(out, QStringLiteral("plug.png"), plug);
        ok &= save(out, QStringLiteral("printer.png"), printer);
        ok &= save(out, QStringLiteral("view-fullscreen.png"), [](QPainter& p) { frame(p, false); });
        ok &= save(out, QStringLiteral("view-restore.png"), [](QPainter& p) { frame(p, true); });
        ok &= save(out, QStringLiteral("gear.png"), gear);
        return ok;
    });
}
