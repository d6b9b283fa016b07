/*
 * Converts points between logical and device coordinates by scaling with a ratio of two extents
 * around two origins. DcMapping holds that state: the mode setter loads extents, the extent
 * setters alter them in the two adjustable modes, and fixIsotropic evens out the scales after a
 * change. Both conversions share mapPoints with the roles of window and viewport swapped.
 * Arithmetic runs in 128 bits and is narrowed by fit, so an overflow is reported instead of
 * wrapping.
 */
#include "platform/ui/mapping.h"

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using Wide = __int128;

// n / d rounded half away from zero; d != 0.
Wide divideRounded(Wide n, Wide d)
{
    // Signs are taken off first because integer division truncates toward zero. For 5 / 2, (5 + 1)
    // / 2 gives 3, and -5 / 2 gives -3 by symmetry.
    const bool negative = (n < 0) != (d < 0);
    const Wide an = n < 0 ? -n : n;
    const Wide ad = d < 0 ? -d : d;
    const Wide q = (an + ad / 2) / ad;
    return negative ? -q : q;
}

std::optional<LONG> fit(Wide v)
{
    if (v < std::numeric_limits<LONG>::min() || v > std::numeric_limits<LONG>::max())
        return std::nullopt;
    return static_cast<LONG>(v);
}

// (value - fromOrg) * toExt / fromExt + toOrg, rounded as MulDiv.
std::optional<LONG> mapCoordinate(LONG value, LONG fromOrg, LONG fromExt, LONG toExt, LONG toOrg)
{
    // Widening value before the subtraction keeps the difference of two distant coordinates from
    // overflowing. The quotient is rounded before toOrg is added, so moving the origin does not
    // alter the rounding.
    return fit(divideRounded((Wide(value) - fromOrg) * toExt, fromExt) + toOrg);
}

bool mapPoints(POINT* points, int count, POINT fromOrg, SIZE fromExt, SIZE toExt, POINT toOrg)
{
    // A null array is accepted with a count of 0, and the call then succeeds without doing
    // anything.
    if (count < 0 || (count > 0 && !points))
        return false;
    for (int pass = 0; pass < 2; ++pass) { // check every point first: all or nothing
        for (int i = 0; i < count; ++i) {
            const auto x = mapCoordinate(points[i].x, fromOrg.x, fromExt.cx, toExt.cx, toOrg.x);
            const auto y = mapCoordinate(points[i].y, fromOrg.y, fromExt.cy, toExt.cy, toOrg.y);
            if (!x || !y)
                return false;
            // The first pass just computes; the second recomputes from points not yet overwritten,
            // so it cannot fail halfway.
            if (pass == 1)
                points[i] = {*x, *y};
        }
    }
    return true;
}

} // namespace

int MulDiv(int number, int numerator, int denominator)
{
    if (denominator == 0)
        return -1;
    const auto result = fit(divideRounded(Wide(number) * numerator, denominator));
    // A true result of -1 looks the same as a failure to the caller.
    return result ? *result : -1;
}

namespace win {

// Falling back to 96 keeps both DPI values positive, so the viewport extents built from them are
// nonzero and can serve as divisors in dpToLp.
DcMapping::DcMapping(int dpiX, int dpiY) : dpiX_(dpiX > 0 ? dpiX : 96), dpiY_(dpiY > 0 ? dpiY : 96) {}

int DcMapping::setMapMode(int mode)
{
    // Logical units per inch of the fixed modes.
    int perInch = 0;
    switch (mode) {
    case MM_TEXT:
        break;
    case MM_LOMETRIC:
    case MM_ISOTROPIC:
        perInch = 254;
        break;
    case MM_HIMETRIC:
        perInch = 2540;
        break;
    case MM_LOENGLISH:
        perInch = 100;
        break;
    case MM_HIENGLISH:
        perInch = 1000;
        break;
    case MM_TWIPS:
        perInch = 1440;
        break;
    case MM_ANISOTROPIC:
        break;
    default:
        // Returns before any member is touched, so the old mode and extents survive.
        return 0;
    }
    const int previous = mode_;
    mode_ = mode;
    if (mode == MM_TEXT) {
        windowExt_ = {1, 1};
        viewportExt_ = {1, 1};
    } else if (perInch) {
        // One inch of units maps to one inch of pixels, and the negative y extent makes y point
        // up. In MM_LOMETRIC at 96 DPI, logical (100, 100) becomes device (38, -38), from 9600 /
        // 254 = 37.8. The origins are kept.
        windowExt_ = {perInch, perInch};
        viewportExt_ = {dpiX_, -dpiY_};
    }
    if (mode == MM_ISOTROPIC)
        fixIsotropic();
    return previous;
}

POINT DcMapping::setWindowOrg(int x, int y)
{
    const POINT previous = windowOrg_;
    windowOrg_ = {x, y};
    return previous;
}

POINT DcMapping::setViewportOrg(int x, int y)
{
    const POINT previous = viewportOrg_;
    viewportOrg_ = {x, y};
    return previous;
}

bool DcMapping::setWindowExt(int cx, int cy, SIZE* previous)
{
    if (previous)
        *previous = windowExt_;
    // The mode test precedes the zero test, so in a fixed mode even a zero extent returns true.
    // The old extent is reported in every case, including a refusal.
    if (mode_ != MM_ISOTROPIC && mode_ != MM_ANISOTROPIC)
        return true;
    if (cx == 0 || cy == 0)
        return false;
    windowExt_ = {cx, cy};
    if (mode_ == MM_ISOTROPIC)
        fixIsotropic();
    return true;
}

bool DcMapping::setViewportExt(int cx, int cy, SIZE* previous)
{
    if (previous)
        *previous = viewportExt_;
    if (mode_ != MM_ISOTROPIC && mode_ != MM_ANISOTROPIC)
        return true;
    if (cx == 0 || cy == 0)
        return false;
    viewportExt_ = {cx, cy};
    if (mode_ == MM_ISOTROPIC)
        fixIsotropic();
    return true;
}

// A logical unit must measure the same in x and y: the viewport extent of the direction whose
// unit is larger shrinks (its sign kept).
void DcMapping::fixIsotropic()
{
    const Wide vx = viewportExt_.cx < 0 ? -Wide(viewportExt_.cx) : Wide(viewportExt_.cx);
    const Wide vy = viewportExt_.cy < 0 ? -Wide(viewportExt_.cy) : Wide(viewportExt_.cy);
    const Wide wx = windowExt_.cx < 0 ? -Wide(windowExt_.cx) : Wide(windowExt_.cx);
    const Wide wy = windowExt_.cy < 0 ? -Wide(windowExt_.cy) : Wide(windowExt_.cy);
    // Inches per unit in x against y: vx / (wx * dpiX) against vy / (wy * dpiY).
    const Wide ax = vx * wy * dpiY_;
    // Cross-multiplying avoids fractions. With 32-bit inputs these products stay below 2^93, and
    // the further product below stays under 2^124, within the 128-bit type.
    const Wide ay = vy * wx * dpiX_;
    if (ax == ay || ax == 0 || ay == 0)
        return;
    if (ax > ay) {
        // At 96 DPI with viewport (96, -96), setting the window extent to (100, 200) makes ax
        // twice ay, so cx shrinks to 48; both axes then have 0.48 pixels per unit.
        LONG shrunk = static_cast<LONG>(divideRounded(vx * ay, ax));
        // An extent rounded down to 0 would make dpToLp divide by zero, so 1 is the least.
        shrunk = shrunk ? shrunk : 1;
        viewportExt_.cx = viewportExt_.cx < 0 ? -shrunk : shrunk;
    } else {
        LONG shrunk = static_cast<LONG>(divideRounded(vy * ax, ay));
        shrunk = shrunk ? shrunk : 1;
        viewportExt_.cy = viewportExt_.cy < 0 ? -shrunk : shrunk;
    }
}

bool DcMapping::lpToDp(POINT* points, int count) const
{
    return mapPoints(points, count, windowOrg_, windowExt_, viewportExt_, viewportOrg_);
}

bool DcMapping::dpToLp(POINT* points, int count) const
{
    return mapPoints(points, count, viewportOrg_, viewportExt_, windowExt_, windowOrg_);
}

QTransform DcMapping::transform() const
{
    const double sx = double(viewportExt_.cx) / windowExt_.cx;
    const double sy = double(viewportExt_.cy) / windowExt_.cy;
    // The offsets expand (logical - windowOrg) * scale + viewportOrg. Results stay fractional
    // here, whereas lpToDp rounds to whole pixels, so the two may differ by up to half a pixel.
    return QTransform(sx, 0, 0, sy, viewportOrg_.x - windowOrg_.x * sx, viewportOrg_.y - windowOrg_.y * sy);
}

} // namespace win
