// Cell painting and cell texts of the condition map: the stripes of each state code in the
// state table's front colours, edges, numbers, the tooltip's texts and place, count endings.
#include "condition_map/view/cellpaint.h"

#include "platform/ui/syscolors.h"
#include "runtime/events/stateobject.h"
#include "runtime/events/valueevent.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <string>

using namespace cmap;

namespace {

// No state has this colour: what was not painted keeps it.
const QColor kBackground(1, 2, 3);

ConditionModelPtr newModel()
{
    ConditionModelPtr model(new CConditionModel);
    return model;
}

// The event falls secondsIn seconds after the cell's start, at 10,000,000 ticks a second; below 60
// it stays in the cell's minute. The cell index isn't passed on: the model finds it from the time.
void addState(CConditionModel& model, int cell, int code, int secondsIn = 5)
{
    CValueEvent e;
    e.m_Time = CTimeUlvo(model.TimeOfCell(cell).value() + secondsIn * 10000000LL);
    e.m_State = CStateObject(static_cast<std::uint8_t>(code));
    model.OnStateEvent(e);
}

// The whole document painted at 1:1 into an image of its size.
QImage paint(const CConditionModel& model, const RECT& update = {0, 0, kDocWidth, kDocHeight})
{
    QImage image(kDocWidth, kDocHeight, QImage::Format_RGB32);
    // A new QImage has undefined pixels, so the fill must come before the painter starts for "not
    // painted" to be testable.
    image.fill(kBackground);
    QPainter painter(&image);
    mvc::CDC dc(&painter);
    PaintCells(model, dc, update);
    return image;
}

// QColor built from a QRgb ignores alpha, so the comparisons rest on red, green and blue alone.
QColor at(const QImage& image, int x, int y) { return QColor(image.pixel(x, y)); }

TEST(CellPaint, OneStateIsOneStripeOverTheWholeBand)
{
    for (int code = 1; code <= 8; ++code) {
        ConditionModelPtr model = newModel();
        const int cell = 61; // hour 1, minute 1: (16, 24)-(32, 48)
        addState(*model, cell, code);
        // State codes count from 1 and the mask's bits from 0: code 1 gives 0x01, code 4 gives
        // 0x08.
        ASSERT_EQ(model->CellState(cell), BYTE(1u << (code - 1))) << code;
        const QImage image = paint(*model);
        const QColor front = colorOf(stateFrontColor(code));
        // The band runs 2 units inside the top and bottom edges; the edge takes the outer pixel.
        for (int y = 24 + 2; y < 48 - 2; ++y)
            EXPECT_EQ(at(image, 24, y), front) << "code " << code << " y " << y;
        // The band covers y 26 to 45, so 25 and 46 are the first rows beyond it on either side.
        EXPECT_NE(at(image, 24, 24 + 1), front) << code;
        EXPECT_NE(at(image, 24, 48 - 2), front) << code;
        // The next cell stays empty.
        EXPECT_EQ(at(image, 40, 30), kBackground) << code;
    }
}

TEST(CellPaint, StateCodeEightGetsItsStripeToo)
{
    ConditionModelPtr model = newModel();
    addState(*model, 0, 8);
    // Code 8 takes the top bit of the mask byte, the last one a loop over the states has to reach.
    ASSERT_EQ(model->CellState(0), 0x80);
    const QImage image = paint(*model);
    EXPECT_EQ(at(image, 8, 12), colorOf(stateFrontColor(8)));
    EXPECT_NE(at(image, 8, 12), kBackground);
}

TEST(CellPaint, ThreeStatesAreStripesSevenUnitsApartHighestCodeOnTop)
{
    ConditionModelPtr model = newModel();
    const int cell = 1439; // the day's last minute: (944, 552)-(960, 576)
    addState(*model, cell, 1, 1);
    addState(*model, cell, 4, 2);
    addState(*model, cell, 5, 3);
    const QImage image = paint(*model);
    const int top = 552 + 2;
    // (24 - 4) / 3 = 6.67, to the nearest 7: code 5 at 554..560, code 4 at 561..567, code 1 to 573.
    EXPECT_EQ(at(image, 950, top), colorOf(stateFrontColor(5)));
    EXPECT_EQ(at(image, 950, top + 6), colorOf(stateFrontColor(5)));
    EXPECT_EQ(at(image, 950, top + 7), colorOf(stateFrontColor(4)));
    EXPECT_EQ(at(image, 950, top + 13), colorOf(stateFrontColor(4)));
    EXPECT_EQ(at(image, 950, top + 14), colorOf(stateFrontColor(1)));
    // The lowest stripe gets what the rounding leaves: it starts at 568 and ends with the band at
    // 573, so it has 6 rows where the others have 7.
    EXPECT_EQ(at(image, 950, 576 - 3), colorOf(stateFrontColor(1)));
}

TEST(CellPaint, OnlyTheCellsTheUpdateTouchesArePaintedAndNumbersShowWhenNotZero)
{
    ConditionModelPtr model = newModel();
    addState(*model, 0, 5);
    addState(*model, 2, 5);
    CValueEvent n;
    n.m_Time = CTimeUlvo(model->TimeOfCell(2).value() + 10000000LL);
    n.m_Value = 42;
    model->OnNumberEvent(n);
    n.m_Time = CTimeUlvo(model->TimeOfCell(3).value() + 10000000LL);
    n.m_Value = 0;
    model->OnNumberEvent(n);
    // Cell 0 spans x 0 to 16 and lies left of the update; cell 2 spans 32 to 48, so a rectangle
    // that ends at 40 still touches it.
    const QImage image = paint(*model, {32, 0, 40, 10});
    EXPECT_EQ(at(image, 8, 12), kBackground);                    // cell 0 outside
    // This point is inside the band but near the cell's corner, clear of the number in the middle.
    EXPECT_EQ(at(image, 34, 4), colorOf(stateFrontColor(5)));           // cell 2 inside
    // Cell 2's number is drawn in its middle (some pixels differ from the stripe there).
    int differing = 0;
    for (int y = 6; y < 18; ++y)
        for (int x = 34; x < 46; ++x)
            differing += at(image, x, y) != colorOf(stateFrontColor(5));
    EXPECT_GT(differing, 0);
    // Cell 3 has number 0: nothing.
    for (int y = 0; y < 24; ++y)
        for (int x = 48; x < 64; ++x)
            ASSERT_EQ(at(image, x, y), kBackground);
}

TEST(CellPaint, ThePressedCellIsSunken)
{
    ConditionModelPtr model = newModel();
    addState(*model, 0, 1);
    const QColor light = colorOf(win::GetSysColor(win::COLOR_BTNHIGHLIGHT));
    const QColor dark = colorOf(win::GetSysColor(win::COLOR_3DDKSHADOW));
    QImage raised = paint(*model);
    EXPECT_EQ(at(raised, 5, 0), light);
    EXPECT_EQ(at(raised, 5, 23), dark);
    // The pressed cell is kept in the model, so the same paint call now swaps the two edge
    // colours: dark above, light below.
    model->SetPressedCell(0);
    QImage sunken = paint(*model);
    EXPECT_EQ(at(sunken, 5, 0), dark);
    EXPECT_EQ(at(sunken, 5, 23), light);
}

TEST(CellTexts, AnEmptyCellsTipIsItsLocalTime)
{
    ConditionModelPtr model = newModel();
    const CString tip = BuildCellTip(*model, model->TimeOfCell(0));
    EXPECT_FALSE(tip.IsEmpty());
    EXPECT_EQ(std::string(tip.GetString()).find("<ilst"), std::string::npos);
}

TEST(CellTexts, EscapingCoversEveryMarkupCharacter)
{
    EXPECT_STREQ(EscapeHtml("a<b>&\"c'").GetString(), "a&lt;b&gt;&amp;&quot;c&#39;");
    // The colour's bytes change order, because a COLORREF holds red in its low byte: 0x4080ff is
    // blue 40, green 80, red ff, and HTML writes it as ff8040.
    const QString rich = TipToRichText("<ilst index=5><font color=0x4080ff> 10:00 x</font><br>");
    EXPECT_EQ(rich, QStringLiteral("<img src=\"state:5\"><font color=\"#ff8040\"> 10:00 x</font><br>"));
}

TEST(CellTexts, CountEndings)
{
    // Russian count endings go by the last digit: 1 takes the first, 2 to 4 the second, the rest
    // the third. Numbers that end in 11 to 19 take the third whatever their last digit, hence 111
    // beside 101.
    const struct {
        int n;
        const char* ending;
    } cases[] = {{1, "е"},  {21, "е"}, {101, "е"}, {2, "я"},   {3, "я"},   {4, "я"},   {22, "я"},
                 {0, "й"},  {5, "й"},  {10, "й"},  {11, "й"},  {14, "й"},  {19, "й"},  {111, "й"}};
    for (const auto& c : cases)
        EXPECT_STREQ(CountEnding(c.n, "е", "я", "й"), c.ending) << c.n;
}

TEST(CellTexts, ATipNearTheBottomOpensAboveTheCursor)
{
    const RECT monitor{0, 0, 1280, 1024};
    // The frame adds 3 on each side, so 200 x 50 becomes 206 x 56, starting 3 left of the cursor
    // and 29 below it.
    RECT r = PlaceTip(100, 100, 200, 50, monitor);
    EXPECT_EQ(r, (RECT{97, 129, 303, 185}));
    // Below the cursor the tip would end at 980 + 29 + 56 = 1065, past the monitor's 1024.
    r = PlaceTip(100, 980, 200, 50, monitor);
    EXPECT_LT(r.bottom, 980);
    EXPECT_EQ(r.bottom - r.top, 56);
    // Unshifted, the right edge would be 1197 + 206 = 1403, so the tip is held at the monitor's
    // edge.
    r = PlaceTip(1200, 100, 200, 50, monitor);
    EXPECT_EQ(r.right, 1280);
    r = PlaceTip(-10, 100, 200, 50, monitor);
    EXPECT_EQ(r.left, 0);
}

} // namespace
