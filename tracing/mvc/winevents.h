#pragma once
// The event classes made from window messages (mvc/eventfactory.h makes them).
//
// An event lives for one message: it is created with one reference, routed synchronously and
// released by whoever made it; a listener that keeps it adds a reference. Events are used on the
// thread that owns the window and are not thread-safe.
//
// Dispatch asks the listener for the interface the event needs. Window and command events hold a
// reference on that listener while they call it (the call may end the listener's last other
// reference); mouse, keyboard and scroll events do not.
#include "tracing/mvc/listeners.h"

#include <type_traits>

namespace mvc {

namespace detail {
// Asks `listener` for interface L and calls `call` on it; with `hold`, keeps a reference on the
// listener for the duration of the call.
template <class L, class Call>
bool dispatchTo(IQueryGuid* listener, bool hold, Call call)
{
    L* target = queryGuid<L>(listener, L::Iid);
    if (!target)
        return false;
    if (!hold)
        return call(target);
    target->AddRef();
    struct Releaser {
        L* l;
        ~Releaser() { l->Release(); }
    } releaser{target};
    return call(target);
}
} // namespace detail

// What every event object shares: its reference count (1 at creation; the last release deletes
// it) and its identity: QueryGuid answers IEvent, IWinEvent for a window event, and I, the
// event's own interface, always with the event itself.
template <class I>
class CEventObject : public I {
public:
    CEventObject() = default;
    virtual ~CEventObject() = default;
    CEventObject(const CEventObject&) = delete;
    CEventObject& operator=(const CEventObject&) = delete;

    ULONG AddRef() override { return static_cast<ULONG>(++m_refCount); }
    ULONG Release() override
    {
        const LONG n = --m_refCount;
        if (n == 0)
            delete this;
        return static_cast<ULONG>(n);
    }
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == IID_IEvent)
            *out = static_cast<IEvent*>(this);
        else if (id == I::Iid)
            *out = static_cast<I*>(this);
        if constexpr (std::is_base_of_v<IWinEvent, I>)
            if (id == IID_IWinEvent)
                *out = static_cast<IWinEvent*>(this);
        return *out != nullptr;
    }

private:
    LONG m_refCount = 1;
};

// The record of a window event: message, both parameters as the message carried them, and a
// result word (0 at creation).
template <class I>
class CWinEventBase : public CEventObject<I> {
public:
    CWinEventBase(UINT msg, WPARAM wParam, LPARAM lParam) : m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}

    UINT GetMsg() const override { return m_msg; }
    WPARAM GetWParam() const override { return m_wParam; }
    void SetWParam(WPARAM value) override { m_wParam = value; }
    LPARAM GetLParam() const override { return m_lParam; }
    void SetLParam(LPARAM value) override { m_lParam = value; }
    LONG GetResult() const override { return m_result; }
    void SetResult(LONG value) override { m_result = value; }

protected:
    WORD lowWord(LPARAM v) const { return LOWORD(static_cast<DWORD_PTR>(v)); }
    WORD highWord(LPARAM v) const { return HIWORD(static_cast<DWORD_PTR>(v)); }

private:
    UINT m_msg;
    WPARAM m_wParam;
    LPARAM m_lParam;
    LONG m_result = 0;
};

class CMouseEvent : public CWinEventBase<IMouseEvent> {
public:
    using CWinEventBase::CWinEventBase;
    POINT GetPoint() const override { return {lowWord(GetLParam()), highWord(GetLParam())}; }
    void SetPoint(POINT p) override
    {
        SetLParam(MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
    }
    bool TestKeyFlags(UINT mask) const override { return (GetWParam() & mask) != 0; }

    bool Dispatch(IQueryGuid* listener) override
    {
        const UINT flags = static_cast<UINT>(GetWParam());
        const POINT p = GetPoint();
        const int x = p.x;
        const int y = p.y;
        return detail::dispatchTo<IMouseListener>(listener, false, [&](IMouseListener* l) {
            switch (GetMsg()) {
            case WM_LBUTTONDOWN:
                return l->OnLButtonDown(flags, x, y);
            case WM_LBUTTONUP:
                return l->OnLButtonUp(flags, x, y);
            case WM_LBUTTONDBLCLK:
                return l->OnLButtonDblClk(flags, x, y);
            case WM_RBUTTONDOWN:
                return l->OnRButtonDown(flags, x, y);
            case WM_RBUTTONUP:
                return l->OnRButtonUp(flags, x, y);
            case WM_RBUTTONDBLCLK:
                return l->OnRButtonDblClk(flags, x, y);
            case WM_MOUSEMOVE:
                return l->OnMouseMove(flags, x, y);
            default:
                return false;
            }
        });
    }
};

class CMouseSetCursorEvent : public CWinEventBase<IMouseSetCursorEvent> {
public:
    using CWinEventBase::CWinEventBase;
    HWND GetCursorWindow() const override { return reinterpret_cast<HWND>(GetWParam()); }
    UINT GetHitTest() const override { return lowWord(GetLParam()); }
    UINT GetMouseMsg() const override { return highWord(GetLParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IMouseListener>(listener, false, [&](IMouseListener* l) {
            return l->OnSetCursor(GetCursorWindow(), GetHitTest(), GetMouseMsg());
        });
    }
};

class CKeyboardEvent : public CWinEventBase<IKeyboardEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetKeyCode() const override { return static_cast<UINT>(GetWParam()); }
    UINT GetRepeatCount() const override { return lowWord(GetLParam()); }
    UINT GetKeyFlags() const override { return highWord(GetLParam()); }
    UINT GetScanCode() const override { return (bits() >> 16) & 0xFF; }
    bool IsExtendedKey() const override { return (bits() >> 24) & 1; }
    bool GetContextFlag() const override { return (bits() >> 29) & 1; }
    bool GetPreviousState() const override { return (bits() >> 30) & 1; }
    bool GetTransitionState() const override { return (bits() >> 31) & 1; }

    bool Dispatch(IQueryGuid* listener) override
    {
        const UINT key = GetKeyCode();
        const UINT repeat = GetRepeatCount();
        const UINT flags = GetKeyFlags();
        return detail::dispatchTo<IKeyboardListener>(listener, false, [&](IKeyboardListener* l) {
            switch (GetMsg()) {
            case WM_KEYDOWN:
                return l->OnKeyDown(key, repeat, flags);
            case WM_KEYUP:
                return l->OnKeyUp(key, repeat, flags);
            case WM_CHAR:
                return l->OnChar(key, repeat, flags);
            case WM_DEADCHAR:
                return l->OnDeadChar(key, repeat, flags);
            case WM_SYSKEYDOWN:
                return l->OnSysKeyDown(key, repeat, flags);
            case WM_SYSKEYUP:
                return l->OnSysKeyUp(key, repeat, flags);
            case WM_SYSCHAR:
                return l->OnSysChar(key, repeat, flags);
            case WM_SYSDEADCHAR:
                return l->OnSysDeadChar(key, repeat, flags);
            default:
                return false;
            }
        });
    }

private:
    DWORD bits() const { return static_cast<DWORD>(GetLParam()); }
};

class CScrollEvent : public CWinEventBase<IScrollEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetRequest() const override { return lowWord(static_cast<LPARAM>(GetWParam())); }
    short GetPosition() const override { return static_cast<short>(highWord(static_cast<LPARAM>(GetWParam()))); }
    HWND GetScrollBar() const override { return reinterpret_cast<HWND>(GetLParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        const UINT request = GetRequest();
        const UINT position = static_cast<WORD>(GetPosition());
        const HWND bar = GetScrollBar();
        return detail::dispatchTo<IScrollListener>(listener, false, [&](IScrollListener* l) {
            if (GetMsg() == WM_HSCROLL)
                return l->OnHScroll(request, position, bar);
            if (GetMsg() == WM_VSCROLL)
                return l->OnVScroll(request, position, bar);
            return false;
        });
    }
};

class CCommandEvent : public CWinEventBase<ICommandEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetCommandId() const override { return lowWord(static_cast<LPARAM>(GetWParam())); }
    int GetNotifyCode() const override { return static_cast<short>(highWord(static_cast<LPARAM>(GetWParam()))); }
    HWND GetControl() const override { return reinterpret_cast<HWND>(GetLParam()); }
    void SetCommandId(UINT id) override
    {
        SetWParam(MAKEWPARAM(static_cast<WORD>(id), static_cast<WORD>(GetNotifyCode())));
    }
    void SetNotifyCode(int code) override
    {
        SetWParam(MAKEWPARAM(static_cast<WORD>(GetCommandId()), static_cast<WORD>(code)));
    }
    void SetControl(HWND control) override { SetLParam(reinterpret_cast<LPARAM>(control)); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<ICommandListener>(listener, true, [&](ICommandListener* l) {
            return l->OnCommand(GetCommandId(), GetNotifyCode());
        });
    }
};

class CWindowCreateEvent : public CWinEventBase<IWindowCreateEvent> {
public:
    using CWinEventBase::CWinEventBase;
    LPCREATESTRUCT GetCreateStruct() const override { return reinterpret_cast<LPCREATESTRUCT>(GetLParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IWindowListener>(listener, true,
                                                   [&](IWindowListener* l) { return l->OnCreate(GetCreateStruct()); });
    }
};

class CWindowSizeEvent : public CWinEventBase<IWindowSizeEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT GetSizeType() const override { return static_cast<UINT>(GetWParam()); }
    int GetWidth() const override { return lowWord(GetLParam()); }
    int GetHeight() const override { return highWord(GetLParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IWindowListener>(listener, true, [&](IWindowListener* l) {
            return l->OnSize(GetSizeType(), GetWidth(), GetHeight());
        });
    }
};

class CWindowPaintEvent : public CWinEventBase<IWindowPaintEvent> {
public:
    using CWinEventBase::CWinEventBase;
    HDC GetDC() const override { return reinterpret_cast<HDC>(GetWParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IWindowListener>(listener, true,
                                                   [&](IWindowListener* l) { return l->OnPaint(GetDC()); });
    }
};

class CWindowEraseBkgndEvent : public CWinEventBase<IWindowEraseBkgndEvent> {
public:
    using CWinEventBase::CWinEventBase;
    HDC GetDC() const override { return reinterpret_cast<HDC>(GetWParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IWindowListener>(listener, true,
                                                   [&](IWindowListener* l) { return l->OnEraseBkgnd(GetDC()); });
    }
};

class CWindowTimerEvent : public CWinEventBase<IWindowTimerEvent> {
public:
    using CWinEventBase::CWinEventBase;
    UINT_PTR GetTimerId() const override { return static_cast<UINT_PTR>(GetWParam()); }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IWindowListener>(listener, true,
                                                   [&](IWindowListener* l) { return l->OnTimer(GetTimerId()); });
    }
};

// The destroy event carries nothing but its count: message 2, parameters and result 0.
class CWindowDestroyEvent : public CEventObject<IWinEvent> {
public:
    UINT GetMsg() const override { return WM_DESTROY; }
    WPARAM GetWParam() const override { return 0; }
    void SetWParam(WPARAM) override {}
    LPARAM GetLParam() const override { return 0; }
    void SetLParam(LPARAM) override {}
    LONG GetResult() const override { return 0; }
    void SetResult(LONG) override {}

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<IWindowListener>(listener, true, [](IWindowListener* l) { return l->OnDestroy(); });
    }
};

class CCommandQueryEvent : public CEventObject<ICommandQueryEvent> {
public:
    explicit CCommandQueryEvent(void* payload) : m_payload(payload) {}

    void* GetPayload() const override { return m_payload; }
    void SetPayload(void* payload) override { m_payload = payload; }

    bool Dispatch(IQueryGuid* listener) override
    {
        return detail::dispatchTo<ICommandListener>(listener, true,
                                                    [&](ICommandListener* l) { return l->OnCommandQuery(m_payload); });
    }

private:
    void* m_payload;
};

} // namespace mvc
