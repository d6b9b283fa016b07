// Draws the two pictures the tables' delegates name and no shared library carries, 16 x 16 PNGs
// into the folder given as the argument (target treestudio_tables_images): an archive of another
// station (a grey drum with a blue arrow) and a folder not set (a grey folder).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <functional>

namespace {

void save(const QString& folder, const char* name, const std::function<void(QPainter&)>& draw)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p);
    p.end();
    image.save(folder + QLatin1Char('/') + QLatin1String(name));
}

void drum(QPainter& p, const QColor& c)
{
    p.setPen(QPen(c.darker(160), 1));
    p.setBrush(c);
    QPainterPath body;
    body.moveTo(1.5, 3.5);
    body.lineTo(1.5, 12.5);
    body.arcTo(QRectF(1.5, 10.5, 11, 4), 180, 180);
    body.lineTo(12.5, 3.5);
    body.closeSubpath();
    p.drawPath(body);
    p.setBrush(c.lighter(130));
    p.drawEllipse(QRectF(1.5, 1.5, 11, 4));
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    if (argc < 2)
        return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    save(folder, "external_database.png", [](QPainter& p) {
        drum(p, QColor(170, 170, 170));
        p.setPen(QPen(QColor(30, 90, 200), 2));
        p.drawLine(QPointF(8, 11), QPointF(14, 11));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(30, 90, 200));
        p.drawPolygon(QPolygonF({QPointF(11, 7.5), QPointF(15.5, 11), QPointF(11, 14.5)}));
    });
    save(folder, "folder_gray.png", [](QPainter& p) {
        const QColor c(185, 185, 185);
        p.setPen(QPen(c.darker(150), 1));
        p.setBrush(c.darker(110));
        p.drawRect(QRectF(1.5, 3.5, 6, 3));
        p.setBrush(c);
        p.drawRect(QRectF(1.5, 5.5, 13, 8));
    });
    return 0;
}
