// Framework windows as mailboxes: creation, the order in which a message is seen (view, window,
// controller, viewport listeners, control), closing, coordinate conversions through the window,
// focus, invalidation and painting through a surface, and a window on a thread of its own.
#include "tracing/mvc/surface.h"
#include "tracing/mvc/window.h"
#include "tracing/tests/mvc_testkit.h"

#include "platform/win/threads.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <future>
#include <thread>

using namespace mvc;
using namespace mvc::test;

namespace {

std::string msgText(const char* who, UINT msg) { return std::string(who) + ":" + std::to_string(msg); }

// The control the test views extend: it writes the messages nobody handled into the journal.
class RecordingControl : public CWindow {
public:
    static inline Journal* journal = nullptr;
    static LRESULT CALLBACK ControlWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam)
    {
        if (journal)
            journal->push_back(msgText("control", msg));
        if (msg == WM_USER + 2)
            return 55;
        return DefWindowProcA(hwnd, msg, wParam, lParam);
    }
};

class TestView;
using ViewController = JournalController<TestView>;
using ViewViewport = MvcViewport<MvcVisualComponent, MvcModel, ViewController>;

class TestView : public MvcWindow<TestView, MvcModel, ViewViewport, ViewController, RecordingControl> {
public:
    explicit TestView(Journal& journal) : journal(journal) {}
    static LPCSTR GetWndClassName() { return "MvcTestView"; }

    void OnUpdate(ISubject*, IMessage* message) override
    {
        auto* command = queryGuid<MvcCommand>(message, IID_MvcCommand);
        journal.push_back(call("view", "OnUpdate", command ? command->GetTypeID() : 0));
    }
    void OnInitialUpdate() override { journal.push_back("view:OnInitialUpdate"); }

    // The view's own handlers come first: WM_USER + 1 is consumed here.
    bool ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result,
                              DWORD mapId) override
    {
        if (msg == WM_USER + 1) {
            journal.push_back("view:own");
            result = 77;
            return true;
        }
        return MvcWindow::ProcessWindowMessage(hwnd, msg, wParam, lParam, result, mapId);
    }

    Journal& journal;
};

// A surface that writes what the window asks of it.
class RecordingSurface : public IWindowSurface {
public:
    explicit RecordingSurface(Journal& journal) : journal(journal) {}
    void Invalidate(HWND, const RECT* r, bool erase) override
    {
        char text[96];
        std::snprintf(text, sizeof text, "surface:Invalidate(%d,%d,%d,%d,%d)", int(r->left), int(r->top),
                      int(r->right), int(r->bottom), erase ? 1 : 0);
        journal.push_back(text);
    }
    void Update(HWND) override { journal.push_back("surface:Update"); }
    void SetFocus(HWND hwnd) override
    {
        journal.push_back("surface:SetFocus");
        focus = hwnd;
    }
    CDC* BeginPaint(HWND, RECT*) override { return nullptr; }
    void EndPaint(HWND, CDC*) override {}
    Journal& journal;
    HWND focus = nullptr;
};

void pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

class MvcWindowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        RecordingControl::journal = &journal;
        ViewController::journal = &journal;
        ViewController::answer = false;
        ViewController::onCommand = nullptr;
    }
    void TearDown() override
    {
        RecordingControl::journal = nullptr;
        ViewController::journal = nullptr;
        ViewController::onCommand = nullptr;
        EXPECT_EQ(ViewController::alive, 0);
    }
    Journal journal;
};

TEST_F(MvcWindowTest, CreateRouteAndClose)
{
    MvcModel model;
    Spy spy("spy", journal, Spy::All, false);
    TestView view(journal);
    view.AddListener(spy.listener());

    ASSERT_TRUE(view.Create(&model, nullptr, {10, 20, 110, 70}));
    const HWND hwnd = view.m_hWnd;
    ASSERT_TRUE(IsWindow(hwnd));
    EXPECT_EQ(view.GetHwnd(), hwnd);
    // The controller did not exist yet when the window was created.
    EXPECT_EQ(journal, (Journal{msgText("control", WM_NCCREATE), "spy:OnCreate(0,0,0)", msgText("control", WM_CREATE),
                                "view:OnInitialUpdate"}));
    EXPECT_NE(spy.lastCreate, nullptr);

    RECT bounds{};
    view.GetBounds(&bounds);
    EXPECT_EQ(bounds, (RECT{10, 20, 110, 70}));
    ViewController* controller = view.GetController();
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->GetModel(), &model);
    EXPECT_EQ(controller->GetView(), &view);
    ASSERT_FALSE(controller->Listeners().empty());
    EXPECT_EQ(controller->Listeners().front(), static_cast<ICommandListener*>(controller));
    EXPECT_EQ(queryGuid<IVisualWindow>(&view, IID_IVisualWindow), static_cast<IVisualWindow*>(&view));
    EXPECT_EQ(queryGuid<IEventRouter>(&view, IID_IEventRouter), static_cast<IEventRouter*>(&view));

    // Unhandled: controller, viewport listener, then the control; the answer is the control's.
    journal.clear();
    EXPECT_EQ(SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(40064, 0), 0), 0);
    EXPECT_EQ(journal, (Journal{"controller:OnCommand(40064,0,0)", "spy:OnCommand(40064,0,0)",
                                msgText("control", WM_COMMAND)}));

    // Handled by a listener: the control never sees it and the answer is 0.
    spy.answer = true;
    journal.clear();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 2, 0, 0), 55); // no event: straight to the control
    EXPECT_EQ(SendMessageA(hwnd, WM_TIMER, 1237, 0), 0);
    EXPECT_EQ(journal, (Journal{msgText("control", WM_USER + 2), "spy:OnTimer(1237,0,0)"}));

    // Handled by the controller: the viewport's listeners never see it.
    ViewController::answer = true;
    journal.clear();
    SendMessageA(hwnd, WM_COMMAND, 57634, 0);
    EXPECT_EQ(journal, Journal{"controller:OnCommand(57634,0,0)"});
    ViewController::answer = false;

    // The view's own handler consumes before the framework.
    journal.clear();
    EXPECT_EQ(SendMessageA(hwnd, WM_USER + 1, 0, 0), 77);
    EXPECT_EQ(journal, Journal{"view:own"});

    // Model notifications reach the view.
    journal.clear();
    TestCommand command(4105);
    model.Notify(nullptr, &command);
    EXPECT_EQ(journal, Journal{"view:OnUpdate(4105,0,0)"});

    // Close: the window goes (its destroy event still routed), the controller is deleted and
    // the model taken away.
    journal.clear();
    view.Close();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(view.m_hWnd, nullptr);
    EXPECT_EQ(view.GetController(), nullptr);
    EXPECT_EQ(view.GetModel(), nullptr);
    EXPECT_EQ(ViewController::alive, 0);
    EXPECT_EQ(journal, (Journal{"spy:OnDestroy(0,0,0)", msgText("control", WM_NCDESTROY)}));
    journal.clear();
    model.Notify(nullptr, &command);
    EXPECT_TRUE(journal.empty());

    // The object can host a window again.
    ASSERT_TRUE(view.Create(&model, nullptr, {0, 0, 10, 10}));
    view.Close();
}

TEST_F(MvcWindowTest, MouseActivateFocusesTheWindowWithoutAnEvent)
{
    Spy spy("spy", journal, Spy::All, true);
    TestView view(journal);
    view.AddListener(spy.listener());
    RecordingSurface surface(journal);
    view.SetSurface(&surface);
    ASSERT_TRUE(view.Create(nullptr, nullptr, {0, 0, 10, 10}));
    journal.clear();
    EXPECT_EQ(SendMessageA(view.m_hWnd, WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
    EXPECT_EQ(journal, Journal{"surface:SetFocus"});
    EXPECT_EQ(surface.focus, view.m_hWnd);

    view.SetSurface(nullptr);
    journal.clear();
    EXPECT_EQ(SendMessageA(view.m_hWnd, WM_MOUSEACTIVATE, 0, 0), MA_ACTIVATE);
    EXPECT_TRUE(journal.empty());
    view.Close();
}

TEST_F(MvcWindowTest, OtherMessageMapsAreNotHandled)
{
    Spy spy("spy", journal, Spy::All, true);
    TestView view(journal);
    view.AddListener(spy.listener());
    ASSERT_TRUE(view.Create(nullptr, nullptr, {0, 0, 10, 10}));
    journal.clear();
    LRESULT result = -5;
    EXPECT_FALSE(view.ProcessWindowMessage(view.m_hWnd, WM_TIMER, 1, 0, result, 1));
    EXPECT_EQ(result, -5);
    EXPECT_TRUE(journal.empty());
    // The router map alone routes whatever the map id, leaving the result alone.
    EXPECT_TRUE(view.CEventRouterMap<TestView>::ProcessWindowMessage(view.m_hWnd, WM_TIMER, 1, 0, result, 1));
    EXPECT_EQ(result, -5);
    EXPECT_FALSE(view.CEventRouterMap<TestView>::ProcessWindowMessage(view.m_hWnd, WM_MOUSEACTIVATE, 1, 0, result, 0));
    EXPECT_EQ(journal, Journal{"spy:OnTimer(1,0,0)"});
    view.Close();
}

// A view whose factory makes no timer events.
class NoTimerView : public MvcWindow<NoTimerView, MvcModel, MvcViewport<MvcVisualComponent, MvcModel, PlainController>,
                                     PlainController, RecordingControl> {
public:
    static LPCSTR GetWndClassName() { return "MvcNoTimerView"; }
    void OnUpdate(ISubject*, IMessage*) override {}
    static CEventFactory* GetEventFactory()
    {
        class Factory : public CEventFactory {
        public:
            bool AcceptMessage(UINT msg, WPARAM, LPARAM) override { return msg != WM_TIMER; }
        };
        static Factory factory;
        return &factory;
    }
};

TEST_F(MvcWindowTest, AViewsFactoryDecidesWhichMessagesBecomeEvents)
{
    EXPECT_EQ(TestView::GetEventFactory(), TestView::GetEventFactory());
    EXPECT_NE(static_cast<void*>(TestView::GetEventFactory()), static_cast<void*>(NoTimerView::GetEventFactory()));

    Spy spy("spy", journal, Spy::All, true);
    NoTimerView view;
    view.AddListener(spy.listener());
    ASSERT_TRUE(view.Create(nullptr, nullptr, {0, 0, 10, 10}));
    journal.clear();
    SendMessageA(view.m_hWnd, WM_TIMER, 3, 0);
    SendMessageA(view.m_hWnd, WM_SIZE, 0, MAKELPARAM(4, 5));
    EXPECT_EQ(journal, (Journal{msgText("control", WM_TIMER), "spy:OnSize(0,4,5)"}));
    view.Close();
}

TEST_F(MvcWindowTest, FailedCreationKeepsTheModelAndMakesNoController)
{
    MvcModel model;
    TestView view(journal);
    const HWND bogus = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7FFFF0));
    EXPECT_FALSE(view.Create(&model, bogus, {0, 0, 10, 10}));
    EXPECT_EQ(view.GetModel(), &model);
    EXPECT_EQ(view.GetController(), nullptr);
    EXPECT_EQ(view.m_hWnd, nullptr);

    ASSERT_TRUE(view.Create(&model, nullptr, {0, 0, 10, 10}));
    EXPECT_FALSE(view.Create(&model, nullptr, {0, 0, 10, 10})); // it exists already
    view.Close();
}

TEST_F(MvcWindowTest, ChildWindowsGoWithTheirParent)
{
    Spy spy("child", journal, Spy::Window, false);
    TestView parent(journal);
    TestView child(journal);
    child.AddListener(spy.listener());
    ASSERT_TRUE(parent.Create(nullptr, nullptr, {0, 0, 100, 100}));
    ASSERT_TRUE(child.Create(nullptr, parent.m_hWnd, {5, 5, 50, 50}));
    const HWND childWindow = child.m_hWnd;
    parent.Close();
    EXPECT_FALSE(IsWindow(childWindow));
    EXPECT_EQ(child.m_hWnd, nullptr);
    EXPECT_NE(std::find(journal.begin(), journal.end(), "child:OnDestroy(0,0,0)"), journal.end());
    child.Close(); // the window is gone already: the controller and the model still go
    EXPECT_EQ(child.GetController(), nullptr);
}

TEST_F(MvcWindowTest, AHandlerMayCloseTheViewThatRoutesToIt)
{
    MvcModel model;
    Spy spy("spy", journal, Spy::All, false);
    TestView view(journal);
    view.AddListener(spy.listener());
    ASSERT_TRUE(view.Create(&model, nullptr, {0, 0, 10, 10}));
    const HWND hwnd = view.m_hWnd;
    int aliveInHandler = -1;
    ViewController::onCommand = [&](UINT id) {
        if (id != 40028)
            return;
        view.Close();
        aliveInHandler = ViewController::alive;
    };
    journal.clear();
    SendMessageA(hwnd, WM_COMMAND, 40028, 0);
    EXPECT_EQ(aliveInHandler, 1); // still alive while its own handler runs
    EXPECT_EQ(ViewController::alive, 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(journal, (Journal{"controller:OnCommand(40028,0,0)", "spy:OnDestroy(0,0,0)", msgText("control", WM_DESTROY),
                                msgText("control", WM_NCDESTROY), "spy:OnCommand(40028,0,0)",
                                msgText("control", WM_COMMAND)}));
}

TEST_F(MvcWindowTest, AnObjectDestroyedWithItsWindowAliveTakesTheWindowAlong)
{
    Spy spy("spy", journal, Spy::All, false);
    HWND hwnd = nullptr;
    {
        TestView view(journal);
        view.AddListener(spy.listener());
        ASSERT_TRUE(view.Create(nullptr, nullptr, {0, 0, 10, 10}));
        hwnd = view.m_hWnd;
        journal.clear();
    }
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(ViewController::alive, 0);
    // The object no longer saw its window's last messages.
    EXPECT_TRUE(journal.empty());
    EXPECT_EQ(spy.refs, 0);
}

using LogView = WithLogCoordinates<TestView>;

TEST_F(MvcWindowTest, ConversionsAndInvalidationGoThroughTheWindow)
{
    LogView view(journal);
    RecordingSurface surface(journal);
    view.SetSurface(&surface);
    ASSERT_TRUE(view.Create(nullptr, nullptr, {10, 20, 210, 220}));
    view.mapMode = MM_ANISOTROPIC;
    view.logOrigin = {100, 100};
    view.windowExt = {10, 10};
    view.viewportExt = {20, -20};

    POINT p[2] = {{100, 100}, {105, 110}};
    view.PointsLPtoDPByDC(p, 2);
    EXPECT_EQ(p[0], (POINT{10, 20}));
    EXPECT_EQ(p[1], (POINT{20, 0}));
    view.PointsDPtoLPByDC(p, 2);
    EXPECT_EQ(p[1], (POINT{105, 110}));

    RECT r{100, 100, 105, 110};
    view.RectLPtoDPByDC(&r);
    EXPECT_EQ(r, (RECT{10, 20, 20, 0}));
    view.RectDPtoLPByDC(&r);
    EXPECT_EQ(r, (RECT{100, 100, 105, 110}));

    // Sizes scale by the extents' absolute ratio, rounded to the nearest.
    SIZE s{5, -7};
    view.SizeLPtoDPByDC(&s);
    EXPECT_EQ(s.cx, 10);
    EXPECT_EQ(s.cy, -14);
    SIZE odd{3, 3};
    view.SizeDPtoLPByDC(&odd);
    EXPECT_EQ(odd.cx, 2); // 1.5 rounds away from zero
    view.SizeDPtoLPByDC(&s);
    EXPECT_EQ(s.cx, 5);
    EXPECT_EQ(s.cy, -7);

    // Invalidation converts to device units, puts the corners in order and updates on request.
    journal.clear();
    RECT area{100, 100, 105, 110};
    view.InvalidateRect(&area, true, false);
    view.InvalidateRect(&area, false, true);
    view.InvalidateRect(nullptr, true, true);
    EXPECT_EQ(journal, (Journal{"surface:Invalidate(10,0,21,21,1)", "surface:Invalidate(10,0,21,21,0)",
                                "surface:Update"}));
    view.Close();

    // Without a window the screen context converts as the window's did.
    POINT q{100, 100};
    view.PointsLPtoDPByDC(&q, 1);
    EXPECT_EQ(q, (POINT{10, 20}));
}

TEST_F(MvcWindowTest, PaintingGoesThroughTheSurfacesContext)
{
    Spy spy("spy", journal, Spy::Window, false);
    TestView view(journal);
    view.AddListener(spy.listener());

    int presented = 0;
    RECT lastPainted{};
    CImageSurface surface([&](const QImage&, const RECT& painted) {
        ++presented;
        lastPainted = painted;
    });
    surface.SetSize(40, 30);
    view.SetSurface(&surface);
    ASSERT_TRUE(view.Create(nullptr, nullptr, {5, 5, 35, 25}));

    // Each paint prepares the context for the viewport and fills logical (0,0)-(10,10) blue,
    // which lands at the bounds origin.
    RECT clip{};
    spy.onPaint = [&](HDC hdc) {
        CDC* dc = CDC::FromHandle(hdc);
        ASSERT_NE(dc, nullptr);
        ASSERT_NE(dc->GetPainter(), nullptr);
        view.PrepareDC(*dc);
        dc->GetClipBox(&clip);
        dc->GetPainter()->fillRect(QRect(0, 0, 10, 10), Qt::blue);
    };

    // Invalidations gather into one posted paint.
    surface.Invalidate(view.m_hWnd, nullptr, true);
    surface.Invalidate(view.m_hWnd, nullptr, true);
    journal.clear();
    pump();
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(lastPainted, (RECT{0, 0, 40, 30}));
    EXPECT_EQ(journal, (Journal{"spy:OnEraseBkgnd(0,0,0)", msgText("control", WM_ERASEBKGND), "spy:OnPaint(0,0,0)"}));
    EXPECT_EQ(clip, (RECT{-5, -5, 35, 25})); // the whole image, in the viewport's logical units
    const QImage& image = surface.GetImage();
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(14, 14)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(15, 15)), QColor(Qt::white));
    EXPECT_EQ(QColor(image.pixel(4, 4)), QColor(Qt::white));

    // An update now paints only the invalid part, without erasing, and leaves no paint posted.
    spy.onPaint = [&](HDC hdc) {
        CDC* dc = CDC::FromHandle(hdc);
        dc->GetPainter()->fillRect(QRect(0, 0, 40, 30), Qt::red);
    };
    journal.clear();
    RECT part{0, 0, 2, 2};
    // logical (0,0)-(2,2) is device (5,5)-(7,7), and one more pixel right and down
    view.InvalidateRect(&part, false, true);
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(lastPainted, (RECT{5, 5, 8, 8}));
    EXPECT_EQ(journal, Journal{"spy:OnPaint(0,0,0)"});
    EXPECT_EQ(QColor(image.pixel(5, 5)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(7, 7)), QColor(Qt::red));
    EXPECT_EQ(QColor(image.pixel(8, 8)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(0, 0)), QColor(Qt::white));
    pump(); // the paint posted by the invalidation finds nothing left to paint
    EXPECT_EQ(presented, 2);
    EXPECT_EQ(surface.GetInvalidRect(), (RECT{}));

    // A paint carrying a context of its own is routed as it is.
    CDC own;
    journal.clear();
    spy.onPaint = nullptr;
    SendMessageA(view.m_hWnd, WM_PAINT, reinterpret_cast<WPARAM>(own.GetHandle()), 0);
    EXPECT_EQ(spy.lastDC, own.GetHandle());
    EXPECT_EQ(presented, 2);
    view.Close();
}

TEST_F(MvcWindowTest, AWindowOnAThreadOfItsOwnServesMessagesSentFromAnother)
{
    std::promise<HWND> created;
    Journal threadJournal;
    DWORD handlerThread = 0;
    DWORD windowThread = 0;
    // The worker writes only into its own journal.
    RecordingControl::journal = nullptr;
    ViewController::journal = nullptr;
    std::thread worker([&] {
        windowThread = GetCurrentThreadId();
        Spy spy("spy", threadJournal, Spy::All, false);
        spy.onCall = [&] {
            handlerThread = GetCurrentThreadId();
            if (threadJournal.back() == "spy:OnDestroy(0,0,0)")
                PostQuitMessage(0);
        };
        TestView view(threadJournal);
        view.AddListener(spy.listener());
        if (!view.Create(nullptr, nullptr, {0, 0, 10, 10})) {
            created.set_value(nullptr);
            return;
        }
        created.set_value(view.m_hWnd);
        MSG m;
        while (GetMessageA(&m, nullptr, 0, 0) > 0)
            DispatchMessageA(&m);
        view.Close();
    });
    const HWND hwnd = created.get_future().get();
    if (!hwnd) {
        worker.join();
        FAIL() << "no window";
    }
    SendMessageA(hwnd, WM_COMMAND, 40064, 0);
    EXPECT_EQ(handlerThread, windowThread);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    worker.join();
    EXPECT_EQ(threadJournal, (Journal{"spy:OnCreate(0,0,0)", "view:OnInitialUpdate", "spy:OnCommand(40064,0,0)",
                                      "spy:OnDestroy(0,0,0)"}));
    EXPECT_FALSE(IsWindow(hwnd));
}

} // namespace
