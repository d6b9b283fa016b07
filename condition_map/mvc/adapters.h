#pragma once
// Listener adapters of the view framework beyond the core's command adapter: each handler
// answers false, so that a class implements only the handlers it needs. An adapter that is a
// base of a larger object reaches the whole object's QueryGuid when an event dispatches to it,
// so a face registered as a listener gets every kind of event the object answers for.
#include "tracing/mvc/listeners.h"

namespace mvc {

class CMouseAdapter : public CEventListenerBase<IMouseListener> {
public:
    bool OnLButtonDown(UINT flags, int x, int y) override { return false; }
    bool OnLButtonUp(UINT flags, int x, int y) override { return false; }
    bool OnLButtonDblClk(UINT flags, int x, int y) override { return false; }
    bool OnRButtonDown(UINT flags, int x, int y) override { return false; }
    bool OnRButtonUp(UINT flags, int x, int y) override { return false; }
    bool OnRButtonDblClk(UINT flags, int x, int y) override { return false; }
    bool OnMouseMove(UINT flags, int x, int y) override { return false; }
    bool OnSetCursor(HWND window, UINT hitTest, UINT mouseMsg) override { return false; }
};

class CScrollAdapter : public CEventListenerBase<IScrollListener> {
public:
    bool OnHScroll(UINT request, UINT position, HWND scrollBar) override { return false; }
    bool OnVScroll(UINT request, UINT position, HWND scrollBar) override { return false; }
};

} // namespace mvc
