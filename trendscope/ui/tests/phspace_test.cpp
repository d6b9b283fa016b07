// The space of sets and its tree: the open filters by level of access, the XML of a set written
// without binding its graphs (no history asked for), and the tree's actions by level of access,
// clipboard and current set.
#include "../../model/tests/fixture.h"

#include "core/plugin/applicationconfig.h"
#include "core/plugin/tests/valuetesting.h"
#include "modelspace/phmodel.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/phspace.h"
#include "windowtesting.h"

#include <libconfig.h++>

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeView>
#include <QXmlStreamWriter>

using namespace trendscope;

namespace {

using windowtest::SetSpace;

// Checks the space of sets and the tree widget over it against the in-memory store, with no main
// window. Each test starts from a fresh space on a temporary directory holding one root set. The
// level of access is changed on the space, and the tests read back its file filters, the XML it
// writes or the state of the widget's actions. The widget takes its settings first and its space
// second, and lets go of the space before the test ends.
constexpr std::uint16_t kPressure = 3;

class PhSpaceTest : public valuetesting::ValueTest {
protected:
    void SetUp() override
    {
        fixture::app();
        ValueTest::SetUp();
        windowtest::addRecord(kPressure, CDescribeOfParameter::TypeAnalog, "Pressure");
        space = std::make_unique<SetSpace>(dir.path());
        set = phm::RootModelPtr(new phm::RootModel(QStringLiteral("Насосная"), phm::UniqueId(3)));
        space->children().append(set);
        space->children().Create(space.get(), nullptr);
    }
    void TearDown() override
    {
        // The clipboard belongs to the application and outlives the test: a format left on it
        // would enable paste in the next one.
        QGuiApplication::clipboard()->clear();
        // The children are emptied while the space still exists; `set` keeps its own pointer to
        // the root set.
        space->children().clear();
        space.reset();
        ValueTest::TearDown();
    }

    // Declared before the space, so the directory is removed only after the space that was given
    // its path.
    QTemporaryDir dir;
    std::unique_ptr<SetSpace> space;
    phm::RootModelPtr set;
};

TEST_F(PhSpaceTest, AdministratorsMayAlsoOpenTheOlderSets)
{
    space->setLevelAccess(LevelAccess(ERTLevelAccess(1)));
    // false asks for the file dialog's form, with captions and ";;" between entries; true asks for
    // bare masks joined by a comma. At level 1 both name one suffix, at level 4 both name two.
    EXPECT_EQ(space->openFileFilter(false), QStringLiteral("Graphics (*.oscx)"));
    EXPECT_EQ(space->openFileFilter(true), QStringLiteral("*.oscx"));
    EXPECT_EQ(space->saveFileFilter(false), QStringLiteral("Graphics (*.oscx)"));
    space->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    EXPECT_EQ(space->openFileFilter(false), QStringLiteral("Graphics (*.oscx);;Graphics v1 (*.Oscillograph)"));
    EXPECT_EQ(space->openFileFilter(true), QStringLiteral("*.oscx,*.Oscillograph"));
}

TEST_F(PhSpaceTest, TheXmlOfASetIsWrittenWithoutBindingItsGraphs)
{
    {
        ModelPtr model(new Model);
        model->attachPhModel(set.get());
        DescribeParameter record = DescribeParameter::find(GID_Par(valuetesting::kStation, kPressure));
        model->appendParameters(model->currentGroup(), {&record});
        // A colour that can be recognised later: 255, 0, 0 must come back as "#ff0000" in the XML.
        model->currentGroup()->components().first()->setColor(QColor(255, 0, 0));
        model->clear();
        ASSERT_TRUE(Model::saveToStorage(set.get(), model.get()));
    }
    // Requests left over from building the set are ended here, so one found pending after the XML
    // is written can only come from the writing.
    for (const inmemory::HistoryRequest& r : inmemory::store().pendingHistory())
        inmemory::store().endHistory(r.serial);
    // Counted after the block above has dropped its model pointer; a graph bound by writeModelXml
    // and still alive would raise the number.
    const int live = inmemory::store().liveComponents();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QXmlStreamWriter xml(&buffer);
    space->writeModelXml(set, &xml);
    EXPECT_TRUE(inmemory::store().pendingHistory().empty()) << "no history for graphs only written out";
    EXPECT_EQ(inmemory::store().liveComponents(), live) << "no value source opened";
    EXPECT_TRUE(bytes.contains("color=\"#ff0000\"")) << bytes.constData();
    EXPECT_TRUE(bytes.contains(QByteArray("gid=\"") + GID_Par(valuetesting::kStation, kPressure).toString().toLatin1() + "\""))
        << bytes.constData();
}

TEST_F(PhSpaceTest, TheTreesActionsFollowTheLevelOfAccessTheClipboardAndTheCurrentSet)
{
    ApplicationConfig settings; // every service switched on by default
    // Declared after the settings and so destroyed before them, since it is handed their address.
    PhSpaceContent content;
    content.setApplicationConfig(&settings);
    for (const PhSpaceContent::ActionName name : std::initializer_list<PhSpaceContent::ActionName>{
             "actionCreateRoot", "actionCreate", "actionDelete", "actionPaste", "actionSaveToFile"})
        EXPECT_FALSE(content.action(name)->isEnabled()) << name.c_str() << " without a space";
    EXPECT_TRUE(content.action("actionRename")->isEnabled());
    content.setSpace(space.get());
    EXPECT_FALSE(content.action("actionCreateRoot")->isEnabled()) << "a plain user creates nothing";
    // The level changes on the space alone, with no call on the widget: the widget has to notice
    // and refresh its actions by itself.
    space->setLevelAccess(LevelAccess(ERTLevelAccess(1)));
    EXPECT_TRUE(content.action("actionCreateRoot")->isEnabled());
    EXPECT_FALSE(content.action("actionDelete")->isEnabled()) << "no current set";
    EXPECT_FALSE(content.action("actionSaveToXml")->isEnabled());

    // Made before the selection, so the change is caught. At least one signal is asked for, not
    // exactly one, so a repeated signal does not fail the test.
    QSignalSpy current(&content, &PhSpaceContent::currentModelChanged);
    const QModelIndex first = content.treeView()->model()->index(0, 0);
    ASSERT_TRUE(first.isValid());
    content.treeView()->setCurrentIndex(first);
    EXPECT_EQ(content.currentModel(), set.get());
    EXPECT_GE(current.count(), 1);
    EXPECT_TRUE(content.action("actionDelete")->isEnabled());
    EXPECT_FALSE(content.action("actionSaveToXml")->isEnabled()) << "administrators only";
    // Same current set, higher level: only the access can account for the action turning on.
    space->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    EXPECT_TRUE(content.action("actionSaveToXml")->isEnabled());

    // Paste follows the clipboard.
    EXPECT_FALSE(content.action("actionPaste")->isEnabled());
    auto* mime = new QMimeData;
    // One byte is no real set, yet paste must turn on: the format's name decides here, not the
    // content.
    mime->setData(space->mimeType(), QByteArray("x"));
    // The clipboard takes ownership of the mime data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(mime);
    EXPECT_TRUE(content.action("actionPaste")->isEnabled());
    EXPECT_TRUE(content.action("actionPasteRoot")->isEnabled());
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(content.action("actionPaste")->isEnabled());

    // A double click on a set opens it; on nothing, nothing.
    QSignalSpy opened(&content, &PhSpaceContent::modelDoubleClicked);
    // The view's signal is emitted directly, so the tree needs no shown window or mouse events.
    emit content.treeView()->doubleClicked(first);
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.at(0).at(0).value<phm::Model*>(), set.get());
    // An invalid index must add no signal: the count stays at 1.
    emit content.treeView()->doubleClicked(QModelIndex());
    EXPECT_EQ(opened.count(), 1);

    // The context menu's order.
    QStringList names;
    // A null entry stands for a separator and is written as "-", so one string compares both order
    // and grouping: create, null, copy gives "actionCreate - actionCopy".
    for (QAction* a : content.contextActions())
        names << (a ? a->objectName() : QStringLiteral("-"));
    EXPECT_EQ(names.join(QLatin1Char(' ')), QStringLiteral("actionCreate - actionCopy actionCut actionPaste actionRename - actionDelete - "
                                                           "actionLoadFromFile actionLoadFromRepository actionSaveToFile "
                                                           "actionSaveToRepository actionPublishToServer - actionSaveToXml "
                                                           "actionPublishToWeb - actionProperty"));
    content.setSpace(nullptr);
}

TEST_F(PhSpaceTest, WithoutTheRepositoryItsActionsAreHiddenWhateverTheLevel)
{
    ApplicationConfig settings;
    // Each add returns the new setting, so the chain makes the group, then the flag inside it,
    // then assigns false. It is done before the widget receives the settings, so the widget never
    // sees the default.
    settings.config().getRoot().add("preferences", libconfig::Setting::TypeGroup).add("useRepositoryServer", libconfig::Setting::TypeBoolean) =
        false;
    // The level that opened the administrators' actions above, together with a current set below,
    // rules out access and selection as reasons for hiding.
    space->setLevelAccess(LevelAccess(ERTLevelAccess(4)));
    PhSpaceContent content;
    content.setApplicationConfig(&settings);
    content.setSpace(space.get());
    content.treeView()->setCurrentIndex(content.treeView()->model()->index(0, 0));
    for (const PhSpaceContent::ActionName name : std::initializer_list<PhSpaceContent::ActionName>{
             "actionLoadRootFromRepository", "actionLoadFromRepository", "actionSaveToRepository", "actionPublishToWeb"}) {
        EXPECT_FALSE(content.action(name)->isVisible()) << name.c_str();
        // A hidden action may keep its enabled flag; what must not occur is both at once.
        EXPECT_FALSE(content.action(name)->isEnabled() && content.action(name)->isVisible()) << name.c_str();
    }
    // Publishing to the server does not hang on the repository flag, so it stays visible.
    EXPECT_TRUE(content.action("actionPublishToServer")->isVisible());
    EXPECT_TRUE(content.action("actionSaveToFile")->isEnabled());
    content.setSpace(nullptr);
}

} // namespace
