// Draws the explorer's pictures (16 x 16 PNG files) into the folder given as the first argument:
// each a small coloured tile with a sign, a green plus for the creation commands. Run by the
// target treestudio_images; the pictures are kept in the source tree and compiled into
// TreeStudio.so (explorer.qrc).
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstdio>

namespace {

struct Picture {
    const char* file;
    QColor colour;
    const char* sign;
    bool plus;
};

void draw(const QString& folder, const Picture& p)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(p.colour.darker(160), 1));
    painter.setBrush(p.colour);
    painter.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(8);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(1, 1, 14, 14), Qt::AlignCenter, QString::fromUtf8(p.sign));
    if (p.plus) {
        painter.setPen(QPen(QColor(0, 120, 0), 1));
        painter.setBrush(QColor(60, 190, 60));
        painter.drawEllipse(QRectF(8.5, 8.5, 7, 7));
        painter.setPen(QPen(Qt::white, 1.4));
        painter.drawLine(QPointF(12, 10), QPointF(12, 14));
        painter.drawLine(QPointF(10, 12), QPointF(14, 12));
    }
    painter.end();
    image.save(folder + QLatin1Char('/') + QLatin1String(p.file), "PNG");
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: drawimages <folder>\n");
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QColor cog(110, 110, 130), green(50, 160, 60), red(200, 50, 50), blue(40, 100, 190), brown(150, 100, 40),
        grey(120, 120, 120), violet(120, 60, 160), teal(20, 140, 140), orange(220, 130, 20);
    const Picture pictures[] = {
        {"wrench1.ico", blue, "Т", false},       {"qt.png", green, "Qt", false},
        {"wizard.png", violet, "?", false},      {"view-fullscreen.png", grey, "[]", false},
        {"view-window.png", grey, "=", false},   {"printer.png", grey, "P", false},
        {"document-export.png", blue, ">", false}, {"complex_add.png", brown, "K", true},
        {"module_add.png", brown, "M", true},    {"input_add.png", brown, "I", true},
        {"add.png", green, "+", false},          {"computer_add.png", blue, "C", true},
        {"connect_creating.png", teal, "P", true}, {"database_add.png", orange, "A", true},
        {"ball_green.png", green, "", false},    {"ball_red.png", red, "", false},
        {"edit-copy.png", grey, "C", false},     {"edit-copy-disk.png", grey, "C", false},
        {"edit-paste.png", grey, "V", false},    {"edit-paste-disk.png", grey, "V", false},
        {"trash.png", red, "x", false},          {"plug-plus.png", teal, "~", true},
        {"brick_add.png", orange, "#", true},    {"to_database.png", orange, ">", false},
        {"glass.png", blue, "o", false},         {"folder_add.png", orange, "F", true},
        {"restart.png", green, "R", false},      {"chip.png", teal, "#", false},
        {"cog_add.png", cog, "*", true},         {"rdp-icon.png", blue, "R", false},
        {"trace_balloon_empty.png", violet, "T", false}, {"bricks.png", orange, "#", false},
        {"cogs.png", cog, "*", false},           {"cog_feed.png", cog, "IO", false},
        {"cog_user.png", cog, "U", false},       {"cog_wrench.png", cog, "S", false},
        {"cog.png", cog, "*", false},            {"computer.png", blue, "C", false},
        {"plug.png", teal, "~", false},          {"databases.png", orange, "A", false},
        {"group.png", violet, "G", false},       {"exclamation.png", red, "!", false},
    };
    for (const Picture& p : pictures)
        draw(folder, p);
    return 0;
}
