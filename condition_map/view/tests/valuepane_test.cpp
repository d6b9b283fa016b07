// The value pane over the in-memory data server: tiles in order (outflow first, then by name),
// columns chosen from the count or the setting, the pane's wanted height, selection by click and
// after a removal, and the picture of five tiles in three columns.
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/mapcontext.h"
#include "condition_map/view/mapwidget.h"
#include "condition_map/view/valuepane.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "tracing/mvc/surface.h"

#include <gtest/gtest.h>

#include <QDir>

#include <cstdlib>

using namespace cmap;

namespace {

// Answers each call with null or an empty pointer, so whatever a pane test shows comes from the
// model and the in-memory data alone.
class NoDeviceHost : public IMapHost {
public:
    phm::Space* Space() override { return nullptr; }
    ReceiverHost* GetReceiverHost(const char*) override { return nullptr; }
    HWND FrameWindow() override { return nullptr; }
    ulvo::TracePagePtr TracePage() override { return ulvo::TracePagePtr(); }
};

TEST(ValuePaneColumns, AutomaticColumnsLeaveTheFewestEmptyPlaces)
{
    // Five tiles show the choice: 2 columns waste 3 × 3 − 5 = 4 places, 3 waste 4 × 2 − 5 = 3 and
    // 4 waste 5 × 2 − 5 = 5, so 3 wins. At seven, 2 and 3 columns tie on 5 and 4 columns win with
    // 3.
    const struct {
        int n, columns;
    } cases[] = {{0, 1}, {1, 1}, {3, 3}, {4, 4}, {5, 3}, {6, 3}, {7, 4}, {8, 4}, {9, 3}, {100, 4}};
    for (const auto& c : cases)
        EXPECT_EQ(CValuePaneView::AutoColumns(c.n), c.columns) << c.n;
}

// Holds a fresh model, an image surface and a pane for each test. Tests that want tiles fill the
// model with add and then call open, so the tiles come from OnInitialUpdate; later commands reach
// the open pane through OnUpdate.
class ValuePane : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        model = ConditionModelPtr(new CConditionModel);
    }
    void TearDown() override
    {
        // The order matters: the pane's tiles hold smart pointers to the model's components, and
        // the commands on the model's stacks refer to components too, so both let go before the
        // model is released and the base fixture is torn down.
        pane.Close();
        model->clearStacks();
        model = nullptr;
        KindsTest::TearDown();
    }
    // A parameter of that kind and its component on the map.
    CConditionComp* add(std::uint16_t number, const char* name, const char* shortName, DescribeParameter::Type type)
    {
        CDescribeOfParameter* p = addParameter(1, number, name, shortName);
        EXPECT_NE(p, nullptr);
        // The kind is set before the component exists, because an open pane reads it while sorting
        // the new tile in.
        change(p->gidListOwner, p->idRecord, [type](CDescribe& r) { DescribeParameter(&r).setType(type); });
        auto* comp = new CConditionComp(GID_Par(1, number));
        EXPECT_EQ(model->execute(new CCmdCreateComp(model.get(), comp)), 1);
        return comp;
    }
    void open(int width = 600)
    {
        surface.SetSize(width, 200);
        pane.SetSurface(&surface);
        // Set before Create, since the first layout may already ask for a height. The answer is a
        // WM_SIZE sent synchronously, so m_height and the tile rectangles are up to date when the
        // pane's call returns.
        pane.onHeightWanted = [this, width](int h) {
            heights.push_back(h);
            SendMessageA(pane.m_hWnd, WM_SIZE, 0, MAKELPARAM(width, h));
        };
        ASSERT_TRUE(pane.Create(model.get(), nullptr, {0, 0, width, 200}));
    }

    NoDeviceHost host;
    HostScope scope{&host};
    ConditionModelPtr model;
    mvc::CImageSurface surface;
    CValuePaneView pane;
    std::vector<int> heights;
};

TEST_F(ValuePane, TheTooltipOfATileIsItsFullNameEscapedAndNoneShowsBesideTheTiles)
{
    add(1, "Насос <№1> & \"задвижка\"", "Н1", DescribeParameter::Type::Outflow);
    open();
    ASSERT_EQ(pane.Items().size(), 1u);
    const RECT r = pane.Items()[0]->m_rect;
    TipRequest on;
    on.client = {r.left + 3, r.top + 3};
    SendMessageA(pane.m_hWnd, UM_MAP_GET_TIP, 0, reinterpret_cast<LPARAM>(&on));
    EXPECT_TRUE(on.show);
    EXPECT_EQ(on.richText, QStringLiteral("Насос &lt;№1&gt; &amp; &quot;задвижка&quot;"));
    TipRequest off;
    off.client = {r.right + 5, r.bottom + 5};
    SendMessageA(pane.m_hWnd, UM_MAP_GET_TIP, 0, reinterpret_cast<LPARAM>(&off));
    EXPECT_FALSE(off.show);
    EXPECT_TRUE(off.richText.isEmpty());
}

TEST_F(ValuePane, AnEmptyPaneWantsNoHeightAndOneColumn)
{
    open();
    EXPECT_EQ(pane.Columns(), 1);
    EXPECT_EQ(pane.DesiredHeight(), 0);
    EXPECT_EQ(pane.Selected(), nullptr);
}

TEST_F(ValuePane, OutflowTilesComeFirstThenByNameAndFiveTilesTakeThreeColumns)
{
    add(1, "Аналог А", "А1", DescribeParameter::Type::Analog);
    add(2, "Яблоко отказ", "Я1", DescribeParameter::Type::Outflow);
    add(3, "Бак отказ", "Б1", DescribeParameter::Type::Outflow);
    add(4, "Вода", "В1", DescribeParameter::Type::Analog);
    add(5, "Газ отказ", "Г1", DescribeParameter::Type::Outflow);
    open();
    ASSERT_EQ(pane.Items().size(), 5u);
    std::vector<QString> order;
    for (const auto& item : pane.Items())
        order.push_back(item->ShortName());
    // Sorting goes by kind and full name while this list holds short names: the outflow tiles Бак,
    // Газ, Яблоко, then the analog ones Аналог and Вода.
    EXPECT_EQ(order, (std::vector<QString>{"Б1", "Г1", "Я1", "А1", "В1"}));
    EXPECT_EQ(pane.Columns(), 3);
    EXPECT_EQ(pane.DesiredHeight(), 2 * pane.TileHeight());
    // Column after column, two tiles to a column: tile 2 starts the second column.
    const RECT& third = pane.Items()[2]->m_rect;
    EXPECT_EQ(third.left, 200);
    EXPECT_EQ(third.top, 0);
    EXPECT_EQ(pane.Items()[1]->m_rect.top, pane.TileHeight());
    // The first tile is selected and the model knows it.
    EXPECT_EQ(pane.Selected(), pane.Items()[0].get());
    EXPECT_EQ(model->Selected(), pane.Items()[0]->Component());

    if (std::getenv("ULVO_TEST_XVFB")) {
        surface.Invalidate(pane.m_hWnd, nullptr, true);
        // wParam must be 0: the pane paints only then and passes other WM_PAINT messages to its
        // base class.
        SendMessageA(pane.m_hWnd, WM_PAINT, 0, 0);
        const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
        const QString folder = dir ? QString::fromLocal8Bit(dir) : QDir::currentPath() + QStringLiteral("/screenshots");
        QDir().mkpath(folder);
        EXPECT_TRUE(surface.GetImage().save(folder + QStringLiteral("/condition_map_valuepane.png")));
    }
}

TEST_F(ValuePane, AFixedColumnCountLeavesTheLastColumnEmpty)
{
    // A copy is changed and handed back whole, so the other view settings stay as they were. This
    // comes before open, whose first layout reads the count.
    CustomView view = model->View();
    view.valueColumns = 5;
    model->CustomizeView(view);
    for (std::uint16_t i = 1; i <= 7; ++i)
        add(i, QStringLiteral("Параметр %1").arg(i).toUtf8().constData(), "П", DescribeParameter::Type::Outflow);
    open(500);
    EXPECT_EQ(pane.Columns(), 5);
    EXPECT_EQ(pane.DesiredHeight(), 2 * pane.TileHeight());
    for (const auto& item : pane.Items())
        EXPECT_LT(item->m_rect.left, 400); // nothing in the fifth column
    // Seven tiles in 5 columns need 2 rows, so tile 6 lands in column 6 / 2 = 3, at 3 × 100
    // pixels; columns 0 to 3 hold them all.
    EXPECT_EQ(pane.Items()[6]->m_rect.left, 300);
}

TEST_F(ValuePane, ClicksSelectAndRemovingTheSelectedSelectsTheFirst)
{
    add(1, "А отказ", "A", DescribeParameter::Type::Outflow);
    add(2, "Б отказ", "B", DescribeParameter::Type::Outflow);
    add(3, "В отказ", "C", DescribeParameter::Type::Outflow);
    open(300);
    const RECT& r = pane.Items()[2]->m_rect;
    SendMessageA(pane.m_hWnd, WM_LBUTTONDOWN, 0, MAKELPARAM(r.left + 5, r.top + 5));
    CValueItem* third = pane.Items()[2].get();
    EXPECT_EQ(pane.Selected(), third);
    EXPECT_EQ(model->Selected(), third->Component());
    std::vector<int> menus;
    pane.onContextMenu = [&](int submenu, POINT) { menus.push_back(submenu); };
    // This click also selects the second tile, so it, and not the third, is the one removed below.
    // The next point, at height 150, lies under the single row of tiles and asks for the map's
    // menu.
    SendMessageA(pane.m_hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(pane.Items()[1]->m_rect.left + 5, 5));
    SendMessageA(pane.m_hWnd, WM_RBUTTONDOWN, 0, MAKELPARAM(5, 150));
    EXPECT_EQ(menus, (std::vector<int>{1, 0}));
    // Remove the selected tile's component.
    CConditionComp* selected = pane.Selected()->Component();
    auto* cmd = new CCmdDestroyComp(model.get(), selected);
    ASSERT_EQ(model->execute(cmd), 1);
    ASSERT_EQ(pane.Items().size(), 2u);
    EXPECT_EQ(pane.Selected(), pane.Items()[0].get());
    EXPECT_EQ(model->Selected(), pane.Items()[0]->Component());
    EXPECT_EQ(pane.Columns(), 2);
    // Undone: the tile is back in its place.
    model->undo();
    EXPECT_EQ(pane.Items().size(), 3u);
    EXPECT_FALSE(heights.empty());
    EXPECT_STREQ(pane.TipAt(pane.Items()[0]->m_rect.left + 1, 1).GetString(), pane.Items()[0]->Name().GetString());
}

} // namespace
