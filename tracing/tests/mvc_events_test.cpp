// Events made from window messages: which event each message becomes, what it carries, and the
// listener operation it calls.
#include "tracing/mvc/eventfactory.h"
#include "tracing/tests/mvc_testkit.h"

#include <gtest/gtest.h>

#include <memory>

using namespace mvc;
using mvc::test::Journal;
using mvc::test::Spy;

namespace {

// Events are reference counted, so the smart pointer gives back its one reference instead of
// deleting the object, which may still be held elsewhere.
struct EventReleaser {
    void operator()(IEvent* e) const
    {
        if (e)
            e->Release();
    }
};
using EventPtr = std::unique_ptr<IEvent, EventReleaser>;

// The event comes from the factory with a count of one, and the returned pointer takes over that
// reference. It is null when the factory makes no event for the message. The factory is static, so
// calls share one instance.
EventPtr make(UINT msg, WPARAM w = 0, LPARAM l = 0)
{
    static CEventFactory factory;
    return EventPtr(factory.CreateEvent(msg, w, l));
}

// Gives a borrowed pointer to the interface, or null when the event does not answer the id. Tests
// do not release it, so it must not be used after the EventPtr is gone.
template <class I>
I* as(const EventPtr& e, const GUID& id)
{
    return queryGuid<I>(e.get(), id);
}

// The one interface among the event interfaces that the event answers besides IEvent and
// IWinEvent (null GUID when none).
const GUID* ownInterface(IEvent* e)
{
    static const GUID* const all[] = {&IID_IMouseEvent,         &IID_IMouseSetCursorEvent, &IID_IKeyboardEvent,
                                      &IID_IScrollEvent,        &IID_ICommandEvent,        &IID_IWindowCreateEvent,
                                      &IID_IWindowSizeEvent,    &IID_IWindowPaintEvent,    &IID_IWindowEraseBkgndEvent,
                                      &IID_IWindowTimerEvent,   &IID_ICommandQueryEvent};
    const GUID* found = nullptr;
    for (const GUID* id : all) {
        void* p = nullptr;
        if (e->QueryGuid(*id, &p)) {
            // The loop does not stop at the first match: an event that answered both the mouse and
            // the keyboard id would arrive here a second time with found already set, and fail.
            EXPECT_EQ(found, nullptr) << "an event answers two own interfaces";
            // The interface pointer must have the same address as the IEvent pointer it was asked
            // from.
            EXPECT_EQ(p, static_cast<void*>(e));
            found = id;
        }
    }
    return found;
}

TEST(MvcEvents, EachKnownMessageBecomesItsEventAndOthersNone)
{
    struct Case {
        UINT msg;
        const GUID* own; // null: a window event without an own interface (destroy)
    };
    const Case cases[] = {
        {WM_CREATE, &IID_IWindowCreateEvent},   {WM_DESTROY, nullptr},
        {WM_SIZE, &IID_IWindowSizeEvent},       {WM_PAINT, &IID_IWindowPaintEvent},
        {WM_ERASEBKGND, &IID_IWindowEraseBkgndEvent}, {WM_SETCURSOR, &IID_IMouseSetCursorEvent},
        {WM_KEYDOWN, &IID_IKeyboardEvent},      {WM_KEYUP, &IID_IKeyboardEvent},
        {WM_CHAR, &IID_IKeyboardEvent},         {WM_DEADCHAR, &IID_IKeyboardEvent},
        {WM_SYSKEYDOWN, &IID_IKeyboardEvent},   {WM_SYSKEYUP, &IID_IKeyboardEvent},
        {WM_SYSCHAR, &IID_IKeyboardEvent},      {WM_SYSDEADCHAR, &IID_IKeyboardEvent},
        {WM_COMMAND, &IID_ICommandEvent},       {WM_TIMER, &IID_IWindowTimerEvent},
        {WM_HSCROLL, &IID_IScrollEvent},        {WM_VSCROLL, &IID_IScrollEvent},
        {WM_MOUSEMOVE, &IID_IMouseEvent},       {WM_LBUTTONDOWN, &IID_IMouseEvent},
        {WM_LBUTTONUP, &IID_IMouseEvent},       {WM_LBUTTONDBLCLK, &IID_IMouseEvent},
        {WM_RBUTTONDOWN, &IID_IMouseEvent},     {WM_RBUTTONUP, &IID_IMouseEvent},
        {WM_RBUTTONDBLCLK, &IID_IMouseEvent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.msg);
        // The parameters are arbitrary nonzero values; this test checks the kind of event and the
        // message number, not how the parameters are read.
        EventPtr e = make(c.msg, 0x11, 0x22);
        ASSERT_TRUE(e);
        auto* win = as<IWinEvent>(e, IID_IWinEvent);
        ASSERT_NE(win, nullptr);
        EXPECT_EQ(as<IEvent>(e, IID_IEvent), e.get());
        EXPECT_EQ(win->GetMsg(), c.msg);
        // A new event has the result 0 until a handler sets another.
        EXPECT_EQ(win->GetResult(), 0);
        const GUID* own = ownInterface(e.get());
        // The own pointer is tested before it is dereferenced, so an event without an own
        // interface fails the expectation instead of crashing the test.
        if (c.own)
            EXPECT_TRUE(own && *own == *c.own);
        else
            EXPECT_EQ(own, nullptr);
        // Events answer neither identity nor counting by those names.
        EXPECT_EQ(as<IQueryGuid>(e, IID_IQueryGuid), nullptr);
        EXPECT_EQ(as<IRefCount>(e, IID_IRefCount), nullptr);
    }
    // For these messages the factory returns null, which makes the EventPtr test false.
    for (UINT msg : {WM_NULL, WM_MOVE, WM_CLOSE, WM_NOTIFY, WM_NCCREATE, WM_MOUSEACTIVATE, 519u, WM_USER})
        EXPECT_FALSE(make(msg, 1, 2)) << msg;
}

TEST(MvcEvents, ParametersAreKeptAsTheMessageCarriedThemExceptDestroyAndCommand)
{
    // The low half of the second parameter is the width and the high half the height, so
    // MAKELPARAM(640, 480) reads back as 640 by 480.
    EventPtr size = make(WM_SIZE, 2, MAKELPARAM(640, 480));
    auto* s = as<IWindowSizeEvent>(size, IID_IWindowSizeEvent);
    EXPECT_EQ(s->GetWParam(), 2u);
    EXPECT_EQ(s->GetSizeType(), 2u);
    EXPECT_EQ(s->GetWidth(), 640);
    EXPECT_EQ(s->GetHeight(), 480);
    // The setters replace the stored values and the getters then return them, so a handler can
    // change what later handlers see.
    s->SetWParam(7);
    s->SetLParam(9);
    s->SetResult(-3);
    EXPECT_EQ(s->GetWParam(), 7u);
    EXPECT_EQ(s->GetLParam(), 9);
    EXPECT_EQ(s->GetResult(), -3);

    // A destroy event drops the 5 and 6 it was made with, and its setters have no effect: both
    // parameters and the result stay 0.
    EventPtr destroy = make(WM_DESTROY, 5, 6);
    auto* d = as<IWinEvent>(destroy, IID_IWinEvent);
    EXPECT_EQ(d->GetMsg(), 2u);
    EXPECT_EQ(d->GetWParam(), 0u);
    EXPECT_EQ(d->GetLParam(), 0);
    d->SetWParam(1);
    d->SetLParam(1);
    d->SetResult(1);
    EXPECT_EQ(d->GetWParam(), 0u);
    EXPECT_EQ(d->GetLParam(), 0);
    EXPECT_EQ(d->GetResult(), 0);

    // A command keeps its id and code whatever control window it came from.
    const HWND control = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x1234));
    // The control handle passed in the second parameter does not reach the event; the parameter
    // and GetControl() are both empty. The id and notify code come from the two halves of the
    // first parameter.
    EventPtr command = make(WM_COMMAND, MAKEWPARAM(40064, 0), reinterpret_cast<LPARAM>(control));
    auto* c = as<ICommandEvent>(command, IID_ICommandEvent);
    EXPECT_EQ(c->GetWParam(), 40064u);
    EXPECT_EQ(c->GetLParam(), 0);
    EXPECT_EQ(c->GetCommandId(), 40064u);
    EXPECT_EQ(c->GetNotifyCode(), 0);
    EXPECT_EQ(c->GetControl(), nullptr);
    // Bits above the low 32 of a wide first parameter are dropped with the rebuild.
    EventPtr wide = make(WM_COMMAND, (WPARAM(1) << 40) | MAKEWPARAM(7, 0xFFFF), 0);
    auto* cw = as<ICommandEvent>(wide, IID_ICommandEvent);
    EXPECT_EQ(cw->GetWParam(), MAKEWPARAM(7, 0xFFFF));
    // The notify code is read as a signed 16-bit number, so 0xFFFF in the high half gives -1,
    // while the id in the low half stays 7.
    EXPECT_EQ(cw->GetNotifyCode(), -1);
    // The id and the code are written into separate halves of the first parameter, so setting one
    // keeps the other. A control can still be set afterwards, though none is taken over at
    // creation.
    cw->SetCommandId(57634);
    cw->SetNotifyCode(2);
    cw->SetControl(control);
    EXPECT_EQ(cw->GetWParam(), MAKEWPARAM(57634, 2));
    EXPECT_EQ(cw->GetControl(), control);
}

TEST(MvcEvents, AccessorsTakeTheirBitsFromTheParameters)
{
    // Mouse: x low, y high, both unsigned.
    EventPtr move = make(WM_MOUSEMOVE, 0x0009, MAKELPARAM(10, 20));
    auto* m = as<IMouseEvent>(move, IID_IMouseEvent);
    EXPECT_EQ(m->GetPoint().x, 10);
    EXPECT_EQ(m->GetPoint().y, 20);
    // TestKeyFlags is true when at least one of the asked bits is set. With flags 0x0009, asking
    // for 0x0005 shares bit 0x0001 and succeeds, while 0x0006 shares none and fails.
    EXPECT_TRUE(m->TestKeyFlags(0x0008));
    EXPECT_TRUE(m->TestKeyFlags(0x0001 | 0x0004));
    EXPECT_FALSE(m->TestKeyFlags(0x0002 | 0x0004));
    m->SetPoint({300, 7});
    EXPECT_EQ(m->GetLParam(), MAKELPARAM(300, 7));
    // Coordinates with the top bit set stay positive: 0xFFFF is 65535 and not -1, and 0x8000 is
    // 32768.
    EventPtr far = make(WM_LBUTTONDOWN, 0, MAKELPARAM(0xFFFF, 0x8000));
    EXPECT_EQ(as<IMouseEvent>(far, IID_IMouseEvent)->GetPoint().x, 65535);
    EXPECT_EQ(as<IMouseEvent>(far, IID_IMouseEvent)->GetPoint().y, 32768);

    const HWND under = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x77));
    // The window is in the first parameter; the second holds the hit test code in its low half and
    // the mouse message in its high half.
    EventPtr cursor = make(WM_SETCURSOR, reinterpret_cast<WPARAM>(under), MAKELPARAM(1, WM_MOUSEMOVE));
    auto* sc = as<IMouseSetCursorEvent>(cursor, IID_IMouseSetCursorEvent);
    EXPECT_EQ(sc->GetCursorWindow(), under);
    EXPECT_EQ(sc->GetHitTest(), 1u);
    EXPECT_EQ(sc->GetMouseMsg(), WM_MOUSEMOVE);

    // Key: repeat 3, scan code 0x1E, extended, context, previous state and transition set.
    const LPARAM keyBits = static_cast<LPARAM>(0xE1000000u | (0x1Eu << 16) | 3u);
    EventPtr key = make(WM_SYSKEYUP, 'A', keyBits);
    auto* k = as<IKeyboardEvent>(key, IID_IKeyboardEvent);
    EXPECT_EQ(k->GetKeyCode(), UINT('A'));
    EXPECT_EQ(k->GetRepeatCount(), 3u);
    EXPECT_EQ(k->GetKeyFlags(), 0xE11Eu);
    EXPECT_EQ(k->GetScanCode(), 0x1Eu);
    EXPECT_TRUE(k->IsExtendedKey());
    EXPECT_TRUE(k->GetContextFlag());
    EXPECT_TRUE(k->GetPreviousState());
    EXPECT_TRUE(k->GetTransitionState());
    // A second parameter of 1 is a repeat count with the four flag bits clear, so the accessors
    // are seen to answer false as well.
    EventPtr plainKey = make(WM_KEYDOWN, 'B', 1);
    auto* pk = as<IKeyboardEvent>(plainKey, IID_IKeyboardEvent);
    EXPECT_FALSE(pk->IsExtendedKey() || pk->GetContextFlag() || pk->GetPreviousState() || pk->GetTransitionState());

    const HWND bar = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x99));
    // The accessor reads the position as signed, so 0xFFFE is -2. The listener is given the same
    // bits unsigned, as the dispatch test below shows with 65534.
    EventPtr scroll = make(WM_VSCROLL, MAKEWPARAM(5, 0xFFFE), reinterpret_cast<LPARAM>(bar));
    auto* sv = as<IScrollEvent>(scroll, IID_IScrollEvent);
    EXPECT_EQ(sv->GetRequest(), 5u);
    EXPECT_EQ(sv->GetPosition(), -2);
    EXPECT_EQ(sv->GetScrollBar(), bar);

    CREATESTRUCTA cs{};
    EventPtr create = make(WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs));
    EXPECT_EQ(as<IWindowCreateEvent>(create, IID_IWindowCreateEvent)->GetCreateStruct(), &cs);

    int context = 0;
    // The address of a local serves as a device context value. It is compared but not drawn with,
    // just as the window handles here do not belong to real windows.
    const HDC dc = reinterpret_cast<HDC>(&context);
    EventPtr paint = make(WM_PAINT, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(as<IWindowPaintEvent>(paint, IID_IWindowPaintEvent)->GetDC(), dc);
    EventPtr erase = make(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
    EXPECT_EQ(as<IWindowEraseBkgndEvent>(erase, IID_IWindowEraseBkgndEvent)->GetDC(), dc);

    EventPtr timer = make(WM_TIMER, 1237, 0);
    EXPECT_EQ(as<IWindowTimerEvent>(timer, IID_IWindowTimerEvent)->GetTimerId(), 1237u);
}

// Sends one message of each handled kind through a listener that takes them all, and compares the
// journal text: the name of the spy, the operation and three numbers.
TEST(MvcEvents, DispatchCallsTheOperationOfTheMessage)
{
    Journal journal;
    Spy spy("s", journal, Spy::All, true);
    const HWND window = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x42));
    CREATESTRUCTA cs{};
    int context = 0;
    const HDC dc = reinterpret_cast<HDC>(&context);
    struct Case {
        UINT msg;
        WPARAM w;
        LPARAM l;
        std::string expected;
    };
    // The expected numbers are decimal forms of the parameters: window 0x42 is 66, WM_MOUSEMOVE is
    // 512, and key flags 0xC01E are 49182. Operations that carry a pointer, such as create, paint
    // and erase, are written with zeros, and their pointers are checked after the loop.
    const Case cases[] = {
        {WM_LBUTTONDOWN, 1, MAKELPARAM(10, 20), "s:OnLButtonDown(1,10,20)"},
        {WM_LBUTTONUP, 0, MAKELPARAM(11, 21), "s:OnLButtonUp(0,11,21)"},
        {WM_LBUTTONDBLCLK, 0, MAKELPARAM(12, 22), "s:OnLButtonDblClk(0,12,22)"},
        {WM_RBUTTONDOWN, 2, MAKELPARAM(13, 23), "s:OnRButtonDown(2,13,23)"},
        {WM_RBUTTONUP, 0, MAKELPARAM(14, 24), "s:OnRButtonUp(0,14,24)"},
        {WM_RBUTTONDBLCLK, 0, MAKELPARAM(15, 25), "s:OnRButtonDblClk(0,15,25)"},
        {WM_MOUSEMOVE, 0, MAKELPARAM(0xFFFF, 1), "s:OnMouseMove(0,65535,1)"},
        {WM_SETCURSOR, reinterpret_cast<WPARAM>(window), MAKELPARAM(1, WM_MOUSEMOVE), "s:OnSetCursor(66,1,512)"},
        {WM_KEYDOWN, 'A', MAKELPARAM(1, 0x1E), "s:OnKeyDown(65,1,30)"},
        {WM_KEYUP, 'A', MAKELPARAM(1, 0xC01E), "s:OnKeyUp(65,1,49182)"},
        {WM_CHAR, 'a', MAKELPARAM(2, 0), "s:OnChar(97,2,0)"},
        {WM_DEADCHAR, '^', MAKELPARAM(1, 0), "s:OnDeadChar(94,1,0)"},
        {WM_SYSKEYDOWN, 'F', MAKELPARAM(1, 0x2000), "s:OnSysKeyDown(70,1,8192)"},
        {WM_SYSKEYUP, 'F', MAKELPARAM(1, 0xE000), "s:OnSysKeyUp(70,1,57344)"},
        {WM_SYSCHAR, 'f', MAKELPARAM(1, 0), "s:OnSysChar(102,1,0)"},
        {WM_SYSDEADCHAR, '`', MAKELPARAM(1, 0), "s:OnSysDeadChar(96,1,0)"},
        {WM_HSCROLL, MAKEWPARAM(4, 0xFFFE), 0, "s:OnHScroll(4,65534,0)"},
        {WM_VSCROLL, MAKEWPARAM(5, 3), reinterpret_cast<LPARAM>(window), "s:OnVScroll(5,3,66)"},
        {WM_COMMAND, MAKEWPARAM(40064, 0), 0, "s:OnCommand(40064,0,0)"},
        {WM_COMMAND, MAKEWPARAM(7, 0xFFFF), 0, "s:OnCommand(7,-1,0)"},
        {WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs), "s:OnCreate(0,0,0)"},
        {WM_DESTROY, 0, 0, "s:OnDestroy(0,0,0)"},
        {WM_SIZE, 1, MAKELPARAM(30, 40), "s:OnSize(1,30,40)"},
        {WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0, "s:OnEraseBkgnd(0,0,0)"},
        {WM_PAINT, reinterpret_cast<WPARAM>(dc), 0, "s:OnPaint(0,0,0)"},
        {WM_TIMER, 1237, 0, "s:OnTimer(1237,0,0)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The journal is emptied first, so the comparison below also fails when an event calls a
        // second operation.
        journal.clear();
        EventPtr e = make(c.msg, c.w, c.l);
        ASSERT_TRUE(e);
        EXPECT_TRUE(spy.HandleEvent(e.get()));
        EXPECT_EQ(journal, Journal{c.expected});
    }
    EXPECT_EQ(spy.lastCreate, &cs);
    EXPECT_EQ(spy.lastDC, dc);
    // A reference taken on the listener during a dispatch has been given back by now.
    EXPECT_EQ(spy.refs, 0);
}

TEST(MvcEvents, DispatchAnswersFalseWithoutTheInterfaceOrListener)
{
    Journal journal;
    // This spy answers as a command listener alone, so timer, mouse, key, scroll, cursor and
    // destroy events find no interface to call. They answer false and leave the journal empty.
    Spy commandOnly("c", journal, Spy::Command, true);
    for (UINT msg : {WM_TIMER, WM_MOUSEMOVE, WM_KEYDOWN, WM_HSCROLL, WM_SETCURSOR, WM_DESTROY}) {
        EventPtr e = make(msg, 1, 1);
        EXPECT_FALSE(commandOnly.HandleEvent(e.get())) << msg;
        EXPECT_FALSE(e->Dispatch(nullptr)) << msg;
    }
    EXPECT_TRUE(journal.empty());
    EXPECT_FALSE(commandOnly.HandleEvent(nullptr));

    // The listener's answer is the dispatch result.
    Spy refusing("r", journal, Spy::All, false);
    EventPtr e = make(WM_TIMER, 1, 0);
    EXPECT_FALSE(refusing.HandleEvent(e.get()));
    EXPECT_EQ(journal, Journal{"r:OnTimer(1,0,0)"});
}

// Window and command events hold the listener while they call it; the others do not.
TEST(MvcEvents, WindowAndCommandEventsHoldTheListenerDuringTheCall)
{
    Journal journal;
    Spy spy("s", journal);
    // The start value of -1 cannot be a count, so a first event that did not reach the listener
    // would fail the comparison.
    int seenDuringCall = -1;
    // The count is copied while the operation runs, because it is back at 0 once HandleEvent
    // returns.
    spy.onCall = [&] { seenDuringCall = spy.refs; };
    const struct {
        UINT msg;
        int refs;
    } cases[] = {{WM_COMMAND, 1}, {WM_TIMER, 1}, {WM_SIZE, 1}, {WM_CREATE, 1}, {WM_DESTROY, 1},
                 {WM_PAINT, 1},   {WM_ERASEBKGND, 1}, {WM_MOUSEMOVE, 0}, {WM_KEYDOWN, 0}, {WM_VSCROLL, 0},
                 {WM_SETCURSOR, 0}};
    for (const auto& c : cases) {
        EventPtr e = make(c.msg, 0, 0);
        spy.HandleEvent(e.get());
        EXPECT_EQ(seenDuringCall, c.refs) << c.msg;
        EXPECT_EQ(spy.refs, 0) << c.msg;
    }
    CEventFactory factory;
    // A command query also holds the listener during the call, even when its payload is null.
    EventPtr query(factory.CreateCommandQueryEvent(nullptr));
    spy.HandleEvent(query.get());
    EXPECT_EQ(seenDuringCall, 1);
    EXPECT_EQ(spy.refs, 0);
}

TEST(MvcEvents, CommandAndQueryEventsFromTheFactory)
{
    CEventFactory factory;
    // The factory packs id and code as a window message would, with the id in the low half and the
    // code in the high half, so GetWParam() equals MAKEWPARAM(57642, 1).
    EventPtr command(factory.CreateCommandEvent(57642, 1));
    auto* c = as<ICommandEvent>(command, IID_ICommandEvent);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->GetMsg(), WM_COMMAND);
    EXPECT_EQ(c->GetWParam(), MAKEWPARAM(57642, 1));
    EXPECT_EQ(c->GetLParam(), 0);

    int payload = 5;
    EventPtr query(factory.CreateCommandQueryEvent(&payload));
    auto* q = as<ICommandQueryEvent>(query, IID_ICommandQueryEvent);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(as<IEvent>(query, IID_IEvent), query.get());
    // A query is an event but not a window event: it has no message number or parameters, just the
    // payload pointer, which it hands on unchanged.
    EXPECT_EQ(as<IWinEvent>(query, IID_IWinEvent), nullptr);
    EXPECT_EQ(q->GetPayload(), &payload);

    Journal journal;
    // Queries go to the command listener, so a spy limited to commands receives them.
    Spy spy("s", journal, Spy::Command, true);
    EXPECT_TRUE(spy.HandleEvent(query.get()));
    EXPECT_EQ(spy.lastPayload, &payload);
    // The payload is read at dispatch time, so the same event sent again passes on the new null
    // pointer.
    q->SetPayload(nullptr);
    spy.HandleEvent(query.get());
    EXPECT_EQ(spy.lastPayload, nullptr);
    EXPECT_EQ(journal, (Journal{"s:OnCommandQuery(0,0,0)", "s:OnCommandQuery(0,0,0)"}));
}

TEST(MvcEvents, FactoryHooksFilterMessagesAndCommands)
{
    class OnlyTimers : public CEventFactory {
    public:
        bool AcceptMessage(UINT msg, WPARAM, LPARAM) override { return msg == WM_TIMER; }
        bool AcceptCommand(UINT id, int) override { return id == 1; }
    } factory;
    // AcceptCommand would allow id 1, but AcceptMessage refuses WM_COMMAND, and so no event is
    // made from the message.
    EXPECT_EQ(factory.CreateEvent(WM_COMMAND, 1, 0), nullptr);
    EXPECT_EQ(factory.CreateEvent(WM_SIZE, 0, 0), nullptr);
    EventPtr timer(factory.CreateEvent(WM_TIMER, 3, 0));
    EXPECT_TRUE(timer);
    EXPECT_EQ(factory.CreateCommandEvent(2, 0), nullptr);
    // The same id succeeds when the command event is requested directly, although AcceptMessage
    // refuses WM_COMMAND. CreateCommandEvent therefore follows AcceptCommand alone.
    EventPtr one(factory.CreateCommandEvent(1, 0));
    EXPECT_TRUE(one);
}

TEST(MvcEvents, CountingFreesTheEventAtZero)
{
    // The destructor adds to a counter outside the object, so the test can see the deletion
    // without touching freed memory.
    struct Watched : CWindowTimerEvent {
        explicit Watched(int& gone) : CWindowTimerEvent(WM_TIMER, 1, 0), gone(gone) {}
        ~Watched() override { ++gone; }
        int& gone;
    };
    int gone = 0;
    // The event must be on the heap because the last Release deletes it. It starts with a count of
    // 1, so AddRef gives 2, the first Release gives 1 and the second gives 0; after that e must
    // not be used.
    auto* e = new Watched(gone);
    EXPECT_EQ(e->AddRef(), 2u);
    EXPECT_EQ(e->Release(), 1u);
    EXPECT_EQ(gone, 0);
    EXPECT_EQ(e->Release(), 0u);
    EXPECT_EQ(gone, 1);
}

TEST(MvcListeners, CommandAdapterHandlesNothingAndIsNotCounted)
{
    CCommandAdapter adapter;
    // The adapter answers 1 to both calls and does not delete itself, so it can live on the stack
    // or as a member of its owner.
    EXPECT_EQ(adapter.AddRef(), 1u);
    EXPECT_EQ(adapter.Release(), 1u);
    void* p = nullptr;
    EXPECT_TRUE(adapter.QueryGuid(IID_ICommandListener, &p));
    EXPECT_EQ(p, static_cast<ICommandListener*>(&adapter));
    // The general listener id and the command listener id lead to the same pointer.
    EXPECT_TRUE(adapter.QueryGuid(IID_IEventListener, &p));
    EXPECT_EQ(p, static_cast<ICommandListener*>(&adapter));
    // A refused id also clears the output. p still held the adapter from the query above, so the
    // null check shows that it was overwritten.
    EXPECT_FALSE(adapter.QueryGuid(IID_IMouseListener, &p));
    EXPECT_EQ(p, nullptr);

    EventPtr command = make(WM_COMMAND, 1, 0);
    // The default OnCommand answers false, so the command counts as not handled. The timer event
    // below fails for another reason: the adapter is no window listener.
    EXPECT_FALSE(adapter.HandleEvent(command.get()));
    EventPtr timer = make(WM_TIMER, 1, 0);
    EXPECT_FALSE(adapter.HandleEvent(timer.get()));

    // Overriding OnCommand is enough to handle commands. Id 5 is accepted, and the earlier command
    // with id 1 is still refused.
    class Handles : public CCommandAdapter {
    public:
        bool OnCommand(UINT id, int) override { return id == 5; }
    } handles;
    EventPtr five = make(WM_COMMAND, 5, 0);
    EXPECT_TRUE(handles.HandleEvent(five.get()));
    EXPECT_FALSE(handles.HandleEvent(command.get()));
}

TEST(MvcListeners, IdentifiersAreThoseOfTheFramework)
{
    // One identifier is compared whole and the others by a single field, which is enough to notice
    // a changed or swapped value. Data4[7] is the last byte of the identifier.
    EXPECT_EQ(IID_IEvent, com::guid("{83C0B4B9-BFBD-466B-8082-B9B086E00756}"));
    EXPECT_EQ(IID_IWindowTimerEvent.Data1, 0x3CB65660u);
    EXPECT_EQ(IID_IWindowCreateEvent.Data4[7], 0x59u);
    EXPECT_EQ(IID_IEventListener.Data2, 0x37ADu);
    EXPECT_EQ(IID_IKeyboardListener.Data3, 0x4A42u);
    EXPECT_EQ(IID_IWindowListener.Data4[0], 0x8Du);
    EXPECT_EQ(IID_IEventRouter.Data1, 0x0122C05Eu);
    // Listener interfaces also carry their id as a static member, which must equal the constant of
    // the same name.
    EXPECT_EQ(IKeyboardListener::Iid, IID_IKeyboardListener);
    EXPECT_EQ(IWindowListener::Iid, IID_IWindowListener);
}

} // namespace
