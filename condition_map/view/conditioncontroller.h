#pragma once
// The controller of the condition map's view: menu commands become model operations (modes, day
// navigation, zoom, delete, undo and redo); the right button opens the map's context menu; the
// set-cursor event asks the model for the cursor of the mode. It holds the model and the view
// and owns nothing else. Runs on the map's device thread.
#include "condition_map/model/conditionmodel.h"
#include "condition_map/mvc/adapters.h"
#include "tracing/mvc/controller.h"

namespace cmap {

class CIncidentChartView;

// Command ids of the map's menus.
enum ConditionCommand : UINT {
    ID_MODE_SELECT = 1326,
    ID_MODE_PAN = 1343,
    ID_MODE_ZOOMRECT = 1344,
    ID_MODE_FOLLOW = 1395,
    ID_DAY_CHOOSE = 1423,
    ID_DAY_PREVIOUS = 1424,
    ID_DAY_NEXT = 1425,
    ID_REFRESH = 1405,
    ID_ZOOM_OUT = 1408,
    ID_ZOOM_IN = 1409,
    ID_ZOOM_50 = 1411,
    ID_ZOOM_75 = 1412,
    ID_ZOOM_100 = 1413,
    ID_ZOOM_200 = 1414,
    ID_EDIT_DELETE = 57632,
    ID_EDIT_UNDO = 57643,
    ID_EDIT_REDO = 57644,
    ID_REPORT = 1131,
    ID_ADD_PARAMETERS = 32804,
    ID_SOURCE_PROPERTIES = 32831,
};

// The percentage one step in (out) from z: trunc((float(z) / 100 ± 0.1) × 100) in double
// precision, at most 200 (at least 20). From 190 out gives 179, from 69 in gives 78.
int ZoomStepIn(int z);
int ZoomStepOut(int z);

class CConditionController : public mvc::MvcController<CConditionModel, CIncidentChartView>,
                             public mvc::CCommandAdapter,
                             public mvc::CMouseAdapter {
public:
    CConditionController() = default;
    ~CConditionController() override = default;

    // The command face and the mouse face of the whole controller.
    bool QueryGuid(const GUID& id, void** out) override;
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    bool OnCommand(UINT id, int notifyCode) override;
    bool OnRButtonDown(UINT flags, int x, int y) override;
    bool OnSetCursor(HWND window, UINT hitTest, UINT mouseMsg) override;
};

} // namespace cmap
