#pragma once
// The view half's parts of the map's canvas (condition_map/canvas.h): the map view and the value
// pane, each with the image surface its picture is painted into. RegisterViewParts sets the
// canvas's part factory; the library that holds the canvas calls it once when it loads.
//
// `present` (may be empty) receives every painted picture of a part, on the device thread (the
// frame hands it to the widget in the GUI thread). Device thread only.
#include "condition_map/canvas.h"
#include "condition_map/links.h"
#include "condition_map/view/conditionview.h"
#include "condition_map/view/valuepane.h"
#include "tracing/mvc/surface.h"

namespace cmap {

using PartPresent = std::function<void(CanvasPartKind kind, HWND window, const QImage& image)>;

// What the frame shows of the parts, besides their pictures (every hook may be empty; all are
// called on the device thread):
//   place    a part's window got its place in the canvas (pixels of the canvas's client area)
//   popup    the view opened the event popup of a cell: its lines at a client point
//   line     a line of the open popup was rewritten (its id and new text)
//   gone     a part's window is about to be destroyed
//   scroll   the map view's scroll bars as they are with the picture that follows (horizontal,
//            vertical; places in the view's client pixels)
struct PartShow {
    PartPresent present;
    std::function<void(CanvasPartKind kind, HWND canvas, HWND window, const RECT& rect)> place;
    std::function<void(HWND view, const std::vector<PopupLine>& lines, POINT client)> popup;
    std::function<void(HWND view, UINT id, const CString& text)> line;
    std::function<void(CanvasPartKind kind, HWND window)> gone;
    std::function<void(HWND view, const mvc::ScrollBarState& horizontal, const mvc::ScrollBarState& vertical)> scroll;
};

// A part's context menu: asked of the main frame's command bar (menus.h, UM_TRACK_POPUP), sent
// to the frame of the calling thread's map host.
void RequestContextMenu(int submenu, HWND source, POINT client);

// The map view with the links of its commands: the parameter wizard (its callbacks, on the
// wizard's thread, only post to the view: WM_USER+10, +11, +12 with a heap list the view frees),
// the source's property dialog and the report request.
class MapViewPart : public ICanvasPart, public IOwnerParamFinder {
public:
    explicit MapViewPart(PartPresent present = {});
    explicit MapViewPart(PartShow show);
    ~MapViewPart() override;
    bool Create(HWND canvas, CConditionModel* model) override;
    void Destroy() override;
    HWND Window() const override { return m_view.m_hWnd; }
    void Move(const RECT& rect) override;
    bool OnCommand(UINT id) override;
    CIncidentChartView& View() { return m_view; }
    mvc::CImageSurface& Surface() { return m_surface; }
    ParamWizardLink& Wizard() { return m_wizard; }

    // IOwnerParamFinder (the wizard's thread)
    void OnClosed() override;
    void OnSelectionChanged(DescribeParameterContainer* selection) override;
    void OnParametersChosen(DescribeParameterContainer* chosen) override;

private:
    void linkCommand(UINT id);

    PartShow m_show;
    HWND m_canvas = nullptr;
    mvc::CImageSurface m_surface;
    CIncidentChartView m_view;
    ParamWizardLink m_wizard{this};
};

class ValuePanePart : public ICanvasPart {
public:
    explicit ValuePanePart(PartPresent present = {});
    explicit ValuePanePart(PartShow show);
    ~ValuePanePart() override;
    bool Create(HWND canvas, CConditionModel* model) override;
    void Destroy() override;
    HWND Window() const override { return m_pane.m_hWnd; }
    void Move(const RECT& rect) override;
    int DesiredHeight(int width) const override { return m_pane.DesiredHeight(); }
    CValuePaneView& Pane() { return m_pane; }
    mvc::CImageSurface& Surface() { return m_surface; }

private:
    PartShow m_show;
    HWND m_canvas = nullptr;
    mvc::CImageSurface m_surface;
    CValuePaneView m_pane;
};

void RegisterViewParts(PartPresent present = {});
void RegisterViewParts(PartShow show);

} // namespace cmap
