// The model tree in a space: identity, names and folders, order, state sums, last modification.
#include "testspace.h"

#include "modelspace/phmodel.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace phm;
using testspace::TestSpace;

namespace {

StateObject st(unsigned char byte) { return StateObject(CStateObject(byte)); }

} // namespace

// "model 1" takes the number 1 despite its lower case, and "Model 2" takes 2, so the first free
// name is "Model 3". The model looked up last was never appended: indexOf answers 2, the vector's
// length, so callers must compare with the length and not with -1.
TEST(SchemeSpaceTree, NameUniquedIgnoresCaseAndStartsAtOne)
{
    ModelVector v;
    EXPECT_EQ(v.nameUniqued(QStringLiteral("Model %1")), QStringLiteral("Model 1"));
    v.append(ModelPtr(new Model(QStringLiteral("model 1"), UniqueId(1))));
    v.append(ModelPtr(new Model(QStringLiteral("Model 2"), UniqueId(2))));
    EXPECT_EQ(v.nameUniqued(QStringLiteral("Model %1")), QStringLiteral("Model 3"));
    EXPECT_EQ(v.indexOf(ModelPtr(new Model(QStringLiteral("x"), UniqueId(3)))), 2) << "absent: the length";
}

// Separators of both kinds become "_", and a name that is empty, "." or ".." becomes "_" as a
// whole. In "..\x" the dots may stay, since ".._x" is an ordinary folder name that no longer
// climbs to the parent.
TEST(SchemeSpaceTree, FolderNamesNeverLeaveTheirParent)
{
    const struct {
        const char* name;
        const char* folder;
    } cases[] = {{"", "_"}, {".", "_"}, {"..", "_"}, {"a/b", "a_b"}, {"..\\x", ".._x"}, {"Насос", "Насос"}};
    for (const auto& c : cases) {
        Model m(QString::fromUtf8(c.name), UniqueId(1));
        EXPECT_EQ(m.fileName(), QString::fromUtf8(c.folder)) << c.name;
    }
}

TEST(SchemeSpaceTree, CreateRegistersMakesFoldersAndRenumbersClashes)
{
    testspace::app();
    QTemporaryDir dir;
    TestSpace space(dir.path());
    RootModelPtr a(new RootModel(QStringLiteral("A"), UniqueId(7)));
    RootModelPtr b(new RootModel(QStringLiteral("B"), UniqueId(7)));
    ModelPtr child(new Model(QStringLiteral("C"), UniqueId(8)));
    a->appendChild(child);
    space.children().append(a);
    space.children().append(b);
    // Both roots come in with id 7. The first in the list keeps it and the second is renumbered,
    // so each can be found by its own id afterwards.
    space.children().Create(&space, nullptr);
    EXPECT_EQ(a->id(), UniqueId(7));
    EXPECT_NE(b->id(), UniqueId(7)) << "the second copy takes a new id";
    EXPECT_EQ(space.findModelById(a->id()), a.get());
    EXPECT_EQ(space.findModelById(b->id()), b.get());
    EXPECT_TRUE(QDir(child->pathStorage()).exists());
    EXPECT_TRUE(child->pathStorage().startsWith(space.getPathContent()));
    EXPECT_EQ(child->parent(), ModelPtr(a.get()));
    EXPECT_EQ(a->currentModel(), ModelPtr(a.get()));
    // The base model is written as "$" in a descendant's path, but a model relative to itself
    // gives its plain name.
    EXPECT_EQ(child->relativePath(ModelPtr(a.get()), QStringLiteral("/")), QStringLiteral("$/C"));
    EXPECT_EQ(a->relativePath(ModelPtr(a.get()), QStringLiteral("/")), QStringLiteral("A"));

    // Unregister leaves another model's entry alone.
    Model stranger(QStringLiteral("S"), a->id());
    // The stranger carries the id of a registered model without being that object, so matching the
    // id alone would drop the wrong entry.
    space.Unregister(&stranger);
    EXPECT_EQ(space.findModelById(a->id()), a.get());

    // Rename moves the folder; the same name does nothing.
    QSignalSpy renamed(child.get(), &Model::nameChanged);
    // The path follows the name, so the old one has to be read before the rename.
    const QString oldPath = child->pathStorage();
    child->setName(QStringLiteral("C"));
    EXPECT_EQ(renamed.count(), 0);
    child->setName(QStringLiteral("D"));
    EXPECT_EQ(renamed.count(), 1);
    EXPECT_FALSE(QDir(oldPath).exists());
    EXPECT_TRUE(QDir(child->pathStorage()).exists());

    // Destroy with files removes the folder and the registration.
    const QString path = child->pathStorage();
    child->Destroy(true);
    a->removeChild(child);
    EXPECT_FALSE(QDir(path).exists());
    EXPECT_FALSE(space.isRegister(UniqueId(8)));
}

TEST(SchemeSpaceTree, StateRisesThroughReportsAndFallsOnlyToWhatTheTreeHolds)
{
    testspace::app();
    QTemporaryDir dir;
    TestSpace space(dir.path());
    RootModelPtr root(new RootModel(QStringLiteral("R"), UniqueId(1)));
    ModelPtr mid(new Model(QStringLiteral("M"), UniqueId(2)));
    ModelPtr leaf(new Model(QStringLiteral("L"), UniqueId(3)));
    root->appendChild(mid);
    mid->appendChild(leaf);
    space.children().append(root);
    space.children().Create(&space, nullptr);
    // The spy is attached after Create, so it counts just the signals caused by the reports below.
    QSignalSpy spaceState(&space, &Space::stateChanged);

    // The report is made at the leaf alone; 5 then climbs through mid and root to the space, which
    // signals once for the whole climb.
    leaf->OnUpdateState(st(5), false);
    EXPECT_EQ(leaf->state().code(), 5);
    EXPECT_EQ(mid->state().code(), 5);
    EXPECT_EQ(root->state().code(), 5);
    EXPECT_EQ(space.GetState().code(), 5);
    EXPECT_EQ(spaceState.count(), 1);

    // A lower report: the leaf falls to what its (empty) children and components hold.
    leaf->OnUpdateState(st(1), false);
    // The reported 1 is not kept: a report below the current 5 makes the leaf recompute, and with
    // nothing beneath it the result is 0.
    EXPECT_EQ(leaf->state().code(), 0);
    // Forced recomputation of the ancestors follows the leaf down.
    mid->OnUpdateState(mid->state(), true);
    EXPECT_EQ(mid->state().code(), 0);
}

TEST(SchemeSpaceTree, LastModifiedToRootWritesTheChildAndTheRootOnly)
{
    testspace::app();
    QTemporaryDir dir;
    TestSpace space(dir.path());
    RootModelPtr root(new RootModel(QStringLiteral("R"), UniqueId(1)));
    ModelPtr mid(new Model(QStringLiteral("M"), UniqueId(2)));
    ModelPtr leaf(new Model(QStringLiteral("L"), UniqueId(3)));
    root->appendChild(mid);
    mid->appendChild(leaf);
    space.children().append(root);
    space.children().Create(&space, nullptr);
    // The value is above 2^56, so its highest byte is not zero and the check of the file below
    // covers all eight bytes.
    const TimeUlvo t(qint64(133000000000000000));
    leaf->setLastModified(t, true);
    EXPECT_EQ(leaf->lastModified(), t);
    EXPECT_EQ(root->lastModified(), t);
    // The model between the two keeps its default time, so a reader cannot take its time as the
    // newest of its subtree.
    EXPECT_EQ(mid->lastModified(), TimeUlvo());
    QFile file(leaf->pathStorage() + QDir::separator() + QStringLiteral(".version"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_EQ(bytes.size(), 8);
    qint64 ticks = 0;
    // Byte 7 is the most significant, so the loop runs downwards: bytes 01 02 followed by zeros
    // give 2 * 256 + 1 = 513. Without the quint8 cast a byte of 0x80 or more could be
    // sign-extended and overwrite the higher bits already gathered.
    for (int i = 7; i >= 0; --i)
        ticks = ticks << 8 | quint8(bytes[i]);
    EXPECT_EQ(ticks, t.value()) << "little-endian ticks";
}

TEST(SchemeSpaceTree, ThePlaceholderLivesWhileASpaceDoes)
{
    testspace::app();
    QTemporaryDir dir;
    // This holds only if no space from an earlier test is still alive, as the placeholder is
    // shared by the whole process.
    EXPECT_EQ(EmptyModel::instance(), nullptr);
    {
        TestSpace one(dir.path(), QStringLiteral("one"));
        {
            TestSpace two(dir.path(), QStringLiteral("two"));
            ASSERT_NE(EmptyModel::instance(), nullptr);
            EXPECT_EQ(EmptyModel::instance()->id(), UniqueId());
        }
        // Ending the inner space must not take the placeholder away while the outer one lives; it
        // goes with the last space.
        EXPECT_NE(EmptyModel::instance(), nullptr);
    }
    EXPECT_EQ(EmptyModel::instance(), nullptr);
}
