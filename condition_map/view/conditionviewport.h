#pragma once
// The condition viewport: one day of a condition map drawn as 1440 minute cells, 60 to an
// hour row and 24 rows, in a document of 960 x 576 logical units, with the minute ruler on top,
// the hour ruler on the left and a corner piece (rulers.h), 20 pixels thick.
//
// The background shows the elapsed part of the day in the view's past colour and the rest in
// its future colour; outside the day the back colour. Grid lines lie on the cell borders; the
// cells are painted by PaintCells (cellpaint.h). Everything is limited to the clip rectangle.
//
// It is the innermost layer of the view's stack (conditionview.h):
//   MvcScrollWrapper_T<MvcBufferedWrapper_T<CConditionViewport>>.
// Update sets the mapping (anisotropic, both extents the document size), the zoom of the view
// settings, opens every component's sources over the day and chooses the mode; Shutdown closes
// the sources. Runs on the map's device thread.
#include "condition_map/mvc/logicalpart.h"
#include "condition_map/mvc/visualpart.h"
#include "condition_map/mvc/wrappers.h"
#include "condition_map/view/conditioncontroller.h"
#include "condition_map/view/rulers.h"
#include "tracing/mvc/viewport.h"

#include <QFont>

namespace cmap {

using ConditionViewportBase =
    mvc::MvcRulersWrapper_T<mvc::MvcViewport<mvc::MvcLogicalPart<mvc::MvcVisualPart<>>, CConditionModel, CConditionController>,
                            CRuler>;

class CConditionViewport : public ConditionViewportBase {
public:
    static constexpr int kRulerThickness = 20;

    CConditionViewport();
    ~CConditionViewport() override;

    // The map, then the rulers.
    void Draw(mvc::CDC& dc, const RECT* clip) override;
    // The day's background, grid and cells inside `clip` (logical units).
    virtual void DrawMap(mvc::CDC& dc, const RECT* clip);

    void Update() override;
    void Shutdown() override;

    void GetDocumentOrigin(POINT* origin) override;
    void GetDocumentSize(SIZE* size) override;
    void SetDocumentOrigin(int x, int y) override;
    void SetDocumentSize(int cx, int cy) override;

    // The time DrawMap takes as "now" (the server time unless a test sets one).
    void SetClock(TimeUlvo (*clock)()) { m_clock = clock; }
    TimeUlvo Now() const { return m_clock ? m_clock() : TimeUlvo::systemTime(); }

protected:
    QFont m_mapFont;
    RECT m_document{0, 0, kDocWidth, kDocHeight};
    TimeUlvo (*m_clock)() = nullptr;
};

} // namespace cmap
