// Draws the pictures of the record kinds (stations, connections, devices, inputs and outputs)
// and of a device library's state as PNG files into the folder given on the command line. The
// pictures in this folder were made with it; run the target ulvocore_model_icons after a change
// here. Shapes only (no text), so no display and no fonts are needed.
#include "tracing/resources/drawkit.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>

namespace {

using drawkit::save;
using drawkit::kOutline;

// A monitor on a stand.
void computer(QPainter& p, const QColor& screen)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(220, 220, 225));
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1, 1);
    p.setPen(Qt::NoPen);
    p.setBrush(screen);
    p.drawRect(QRectF(3, 4, 10, 6));
    p.setBrush(QColor(120, 120, 130));
    p.drawRect(QRectF(6.5, 11.5, 3, 2));
    p.drawRect(QRectF(4, 13.5, 8, 1.5));
}

// A tower with drive slots.
void server(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(200, 200, 210));
    p.drawRoundedRect(QRectF(3.5, 1.5, 9, 13), 1, 1);
    p.setPen(QPen(QColor(90, 90, 100), 1));
    for (double y : {4.5, 7.0, 9.5})
        p.drawLine(QPointF(5, y), QPointF(11, y));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 200, 60));
    p.drawEllipse(QPointF(10.5, 12.5), 1, 1);
}

// A database drum.
void database(QPainter& p, const QColor& body)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(body);
    QPainterPath drum;
    drum.moveTo(2.5, 3.5);
    drum.lineTo(2.5, 11.5);
    drum.arcTo(QRectF(2.5, 9.5, 9, 4), 180, 180);
    drum.lineTo(11.5, 3.5);
    drum.closeSubpath();
    p.drawPath(drum);
    p.setBrush(body.lighter(130));
    p.drawEllipse(QRectF(2.5, 1.5, 9, 4));
}

// A plug with two pins, pointing right.
void plug(QPainter& p, const QColor& body, QPointF at = {0, 0})
{
    p.save();
    p.translate(at);
    p.setPen(QPen(kOutline, 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3.5, 4.5, 6, 7), 1.5, 1.5);
    p.setBrush(QColor(230, 230, 230));
    p.drawRect(QRectF(9.5, 5.5, 4, 1.5));
    p.drawRect(QRectF(9.5, 9, 4, 1.5));
    p.setPen(QPen(kOutline, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(3.5, 8), QPointF(1, 8));
    p.restore();
}

// A cog wheel.
void cog(QPainter& p, const QColor& body, QPointF centre = {8, 8}, double radius = 6.5)
{
    QPainterPath wheel;
    constexpr int kTeeth = 8;
    for (int i = 0; i < kTeeth * 2; ++i) {
        const double angle = i * M_PI / kTeeth;
        const double r = i % 2 ? radius * 0.72 : radius;
        const double half = M_PI / kTeeth / 2;
        const QPointF a = centre + QPointF(r * std::cos(angle - half), r * std::sin(angle - half));
        const QPointF b = centre + QPointF(r * std::cos(angle + half), r * std::sin(angle + half));
        if (i == 0)
            wheel.moveTo(a);
        else
            wheel.lineTo(a);
        wheel.lineTo(b);
    }
    wheel.closeSubpath();
    wheel.addEllipse(centre, radius * 0.3, radius * 0.3);
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(body);
    p.drawPath(wheel);
}

// A signal box: a rounded frame with the signal's shape in it, an arrow in (input) or out.
void signal(QPainter& p, const QColor& frame, bool output, const drawkit::Draw& shape)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(frame);
    p.drawRoundedRect(QRectF(output ? 1.5 : 4.5, 2.5, 10, 11), 1.5, 1.5);
    p.save();
    p.translate(output ? 0 : 3, 0);
    shape(p);
    p.restore();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 90, 200));
    const double x = output ? 11.5 : 0.5;
    p.drawPolygon(QPolygonF({QPointF(x, 6), QPointF(x + 4, 8), QPointF(x, 10)}));
}

void wave(QPainter& p)
{
    QPainterPath path;
    path.moveTo(3, 8);
    path.cubicTo(4.5, 3, 6, 3, 6.5, 8);
    path.cubicTo(7, 13, 8.5, 13, 10, 8);
    p.setPen(QPen(QColor(200, 60, 30), 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void steps(QPainter& p)
{
    p.setPen(QPen(QColor(30, 140, 30), 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(5, 11), QPointF(5, 5), QPointF(8, 5), QPointF(8, 11),
                              QPointF(10, 11)}));
}

void lines(QPainter& p)
{
    p.setPen(QPen(QColor(90, 60, 150), 1.2));
    for (double y : {5.5, 8.0, 10.5})
        p.drawLine(QPointF(3.5, y), QPointF(y < 9 ? 9.5 : 7.5, y));
}

} // namespace

int main(int argc, char** argv)
{
    return drawkit::run(argc, argv, [](const QString& out) {
        bool ok = true;

        // Stations: a client is a workstation, a server a tower.
        ok &= save(out, "computer.png", 16, [](QPainter& p) { computer(p, QColor(90, 150, 220)); });
        ok &= save(out, "server.png", 16, server);
        // Connections: a listener is a database waiting with a plug, outgoing a plug, incoming two
        // plugs meeting.
        ok &= save(out, "database_connect.png", 16, [](QPainter& p) {
            database(p, QColor(230, 180, 60));
            p.scale(0.6, 0.6);
            plug(p, QColor(80, 170, 80), QPointF(11, 11));
        });
        ok &= save(out, "plug.png", 16, [](QPainter& p) { plug(p, QColor(80, 170, 80)); });
        ok &= save(out, "connect.png", 16, [](QPainter& p) {
            p.scale(0.7, 0.7);
            plug(p, QColor(80, 170, 80), QPointF(-1, -1));
            p.translate(22.5, 23);
            p.rotate(180);
            plug(p, QColor(70, 120, 200), QPointF(0, 0));
        });
        // Devices: a cog; a user tool adds a head, a user service a wrench, an I/O driver waves.
        ok &= save(out, "cog.png", 16, [](QPainter& p) { cog(p, QColor(150, 150, 160)); });
        ok &= save(out, "cog_user.png", 16, [](QPainter& p) {
            cog(p, QColor(150, 150, 160), {6.5, 6.5}, 5.5);
            p.setPen(QPen(kOutline, 0.8));
            p.setBrush(QColor(240, 200, 150));
            p.drawEllipse(QPointF(12, 10), 2, 2);
            p.setBrush(QColor(70, 120, 200));
            p.drawChord(QRectF(8.5, 12, 7, 6), 0, 180 * 16);
        });
        ok &= save(out, "cog_wrench.png", 16, [](QPainter& p) {
            cog(p, QColor(150, 150, 160), {6.5, 6.5}, 5.5);
            p.setPen(QPen(QColor(90, 90, 100), 2.2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(9.5, 14.5), QPointF(14, 10));
            p.setPen(QPen(QColor(90, 90, 100), 1));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(12, 7.5, 3.5, 3.5), 90 * 16, 270 * 16);
        });
        ok &= save(out, "cog_feed.png", 16, [](QPainter& p) {
            cog(p, QColor(150, 150, 160), {6.5, 6.5}, 5.5);
            p.setPen(QPen(QColor(230, 120, 20), 1.3, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
            for (double r : {3.0, 5.5})
                p.drawArc(QRectF(15.5 - r, 15.5 - r, 2 * r, 2 * r), 90 * 16, 90 * 16);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 120, 20));
            p.drawEllipse(QPointF(14, 14), 1, 1);
        });
        // A device whose library is missing: a red circle with a bar.
        ok &= save(out, "stop-circle.png", 16, [](QPainter& p) {
            p.setPen(QPen(QColor(150, 20, 20), 1));
            p.setBrush(QColor(220, 50, 50));
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            p.drawRect(QRectF(4, 6.8, 8, 2.4));
        });
        // A library without an icon: nothing to see, in both sizes.
        ok &= save(out, "empty-16.png", 16, [](QPainter&) {});
        ok &= save(out, "empty-32.png", 32, [](QPainter&) {});
        // Inputs (arrow in) and outputs (arrow out) of analog, discrete and string signals.
        ok &= save(out, "input_analog2.png", 16, [](QPainter& p) { signal(p, QColor(250, 240, 220), false, wave); });
        ok &= save(out, "input_logic2.png", 16, [](QPainter& p) { signal(p, QColor(225, 245, 225), false, steps); });
        ok &= save(out, "input_string2.png", 16, [](QPainter& p) { signal(p, QColor(235, 230, 250), false, lines); });
        ok &= save(out, "output_analog2.png", 16, [](QPainter& p) { signal(p, QColor(250, 240, 220), true, wave); });
        ok &= save(out, "output_logic2.png", 16, [](QPainter& p) { signal(p, QColor(225, 245, 225), true, steps); });
        return ok;
    });
}
