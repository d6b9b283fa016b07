// Parameters dragged onto the map: the drag's own parameter list decides, the clipboard's only
// for a drag that announces the format without carrying it, other drags (files) are refused and
// never dropped; the view links what it can show and its model adds it, undoably.
#include "condition_map/model/conditioncomp.h"
#include "condition_map/view/conditionview.h"
#include "condition_map/view/droptarget.h"

#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeparameter.h"
#include "platform/clipboard/clipboard.h"
#include "tracing/mvc/surface.h"

#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>

using namespace cmap;

namespace {

class RecordingHolder : public DescribeDropTargetHolder {
public:
    DWORD OnDragEnter(DWORD, POINT, const QList<DescribeParameter>& p) override
    {
        lists.push_back(p.size());
        return answer;
    }
    DWORD OnDragOver(DWORD, POINT, const QList<DescribeParameter>& p) override
    {
        lists.push_back(p.size());
        return answer;
    }
    void OnDrop(DWORD, POINT, const QList<DescribeParameter>& p) override { drops.push_back(p.size()); }
    DWORD answer = kDropEffectLink;
    std::vector<int> lists;
    std::vector<int> drops;
};

class DropTarget : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        CDescribeOfParameter* outflow = addParameter(1, 1, "Насос № 1 отказ");
        CDescribeOfParameter* discrete = addParameter(1, 2, "Насос № 1 работа");
        ASSERT_TRUE(outflow && discrete);
        change(outflow->gidListOwner, outflow->idRecord, [](CDescribe& r) {
            DescribeParameter(&r).setType(DescribeParameter::Type::Outflow);
        });
        change(discrete->gidListOwner, discrete->idRecord, [](CDescribe& r) {
            DescribeParameter(&r).setType(DescribeParameter::Type::Discrete);
        });
        outflowParameter = DescribeParameter::find(GID_Par(1, 1));
        discreteParameter = DescribeParameter::find(GID_Par(1, 2));
        ASSERT_TRUE(outflowParameter.isValid());
        ASSERT_TRUE(discreteParameter.isValid());
    }
    static QMimeData* listDrag(const DescribeParameter& p)
    {
        auto* mime = new QMimeData;
        mime->setData(Clipboard::describeParameterMimeType(),
                      Clipboard::parameterListData(DescribeParameterContainer(QList<DescribeParameter>{p})));
        return mime;
    }

    DescribeParameter outflowParameter;
    DescribeParameter discreteParameter;
};

TEST_F(DropTarget, TheDragsOwnListComesFirstAndOtherDragsAreRefused)
{
    RecordingHolder holder;
    DescribeDropTarget target(&holder);
    std::unique_ptr<QMimeData> drag(listDrag(outflowParameter));
    // The clipboard holds another list: the drag's own data wins.
    Clipboard::copyToClipboard(DescribeParameterContainer(QList<DescribeParameter>{discreteParameter}));
    EXPECT_EQ(target.DragEnter(drag.get(), 0, {5, 5}), kDropEffectLink);
    ASSERT_EQ(target.Parameters().size(), 1);
    EXPECT_EQ(target.Parameters().first().gid(), GID_Par(1, 1));
    target.Drop(drag.get(), 0, {5, 5}, kDropEffectLink);
    EXPECT_EQ(holder.drops, std::vector<int>{1});
    EXPECT_TRUE(target.Parameters().isEmpty());
    // After a drop the next DragOver asks with an empty list.
    target.DragOver(0, {6, 6});
    EXPECT_EQ(holder.lists.back(), 0);

    // A drag that announces the format without data: the clipboard's list.
    QMimeData announced;
    announced.setData(Clipboard::describeParameterMimeType(), QByteArray());
    EXPECT_EQ(target.DragEnter(&announced, 0, {5, 5}), kDropEffectLink);
    ASSERT_EQ(target.Parameters().size(), 1);
    EXPECT_EQ(target.Parameters().first().gid(), GID_Par(1, 2));
    target.DragLeave();

    // A file drag: no drop, the holder is not asked, and Drop with no effect drops nothing.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/map.storage"))});
    holder.lists.clear();
    EXPECT_EQ(target.DragEnter(&files, 0, {5, 5}), kDropEffectNone);
    EXPECT_TRUE(holder.lists.empty());
    target.Drop(&files, 0, {5, 5}, kDropEffectNone);
    EXPECT_EQ(holder.drops, std::vector<int>{1});
}

TEST_F(DropTarget, TheMapLinksWhatItCanShowAndAddsItUndoably)
{
    ConditionModelPtr model(new CConditionModel);
    model->SetMode(ModeSelect);
    mvc::CImageSurface surface;
    surface.SetSize(600, 400);
    CIncidentChartView view;
    view.SetSurface(&surface);
    ASSERT_TRUE(view.Create(model.get(), nullptr, {0, 0, 600, 400}));
    view.Update();
    WindowDropHolder holder(view.m_hWnd);
    DescribeDropTarget target(&holder);

    std::unique_ptr<QMimeData> discreteDrag(listDrag(discreteParameter));
    EXPECT_EQ(target.DragEnter(discreteDrag.get(), 0, {50, 50}), kDropEffectNone); // no outflow link
    target.DragLeave();

    std::unique_ptr<QMimeData> drag(listDrag(outflowParameter));
    ASSERT_EQ(target.DragEnter(drag.get(), 0, {50, 50}), kDropEffectLink);
    EXPECT_EQ(target.DragOver(0, {60, 60}), kDropEffectLink);
    target.Drop(drag.get(), 0, {60, 60}, kDropEffectLink);
    ASSERT_EQ(model->Components().size(), 1u);
    EXPECT_EQ(model->Components()[0]->GetGID(), GID_Par(1, 1));
    // Dropped again: nothing new.
    target.DragEnter(drag.get(), 0, {50, 50});
    target.Drop(drag.get(), 0, {60, 60}, kDropEffectLink);
    EXPECT_EQ(model->Components().size(), 1u);
    SendMessageA(view.m_hWnd, WM_COMMAND, ID_EDIT_UNDO, 0);
    EXPECT_TRUE(model->Components().empty());
    SendMessageA(view.m_hWnd, WM_COMMAND, ID_EDIT_REDO, 0);
    EXPECT_EQ(model->Components().size(), 1u);
    // Delete the selected component, then undo the delete.
    model->SetSelected(model->Components()[0].get());
    SendMessageA(view.m_hWnd, WM_COMMAND, ID_EDIT_DELETE, 0);
    EXPECT_TRUE(model->Components().empty());
    SendMessageA(view.m_hWnd, WM_COMMAND, ID_EDIT_UNDO, 0);
    EXPECT_EQ(model->Components().size(), 1u);
    view.Close();
}

} // namespace
