// The space's model operations without dialogs: unique names on creation, deletion and the
// current model, the rollback stack, lookups by path, positions and the server addresses.
#include "testspace.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using namespace phm;

namespace {

// Runs the event loop until the space's queued work is done.
void settle(int passes = 5)
{
    // Several passes are made because work done in one pass may queue more for the next.
    for (int i = 0; i < passes; ++i)
        QCoreApplication::processEvents();
}

struct Fixture {
    // The inner parentheses make this a comma expression: the application is created first, then
    // the path becomes the one constructor argument. It relies on dir being declared before space,
    // since members are initialised in the order of their declaration.
    Fixture() : space((testspace::app(), dir.path())) { space.load(); }
    ModelPtr root(const char* name, quint64 id)
    {
        // The model goes straight to the slot with a fixed id, past the naming done by
        // createModel, so tests can compare ids as plain numbers.
        ModelPtr m(new RootModel(QString::fromUtf8(name), UniqueId(id)));
        space._slotCreateModel(m, nullptr);
        return m;
    }
    // Works like root() but makes a plain Model and hands the parent to the slot. The parent must
    // already be in the space, as the tests build their trees from the top down.
    ModelPtr child(const ModelPtr& parent, const char* name, quint64 id)
    {
        ModelPtr m(new Model(QString::fromUtf8(name), UniqueId(id)));
        space._slotCreateModel(m, parent);
        return m;
    }
    // Destruction runs in reverse order, so the space goes before the folder it stores its files
    // in is removed.
    QTemporaryDir dir;
    testspace::TestSpace space;
};

} // namespace

// "Boiler" is borne by a root and "Boiler 1" by a child of another root, so the search for a free
// number goes over the whole space, not just the siblings, and ends at "Boiler 2".
TEST(SchemeSpaceOperations, ATakenNameGetsTheFirstNumberNoModelOfTheSpaceBears)
{
    Fixture f;
    ModelPtr a = f.root("Boiler", 1);
    ModelPtr b = f.root("Other", 2);
    f.child(b, "Boiler 1", 3); // elsewhere in the space: still counts
    QSignalSpy created(&f.space, &Space::modelCreated);
    ASSERT_TRUE(f.space.createModel(a, QStringLiteral("Boiler"), false, QString()));
    ASSERT_EQ(created.count(), 1);
    // The signal's argument is stored in a QVariant and holds a raw pointer; the space keeps the
    // model alive while the test reads it.
    auto* made = created.at(0).at(0).value<Model*>();
    ASSERT_TRUE(made);
    EXPECT_EQ(made->name(), QStringLiteral("Boiler 2"));
    EXPECT_EQ(made->parent(), a);
    EXPECT_FALSE(made->asRootModel());
    EXPECT_FALSE(made->id().isNull());
    EXPECT_EQ(f.space.currentModel(), made) << "current on return";
    EXPECT_FALSE(made->lastModified().isNull());

    // A free name stays exactly as given, blanks and all; case counts in the test.
    ASSERT_TRUE(f.space.createModel(nullptr, QStringLiteral("  boiler  x "), false, QString()));
    ASSERT_EQ(created.count(), 2);
    made = created.at(1).at(0).value<Model*>();
    EXPECT_EQ(made->name(), QStringLiteral("  boiler  x "));
    EXPECT_TRUE(made->asRootModel()) << "no parent: a root model";
    ASSERT_TRUE(f.space.createModel(nullptr, QStringLiteral("  boiler  x "), false, QString()));
    // The blanks are collapsed only when a number has to be added: "  boiler  x " is taken,
    // becomes "boiler x" and then "boiler x 1".
    EXPECT_EQ(created.at(2).at(0).value<Model*>()->name(), QStringLiteral("boiler x 1")) << "uniqued: simplified";
    // Three models come from the fixture and three from createModel, which makes six in the
    // register.
    EXPECT_EQ(f.space.countRegister(), 6);
}

// Deletion works in two steps. A current model that is related to the deleted one is cleared
// before deleteModel returns, while the model itself leaves the space in a later pass of the event
// loop. The checks before and after settle() tell the two steps apart.
TEST(SchemeSpaceOperations, DeletingTheCurrentModelsParentOrChildClearsItBeforeTheQueuedDeletion)
{
    Fixture f;
    ModelPtr a = f.root("A", 1);
    ModelPtr a1 = f.child(a, "a1", 2);
    ModelPtr a11 = f.child(a1, "a11", 3);
    ModelPtr b = f.root("B", 4);

    struct Case {
        const char* what;
        ModelPtr current;
        ModelPtr deleted;
        bool cleared;
    };
    // Each case on fresh models of the same shape is heavier than needed: the current model is
    // set anew and only one deletion is queued at a time.
    f.space.setCurrentModel(a1, false);
    settle();
    ASSERT_EQ(f.space.currentModel(), a1.get());
    f.space.deleteModel(b, true);
    EXPECT_EQ(f.space.currentModel(), a1.get()) << "an unrelated model";
    // On return the model still has its space, so code that runs before the next pass can meet a
    // model whose deletion is already queued.
    EXPECT_TRUE(b->space()) << "the deletion is queued";
    settle();
    EXPECT_FALSE(b->space());
    EXPECT_FALSE(f.space.findModelById(UniqueId(4)));

    f.space.deleteModel(a11, true);
    EXPECT_EQ(f.space.currentModel(), nullptr) << "a child of the current model";
    EXPECT_TRUE(a11->space());
    settle();
    EXPECT_FALSE(a11->space());

    // The previous deletion cleared the current model, so it has to be set again before the parent
    // case means anything.
    f.space.setCurrentModel(a1, false);
    settle();
    f.space.deleteModel(a, true);
    EXPECT_EQ(f.space.currentModel(), nullptr) << "the parent of the current model";
    settle();
    // B and a11 went earlier, and deleting A takes a1 along with it, so both the tree and the
    // register end up empty.
    EXPECT_TRUE(f.space.children().isEmpty());
    EXPECT_EQ(f.space.countRegister(), 0);
}

// The stack holds ids, not models, with the newest at the back. Switching with true as the second
// argument records the model being left; the calls with false here only prepare the state.
TEST(SchemeSpaceOperations, TheRollbackStackKeepsEarlierCurrentModels)
{
    Fixture f;
    ModelPtr a = f.root("A", 1);
    ModelPtr b = f.root("B", 2);
    ModelPtr c = f.child(b, "C", 3);
    // Starting from no current model means that the switch to A has nothing to record. B then
    // records 1 and C records 2, which gives the expected {1, 2}.
    f.space.setCurrentModel(nullptr, false);
    settle();
    for (const ModelPtr& m : {a, b, c}) {
        f.space.setCurrentModel(m, true);
        settle();
    }
    ASSERT_EQ(f.space.currentModel(), c.get());
    ASSERT_EQ(f.space.rollbackStack(), (std::deque<UniqueId>{UniqueId(1), UniqueId(2)}));
    EXPECT_EQ(f.space.getRollbackTips(), QStringLiteral("Back to <b>B</b>"));
    // Takes 2 off the back and makes B current at once, without settle(). C is not recorded, so
    // going back does not bounce between two models.
    f.space.goRollback();
    EXPECT_EQ(f.space.currentModel(), b.get()) << "switched on return";
    EXPECT_EQ(f.space.rollbackStack(), std::deque<UniqueId>{UniqueId(1)}) << "C was not pushed";

    // Going to the newest entry pops it; the same model twice in a row is kept once.
    f.space.setCurrentModel(a, true);
    EXPECT_TRUE(f.space.rollbackStack().empty() || f.space.rollbackStack().back() != UniqueId(1));
    settle();
    f.space.pushRollbackActivate(c);
    f.space.pushRollbackActivate(c);
    EXPECT_EQ(std::count(f.space.rollbackStack().begin(), f.space.rollbackStack().end(), UniqueId(3)), 1);

    // At most 257 entries, the newest kept.
    QList<ModelPtr> many;
    // These models never join the space; their ids run from 1000 to 1299. After 300 pushes the
    // newest 257 remain, so the front is 1043, and the older entries for A, B and C have been
    // pushed out as well.
    for (int i = 0; i < 300; ++i)
        many.append(ModelPtr(new Model(QStringLiteral("m%1").arg(i), UniqueId(1000 + i))));
    for (const ModelPtr& m : many)
        f.space.pushRollbackActivate(m);
    ASSERT_EQ(f.space.rollbackStack().size(), 257u);
    EXPECT_EQ(f.space.rollbackStack().front(), UniqueId(1000 + 300 - 257));
    EXPECT_EQ(f.space.rollbackStack().back(), UniqueId(1000 + 299));

    // Entries of models that are not in the space are stale: the tip says "Back" and drops them.
    EXPECT_TRUE(f.space.isRollback());
    // Asking for the tip changes the stack: none of the 257 ids can be found in the space, so all
    // are dropped while looking for a name, and isRollback() turns false.
    EXPECT_EQ(f.space.getRollbackTips(), QStringLiteral("Back"));
    EXPECT_FALSE(f.space.isRollback());
    EXPECT_EQ(f.space.popRollbackActivate(), nullptr);

    // A deleted model leaves the stack at once, wherever it stands.
    f.space.pushRollbackActivate(b);
    f.space.pushRollbackActivate(c);
    f.space.pushRollbackActivate(b);
    // The stack ends in 2, 3, 2 here. Both entries of B must go, not just the newest, which leaves
    // 3 at most.
    f.space.deleteModel(b, true);
    EXPECT_TRUE(f.space.rollbackStack().empty() || f.space.rollbackStack() == std::deque<UniqueId>{UniqueId(3)});
    settle();
}

TEST(SchemeSpaceOperations, FindsAModelByItsPath)
{
    Fixture f;
    ModelPtr plant = f.root("Plant", 1);
    ModelPtr hall = f.child(plant, "Hall", 2);
    ModelPtr pump = f.child(hall, "Pump", 3);
    ModelPtr other = f.root("Other", 4);
    ModelPtr hall2 = f.child(other, "Hall", 5);
    // "$" stands for the given start model, or for the current model when none is given. With
    // Other current, "$\\Hall" must find the Hall under Other and not the one under Plant.
    f.space.setCurrentModel(other, false);
    settle();
    // Lookups ignore case and skip doubled, leading and trailing separators. A bare "$" or an
    // empty path names no model and gives null, and so does a path whose last part is not found.
    const struct {
        const char* path;
        const Model* from;
        const Model* expected;
    } cases[] = {
        {"Plant\\Hall\\Pump", nullptr, pump.get()},
        {"plant\\HALL\\pump", nullptr, pump.get()},
        {"\\\\Plant\\\\Hall\\", nullptr, hall.get()},
        {"$\\Hall", nullptr, hall2.get()},
        {"$\\Pump", hall.get(), pump.get()},
        {"$", nullptr, nullptr},
        {"", nullptr, nullptr},
        {"Nowhere\\Plant\\Hall", nullptr, hall.get()}, // the leading part cut off
        {"Plant\\Nothing", nullptr, nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.space.findModelByPath(QString::fromUtf8(c.path), c.from, QLatin1Char('\\')), c.expected) << c.path;
    EXPECT_EQ(f.space.findModelByPath(QStringLiteral("Plant/Hall"), nullptr, QLatin1Char('/')), hall.get());

    const ModelVector all = f.space.allModels();
    QStringList names;
    for (const ModelPtr& m : all)
        names << m->name();
    // The list is depth first: a root, then all that is below it, then the next root. That is why
    // Pump comes before Other.
    EXPECT_EQ(names, (QStringList{"Plant", "Hall", "Pump", "Other", "Hall"}));
    // Positions count from zero among the siblings: Other is the second root and gives 1, Pump is
    // the sole child of Hall and gives 0.
    EXPECT_EQ(f.space.orderModel(other), 1);
    EXPECT_EQ(f.space.orderModel(pump), 0);
    EXPECT_EQ(f.space.idCurrentModel(), UniqueId(4));
    EXPECT_EQ(f.space.findModelById(UniqueId()), nullptr);
}

TEST(SchemeSpaceOperations, ServerAddressesGetAScheme)
{
    const struct {
        const char* address;
        const char* withScheme;
        const char* repository;
    } cases[] = {
        {"host:8080", "http://host:8080", "http://host:8080/repositorydesktop"},
        {"HTTP://h", "HTTP://h", "HTTP://h/repositorydesktop"},
        {"https://secure/", "https://secure/", "https://secure/repositorydesktop"},
        {"", "", ""},
        {"  ", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Space::withHttpScheme(QString::fromUtf8(c.address)), QString::fromUtf8(c.withScheme)) << c.address;
        EXPECT_EQ(Space::getAddressRepositoryServer(QString::fromUtf8(c.address)), QString::fromUtf8(c.repository))
            << c.address;
    }
    EXPECT_TRUE(Space::getUpdateStoragePath().endsWith(QStringLiteral("UpdateStorage")));
}

TEST(SchemeSpaceOperations, WithoutWidgetsTheDialogsTakeTheirDefaultAnswer)
{
    Fixture f;
    ModelPtr a = f.root("A", 1);
    // With true as the third argument the dialog decides. Its default answer is a rejection, so
    // createModel returns false and the register still counts one model.
    EXPECT_FALSE(f.space.createModel(nullptr, QStringLiteral("B"), true, QStringLiteral("New"))) << "rejected";
    EXPECT_EQ(f.space.countRegister(), 1);
    EXPECT_EQ(f.space.chooseModel(QStringLiteral("Pick"), a.get()), nullptr);
    Space::propertyModel(a);
    a->lockParameters();
    EXPECT_FALSE(f.space.loadModelFromRepository(nullptr));
    EXPECT_EQ(a->name(), QStringLiteral("A"));
}
