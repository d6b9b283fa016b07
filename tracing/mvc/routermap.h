#pragma once
// The message map of a framework view class: every message its factory turns into an event is
// routed to the view's own viewport router (the view class derives from a viewport).
#include "tracing/mvc/eventfactory.h"

namespace mvc {

template <class View>
class CEventRouterMap {
public:
    // Makes the event of `msg` through the view's factory, routes it to the view's viewport and
    // releases it; answers whether routing handled it. `result` is left as it is.
    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result, DWORD mapId = 0)
    {
        View* view = static_cast<View*>(this);
        IEvent* event = view->GetEventFactory()->CreateEvent(msg, wParam, lParam);
        if (!event)
            return false;
        struct Releaser {
            IEvent* e;
            ~Releaser() { e->Release(); }
        } releaser{event};
        return view->Route(event);
    }

    // One factory of the base class per view class, made on first use. A view class declares its
    // own GetEventFactory to filter or extend the messages that become events.
    static CEventFactory* GetEventFactory()
    {
        static CEventFactory factory;
        return &factory;
    }

protected:
    CEventRouterMap() = default;
    ~CEventRouterMap() = default;
};

} // namespace mvc
