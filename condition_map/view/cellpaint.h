#pragma once
// Cells of the condition map as pixels and texts: the painting of the cells an update rectangle
// touches, the tooltip text of a cell, where the tooltip goes, and the Russian count endings of
// the map's texts. The viewport calls PaintCells inside its drawing, after the day's background
// and grid; the view asks for the tooltip text and places the tooltip.
//
// Tooltip texts are in the form of the HTML drawing kit the map was designed for:
//   "<ilst index=%d><font color=0x%x> %s %s</font><br>" per event (state image, back colour of
// the state as 0x00BBGGRR, local time, value text) and "<center><b>. . .</b></center>" after 15
// lines. TipToRichText turns such a text into the rich text a QTextDocument shows (state images
// by index, colours as #RRGGBB). Everything that comes from a parameter (names, values, units)
// is escaped in full before it enters a text.
//
// All of it runs on the map's device thread (painting into the view's image surface).
#include "condition_map/model/conditionmodel.h"
#include "platform/mfc/cstring.h"
#include "tracing/mvc/dc.h"

#include <QColor>
#include <QString>

namespace cmap {

// The colour of a COLORREF (0x00BBGGRR).
QColor colorOf(COLORREF color);
// The front colour of state code `code` (the stripe of a cell) and its back colour (a tooltip
// or popup line), from the legacy state table; codes 8 and above have the error row's.
COLORREF stateFrontColor(int code);
COLORREF stateBackColor(int code);

// Paints the cells that `update` (logical units) touches: for a cell with states, a stripe per
// state code in the band 2 units inside its top and bottom edges (highest code on top, each
// stripe reaching the band's bottom), then a raised edge (sunken for the pressed cell); then the
// non-zero numbers centred in their cells. Text colour and background mode are the context's.
void PaintCells(const CConditionModel& model, mvc::CDC& dc, const RECT& update);

// The kit text of the tooltip of the cell that starts at `t` (universal time): the events of
// [t, t + 1 min - 1 ms], 15 earliest, or the local time of t when there is none.
CString BuildCellTip(const CConditionModel& model, const TimeUlvo& t);

// The rich text of a kit text: "<ilst index=n>" becomes an image "state:n" (the document's
// resource of that name), "color=0xBBGGRR" becomes "color=#RRGGBB".
QString TipToRichText(const CString& kitText);

// Escapes &, <, >, " and ' for a kit or rich text.
CString EscapeHtml(const CString& text);

// Where the tooltip of size (w, h) goes for the cursor at (x, y) on a monitor: below the cursor
// by 32 pixels, grown by 3 on every side and by the tooltip's frame (`frame`), shifted inside
// the monitor's rectangle (above the cursor when it would leave the bottom).
RECT PlaceTip(int x, int y, int w, int h, const RECT& monitor, const RECT& frame = RECT{0, 0, 0, 0});

// The ending for many when n lies in 10..19; otherwise for one when n mod 10 is 1, for few when
// it is 2, 3 or 4, for many otherwise (negative counts by their magnitude).
const char* CountEnding(int n, const char* one, const char* few, const char* many);

// The number of set bits of a cell's byte.
int StateCount(BYTE cell);

} // namespace cmap
