#pragma once
// The shared image lists of the model space: model pictures (20), parameter kinds (5) and states
// (9, indexed by the state code), in 8, 16 and 32 pixels, and a widened copy of the 16-pixel
// pictures. Each list is made once per process on its first request (under one lock, from any
// thread) and belongs to the library: callers never destroy it. The strips are drawn by the
// library itself; the transparent colour is RGB(0, 128, 128).
#include "modelspace_mfc/generation.h"
#include "platform/win/wintypes.h"

PHM_BEGIN_NAMESPACE

class PHM_API CImageLib {
public:
    enum ESize { size8 = 0, size16 = 1, size32 = 2 };

    // Sizes 0 and 1 and any other give the 16-pixel pictures, 2 the 32-pixel ones.
    static HIMAGELIST GetImagePicture(int size);
    // Only size 1 (16 pixels); null for the others.
    static HIMAGELIST GetImageParameters(int size);
    // Sizes 0, 1 and 2; null for the others.
    static HIMAGELIST GetImageState(int size);
    // The 16-pixel pictures drawn into images `width` wide, each picture's left edge at width / 2;
    // made on the first call, whose width every later call gets.
    static HIMAGELIST GetCustomImagePicture(int width);
    static COLORREF GetTransparentColor() { return 0x00808000; }

    static constexpr int kPictures = 20;
    static constexpr int kParameters = 5;
    static constexpr int kStates = 9;
};

PHM_END_NAMESPACE
