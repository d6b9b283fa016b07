// Draws the pictures that the shared controls name (record kinds the core library has no picture
// of, the state bullets, the state lamps and the small command pictures) as PNG files into the
// folder given on the command line. The pictures in this folder were made with it; run the target
// ulvowidgets_images after a change here. Shapes only (no text), so no display and no fonts are
// needed.
//
// Bullets are drawn for the left half of a 32 x 16 picture whose right half holds the record's
// picture (ImageStorage): the state mark sits in the right part of that half, next to the record,
// the error and cross marks in its lower left corner, so that both stay visible; the share mark
// is painted over the record's own corner.
#include "tracing/resources/drawkit.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QString>

#include <cmath>

namespace {

using drawkit::save;
using drawkit::kOutline;

// A ball with a highlight.
void ball(QPainter& p, const QColor& colour, QPointF centre, double radius)
{
    QRadialGradient shade(centre - QPointF(radius / 3, radius / 3), radius * 1.4);
    shade.setColorAt(0, colour.lighter(170));
    shade.setColorAt(1, colour.darker(120));
    p.setPen(QPen(colour.darker(170), 0.8));
    p.setBrush(shade);
    p.drawEllipse(centre, radius, radius);
}

void folder(QPainter& p)
{
    p.setPen(QPen(QColor(150, 110, 30), 1));
    p.setBrush(QColor(240, 200, 90));
    QPainterPath back;
    back.moveTo(1.5, 3.5);
    back.lineTo(6, 3.5);
    back.lineTo(7.5, 5);
    back.lineTo(14.5, 5);
    back.lineTo(14.5, 13.5);
    back.lineTo(1.5, 13.5);
    back.closeSubpath();
    p.drawPath(back);
    p.setBrush(QColor(250, 220, 120));
    p.drawRect(QRectF(1.5, 6.5, 13, 7));
}

void database(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(110, 160, 220));
    QPainterPath drum;
    drum.moveTo(2.5, 3.5);
    drum.lineTo(2.5, 12.5);
    drum.arcTo(QRectF(2.5, 10.5, 11, 4), 180, 180);
    drum.lineTo(13.5, 3.5);
    drum.closeSubpath();
    p.drawPath(drum);
    p.setBrush(QColor(160, 200, 240));
    p.drawEllipse(QRectF(2.5, 1.5, 11, 4));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(2.5, 6.5, 11, 4), 180 * 16, 180 * 16);
}

void brick(QPainter& p)
{
    p.setPen(QPen(QColor(120, 50, 30), 1));
    p.setBrush(QColor(210, 100, 60));
    p.drawRect(QRectF(1.5, 5.5, 13, 7));
    p.drawLine(QPointF(1.5, 9), QPointF(14.5, 9));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 9));
    p.drawLine(QPointF(5, 9), QPointF(5, 12.5));
    p.drawLine(QPointF(11, 9), QPointF(11, 12.5));
}

// A board with contacts.
void module(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(60, 140, 90));
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setBrush(QColor(230, 200, 80));
    p.setPen(Qt::NoPen);
    for (double y : {3.0, 6.0, 9.0, 12.0}) {
        p.drawRect(QRectF(1.5, y, 2, 1.5));
        p.drawRect(QRectF(12.5, y, 2, 1.5));
    }
    p.setBrush(QColor(30, 30, 40));
    p.drawRect(QRectF(5.5, 5, 5, 6));
}

// A rack of three modules.
void complex(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(170, 170, 180));
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(60, 140, 90));
    for (double x : {3.0, 6.5, 10.0})
        p.drawRect(QRectF(x, 4, 2.5, 8));
}

void user(QPainter& p)
{
    p.setPen(QPen(kOutline, 0.8));
    p.setBrush(QColor(240, 200, 150));
    p.drawEllipse(QPointF(8, 5), 3, 3);
    p.setBrush(QColor(70, 120, 200));
    p.drawChord(QRectF(2.5, 9, 11, 10), 0, 180 * 16);
}

// The state mark of a bullet: centred in the right part of the left half.
const QPointF kMark(11, 8);

void play(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour.darker(160), 0.8));
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({kMark + QPointF(-3, -4), kMark + QPointF(4, 0), kMark + QPointF(-3, 4)}));
}

void stop(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour.darker(160), 0.8));
    p.setBrush(colour);
    p.drawRect(QRectF(kMark - QPointF(3.5, 3.5), QSizeF(7, 7)));
}

// A state lamp: a ball of the state's colour, half transparent in the transparent form.
void lamp(QPainter& p, QColor colour, bool transparent)
{
    if (transparent)
        colour.setAlpha(110);
    ball(p, colour, {8, 8}, 6);
}

void cross(QPainter& p, QRectF box, double width)
{
    p.setPen(QPen(QColor(200, 30, 30), width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(box.topLeft(), box.bottomRight());
    p.drawLine(box.topRight(), box.bottomLeft());
}

void warning(QPainter& p, QRectF box)
{
    p.setPen(QPen(QColor(150, 100, 0), 1));
    p.setBrush(QColor(250, 200, 40));
    p.drawPolygon(QPolygonF({QPointF(box.center().x(), box.top()), box.bottomRight(), box.bottomLeft()}));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 40, 40));
    const double x = box.center().x();
    const double h = box.height();
    p.drawRect(QRectF(x - 0.8, box.top() + h * 0.35, 1.6, h * 0.35));
    p.drawRect(QRectF(x - 0.8, box.top() + h * 0.78, 1.6, h * 0.12));
}

// A floppy disk: the body in `colour`, a label at the top and the metal shutter at the bottom.
void disk(QPainter& p, const QColor& colour)
{
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(colour);
    QPainterPath body;
    body.moveTo(1.5, 1.5);
    body.lineTo(12.5, 1.5);
    body.lineTo(14.5, 3.5);
    body.lineTo(14.5, 14.5);
    body.lineTo(1.5, 14.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setPen(QPen(QColor(150, 150, 150), 1));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setPen(QPen(QColor(90, 90, 100), 1));
    p.setBrush(QColor(200, 200, 210));
    p.drawRect(QRectF(4.5, 9.5, 7, 5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 100));
    p.drawRect(QRectF(6, 10.5, 2, 3));
}

// A clock face with its hands at ten past ten.
void clockFace(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(250, 250, 245));
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(QPen(QColor(120, 120, 130), 1));
    for (int h = 0; h < 12; h += 3) {
        const double a = h * 3.14159265 / 6;
        p.drawLine(QPointF(8 + 5 * std::sin(a), 8 - 5 * std::cos(a)), QPointF(8 + 6 * std::sin(a), 8 - 6 * std::cos(a)));
    }
    p.setPen(QPen(QColor(30, 30, 40), 1.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(5, 5.5));
    p.drawLine(QPointF(8, 8), QPointF(11.5, 4.5));
    p.setPen(QPen(QColor(200, 40, 40), 0.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 12.5));
}

// A calendar sheet: a red band with two rings and a grid of days.
void calendar(QPainter& p)
{
    p.setPen(QPen(kOutline, 1));
    p.setBrush(QColor(250, 250, 245));
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 50, 50));
    p.drawRect(QRectF(2, 3, 12, 3));
    p.setBrush(QColor(90, 90, 100));
    p.drawRect(QRectF(4, 1, 1.5, 3.5));
    p.drawRect(QRectF(10.5, 1, 1.5, 3.5));
    p.setBrush(QColor(110, 110, 120));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(3 + col * 2.7, 7.5 + row * 2.3, 1.6, 1.4));
}

// Sorting: three bars growing (ascending) or shrinking (descending) downwards and an arrow.
void sorting(QPainter& p, bool ascending)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(70, 120, 200));
    for (int i = 0; i < 4; ++i) {
        const double w = ascending ? 2.5 + 2 * i : 8.5 - 2 * i;
        p.drawRect(QRectF(6.5, 2 + i * 3.3, w, 2));
    }
    p.setPen(QPen(kOutline, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(3, 2), QPointF(3, 13.5));
    p.drawPolyline(QPolygonF({QPointF(1, 11.5), QPointF(3, 13.8), QPointF(5, 11.5)}));
}

} // namespace

int main(int argc, char** argv)
{
    return drawkit::run(argc, argv, [](const QString& out) {
        bool ok = true;

        // Record kinds.
        ok &= save(out, QStringLiteral("folder.png"), folder);
        ok &= save(out, QStringLiteral("database.png"), database);
        ok &= save(out, QStringLiteral("brick.png"), brick);
        ok &= save(out, QStringLiteral("module.png"), module);
        ok &= save(out, QStringLiteral("complex.png"), complex);
        ok &= save(out, QStringLiteral("user.png"), user);

        // Work state: enabled and working green, enabled idle grey, disabled idle red (a disabled
        // object that still works is grey as well).
        ok &= save(out, QStringLiteral("ball-green-bullet.png"), [](QPainter& p) { ball(p, QColor(40, 180, 40), kMark, 3.5); });
        ok &= save(out, QStringLiteral("ball-gray-bullet.png"), [](QPainter& p) { ball(p, QColor(150, 150, 150), kMark, 3.5); });
        ok &= save(out, QStringLiteral("ball-red-bullet.png"), [](QPainter& p) { ball(p, QColor(210, 40, 40), kMark, 3.5); });
        // Run state of devices.
        ok &= save(out, QStringLiteral("bullet_play.png"), [](QPainter& p) { play(p, QColor(40, 180, 40)); });
        ok &= save(out, QStringLiteral("bullet_play_gray.png"), [](QPainter& p) { play(p, QColor(160, 160, 160)); });
        ok &= save(out, QStringLiteral("bullet_stop.png"), [](QPainter& p) { stop(p, QColor(210, 40, 40)); });
        ok &= save(out, QStringLiteral("bullet_stop_gray.png"), [](QPainter& p) { stop(p, QColor(160, 160, 160)); });
        // Marks in the lower left corner of the bullet half.
        ok &= save(out, QStringLiteral("bullet_cross.png"), [](QPainter& p) { cross(p, QRectF(1.5, 9.5, 5, 5), 1.6); });
        ok &= save(out, QStringLiteral("bullet_error.png"), [](QPainter& p) { warning(p, QRectF(0.5, 8.5, 7, 7)); });
        // Over the record's own lower left corner: a curved arrow (shared) and a padlock.
        ok &= save(out, QStringLiteral("bullet_share.png"), [](QPainter& p) {
            p.setPen(QPen(QColor(255, 255, 255), 3, Qt::SolidLine, Qt::RoundCap));
            QPainterPath arc;
            arc.moveTo(1.5, 15);
            arc.quadTo(1.5, 10, 6, 10);
            p.setBrush(Qt::NoBrush);
            p.drawPath(arc);
            p.setPen(QPen(QColor(40, 90, 200), 1.5, Qt::SolidLine, Qt::RoundCap));
            p.drawPath(arc);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 90, 200));
            p.drawPolygon(QPolygonF({QPointF(5.5, 7.5), QPointF(8.5, 10), QPointF(5.5, 12.5)}));
        });
        ok &= save(out, QStringLiteral("bullet_locked.png"), [](QPainter& p) {
            p.setPen(QPen(kOutline, 1));
            p.setBrush(Qt::NoBrush);
            p.drawArc(QRectF(2, 7.5, 4, 5), 0, 180 * 16);
            p.setBrush(QColor(230, 180, 40));
            p.drawRect(QRectF(1.5, 10.5, 5, 4.5));
        });

        // State lamps, by state index: unknown, normal, reserve, blocked, pre-emergency, emergency,
        // undefined, refused.
        const struct {
            const char* name;
            QColor colour;
        } states[] = {
            {"unknown", QColor(150, 150, 150)},    {"normal", QColor(40, 180, 40)},
            {"reserve", QColor(60, 120, 220)},     {"blocked", QColor(150, 80, 190)},
            {"preemergency", QColor(240, 200, 30)}, {"emergency", QColor(220, 40, 40)},
            {"undefined", QColor(235, 235, 235)},  {"refused", QColor(50, 50, 50)},
        };
        for (const auto& state : states) {
            const QString name = QStringLiteral("status_%1").arg(QLatin1String(state.name));
            const QColor colour = state.colour;
            ok &= save(out, name + QStringLiteral(".png"), [colour](QPainter& p) { lamp(p, colour, false); });
            ok &= save(out, name + QStringLiteral("_transparent.png"), [colour](QPainter& p) { lamp(p, colour, true); });
        }

        // Commands and warnings.
        ok &= save(out, QStringLiteral("warning.png"), [](QPainter& p) { warning(p, QRectF(1, 1.5, 14, 13)); });
        ok &= save(out, QStringLiteral("cross.png"), [](QPainter& p) { cross(p, QRectF(4, 4, 8, 8), 2.2); });
        ok &= save(out, QStringLiteral("arrow-down-thin.png"), [](QPainter& p) {
            p.setPen(QPen(kOutline, 1.3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(4.5, 6.5), QPointF(8, 10), QPointF(11.5, 6.5)}));
        });
        ok &= save(out, QStringLiteral("property.png"), [](QPainter& p) {
            p.setPen(QPen(kOutline, 1));
            p.setBrush(QColor(250, 250, 245));
            p.drawRect(QRectF(2.5, 1.5, 10, 13));
            p.setPen(QPen(QColor(70, 120, 200), 1));
            for (double y : {4.5, 7.0, 9.5, 12.0}) {
                p.drawLine(QPointF(4.5, y), QPointF(6, y));
                p.drawLine(QPointF(7, y), QPointF(10.5, y));
            }
        });
        // The status bar's fields and the header's sort commands.
        ok &= save(out, QStringLiteral("red_disk.png"), [](QPainter& p) { disk(p, QColor(205, 45, 45)); });
        ok &= save(out, QStringLiteral("clock.png"), clockFace);
        ok &= save(out, QStringLiteral("calendar.png"), calendar);
        ok &= save(out, QStringLiteral("sort_ascending.png"), [](QPainter& p) { sorting(p, true); });
        ok &= save(out, QStringLiteral("sort_descending.png"), [](QPainter& p) { sorting(p, false); });
        return ok;
    });
}
