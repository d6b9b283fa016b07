// The shared image lists: which sizes exist, how many images, transparency, the widened copy.
#include "modelspace_mfc/images/imagelib.h"

#include "platform/ui/imagelist.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using phm::CImageLib;

namespace {
int width(HIMAGELIST l)
{
    int cx = 0, cy = 0;
    ImageList_GetIconSize(l, &cx, &cy);
    return cx;
}
} // namespace

TEST(CImageLib, ListsBySizeAsTheTableSays)
{
    // A COLORREF is laid out as 0x00BBGGRR, so this is blue 0x80, green 0x80 and red 0.
    EXPECT_EQ(CImageLib::GetTransparentColor(), 0x00808000u);
    // Sizes without a picture list of their own, here 0 and 7, get the very list of size 1, not a
    // copy.
    EXPECT_EQ(CImageLib::GetImagePicture(0), CImageLib::GetImagePicture(1));
    EXPECT_EQ(CImageLib::GetImagePicture(7), CImageLib::GetImagePicture(1));
    EXPECT_EQ(width(CImageLib::GetImagePicture(1)), 16);
    EXPECT_EQ(width(CImageLib::GetImagePicture(2)), 32);
    EXPECT_EQ(ImageList_GetImageCount(CImageLib::GetImagePicture(2)), 20);
    // Parameter images have no such fallback: a size other than 1 gives null here, so callers must
    // check the handle.
    EXPECT_EQ(CImageLib::GetImageParameters(0), nullptr);
    EXPECT_EQ(CImageLib::GetImageParameters(2), nullptr);
    EXPECT_EQ(ImageList_GetImageCount(CImageLib::GetImageParameters(1)), 5);
    EXPECT_EQ(CImageLib::GetImageState(3), nullptr);
    for (int s : {0, 1, 2}) {
        EXPECT_EQ(ImageList_GetImageCount(CImageLib::GetImageState(s)), 9);
        // The widths double with the size: 8 << 0 = 8, 8 << 1 = 16, 8 << 2 = 32.
        EXPECT_EQ(width(CImageLib::GetImageState(s)), 8 << s);
    }
    // The corner of a picture is the transparent colour, so it is see-through.
    const QImage first = win::imageListImage(CImageLib::GetImagePicture(1), 0);
    EXPECT_EQ(qAlpha(first.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(first.pixel(8, 8)), 255);
}

TEST(CImageLib, TheWidenedPicturesAreMadeOnceWithTheFirstWidth)
{
    // The first width asked for in the process decides, so an earlier call with another width
    // would break this test. The later request for 48 is answered with the list of width 32.
    HIMAGELIST a = CImageLib::GetCustomImagePicture(32);
    HIMAGELIST b = CImageLib::GetCustomImagePicture(48);
    EXPECT_EQ(a, b);
    EXPECT_EQ(width(a), 32);
    EXPECT_EQ(ImageList_GetImageCount(a), 20);
    const QImage wide = win::imageListImage(a, 0);
    EXPECT_EQ(qAlpha(wide.pixel(8, 8)), 0);   // the left half stays empty
    // With width 32 the picture starts at x = 16, so x = 24 is its own column 8.
    EXPECT_EQ(qAlpha(wide.pixel(24, 8)), 255); // the picture starts at width / 2
}

TEST(CImageLib, ConcurrentFirstRequestsMakeOneList)
{
    // Sized up front, so each thread writes only its own slot and no lock is needed; the joins
    // come before the slots are read.
    std::vector<HIMAGELIST> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&seen, i] { seen[i] = CImageLib::GetImageState(2); });
    for (auto& t : threads)
        t.join();
    for (HIMAGELIST l : seen)
        EXPECT_EQ(l, seen[0]);
}
