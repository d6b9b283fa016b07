#pragma once
// The window in which the operator works with one condition map: the day grid of the viewport
// stack (conditionviewport.h in the margins, rulers, buffered and scroll wrappers) and the
// operator's interactions on top of it:
//   - the cell under the mouse and its tooltip text (BuildCellTip), fetched once per cell, shown
//     only in modes 0 and 6;
//   - a click: in modes 0 and 6 the cell's event popup (a hook, CellClicked), in mode 2 panning,
//     in mode 4 a rubber-band rectangle to zoom to;
//   - following the current time (timer 4012, every second): the cell of the current minute is
//     repainted when it changes; in mode 6 the map scrolls to keep it in view and moves to the
//     new day at midnight and when the clock is set (WM_TIMECHANGE);
//   - model notifications repaint what changed; in mode 6 the scroll bars are hidden.
//
// Panning and the rubber band are states of the view, not modal loops: the button press starts
// them, moves go on with them and the release ends them, while values, timers and history answers
// go on. The window's picture goes to an image surface (tracing/mvc/surface.h) that the widget in
// the GUI thread shows; the tooltip, popup and bars are shown there from what the view tells.
//
// Everything runs on the map's device thread.
#include "condition_map/mvc/view.h"
#include "condition_map/mvc/wrappers.h"
#include "condition_map/view/conditioncontroller.h"
#include "condition_map/view/conditionviewport.h"
#include "condition_map/view/eventpopup.h"

#include <QList>

#include <functional>

class DescribeParameter;

namespace cmap {

using ConditionStack = mvc::MvcScrollWrapper_T<mvc::MvcBufferedWrapper_T<CConditionViewport>>;

inline constexpr UINT_PTR kNowTimer = 4012;
inline constexpr UINT WM_WIZARD_CLOSED = 0x0400 + 10;
inline constexpr UINT WM_WIZARD_SELECTION = 0x0400 + 11;
inline constexpr UINT WM_WIZARD_CHOSEN = 0x0400 + 12;
// The widget's answer to the event popup: wParam the chosen id, 0 for none.
inline constexpr UINT UM_POPUP_DONE = 0x0400 + 472;

class CIncidentChartView
    : public mvc::MvcView<CIncidentChartView, CConditionModel, ConditionStack, CConditionController> {
    using Base = mvc::MvcView<CIncidentChartView, CConditionModel, ConditionStack, CConditionController>;

public:
    CIncidentChartView();
    ~CIncidentChartView() override;

    static LPCSTR GetWndClassName() { return "WTL_IncidentChartView"; }

    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void OnUpdate(ISubject* subject, IMessage* message) override;
    // The rubber band, over what was painted.
    void EndDraw(mvc::CDC& dc) override;

    // --- what the widget shows ---
    int HoverCell() const { return m_hoverCell; }
    int NowCell() const { return m_nowCell; }
    // The tooltip's kit text of the hovered cell (fetched on first ask); empty when no tooltip
    // shows (outside the grid, or in a mode other than 0 and 6).
    const CString& TipText();
    bool TipAllowed() const;
    // The rubber band being dragged (logical units); empty when none.
    RECT RubberBand() const { return m_tracking ? normalisedBand() : RECT{0, 0, 0, 0}; }

    // --- operations of the controller ---
    // Stores p in both zoom percentages of the view settings and zooms the viewport.
    void ApplyZoomPercent(int p);
    // The cell under a client point, -1 outside the grid.
    int CellAtClient(int x, int y);
    // One step of the current-time timer (also what timer 4012 runs).
    void TimeStep();

    // --- the event popup ---
    const CEventPopup& Popup() const { return m_popup; }
    // The popup is open: show its lines at the client point (the answer comes as UM_POPUP_DONE).
    std::function<void(const CEventPopup& popup, POINT client)> onPopupOpened;
    // A line of the open popup was rewritten by its history answer.
    std::function<void(UINT id)> onPopupLineChanged;
    // Where jumps go: every running oscilloscope unless a test or the frame sets another sink.
    std::function<void(const ContextJump& jump)> jumpSink;

    // --- hooks to the rest of the map (frame, links) ---
    // A click on a cell in modes 0 and 6 besides the popup, a double click besides the jump,
    // the context menu at a client point, the commands that go to other tools.
    std::function<void(int cell, POINT client)> onCellClicked;
    std::function<void(int cell)> onCellDoubleClicked;
    std::function<void(POINT client)> onContextMenu;
    std::function<void(UINT command)> onLinkCommand;
    // The parameter wizard's answers reached the view (WM_USER+10 closed, +12 chosen, after the
    // chosen parameters were added): the owner of the wizard's session forgets or releases it.
    std::function<void()> onWizardClosed;
    std::function<void()> onWizardChosen;
    // The date dialog: answers true with the chosen time (started on `start`).
    std::function<bool(const TimeUlvo& start, TimeUlvo* chosen)> chooseDate;
    // The clock the view reads (the server time unless a test sets one).
    void SetClock(TimeUlvo (*clock)()) { CConditionViewport::SetClock(clock); }

private:
    void onMouseMove(int x, int y);
    bool onLButtonDown(int x, int y);
    void onLButtonUp(int x, int y);
    void finishZoomRect();
    RECT normalisedBand() const;
    void invalidateAll();
    void invalidateCell(int cell, bool update);

    void openPopup(int cell, POINT client);
    void popupDone(UINT id);
    void jump(const ContextJump& jump);

    // Points and rectangles are packed records: they come first, where they stay aligned.
    // Panning: the last client point; the rubber band: anchor and current point (logical).
    POINT m_panLast{0, 0};
    POINT m_bandAnchor{0, 0};
    POINT m_bandPoint{0, 0};
    CEventPopup m_popup;
    int m_nowCell = -1;
    int m_hoverCell = -1;
    CString m_tipText;
    bool m_tipFetched = false;
    bool m_tracking = false;
};

// Whether a drop of these parameters would add anything to the map: at least one is an
// outflow parameter, or an analog or discrete one whose outflow parameter names a record.
bool AcceptsDroppedParameters(const QList<DescribeParameter>& parameters);

} // namespace cmap
