#pragma once
// Listener interfaces of the view framework and the adapters that complete them.
//
// A listener gets every event a router delivers through HandleEvent; an adapter answers it by
// handing its identity part to the event's Dispatch, which asks for the listener interface the
// event needs and calls one of its operations. Every operation answers true when it handled the
// event.
#include "tracing/mvc/events.h"

namespace mvc {

inline constexpr GUID IID_IEventListener = com::guid("{E23EB3AA-37AD-41F8-9BE4-594D72118510}");
inline constexpr GUID IID_ICommandListener = com::guid("{81CEDD2C-B2F0-4702-AA2F-D911897F5F33}");
inline constexpr GUID IID_IMouseListener = com::guid("{F6D393EC-87E9-474E-AD7F-81802A500DE9}");
inline constexpr GUID IID_IKeyboardListener = com::guid("{C7E4D0B6-4F42-4A42-8E63-C2CC1C529424}");
inline constexpr GUID IID_IScrollListener = com::guid("{DF46F837-8A05-4D88-9E4B-263BACD8B5C5}");
inline constexpr GUID IID_IWindowListener = com::guid("{A67C846D-0A0A-4B5E-8DC0-3DA18454F582}");

class IEventListener : public IRefCount, public IQueryGuid {
public:
    static constexpr const GUID& Iid = IID_IEventListener;
    virtual bool HandleEvent(IEvent* event) = 0;

protected:
    ~IEventListener() = default;
};

class ICommandListener : public IEventListener {
public:
    static constexpr const GUID& Iid = IID_ICommandListener;
    virtual bool OnCommandQuery(void* payload) = 0;
    virtual bool OnCommand(UINT id, int notifyCode) = 0;

protected:
    ~ICommandListener() = default;
};

// Coordinates are the unsigned 16-bit halves of the message's second parameter.
class IMouseListener : public IEventListener {
public:
    static constexpr const GUID& Iid = IID_IMouseListener;
    virtual bool OnLButtonDown(UINT flags, int x, int y) = 0;
    virtual bool OnLButtonUp(UINT flags, int x, int y) = 0;
    virtual bool OnLButtonDblClk(UINT flags, int x, int y) = 0;
    virtual bool OnRButtonDown(UINT flags, int x, int y) = 0;
    virtual bool OnRButtonUp(UINT flags, int x, int y) = 0;
    virtual bool OnRButtonDblClk(UINT flags, int x, int y) = 0;
    virtual bool OnMouseMove(UINT flags, int x, int y) = 0;
    virtual bool OnSetCursor(HWND window, UINT hitTest, UINT mouseMsg) = 0;

protected:
    ~IMouseListener() = default;
};

// One operation per keyboard message; `flags` is the high half of the second parameter.
class IKeyboardListener : public IEventListener {
public:
    static constexpr const GUID& Iid = IID_IKeyboardListener;
    virtual bool OnKeyDown(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnKeyUp(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnChar(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnDeadChar(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnSysKeyDown(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnSysKeyUp(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnSysChar(UINT key, UINT repeat, UINT flags) = 0;
    virtual bool OnSysDeadChar(UINT key, UINT repeat, UINT flags) = 0;

protected:
    ~IKeyboardListener() = default;
};

// `position` is the high half of the first parameter, unsigned.
class IScrollListener : public IEventListener {
public:
    static constexpr const GUID& Iid = IID_IScrollListener;
    virtual bool OnHScroll(UINT request, UINT position, HWND scrollBar) = 0;
    virtual bool OnVScroll(UINT request, UINT position, HWND scrollBar) = 0;

protected:
    ~IScrollListener() = default;
};

class IWindowListener : public IEventListener {
public:
    static constexpr const GUID& Iid = IID_IWindowListener;
    virtual bool OnCreate(LPCREATESTRUCT create) = 0;
    virtual bool OnDestroy() = 0;
    virtual bool OnSize(UINT sizeType, int width, int height) = 0;
    virtual bool OnEraseBkgnd(HDC dc) = 0;
    virtual bool OnPaint(HDC dc) = 0;
    virtual bool OnTimer(UINT_PTR timerId) = 0;

protected:
    ~IWindowListener() = default;
};

// Base of listener adapters over one listener interface I: HandleEvent is the double-dispatch
// step; the identity query answers I and IEventListener with the adapter; the adapter is not
// counted (its owner controls its life; CRefCountImpl over it makes a counted one).
template <class I>
class CEventListenerBase : public I {
public:
    bool HandleEvent(IEvent* event) override
    {
        return event ? event->Dispatch(static_cast<IQueryGuid*>(this)) : false;
    }
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == I::Iid || id == IID_IEventListener)
            *out = static_cast<I*>(this);
        return *out != nullptr;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    virtual ~CEventListenerBase() = default;
};

// The default command listener: handles nothing. Controllers inherit it and override the two
// command operations.
class CCommandAdapter : public CEventListenerBase<ICommandListener> {
public:
    bool OnCommandQuery(void* payload) override { return false; }
    bool OnCommand(UINT id, int notifyCode) override { return false; }
};

} // namespace mvc

// The keyboard and window listeners are known by their plain names as well.
using mvc::IKeyboardListener;
using mvc::IWindowListener;
