#include "trendscope/model/markerset.h"

#include <QFont>
#include <QPainter>
#include <QPolygon>
#include <QRect>

#include <algorithm>

namespace trendscope {

MarkerSet::MarkerSet() : positions{kLeftUnplaced, kRightUnplaced}
{
    pen.setDashPattern({3, 6});
    pen.setCapStyle(Qt::FlatCap);
    pen.setColor(Qt::red);
    pen.setWidth(0);
}

void MarkerSet::place(int a, int b)
{
    const int d = (b - a) / 10;
    for (int& x : positions) {
        if (x == kLeftUnplaced)
            x = a + d;
        else if (x == kRightUnplaced)
            x = b - d;
        else
            x = std::clamp(x, std::min(a, b), std::max(a, b));
    }
}

int MarkerSet::markerAt(const QRect& rect, const QPoint& p) const
{
    for (int i = 0; i < positions.size(); ++i) {
        const int x = positions[i];
        const QRect top(QPoint(x - 8, rect.top()), QPoint(x + 8, rect.top() + 10));
        const QRect bottom(QPoint(x - 8, rect.bottom() - 10), QPoint(x + 8, rect.bottom()));
        if (top.contains(p) || bottom.contains(p))
            return i;
    }
    return -1;
}

void MarkerSet::paint(QPainter* painter, const QRect& rect) const
{
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, false);
    QFont bold = painter->font();
    bold.setBold(true);
    painter->setFont(bold);
    const int y0 = rect.top();
    const int y1 = rect.bottom();
    for (int i = 0; i < positions.size(); ++i) {
        const int x = positions[i];
        const bool isCurrent = i == current;
        QColor fill = pen.color();
        if (!isCurrent)
            fill.setAlphaF(0.3);
        const QPolygon topShape({QPoint(x - 6, y0), QPoint(x - 6, y0 + 10), QPoint(x, y0 + 15), QPoint(x + 5, y0 + 10), QPoint(x + 5, y0)});
        const QPolygon bottomShape({QPoint(x - 6, y1), QPoint(x - 6, y1 - 10), QPoint(x, y1 - 15), QPoint(x + 5, y1 - 10), QPoint(x + 5, y1)});
        painter->setPen(Qt::NoPen);
        painter->setBrush(fill);
        painter->drawPolygon(topShape);
        painter->drawPolygon(bottomShape);
        painter->setPen(isCurrent ? QColor(Qt::white) : pen.color());
        const QString number = QString::number(i + 1);
        painter->drawText(QRect(x - 4, y0, 10, 10), Qt::AlignCenter, number);
        painter->drawText(QRect(x - 4, y1 - 13, 10, 10), Qt::AlignCenter, number);
        if (isCurrent)
            painter->setPen(QPen(pen.color(), 0, Qt::SolidLine));
        else
            painter->setPen(pen);
        painter->setBrush(Qt::NoBrush);
        painter->drawLine(QPoint(x, y0 + 15), QPoint(x, y1 - 15));
    }
    painter->restore();
}

} // namespace trendscope
