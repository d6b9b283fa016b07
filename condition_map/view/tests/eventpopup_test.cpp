// The event popup of a cell and the jumps to the oscilloscopes, over the in-memory data server
// (the parameters' names): lines in time order with their states, the further-events line and its
// count ending, lines rewritten while the popup is open, the jump of a chosen line and of a double
// click, nothing in the panning mode.
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/mapcontext.h"
#include "condition_map/view/cellpaint.h"
#include "condition_map/view/conditionview.h"
#include "condition_map/view/mapwidget.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "core/types/stringconvert.h"
#include "runtime/events/vector.h"
#include "tests/support/pump.h"
#include "tracing/mvc/surface.h"
#include "condition_map/view/tests/screenshot.h"

#include <QAction>
#include <QHelpEvent>
#include <QMenu>
#include <QTest>


#include <gtest/gtest.h>

using namespace cmap;

namespace {

// Event times and jump ranges are counted in ticks, ten million to a second, so 30 * kSecond is
// half a minute.
constexpr qint64 kSecond = 10000000LL;

// A device slot without a frame or a space: components work off-line.
class OfflineHost : public IMapHost {
public:
    // Each getter answers null, so nothing in these tests can lean on a space, a receiver host, a
    // frame window or a trace page. The popup's lines therefore still hold their "value requested"
    // text until a test rewrites them.
    phm::Space* Space() override { return nullptr; }
    ReceiverHost* GetReceiverHost(const char*) override { return nullptr; }
    HWND FrameWindow() override { return nullptr; }
    ulvo::TracePagePtr TracePage() override { return ulvo::TracePagePtr(); }
};

// Popup texts are Windows-1251 bytes while the expected strings are Unicode, so Cyrillic text has
// to be converted before it is compared. The length -1 reads up to the terminating zero.
QString text(const CString& s) { return TextCodecWindows1251::instance()->toUnicode(s.GetString(), -1); }

// Fixture with one component on a map and a view that paints into a memory surface. Tests feed
// events straight into the component, send window messages to the view and read the outcome from
// the popup, from the model's pressed cell and from the recorded jumps.
class EventPopup : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        for (int i = 1; i <= 3; ++i) {
            // Parameters 2 and 3 share a name full of markup characters, and feed() reports just
            // these two, so each event line and tooltip row carries characters that need escaping.
            CDescribeOfParameter* p = addParameter(1, std::uint16_t(i), i == 1 ? "Насос № 1 отказ" : "Задвижка <A&B>");
            ASSERT_NE(p, nullptr);
        }
        model = ConditionModelPtr(new CConditionModel);
        model->SetMode(ModeSelect);
        // The raw pointer is kept so that feed() can hand events to the component; the fixture
        // itself never deletes it, as it goes into the create command.
        comp = new CConditionComp(GID_Par(1, 1));
        ASSERT_EQ(model->execute(new CCmdCreateComp(model.get(), comp)), 1);
        surface.SetSize(900, 600);
        view.SetSurface(&surface);
        ASSERT_TRUE(view.Create(model.get(), nullptr, {0, 0, 900, 600}));
        view.Update();
        // These two callbacks stand in for the user interface: the line count of an opened popup
        // and each requested jump are recorded here instead of being shown.
        view.onPopupOpened = [this](const CEventPopup& popup, POINT) { opened = int(popup.Lines().size()); };
        view.jumpSink = [this](const ContextJump& j) { jumps.push_back(j); };
    }
    void TearDown() override
    {
        // The order matters: the view, which was created on the model, is closed first. The create
        // command was built with the model's pointer, so the stacks are emptied while the fixture
        // still holds the model.
        view.Close();
        model->clearStacks();
        model = nullptr;
        KindsTest::TearDown();
    }
    // `count` events in cell 61 (01:01), one a second from its start; event i reports parameter
    // 2 (i even) or 3 (odd), with state code 1 + i % 5; one of parameter 9, which does not exist.
    void feed(int count, bool withUnknown = false, int cell = 61)
    {
        // The event of the missing parameter takes one extra slot. It is stamped with the cell's
        // very first tick, ahead of every fed event, which makes it the earliest in time.
        const int total = count + (withUnknown ? 1 : 0);
        CVectorEvent* v = CVectorEvent::Create(unsigned(total), nullptr);
        const TimeUlvo start = model->TimeOfCell(cell);
        int k = 0;
        if (withUnknown)
            (*v)[unsigned(k++)] = CValueEvent(CTimeUlvo(start.value()), GID_Par(1, 9).toUINT(), 1, 0);
        for (int i = 0; i < count; ++i)
            (*v)[unsigned(k++)] = CValueEvent(CTimeUlvo(start.value() + (i % 59 + 1) * kSecond / 10 * 9 + i),
                                              GID_Par(1, std::uint16_t(i % 2 ? 3 : 2)).toUINT(), std::uint8_t(1 + i % 5), 0);
        v->RefCount() = std::uint16_t(total);
        comp->OnReplyHistory(v);
    }
    void click(int cell)
    {
        // CellRect is in logical units and the mouse message wants device pixels, hence the
        // conversion. Two units in from the corner keeps the point off the cell's border.
        // SendMessageA returns after the message is handled, so callers can check the popup at
        // once.
        const RECT r = CConditionModel::CellRect(cell);
        POINT p{r.left + 2, r.top + 2};
        view.PointsLPtoDPByDC(&p, 1);
        SendMessageA(view.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(p.x, p.y));
    }

    OfflineHost host;
    // Declared after host, so it is destroyed before the host it points to.
    HostScope scope{&host};
    ConditionModelPtr model;
    CConditionComp* comp = nullptr;
    mvc::CImageSurface surface;
    CIncidentChartView view;
    // Stays -1 until a popup opens, which lets a test tell "never opened" from any line count.
    int opened = -1;
    std::vector<ContextJump> jumps;
};

TEST_F(EventPopup, LinesNameTheParametersInTimeOrderAndAreRewrittenWhileOpen)
{
    feed(3);
    click(61);
    ASSERT_TRUE(view.Popup().IsOpen());
    EXPECT_EQ(model->PressedCell(), 61);
    const auto& lines = view.Popup().Lines();
    // One header and three events. Event lines take their ids from 1000 up, in time order, so the
    // second event is 1001.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].kind, kPopupHeader);
    EXPECT_EQ(lines[1].kind, kPopupEvent);
    EXPECT_EQ(lines[1].id, 1000u);
    EXPECT_EQ(lines[3].id, 1002u);
    EXPECT_EQ(text(lines[1].text), QStringLiteral("   Задвижка <A&B> [Значение запрошено. Ждите...]"));
    EXPECT_EQ(lines[2].image, 2);
    EXPECT_EQ(lines[2].colour, stateBackColor(2));

    std::vector<UINT> changed;
    view.onPopupLineChanged = [&](UINT id) { changed.push_back(id); };
    ASSERT_EQ(model->PopupMenu(), static_cast<const IPopupLines*>(&view.Popup()));
    EXPECT_TRUE(model->PopupMenu()->SetLineText(1001, "01:01:01   5"));
    // An id that no line has is refused and raises no change callback, so the list below holds
    // 1001 alone.
    EXPECT_FALSE(model->PopupMenu()->SetLineText(1500, "none"));
    EXPECT_EQ(changed, std::vector<UINT>{1001});
    EXPECT_STREQ(view.Popup().Lines()[2].text.GetString(), "01:01:01   5");

    // Closed without a choice: nothing jumps, the cell is raised again.
    SendMessageA(view.m_hWnd, UM_POPUP_DONE, 0, 0);
    EXPECT_FALSE(view.Popup().IsOpen());
    EXPECT_EQ(model->PressedCell(), -1);
    EXPECT_EQ(model->PopupMenu(), nullptr);
    EXPECT_TRUE(jumps.empty());
}

TEST_F(EventPopup, ManyEventsEndWithTheFurtherEventsLineAndItsEnding)
{
    const struct {
        int events;
        std::size_t lines;
        const char* further;
    } cases[] = {{199, 200, nullptr},
                 {200, 201, "Далее еще 1 событие..."},
                 {212, 201, "Далее еще 13 событий..."},
                 {222, 201, "Далее еще 23 события..."}};
    int cell = 100;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.events);
        ++cell; // a cell of its own for each case
        feed(c.events, false, cell);
        click(cell);
        ASSERT_TRUE(view.Popup().IsOpen());
        const auto& lines = view.Popup().Lines();
        EXPECT_EQ(lines.size(), c.lines);
        // Index 199 is the last event line in each case, as the header sits at index 0.
        EXPECT_EQ(lines[199].kind, kPopupEvent);
        if (c.further) {
            // The closing line cannot be chosen. Its id continues the sequence: the events use
            // 1000 to 1198, so it gets 1199.
            EXPECT_FALSE(lines.back().enabled);
            EXPECT_EQ(lines.back().id, 1199u);
            EXPECT_EQ(text(lines.back().text), QString::fromUtf8(c.further));
        } else {
            EXPECT_TRUE(lines.back().enabled);
        }
        SendMessageA(view.m_hWnd, UM_POPUP_DONE, 0, 0);
        EXPECT_FALSE(view.Popup().IsOpen());
    }
}

TEST_F(EventPopup, AChosenLineJumpsWithItsEventsInstantEvenAfterSkippedLines)
{
    feed(3, true); // the earliest event's parameter does not exist: no line, its id used up
    click(61);
    ASSERT_TRUE(view.Popup().IsOpen());
    const auto& lines = view.Popup().Lines();
    ASSERT_EQ(lines.size(), 4u); // header and three lines
    // The skipped event used up id 1000. An id is thus the event's place in time order plus 1000,
    // not its place among the lines, and a choice must be resolved by id.
    EXPECT_EQ(lines[1].id, 1001u);
    const UINT chosen = lines[2].id; // event 2 in time order
    ASSERT_EQ(chosen, 1002u);
    SendMessageA(view.m_hWnd, UM_POPUP_DONE, chosen, 0);
    ASSERT_EQ(jumps.size(), 1u);
    CCondEventVector all;
    // The range ends one tick before cell 62 begins, so it covers the minute of cell 61 alone.
    model->CollectEvents(TimeUlvoRange(model->TimeOfCell(61), TimeUlvo(model->TimeOfCell(62).value() - 1)), all);
    std::vector<qint64> times;
    for (const CConditionEvent* e : all)
        times.push_back(e->m_Time.m_Ticks);
    // Sorted here so that the check does not depend on the order in which the events were
    // collected. Index 2 matches id 1002: the unknown event, fed event 0, then fed event 1.
    std::sort(times.begin(), times.end());
    EXPECT_EQ(jumps[0].range.m_Begin.m_Ticks, times[2]);
    EXPECT_EQ(jumps[0].range.m_End.m_Ticks, times[2]);
    ASSERT_EQ(jumps[0].parameters.size(), 1);
    EXPECT_EQ(jumps[0].parameters[0].gid(), GID_Par(1, 3)); // event 1 of the fed ones: parameter 3
    EXPECT_EQ(model->PressedCell(), -1);
}

TEST_F(EventPopup, ADoubleClickJumpsWithTheMinuteOnlyInModesZeroAndSix)
{
    const RECT r = CConditionModel::CellRect(61);
    POINT p{r.left + 2, r.top + 2};
    view.PointsLPtoDPByDC(&p, 1);
    SendMessageA(view.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.x, p.y));
    ASSERT_EQ(jumps.size(), 1u);
    const qint64 t = model->TimeOfCell(61).value();
    // The range is a minute centred on the cell's start. Cell 61 starts at 01:01, so it runs from
    // 01:00:30 to 01:01:30, with no parameters or text attached.
    EXPECT_EQ(jumps[0].range.m_Begin.m_Ticks, t - 30 * kSecond);
    EXPECT_EQ(jumps[0].range.m_End.m_Ticks, t + 30 * kSecond);
    EXPECT_TRUE(jumps[0].parameters.isEmpty());
    EXPECT_TRUE(jumps[0].text.IsEmpty());
    model->SetMode(ModePan);
    SendMessageA(view.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.x, p.y));
    model->SetMode(ModeZoomRect);
    SendMessageA(view.m_hWnd, WM_LBUTTONDBLCLK, 0, MAKELPARAM(p.x, p.y));
    EXPECT_EQ(jumps.size(), 1u);
    // A cell without events opens no popup.
    model->SetMode(ModeSelect);
    click(500);
    EXPECT_FALSE(view.Popup().IsOpen());
    EXPECT_EQ(opened, -1);
}

// The view shown by its widget, as the GUI thread shows it.
class MapWidget : public EventPopup {
protected:
    void SetUp() override
    {
        // The base fixture must run first, because the widget is built on the window handle of a
        // view that already exists.
        EventPopup::SetUp();
        widget = std::make_unique<ConditionMapWidget>(view.m_hWnd);
        widget->resize(900, 600);
        // This surface replaces the base fixture's memory surface and passes each painted image on
        // to the widget.
        shown = std::make_unique<mvc::CImageSurface>([this](const QImage& image, const RECT&) { widget->showImage(image); });
        shown->SetSize(900, 600);
        view.SetSurface(shown.get());
        // Replaces the recording callback of the base fixture, so `opened` stays -1 in these
        // tests.
        view.onPopupOpened = [this](const CEventPopup& popup, POINT client) { widget->showPopup(popup.Lines(), client); };
        view.onPopupLineChanged = [this](UINT id) {
            // The callback brings just the id, so the new text is looked up among the popup's
            // lines.
            for (const PopupLine& line : view.Popup().Lines())
                if (line.id == id)
                    widget->updatePopupLine(id, line.text);
        };
        widget->show();
        shown->Invalidate(view.m_hWnd, nullptr, true);
        // The first picture arrives through the event loop; waiting for it means the tests start
        // with a painted widget.
        testsupport::pumpUntil([this] { return !widget->image().isNull(); });
    }
    void TearDown() override
    {
        // The view is detached from the surface first, since the surface's callback uses the
        // widget and must not paint once that is gone.
        view.SetSurface(nullptr);
        widget.reset();
        shown.reset();
        EventPopup::TearDown();
    }
    QPoint cellPoint(int cell)
    {
        const RECT r = CConditionModel::CellRect(cell);
        POINT p{r.left + 8, r.top + 12};
        view.PointsLPtoDPByDC(&p, 1);
        // The view's device pixels serve directly as widget coordinates, as both are 900 by 600.
        return QPoint(p.x, p.y);
    }

    std::unique_ptr<ConditionMapWidget> widget;
    std::unique_ptr<mvc::CImageSurface> shown;
};

TEST_F(MapWidget, TheTooltipListsTheFifteenEarliestEventsWithHostileNamesEscaped)
{
    // One event more than the fifteen the tooltip lists, so the list is cut and ends with the
    // dots.
    feed(16);
    const QPoint at = cellPoint(61);
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget.get(), &help);
    ASSERT_TRUE(widget->tipWindow()->isVisible());
    const QString html = widget->tipWindow()->richText();
    EXPECT_EQ(html.count(QStringLiteral("<img src=\"state:")), 15);
    EXPECT_EQ(html.count(QStringLiteral("<br>")), 15);
    EXPECT_TRUE(html.contains(QStringLiteral(". . .")));
    // Unescaped, the name's angle brackets would be read as a tag by rich text and vanish from the
    // tooltip.
    EXPECT_TRUE(html.contains(QStringLiteral("&lt;A&amp;B&gt;")));
    EXPECT_FALSE(html.contains(QStringLiteral("<A&B>")));
    // Placed below the cursor, inside the screen.
    EXPECT_GE(widget->tipWindow()->geometry().top(), widget->mapToGlobal(at).y());
    saveShot(*widget->tipWindow(), "condition_map_tooltip");
    saveShot(*widget, "condition_map_widget");

    // In the panning mode no tooltip shows.
    model->SetMode(ModePan);
    QHelpEvent again(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QCoreApplication::sendEvent(widget.get(), &again);
    EXPECT_FALSE(widget->tipWindow()->isVisible());
}

TEST_F(MapWidget, ThePopupShowsTheLinesTakesRewritesAndAChosenLineJumps)
{
    feed(3);
    QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier, cellPoint(61));
    ASSERT_TRUE(testsupport::pumpUntil([this] { return widget->popup() && widget->popup()->isVisible(); }));
    QMenu* menu = widget->popup();
    QList<QAction*> lines;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            lines.push_back(a);
    // The popup has four lines, but the header is not among the menu's ordinary actions.
    ASSERT_EQ(lines.size(), 3);
    // Qt takes a single ampersand in an action's text as a shortcut mark, so the widget doubles
    // it.
    EXPECT_EQ(lines[0]->text(), QStringLiteral("   Задвижка <A&&B> [Значение запрошено. Ждите...]")); // & shown as itself
    // A history answer while the popup is open rewrites its line.
    model->PopupMenu()->SetLineText(1001, "01:01:01   12");
    EXPECT_EQ(lines[1]->text(), QStringLiteral("01:01:01   12"));
    saveShot(*menu, "condition_map_popup");
    lines[1]->trigger();
    ASSERT_TRUE(testsupport::pumpUntil([this] { return !jumps.empty(); }));
    EXPECT_EQ(jumps.size(), 1u);
    EXPECT_EQ(jumps[0].parameters.size(), 1);
    // Triggering an action from code does not close the menu as a user's click does, so it is
    // hidden here. That hide must not count as a second answer.
    menu->hide();
    testsupport::pumpUntil([this] { return !view.Popup().IsOpen(); });
    EXPECT_FALSE(view.Popup().IsOpen());
    EXPECT_EQ(jumps.size(), 1u); // the hide after the choice answers nothing more
}

TEST_F(MapWidget, APopupClosedWithoutAChoiceJumpsNowhere)
{
    feed(2);
    QTest::mouseClick(widget.get(), Qt::LeftButton, Qt::NoModifier, cellPoint(61));
    ASSERT_TRUE(testsupport::pumpUntil([this] { return widget->popup() && widget->popup()->isVisible(); }));
    EXPECT_EQ(model->PressedCell(), 61);
    // Hiding the menu with no action triggered is the user clicking away: the popup closes, the
    // cell is released and no jump is sent.
    widget->popup()->hide();
    ASSERT_TRUE(testsupport::pumpUntil([this] { return !view.Popup().IsOpen(); }));
    EXPECT_EQ(model->PressedCell(), -1);
    EXPECT_TRUE(jumps.empty());
}

} // namespace
