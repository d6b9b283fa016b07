// The library entry of IncidentChart.so.
#include "condition_map/device.h"

#include "condition_map/view/canvasparts.h"
#include "condition_map/view/mapwindow.h"
#include "core/plugin/coreplugint.h"

namespace cmap {
namespace {

// The main frame whose map is shown in the GUI thread's window: the window goes with the frame.
class CShownMainFrame : public CMainFrame {
protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (message == WM_DESTROY)
            CloseMapWindow(GetSafeHwnd());
        return CMainFrame::ProcessWindowMessage(message, wParam, lParam, result);
    }
    void ShowSnapshot(const FrameSnapshot& snapshot) override { ShowFrameSnapshot(GetSafeHwnd(), snapshot); }
    void ShowContextMenu(HWND source, POINT client, const MenuTree& menu) override
    {
        ShowFrameContextMenu(GetSafeHwnd(), source, client, menu);
    }
};

using CShownDevice = IncidentChartDeviceT<ServerDataUlvo, CShownMainFrame>;

// The canvas gets its map view and value pane from the view half as soon as the library loads.
const bool g_viewParts = (RegisterViewParts(MapWindowShow()), true);

} // namespace
} // namespace cmap

ULVO_CREATE_OBJECT_EXPORT
{
    return createPlugin<cmap::CShownDevice, cmap::CShownDevice>("IncidentChart", clsid, iid, outer, out,
                                                                ::coreplugin::detail::moduleInstance("IncidentChart"));
}
