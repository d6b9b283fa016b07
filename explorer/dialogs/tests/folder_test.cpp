// The folder dialogs and the frame of the property dialogs on the real data server: what the
// user sees, what Apply, OK and Cancel write (read back from the store, as another client sees
// it), changes and removals by another client, two dialogs on one record, the stored geometry,
// the parent chosen through the folder chooser, and the creation of folders.
#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/model/describefolder.h"
#include "dataserver/store/ulvoserverdata.h"
#include "tests/support/pump.h"
#include "widgets/describe/abstractdescribemodel.h"

#include <QAbstractButton>
#include <QAbstractProxyModel>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <cstring>
#include <memory>

using namespace dialogstest;

namespace {

// 1 "Цех" { 10 "Линия 1" { 100 "Насосы" }, 11 "Линия 2" }, 2 "Склад"
class FolderDialogs : public DialogsTest {
protected:
    // An ASSERT that fails in the base SetUp leaves only that function, so the fatal state is
    // checked here; without the check, folders would be added to a store that may not have come
    // up.
    void SetUp() override
    {
        DialogsTest::SetUp();
        if (HasFatalFailure())
            return;
        // Each parent is added before its children. A parent of -1 puts a folder at the root; read
        // back as an unsigned 32-bit number it is the 0xFFFFFFFF that the root tests compare with.
        addFolder(1, -1, "Цех");
        addFolder(10, 1, "Линия 1");
        addFolder(100, 10, "Насосы");
        addFolder(11, 1, "Линия 2");
        addFolder(2, -1, "Склад");
    }

    // The dialog has no Qt parent, so the returned pointer is its sole owner and the end of the
    // caller's scope destroys it. An invalid lookup is recorded as a failure but does not stop the
    // function, because ASSERT cannot be used where a value is returned.
    static std::unique_ptr<PropertyFolderDialog> open(std::uint32_t gid)
    {
        const DescribeFolder folder = DescribeFolder::find(GID_Folder(gid));
        EXPECT_TRUE(folder.isValid());
        auto dialog = std::make_unique<PropertyFolderDialog>(folder, nullptr);
        dialog->show();
        settle();
        return dialog;
    }
    // Works for the property dialog only: the creation dialog names its editor lineEditName, and
    // its tests look that up themselves.
    static QLineEdit* name(QWidget* d) { return child<QLineEdit>(d, "editName"); }
    static QString parentText(QWidget* d) { return child<QLabel>(d, "labelParentFolder")->text(); }
    // isVisible() is true only while the dialog itself is on screen, so both banner helpers need a
    // shown dialog; on a closed one they answer false whatever the banner's state.
    static bool applyBanner(QWidget* d) { return child<QWidget>(d, "widgetApplyChange")->isVisible(); }
    static bool warningBanner(QWidget* d) { return child<QWidget>(d, "widgetWarning")->isVisible(); }

    // Answers the folder chooser by making the row of `text` current (all rows fetched first).
    void chooseInChooser(const QString& text, int result = QDialog::Accepted)
    {
        // Has to be called before the click that opens the chooser, since the tests read the
        // outcome right after that click. The text and the result are captured by value because
        // the handler runs when this function has already returned.
        answerDialogs([this, text, result](QDialog* chooser) {
            ++m_chooserRuns;
            auto* view = chooser->findChild<QTreeView*>(QStringLiteral("treeView"));
            EXPECT_NE(view, nullptr);
            // EXPECT only records the failure, so a null view needs its own return; rejecting lets
            // the chooser end and the test go on to report.
            if (!view)
                return int(QDialog::Rejected);
            // The chooser picks its current row once its model has filled itself.
            auto* proxy = qobject_cast<QAbstractProxyModel*>(view->model());
            // The view shows a proxy, while the signal that tells of the finished filling belongs
            // to the model beneath it, hence the two casts.
            auto* source = proxy ? qobject_cast<AbstractDescribeModel*>(proxy->sourceModel()) : nullptr;
            EXPECT_NE(source, nullptr);
            if (!source)
                return int(QDialog::Rejected);
            // The spy counts only what is emitted from here on. The wait therefore relies on the
            // handler running before the model has finished filling; a signal sent earlier would
            // be missed and the wait would run out.
            QSignalSpy filled(source, &AbstractDescribeModel::initializeFinished);
            EXPECT_TRUE(testsupport::pumpUntil([&] { return filled.count() > 0; }));
            settle();
            // Taken after the filling, when the chooser has placed its own row, and before the
            // search below moves the current row.
            m_chooserOpenedOn = view->currentIndex().data().toString();
            QAbstractItemModel* model = view->model();
            // A std::function, because the lambda has to call itself by name. The search goes
            // depth first and tests a row before the rows below it, so of two rows with one text
            // the upper one is found.
            std::function<QModelIndex(const QModelIndex&)> find = [&](const QModelIndex& parent) -> QModelIndex {
                // A model that loads lazily reports no rows for a parent until they are fetched.
                // Without this step a folder two levels down, such as 100, would be taken for
                // missing.
                if (model->canFetchMore(parent))
                    model->fetchMore(parent);
                for (int row = 0; row < model->rowCount(parent); ++row) {
                    const QModelIndex at = model->index(row, 0, parent);
                    if (at.data().toString() == text)
                        return at;
                    const QModelIndex below = find(at);
                    if (below.isValid())
                        return below;
                }
                return {};
            };
            const QModelIndex row = find(QModelIndex());
            // A text that is not found leaves the current row where the chooser put it, and the
            // result is still returned. An accepted chooser then confirms the row it opened on,
            // and m_missing is the trace that the wanted row was absent.
            if (row.isValid())
                view->setCurrentIndex(row);
            else
                m_missing << text;
            return result;
        });
    }

    // The counter and the lists grow over all choosers of one test; every test gets a new fixture
    // object, so they start empty again.
    int m_chooserRuns = 0;
    QString m_chooserOpenedOn;
    QStringList m_missing;
};

TEST_F(FolderDialogs, OpensWithTheRecordAndNoMark)
{
    auto d = open(100);
    EXPECT_EQ(child<QLabel>(d.get(), "labelGID")->text(), QStringLiteral("100"));
    EXPECT_EQ(name(d.get())->text(), QStringLiteral("Насосы"));
    // The label shows the path of the ancestors and leaves out the folder itself: 100 lies in 10,
    // which lies in 1. The doubled backslash is a single one on screen.
    EXPECT_EQ(parentText(d.get()), QStringLiteral("Цех\\Линия 1"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property folder \"Насосы\""));
    EXPECT_FALSE(d->isModifiedMark());
    EXPECT_FALSE(applyBanner(d.get()));
    EXPECT_FALSE(warningBanner(d.get()));
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());
    EXPECT_EQ(name(d.get())->maxLength(), 512);

    // A folder without a parent has no path to show and gets the root's placeholder instead of an
    // empty label.
    auto top = open(2);
    EXPECT_EQ(parentText(top.get()), QStringLiteral("<root>"));
}

TEST_F(FolderDialogs, ApplyCommitsOnceAndClearsTheMark)
{
    auto d = open(11);
    retype(name(d.get()), QStringLiteral("Линия Б"));
    EXPECT_TRUE(d->isModifiedMark());
    EXPECT_TRUE(applyBanner(d.get()));
    // Fatal, because a click on a disabled button does nothing and all later checks would fail for
    // that one reason.
    ASSERT_TRUE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // Read straight after the click without running events first, so the write must be finished
    // when Apply returns. The mark, the banner and the button are held to the same rule.
    EXPECT_EQ(storedFolder(11).name, QStringLiteral("Линия Б"));
    EXPECT_FALSE(d->isModifiedMark());
    EXPECT_FALSE(applyBanner(d.get()));
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());
    EXPECT_TRUE(d->isVisible()) << "Apply keeps the dialog open";
    // Only the title is given time: it may follow the commit later, through the event loop.
    settle();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property folder \"Линия Б\""));
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
}

TEST_F(FolderDialogs, OkWritesAndClosesCancelWritesNothing)
{
    auto d = open(10);
    retype(name(d.get()), QStringLiteral("Линия А"));
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_EQ(storedFolder(10).name, QStringLiteral("Линия А"));

    // A second folder is used, so the name found in the store afterwards can only be the one from
    // SetUp, untouched by the OK above.
    auto c = open(2);
    retype(name(c.get()), QStringLiteral("Склад 2"));
    QTest::mouseClick(button(c.get(), QDialogButtonBox::Cancel), Qt::LeftButton);
    EXPECT_FALSE(c->isVisible());
    EXPECT_EQ(c->result(), QDialog::Rejected);
    EXPECT_EQ(storedFolder(2).name, QStringLiteral("Склад"));

    // OK on an unedited dialog has to end as accepted, not as rejected, although there is nothing
    // to write.
    auto n = open(1);
    QTest::mouseClick(button(n.get(), QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(n->result(), QDialog::Accepted) << "nothing to commit: closes at once";
    EXPECT_TRUE(boxTexts().isEmpty());
}

TEST_F(FolderDialogs, TheOldNameTypedBackClearsTheMarkAndAnEmptyNameIsRefused)
{
    auto d = open(1);
    retype(name(d.get()), QStringLiteral("Цех 2"));
    EXPECT_TRUE(d->isModifiedMark());
    // The mark comes from comparing the editors with the record, not from remembering that a key
    // was pressed: "Цех 2" sets it and "Цех" takes it away again.
    retype(name(d.get()), QStringLiteral("Цех"));
    EXPECT_FALSE(d->isModifiedMark());
    EXPECT_FALSE(applyBanner(d.get()));

    // An empty name differs from the stored one too, yet the warning takes the place of the apply
    // banner. OK and Apply are blocked, and Cancel stays as the way out.
    name(d.get())->clear();
    EXPECT_TRUE(warningBanner(d.get()));
    EXPECT_FALSE(applyBanner(d.get()));
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Ok)->isEnabled());
    EXPECT_FALSE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Cancel)->isEnabled());
    EXPECT_FALSE(name(d.get())->styleSheet().isEmpty()) << "the warning style";

    // One character is enough to lift the refusal. "x" also differs from the stored "Цех", so
    // Apply becomes available and not merely OK.
    QTest::keyClicks(name(d.get()), QStringLiteral("x"));
    EXPECT_TRUE(name(d.get())->styleSheet().isEmpty());
    EXPECT_TRUE(button(d.get(), QDialogButtonBox::Apply)->isEnabled());

    const QString longest(512, QLatin1Char('a'));
    // setText cuts at maxLength, so of the 513 characters the final "b" is dropped and the 512
    // letters "a" remain.
    name(d.get())->setText(longest + QStringLiteral("b"));
    EXPECT_EQ(name(d.get())->text(), longest) << "the editor refuses a 513th character";
}

TEST_F(FolderDialogs, AChangeByAnotherClientReplacesTheEditors)
{
    auto d = open(2);
    // The live record is fetched only for its idRecord: change() addresses a record by the list
    // and that id, not by the folder's gid 2.
    auto* live = static_cast<CDescribeOfFolder*>(modeltest::FixtureStore::find(2, UlvoGidFolder));
    ASSERT_NE(live, nullptr);
    // Writes to the store past the dialog. Name and parent change in one step, so the dialog has
    // to renew both: the folder moves from the root into folder 1.
    ASSERT_TRUE(change(CGID_List::GetGID_ListOfFolder(), live->idRecord, [](CDescribe& r) {
        std::strcpy(static_cast<CDescribeOfFolder&>(r).name, "Store");
        static_cast<CDescribeOfFolder&>(r).gidParent = CGID_Folder(1);
    }));
    // The news of the change arrives through the event loop, so the test waits for the name to
    // turn up before it looks at the other fields.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return name(d.get())->text() == QStringLiteral("Store"); }));
    EXPECT_EQ(parentText(d.get()), QStringLiteral("Цех"));
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Property folder \"Store\""));
    // The new values are also the ones the editors are compared with from now on; otherwise the
    // dialog would look edited by its own user.
    EXPECT_FALSE(d->isModifiedMark());
}

TEST_F(FolderDialogs, TwoDialogsOnOneRecordSeeEachOthersCommit)
{
    auto first = open(11);
    auto second = open(11);
    retype(name(first.get()), QStringLiteral("Линия В"));
    QTest::mouseClick(button(first.get(), QDialogButtonBox::Apply), Qt::LeftButton);
    // Nobody touches the second dialog. It gets the name only through the commit of the first, and
    // as it had no edits of its own it must stay unmarked.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return name(second.get())->text() == QStringLiteral("Линия В"); }));
    EXPECT_FALSE(second->isModifiedMark());
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(second->isVisible());
}

TEST_F(FolderDialogs, RemovalClosesEachDialogWithOneWarning)
{
    auto first = open(100);
    auto second = open(100);
    auto* live = modeltest::FixtureStore::find(100, UlvoGidFolder);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(remove(CGID_List::GetGID_ListOfFolder(), live->idRecord));
    // Waits for both dialogs, because each closes by itself when it learns of the removal;
    // result() is meaningful only after that.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return !first->isVisible() && !second->isVisible(); }));
    EXPECT_EQ(first->result(), QDialog::Rejected);
    settle();
    int count = 0;
    // Only warnings with this reason are counted, so others do not disturb the number: two open
    // dialogs on folder 100 give exactly two.
    for (const QString& w : warnings())
        if (w.contains(QStringLiteral("reject. Reason: describe about to be removed")))
            ++count;
    EXPECT_EQ(count, 2) << warnings().join('\n').toStdString();
}

TEST_F(FolderDialogs, TheGeometryOfTheClassIsStoredAndRestored)
{
    {
        // The inner scope matters: the dialog is never closed by a click, so its geometry must
        // have been stored by the time it is destroyed at the closing brace, before the settings
        // are read.
        auto d = open(1);
        d->resize(640, 480);
        settle();
    }
    QSettings settings;
    EXPECT_FALSE(settings.value(QStringLiteral("Settings/TreeStudio/PropertyFolderDialog/Geometry")).toByteArray().isEmpty());
    // Another folder on purpose. The key holds the class name and no gid, so the size left by the
    // dialog of folder 1 applies to folder 2.
    auto other = open(2);
    EXPECT_EQ(other->size(), QSize(640, 480));
}

TEST_F(FolderDialogs, TheRootChosenForAFolderWithAParentIsWrittenOnOk)
{
    auto d = open(10);
    // Here "<root>" is a row of the chooser like any other and is found by its text.
    chooseInChooser(QStringLiteral("<root>"));
    QTest::mouseClick(child<QToolButton>(d.get(), "buttonChangeFolder"), Qt::LeftButton);
    EXPECT_EQ(m_chooserRuns, 1);
    EXPECT_EQ(m_chooserOpenedOn, QStringLiteral("Цех")) << "opened on the stored parent";
    EXPECT_EQ(parentText(d.get()), QStringLiteral("<root>"));
    EXPECT_TRUE(d->isModifiedMark());
    QTest::mouseClick(button(d.get(), QDialogButtonBox::Ok), Qt::LeftButton);
    // The parent goes from 1 to the root value. Up to OK the choice lived in the dialog alone,
    // which the mark above shows.
    EXPECT_EQ(storedFolder(10).parent, 0xFFFFFFFFu);
    EXPECT_TRUE(m_missing.isEmpty());
}

TEST_F(FolderDialogs, ThePendingParentIsNotWhereTheChooserOpensAndTheStoredOneClearsTheMark)
{
    auto d = open(11);
    chooseInChooser(QStringLiteral("Склад"));
    QTest::mouseClick(child<QToolButton>(d.get(), "buttonChangeFolder"), Qt::LeftButton);
    EXPECT_EQ(parentText(d.get()), QStringLiteral("Склад"));
    EXPECT_TRUE(d->isModifiedMark());

    // The pending parent is now "Склад" while the store still says "Цех". Choosing the stored one
    // again leaves no difference, so the mark goes away without a write.
    chooseInChooser(QStringLiteral("Цех"));
    QTest::mouseClick(child<QToolButton>(d.get(), "buttonChangeFolder"), Qt::LeftButton);
    EXPECT_EQ(m_chooserOpenedOn, QStringLiteral("Цех")) << "the stored parent, not the pending one";
    EXPECT_EQ(parentText(d.get()), QStringLiteral("Цех"));
    EXPECT_FALSE(d->isModifiedMark());

    // The handler still makes "Склад" the current row before it rejects, so this shows that the
    // dialog goes by the result and not by the selection.
    chooseInChooser(QStringLiteral("Склад"), QDialog::Rejected);
    QTest::mouseClick(child<QToolButton>(d.get(), "buttonChangeFolder"), Qt::LeftButton);
    EXPECT_EQ(parentText(d.get()), QStringLiteral("Цех")) << "a cancelled chooser changes nothing";
    EXPECT_FALSE(d->isModifiedMark());
    EXPECT_EQ(m_chooserRuns, 3);
}

TEST_F(FolderDialogs, TheChooserNeverOffersTheFolderOrItsOwnFolders)
{
    auto d = open(1);
    for (const char* below : {"Цех", "Линия 1", "Насосы"}) {
        // The list would otherwise keep the names of earlier passes, and the comparison with a
        // single name would fail from the second pass on.
        m_missing.clear();
        chooseInChooser(QString::fromUtf8(below));
        QTest::mouseClick(child<QToolButton>(d.get(), "buttonChangeFolder"), Qt::LeftButton);
        // Folder 1 and all below it must be absent, or it could be moved into itself. As the row
        // is not found, the accepted chooser confirms the row it opened on, the root, and the
        // parent stays the same.
        EXPECT_EQ(m_missing, QStringList{QString::fromUtf8(below)}) << below;
        EXPECT_EQ(parentText(d.get()), QStringLiteral("<root>")) << below;
    }
}

// ---- creation

class CreateFolder : public FolderDialogs {};

TEST_F(CreateFolder, AtTheRootAndBelowAFolderTwoLevelsDeep)
{
    {
        // A default-constructed folder as the parent stands for the root; the stored parent below
        // confirms it.
        CreateFolderDialog d(DescribeFolder(), nullptr);
        d.show();
        EXPECT_EQ(child<QLabel>(&d, "labelParentFolder")->text(), QStringLiteral("<root>"));
        EXPECT_FALSE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "no name yet";
        EXPECT_FALSE(child<QLineEdit>(&d, "lineEditName")->styleSheet().isEmpty());
        retype(child<QLineEdit>(&d, "lineEditName"), QStringLiteral("Новая"));
        QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
        ASSERT_TRUE(d.describe().isValid());
        // The gid exists only after the append, so the record is looked up through describe(),
        // which has to be valid once OK has accepted.
        const StoredFolder stored = storedFolder(d.describe().gid().toUINT());
        EXPECT_TRUE(stored.found);
        EXPECT_EQ(stored.name, QStringLiteral("Новая"));
        EXPECT_EQ(stored.parent, 0xFFFFFFFFu);
    }
    {
        CreateFolderDialog d(DescribeFolder::find(GID_Folder(10)), nullptr);
        d.show();
        EXPECT_EQ(child<QLabel>(&d, "labelParentFolder")->text(), QStringLiteral("Цех\\Линия 1"));
        // Typed into an empty editor, three blanks must reach the store as three blanks: nothing
        // is trimmed on the way.
        QTest::keyClicks(child<QLineEdit>(&d, "lineEditName"), QStringLiteral("   "));
        EXPECT_TRUE(button(&d, QDialogButtonBox::Ok)->isEnabled()) << "blanks count as a name";
        QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
        ASSERT_TRUE(d.describe().isValid());
        const StoredFolder stored = storedFolder(d.describe().gid().toUINT());
        EXPECT_EQ(stored.name, QStringLiteral("   "));
        EXPECT_EQ(stored.parent, 10u);
    }
    EXPECT_TRUE(boxTexts().isEmpty()) << boxTexts().join('\n').toStdString();
}

TEST_F(CreateFolder, TwoOfOneNameBelowOneParentAreBothAppended)
{
    // A fresh dialog for each pass, because one dialog creates one folder. SetUp adds no "Полка",
    // so the count of 2 comes from these two passes alone.
    for (int i = 0; i < 2; ++i) {
        CreateFolderDialog d(DescribeFolder::find(GID_Folder(2)), nullptr);
        d.show();
        retype(child<QLineEdit>(&d, "lineEditName"), QStringLiteral("Полка"));
        QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(d.result(), QDialog::Accepted);
    }
    EXPECT_EQ(storedFolderNames().count(QStringLiteral("Полка")), 2);
}

TEST_F(CreateFolder, HostileNamesAreStoredAndShownPlain)
{
    // Markup, an entity and two control characters make 15 characters; with 300 Cyrillic letters
    // the name has 315, below the editor's limit of 512 but 615 bytes in UTF-8.
    const QString hostile = QStringLiteral("<b>x</b>&amp;\t\x01") + QString(300, QChar(0x0416));
    CreateFolderDialog d(DescribeFolder::find(GID_Folder(1)), nullptr);
    d.show();
    child<QLineEdit>(&d, "lineEditName")->setText(hostile);
    QTest::mouseClick(button(&d, QDialogButtonBox::Ok), Qt::LeftButton);
    ASSERT_TRUE(d.describe().isValid());

    PropertyFolderDialog p(d.describe(), nullptr);
    p.show();
    settle();
    // Compared with the name the record returns, not with the typed text: the check is that the
    // dialog shows what is stored, character for character.
    EXPECT_EQ(child<QLineEdit>(&p, "editName")->text(), d.describe().name());
    EXPECT_EQ(p.windowTitle(), QStringLiteral("Property folder \"%1\"").arg(d.describe().name()));
    auto* below = child<QLabel>(&p, "labelParentFolder");
    // In plain text mode a label shows tags as they are. With Qt's default mode it would guess,
    // and a folder name with tags could be drawn as rich text.
    EXPECT_EQ(below->textFormat(), Qt::PlainText);
}

} // namespace
