// Draws the trace viewer's icons as PNG files into the folder given on the command line. The
// pictures in this folder were made with it; run the target traceulvo_icons after a change here.
// Shapes only (no text), so no display and no fonts are needed.
#include "tracing/resources/drawkit.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QString>


namespace {

using drawkit::save;

// A page whose upper right corner is folded: the outline slants from (10.5, 1.5) to (13.5, 4.5),
// and two short lines complete the fold. Coordinates end in .5 because a pen one unit wide centred
// there covers exactly one pixel of a 16 x 16 picture; on whole numbers antialiasing would spread
// it over two.
void sheet(QPainter& p, const QColor& paper, const QColor& lines)
{
    QPainterPath outline;
    outline.moveTo(3.5, 1.5);
    outline.lineTo(10.5, 1.5);
    outline.lineTo(13.5, 4.5);
    outline.lineTo(13.5, 14.5);
    outline.lineTo(3.5, 14.5);
    // Closing the path adds the left edge, which no lineTo draws.
    outline.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(paper);
    p.drawPath(outline);
    p.drawLine(QPointF(10.5, 1.5), QPointF(10.5, 4.5));
    p.drawLine(QPointF(10.5, 4.5), QPointF(13.5, 4.5));
    // The text lines start at 6.5, below the fold's 4.5. This pen stays set on return, so a caller
    // that draws more must choose its own.
    p.setPen(QPen(lines, 1));
    for (double y : {6.5, 8.5, 10.5, 12.5})
        p.drawLine(QPointF(5, y), QPointF(12, y));
}

// Paints over what is already there, so it has to come after the shape it strikes out.
void crossOut(QPainter& p)
{
    p.setPen(QPen(QColor(200, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
}

// The radius of 6.5 and half the pen's width give a disc from 1 to 15, one unit clear of the
// border. The long hand points to twelve; the short one, 3 right and 1.5 down, points almost to
// four.
void clock(QPainter& p, const QColor& face, const QColor& hands)
{
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(face);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    p.setPen(QPen(hands, 1.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
}

void disk(QPainter& p, const QColor& body)
{
    // This pen outlines all three rectangles; only the brush changes between them. The lowest ends
    // at 9 + 4.5 = 13.5, on the body's own bottom edge.
    p.setPen(QPen(QColor(40, 40, 60), 1));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(2.5, 2.5, 11, 11), 1, 1);
    p.setBrush(QColor(235, 235, 235));
    p.drawRect(QRectF(5, 2.5, 6, 4));
    p.setBrush(QColor(250, 250, 250));
    p.drawRect(QRectF(4.5, 9, 7, 4.5));
}

void arrowDown(QPainter& p, const QColor& colour)
{
    // Without a pen the shapes end exactly at their coordinates: the tip at 12 and the bar from 13
    // leave a gap of one unit.
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    QPainterPath arrow;
    arrow.moveTo(6, 2);
    arrow.lineTo(10, 2);
    arrow.lineTo(10, 7);
    arrow.lineTo(13, 7);
    arrow.lineTo(8, 12);
    arrow.lineTo(3, 7);
    arrow.lineTo(6, 7);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.drawRect(QRectF(3, 13, 10, 1.5));
}

} // namespace

int main(int argc, char** argv)
{
    return drawkit::run(argc, argv, [](const QString& out) {
        // With &= each save runs whatever came before, so one picture that cannot be written does
        // not keep the later ones from being drawn; && would skip them. A single false stays in
        // `ok` and makes the program answer 1.
        bool ok = true;

        // The viewer: a dark panel with three coloured trace lines.
        ok &= save(out, "viewer.png", 32, [](QPainter& p) {
            // Coordinates remain those of a 16 x 16 picture although this one is 32 pixels wide:
            // save doubles them, so the pen of 0.8 becomes 1.6 pixels.
            p.setPen(QPen(QColor(20, 30, 60), 0.8));
            p.setBrush(QColor(30, 50, 100));
            p.drawRoundedRect(QRectF(1, 1, 14, 14), 2.5, 2.5);
            const QColor colours[] = {QColor(120, 230, 120), QColor(250, 220, 80), QColor(250, 110, 100)};
            double y = 4.5;
            for (const QColor& c : colours) {
                p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap));
                // y takes the values 4.5, 8 and 11.5, which pick the right ends 12.5, 9.5 and 11,
                // so the three lines differ in length.
                p.drawLine(QPointF(3.5, y), QPointF(y < 6 ? 12.5 : (y < 9 ? 9.5 : 11), y));
                y += 3.5;
            }
        });
        // The default page picture.
        ok &= save(out, "page.png", 16, [](QPainter& p) { sheet(p, Qt::white, QColor(150, 150, 170)); });
        // Tracing on: a green disc with a white triangle; off: a grey disc with a red square.
        ok &= save(out, "tracing_on.png", 16, [](QPainter& p) {
            p.setPen(QPen(QColor(20, 100, 20), 1));
            p.setBrush(QColor(60, 180, 60));
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::white);
            // The corners' x values average about 7.8, so the triangle looks centred in the disc
            // around 8.
            p.drawPolygon(QPolygonF({QPointF(6, 4.5), QPointF(11.5, 8), QPointF(6, 11.5)}));
        });
        ok &= save(out, "tracing_off.png", 16, [](QPainter& p) {
            p.setPen(QPen(QColor(90, 90, 90), 1));
            p.setBrush(QColor(190, 190, 190));
            p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 30, 30));
            p.drawRect(QRectF(5.5, 5.5, 5, 5));
        });
        ok &= save(out, "logfile_on.png", 16, [](QPainter& p) { disk(p, QColor(50, 90, 180)); });
        ok &= save(out, "logfile_off.png", 16, [](QPainter& p) {
            disk(p, QColor(150, 150, 150));
            crossOut(p);
        });
        ok &= save(out, "time_on.png", 16, [](QPainter& p) { clock(p, Qt::white, Qt::black); });
        ok &= save(out, "time_off.png", 16, [](QPainter& p) {
            clock(p, QColor(225, 225, 225), QColor(120, 120, 120));
            crossOut(p);
        });
        ok &= save(out, "scroll_on.png", 16, [](QPainter& p) { arrowDown(p, QColor(40, 110, 200)); });
        ok &= save(out, "scroll_off.png", 16, [](QPainter& p) {
            arrowDown(p, QColor(150, 150, 150));
            crossOut(p);
        });
        // Clear: a sheet with a red cross.
        ok &= save(out, "clear.png", 16, [](QPainter& p) {
            sheet(p, Qt::white, QColor(190, 190, 200));
            // The sheet comes first, as its paper would cover the cross, and it leaves its thin
            // pen set, which is replaced here. The cross is centred on (8.5, 9.5), the middle of
            // the text lines.
            p.setPen(QPen(QColor(210, 30, 30), 2, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.5, 6.5), QPointF(11.5, 12.5));
            p.drawLine(QPointF(11.5, 6.5), QPointF(5.5, 12.5));
        });
        // Status bar: a calendar leaf and a clock.
        ok &= save(out, "date.png", 16, [](QPainter& p) {
            p.setPen(QPen(QColor(80, 80, 80), 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(2.5, 3.5, 11, 10));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(200, 50, 50));
            // The outline reaches half a unit inward, to 3 and 13 across and 4 at the top, so this
            // band fills the space between without covering it.
            p.drawRect(QRectF(3, 4, 10, 3));
            p.setBrush(QColor(90, 90, 90));
            // Columns start at 4, 6.3, 8.6 and 10.9, rows at 8.5 and 10.8; the last square ends at
            // (12.2, 12.1), inside the leaf's inner edge at 13.
            for (int row = 0; row < 2; ++row)
                for (int col = 0; col < 4; ++col)
                    p.drawRect(QRectF(4 + col * 2.3, 8.5 + row * 2.3, 1.3, 1.3));
        });
        ok &= save(out, "time.png", 16, [](QPainter& p) { clock(p, QColor(230, 240, 255), QColor(20, 40, 120)); });
        // Tray menu: show and close the window.
        ok &= save(out, "show.png", 16, [](QPainter& p) {
            p.setPen(QPen(QColor(40, 40, 80), 1));
            p.setBrush(Qt::white);
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 90, 180));
            // Inset by half a unit from the frame's coordinates, so that the outline stays visible
            // around the title bar.
            p.drawRect(QRectF(2, 3, 12, 2.5));
        });
        ok &= save(out, "close.png", 16, [](QPainter& p) {
            p.setPen(QPen(QColor(40, 40, 80), 1));
            p.setBrush(QColor(235, 235, 235));
            p.drawRect(QRectF(1.5, 2.5, 13, 11));
            p.setPen(QPen(QColor(60, 60, 60), 1.6, Qt::SolidLine, Qt::RoundCap));
            p.drawLine(QPointF(5.5, 6), QPointF(10.5, 11));
            p.drawLine(QPointF(10.5, 6), QPointF(5.5, 11));
        });
        return ok;
    });
}
