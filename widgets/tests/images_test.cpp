// The image store, the state pictures, the bullet helpers, the forbidden characters and the
// warning styles.
#include "widgets/imagestorage.h"
#include "widgets/statusicons.h"
#include "widgets/tests/widgettesting.h"
#include "widgets/warningstyles.h"

#include <QImage>
#include <QPixmapCache>

using namespace widgettest;

namespace {

// Compares pixels, sizes and cache keys of the pictures that the store and the icon helpers
// return, and the exact strings of the input checks. SetUp() empties QPixmapCache, so a picture
// left there by an earlier test cannot answer for the one under test. Pictures pass through
// image() before painted() and sameHalf() read them. Messages are gathered in m_log, where tests
// look for the store's complaints; it is cleared between steps when an older message could meet a
// later check.
class ImagesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        QPixmapCache::clear();
    }
    MessageCapture m_log;
};

// QImage's comparison also looks at the format, so one common format leaves the pixels to decide.
QImage image(const QPixmap& p) { return p.toImage().convertToFormat(QImage::Format_ARGB32); }

// Whether any pixel of the rectangle is not fully transparent.
bool painted(const QImage& img, const QRect& area)
{
    // bottom() and right() of a QRect are the last row and column inside it, hence <=: QRect(0, 0,
    // 16, 16) runs from 0 to 15.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                return true;
    return false;
}

// Compares 16 by 16 pixels of narrow with the columns of wide that start at fromX; fromX 16 reads
// columns 16 to 31, so wide must be 32 across.
bool sameHalf(const QImage& wide, int fromX, const QImage& narrow)
{
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            if (wide.pixel(fromX + x, y) != narrow.pixel(x, y))
                return false;
    return true;
}

} // namespace

TEST_F(ImagesTest, KeysGiveNarrowOrWidePicturesComposedOnce)
{
    ImageStorage& store = ImageStorage::instance();
    EXPECT_EQ(&store, &ImageStorage::instance());
    const QPixmap folder = store.get(QStringLiteral("folder"));
    EXPECT_EQ(folder.size(), QSize(16, 16));
    // Equal cache keys mean shared pixmap data; a picture composed afresh would have another key
    // even with identical pixels.
    EXPECT_EQ(store.get(QStringLiteral("folder")).cacheKey(), folder.cacheKey()) << "served from the cache";

    const QPixmap wide = store.get(QStringLiteral("folder|bulletEnOn"));
    ASSERT_EQ(wide.size(), QSize(32, 16));
    EXPECT_TRUE(sameHalf(image(wide), 16, image(folder))) << "the base on the right half";
    EXPECT_TRUE(painted(image(wide), QRect(0, 0, 16, 16))) << "the bullet on the left half";

    // A base whose own name holds "bullet" also gets the wide canvas.
    EXPECT_EQ(store.get(QStringLiteral("bullet_cross")).size(), QSize(32, 16));
    // Pictures of the core library are bases too.
    EXPECT_TRUE(painted(image(store.get(QStringLiteral("parameter_analog"))), QRect(0, 0, 16, 16)));
    EXPECT_FALSE(m_log.anyContains(QStringLiteral("can load image")));
}

TEST_F(ImagesTest, MissingPartsAreLoggedAndDrawnAsTheFallback)
{
    ImageStorage& store = ImageStorage::instance();
    const QColor red(255, 0, 0, 128);

    const QImage unknownBullet = image(store.get(QStringLiteral("folder|bulletNope|bulletError")));
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("unknown bullet")));
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("func: ImageStorage::get")));
    EXPECT_TRUE(sameHalf(unknownBullet, 16, image(store.get(QStringLiteral("folder")))) ||
                painted(unknownBullet, QRect(16, 0, 16, 16)));

    // Drops the messages of the first key, so the next check can only be met by the missing
    // picture.
    m_log.clear();
    const QImage missing = image(store.get(QStringLiteral("no_such_picture|bulletRunOn")));
    EXPECT_TRUE(m_log.anyContains(QStringLiteral("can load image")));
    // The middle of the right half: 16 + 8 = 24. A key without a bullet gives a 16-pixel canvas,
    // whose middle is 8.
    EXPECT_EQ(QColor::fromRgba(missing.pixel(24, 8)), red) << "the half-transparent red square on the right";
    EXPECT_EQ(QColor::fromRgba(image(store.get(QString())).pixel(8, 8)), red);
    EXPECT_EQ(QColor::fromRgba(image(store.get(QStringLiteral("|bulletRunOn"))).pixel(24, 8)), red);
    // A library that is not there: the core library's substitute picture, not the red square.
    EXPECT_NE(QColor::fromRgba(image(store.get(QStringLiteral("lib:NoSuchLibrary"))).pixel(8, 8)), red);
}

TEST_F(ImagesTest, StatePicturesByIndexAndForm)
{
    const QIcon opaque = getIconStatus(4, false);
    const QIcon clear = getIconStatus(4, true);
    ASSERT_FALSE(opaque.isNull());
    ASSERT_FALSE(clear.isNull());
    EXPECT_NE(image(opaque.pixmap(16, 16)), image(clear.pixmap(16, 16)));
    EXPECT_EQ(getIconStatus(4, false).cacheKey(), opaque.cacheKey()) << "the cached picture";
    EXPECT_EQ(getPixmapStatus(5, true).cacheKey(), getPixmapStatus(5, true).cacheKey());
    for (int state = 0; state < 8; ++state) {
        EXPECT_FALSE(getPixmapStatus(state, false).isNull()) << state;
        EXPECT_FALSE(getPixmapStatus(state, true).isNull()) << state;
    }
    // Indexes run from 0 to 7; one outside gives a null picture and is neither clamped nor
    // wrapped.
    EXPECT_TRUE(getIconStatus(8, false).isNull());
    EXPECT_TRUE(getIconStatus(-1, true).isNull());
    EXPECT_TRUE(getPixmapStatus(31, false).isNull());
    EXPECT_FALSE(getPixmapStatusEmpty().isNull());
    EXPECT_FALSE(getIconStatusEmpty().isNull());
}

TEST_F(ImagesTest, BulletsOverIcons)
{
    const QIcon base = getIconStatusEmpty();
    const QImage text = image(createIconWithTextBullet(base, QStringLiteral("7"), Qt::green, QPoint(4, 4)).pixmap(16, 16));
    // The bullet is moved by QPoint(4, 4), so columns and rows 0 to 3 stay transparent and 16 - 4
    // = 12 pixels each way remain for it. The base has to be transparent there too.
    EXPECT_FALSE(painted(text, QRect(0, 0, 4, 16)));
    EXPECT_FALSE(painted(text, QRect(0, 0, 16, 4)));
    EXPECT_TRUE(painted(text, QRect(4, 4, 12, 12)));
    const QImage mark = image(createIconWithBullet(base, getIconStatus(5, false), QPoint(8, 8)).pixmap(16, 16));
    EXPECT_FALSE(painted(mark, QRect(0, 0, 8, 8)));
    EXPECT_TRUE(painted(mark, QRect(8, 8, 8, 8)));
}

TEST(InputChecks, ForbiddenCharactersAndStyles)
{
    const QList<QChar> expected{QLatin1Char('\\'), QLatin1Char('/'), QLatin1Char(':'), QLatin1Char('*'), QLatin1Char('?'),
                                QLatin1Char('"'), QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('|')};
    EXPECT_EQ(forbiddenCharacters(), expected);
    EXPECT_EQ(forbiddenCharactersString(false), QStringLiteral("\\ / : * ? \" < > | "));
    // Nine characters, each followed by a space, the last one too: 9 * 2 = 18.
    EXPECT_EQ(forbiddenCharactersString(false).size(), 18);
    EXPECT_EQ(forbiddenCharactersString(true), QStringLiteral("\\ / : * ? \" &lt; &gt; | "));
    // Each of the two escaped angle brackets takes four characters in place of one: 18 + 2 * 3 =
    // 24.
    EXPECT_EQ(forbiddenCharactersString(true).size(), 24);
    const struct {
        const char* text;
        bool forbidden;
    } names[] = {{"", false}, {"Насос 1", false}, {"a:b", true}, {"end|", true}, {"<", true}, {"a.b_c-d", false}};
    // One forbidden character is enough wherever it stands, and an empty text holds none.
    for (const auto& n : names)
        EXPECT_EQ(containsForbiddenCharacters(QString::fromUtf8(n.text)), n.forbidden) << n.text;
    EXPECT_EQ(styleWarningComboBox(), QStringLiteral("QComboBox {border: 1px solid red;}"));
    EXPECT_EQ(styleWarningLineEdit(), QStringLiteral("QLineEdit {border: 1px solid red;}"));
    // A type selector also matches derived classes, so this one reaches QSpinBox, QDoubleSpinBox
    // and the date and time editors.
    EXPECT_EQ(styleWarningSpinBox(), QStringLiteral("QAbstractSpinBox {border: 1px solid red;}"));
    EXPECT_EQ(styleWarningWidget(), QStringLiteral("QWidget {border: 1px solid red;}"));
    EXPECT_EQ(patternRedText(),
              QStringLiteral("<html><head/><body><p><span style='color:#aa0000;'>%1</span></p></body></html>"));
}
