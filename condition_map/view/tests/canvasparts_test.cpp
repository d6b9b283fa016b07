// The map view and the value pane as parts of the map's canvas: made by the registered factory,
// the pane at the bottom with the height it wants, the view in the rest, commands reaching the
// view's controller through the canvas.
#include "condition_map/canvas.h"
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/mapcontext.h"
#include "condition_map/tests/fakewizard.h"
#include "condition_map/view/canvasparts.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"

#include "platform/ui/messagebox.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <thread>

using namespace cmap;

namespace {

class NoFrame : public IMapHost {
public:
    phm::Space* Space() override { return nullptr; }
    ReceiverHost* GetReceiverHost(const char*) override { return nullptr; }
    HWND FrameWindow() override { return nullptr; }
    ulvo::TracePagePtr TracePage() override { return ulvo::TracePagePtr(); }
};

class CanvasParts : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        model = ConditionModelPtr(new CConditionModel);
        model->SetMode(ModeSelect);
        for (std::uint16_t i = 1; i <= 5; ++i) {
            CDescribeOfParameter* p = addParameter(1, i, "Отказ", "О");
            ASSERT_NE(p, nullptr);
            change(p->gidListOwner, p->idRecord,
                   [](CDescribe& r) { DescribeParameter(&r).setType(DescribeParameter::Type::Outflow); });
            ASSERT_EQ(model->execute(new CCmdCreateComp(model.get(), new CConditionComp(GID_Par(1, i)))), 1);
        }
        RegisterViewParts([this](CanvasPartKind kind, HWND, const QImage& image) {
            (kind == CanvasPartKind::MapView ? viewPictures : panePictures)++;
        });
    }
    void TearDown() override
    {
        canvas.Destroy();
        SetCanvasPartFactory({}); // process-wide: the next test starts without parts
        model->clearStacks();
        model = nullptr;
        KindsTest::TearDown();
    }
    NoFrame host;
    HostScope scope{&host};
    ConditionModelPtr model;
    CConditionCanvasWindow canvas;
    int viewPictures = 0;
    int panePictures = 0;
};

TEST_F(CanvasParts, ThePaneTakesTheHeightItWantsAndTheViewTheRest)
{
    ASSERT_TRUE(canvas.Create(nullptr, model.get()));
    ASSERT_NE(canvas.MapView(), nullptr);
    ASSERT_NE(canvas.ValuePane(), nullptr);
    SendMessageA(canvas.Window(), WM_SIZE, 0, MAKELPARAM(900, 600));
    auto* pane = static_cast<ValuePanePart*>(canvas.ValuePane());
    auto* view = static_cast<MapViewPart*>(canvas.MapView());
    const int wanted = pane->Pane().DesiredHeight();
    EXPECT_EQ(pane->Pane().Columns(), 3); // five tiles
    EXPECT_EQ(wanted, 2 * pane->Pane().TileHeight());
    EXPECT_EQ(canvas.PaneRect().top, 600 - wanted);
    EXPECT_EQ(canvas.ViewRect().bottom, 600 - wanted);
    SIZE size{};
    view->View().GetSize(&size);
    EXPECT_EQ(size.cx, 900 - 20 - (view->View().GetScrollBar(ConditionStack::Vertical).visible ? 17 : 0));
    EXPECT_EQ(view->Surface().GetImage().height(), 600 - wanted);

    // Commands go through the canvas to the view's controller.
    EXPECT_TRUE(canvas.OnCommand(ID_ZOOM_50));
    EXPECT_EQ(model->View().zoomX, 50);
    EXPECT_TRUE(canvas.OnCommand(ID_MODE_PAN));
    EXPECT_EQ(model->GetMode(), ModePan);
    // The pane's column commands are the canvas's own.
    EXPECT_TRUE(canvas.OnCommand(IdValueColumns5));
    EXPECT_EQ(pane->Pane().Columns(), 5);
    EXPECT_EQ(canvas.PaneRect().top, 600 - pane->Pane().TileHeight());
}

TEST_F(CanvasParts, TheWizardsChosenParametersAreAddedItsSelectionOnlyFreed)
{
    std::vector<QString> boxes;
    const win::MessageBoxSink previous = win::setMessageBoxSink([&](const win::MessageBoxRequest& r) {
        boxes.push_back(r.text);
        return 1;
    });
    ASSERT_TRUE(canvas.Create(nullptr, model.get()));
    auto* view = static_cast<MapViewPart*>(canvas.MapView());
    // No wizard runs: the command reports it.
    EXPECT_TRUE(canvas.OnCommand(ID_ADD_PARAMETERS));
    EXPECT_EQ(view->Wizard().Link(), nullptr);
    EXPECT_FALSE(boxes.empty());

    CDescribeOfParameter* p = addParameter(1, 40, "Новый отказ", "Н");
    ASSERT_NE(p, nullptr);
    change(p->gidListOwner, p->idRecord, [](CDescribe& r) { DescribeParameter(&r).setType(DescribeParameter::Type::Outflow); });
    const DescribeParameter added = DescribeParameter::find(GID_Par(1, 40));
    ASSERT_TRUE(added.isValid());
    // The wizard's callbacks come from its own thread and only post.
    std::thread wizard([&] {
        view->OnSelectionChanged(new DescribeParameterContainer(QList<DescribeParameter>{added}));
        view->OnParametersChosen(new DescribeParameterContainer(QList<DescribeParameter>{added}));
    });
    wizard.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->Components().size() == 6u; }));
    EXPECT_EQ(model->Components().back()->GetGID(), GID_Par(1, 40));

    // A linked wizard hands the chosen ones and closes itself (the map's flags ask it to): the map
    // forgets the link and calls nothing of it again, its window may be gone already.
    cmaptest::FakeWizard running;
    ASSERT_TRUE(view->Wizard().OpenWith(&running, false));
    ASSERT_EQ(running.link.setups.size(), 1u);
    EXPECT_NE(running.link.setups[0].flags & 0x40, 0);
    CDescribeOfParameter* q = addParameter(1, 41, "Ещё отказ", "Е");
    ASSERT_NE(q, nullptr);
    change(q->gidListOwner, q->idRecord, [](CDescribe& r) { DescribeParameter(&r).setType(DescribeParameter::Type::Outflow); });
    const DescribeParameter more = DescribeParameter::find(GID_Par(1, 41));
    std::thread closing([&] {
        view->OnParametersChosen(new DescribeParameterContainer(QList<DescribeParameter>{more}));
        view->OnClosed();
    });
    closing.join();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->Components().size() == 7u && !view->Wizard().Link(); }));
    testsupport::pumpFor(std::chrono::milliseconds(200));
    EXPECT_EQ(running.link.closes, 0);
    model->undo();
    // One undo step takes it away again.
    model->undo();
    EXPECT_EQ(model->Components().size(), 5u);
    win::setMessageBoxSink(previous);
}

} // namespace
