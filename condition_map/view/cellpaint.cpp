/*
 * Draws the day as a grid of 24 rows by 60 minutes and makes the tip shown for one minute.
 * PaintCells colours cells from the model's state bits and then writes the cell numbers.
 * BuildCellTip gathers a minute's events into Windows-1251 text with the kit's own markup, and
 * TipToRichText turns that text into HTML that Qt can show, so the tags and colour format written
 * by the first must match the patterns of the second. The remaining functions place the tip on the
 * monitor and choose a word form for a count.
 */
#include "condition_map/view/cellpaint.h"

#include "condition_map/model/conditioncomp.h"
#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "platform/ui/syscolors.h"
#include "runtime/basetypes/timeulvo.h"
#include "runtime/events/stateobject.h"
#include "runtime/events/valueevent.h"

#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace cmap {

namespace {

constexpr int kRows = 24;
constexpr int kColumns = 60;
constexpr int kTipLines = 15;
// Time is counted in ticks of 100 ns: 10,000 to the millisecond and 600,000,000 to the minute.
constexpr qint64 kMinuteTicks = 600000000LL;
constexpr qint64 kMillisecondTicks = 10000LL;

void fill(QPainter* p, const RECT& r, COLORREF color)
{
    p->fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), colorOf(color));
}

// A raised (or sunken) edge: light above and left, dark below and right.
void drawEdge(QPainter* p, const RECT& r, bool sunken)
{
    const QColor light = colorOf(win::GetSysColor(win::COLOR_BTNHIGHLIGHT));
    const QColor dark = colorOf(win::GetSysColor(win::COLOR_3DDKSHADOW));
    // A pen of width 0 is cosmetic, one pixel wide at any scale. Right and bottom are exclusive in
    // a RECT, hence the -1 in the lines below. The second pair of lines is drawn over the ends of
    // the first, so the shared corners take its colour.
    QPen pen(sunken ? dark : light, 0);
    p->save();
    p->setPen(pen);
    p->drawLine(QPointF(r.left, r.top), QPointF(r.right - 1, r.top));
    p->drawLine(QPointF(r.left, r.top), QPointF(r.left, r.bottom - 1));
    pen.setColor(sunken ? light : dark);
    p->setPen(pen);
    p->drawLine(QPointF(r.left, r.bottom - 1), QPointF(r.right - 1, r.bottom - 1));
    p->drawLine(QPointF(r.right - 1, r.top), QPointF(r.right - 1, r.bottom - 1));
    p->restore();
}

} // namespace

// A COLORREF keeps red in its lowest byte, the reverse of the usual RRGGBB: 0x0000FF is pure red.
QColor colorOf(COLORREF color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

COLORREF stateFrontColor(int code)
{
    // The state code is the low five bits; higher bits are dropped, so 33 gives the colour of 1.
    return CStateObject(static_cast<std::uint8_t>(code & 0x1F)).Property().m_FrontColor;
}

COLORREF stateBackColor(int code)
{
    return CStateObject(static_cast<std::uint8_t>(code & 0x1F)).Property().m_BackColor;
}

int StateCount(BYTE cell) { return std::popcount(static_cast<unsigned>(cell)); }

void PaintCells(const CConditionModel& model, mvc::CDC& dc, const RECT& update)
{
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    // The update rectangle is turned into a range of cells and clamped to the grid. A bottom or
    // right edge that lies exactly on a cell border takes in one more row or column, which costs
    // some repainting but misses nothing.
    const int rowFirst = std::max(0, int(update.top) / kCellHeight);
    const int rowLast = std::min(int(update.bottom) / kCellHeight, kRows - 1);
    const int colFirst = std::max(0, int(update.left) / kCellWidth);
    const int colLast = std::min(int(update.right) / kCellWidth, kColumns - 1);
    for (int row = rowFirst; row <= rowLast; ++row) {
        for (int col = colFirst; col <= colLast; ++col) {
            const int cell = row * kColumns + col;
            const BYTE b = model.CellState(cell);
            if (!b)
                continue;
            const RECT r = CConditionModel::CellRect(cell);
            const RECT band{r.left, r.top + 2, r.right, r.bottom - 2};
            // Every set bit counts, state code 8 (bit 7) included, and each gets its stripe.
            const int g = StateCount(b);
            // The division is safe from zero because cells without bits were skipped. The height
            // is rounded: a band 14 high with 3 bits gives 4.67, so 5, and stripes start at 0, 5
            // and 10, the last being 4 high.
            const int h = int(std::floor(double(band.bottom - band.top) / g + 0.5));
            int painted = 0;
            // Bit k stands for state code k + 1, and the highest code comes out on top. Each
            // stripe is filled down to the bottom of the band and the next one covers its lower
            // part, so rounding leaves no gap at the end.
            for (int k = 7; k >= 0; --k) {
                if (!(b & (1u << k)))
                    continue;
                const RECT stripe{band.left, band.top + h * painted, band.right, band.bottom};
                fill(p, stripe, stateFrontColor(k + 1));
                ++painted;
            }
            // Drawn after the stripes, which reach the left and right sides of the cell and would
            // cover the edge.
            drawEdge(p, r, cell == model.PressedCell());
        }
    }
    // Numbers come in a second pass, over the finished cells, and also reach cells with no state
    // bits, which the first pass skips.
    for (int row = rowFirst; row <= rowLast; ++row) {
        for (int col = colFirst; col <= colLast; ++col) {
            const int cell = row * kColumns + col;
            const DWORD n = model.CellNumber(cell);
            if (!n)
                continue;
            const RECT r = CConditionModel::CellRect(cell);
            p->drawText(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::AlignCenter | Qt::TextSingleLine,
                        QString::number(static_cast<int>(n)));
        }
    }
}

// Each source character is replaced once, so the ampersands it writes are not escaped again; text
// that is already escaped would be, with &lt; becoming &amp;lt;. Going byte by byte suits
// Windows-1251, where a character is one byte.
CString EscapeHtml(const CString& text)
{
    CString out;
    for (const char* c = text.GetString(); *c; ++c) {
        switch (*c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += *c; break;
        }
    }
    return out;
}

CString BuildCellTip(const CConditionModel& model, const TimeUlvo& t)
{
    // The range stops a millisecond short of the next minute: for 10:05 it runs to 10:05:59.999,
    // and an event at 10:06:00.000 belongs to the next cell.
    const TimeUlvoRange range(t, TimeUlvo(t.value() + kMinuteTicks - kMillisecondTicks));
    // The fifteen earliest, in time order, from the day's events gathered once for all minutes.
    CCondEventVector events;
    const std::size_t total = model.CollectEarliest(range, std::size_t(kTipLines), events);
    CString text;
    // A minute without events still gets a tip, which holds its local time alone.
    if (total == 0) {
        CTimeUlvo local;
        CTimeUlvo(t.value()).AsLocal(local);
        local.StringAsExist(text, CTimeUlvoBase::ETimeView(0x30000004));
        return text;
    }
    // Nothing is sorted here: the copy gives access by index and keeps the order in which the
    // events were collected.
    const std::vector<const CConditionEvent*> sorted(events.begin(), events.end());
    const std::size_t shown = std::min<std::size_t>(sorted.size(), kTipLines);
    for (std::size_t i = 0; i < shown; ++i) {
        const CConditionEvent& e = *sorted[i];
        CTimeUlvo local;
        e.m_Time.AsLocal(local);
        CString time;
        local.StringAsExist(time, CTimeUlvoBase::ETimeView(2));
        CValueEvent value;
        value.m_Time = e.m_Time;
        value.m_Value = e.m_Value;
        value.m_State = CStateObject(e.m_State);
        const DescribeParameter parameter = DescribeParameter::find(e.Gid(), DescribeParameter::Type::Discrete);
        CString valueText;
        value.String(valueText, parameter.ptr(), 2049, CTimeUlvoBase::ETimeView(0));
        // The colour goes out as an unpadded COLORREF in hex, with red low, and is put right in
        // TipToRichText. The value text is escaped because it may contain characters that would
        // read as markup.
        text.AppendFormat("<ilst index=%d><font color=0x%x> %s %s</font><br>", int(e.StateCode()),
                          unsigned(stateBackColor(e.StateCode())), time.GetString(), EscapeHtml(valueText).GetString());
    }
    // total counts the events found and not just those kept: 17 events give 15 lines and the dots,
    // 15 give no dots.
    if (total > std::size_t(kTipLines))
        text += "<center><b>. . .</b></center>";
    return text;
}

QString TipToRichText(const CString& kitText)
{
    // The kit text is Windows-1251; parameter texts in it are already escaped.
    QString html = TextCodecWindows1251::instance()->toUnicode(kitText.GetString(), -1);
    static const QRegularExpression image(QStringLiteral("<ilst index=(\\d+)>"));
    html.replace(image, QStringLiteral("<img src=\"state:\\1\">"));
    // One to six digits are accepted because the number is written without leading zeros: 0xff
    // becomes #ff0000 and 0xff00 becomes #00ff00.
    static const QRegularExpression color(QStringLiteral("color=0x([0-9a-fA-F]{1,6})"));
    QString out;
    qsizetype last = 0;
    auto it = color.globalMatch(html);
    while (it.hasNext()) {
        const auto m = it.next();
        // The result is built in a separate string, so the match positions in html stay valid
        // while the replacements change the length.
        out += html.mid(last, m.capturedStart() - last);
        const unsigned v = m.captured(1).toUInt(nullptr, 16);
        out += QStringLiteral("color=\"%1\"").arg(colorOf(v).name());
        last = m.capturedEnd();
    }
    out += html.mid(last);
    return out;
}

RECT PlaceTip(int x, int y, int w, int h, const RECT& monitor, const RECT& frame)
{
    // The tip starts 32 below the point and grows by the frame and a margin of 3. With no frame, a
    // 100 by 50 tip at (10, 700) gives 7, 729, 113, 785.
    RECT r{x, y + 32, x + w, y + 32 + h};
    r.left -= 3 + frame.left;
    r.top -= 3 + frame.top;
    r.right += 3 + frame.right;
    r.bottom += 3 + frame.bottom;
    const LONG width = r.right - r.left;
    const LONG height = r.bottom - r.top;
    if (r.left < monitor.left) {
        r.left = monitor.left;
        r.right = r.left + width;
    } else if (r.right > monitor.right) {
        r.right = monitor.right;
        r.left = r.right - width;
    }
    if (r.top < monitor.top) {
        r.top += height + 32;
        r.bottom += height + 32;
    }
    if (r.bottom > monitor.bottom) {
        // Moves the tip from below the point to above it. The example above is 56 high, so on a
        // monitor 768 high it goes up by 88 to 641..697 and ends 3 above the point.
        r.top -= height + 32;
        r.bottom -= height + 32;
    }
    return r;
}

const char* CountEnding(int n, const char* one, const char* few, const char* many)
{
    // The remainder is taken before abs, so even the smallest int cannot overflow. The teens are
    // settled first: 11 and 112 take many, while 21 takes one, 22 few, and 0 and 5 many.
    const int a = std::abs(n % 100);
    if (a >= 10 && a <= 19)
        return many;
    switch (a % 10) {
    case 1: return one;
    case 2:
    case 3:
    case 4: return few;
    default: return many;
    }
}

} // namespace cmap
