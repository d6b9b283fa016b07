#pragma once
// The event factory: turns the window messages the framework knows into event objects. A view
// class that wants to filter or extend its events derives its own factory (see
// CEventRouterMap::GetEventFactory).
//
// Every event made here has one reference, which belongs to the caller; the caller releases it
// after routing. The factory is not counted and lives until the process ends.
#include "tracing/mvc/winevents.h"

namespace mvc {

class CEventFactory {
public:
    CEventFactory() = default;
    virtual ~CEventFactory() = default;
    CEventFactory(const CEventFactory&) = delete;
    CEventFactory& operator=(const CEventFactory&) = delete;

    // Whether a message may become an event at all.
    virtual bool AcceptMessage(UINT msg, WPARAM wParam, LPARAM lParam) { return true; }

    // The event of a message, or null when the message is not accepted or is not one the
    // framework knows. A command keeps only its id and notification code.
    virtual IEvent* CreateEvent(UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (!AcceptMessage(msg, wParam, lParam))
            return nullptr;
        switch (msg) {
        case WM_CREATE:
            return new CWindowCreateEvent(msg, wParam, lParam);
        case WM_DESTROY:
            return new CWindowDestroyEvent();
        case WM_SIZE:
            return new CWindowSizeEvent(msg, wParam, lParam);
        case WM_PAINT:
            return new CWindowPaintEvent(msg, wParam, lParam);
        case WM_ERASEBKGND:
            return new CWindowEraseBkgndEvent(msg, wParam, lParam);
        case WM_SETCURSOR:
            return new CMouseSetCursorEvent(msg, wParam, lParam);
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_DEADCHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_SYSCHAR:
        case WM_SYSDEADCHAR:
            return new CKeyboardEvent(msg, wParam, lParam);
        case WM_COMMAND:
            return new CCommandEvent(msg, MAKEWPARAM(LOWORD(wParam), HIWORD(wParam)), 0);
        case WM_TIMER:
            return new CWindowTimerEvent(msg, wParam, lParam);
        case WM_HSCROLL:
        case WM_VSCROLL:
            return new CScrollEvent(msg, wParam, lParam);
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            return new CMouseEvent(msg, wParam, lParam);
        default:
            return nullptr;
        }
    }

    // Whether a command may become an event.
    virtual bool AcceptCommand(UINT id, int notifyCode) { return true; }

    // A command event (message WM_COMMAND, notification code in the high and id in the low half
    // of the first parameter, second parameter 0), or null when the command is not accepted.
    virtual IEvent* CreateCommandEvent(UINT id, int notifyCode)
    {
        if (!AcceptCommand(id, notifyCode))
            return nullptr;
        return new CCommandEvent(WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(notifyCode)), 0);
    }

    // An event asking command listeners about `payload`, handed to them unchanged.
    virtual IEvent* CreateCommandQueryEvent(void* payload) { return new CCommandQueryEvent(payload); }
};

} // namespace mvc
