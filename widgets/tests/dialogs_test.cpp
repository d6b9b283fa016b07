// The selection dialogs driven as a user would, offscreen: the row they open on, OK while typing,
// double clicks, Cancel still keeping the choice (the settings file read back by Python), the
// folder tree's exclusion and deep positioning.
#include "widgets/dialogs/archivedialog.h"
#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/folderdialog.h"
#include "widgets/dialogs/recorddialogs.h"
#include "widgets/highlightdelegate.h"
#include "widgets/sortfilterproxymodel.h"
#include "widgets/tests/widgettesting.h"

#include "core/lists/describedevicelist.h"
#include "core/lists/filtersmartptr.h"

#include <QDialogButtonBox>
#include <QFileInfo>
#include <QSettings>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace widgettest;

namespace {

// The helpers find the widgets by their object names in the form, so renaming one there breaks the
// tests that go through them.
QTreeView* view(QDialog& d) { return d.findChild<QTreeView*>(QStringLiteral("treeView")); }
QLineEdit* search(QDialog& d) { return d.findChild<QLineEdit*>(QStringLiteral("editFilterPattern")); }
QPushButton* ok(QDialog& d)
{
    return d.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
}
// The casts are unchecked. They hold for dialogs whose view shows a SortFilterProxyModel over an
// AbstractDescribeModel.
SortFilterProxyModel* proxyOf(QDialog& d) { return static_cast<SortFilterProxyModel*>(view(d)->model()); }
AbstractDescribeModel* modelOf(QDialog& d) { return static_cast<AbstractDescribeModel*>(proxyOf(d)->sourceModel()); }

// Types the text key by key (any script).
void typeText(QWidget* w, const QString& text)
{
    // One event per character, so the filter runs on each partial text: "н", "на", "нас". The edit
    // takes the text of the event, so no key code is needed for Cyrillic letters.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Lets the model fill itself and the dialog place its current row: the model's first turn of the
// event loop, then the dialog's queued reaction (a later posted call runs after it). Called
// before any event of the dialog has been served.
void settleModel(AbstractDescribeModel* model)
{
    // A spy counts signals from its creation on. If the model had already filled itself, this
    // would wait until the timeout.
    QSignalSpy filled(model, &AbstractDescribeModel::initializeFinished);
    // An ASSERT needs a function returning void and leaves just this helper. The calling test
    // carries on after the failure is recorded.
    ASSERT_TRUE(waitFor([&] { return filled.count() == 1; })) << "the model never filled itself";
    bool after = false;
    QTimer::singleShot(0, model, [&] { after = true; });
    ASSERT_TRUE(waitFor([&] { return after; }));
}
void settle(QDialog& d) { settleModel(modelOf(d)); }

// Column 1 holds the name in the list dialogs, while folder tests pass 0. Without a current row
// the result is an empty string.
QString currentText(QDialog& d, int column = 1)
{
    const QModelIndex current = view(d)->currentIndex();
    return current.isValid() ? current.sibling(current.row(), column).data().toString() : QString();
}

// Reads through the view's model, so rows hidden by the filter are left out. It lists one level:
// pass a parent to see its children. A model with one column is read from column 0.
QStringList shownRows(QDialog& d, const QModelIndex& parent = QModelIndex())
{
    QStringList out;
    QAbstractItemModel* m = view(d)->model();
    for (int row = 0; row < m->rowCount(parent); ++row)
        out << m->index(row, m->columnCount() > 1 ? 1 : 0, parent).data().toString();
    return out;
}

void doubleClick(QDialog& d, const QModelIndex& proxyIndex)
{
    QTreeView* v = view(d);
    // The row is scrolled into the viewport first, because the clicks are aimed at the centre of
    // its visible rectangle.
    v->scrollTo(proxyIndex);
    const QRect rect = v->visualRect(proxyIndex);
    // A double click is a click followed by the double-click event on the same row.
    QTest::mouseClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
    QTest::mouseDClick(v->viewport(), Qt::LeftButton, Qt::NoModifier, rect.center());
}

// Adds nothing to the base fixture but a suite name and a parent for the folder fixture.
class DialogTest : public WidgetTest {};

} // namespace

TEST_F(DialogTest, TheListFormIsTheSharedOne)
{
    ArchiveDialog dialog(GID_Archive(), nullptr);
    EXPECT_EQ(dialog.objectName(), QStringLiteral("BaseListDialog"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Archives"));
    EXPECT_EQ(dialog.size(), QSize(450, 401));
    EXPECT_TRUE(dialog.isSizeGripEnabled());
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(), QStringLiteral("Поиск:"));
    EXPECT_EQ(search(dialog)->placeholderText(), QStringLiteral("<введите текст>"));
    EXPECT_TRUE(search(dialog)->isClearButtonEnabled());
    EXPECT_EQ(search(dialog)->minimumWidth(), 150);
    QTreeView* v = view(dialog);
    EXPECT_TRUE(v->alternatingRowColors());
    EXPECT_TRUE(v->isSortingEnabled());
    EXPECT_FALSE(v->expandsOnDoubleClick());
    EXPECT_EQ(v->header()->minimumSectionSize(), 23);
    // The cast gives null for a delegate of another class, so this checks the type as well as the
    // presence.
    EXPECT_NE(qobject_cast<SortFilterProxyDescribeModelDelegate*>(v->itemDelegate()), nullptr);
    // Nothing is stored and no event has been served, so there is no current row and OK starts
    // disabled.
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_EQ(modelOf(dialog)->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Gid"));
    EXPECT_EQ(modelOf(dialog)->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Name"));
}

TEST_F(DialogTest, TheArchiveDialogOpensOnTheGivenTheLastOrTheFirstArchiveWithoutAView)
{
    // The order of adding differs from the order by number and by name. Each outcome below thus
    // points to one rule: 0 is the default number, 2 the given or remembered one, 5 the first row.
    addArchive(5, "Бета");
    addArchive(0, "Гамма");
    addArchive(2, "Альфа");
    {
        // Never shown: the view lays nothing out, the dialog places its row all the same.
        ArchiveDialog dialog(GID_Archive(), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().gid(), GID_Archive(0)) << "no setting: the archive numbered 0";
        EXPECT_TRUE(ok(dialog)->isEnabled());
    }
    {
        ArchiveDialog dialog(GID_Archive(2), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().gid(), GID_Archive(2));
        dialog.show();
        // Cancelling still stores the choice, which the settings file then shows.
        dialog.reject();
    }
    EXPECT_TRUE(settingsByPython().contains(QStringLiteral("Settings/ArchiveDialog/CurrentArchiveGID=2")))
        << qPrintable(settingsByPython().join(QLatin1Char('\n')));
    {
        // An empty identifier makes the dialog fall back to the stored 2. In the first block, with
        // nothing stored, the same call gave 0.
        ArchiveDialog dialog(GID_Archive(), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().gid(), GID_Archive(2)) << "the last choice, though it was cancelled";
    }
    {
        // A given identifier that is not listed leads to the first row, although the setting still
        // names archive 2, which does exist.
        ArchiveDialog dialog(GID_Archive(77), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().gid(), GID_Archive(5)) << "an archive that is not there: the first row";
    }
}

TEST_F(DialogTest, AnArchiveNumberedZeroCountsAsNoneAndAnEmptyListHasNoRow)
{
    {
        // No archive is stored here, so neither the given 0 nor a first row can become current.
        ArchiveDialog dialog(GID_Archive(0), nullptr);
        settle(dialog);
        EXPECT_FALSE(view(dialog)->currentIndex().isValid());
        EXPECT_FALSE(ok(dialog)->isEnabled());
        EXPECT_TRUE(dialog.currentDescribe().isNull());
    }
    // Read after the block, when the dialog is gone. The value is 2^32 - 1, all 32 bits set, which
    // is how the empty identifier is stored.
    EXPECT_TRUE(settingsByPython().contains(QStringLiteral("Settings/ArchiveDialog/CurrentArchiveGID=4294967295")));
}

TEST_F(DialogTest, OkFollowsTheCurrentRowWhileTheUserTypes)
{
    addArchive(1, "Насосная 1");
    addArchive(2, "Насосная 10");
    addArchive(3, "Котельная (старая)");
    addArchive(4, "Склад <&>");
    ArchiveDialog dialog(GID_Archive(3), nullptr);
    dialog.show();
    settle(dialog);
    ASSERT_EQ(currentText(dialog), QStringLiteral("Котельная (старая)"));
    EXPECT_EQ(shownRows(dialog).size(), 4);

    // Lower-case "нас" finds "Насосная", so the filter ignores case, and the four rows shrink to
    // two.
    typeText(search(dialog), QStringLiteral("нас"));
    EXPECT_EQ(shownRows(dialog), QStringList({QStringLiteral("Насосная 1"), QStringLiteral("Насосная 10")}));
    // Whether a row is current after filtering is left open. What must hold is that OK agrees with
    // the view.
    EXPECT_EQ(ok(dialog)->isEnabled(), view(dialog)->currentIndex().isValid());

    search(dialog)->clear();
    typeText(search(dialog), QStringLiteral("нет такого"));
    EXPECT_TRUE(shownRows(dialog).isEmpty());
    EXPECT_FALSE(view(dialog)->currentIndex().isValid());
    EXPECT_FALSE(ok(dialog)->isEnabled());

    // Hostile search texts are plain text: no row breaks, nothing hangs.
    for (const QString& text : {QStringLiteral("("), QStringLiteral("a**"), QStringLiteral("<&>"), QStringLiteral("\u0001\t"),
                                QString(10000, QLatin1Char('x'))}) {
        // setText replaces the whole pattern in one step, unlike the typed searches above.
        search(dialog)->setText(text);
        // Paints at once, so the delegate has to draw with each of these patterns and not just
        // with the last.
        view(dialog)->viewport()->repaint();
    }
    search(dialog)->setText(QStringLiteral("<&>"));
    // The characters are matched literally, so the one archive with them in its name is found.
    EXPECT_EQ(shownRows(dialog), QStringList({QStringLiteral("Склад <&>")}));
    search(dialog)->clear();
    EXPECT_EQ(shownRows(dialog).size(), 4);

    // The archive dialog's model: the name in column 1, the number in column 0 (role 259).
    AbstractDescribeModel* model = modelOf(dialog);
    // Taken from the source model, so sorting and filtering in the proxy cannot move it: row 0 is
    // the archive added first.
    const QModelIndex first = model->index(0, 0);
    EXPECT_EQ(first.sibling(0, 1).data(259).toString(), QStringLiteral("Насосная 1"));
    // The same cell answers role 259 with the number 1 and the display role with the text "1".
    EXPECT_EQ(first.data(259).toUInt(), 1u);
    EXPECT_EQ(first.data().toString(), QStringLiteral("1"));
    EXPECT_FALSE(first.data(Qt::DecorationRole).value<QIcon>().isNull());
}

TEST_F(DialogTest, ADoubleClickOnAnArchiveAccepts)
{
    addArchive(1, "Один");
    addArchive(2, "Два");
    ArchiveDialog dialog(GID_Archive(1), nullptr);
    dialog.show();
    settle(dialog);
    // The dialog opens on archive 1, which need not be in row 0. The expected name is therefore
    // read from the clicked row itself and does not depend on the sort order.
    const QModelIndex row = view(dialog)->model()->index(1, 0);
    doubleClick(dialog, row);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.currentDescribe().name(), row.sibling(1, 1).data().toString());
}

TEST_F(DialogTest, TheComplexDialogFindsTheComplexOfAnyAddressInIt)
{
    addNamedComplex(1, "К1");
    addNamedComplex(3, "К3");
    addNamedModule(3, 2, "М3.2");
    {
        // Neither module 2's input 7 nor any other input is stored. The complex part of the
        // address, 3, is enough to find the row.
        ComplexDialog dialog(GID_Input(3, 2, 7), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("К3"));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Complex"));
    }
    {
        // With an empty address the first row is taken, and there is no stored choice to prefer.
        ComplexDialog dialog(GID_Input(), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("К1")) << "the first complex of the list";
        EXPECT_TRUE(ok(dialog)->isEnabled());
    }
    // Unlike the archive and folder dialogs, this one writes nothing. The check relies on no other
    // dialog having saved a setting earlier in the test.
    EXPECT_FALSE(QFileInfo::exists(settingsFile())) << "the complex dialog keeps no setting";
}

TEST_F(DialogTest, ModulesShowUnderGreyedComplexesAndOnlyModulesAccept)
{
    addNamedComplex(3, "К3");
    addNamedModule(3, 1, "М3.1");
    addNamedModule(3, 2, "М3.2");
    addInput(3, 2, 5);
    // The address names complex 3 and module 2, and with 0xFFFF in the input place it lands on the
    // module's row.
    ModuleDialog dialog(GID_Input(3, 2, 0xFFFF), nullptr);
    dialog.show();
    settle(dialog);
    EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("М3.2"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Modules"));
    const QModelIndex complexRow = view(dialog)->model()->index(0, 0);
    // A complex is there just to group its modules. Without these two flags it can be neither
    // clicked into selection nor accepted.
    EXPECT_FALSE(complexRow.flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(complexRow.flags() & Qt::ItemIsSelectable);
    doubleClick(dialog, complexRow);
    // The double click on the complex must leave the dialog unaccepted, so the next double click
    // still has something to prove.
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The module rows need a place on screen before they can be clicked.
    view(dialog)->expandAll();
    doubleClick(dialog, view(dialog)->model()->index(0, 0, complexRow));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The current row moved from М3.2 to М3.1, so the double click both chose the row and accepted
    // it.
    EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("М3.1"));

    // The module list model given an input's address finds the module that holds it.
    ComplexModuleInputListModel model(2);
    // This model belongs to no dialog, so it is settled directly.
    settleModel(&model);
    // Inputs have no rows in this model. The lookup answers with the module two levels down that
    // contains input 5.
    const QModelIndex found = model.indexOfGid(GID_Input(3, 2, 5));
    ASSERT_TRUE(found.isValid());
    EXPECT_EQ(found.sibling(found.row(), 1).data().toString(), QStringLiteral("М3.2"));
}

TEST_F(DialogTest, AnalogInputDialogsListOnlyAnalogInputs)
{
    addNamedComplex(1, "К1");
    addNamedModule(1, 1, "М1.1");
    // Three inputs of one module that differ in their interface, so each dialog kind below can be
    // seen to pick its own.
    addTypedInput(1, 1, 1, EInterface(851), "Аналог");
    addTypedInput(1, 1, 2, EInterface(852), "Дискрет");
    addTypedInput(1, 1, 3, EInterface(853), "Выход");
    {
        InputDialog dialog(GID_Input(), 3, nullptr);
        dialog.show();
        settle(dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Analog inputs"));
        const QModelIndex complexRow = view(dialog)->model()->index(0, 0);
        const QModelIndex moduleRow = view(dialog)->model()->index(0, 0, complexRow);
        // The test expands nothing itself: the dialog opens the tree down to the inputs.
        EXPECT_TRUE(view(dialog)->isExpanded(complexRow));
        EXPECT_TRUE(view(dialog)->isExpanded(moduleRow));
        EXPECT_EQ(shownRows(dialog, moduleRow), QStringList({QStringLiteral("Аналог")}));
        // The first top-level row is a disabled complex, so there is nothing to fall back on and
        // OK waits for the user.
        EXPECT_FALSE(view(dialog)->currentIndex().isValid()) << "a complex cannot become current";
        EXPECT_FALSE(ok(dialog)->isEnabled());
        // Making an input current is enough to enable OK; no click is needed.
        view(dialog)->setCurrentIndex(view(dialog)->model()->index(0, 0, moduleRow));
        EXPECT_TRUE(ok(dialog)->isEnabled());
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Аналог"));
    }
    {
        // A discrete input given to an analog dialog is not listed: as if none was given.
        InputDialog dialog(GID_Input(1, 1, 2), 3, nullptr);
        settle(dialog);
        EXPECT_TRUE(dialog.currentDescribe().isNull());
        EXPECT_FALSE(ok(dialog)->isEnabled());
    }
    {
        // The same address as in the block above. Under kind 4 the input is listed, so it becomes
        // current.
        InputDialog dialog(GID_Input(1, 1, 2), 4, nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Discrete inputs"));
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Дискрет"));
    }
    {
        // Cleared so that the message looked for below must come from this dialog.
        m_log.clear();
        // Kind 9 is not known. The dialog still opens, keeps the title from the form, logs the
        // kind and shows complexes that cannot be chosen.
        InputDialog dialog(GID_Input(), 9, nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("BaseListDialog"));
        EXPECT_TRUE(m_log.anyContains(QStringLiteral("Input dialog of kind")));
        EXPECT_EQ(shownRows(dialog), QStringList({QStringLiteral("К1")}));
        EXPECT_FALSE(view(dialog)->model()->index(0, 0).flags() & Qt::ItemIsEnabled);
        EXPECT_FALSE(ok(dialog)->isEnabled());
    }
}

TEST_F(DialogTest, DevicesByTypeAndTheFilterIsCountedNotLeaked)
{
    // The two devices differ in type, 4 and 1, and the filters below tell them apart as driver and
    // user tool.
    addDevice(0, 1, "Драйвер", 4, "IoModbusPoll");
    addDevice(0, 2, "Инструмент", 1, "TrendScope");
    {
        // UnknownType means no restriction here, so both devices are listed.
        DeviceDialog dialog(GID_Device(), DescribeDevice::Type::UnknownType, nullptr);
        settle(dialog);
        EXPECT_EQ(shownRows(dialog).size(), 2);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Devices"));
    }
    {
        // Device 2 is a tool and is filtered out, so the dialog falls back to the first row left.
        DeviceDialog dialog(GID_Device(0, 2), DescribeDevice::Type::IoDriver, nullptr);
        settle(dialog);
        EXPECT_EQ(shownRows(dialog), QStringList({QStringLiteral("Драйвер")}));
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Драйвер")) << "not listed: the first row";
    }
    // The caller keeps a reference of its own: the filter outlives the dialog.
    FilterDescibeListPtr held(new DescribeDeviceList::FilterByType(DescribeDevice::Type::UserTool));
    {
        DeviceDialog dialog(GID_Device(0, 2), held.get(), nullptr);
        settle(dialog);
        // A lower bound, so further holders inside the dialog do not break the test.
        EXPECT_GE(held->refCount(), 3) << "the caller, the model and the list";
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Инструмент"));
    }
    // Every reference taken for the dialog has been given back. One too few would leave the count
    // above 1.
    EXPECT_EQ(held->refCount(), 1);
    // A filter nobody holds goes with the dialog (AddressSanitizer watches).
    {
        // The filter is passed in with no owner, so the dialog's references alone decide when it
        // is deleted.
        DeviceDialog dialog(GID_Device(), new DescribeDeviceList::FilterByType(DescribeDevice::Type::IoDriver), nullptr);
        settle(dialog);
        EXPECT_EQ(shownRows(dialog).size(), 1);
    }
}

TEST_F(DialogTest, StationsWithThisStationInBold)
{
    // Set before any dialog is built, so that station 3 is recognised as this one.
    const ThisStation self(3);
    addStation(1, "Сервер", true);
    addStation(3, "Этот пульт");
    {
        StationDialog dialog(GID_Station(3), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Этот пульт"));
        EXPECT_TRUE(ok(dialog)->isEnabled());
        // Mapped to the source model, so this check and the one on row 0 below look at the same
        // model.
        const QModelIndex current = proxyOf(dialog)->mapToSource(view(dialog)->currentIndex());
        EXPECT_TRUE(current.data(Qt::FontRole).value<QFont>().bold());
        // Station 1, added first, returns no font at all rather than a normal one, which leaves
        // the view's own font in use.
        EXPECT_FALSE(modelOf(dialog)->index(0, 0).data(Qt::FontRole).isValid());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Stations"));
    }
    {
        StationDialog dialog(GID_Station(), nullptr);
        settle(dialog);
        EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Сервер")) << "the first station of the list";
    }
}

TEST_F(DialogTest, AnEmptyUserGroupListCanOnlyBeCancelled)
{
    // Group 4 does not exist and the list is empty, so neither the given identifier nor a first
    // row can be used.
    UserGroupDialog dialog(GID_UserGroup(4), nullptr);
    dialog.show();
    settle(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("User groups"));
    EXPECT_FALSE(ok(dialog)->isEnabled());
    EXPECT_TRUE(dialog.currentDescribe().isNull());
    // With OK disabled, Escape is the way out, and QDialog turns it into a rejection.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

// ---- folders

class FolderDialogTest : public DialogTest {
protected:
    // 0 "Цех" { 10 "Линия 1" { 100 "Насосы" }, 11 "Линия 2" }, 1 "Склад"
    void SetUp() override
    {
        DialogTest::SetUp();
        // The second argument is the parent, with -1 for the top level, and parents are added
        // before their children. Number 0 is a real folder here.
        addFolder(0, -1, "Цех");
        addFolder(10, 0, "Линия 1");
        addFolder(100, 10, "Насосы");
        addFolder(11, 0, "Линия 2");
        addFolder(1, -1, "Склад");
    }
    static void writeLastChoiceForTest(unsigned value)
    {
        // Writes through the application's default settings, where the dialog looks for its last
        // choice. Call it before building the dialog.
        QSettings().setValue(QStringLiteral("Settings/FolderDialog/CurrentFolderGID"), value);
    }
    // Lists the source model with two spaces per level, so "    Линия 2" is a folder two levels
    // below the first row. The proxy's filter plays no part.
    static QStringList tree(QDialog& d, const QModelIndex& parent = QModelIndex(), const QString& prefix = QString())
    {
        QStringList out;
        AbstractDescribeModel* m = modelOf(d);
        // Children are fetched level by level before they are counted; without this, branches not
        // yet opened would be missing.
        m->fetchAll(parent);
        for (int row = 0; row < m->rowCount(parent); ++row) {
            const QModelIndex at = m->index(row, 0, parent);
            out << prefix + at.data().toString();
            out += tree(d, at, prefix + QStringLiteral("  "));
        }
        return out;
    }
};

TEST_F(FolderDialogTest, TheTopLevelCanBeChosenWithShowRoot)
{
    // The stored empty identifier stands for the top level. Without it the dialog would look for
    // folder 0 and not settle on the root row.
    writeLastChoiceForTest(4294967295u);
    FolderDialog dialog(GID_Folder(), GID_Folder(), FolderDialog::ShowRoot, nullptr);
    dialog.show();
    settle(dialog);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Folders"));
    EXPECT_EQ(currentText(dialog, 0), QStringLiteral("<root>"));
    EXPECT_TRUE(ok(dialog)->isEnabled());
    ok(dialog)->click();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    // The root row has no record, so an accepted dialog with a null description means that the top
    // level was chosen.
    EXPECT_TRUE(dialog.currentDescribe().isNull());
}

TEST_F(FolderDialogTest, WithoutShowRootOnlyFoldersAndTheFirstTopLevelOne)
{
    // The same stored value as in the test above, but without a root row to take, so the first
    // top-level folder is used.
    writeLastChoiceForTest(4294967295u);
    FolderDialog dialog(GID_Folder(), GID_Folder(), {}, nullptr);
    settle(dialog);
    EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Цех"));
    EXPECT_TRUE(ok(dialog)->isEnabled());
}

TEST_F(FolderDialogTest, WithoutASettingTheFolderNumberedZeroIsLookedFor)
{
    // No setting is written here, unlike in the two tests above, so the default number 0 applies
    // and folder 0 is found by it.
    FolderDialog dialog(GID_Folder(), GID_Folder(), {}, nullptr);
    settle(dialog);
    EXPECT_EQ(dialog.currentDescribe().gid(), GID_Folder(0));
}

TEST_F(FolderDialogTest, TheExcludedFolderAndItsSubtreeAreNotListed)
{
    // Excluding folder 10 also removes folder 100 inside it, while its sibling 11 stays and can be
    // the starting row.
    FolderDialog dialog(GID_Folder(11), GID_Folder(10), FolderDialog::ShowRoot, nullptr);
    settle(dialog);
    EXPECT_EQ(tree(dialog), QStringList({QStringLiteral("<root>"), QStringLiteral("  Цех"), QStringLiteral("    Линия 2"),
                                         QStringLiteral("  Склад")}));
    EXPECT_EQ(dialog.currentDescribe().name(), QStringLiteral("Линия 2"));
}

TEST_F(FolderDialogTest, ADeepFolderIsFoundAndScrolledIntoView)
{
    // Sixty shelves, 1000 to 1059, go into folder 1. The wanted folder 5000 sits in the last of
    // them, three levels deep and below more rows than the window can show.
    for (int i = 0; i < 60; ++i)
        addFolder(1000 + i, 1, QStringLiteral("Полка %1").arg(i).toUtf8().constData());
    addFolder(5000, 1059, "Ящик");
    FolderDialog dialog(GID_Folder(5000), GID_Folder(), {}, nullptr);
    dialog.show();
    settle(dialog);
    // An ASSERT, because the position of the row says nothing if another folder is current.
    ASSERT_EQ(dialog.currentDescribe().name(), QStringLiteral("Ящик"));
    const QModelIndex current = view(dialog)->currentIndex();
    // Touching the viewport is enough: a row cut off at the edge still counts as in view.
    EXPECT_TRUE(view(dialog)->viewport()->rect().intersects(view(dialog)->visualRect(current)));
    dialog.reject();
}

TEST_F(FolderDialogTest, ASearchThatHidesEverythingKeepsTheEmptyIdentifier)
{
    {
        FolderDialog dialog(GID_Folder(1), GID_Folder(), {}, nullptr);
        dialog.show();
        settle(dialog);
        // No folder name matches, so the current row is lost although the dialog opened on folder
        // 1.
        typeText(search(dialog), QStringLiteral("ничего"));
        EXPECT_FALSE(view(dialog)->currentIndex().isValid());
        EXPECT_FALSE(ok(dialog)->isEnabled());
    }
    // The saved value follows the view at the end, so it is the empty identifier and not the 1 the
    // dialog was given.
    EXPECT_TRUE(settingsByPython().contains(QStringLiteral("Settings/FolderDialog/CurrentFolderGID=4294967295")));
}

// Uses the plain fixture on purpose: the folder fixture would fill the tree.
TEST_F(DialogTest, WithoutFoldersNothingIsCurrentAndTheEmptyIdentifierIsKept)
{
    {
        // Without folders and without ShowRoot the tree has no rows, so the search for folder 0
        // and for a first row both find nothing.
        FolderDialog dialog(GID_Folder(), GID_Folder(), {}, nullptr);
        settle(dialog);
        EXPECT_FALSE(view(dialog)->currentIndex().isValid());
        EXPECT_FALSE(ok(dialog)->isEnabled());
    }
    EXPECT_TRUE(settingsByPython().contains(QStringLiteral("Settings/FolderDialog/CurrentFolderGID=4294967295")));
}
