// The space item model under Qt's model tester while models come and go, in-place renames at
// levels of access 0 and 1, and the selection it asks for.
#include "testspace.h"

#include "modelspace/phcmd.h"
#include "modelspace/phspacemodel.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace phm;

// The tree is built through the space's own slots, so the model has to learn of each step from the
// space. It ends as A with a:1 and a2, deep below a2, and B beside A.
TEST(SchemeSpaceItemModel, FollowsTheSpaceUnderTheModelTester)
{
    testspace::app();
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    space.load();
    SpaceModel model(&space, nullptr);
    // Made before the first insertion, since the tester checks a model as its signals arrive. In
    // Fatal mode a broken contract ends the process instead of being logged.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_FALSE(model.index(0, 0).isValid());

    RootModelPtr a(new RootModel(QStringLiteral("A"), UniqueId(1)));
    RootModelPtr b(new RootModel(QStringLiteral("B"), UniqueId(2)));
    space._slotCreateModel(a, nullptr);
    space._slotCreateModel(b, nullptr);
    ModelPtr a1(new Model(QStringLiteral("a:1"), UniqueId(3)));
    ModelPtr a2(new Model(QStringLiteral("a2"), UniqueId(4)));
    space._slotCreateModel(a1, a);
    space._slotCreateModel(a2, a);
    ModelPtr deep(new Model(QStringLiteral("deep"), UniqueId(5)));
    space._slotCreateModel(deep, a2);
    ASSERT_EQ(model.rowCount(), 2);
    // A plain QModelIndex is good just until the structure changes, so ia is used up to the move
    // and fetched anew from the model afterwards.
    const QModelIndex ia = model.index(0, 0);
    ASSERT_EQ(model.rowCount(ia), 2);
    EXPECT_EQ(model.index(1, 0, ia).data().toString(), QStringLiteral("a2"));
    // Goes down to deep and back up: parent() has to give an index equal to the one the child was
    // reached through.
    EXPECT_EQ(model.index(0, 0, model.index(1, 0, ia)).parent(), model.index(1, 0, ia));
    // The name "a:1" is shown in red, while "a2" answers the foreground role with an invalid
    // variant, which leaves the colour to the view.
    EXPECT_EQ(model.index(0, 0, ia).data(Qt::ForegroundRole).value<QColor>(), QColor(Qt::red));
    EXPECT_FALSE(model.index(1, 0, ia).data(Qt::ForegroundRole).isValid());
    EXPECT_EQ(model.index(1, 0, ia).data(Qt::UserRole), model.index(1, 0, ia).data(Qt::DisplayRole));
    EXPECT_FALSE(model.headerData(0, Qt::Horizontal).isValid());
    EXPECT_EQ(model.rowCount(model.index(0, 0).sibling(0, 0)), 2);

    // A persistent index stays on its model through a move.
    const QPersistentModelIndex pa2(model.index(1, 0, ia));
    // Attached after the insertions, so the single signal counted below comes from the move.
    QSignalSpy selected(&model, &SpaceModel::selectItem);
    space.upOrderModel(a2);
    // a2 stood in row 1 behind a:1. The move has to update the persistent index too, or it would
    // now point at a:1.
    EXPECT_EQ(pa2.row(), 0);
    EXPECT_EQ(pa2.data().toString(), QStringLiteral("a2"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>().data().toString(), QStringLiteral("a2"));

    // Deletions come through the queue and the tester sees them.
    space.deleteModel(a2, true);
    space.deleteModel(b, true);
    // Each turn delivers queued work, and the loop ends once both models have lost their space.
    // The limit of 100 turns makes a lost deletion fail the checks below instead of hanging the
    // test.
    for (int i = 0; i < 100 && (a2->space() || b->space()); ++i)
        QCoreApplication::processEvents();
    // Of the roots A and B only A is left, and of its two children only a:1: deep went together
    // with its parent a2.
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 1);
    EXPECT_FALSE(pa2.isValid());
}

// X is renamed with siblings and a foreign model around it: Y shares its parent A, while Z lives
// under B.
TEST(SchemeSpaceItemModel, RenamesInPlaceFromTheAdvancedUserOnOnlyByTheRules)
{
    testspace::app();
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    space.load();
    SpaceModel model(&space, nullptr);
    RootModelPtr a(new RootModel(QStringLiteral("A"), UniqueId(1)));
    ModelPtr x(new Model(QStringLiteral("X"), UniqueId(2)));
    ModelPtr y(new Model(QStringLiteral("Y"), UniqueId(3)));
    RootModelPtr b(new RootModel(QStringLiteral("B"), UniqueId(4)));
    ModelPtr z(new Model(QStringLiteral("Z"), UniqueId(5)));
    space._slotCreateModel(a, nullptr);
    space._slotCreateModel(x, a);
    space._slotCreateModel(y, a);
    space._slotCreateModel(b, nullptr);
    space._slotCreateModel(z, b);
    const QModelIndex ix = model.index(0, 0, model.index(0, 0));

    EXPECT_FALSE(model.flags(ix) & Qt::ItemIsEditable) << "level 0";
    // 33 is ItemIsEnabled (32) plus ItemIsSelectable (1). Access level 1 adds ItemIsEditable (2),
    // which makes the 35 below.
    EXPECT_EQ(int(model.flags(ix)), 33);
    space.setLevelAccess(LevelAccess(ERTLevelAccess(1)));
    EXPECT_EQ(int(model.flags(ix)), 35);

    QSignalSpy caption(&space, &Space::captionChanged);
    const struct {
        const char* name;
        bool accepted;
    } cases[] = {{"X", false}, {"", false}, {"a/b", false}, {"y", false}, {"Y", false}, {"Z", true}, {"Pump.", true}};
    // Refused are the name X already has, an empty one, one with a slash, and the sibling's name
    // in either case. "Z" passes because its owner has another parent, and a trailing dot is
    // allowed. The order matters: "Pump." comes last and is the name checked after the loop.
    for (const auto& c : cases) {
        const QString before = x->name();
        EXPECT_EQ(model.setData(model.index(0, 0, model.index(0, 0)), QString::fromUtf8(c.name), Qt::EditRole), c.accepted)
            << c.name;
        if (!c.accepted)
            EXPECT_EQ(x->name(), before) << c.name;
    }
    EXPECT_EQ(x->name(), QStringLiteral("Pump."));
    // Two of the seven names were accepted, so a refused rename announces nothing.
    EXPECT_EQ(caption.count(), 2);
    // A root model at level 0 of the tree too, its folder following.
    EXPECT_TRUE(model.setData(model.index(1, 0), QStringLiteral("  New   B "), Qt::EditRole));
    // Outer blanks are dropped and inner runs become one blank, so "  New   B " is stored as "New
    // B".
    EXPECT_EQ(b->name(), QStringLiteral("New B"));
    EXPECT_TRUE(QDir(b->pathStorage()).exists());
    EXPECT_FALSE(model.setData(model.index(1, 0), QStringLiteral("Other"), Qt::DisplayRole)) << "only the edit role";
}

// Selection signals are counted before and after a turn of the event loop, which shows when they
// are sent and not just that they are.
TEST(SchemeSpaceItemModel, TheCurrentModelIsSelectedFromTheEventLoop)
{
    testspace::app();
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    space.load();
    RootModelPtr a(new RootModel(QStringLiteral("A"), UniqueId(1)));
    RootModelPtr b(new RootModel(QStringLiteral("B"), UniqueId(2)));
    space._slotCreateModel(a, nullptr);
    space._slotCreateModel(b, nullptr);
    space.setCurrentModel(a);
    // Delivers whatever setCurrentModel queued before the item model exists, so the counts below
    // start from a settled space.
    QCoreApplication::processEvents();
    // Made without a space so that both spies are in place before setSpace; a signal sent from
    // inside it would be counted.
    SpaceModel model(nullptr, nullptr);
    QSignalSpy selected(&model, &SpaceModel::selectItem);
    QSignalSpy unselected(&model, &SpaceModel::unselectItem);
    model.setSpace(&space);
    EXPECT_EQ(selected.count(), 0) << "not inside setSpace";
    QCoreApplication::processEvents();
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).value<QModelIndex>().row(), 0);
    space.setCurrentModel(b);
    QCoreApplication::processEvents();
    ASSERT_EQ(unselected.count(), 1);
    EXPECT_EQ(unselected.at(0).at(0).value<QModelIndex>().row(), 0);
    // The spy is not cleared in between: one signal for A after setSpace and one for B now.
    ASSERT_EQ(selected.count(), 2);
    EXPECT_EQ(selected.at(1).at(0).value<QModelIndex>().row(), 1);
}

TEST(SchemeSpaceItemModel, TheRenameCommandSimplifiesAndIsNeverUndone)
{
    testspace::app();
    QTemporaryDir dir;
    testspace::TestSpace space(dir.path());
    space.load();
    RootModelPtr a(new RootModel(QStringLiteral("A"), UniqueId(1)));
    space._slotCreateModel(a, nullptr);
    QSignalSpy caption(&space, &Space::captionChanged);
    CmdModelNameChange same(ModelPtr(a.get()), QStringLiteral("  A "));
    // "  A " simplifies to the present name "A", yet the command still reports 1.
    EXPECT_EQ(same.Execute(), 1);
    EXPECT_EQ(caption.count(), 1) << "announced also when nothing changed";
    CmdModelNameChange rename(ModelPtr(a.get()), QStringLiteral("\tNew\n  name "));
    EXPECT_EQ(rename.GetTypeID(), 4098u);
    EXPECT_EQ(rename.Execute(), 1);
    EXPECT_EQ(a->name(), QStringLiteral("New name"));
    // Unexecute answers 0 and leaves the new name in place, so a caller can't count on it to bring
    // the old one back.
    EXPECT_EQ(rename.Unexecute(), 0);
    EXPECT_EQ(a->name(), QStringLiteral("New name"));
    // Filled beforehand, so the comparison also shows that Sprint replaces the text and does not
    // append to it.
    CString text = "something";
    rename.Sprint(text);
    EXPECT_STREQ(static_cast<const char*>(text), "Changed name phModel");
}
