/*
 * Turns calls made by the framework into lines of text, so that a test can compare a whole
 * exchange with a list of expected strings. An event enters a Spy through HandleEvent, which
 * passes the spy to the event's Dispatch; the operation called from there ends in note, which
 * writes the line, runs the test's hook and returns the preset answer. The controller and the
 * viewport write their lines with the same helper, into a journal that the test owns and must keep
 * alive. The two extension templates each add one interface to a base class and answer its
 * identifier after the base has declined.
 */
#pragma once
// Doubles for the view framework's tests: a listener of every kind that writes what it is told
// into a journal, a controller and viewports that do the same, logical coordinates and zoom as an
// extension would give them, and a command to notify with.
#include "tracing/mvc/command.h"
#include "tracing/mvc/eventfactory.h"
#include "tracing/mvc/logcoords.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/router.h"
#include "tracing/mvc/viewport.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace mvc::test {

using Journal = std::vector<std::string>;

// A line has three numbers, with zeros for those an operation lacks: timer 1 sent to "a" gives
// a:OnTimer(1,0,0). Expected strings must spell out these zeros.
inline std::string call(const std::string& who, const char* what, long long a = 0, long long b = 0, long long c = 0)
{
    // Room for 159 characters and the terminator; snprintf cuts a longer line instead of writing
    // past the end.
    char text[160];
    std::snprintf(text, sizeof text, "%s:%s(%lld,%lld,%lld)", who.c_str(), what, a, b, c);
    return text;
}

// A listener that answers the interfaces named in `kinds` and writes every call into the journal.
// `answer` is what each operation answers; `onCall` runs inside each operation (after the journal
// line), for tests that change routers while they deliver.
class Spy : public ICommandListener,
            public IMouseListener,
            public IKeyboardListener,
            public IScrollListener,
            public IWindowListener {
public:
    // One bit per interface, so kinds can be combined with |, and 1+2+4+8+16 makes 31. A new kind
    // needs the next free bit and a larger All.
    enum Kind { Command = 1, Mouse = 2, Keyboard = 4, Scroll = 8, Window = 16, All = 31 };

    // The journal is held by reference and usually shared by several spies, which is what makes
    // the order of their calls visible.
    Spy(std::string name, Journal& journal, int kinds = All, bool answer = false)
        : name(std::move(name)), journal(journal), kinds(kinds), answer(answer)
    {
    }
    virtual ~Spy() = default;

    // The part routers hold.
    IEventListener* listener() { return static_cast<ICommandListener*>(this); }

    // Only counts and never deletes, so spies can live on the stack. As refs starts at 0, it shows
    // the references held by others.
    ULONG AddRef() override { return static_cast<ULONG>(++refs); }
    ULONG Release() override { return static_cast<ULONG>(--refs); }
    bool QueryGuid(const GUID& id, void** out) override
    {
        *out = nullptr;
        // Answered whatever kinds says. The way through ICommandListener leads to the same base
        // part that listener() returns, so the addresses compare equal.
        if (id == IID_IEventListener)
            *out = static_cast<IEventListener*>(static_cast<ICommandListener*>(this));
        else if (id == IID_ICommandListener && (kinds & Command))
            *out = static_cast<ICommandListener*>(this);
        else if (id == IID_IMouseListener && (kinds & Mouse))
            *out = static_cast<IMouseListener*>(this);
        else if (id == IID_IKeyboardListener && (kinds & Keyboard))
            *out = static_cast<IKeyboardListener*>(this);
        else if (id == IID_IScrollListener && (kinds & Scroll))
            *out = static_cast<IScrollListener*>(this);
        else if (id == IID_IWindowListener && (kinds & Window))
            *out = static_cast<IWindowListener*>(this);
        // The pointer was cleared at the start, so an unknown identifier and a kind that is
        // switched off both end in null and false. No reference is added for the caller.
        return *out != nullptr;
    }
    bool HandleEvent(IEvent* event) override
    {
        // Counted before the dispatch, so the number also grows for a null event or one whose
        // interface this spy refuses.
        ++handled;
        return event ? event->Dispatch(static_cast<IQueryGuid*>(static_cast<ICommandListener*>(this))) : false;
    }

    bool OnCommandQuery(void* payload) override
    {
        // The address differs from run to run and is kept out of the journal; tests compare this
        // field instead.
        lastPayload = payload;
        return note("OnCommandQuery");
    }
    bool OnCommand(UINT id, int code) override { return note("OnCommand", id, code); }
    bool OnLButtonDown(UINT f, int x, int y) override { return note("OnLButtonDown", f, x, y); }
    bool OnLButtonUp(UINT f, int x, int y) override { return note("OnLButtonUp", f, x, y); }
    bool OnLButtonDblClk(UINT f, int x, int y) override { return note("OnLButtonDblClk", f, x, y); }
    bool OnRButtonDown(UINT f, int x, int y) override { return note("OnRButtonDown", f, x, y); }
    bool OnRButtonUp(UINT f, int x, int y) override { return note("OnRButtonUp", f, x, y); }
    bool OnRButtonDblClk(UINT f, int x, int y) override { return note("OnRButtonDblClk", f, x, y); }
    bool OnMouseMove(UINT f, int x, int y) override { return note("OnMouseMove", f, x, y); }
    bool OnSetCursor(HWND w, UINT hit, UINT msg) override
    {
        // The handle is written as a number, by way of an integer as wide as a pointer so that no
        // bits are lost. A test can thus pass a small made-up handle and find it in the line.
        return note("OnSetCursor", static_cast<long long>(reinterpret_cast<ULONG_PTR>(w)), hit, msg);
    }
    bool OnKeyDown(UINT k, UINT r, UINT f) override { return note("OnKeyDown", k, r, f); }
    bool OnKeyUp(UINT k, UINT r, UINT f) override { return note("OnKeyUp", k, r, f); }
    bool OnChar(UINT k, UINT r, UINT f) override { return note("OnChar", k, r, f); }
    bool OnDeadChar(UINT k, UINT r, UINT f) override { return note("OnDeadChar", k, r, f); }
    bool OnSysKeyDown(UINT k, UINT r, UINT f) override { return note("OnSysKeyDown", k, r, f); }
    bool OnSysKeyUp(UINT k, UINT r, UINT f) override { return note("OnSysKeyUp", k, r, f); }
    bool OnSysChar(UINT k, UINT r, UINT f) override { return note("OnSysChar", k, r, f); }
    bool OnSysDeadChar(UINT k, UINT r, UINT f) override { return note("OnSysDeadChar", k, r, f); }
    bool OnHScroll(UINT q, UINT p, HWND b) override
    {
        return note("OnHScroll", q, p, static_cast<long long>(reinterpret_cast<ULONG_PTR>(b)));
    }
    bool OnVScroll(UINT q, UINT p, HWND b) override
    {
        return note("OnVScroll", q, p, static_cast<long long>(reinterpret_cast<ULONG_PTR>(b)));
    }
    bool OnCreate(LPCREATESTRUCT cs) override
    {
        // Only the pointer is kept, so its contents may be read only as long as the sender's
        // structure exists.
        lastCreate = cs;
        return note("OnCreate");
    }
    bool OnDestroy() override { return note("OnDestroy"); }
    bool OnSize(UINT type, int cx, int cy) override { return note("OnSize", type, cx, cy); }
    bool OnEraseBkgnd(HDC dc) override
    {
        lastDC = dc;
        return note("OnEraseBkgnd");
    }
    bool OnPaint(HDC dc) override
    {
        lastDC = dc;
        // Runs before the journal line, unlike onCall, so anything this hook writes to the journal
        // comes ahead of OnPaint.
        if (onPaint)
            onPaint(dc);
        return note("OnPaint");
    }
    bool OnTimer(UINT_PTR id) override { return note("OnTimer", static_cast<long long>(id)); }

    std::string name;
    Journal& journal;
    int kinds;
    bool answer;
    int refs = 0;
    int handled = 0;
    void* lastPayload = nullptr;
    LPCREATESTRUCT lastCreate = nullptr;
    HDC lastDC = nullptr;
    std::function<void()> onCall;
    std::function<void(HDC)> onPaint;

private:
    // Common end of all the operations. The line is written first, so calls that the hook sets off
    // appear after it in the journal.
    bool note(const char* what, long long a = 0, long long b = 0, long long c = 0)
    {
        journal.push_back(call(name, what, a, b, c));
        if (onCall) {
            // Assigning to onCall destroys the function stored there; the copy keeps the running
            // one and its captures alive until it returns.
            const auto action = onCall; // the action may replace itself
            action();
        }
        // Read after the hook, so a hook that sets answer changes the result of this very call.
        return answer;
    }
};

// A controller whose command part writes into the journal and answers `answer`.
template <class View>
class JournalController : public MvcController<MvcModel, View>, public CCommandAdapter {
public:
    // Static members let a test set up the controller without having the object at hand. All
    // controllers of the same View share them and they keep their values from test to test, so a
    // test must reset what it set, above all this pointer before its journal goes away.
    static inline Journal* journal = nullptr;
    static inline bool answer = false;
    // Goes up and down with the constructor and destructor, which shows whether a controller was
    // created and destroyed as expected.
    static inline int alive = 0;
    static inline std::function<void(UINT)> onCommand;

    JournalController() { ++alive; }
    ~JournalController() override { --alive; }

    bool OnCommand(UINT id, int code) override
    {
        // Without a journal the command is not recorded, but the hook still runs and the answer is
        // still given.
        if (journal)
            journal->push_back(call("controller", "OnCommand", id, code));
        if (onCommand)
            onCommand(id);
        return answer;
    }
};

using PlainController = JournalController<MvcVisualComponent>;

// A viewport without a window that writes its notifications into the journal.
class TestViewport : public MvcViewport<MvcVisualComponent, MvcModel, PlainController> {
public:
    explicit TestViewport(Journal& journal, std::string name = "viewport") : journal(journal), name(std::move(name)) {}
    void OnUpdate(ISubject*, IMessage* message) override
    {
        // A message that is not a command is written with type 0. A command of type 5 gives
        // viewport:OnUpdate(5,0,0) under the default name.
        auto* command = queryGuid<MvcCommand>(message, IID_MvcCommand);
        journal.push_back(call(name, "OnUpdate", command ? command->GetTypeID() : 0));
    }
    Journal& journal;
    std::string name;
};

// Logical coordinates as an extension template gives them; the conversions prepare a context
// of their own the way the viewport does (the arithmetic ones are not exercised by the core).
template <class Base>
class WithLogCoordinates : public Base, public ILogCoordinates {
public:
    using Base::Base;
    using Base::PointsDPtoLPByDC;
    using Base::PointsLPtoDPByDC;
    using Base::RectDPtoLPByDC;
    using Base::RectLPtoDPByDC;
    using Base::SizeDPtoLPByDC;
    using Base::SizeLPtoDPByDC;

    bool QueryGuid(const GUID& id, void** out) override
    {
        // The base goes first and has to leave null behind when it declines, because the last line
        // judges success by the pointer alone.
        if (Base::QueryGuid(id, out))
            return true;
        if (id == IID_ILogCoordinates)
            *out = static_cast<ILogCoordinates*>(this);
        return *out != nullptr;
    }
    // One override serves both the base and the added interface. The fixed answer means that
    // references do not decide how long the object lives.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    void GetWindowOrg(POINT* p) override { *p = logOrigin; }
    // The same field also serves as the document size, so the whole document always counts as
    // visible.
    void GetVisibleSize(SIZE* s) override { *s = logExtent; }
    void GetDocumentOrigin(POINT* p) override { *p = {0, 0}; }
    void GetDocumentSize(SIZE* s) override { *s = logExtent; }
    int GetMapMode() override { return mapMode; }
    void GetViewportExt(SIZE* s) override { *s = viewportExt; }
    void GetWindowExt(SIZE* s) override { *s = windowExt; }
    int GetYDirection() override { return 1; }
    // The conversions without a device context leave their argument as it is.
    void SizeLPtoDP(SIZE*) override {}
    void RectLPtoDP(RECT*) override {}
    void PointsLPtoDP(POINT*, int) override {}
    void SizeDPtoLP(SIZE*) override {}
    void RectDPtoLP(RECT*) override {}
    void PointsDPtoLP(POINT*, int) override {}
    // Both the viewport's conversions and the face's slots end in the viewport's.
    void SizeLPtoDPByDC(SIZE* s) override { Base::SizeLPtoDPByDC(s); }
    // The Base:: prefix is essential: an unqualified call would come back to this override and
    // recurse without end.
    void RectLPtoDPByDC(RECT* r) override { Base::RectLPtoDPByDC(r); }
    void PointsLPtoDPByDC(POINT* p, int n) override { Base::PointsLPtoDPByDC(p, n); }
    void SizeDPtoLPByDC(SIZE* s) override { Base::SizeDPtoLPByDC(s); }
    void RectDPtoLPByDC(RECT* r) override { Base::RectDPtoLPByDC(r); }
    void PointsDPtoLPByDC(POINT* p, int n) override { Base::PointsDPtoLPByDC(p, n); }

    POINT logOrigin{0, 0};
    SIZE logExtent{100, 100};
    int mapMode = MM_TEXT;
    // Equal extents give a scale of one to one. Windows ignores both extents under MM_TEXT, so a
    // test that wants scaling must change mapMode too.
    SIZE viewportExt{1, 1};
    SIZE windowExt{1, 1};
};

// A zoom by two factors in percent.
template <class Base>
class WithZoom : public Base, public IZoom {
public:
    using Base::Base;

    bool QueryGuid(const GUID& id, void** out) override
    {
        if (Base::QueryGuid(id, out))
            return true;
        // Reached only after the base has declined, and again relies on the base having cleared
        // the pointer.
        if (id == IID_IZoom)
            *out = static_cast<IZoom*>(this);
        return *out != nullptr;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }

    void SetZoomPercent(SIZE*, int px, int py) override
    {
        // Stored unchecked; ApplyZoom deals with values that would shrink an extent to nothing.
        percentX = px;
        percentY = py;
    }
    void GetZoomPercent(POINT* p) override { *p = {percentX, percentY}; }
    void ZoomInBy(SIZE*, int, int) override {}
    void ZoomOutBy(SIZE*, int, int) override {}
    void ApplyZoom(SIZE* windowExt, SIZE*) override
    {
        // Multiplies before dividing to keep the fraction: 3 at 50 percent is 150 / 100 = 1. An
        // extent of 1 at 50 percent would become 0 and is raised to 1, since a zero extent cannot
        // serve as a scale.
        windowExt->cx = std::max<LONG>(1, windowExt->cx * percentX / 100);
        windowExt->cy = std::max<LONG>(1, windowExt->cy * percentY / 100);
    }

    int percentX = 100;
    int percentY = 100;
};

// The test chooses the type number, which then turns up in the viewport's journal line.
class TestCommand : public MvcCommand {
public:
    explicit TestCommand(unsigned type) : type(type) {}
    unsigned GetTypeID() const override { return type; }
    void Sprint(std::wstring& out) override { out = L"test"; }
    unsigned type;
};

} // namespace mvc::test
