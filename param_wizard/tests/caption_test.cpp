// The HTML caption painted offscreen: navy bold values in navy pixels, escaped markup shown as
// text, no link followed.
#include "param_wizard/htmlstatic.h"

#include <QApplication>
#include <QImage>
#include <QPixmap>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the HTML caption by painting it offscreen and counting pixels, and by reading its text
// and settings back. Each test calls application first, because a widget needs a QApplication; one
// is made only if the program has none, and it is never deleted. The argument count and array are
// static because QApplication keeps referring to them.
QApplication& application()
{
    static int argc = 1;
    static char name[] = "paramfinder_caption_tests";
    static char* argv[] = {name, nullptr};
    static auto* app = qApp ? nullptr : new QApplication(argc, argv);
    (void)app;
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

int countColor(const QImage& image, QRgb color, int tolerance = 40)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // The bounds are exclusive: for navy (0, 0, 128) and tolerance 40, red and green go up
            // to 39 and blue from 89 to 167, which lets in slightly blended glyph edges.
            if (std::abs(qRed(p) - qRed(color)) < tolerance && std::abs(qGreen(p) - qGreen(color)) < tolerance &&
                std::abs(qBlue(p) - qBlue(color)) < tolerance)
                ++count;
        }
    return count;
}

} // namespace

TEST(HtmlCaption, NavyValuesArePaintedNavyAndTheRestInTheTextColour)
{
    application();
    CHtmlStatic caption;
    caption.resize(400, 40);
    caption.SetHtml(QStringLiteral("<font color=navy><b>Любые</b></font> параметры"));
    const QImage shot = caption.grab().toImage();
    EXPECT_GT(countColor(shot, qRgb(0, 0, 128)), 10) << "navy pixels of the value";
    CHtmlStatic plain;
    plain.resize(400, 40);
    plain.SetHtml(QStringLiteral("параметры"));
    EXPECT_EQ(countColor(plain.grab().toImage(), qRgb(0, 0, 128), 20), 0);
}

TEST(HtmlCaption, FollowsNoLink)
{
    application();
    CHtmlStatic caption;
    caption.SetHtml(QStringLiteral("<a href=\"file:///etc/passwd\">x</a>"));
    EXPECT_FALSE(caption.openExternalLinks());
    EXPECT_EQ(caption.textInteractionFlags(), Qt::NoTextInteraction);
}

TEST(HtmlCaption, ATextColourWrapsTheText)
{
    application();
    CHtmlStatic caption;
    caption.SetTextColor(0xFF0000);
    caption.SetHtml(QStringLiteral("&lt;b&gt;"));
    // 0xFF0000 comes out as #ff0000, so the number is read with red first, and the entities stay
    // escaped inside the wrapper.
    EXPECT_EQ(caption.text(), QStringLiteral("<font color=#ff0000>&lt;b&gt;</font>"));
}
