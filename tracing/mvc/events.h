#pragma once
// Event interfaces of the view framework. A window message that the framework knows becomes a
// counted event object (mvc/winevents.h); the event knows which listener interface it needs and
// which of its operations to call (double dispatch, Dispatch below).
//
// An event's QueryGuid answers IEvent, IWinEvent (window events) and its own interface, always
// with the event itself; it answers neither IQueryGuid nor IRefCount.
#include "platform/winmsg/winmsg.h"
#include "tracing/mvc/queryguid.h"

namespace mvc {

inline constexpr GUID IID_IEvent = com::guid("{83C0B4B9-BFBD-466B-8082-B9B086E00756}");
inline constexpr GUID IID_IWinEvent = com::guid("{BAA3AE89-5B14-4E39-9305-264A4D681773}");
inline constexpr GUID IID_IMouseEvent = com::guid("{0F5F5DE3-B582-4539-9145-E749250F2FDA}");
inline constexpr GUID IID_IMouseSetCursorEvent = com::guid("{4C53E132-7D9F-4CE6-AB04-0A79A741F1E1}");
inline constexpr GUID IID_IKeyboardEvent = com::guid("{3C741331-9C59-4966-B509-B4A0A2FD2250}");
inline constexpr GUID IID_IScrollEvent = com::guid("{930EAE9B-9FBB-4610-9C1D-1DD2C6A532CD}");
inline constexpr GUID IID_ICommandEvent = com::guid("{30A118DD-AC83-49D4-A5B3-1E3FA3649A9B}");
inline constexpr GUID IID_IWindowCreateEvent = com::guid("{1ED09371-40A9-11D3-AF0D-006008AFE059}");
inline constexpr GUID IID_IWindowSizeEvent = com::guid("{DB2FC42C-FE00-47A3-80DF-22DFD4FE5E54}");
inline constexpr GUID IID_IWindowPaintEvent = com::guid("{10C387AD-7462-46A5-9A59-17EAADE1CE15}");
inline constexpr GUID IID_IWindowEraseBkgndEvent = com::guid("{512FEF03-0739-4CD1-A468-41E0C67F2A33}");
inline constexpr GUID IID_IWindowTimerEvent = com::guid("{3CB65660-6096-11D3-8459-006008BFFE10}");
inline constexpr GUID IID_ICommandQueryEvent = com::guid("{E11D5180-57DD-4B33-BC29-D2719700B999}");

class IEvent : public IRefCount, public IQueryGuid {
public:
    static constexpr const GUID& Iid = IID_IEvent;
    // Asks `listener` (a listener's identity part) for the interface this event needs and calls
    // the operation its message selects. False when the listener is null, lacks the interface or
    // answers false.
    virtual bool Dispatch(IQueryGuid* listener) = 0;

protected:
    ~IEvent() = default;
};

// An event made from a window message: the message, its two parameters and a result word.
class IWinEvent : public IEvent {
public:
    static constexpr const GUID& Iid = IID_IWinEvent;
    virtual UINT GetMsg() const = 0;
    virtual WPARAM GetWParam() const = 0;
    virtual void SetWParam(WPARAM value) = 0;
    virtual LPARAM GetLParam() const = 0;
    virtual void SetLParam(LPARAM value) = 0;
    virtual LONG GetResult() const = 0;
    virtual void SetResult(LONG value) = 0;

protected:
    ~IWinEvent() = default;
};

// Mouse buttons and moves (messages 512 to 518).
class IMouseEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IMouseEvent;
    // x is the low and y the high 16 bits of the second parameter, both unsigned.
    virtual POINT GetPoint() const = 0;
    virtual void SetPoint(POINT point) = 0;
    // True when the first parameter (the key flags) has any bit of `mask`.
    virtual bool TestKeyFlags(UINT mask) const = 0;

protected:
    ~IMouseEvent() = default;
};

class IMouseSetCursorEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IMouseSetCursorEvent;
    virtual HWND GetCursorWindow() const = 0;
    virtual UINT GetHitTest() const = 0;
    virtual UINT GetMouseMsg() const = 0;

protected:
    ~IMouseSetCursorEvent() = default;
};

// Messages 256 to 263.
class IKeyboardEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IKeyboardEvent;
    virtual UINT GetKeyCode() const = 0;
    virtual UINT GetRepeatCount() const = 0;
    virtual UINT GetKeyFlags() const = 0; // the high 16 bits of the second parameter
    virtual UINT GetScanCode() const = 0;
    virtual bool IsExtendedKey() const = 0;
    virtual bool GetContextFlag() const = 0;
    virtual bool GetPreviousState() const = 0;
    virtual bool GetTransitionState() const = 0;

protected:
    ~IKeyboardEvent() = default;
};

// Horizontal and vertical scrolling.
class IScrollEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IScrollEvent;
    virtual UINT GetRequest() const = 0;
    virtual short GetPosition() const = 0;
    virtual HWND GetScrollBar() const = 0;

protected:
    ~IScrollEvent() = default;
};

class ICommandEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_ICommandEvent;
    virtual UINT GetCommandId() const = 0;
    virtual int GetNotifyCode() const = 0;
    // The control window of the second parameter.
    virtual HWND GetControl() const = 0;
    virtual void SetCommandId(UINT id) = 0;
    virtual void SetNotifyCode(int code) = 0;
    virtual void SetControl(HWND control) = 0;

protected:
    ~ICommandEvent() = default;
};

class IWindowCreateEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IWindowCreateEvent;
    virtual LPCREATESTRUCT GetCreateStruct() const = 0;

protected:
    ~IWindowCreateEvent() = default;
};

class IWindowSizeEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IWindowSizeEvent;
    virtual UINT GetSizeType() const = 0;
    virtual int GetWidth() const = 0;
    virtual int GetHeight() const = 0;

protected:
    ~IWindowSizeEvent() = default;
};

class IWindowPaintEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IWindowPaintEvent;
    virtual HDC GetDC() const = 0;

protected:
    ~IWindowPaintEvent() = default;
};

class IWindowEraseBkgndEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IWindowEraseBkgndEvent;
    virtual HDC GetDC() const = 0;

protected:
    ~IWindowEraseBkgndEvent() = default;
};

class IWindowTimerEvent : public IWinEvent {
public:
    static constexpr const GUID& Iid = IID_IWindowTimerEvent;
    virtual UINT_PTR GetTimerId() const = 0;

protected:
    ~IWindowTimerEvent() = default;
};

// Asks command listeners about a command (state of menu items and the like); the payload is an
// opaque pointer of whoever makes the query, handed to the listener unchanged.
class ICommandQueryEvent : public IEvent {
public:
    static constexpr const GUID& Iid = IID_ICommandQueryEvent;
    virtual void* GetPayload() const = 0;
    virtual void SetPayload(void* payload) = 0;

protected:
    ~ICommandQueryEvent() = default;
};

} // namespace mvc
