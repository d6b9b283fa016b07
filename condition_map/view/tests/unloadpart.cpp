// A loadable library carrying the map's view, as IncidentChart.so carries it: one call paints the
// view of today's map with its rulers on the caller's (GUI) thread, so that the fonts it drew with
// are in the thread's font cache when the library goes.
#include "condition_map/view/conditionview.h"

#include "tracing/mvc/surface.h"

#include <QImage>

extern "C" __attribute__((visibility("default"))) int paintConditionMapView()
{
    cmap::ConditionModelPtr model(new cmap::CConditionModel);
    model->SetDay(TimeUlvo::systemTime());
    mvc::CImageSurface surface;
    surface.SetSize(1100, 700);
    cmap::CIncidentChartView view;
    view.SetSurface(&surface);
    if (!view.Create(model.get(), nullptr, {0, 0, 1100, 700}))
        return -1;
    view.Update();
    surface.Invalidate(view.m_hWnd, nullptr, true);
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
    const int width = surface.GetImage().width();
    view.Close();
    return width;
}
