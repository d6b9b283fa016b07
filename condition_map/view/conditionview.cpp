/*
 * Turns menu commands, mouse and wizard messages, drops and a one-second timer into changes of the
 * condition map's model, and the model's notifications into repaints. The mode kept in the model
 * decides what a press, a move or a release means, so a drag is spread over separate messages,
 * with its points and m_tracking holding the state in between. Commands go from the controller to
 * the model or to the view's zoom, and OnUpdate answers the model's commands by dropping the
 * cached tooltip and invalidating cells, rows or the whole window. Mouse input arrives in client
 * pixels and is converted to logical units before a cell is looked up.
 */
#include "condition_map/view/conditionview.h"

#include "condition_map/menus.h"

#include "condition_map/model/conditioncomp.h"
#include "condition_map/view/cellpaint.h"
#include "condition_map/view/droptarget.h"
#include "condition_map/view/mapwidget.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparametercontainer.h"
#include "tracing/mvc/command.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

namespace cmap {

namespace {
// One day in time ticks: 86,400 seconds of 10,000,000 ticks each.
constexpr qint64 kDayTicks = 864000000000LL;
constexpr UINT kWmTimeChange = 0x001E;
POINT pointOf(LPARAM lParam)
{
    // The casts to short keep the sign: a low word of 65526 becomes -10, a point left of the
    // client area, instead of a far point on the right.
    return {static_cast<short>(LOWORD(DWORD_PTR(lParam))), static_cast<short>(HIWORD(DWORD_PTR(lParam)))};
}
} // namespace

int ZoomStepIn(int z)
{
    const double p = (double(float(z)) / 100.0 + 0.1) * 100.0;
    // The fraction is cut off after the sum and the limit applied last: 100 gives 110, while 195
    // would give about 205 and stops at 200.
    return std::min(200, int(std::trunc(p)));
}

int ZoomStepOut(int z)
{
    const double p = (double(float(z)) / 100.0 - 0.1) * 100.0;
    // The lower limit works the same way: 25 would give 15 and stops at 20, so repeated steps
    // never reach zero or a negative zoom.
    return std::max(20, int(std::trunc(p)));
}

// ---- controller ------------------------------------------------------------------------------

bool CConditionController::QueryGuid(const GUID& id, void** out)
{
    if (!out)
        return false;
    *out = nullptr;
    // The casts pick the right base subobject, because the two listener faces lie at different
    // addresses in this object. An unknown id leaves *out null and answers false. No reference is
    // counted: AddRef and Release are constant.
    if (id == mvc::IID_ICommandListener || id == mvc::IID_IEventListener)
        *out = static_cast<mvc::ICommandListener*>(this);
    else if (id == mvc::IID_IMouseListener)
        *out = static_cast<mvc::IMouseListener*>(this);
    return *out != nullptr;
}

bool CConditionController::OnCommand(UINT id, int notifyCode)
{
    CConditionModel* model = GetModel();
    CIncidentChartView* view = GetView();
    if (!model || !view)
        return false;
    // Following must end before the operator picks another day. Otherwise the next TimeStep would
    // find the current time outside the shown day and move the map back to today.
    const auto leaveFollowing = [&] {
        if (model->GetMode() == ModeFollow)
            model->SetMode(ModeSelect);
    };
    switch (id) {
    case ID_MODE_SELECT: model->SetMode(ModeSelect); return true;
    case ID_MODE_PAN: model->ToggleMode(ModePan); return true;
    case ID_MODE_ZOOMRECT: model->ToggleMode(ModeZoomRect); return true;
    case ID_MODE_FOLLOW: model->ToggleMode(ModeFollow); return true;
    case ID_DAY_CHOOSE: {
        TimeUlvo chosen;
        // A cancelled or missing date dialog leaves both mode and day as they were; the command
        // still counts as done.
        if (view->chooseDate && view->chooseDate(model->Day().start(), &chosen)) {
            leaveFollowing();
            model->ChangeDay(chosen);
        }
        return true;
    }
    case ID_DAY_PREVIOUS: leaveFollowing(); model->ShiftDay(-kDayTicks); return true;
    case ID_DAY_NEXT: leaveFollowing(); model->ShiftDay(kDayTicks); return true;
    case ID_REFRESH: model->Refresh(); return true;
    // The step starts from the horizontal percentage alone, and ApplyZoomPercent writes the result
    // to both axes, so unequal zooms become equal here.
    case ID_ZOOM_OUT: view->ApplyZoomPercent(ZoomStepOut(model->View().zoomX)); return true;
    case ID_ZOOM_IN: view->ApplyZoomPercent(ZoomStepIn(model->View().zoomX)); return true;
    case ID_ZOOM_50: view->ApplyZoomPercent(50); return true;
    case ID_ZOOM_75: view->ApplyZoomPercent(75); return true;
    case ID_ZOOM_100: view->ApplyZoomPercent(100); return true;
    case ID_ZOOM_200: view->ApplyZoomPercent(200); return true;
    case ID_EDIT_DELETE:
        if (CConditionComp* selected = model->Selected()) {
            auto* cmd = new CCmdDestroyComp(model, selected);
            // The command is deleted here only when execute refuses it; after a success this code
            // must not touch it again.
            if (!model->execute(cmd))
                delete cmd;
        }
        return true;
    case ID_EDIT_UNDO: model->undo(); return true;
    case ID_EDIT_REDO: model->redo(); return true;
    case ID_REPORT:
    case ID_ADD_PARAMETERS:
    case ID_SOURCE_PROPERTIES:
        if (view->onLinkCommand)
            view->onLinkCommand(id);
        return true;
    default: return false;
    }
}

bool CConditionController::OnRButtonDown(UINT flags, int x, int y)
{
    if (CIncidentChartView* view = GetView())
        if (view->onContextMenu)
            view->onContextMenu({x, y});
    return false;
}

bool CConditionController::OnSetCursor(HWND window, UINT hitTest, UINT mouseMsg)
{
    // The cursor follows the pointer through the mouse moves the view sees (SetCursorForPoint
    // in onMouseMove): a mailbox window has no cursor position of its own to read here.
    return false;
}

// ---- view ------------------------------------------------------------------------------------

CIncidentChartView::CIncidentChartView() = default;
CIncidentChartView::~CIncidentChartView() = default;

bool CIncidentChartView::TipAllowed() const
{
    const CConditionModel* model = GetModel();
    // The cell test comes with the mode test because m_hoverCell is -1 outside the grid. While
    // panning or zooming to a rectangle the mode alone rules the tooltip out.
    return model && m_hoverCell >= 0 && (model->GetMode() == ModeSelect || model->GetMode() == ModeFollow);
}

const CString& CIncidentChartView::TipText()
{
    static const CString empty;
    if (!TipAllowed())
        return empty;
    // The flag, not the text, tells whether the cache is valid. It is cleared when the hovered
    // cell changes and when a notification may have changed the cell's events, so the text is
    // built again on the next ask. The returned reference is to the member itself and shows later
    // changes.
    if (!m_tipFetched) {
        m_tipText = BuildCellTip(*GetModel(), GetModel()->TimeOfCell(m_hoverCell));
        m_tipFetched = true;
    }
    return m_tipText;
}

int CIncidentChartView::CellAtClient(int x, int y)
{
    CConditionModel* model = GetModel();
    if (!model)
        return -1;
    POINT p{x, y};
    PointsDPtoLPByDC(&p, 1);
    return model->CellAtPoint(p);
}

void CIncidentChartView::ApplyZoomPercent(int p)
{
    CConditionModel* model = GetModel();
    if (!model)
        return;
    // The settings are copied, changed and stored as a whole, so the other view settings survive.
    // The viewport's Update reads the zoom back from them; SetZoomPercent applies it to the window
    // now.
    CustomView view = model->View();
    view.zoomX = p;
    view.zoomY = p;
    model->CustomizeView(view);
    SetZoomPercent(nullptr, p, p);
}

void CIncidentChartView::invalidateAll()
{
    if (mvc::IWindowSurface* surface = GetSurface(); surface && m_hWnd) {
        surface->Invalidate(m_hWnd, nullptr, false);
        surface->Update(m_hWnd);
    }
}

void CIncidentChartView::invalidateCell(int cell, bool update)
{
    // Callers may pass -1 for no cell; it is dropped here.
    if (cell < 0 || cell >= kCells)
        return;
    const RECT r = CConditionModel::CellRect(cell);
    InvalidateRect(&r, false, update);
}

void CIncidentChartView::OnUpdate(ISubject*, IMessage* message)
{
    auto* command = mvc::queryGuid<mvc::MvcCommand>(message, IID_MvcCommand);
    if (!command)
        return;
    // The type id picks the case and the dynamic_cast confirms the class before its fields are
    // read.
    switch (command->GetTypeID()) {
    case CCmdSetMode::m_nID:
        if (auto* cmd = dynamic_cast<CCmdSetMode*>(command)) {
            SetBarsAllowed(cmd->m_mode != ModeFollow);
            // The bars are laid out again only when the window and both bars exist; before that
            // just the permission is stored.
            if (m_hWnd && GetScrollBar(Horizontal).hwnd && GetScrollBar(Vertical).hwnd) {
                UpdateBarsVisibility();
                LayoutBars();
            }
            m_tipFetched = false;
        }
        break;
    case CCmdCreateComp::m_nID:
    case CCmdDestroyComp::m_nID:
    case CCmdChangeDay::m_nID:
        m_tipFetched = false;
        invalidateAll();
        break;
    case CCmdUpdateTime::m_nID:
        if (auto* cmd = dynamic_cast<CCmdUpdateTime*>(command)) {
            const int cell = GetModel() ? GetModel()->CellOfTime(cmd->m_time) : -1;
            // The tooltip is fetched again only if the changed minute is the hovered one; other
            // cells are just repainted.
            if (cell == m_hoverCell)
                m_tipFetched = false;
            invalidateCell(cell, false);
        }
        break;
    case CCmdUpdateRange::m_nID:
        if (auto* cmd = dynamic_cast<CCmdUpdateRange*>(command); cmd && GetModel()) {
            // Sixty cells make a row, so the division gives the hour. A range from cell 190 to
            // cell 320 covers rows 3 to 5, and the rectangle runs from 2 units above row 3 to the
            // bottom of row 5, over the full width.
            const int first = GetModel()->CellOfTime(cmd->m_range.start()) / 60;
            const int last = GetModel()->CellOfTime(cmd->m_range.stop()) / 60;
            const RECT r{0, first * kCellHeight - 2, kDocWidth, last * kCellHeight + kCellHeight};
            m_tipFetched = false;
            InvalidateRect(&r, false, false);
        }
        break;
    default:
        break;
    }
}

void CIncidentChartView::TimeStep()
{
    CConditionModel* model = GetModel();
    if (!model)
        return;
    const TimeUlvo now = Now();
    const TimeUlvoRange& day = model->Day();
    if (now >= day.start() && now <= day.stop()) {
        const int cell = model->CellOfTime(now);
        // The timer runs every second but the cell changes once a minute, so most ticks repaint
        // nothing. The new cell is enough, since its background is what turns from the future to
        // the past colour.
        if (cell != m_nowCell) {
            m_nowCell = cell;
            invalidateCell(cell, true);
        }
    } else {
        // The reset makes the scroll below wait: after ChangeDay the next tick finds the time
        // inside the new day, sets the cell and scrolls to it.
        m_nowCell = -1;
        if (model->GetMode() == ModeFollow)
            model->ChangeDay(now);
    }
    if (model->GetMode() == ModeFollow && m_nowCell >= 0) {
        const RECT c = CConditionModel::CellRect(m_nowCell);
        const POINT centre{c.left + 8, c.top + 12};
        const RECT visible = visibleRectangle();
        RECT after{};
        // ScrollBy takes a distance, not a position. The cell goes to the middle of the visible
        // width and 24 units above its bottom, leaving the earlier hours in view. With a visible
        // range of 100 to 500 and a centre at 708, the horizontal step is 708 - 300 = 408.
        ScrollBy(&after, centre.x - (visible.left + visible.right) / 2, centre.y - (visible.bottom - 24));
    }
}

void CIncidentChartView::onMouseMove(int x, int y)
{
    CConditionModel* model = GetModel();
    if (!model)
        return;
    if (model->GetMode() == ModePanning) {
        // Last point minus current point makes the map go with the pointer: a move from 100 to 90
        // scrolls 10 pixels further right. The points stay in client pixels because each scroll
        // shifts the logical coordinates under the pointer.
        SIZE step{m_panLast.x - x, m_panLast.y - y};
        SizeDPtoLPByDC(&step);
        RECT visible{};
        ScrollBy(&visible, step.cx, step.cy);
        m_panLast = {x, y};
        return;
    }
    if (m_tracking) {
        RECT before = normalisedBand();
        POINT p{x, y};
        PointsDPtoLPByDC(&p, 1);
        m_bandPoint = p;
        RECT after = normalisedBand();
        // Both the old and the new band are invalidated, or the old outline would stay on the
        // picture. Only the second call asks for an update, so one painting can cover both.
        InvalidateRect(&before, false, false);
        InvalidateRect(&after, false, true);
        return;
    }
    POINT logical{x, y};
    PointsDPtoLPByDC(&logical, 1);
    // The cursor is set on every plain move, before the early return for an unchanged cell.
    model->SetCursorForPoint(logical);
    const int cell = model->CellAtPoint(logical);
    if (cell == m_hoverCell)
        return;
    m_hoverCell = cell;
    m_tipText = CString();
    m_tipFetched = false;
}

bool CIncidentChartView::onLButtonDown(int x, int y)
{
    CConditionModel* model = GetModel();
    const int cell = CellAtClient(x, y);
    if (!model || cell < 0)
        return true; // a click outside the grid changes nothing
    switch (model->GetMode()) {
    case ModeSelect:
    case ModeFollow:
        openPopup(cell, {x, y});
        if (onCellClicked)
            onCellClicked(cell, {x, y});
        break;
    case ModePan:
        // The start point is stored before the mode changes, so the first move in ModePanning
        // measures from the press and not from an earlier drag.
        m_panLast = {x, y};
        model->SetMode(ModePanning);
        break;
    case ModeZoomRect: {
        POINT p{x, y};
        PointsDPtoLPByDC(&p, 1);
        m_tracking = true;
        // Anchor and moving point start equal: until the mouse moves the band is empty. They are
        // logical, so the band stays fixed to the document.
        m_bandAnchor = m_bandPoint = p;
        break;
    }
    default:
        break;
    }
    return true;
}

void CIncidentChartView::onLButtonUp(int x, int y)
{
    CConditionModel* model = GetModel();
    if (!model)
        return;
    // No cell is looked up here, so a release outside the grid ends the drag too. Panning returns
    // to ModePan, ready for the next drag.
    if (model->GetMode() == ModePanning) {
        model->SetMode(ModePan);
        return;
    }
    if (m_tracking) {
        POINT p{x, y};
        PointsDPtoLPByDC(&p, 1);
        m_bandPoint = p;
        finishZoomRect();
    }
}

RECT CIncidentChartView::normalisedBand() const
{
    // A drag may go up or left; sorting the corners keeps the width and height from being
    // negative.
    return {std::min(m_bandAnchor.x, m_bandPoint.x), std::min(m_bandAnchor.y, m_bandPoint.y),
            std::max(m_bandAnchor.x, m_bandPoint.x), std::max(m_bandAnchor.y, m_bandPoint.y)};
}

void CIncidentChartView::finishZoomRect()
{
    CConditionModel* model = GetModel();
    const RECT band = normalisedBand();
    // Cleared before any repaint, because EndDraw draws the band as long as m_tracking is set.
    m_tracking = false;
    InvalidateRect(&band, false, false);
    const int w = band.right - band.left;
    const int h = band.bottom - band.top;
    // A click without a drag, or a band with no width or height, keeps the zoom and only centres
    // the map.
    if (w > 0 && h > 0) {
        SIZE visible{};
        GetVisibleSize(&visible);
        POINT zoom{};
        GetZoomPercent(&zoom);
        // Only the width decides. With 480 units visible at 100 percent, a band 320 wide gives 480
        // * 100 / 320 = 150. The product is formed in 64 bits and the result kept within 20 to
        // 200.
        const int p = std::clamp<int>(int((std::int64_t(visible.cx) * zoom.x) / w), 20, 200);
        ApplyZoomPercent(p);
    }
    // The band's centre to the centre of the visible area, inside the document.
    SIZE visible{};
    // Read again, because the new zoom has changed how many units are visible.
    GetVisibleSize(&visible);
    POINT docOrigin{};
    SIZE docSize{};
    GetDocumentOrigin(&docOrigin);
    GetDocumentSize(&docSize);
    POINT org{};
    GetWindowOrg(&org);
    // The end of the document is tested first and its start last, so the start wins when the
    // visible area is larger than the document. For centre 900, size 480 and a document from 0 to
    // 960, 660 is pulled back to 480.
    auto place = [](LONG centre, LONG half, LONG size, LONG docStart, LONG docSize) {
        LONG o = centre - half;
        if (o + size > docStart + docSize)
            o = docStart + docSize - size;
        if (o < docStart)
            o = docStart;
        return o;
    };
    const LONG x = place((band.left + band.right) / 2, visible.cx / 2, visible.cx, docOrigin.x, docSize.cx);
    const LONG y = place((band.top + band.bottom) / 2, visible.cy / 2, visible.cy, docOrigin.y, docSize.cy);
    RECT after{};
    ScrollBy(&after, x - org.x, y - org.y);
    invalidateAll();
    model->SetMode(ModeSelect);
}

void CIncidentChartView::EndDraw(mvc::CDC& dc)
{
    Base::EndDraw(dc);
    if (!m_tracking)
        return;
    QPainter* p = dc.GetPainter();
    if (!p)
        return;
    // The band is in logical units, so the context's mapping is prepared again after the base
    // class has drawn.
    PrepareDC(dc);
    const RECT r = normalisedBand();
    p->save();
    // With a black pen this operation inverts what lies beneath, so the outline shows on any cell
    // colour. Pen width 0 keeps it one pixel wide at every zoom.
    p->setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
    p->setPen(QPen(Qt::black, 0));
    p->setBrush(Qt::NoBrush);
    p->drawRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top));
    p->restore();
}

bool CIncidentChartView::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                              DWORD mapId)
{
    // Tested before the map id, so scroll tracking is taken whatever map the message comes
    // through; the cases below are for map 0 only.
    if (msg == UM_SCROLL_TRACK) {
        SetTrackPos(wParam == 1 ? Vertical : Horizontal, static_cast<int>(lParam));
        result = 0;
        return true;
    }
    if (mapId != 0)
        return false;
    switch (msg) {
    case WM_CREATE:
        SetTimer(hwnd, kNowTimer, 1000, nullptr);
        break;
    case WM_DESTROY:
        KillTimer(hwnd, kNowTimer);
        break;
    case kWmTimeChange:
        if (GetModel() && GetModel()->GetMode() == ModeFollow)
            GetModel()->ChangeDay(Now());
        result = 0;
        return true;
    case WM_TIMER:
        if (wParam == kNowTimer) {
            TimeStep();
            result = 0;
            return true;
        }
        break;
    case WM_MOUSEMOVE: {
        const POINT p = pointOf(lParam);
        onMouseMove(p.x, p.y);
        break; // not handled: the rulers' markers follow the mouse too
    }
    case WM_LBUTTONDOWN: {
        const POINT p = pointOf(lParam);
        onLButtonDown(p.x, p.y);
        result = 0;
        return true;
    }
    case WM_LBUTTONUP: {
        const POINT p = pointOf(lParam);
        onLButtonUp(p.x, p.y);
        break;
    }
    case WM_LBUTTONDBLCLK: {
        const POINT p = pointOf(lParam);
        const int cell = CellAtClient(p.x, p.y);
        CConditionModel* model = GetModel();
        if (model && cell >= 0 && (model->GetMode() == ModeSelect || model->GetMode() == ModeFollow)) {
            jump(MinuteJump(model->TimeOfCell(cell)));
            if (onCellDoubleClicked)
                onCellDoubleClicked(cell);
        }
        result = 0;
        return true;
    }
    case UM_MAP_GET_TIP: {
        auto* request = reinterpret_cast<TipRequest*>(lParam);
        if (request) {
            // The request's point is played as a mouse move first, so the hovered cell and its
            // cached text belong to that point. The answer is written into the sender's record,
            // which must live until the message returns.
            onMouseMove(request->client.x, request->client.y);
            request->show = TipAllowed();
            if (request->show)
                request->richText = TipToRichText(TipText());
        }
        result = 0;
        return true;
    }
    case UM_POPUP_DONE:
        popupDone(static_cast<UINT>(wParam));
        result = 0;
        return true;
    case WM_WIZARD_CLOSED:
        // The wizard closed its side: its session is forgotten, not released.
        if (onWizardClosed)
            onWizardClosed();
        result = 0;
        return true;
    case WM_WIZARD_SELECTION:
        // The selection is only freed: the map adds what is chosen, not what is selected.
        delete reinterpret_cast<DescribeParameterContainer*>(wParam);
        result = 0;
        return true;
    case WM_WIZARD_CHOSEN: {
        // The message hands over the container; the unique_ptr frees it on each path, also without
        // a model. The hook runs after the parameters were added.
        std::unique_ptr<DescribeParameterContainer> chosen(reinterpret_cast<DescribeParameterContainer*>(wParam));
        if (chosen && GetModel())
            GetModel()->AddParameters(chosen->parameters());
        if (onWizardChosen)
            onWizardChosen();
        result = 0;
        return true;
    }
    case UM_MAP_DRAG_OVER: {
        const auto* request = reinterpret_cast<const DropRequest*>(lParam);
        result = request && request->parameters && AcceptsDroppedParameters(*request->parameters) ? kDropEffectLink
                                                                                                  : kDropEffectNone;
        return true;
    }
    case UM_MAP_DROP: {
        // Unlike the wizard's container, the drop request stays the sender's: it is read here and
        // not freed.
        const auto* request = reinterpret_cast<const DropRequest*>(lParam);
        if (request && request->parameters && GetModel())
            GetModel()->AddParameters(*request->parameters);
        result = 0;
        return true;
    }
    default:
        break;
    }
    return Base::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
}

void CIncidentChartView::openPopup(int cell, POINT client)
{
    // An open popup is closed as if answered with nothing, so its cell is repainted and no jump
    // happens before the next one opens.
    if (m_popup.IsOpen())
        popupDone(0);
    if (!m_popup.Open(GetModel(), cell))
        return; // a cell without events opens nothing
    m_popup.onLineChanged = [this](UINT id) {
        if (onPopupLineChanged)
            onPopupLineChanged(id);
    };
    invalidateCell(cell, true);
    if (onPopupOpened)
        onPopupOpened(m_popup, client);
}

void CIncidentChartView::popupDone(UINT id)
{
    // An answer that arrives after the popup was closed is ignored.
    if (!m_popup.IsOpen())
        return;
    ContextJump chosen;
    // The jump and the cell are taken from the popup while it is still open. The jump itself comes
    // last, after the popup is closed and its cell repainted.
    const bool jumps = id != 0 && m_popup.JumpFor(id, &chosen);
    const int cell = m_popup.Cell();
    m_popup.Close();
    invalidateCell(cell, true);
    if (jumps)
        jump(chosen);
}

void CIncidentChartView::jump(const ContextJump& request)
{
    if (jumpSink)
        jumpSink(request);
    else
        JumpToOscilloscopes(request);
}

bool AcceptsDroppedParameters(const QList<DescribeParameter>& parameters)
{
    return CConditionModel::AcceptsParameters(parameters);
}

} // namespace cmap
