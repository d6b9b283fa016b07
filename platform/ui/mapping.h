#pragma once
// Mapping modes of a device context: how logical coordinates become device pixels, computed
// without a display (the logical DPI is a parameter, 96 by default). A device context adaptor
// keeps one DcMapping and hands QPainter its transform().
//
//   device = MulDiv(logical - windowOrg, viewportExt, windowExt) + viewportOrg
//
// MM_TEXT: one pixel per unit, y down. MM_LOMETRIC 0.1 mm, MM_HIMETRIC 0.01 mm, MM_LOENGLISH
// 0.01 inch, MM_HIENGLISH 0.001 inch, MM_TWIPS 1/1440 inch per unit, y up. MM_ISOTROPIC and
// MM_ANISOTROPIC take the extents the caller sets (isotropic starts from the MM_LOMETRIC
// extents and keeps units equal in x and y by shrinking the viewport extent; anisotropic keeps
// the extents it had). In the other modes setting an extent changes nothing.
#include "platform/platform_api.h"
#include "platform/win/wintypes.h"

#include <QTransform>

constexpr int MM_TEXT = 1;
constexpr int MM_LOMETRIC = 2;
constexpr int MM_HIMETRIC = 3;
constexpr int MM_LOENGLISH = 4;
constexpr int MM_HIENGLISH = 5;
constexpr int MM_TWIPS = 6;
constexpr int MM_ISOTROPIC = 7;
constexpr int MM_ANISOTROPIC = 8;

// number * numerator / denominator with a 64-bit intermediate, rounded half away from zero; -1
// when the denominator is 0 or the result does not fit 32 bits.
PLATFORM_API int MulDiv(int number, int numerator, int denominator);

namespace win {

class PLATFORM_API DcMapping {
public:
    explicit DcMapping(int dpiX = 96, int dpiY = 96);

    int mapMode() const { return mode_; }
    // Answers the previous mode; 0 (and no change) for an unknown mode.
    int setMapMode(int mode);

    POINT windowOrg() const { return windowOrg_; }
    POINT viewportOrg() const { return viewportOrg_; }
    SIZE windowExt() const { return windowExt_; }
    SIZE viewportExt() const { return viewportExt_; }

    // Each answers the previous value.
    POINT setWindowOrg(int x, int y);
    POINT setViewportOrg(int x, int y);
    // False for a zero extent (nothing changes); true and no change outside MM_ISOTROPIC and
    // MM_ANISOTROPIC. `previous` receives the extent before the call.
    bool setWindowExt(int cx, int cy, SIZE* previous = nullptr);
    bool setViewportExt(int cx, int cy, SIZE* previous = nullptr);

    // Convert in place; false (and nothing changed) when a result does not fit 32 bits.
    bool lpToDp(POINT* points, int count) const;
    bool dpToLp(POINT* points, int count) const;

    // Logical to device, for a QPainter.
    QTransform transform() const;

    int dpiX() const { return dpiX_; }
    int dpiY() const { return dpiY_; }

private:
    void fixIsotropic();

    int dpiX_;
    int dpiY_;
    int mode_ = MM_TEXT;
    POINT windowOrg_{0, 0};
    POINT viewportOrg_{0, 0};
    SIZE windowExt_{1, 1};
    SIZE viewportExt_{1, 1};
};

} // namespace win
