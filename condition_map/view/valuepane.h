#pragma once
// The value pane: the parameters the map watches as small tiles in columns (kind icon and short
// name, the full name as tooltip); a click selects a tile, and the selected tile's component is
// the one "Удалить" removes and "Свойства источника" shows. A right click opens the map's menu
// (on the pane) or the tile menu (on a tile).
//
// Tiles are kept in order (outflow parameters first, then by name byte by byte) and laid out
// column after column, ⌈n / columns⌉ to a column; the column count is the view setting
// valueColumns, or automatic (1 for none, n up to 4, else the b of 2, 3, 4 that leaves the fewest
// empty places, (b + 1) × ⌈n / b⌉ − n). The pane asks the canvas for ⌈n / columns⌉ × tile height.
//
// Tiles are records of the pane, drawn by the pane into its window's picture (no window each):
// the pane hit-tests clicks itself. Device thread only.
#include "condition_map/model/conditionmodel.h"
#include "tracing/mvc/controller.h"
#include "tracing/mvc/viewport.h"
#include "tracing/mvc/window.h"

#include <functional>
#include <vector>

namespace cmap {

class CConditionComp;
class CValuePaneView;

// One tile: the component it shows, whether it is selected, its place (pane pixels).
class CValueItem {
public:
    explicit CValueItem(CConditionComp* component);
    ~CValueItem();
    CValueItem(const CValueItem&) = delete;
    CValueItem& operator=(const CValueItem&) = delete;

    CConditionComp* Component() const;
    bool IsOutflow() const;
    CString Name() const;      // full name (8-bit)
    QString ShortName() const; // short name
    RECT m_rect{0, 0, 0, 0}; // first: a packed record stays aligned there
    bool m_isSelected = false;

private:
    SmartPtr<CConditionComp> m_component;
};

using ValuePaneController = mvc::MvcController<CConditionModel, CValuePaneView>;
using ValuePaneViewport = mvc::MvcViewport<mvc::MvcVisualComponent, CConditionModel, ValuePaneController>;

class CValuePaneView : public mvc::MvcWindow<CValuePaneView, CConditionModel, ValuePaneViewport, ValuePaneController> {
    using Base = mvc::MvcWindow<CValuePaneView, CConditionModel, ValuePaneViewport, ValuePaneController>;

public:
    CValuePaneView();
    ~CValuePaneView() override;

    static LPCSTR GetWndClassName() { return "WTL_ValuePaneWnd"; }

    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override;
    void OnUpdate(ISubject* subject, IMessage* message) override;
    // Builds the tiles of the model's components (once the window exists).
    void OnInitialUpdate() override;

    int Columns() const { return m_columns; }
    int TileHeight() const { return m_tileHeight; }
    int DesiredHeight() const;
    const std::vector<std::unique_ptr<CValueItem>>& Items() const { return m_items; }
    CValueItem* Selected() const { return m_selected; }
    bool IsShown() const { return m_shown; }
    // The tile at a pane point, or null.
    CValueItem* ItemAt(int x, int y) const;
    // The full name of the tile at a point, for the tooltip (empty: none).
    CString TipAt(int x, int y) const;

    void Select(CValueItem* item);
    void Layout(int width);
    static int AutoColumns(int n);

    // The canvas gives the pane its height when asked (the pane's desired height changed).
    std::function<void(int height)> onHeightWanted;
    // Context menus: 0 the map's, 1 the tile menu, at a pane point.
    std::function<void(int submenu, POINT point)> onContextMenu;

private:
    void addTile(CConditionComp* component);
    void removeTile(CConditionComp* component);
    void sortTiles();
    void relayout();
    void paint(HWND hwnd);

    std::vector<std::unique_ptr<CValueItem>> m_items;
    CValueItem* m_selected = nullptr;
    int m_columns = 4;
    int m_tileHeight = 24;
    int m_width = 0;
    int m_height = 0;
    bool m_shown = true;
};

} // namespace cmap
