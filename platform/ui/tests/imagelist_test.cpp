/*
 * Tests image lists and icons built from bitmap strips: cutting a strip into images, turning the
 * mask colour transparent, and passing images in and out as icons. The strip() helper draws a
 * known picture, which the fixture saves as a BMP in a temporary directory for the loading tests.
 * Most checks read single pixels back, a corner for the transparent frame and the centre for the
 * colour. Only the last test creates a QGuiApplication, since pixmaps need one.
 */
#include "platform/ui/icons.h"
#include "platform/ui/imagelist.h"
#include "platform/win/errors.h"
#include "qtapp.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// COLORREF keeps red in the lowest byte while QRgb keeps blue there, so the same teal is 0x808000
// here and 0xFF008080 from qRgb. The two must not be mixed.
constexpr COLORREF kTeal = RGB(0, 128, 128); // the mask colour of the device image lists

// Three 16-pixel images: red, green, blue squares on a teal background (a 2-pixel frame).
QImage strip()
{
    // The format has no alpha, so transparency found later can come only from the mask. Image i
    // covers columns 16*i to 16*i+15, and its square covers offsets 2 to 13, so (0, 0) and (15,
    // 15) are frame and (8, 8) is colour.
    QImage image(48, 16, QImage::Format_RGB32);
    image.fill(qRgb(0, 128, 128));
    const QRgb colours[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 3; ++i)
        for (int y = 2; y < 14; ++y)
            for (int x = 2; x < 14; ++x)
                image.setPixel(16 * i + x, y, colours[i]);
    return image;
}

class ImageListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(strip().save(dir.filePath("IUDeviceImageList_Small.bmp"), "BMP"));
    }
    // The Windows form of the path, with a backslash before the file name.
    std::string windowsPath(const char* file) const { return (dir.path() + "\\" + file).toStdString(); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(ImageListTest, BitmapStripWithMaskColourBecomesTransparentImages)
{
    HIMAGELIST list = ImageList_LoadImageA(nullptr, windowsPath("IUDeviceImageList_Small.bmp").c_str(), 16, 1, kTeal,
                                           IMAGE_BITMAP, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);
    int cx = 0, cy = 0;
    EXPECT_TRUE(ImageList_GetIconSize(list, &cx, &cy));
    EXPECT_EQ(cx, 16);
    EXPECT_EQ(cy, 16);

    const QRgb expected[] = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 3; ++i) {
        const QImage image = win::imageListImage(list, i);
        ASSERT_EQ(image.size(), QSize(16, 16));
        EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0) << i;    // the frame was teal
        EXPECT_EQ(qAlpha(image.pixel(15, 15)), 0) << i;
        // qRgb sets alpha to 255, so this comparison checks opacity along with the colour.
        EXPECT_EQ(image.pixel(8, 8), expected[i]) << i; // opaque colour
    }
    EXPECT_TRUE(win::imageListImage(list, 3).isNull());
    EXPECT_TRUE(win::imageListImage(list, -1).isNull());
    // Icons need a display.
    EXPECT_TRUE(win::imageListIcon(list, 0).isNull());
    EXPECT_TRUE(ImageList_Destroy(list));
    // A destroyed handle is still recognised as invalid: the count is -1 and a second destroy
    // answers FALSE.
    EXPECT_EQ(ImageList_GetImageCount(list), -1);
    EXPECT_FALSE(ImageList_Destroy(list));
}

TEST_F(ImageListTest, MaskChoicesAndWidths)
{
    const std::string path = windowsPath("IUDeviceImageList_Small.bmp");
    struct Case {
        int cx;
        COLORREF mask;
        int count;
        bool frameTransparent;
    };
    // The strip is 48 pixels wide. Width 20 gives two images and drops the last 8 columns; width
    // 64 gives a valid but empty list. CLR_DEFAULT takes the mask from the corner pixel, which is
    // teal, while RGB(1, 2, 3) occurs nowhere in the strip and leaves the frame opaque.
    for (const Case& c : {Case{16, CLR_NONE, 3, false}, Case{16, CLR_DEFAULT, 3, true}, Case{20, kTeal, 2, true},
                          Case{0, kTeal, 3, true}, Case{48, RGB(1, 2, 3), 1, false}, Case{64, kTeal, 0, true}}) {
        HIMAGELIST list = ImageList_LoadImageA(nullptr, path.c_str(), c.cx, 1, c.mask, IMAGE_BITMAP, LR_LOADFROMFILE);
        ASSERT_NE(list, nullptr) << c.cx;
        EXPECT_EQ(ImageList_GetImageCount(list), c.count) << c.cx << " " << std::hex << c.mask;
        // An empty list has no image 0, so frameTransparent is not checked for width 64.
        if (c.count > 0) {
            EXPECT_EQ(qAlpha(win::imageListImage(list, 0).pixel(0, 0)) == 0, c.frameTransparent) << c.cx;
        }
        ImageList_Destroy(list);
    }
}

TEST_F(ImageListTest, LoadFailures)
{
    // SetUp writes only the small strip, so this name does not exist.
    EXPECT_EQ(ImageList_LoadImageA(nullptr, windowsPath("IUDeviceImageList_Big.bmp").c_str(), 32, 1, kTeal,
                                   IMAGE_BITMAP, LR_LOADFROMFILE),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);

    QFile garbage(dir.filePath("garbage.bmp"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // The file exists and starts with the bitmap signature "BM", so the error must come from
    // reading its contents, not from a missing file.
    garbage.write("BM not really a bitmap");
    garbage.close();
    EXPECT_EQ(ImageList_LoadImageA(nullptr, windowsPath("garbage.bmp").c_str(), 16, 1, kTeal, IMAGE_BITMAP,
                                   LR_LOADFROMFILE),
              nullptr);
    EXPECT_EQ(GetLastError(), ERROR_BAD_FORMAT);

    // Resources are Qt resources here, not loaded by number.
    EXPECT_EQ(ImageList_LoadImageA(nullptr, "#128", 16, 1, kTeal, IMAGE_BITMAP, 0), nullptr);
}

TEST_F(ImageListTest, PngStripsAndIconsInAndOut)
{
    ASSERT_TRUE(strip().save(dir.filePath("strip.png"), "PNG"));
    HIMAGELIST list = win::loadImageList(dir.filePath("strip.png"), 16, kTeal);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);

    // The icon belongs to the caller and is independent of the list; it is destroyed further down.
    HICON green = ImageList_GetIcon(list, 1, ILD_NORMAL);
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(win::iconImage(green).pixel(8, 8), qRgb(0, 255, 0));
    // Adding returns the new index, 3 after images 0 to 2. Replacing returns the index it was
    // given, or -1 when there is no such image.
    EXPECT_EQ(ImageList_AddIcon(list, green), 3);
    EXPECT_EQ(ImageList_ReplaceIcon(list, 0, green), 0);
    EXPECT_EQ(win::imageListImage(list, 0).pixel(8, 8), qRgb(0, 255, 0));
    EXPECT_EQ(ImageList_ReplaceIcon(list, 9, green), -1);

    // A larger icon is scaled to the list's size.
    QImage big(32, 32, QImage::Format_ARGB32);
    big.fill(qRgb(10, 20, 30));
    HICON bigIcon = win::createIcon(big);
    EXPECT_EQ(ImageList_AddIcon(list, bigIcon), 4);
    EXPECT_EQ(win::imageListImage(list, 4).size(), QSize(16, 16));

    EXPECT_TRUE(ImageList_Remove(list, 0));
    EXPECT_EQ(ImageList_GetImageCount(list), 4);
    // Index -1 removes all the images but keeps the list usable, so the strip added next starts
    // again at index 0.
    EXPECT_TRUE(ImageList_Remove(list, -1));
    EXPECT_EQ(ImageList_GetImageCount(list), 0);
    EXPECT_EQ(win::imageListAdd(list, strip(), kTeal), 0);
    EXPECT_EQ(ImageList_GetImageCount(list), 3);

    // The copy must keep its own pixels, since it is read after the original is destroyed.
    HICON copy = CopyIcon(green);
    EXPECT_TRUE(DestroyIcon(green));
    EXPECT_FALSE(DestroyIcon(green));
    EXPECT_EQ(win::iconImage(copy).pixel(8, 8), qRgb(0, 255, 0));
    DestroyIcon(copy);
    DestroyIcon(bigIcon);
    ImageList_Destroy(list);
}

TEST_F(ImageListTest, PixmapsAndIconsWithADisplay)
{
    auto app = uitest::makeApp<QGuiApplication>();
    HIMAGELIST list = win::createImageList(strip(), 16, kTeal);
    const QPixmap pixmap = win::imageListPixmap(list, 2);
    ASSERT_FALSE(pixmap.isNull());
    EXPECT_TRUE(pixmap.hasAlphaChannel());
    EXPECT_FALSE(win::imageListIcon(list, 2).isNull());
    // Goes from list to QIcon to HICON, and the size must still be 16 by 16.
    HICON icon = win::createIcon(win::imageListIcon(list, 2));
    EXPECT_EQ(win::iconImage(icon).size(), QSize(16, 16));
    DestroyIcon(icon);
    ImageList_Destroy(list);
}
