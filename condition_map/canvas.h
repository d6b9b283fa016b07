#pragma once
// The canvas of the present-space frame: the window that holds the map view and the value pane
// of one condition map and shares its client area between them (the pane at the bottom or the
// top, as the map's view settings say, at most its desired height).
//
// The view and the pane are parts of the view half of the map; they come from the part factory
// that half sets when its library loads (SetCanvasPartFactory). Without one the canvas shows
// nothing but still serves the value-pane settings' commands.
#include "condition_map/childwindow.h"
#include "condition_map/model/conditionmodel.h"

#include <functional>
#include <memory>

namespace cmap {

enum CanvasCommand : UINT {
    IdValuePane = 32771,
    IdValueColumnsAuto = 32807,
    IdValueColumns5 = 32811,
};

// One part of the canvas: the map view or the value pane.
class ICanvasPart {
public:
    virtual ~ICanvasPart() = default;
    // Its window as a child of the canvas, over the map (the model, the window, position and
    // size, the controller, one update); false when the window could not be made.
    virtual bool Create(HWND canvas, CConditionModel* model) = 0;
    virtual void Destroy() = 0;
    virtual HWND Window() const = 0;
    virtual void Move(const RECT& rect) = 0;
    // The height the part wants for a width (the value pane); the map view answers 0.
    virtual int DesiredHeight(int width) const { (void)width; return 0; }
    // A command the part serves (true when taken).
    virtual bool OnCommand(UINT id) { (void)id; return false; }
};

// Posted to the canvas by a part whose wanted height changed: the canvas lays itself out again.
inline constexpr UINT UM_CANVAS_RELAYOUT = 0x0400 + 474;

enum class CanvasPartKind { MapView, ValuePane };
using CanvasPartFactory = std::function<std::unique_ptr<ICanvasPart>(CanvasPartKind)>;
// The factory of the view half (process-wide; set once while its library loads).
void SetCanvasPartFactory(CanvasPartFactory factory);

class CConditionCanvasWindow : public ChildWindow {
public:
    static LPCSTR GetWndClassName() { return "UlvoConditionCanvas"; }

    CConditionCanvasWindow() = default;
    ~CConditionCanvasWindow() override;

    // The canvas window over the map with its view and pane; false when the window fails.
    bool Create(HWND parent, CConditionModel* model);
    void Destroy();
    HWND Window() const { return m_hWnd; }
    bool OnCommand(UINT id);

    ICanvasPart* MapView() const { return m_view.get(); }
    ICanvasPart* ValuePane() const { return m_pane.get(); }
    // The rectangles of the last layout.
    const RECT& ViewRect() const { return m_viewRect; }
    const RECT& PaneRect() const { return m_paneRect; }
    bool PaneShown() const { return m_paneShown; }
    // Shares `client` between the pane and the view.
    void LayoutCanvas(const RECT& client);

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    SmartPtr<CConditionModel> m_model;
    std::unique_ptr<ICanvasPart> m_view;
    std::unique_ptr<ICanvasPart> m_pane;
    RECT m_client{0, 0, 0, 0};
    RECT m_viewRect{0, 0, 0, 0};
    RECT m_paneRect{0, 0, 0, 0};
    bool m_paneShown = false;
};

} // namespace cmap
