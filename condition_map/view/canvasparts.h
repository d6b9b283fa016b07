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

// The map view with the links of its commands: the parameter wizard (its callbacks, on the
// wizard's thread, only post to the view: WM_USER+10, +11, +12 with a heap list the view frees),
// the source's property dialog and the report request.
class MapViewPart : public ICanvasPart, public IOwnerParamFinder {
public:
    explicit MapViewPart(PartPresent present = {});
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

    mvc::CImageSurface m_surface;
    CIncidentChartView m_view;
    ParamWizardLink m_wizard{this};
};

class ValuePanePart : public ICanvasPart {
public:
    explicit ValuePanePart(PartPresent present = {});
    ~ValuePanePart() override;
    bool Create(HWND canvas, CConditionModel* model) override;
    void Destroy() override;
    HWND Window() const override { return m_pane.m_hWnd; }
    void Move(const RECT& rect) override;
    int DesiredHeight(int width) const override { return m_pane.DesiredHeight(); }
    CValuePaneView& Pane() { return m_pane; }
    mvc::CImageSurface& Surface() { return m_surface; }

private:
    mvc::CImageSurface m_surface;
    CValuePaneView m_pane;
};

void RegisterViewParts(PartPresent present = {});

} // namespace cmap
