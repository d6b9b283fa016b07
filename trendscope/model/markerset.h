#pragma once
// The numbered measuring markers of a group: x positions in view pixels, the pen of their lines
// and the selected one. Two sentinels stand for positions not placed yet: kLeftUnplaced (a tenth
// of the width from the left edge) and kRightUnplaced (a tenth from the right edge).
#include <QPen>
#include <QVector>

class QPainter;
class QPoint;
class QRect;

namespace trendscope {

class MarkerSet {
public:
    static constexpr int kLeftUnplaced = -2147483647;
    static constexpr int kRightUnplaced = 2147483647;

    // Two unplaced markers, none selected, a red cosmetic pen dashed (3, 6) with flat caps.
    MarkerSet();

    QVector<int> positions;
    QPen pen;
    int current = -1;

    // Places the sentinels for the columns a .. b and clamps every other position into them.
    void place(int a, int b);
    // The index of the first marker whose top or bottom handle (17 columns wide, 11 rows high)
    // holds `p`, -1 when none does.
    int markerAt(const QRect& rect, const QPoint& p) const;
    // Handles, numbers and lines of every marker; the painter's state is kept.
    void paint(QPainter* painter, const QRect& rect) const;
};

} // namespace trendscope
