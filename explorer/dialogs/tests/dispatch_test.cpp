// The property dialogs as the explorer's main window builds and shows them, on the real data
// server: each record kind gets its dialog, a shown dialog goes when its record is removed.
#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/usergroupdialog.h"
#include "explorer/dialogs/tests/dialogstesting.h"

#include "core/lists/describealgorithmlist.h"
#include "core/lists/describeconnectionlist.h"
#include "explorer/shell/mainwindow.h"
#include "tests/support/pump.h"

#include <QApplication>
#include <QPointer>

#include <cstring>
#include <memory>

using namespace dialogstest;

namespace {

// Dialogs opened through showPropertyDialog are not owned by the test body, so this fixture closes
// them itself.
class Dispatch : public DialogsTest {
protected:
    void TearDown() override
    {
        // Runs before the base TearDown, while the sinks and the warning collector are still in
        // place.
        MainWindow::closeAllPropertyDialogs();
        DialogsTest::TearDown();
    }
};

// Compares the exact class name from the meta-object, so subclasses do not count. A hidden dialog
// drops out even if it has not been deleted yet. Returning titles instead of a number lets one
// comparison check both how many are open and what they show.
QStringList openPropertyDialogs(const char* className)
{
    QStringList out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (QByteArray(w->metaObject()->className()) == className && w->isVisible())
            out << w->windowTitle();
    return out;
}

TEST_F(Dispatch, EachKindGetsItsOwnDialog)
{
    addFolder(1, -1, "Цех");
    addUserGroup(7, "Операторы");
    addArchive(5, "Тренды");
    addAlgorithm("Дозатор");
    add<CDescribeOfComputer>(CGID_List::GetGID_ListOfRegistrator(), IDI_EDescribeOfComputer, [](CDescribeOfComputer& r) {
        r.type = CDescribeOfComputer::KindOutgoing;
        r.gid = 7;
        std::strcpy(r.name, "Line");
        std::strcpy(r.ipAddress, "127.0.0.7");
    });
    // value(0) on an empty list gives a default handle instead of failing, so a record that was
    // not stored shows up at the validity check in the loop.
    const std::vector<std::pair<Describe, const char*>> cases = {
        {DescribeFolder::find(GID_Folder(1)), "PropertyFolderDialog"},
        {DescribeUserGroup(GID_UserGroup(7)), "PropertyUserGroupDialog"},
        {DescribeArchive::find(GID_Archive(5)), "PropertyArchiveDialog"},
        {DescribeAlgorithmList().toList().value(0), "PropertyAlgorithmDialog"},
        {DescribeConnectionList().toList().value(0), "PropertyConnectionDialog"},
    };
    for (const auto& [record, className] : cases) {
        ASSERT_TRUE(record.isValid()) << className;
        // No parent is given, so the unique_ptr is the sole owner and each dialog is deleted
        // before the next one is built.
        std::unique_ptr<QDialog> d(MainWindow::constructPropertyDialog(record, nullptr));
        ASSERT_NE(d, nullptr) << className;
        EXPECT_STREQ(d->metaObject()->className(), className);
        // Lets the watchers bind while the dialog is still alive, so the test covers more than
        // construction.
        settle();
    }
}

TEST_F(Dispatch, AShownDialogGoesWithItsRecord)
{
    addFolder(1, -1, "Цех");
    MainWindow::showPropertyDialog(DescribeFolder::find(GID_Folder(1)), nullptr);
    // The second request for the same folder is deliberate: both dialogs must open, and both must
    // later go with the one record.
    MainWindow::showPropertyDialog(DescribeFolder::find(GID_Folder(1)), nullptr);
    settle();
    EXPECT_EQ(openPropertyDialogs("PropertyFolderDialog"),
              (QStringList{"Property folder \"Цех\"", "Property folder \"Цех\""}))
        << "asking twice opens two";
    auto* live = modeltest::FixtureStore::find(1, 5);
    ASSERT_NE(live, nullptr);
    // Removal goes by the record's own id, not by folder number 1, which is why the live record is
    // looked up first.
    ASSERT_TRUE(remove(CGID_List::GetGID_ListOfFolder(), live->idRecord));
    // Checked in two stages: first no dialog is visible, then, below, none is left alive. A
    // QPointer turns null when its dialog is deleted, so the second wait passes on an empty list
    // or on one holding only null entries.
    EXPECT_TRUE(testsupport::pumpUntil([] { return openPropertyDialogs("PropertyFolderDialog").isEmpty(); }));
    EXPECT_TRUE(testsupport::pumpUntil([] {
        for (const QPointer<QDialog>& d : MainWindow::openPropertyDialogs())
            if (d)
                return false;
        return true;
    })) << "removed from the list and deleted";
}

} // namespace
