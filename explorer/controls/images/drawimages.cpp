// Draws the pictures the editor controls name and the shared libraries lack, 16 x 16 PNGs into
// the folder given as the argument (target treestudio_controls_images). The pictures are ours:
// plain shapes in the colours of their meaning.
#include <QColor>
#include <QFile>
#include <QVector>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <functional>

namespace {

using Draw = std::function<void(QPainter&)>;

// Gives each picture a fresh image and painter, so no pen or brush carries over from one file to
// the next.
void save(const QString& folder, const char* name, const Draw& draw)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    // A new QImage has undefined pixels; without the fill, whatever lay in memory would show
    // around the shapes.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    draw(p);
    // The painter must let go of the image before it is written out.
    p.end();
    image.save(folder + QLatin1Char('/') + QLatin1String(name));
}

// The default rectangle lies on half pixels so that the one-wide outline covers whole ones: an
// edge at 1.5 fills the span from 1 to 2 and stays crisp.
void disk(QPainter& p, const QColor& c, const QRectF& r = QRectF(1.5, 1.5, 13, 13))
{
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawEllipse(r);
}

void box(QPainter& p, const QColor& c, const QRectF& r = QRectF(1.5, 2.5, 13, 11))
{
    p.setPen(QPen(c.darker(160), 1));
    p.setBrush(c);
    p.drawRoundedRect(r, 2, 2);
}

// Each arm is 3 long, and the default square cap of a 2-wide pen adds 1 more. A mark at (12, 12)
// therefore spans 8 to 16 and just reaches the corner of the picture.
void plusMark(QPainter& p, const QPointF& at, const QColor& c = QColor(0, 150, 0))
{
    p.setPen(QPen(c, 2));
    p.drawLine(at + QPointF(-3, 0), at + QPointF(3, 0));
    p.drawLine(at + QPointF(0, -3), at + QPointF(0, 3));
}

// The down arrow is the up arrow mirrored about y = 8: the tip moves from 2 to 14, the shoulders
// from 9 to 7 and the tail from 14 to 2.
void arrow(QPainter& p, bool up, const QColor& c)
{
    QPolygonF head;
    if (up)
        head << QPointF(8, 2) << QPointF(14, 9) << QPointF(10, 9) << QPointF(10, 14) << QPointF(6, 14) << QPointF(6, 9)
             << QPointF(2, 9);
    else
        head << QPointF(8, 14) << QPointF(14, 7) << QPointF(10, 7) << QPointF(10, 2) << QPointF(6, 2) << QPointF(6, 7)
             << QPointF(2, 7);
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    p.drawPolygon(head);
}

void pencil(QPainter& p)
{
    p.setPen(QPen(QColor(120, 70, 0), 2));
    p.drawLine(QPointF(7, 14), QPointF(14, 7));
}

// A looping GIF of `frames` (16 x 16, colour indexes 0..3 into `palette`), which Qt reads but does
// not write: the image data go out as LZW codes of constant width (a clear code every three
// pixels keeps the table from growing), which any reader takes.
bool saveGif(const QString& path, const QVector<QVector<quint8>>& frames, const QVector<QRgb>& palette, int delayCs)
{
    QByteArray out("GIF89a");
    // GIF stores its 16-bit numbers low byte first: 300, which is 0x012C, goes out as 2C 01.
    auto word = [&](int v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    };
    word(16);
    word(16);
    out.append(char(0xF1)); // global table of 4 colours
    out.append(char(0));
    out.append(char(0));
    // The table always has four entries, so the palette must hold at least four colours even if
    // the frames use fewer.
    for (int i = 0; i < 4; ++i) {
        out.append(char(qRed(palette[i])));
        out.append(char(qGreen(palette[i])));
        out.append(char(qBlue(palette[i])));
    }
    // The length is given because the block holds zero bytes, at which a plain C string would end.
    // The zero loop count makes the animation repeat without end.
    out.append("\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00", 19);
    for (const auto& pixels : frames) {
        // Besides marking a transparent colour, the flags 0x09 ask for the frame's area to be
        // cleared before the next one. Without that, the old dot would show through the
        // transparent pixels of the following frame.
        out.append("\x21\xF9\x04\x09", 4); // graphic control: transparent index 0
        // The delay counts hundredths of a second: 10 holds a frame for 0.1 s, so eight frames
        // take 0.8 s.
        word(delayCs);
        out.append(char(0));
        out.append(char(0));
        // The image descriptor: position 0, 0, size 16 x 16, and zero flags for no colour table of
        // its own and no interlacing.
        out.append(char(0x2C));
        word(0);
        word(0);
        word(16);
        word(16);
        out.append(char(0));
        out.append(char(2)); // minimum code size
        QByteArray codes;
        quint32 bits = 0;
        int count = 0;
        // Packs three-bit codes from the low end and moves out each full byte. The codes 4, 1, 2
        // give 4 + 8 + 128 = 0x8C with nine bits held; that byte goes out and one bit waits for
        // the next code.
        auto put = [&](int code) {
            bits |= quint32(code) << count;
            count += 3;
            while (count >= 8) {
                codes.append(char(bits & 0xFF));
                bits >>= 8;
                count -= 8;
            }
        };
        for (int i = 0; i < pixels.size(); ++i) {
            if (i % 3 == 0)
                put(4); // clear
            put(pixels[i]);
        }
        put(5); // end
        // The codes rarely end on a byte boundary: 256 pixels, 86 clears and the end code make 343
        // * 3 = 1029 bits, so 128 bytes and five bits over.
        if (count > 0)
            codes.append(char(bits & 0xFF));
        // A data block has a one-byte length in front, hence at most 255 bytes each; the zero
        // length written after the loop closes the frame's data.
        for (int at = 0; at < codes.size(); at += 255) {
            const QByteArray block = codes.mid(at, 255);
            out.append(char(block.size()));
            out.append(block);
        }
        out.append(char(0));
    }
    out.append(char(0x3B));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(out) == out.size();
}

// Eight frames of a dot running round a faint ring.
void saveRestarting(const QString& folder)
{
    QVector<QVector<quint8>> frames;
    for (int f = 0; f < 8; ++f) {
        // Index 0 everywhere, which saveGif marks as transparent.
        QVector<quint8> pixels(256, 0);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The centre is 7.5 because the pixel indexes run from 0 to 15.
                const double dx = x - 7.5, dy = y - 7.5;
                const double r = std::sqrt(dx * dx + dy * dy);
                if (r > 4.5 && r < 6.8)
                    pixels[y * 16 + x] = 1;
            }
        // Each frame turns the dot by 45 degrees. It starts on the right at (13.1, 7.5), and as y
        // grows downwards, frame 2 has it at the bottom, so it runs clockwise. A ninth frame would
        // equal the first, so the loop closes without a jump.
        const double a = f * 3.14159265358979 / 4;
        const double cx = 7.5 + 5.6 * std::cos(a), cy = 7.5 + 5.6 * std::sin(a);
        // Drawn after the ring so that the dot, about 2.1 pixels in radius, covers it.
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < 4.5)
                    pixels[y * 16 + x] = 2;
        frames.append(pixels);
    }
    // No pixel uses the last colour; it fills the palette up to the four entries saveGif reads.
    saveGif(folder + QStringLiteral("/restarting.gif"), frames,
            {qRgb(255, 255, 255), qRgb(200, 220, 200), qRgb(40, 150, 40), qRgb(0, 0, 0)}, 10);
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // The folder must already exist, since neither QImage::save nor QFile creates one.
    const QString to = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    const QColor green(60, 170, 60), red(210, 50, 50), blue(60, 110, 210), grey(150, 150, 150), amber(230, 170, 40);

    save(to, "plus.png", [&](QPainter& p) { plusMark(p, QPointF(8, 8), QColor(0, 140, 0)); });
    save(to, "minus.png", [&](QPainter& p) {
        p.setPen(QPen(red, 2));
        p.drawLine(QPointF(4, 8), QPointF(12, 8));
    });
    save(to, "arrow-up.png", [&](QPainter& p) { arrow(p, true, blue); });
    save(to, "arrow-down.png", [&](QPainter& p) { arrow(p, false, blue); });
    save(to, "exclamation.png", [&](QPainter& p) {
        disk(p, amber);
        // The helpers leave their own pen and brush in the painter, so a picture's pen has to be
        // set after the helper's call, not before it.
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(QPointF(8, 4), QPointF(8, 9));
        p.drawPoint(QPointF(8, 12));
    });
    save(to, "cross-circle.png", [&](QPainter& p) {
        disk(p, red);
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
    });
    save(to, "group.png", [&](QPainter& p) {
        disk(p, blue, QRectF(1, 2, 7, 7));
        disk(p, green, QRectF(8, 2, 7, 7));
        box(p, grey, QRectF(1, 9, 14, 6));
    });
    save(to, "computer_add.png", [&](QPainter& p) {
        box(p, grey, QRectF(1, 2, 11, 8));
        p.fillRect(QRectF(4, 11, 5, 2), grey.darker());
        // The mark comes last in the "add" pictures because it overlaps the lower right corner of
        // the body.
        plusMark(p, QPointF(12, 12));
    });
    save(to, "database_add.png", [&](QPainter& p) {
        box(p, blue, QRectF(2, 1, 9, 12));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "database_shared.png", [&](QPainter& p) {
        box(p, blue, QRectF(2, 1, 9, 12));
        disk(p, green, QRectF(9, 9, 6, 6));
    });
    save(to, "cog_add.png", [&](QPainter& p) {
        disk(p, grey, QRectF(1, 1, 11, 11));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "cog_edit.png", [&](QPainter& p) {
        disk(p, grey, QRectF(1, 1, 11, 11));
        pencil(p);
    });
    save(to, "complex_add.png", [&](QPainter& p) {
        box(p, QColor(120, 120, 200), QRectF(1, 1, 11, 11));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "module_add.png", [&](QPainter& p) {
        box(p, QColor(200, 160, 90), QRectF(1, 1, 11, 11));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "input_add.png", [&](QPainter& p) {
        arrow(p, false, green);
        plusMark(p, QPointF(12, 12));
    });
    save(to, "parameter_outflow_add.png", [&](QPainter& p) {
        disk(p, QColor(160, 90, 200), QRectF(1, 1, 11, 11));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "plug-plus.png", [&](QPainter& p) {
        box(p, grey, QRectF(2, 5, 8, 7));
        p.setPen(QPen(grey.darker(), 2));
        p.drawLine(QPointF(4, 5), QPointF(4, 1));
        p.drawLine(QPointF(8, 5), QPointF(8, 1));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "connect_creating.png", [&](QPainter& p) {
        // The line goes first so that the two disks cover its ends.
        p.setPen(QPen(blue, 2));
        p.drawLine(QPointF(2, 8), QPointF(14, 8));
        disk(p, green, QRectF(1, 5, 6, 6));
        disk(p, green, QRectF(9, 5, 6, 6));
    });
    save(to, "external_source.png", [&](QPainter& p) {
        box(p, QColor(230, 230, 230));
        arrow(p, true, QColor(80, 160, 200));
    });
    save(to, "edit-replace.png", [&](QPainter& p) {
        // The outline is a darkened fill, so even a white sheet keeps a visible grey edge.
        box(p, Qt::white);
        pencil(p);
    });
    save(to, "script_add.png", [&](QPainter& p) {
        box(p, QColor(250, 245, 220), QRectF(2, 1, 10, 13));
        plusMark(p, QPointF(12, 12));
    });
    save(to, "script_edit.png", [&](QPainter& p) {
        box(p, QColor(250, 245, 220), QRectF(2, 1, 10, 13));
        pencil(p);
    });
    save(to, "restart.png", [&](QPainter& p) {
        p.setPen(QPen(green, 2));
        // Angles are in sixteenths of a degree and run counter-clockwise: from twelve o'clock over
        // the left and the bottom to three o'clock. The upper right quarter stays open, and the
        // tip below sits at the arc's upper end, pointing right.
        p.drawArc(QRectF(2, 2, 12, 12), 90 * 16, 270 * 16);
        QPolygonF tip;
        tip << QPointF(8, 0) << QPointF(12, 2) << QPointF(8, 5);
        p.setBrush(green);
        p.drawPolygon(tip);
    });
    saveRestarting(to);
    return 0;
}
