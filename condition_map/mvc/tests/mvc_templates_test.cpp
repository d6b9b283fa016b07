// The condition map's view templates over the framework core: logical coordinates and zoom,
// the view window with its controller hand-over, the margins, rulers, buffered and scroll
// wrappers, each through what a user of the map relies on (what is visible, where a click
// lands, what is painted where, when the bars show).
#include "condition_map/mvc/adapters.h"
#include "condition_map/mvc/logicalpart.h"
#include "condition_map/mvc/view.h"
#include "condition_map/mvc/visualpart.h"
#include "condition_map/mvc/wrappers.h"

#include "tracing/mvc/controller.h"
#include "tracing/mvc/eventfactory.h"
#include "tracing/mvc/model.h"
#include "tracing/mvc/surface.h"
#include "tracing/mvc/viewport.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QImage>

#include <string>
#include <vector>

using namespace mvc;

namespace {

using Journal = std::vector<std::string>;

void pump()
{
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&m);
}

// A part with a document of its own, as the condition map's viewport answers from its model.
template <class Base>
class WithDocument : public Base {
public:
    void GetDocumentOrigin(POINT* origin) override { *origin = docOrigin; }
    void GetDocumentSize(SIZE* size) override { *size = docSize; }
    void SetDocumentOrigin(int x, int y) override { docOrigin = {x, y}; }
    void SetDocumentSize(int cx, int cy) override { docSize = {cx, cy}; }
    POINT docOrigin{0, 0};
    SIZE docSize{960, 576};
};

using Part = WithDocument<MvcLogicalPart<MvcVisualPart<>>>;

TEST(LogicalPart, AnswersItsFacesBeforeTheVisualComponent)
{
    Part p;
    EXPECT_EQ(queryGuid<IZoom>(&p, IID_IZoom), static_cast<IZoom*>(&p));
    EXPECT_EQ(queryGuid<ILogCoordinates>(&p, IID_ILogCoordinates), static_cast<ILogCoordinates*>(&p));
    EXPECT_EQ(queryGuid<IVisual>(&p, IID_IVisual), static_cast<IVisual*>(&p));
    EXPECT_NE(queryGuid<void>(&p, IID_IBounds2D), nullptr);
    EXPECT_EQ(queryGuid<void>(&p, IID_IEventRouter), nullptr);
    EXPECT_EQ(p.GetMapMode(), MM_ANISOTROPIC);
    POINT zoom{};
    p.GetZoomPercent(&zoom);
    EXPECT_EQ(zoom, (POINT{100, 100}));
    EXPECT_EQ(static_cast<IZoom&>(p).AddRef(), 1u);
    EXPECT_EQ(static_cast<ILogCoordinates&>(p).Release(), 1u);
}

TEST(LogicalPart, ZoomFactorsAreSinglePrecisionAndReadBackTruncated)
{
    const struct {
        int set;
        int readBack;
    } cases[] = {{50, 50}, {90, 89}, {100, 100}, {180, 179}, {190, 190}, {200, 200}, {300, 300}, {33, 33}, {70, 70}};
    for (const auto& c : cases) {
        Part p;
        SIZE visible{};
        p.SetZoomPercent(&visible, c.set, c.set);
        POINT read{};
        p.GetZoomPercent(&read);
        EXPECT_EQ(read.x, c.readBack) << "zoom " << c.set;
        EXPECT_EQ(read.y, c.readBack) << "zoom " << c.set;
    }
    Part p;
    p.SetZoomPercent(nullptr, 50, 50);
    EXPECT_EQ(p.GetZoomX(), 2.0f);
    // Zooming out by 10 from 190 sets 180, which reads back as 179.
    p.SetZoomPercent(nullptr, 190, 190);
    p.ZoomOutBy(nullptr, 10, 10);
    POINT read{};
    p.GetZoomPercent(&read);
    EXPECT_EQ(read, (POINT{179, 179}));
    p.ZoomInBy(nullptr, 21, 1);
    p.GetZoomPercent(&read);
    EXPECT_EQ(read, (POINT{200, 179}));
    // No factor for a percentage of 0 or below: nothing changes.
    p.SetZoomPercent(nullptr, 0, -5);
    p.GetZoomPercent(&read);
    EXPECT_EQ(read, (POINT{200, 179}));
}

TEST(LogicalPart, ScaleAndVisibleSizeFollowExtentsAndZoom)
{
    Part p;
    SIZE old{};
    p.SetWindowExt(&old, 960, 576);
    p.SetViewportExt(&old, 960, 576);
    p.SetSize(&old, 480, 288);
    SIZE visible{};
    p.SetZoomPercent(&visible, 200, 200);
    float sx = 0, sy = 0;
    p.GetScale(&sx, &sy);
    EXPECT_EQ(sx, 0.5f);
    EXPECT_EQ(sy, 0.5f);
    EXPECT_EQ(visible.cx, 240);
    EXPECT_EQ(visible.cy, 144);

    // A window extent of 1 stays 1 under any zoom above 100 %.
    SIZE one{1, 1};
    SIZE vp{1, 1};
    p.ApplyZoom(&one, &vp);
    EXPECT_EQ(one.cx, 1);
    EXPECT_EQ(one.cy, 1);

    // A zero viewport extent gives a scale of 1, never a division by zero.
    Part z;
    z.SetViewportExt(&old, 0, 0);
    z.GetScale(&sx, &sy);
    EXPECT_EQ(sx, 1.0f);
    EXPECT_EQ(sy, 1.0f);
}

TEST(LogicalPart, LowEnglishGrowsUpwardsAndFixesTheScale)
{
    Part p;
    EXPECT_EQ(p.SetMapMode(MM_LOENGLISH), MM_ANISOTROPIC);
    EXPECT_EQ(p.GetYDirection(), -1);
    SIZE old{};
    p.SetSize(&old, 100, 50);
    SIZE visible{};
    p.GetVisibleSize(&visible);
    EXPECT_EQ(visible.cx, 100);
    EXPECT_EQ(visible.cy, -50);
    EXPECT_TRUE(p.IsFixedScale());

    // In the text mode setting an extent changes nothing and answers the old one.
    Part t;
    t.SetMapMode(MM_TEXT);
    SIZE before{};
    t.SetWindowExt(&before, 10, 10);
    EXPECT_EQ(before.cx, 1);
    SIZE now{};
    t.GetWindowExt(&now);
    EXPECT_EQ(now.cx, 1);
    EXPECT_EQ(now.cy, 1);

    // Opposite signs of the extents' heights turn y up in an anisotropic part too.
    Part a;
    a.SetViewportExt(&before, 1, -1);
    EXPECT_EQ(a.GetYDirection(), -1);
}

TEST(LogicalPart, ArithmeticConversionsTruncateTowardZero)
{
    Part p;
    SIZE old{};
    POINT prev{};
    p.SetOrigin(&prev, 10, 20);
    p.SetSize(&old, 300, 200);
    p.SetWindowExt(&old, 3, 3);
    p.SetViewportExt(&old, 2, 2); // 1.5 logical units a pixel
    p.SetWindowOrg(&prev, 100, 50);
    POINT pts[2] = {{10, 20}, {13, 25}};
    p.PointsDPtoLP(pts, 2);
    EXPECT_EQ(pts[0], (POINT{100, 50}));
    EXPECT_EQ(pts[1], (POINT{104, 57})); // 4.5 -> 4, 7.5 -> 7
    p.PointsLPtoDP(pts, 2);
    EXPECT_EQ(pts[1], (POINT{12, 24})); // 4 / 1.5 = 2.67 -> 2
    SIZE s{7, -7};
    p.SizeDPtoLP(&s);
    EXPECT_EQ(s.cx, 10);
    EXPECT_EQ(s.cy, -10);
    // Without a window the "through a context" forms of a plain part are the arithmetic ones.
    RECT r{10, 20, 13, 25};
    p.RectDPtoLPByDC(&r);
    EXPECT_EQ(r, (RECT{100, 50, 104, 57}));
}

TEST(LogicalPart, ScrollingKeepsTheVisibleAreaInsideTheDocument)
{
    Part p;
    SIZE old{};
    p.SetSize(&old, 100, 50); // 1:1, visible 100 x 50 of 960 x 576
    RECT visible{};
    p.ScrollBy(&visible, -30, -30);
    EXPECT_EQ(visible, (RECT{0, 0, 100, 50}));
    p.ScrollBy(&visible, 5000, 40);
    EXPECT_EQ(visible, (RECT{860, 40, 960, 90}));
    p.CenterOn(480, 288);
    EXPECT_EQ(p.visibleRectangle(), (RECT{430, 263, 530, 313}));

    // A document narrower than the visible area: the left edge stays on the document's.
    Part narrow;
    narrow.docSize = {50, 20};
    narrow.SetSize(&old, 100, 50);
    narrow.ScrollBy(&visible, 30, 10);
    EXPECT_EQ(visible.left, 0);
    EXPECT_EQ(visible.top, 0);
    narrow.ScrollBy(&visible, -30, -10);
    EXPECT_EQ(visible.left, 0);

    // Lines are a 45th of the width and a 25th of the height; pages all of it.
    Part steps;
    steps.SetSize(&old, 90, 24);
    steps.LineForward(0);
    EXPECT_EQ(steps.visibleRectangle().left, 2);
    steps.LineForward(1); // 24 / 25 = 0
    EXPECT_EQ(steps.visibleRectangle().top, 0);
    steps.PageForward(1);
    EXPECT_EQ(steps.visibleRectangle().top, 24);
    steps.PageBack(0);
    EXPECT_EQ(steps.visibleRectangle().left, 0);
    steps.LineForward(7); // no such axis: nothing moves
    EXPECT_EQ(steps.visibleRectangle(), (RECT{0, 24, 90, 48}));
}

TEST(LogicalPart, DeviceResolutionScalesOnlyInTextAndScalableModes)
{
    Part p;
    CDC printer(nullptr, 192, 288);
    SIZE s{10, 10};
    EXPECT_TRUE(p.AdjustToDeviceResolution(printer, &s));
    EXPECT_EQ(s.cx, 20);
    EXPECT_EQ(s.cy, 30);
    CDC screen;
    EXPECT_FALSE(p.AdjustToDeviceResolution(screen, &s));
    p.SetMapMode(MM_LOMETRIC);
    EXPECT_FALSE(p.AdjustToDeviceResolution(printer, &s));
    EXPECT_EQ(s.cx, 20);
}

// A visual part without a viewport hands invalidation to its host.
class RecordingHost : public IVisualHost {
public:
    bool QueryGuid(const GUID&, void** out) override
    {
        *out = nullptr;
        return false;
    }
    void InvalidateRect(const RECT* rect, bool erase, bool update) override
    {
        rects.push_back(rect ? *rect : RECT{-1, -1, -1, -1});
    }
    std::vector<RECT> rects;
};

TEST(VisualPart, InvalidationGoesToTheHostAndSelfMeansTheVisibleArea)
{
    MvcVisualPart<> plain;
    plain.InvalidateRect(nullptr, false, false); // no host: ignored
    RecordingHost host;
    EXPECT_EQ(plain.AttachHost(&host), 1);
    POINT prev{};
    SIZE old{};
    plain.SetOrigin(&prev, 5, 6);
    plain.SetSize(&old, 10, 20);
    plain.Invalidate(false, false);
    MvcVisualComponent other;
    other.SetSize(&old, 3, 4);
    plain.InvalidateVisual(&other, false, false);
    plain.InvalidateVisual(nullptr, false, false);
    ASSERT_EQ(host.rects.size(), 2u);
    EXPECT_EQ(host.rects[0], (RECT{5, 6, 15, 26}));
    EXPECT_EQ(host.rects[1], (RECT{0, 0, 3, 4}));

    Part logical;
    logical.AttachHost(&host);
    logical.SetSize(&old, 100, 50);
    logical.SetZoomPercent(nullptr, 50, 50);
    POINT org{};
    logical.SetWindowOrg(&org, 7, 8);
    logical.Invalidate(false, false);
    EXPECT_EQ(host.rects.back(), (RECT{7, 8, 207, 108}));
}

// ---- the view stack in a window

class TestRuler : public MvcVisualComponent {
public:
    explicit TestRuler(Journal* journal, const char* name) : journal(journal), name(name) {}
    ~TestRuler() override
    {
        if (journal)
            journal->push_back(std::string("~") + name);
    }
    void DrawClipped(CDC& dc)
    {
        drawn = true;
        POINT o{};
        dc.GetViewportOrg(&o);
        viewportOrg = o;
    }
    void GetMarkerPoint(POINT* p) { *p = marker; }
    void SetMarker(POINT p) { marker = p; }
    Journal* journal;
    const char* name;
    POINT marker{0, 0};
    POINT viewportOrg{};
    bool drawn = false;
};

class TestView;
class TestController : public MvcController<MvcModel, TestView>, public CCommandAdapter, public CMouseAdapter {
public:
    bool QueryGuid(const GUID& id, void** out) override
    {
        if (!out)
            return false;
        *out = nullptr;
        if (id == IID_ICommandListener || id == IID_IEventListener)
            *out = static_cast<ICommandListener*>(this);
        else if (id == IID_IMouseListener)
            *out = static_cast<IMouseListener*>(this);
        return *out != nullptr;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    bool OnLButtonDown(UINT flags, int x, int y) override
    {
        clicks.push_back({x, y});
        return true;
    }
    static inline std::vector<POINT> clicks;
};

// The content: fills logical (0,0)-(16,24) blue, then the rulers.
class Content : public MvcRulersWrapper_T<MvcViewport<MvcLogicalPart<MvcVisualPart<>>, MvcModel, TestController>, TestRuler> {
public:
    Content() { SetRulers(new TestRuler(nullptr, "h"), new TestRuler(nullptr, "v"), new TestRuler(nullptr, "c"), 20); }
    void GetDocumentOrigin(POINT* origin) override { *origin = {0, 0}; }
    void GetDocumentSize(SIZE* size) override { *size = docSize; }
    void SetDocumentSize(int cx, int cy) override
    {
        docSize = {cx, cy};
        StretchRulers();
    }
    void Draw(CDC& dc, const RECT* clip) override
    {
        if (QPainter* p = dc.GetPainter()) {
            if (clip)
                p->fillRect(QRect(clip->left, clip->top, clip->right - clip->left, clip->bottom - clip->top), Qt::white);
            p->fillRect(QRect(0, 0, 16, 24), Qt::blue);
        }
        DrawRulers(dc);
    }
    void OnUpdate(ISubject*, IMessage*) override {}
    SIZE docSize{960, 576};
};

using Stack = MvcScrollWrapper_T<MvcBufferedWrapper_T<Content>>;

class TestView : public MvcView<TestView, MvcModel, Stack, TestController> {
public:
    static LPCSTR GetWndClassName() { return "CondMapTestView"; }
};

class ViewStack : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestController::clicks.clear();
        surface.SetSize(400, 300);
        view.SetSurface(&surface);
        ASSERT_TRUE(view.Create(&model, nullptr, {0, 0, 400, 300}));
        view.Update();
    }
    void TearDown() override { view.Close(); }

    MvcModel model;
    CImageSurface surface;
    TestView view;
};

TEST_F(ViewStack, LayersAreScrollBarsRulersThenTheDrawingArea)
{
    RECT margins{};
    view.GetMargins(&margins);
    // The document (960 x 576 at 1:1) is larger than the area: both bars show.
    EXPECT_TRUE(view.GetScrollBar(Stack::Horizontal).visible);
    EXPECT_TRUE(view.GetScrollBar(Stack::Vertical).visible);
    EXPECT_TRUE(view.GetScrollBar(Stack::SizeBox).visible);
    EXPECT_EQ(margins, (RECT{20, 20, 17, 17}));
    RECT area{};
    view.GetBounds(&area);
    EXPECT_EQ(area, (RECT{20, 20, 383, 283}));
    EXPECT_EQ(view.GetScrollBar(Stack::Horizontal).rect, (RECT{0, 283, 383, 300}));
    EXPECT_EQ(view.GetScrollBar(Stack::Vertical).rect, (RECT{383, 0, 400, 283}));
    EXPECT_EQ(view.GetScrollBar(Stack::SizeBox).rect, (RECT{383, 283, 400, 300}));
    EXPECT_EQ(view.GetScrollBar(Stack::Horizontal).max, 960);
    EXPECT_EQ(view.GetScrollBar(Stack::Horizontal).page, 363);
    // Bars are child windows with their own control ids, consecutive.
    EXPECT_EQ(view.GetScrollBar(Stack::Horizontal).id, view.GetScrollBar(Stack::SizeBox).id + 1);
    EXPECT_EQ(view.GetScrollBar(Stack::Vertical).id, view.GetScrollBar(Stack::SizeBox).id + 2);
    EXPECT_TRUE(IsWindow(view.GetScrollBar(Stack::Vertical).hwnd));
}

TEST_F(ViewStack, ZoomingOutHidesTheBarsAndGivesBackTheirMargins)
{
    SIZE visible{};
    view.SetZoomPercent(&visible, 25, 25); // 4 units a pixel: 1452 x 1052 logical visible
    EXPECT_FALSE(view.GetScrollBar(Stack::Horizontal).visible);
    EXPECT_FALSE(view.GetScrollBar(Stack::Vertical).visible);
    EXPECT_FALSE(view.GetScrollBar(Stack::SizeBox).visible);
    EXPECT_EQ(view.GetScrollBar(Stack::SizeBox).rect, (RECT{0, 0, 0, 0}));
    RECT margins{};
    view.GetMargins(&margins);
    EXPECT_EQ(margins, (RECT{20, 20, 0, 0}));
    RECT area{};
    view.GetBounds(&area);
    EXPECT_EQ(area, (RECT{20, 20, 400, 300}));
    // Setting the same outer margins again changes nothing.
    view.SetMargins({0, 0, 0, 0});
    view.GetBounds(&area);
    EXPECT_EQ(area, (RECT{20, 20, 400, 300}));
}

TEST_F(ViewStack, ScrollNotificationsMoveTheViewAndOthersAreNotHandled)
{
    const HWND hbar = view.GetScrollBar(Stack::Horizontal).hwnd;
    const HWND vbar = view.GetScrollBar(Stack::Vertical).hwnd;
    auto scroll = [&](UINT msg, UINT code, HWND bar) {
        return SendMessageA(view.m_hWnd, msg, MAKEWPARAM(code, 0), reinterpret_cast<LPARAM>(bar));
    };
    POINT org{};
    scroll(WM_HSCROLL, SB_LINEDOWN_CODE, hbar);
    view.GetWindowOrg(&org);
    EXPECT_EQ(org, (POINT{10, 0}));
    scroll(WM_VSCROLL, SB_PAGEDOWN_CODE, vbar);
    view.GetWindowOrg(&org);
    EXPECT_EQ(org, (POINT{10, 263}));
    EXPECT_EQ(view.GetScrollBar(Stack::Vertical).pos, 263);
    view.SetTrackPos(Stack::Horizontal, 500);
    scroll(WM_HSCROLL, SB_THUMBTRACK_CODE, hbar);
    view.GetWindowOrg(&org);
    EXPECT_EQ(org.x, 500);
    // Past the document's end it stops at the edge.
    view.SetTrackPos(Stack::Horizontal, 5000);
    scroll(WM_HSCROLL, SB_THUMBTRACK_CODE, hbar);
    view.GetWindowOrg(&org);
    EXPECT_EQ(org.x, 960 - 363);
    // A notification from another control is not the wrapper's.
    EXPECT_FALSE(view.OnHScroll(SB_LINEDOWN_CODE, 0, vbar));
    EXPECT_FALSE(view.OnHScroll(SB_LINEDOWN_CODE, 0, nullptr));
    view.GetWindowOrg(&org);
    EXPECT_EQ(org.x, 960 - 363);
}

TEST_F(ViewStack, AClickInsideTheMapReachesTheControllerOneOnTheRulersDoesNot)
{
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(30, 40));
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(10, 40)); // on the hour ruler
    SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(390, 40)); // on the vertical bar
    ASSERT_EQ(TestController::clicks.size(), 1u);
    EXPECT_EQ(TestController::clicks[0], (POINT{30, 40}));
    // The markers follow the mouse everywhere, in logical units of the content.
    SendMessageA(view.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(120, 70));
    EXPECT_EQ(view.GetRuler(Content::Part::Horizontal)->marker, (POINT{100, 50}));
    EXPECT_EQ(view.GetRuler(Content::Part::Vertical)->marker, (POINT{100, 50}));
}

TEST_F(ViewStack, PaintingGoesThroughTheBufferAndFollowsScrolling)
{
    view.Invalidate(false, true);
    const QImage& image = surface.GetImage();
    EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(35, 43)), QColor(Qt::blue));
    EXPECT_NE(QColor(image.pixel(36, 44)), QColor(Qt::blue));
    EXPECT_TRUE(view.GetRuler(Content::Part::Horizontal)->drawn);
    EXPECT_EQ(view.GetRuler(Content::Part::Horizontal)->viewportOrg, (POINT{20, 0}));
    EXPECT_EQ(view.GetRuler(Content::Part::Vertical)->viewportOrg, (POINT{0, 20}));
    EXPECT_EQ(view.GetRuler(Content::Part::Corner)->viewportOrg, (POINT{0, 0}));
    ASSERT_NE(view.GetBuffer(), nullptr);
    EXPECT_GE(view.GetBuffer()->width(), 363 + 20 + 100);

    // Scrolled right by 8 units, the blue cell's left half is out of view.
    RECT visible{};
    view.ScrollBy(&visible, 8, 0);
    pump();
    EXPECT_EQ(QColor(image.pixel(20, 20)), QColor(Qt::blue));
    EXPECT_EQ(QColor(image.pixel(27, 20)), QColor(Qt::blue));
    EXPECT_NE(QColor(image.pixel(28, 20)), QColor(Qt::blue));

    // At 50 % the cell is 8 x 12 pixels.
    view.ScrollBy(&visible, -8, 0);
    view.SetZoomPercent(nullptr, 50, 50);
    pump();
    EXPECT_EQ(QColor(image.pixel(27, 31)), QColor(Qt::blue));
    EXPECT_NE(QColor(image.pixel(28, 31)), QColor(Qt::blue));
    EXPECT_NE(QColor(image.pixel(27, 32)), QColor(Qt::blue));
}

TEST_F(ViewStack, AMinimisedWindowKeepsItsDrawingAreaAndPaintIsNotRouted)
{
    RECT before{};
    view.GetBounds(&before);
    SendMessageA(view.m_hWnd, WM_SIZE, SIZE_MINIMIZED_TYPE, 0);
    RECT after{};
    view.GetBounds(&after);
    EXPECT_EQ(after, before);
    SendMessageA(view.m_hWnd, WM_SIZE, 0, MAKELPARAM(300, 200));
    view.GetBounds(&after);
    EXPECT_EQ(after.right, 300 - 17);
    EXPECT_EQ(after.bottom, 200 - 17);
    EXPECT_EQ(SendMessageA(view.m_hWnd, WM_ERASEBKGND, 0, 0), 1);
    // The middle button makes no event: no listener sees it.
    EXPECT_EQ(SendMessageA(view.m_hWnd, 0x0207 /* middle button down */, 0, MAKELPARAM(30, 40)), 0);
    EXPECT_TRUE(TestController::clicks.empty());
}

TEST(ScrollWrapper, ControlIdentifiersArePerProcessAndNeverRepeat)
{
    MvcModel model;
    TestView a;
    TestView b;
    ASSERT_TRUE(a.Create(&model, nullptr, {0, 0, 100, 100}));
    ASSERT_TRUE(b.Create(&model, nullptr, {0, 0, 100, 100}));
    a.Update();
    b.Update();
    EXPECT_EQ(b.GetScrollBar(Stack::SizeBox).id, a.GetScrollBar(Stack::Vertical).id + 1);
    EXPECT_EQ(b.GetScrollBar(Stack::Vertical).id, a.GetScrollBar(Stack::Vertical).id + 3);
    EXPECT_GE(a.GetScrollBar(Stack::SizeBox).id, 2561);
    a.Close();
    b.Close();
}

} // namespace
