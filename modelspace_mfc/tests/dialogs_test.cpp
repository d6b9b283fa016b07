// The space's dialogs (offscreen), answered through the dialog sink: creating a model, choosing a
// picture, choosing a model (its focused model kept in the registry, read back with sqlite3) and
// the property page, whose change the space executes after OK, and the parameter choice, whose
// container is the answer.
#include "modelspace_mfc/tests/viewerspace.h"
#include "core/model/describeparametercontainer.h"
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/tests/eventblock.h"
#include "modelspace_mfc/dialogs/spacedialogs.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QThread>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <filesystem>
#include <set>
#include <thread>

using namespace phm;

namespace {

// Runs the space's modal dialogs without a user. A test installs a sink with answerWith and then
// calls the space or chooseParameter; the sink receives the dialog, works on its widgets and
// returns the result code, after which the test checks the models, the container or the registry.
// The fixture needs the QApplication before the space is created, since widgets cannot exist
// without it. An application that already exists is reused, and argc and argv are static because
// Qt keeps referring to them for as long as the application lives.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "modelspace_mfc_dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return *static_cast<QApplication*>(QApplication::instance());
}

class DialogsTest : public ViewerSpaceTest {
protected:
    void SetUp() override
    {
        app();
        prepareSpace(41);
        space.Create(context);
    }
    void TearDown() override
    {
        // The installed lambda may hold references to locals of the finished test, so it must not
        // stay behind for a later dialog.
        win::setDialogSink({});
        space.Destroy();
    }
    // A sink that lets `act` work on the modal dialog and closes it with its answer.
    template <class D>
    void answerWith(std::function<int(D&)> act)
    {
        // The sink holds its own copy of `act` and stays installed until the next answerWith or
        // TearDown, so it serves every dialog opened in between. A dialog of another class fails
        // the cast and gets the default answer, without `act` being called.
        win::setDialogSink([act](const win::DialogRequest& r) {
            win::DialogAnswer a;
            if (auto* d = dynamic_cast<D*>(r.dialog))
                a.result = act(*d);
            return a;
        });
    }

};

TEST_F(DialogsTest, TheCreateDialogNeedsAName)
{
    // The button follows the text: enabled with "x", disabled when cleared, enabled again with
    // "y". The picture 3 is not touched by the edits and must come back unchanged in the property.
    CreateModelDialog dialog(ModelProperty(CString("x"), CString(), 3));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    dialog.nameEdit()->clear();
    EXPECT_FALSE(dialog.okButton()->isEnabled());
    dialog.nameEdit()->setText(QStringLiteral("y"));
    EXPECT_TRUE(dialog.okButton()->isEnabled());
    EXPECT_STREQ(dialog.property().name, "y");
    EXPECT_EQ(dialog.property().image, 3);
}

TEST_F(DialogsTest, CreateModelRunsTheDialog)
{
    RootModel* root = addRoot("R");
    answerWith<CreateModelDialog>([](CreateModelDialog& d) {
        EXPECT_EQ(d.nameEdit()->text(), QString::fromUtf8("Новый объект 0"));
        d.nameEdit()->setText(QString::fromUtf8("Насос"));
        return QDialog::Accepted;
    });
    space.CreateModel(root, true);
    // The dialog works in Unicode, but model names are held in code page 1251, so the typed name
    // is converted before the lookup.
    EXPECT_NE(root->Children().Find(CString(cp1251::fromUtf8("Насос"))), nullptr);

    answerWith<CreateModelDialog>([](CreateModelDialog&) { return QDialog::Rejected; });
    space.CreateModel(root, true);
    // The child from the first run is still the only one: Cancel added nothing.
    EXPECT_EQ(root->Children().size(), 1u);
}

TEST_F(DialogsTest, TheImageDialogWithoutASelectionGivesMinusOne)
{
    ChooseImageDialog dialog(4);
    EXPECT_EQ(dialog.image(), 4);
    EXPECT_EQ(dialog.list()->count(), 20);
    // The dialog starts on the picture it was given; only the lost selection turns 4 into -1.
    dialog.list()->clearSelection();
    EXPECT_EQ(dialog.image(), -1);
}

TEST_F(DialogsTest, TheModelChoiceRemembersItsFocusedModel)
{
    RootModel* a = addRoot("A");
    Model* deep = addChild(addChild(a, "B"), "C");
    addRoot("D");
    // Nothing stored: nothing selected.
    answerWith<ChooseModelDialog>([](ChooseModelDialog& d) {
        EXPECT_EQ(d.tree()->currentItem(), nullptr);
        return QDialog::Rejected;
    });
    EXPECT_EQ(space.ChooseModel(nullptr), nullptr);

    // A double click chooses and stores.
    answerWith<ChooseModelDialog>([](ChooseModelDialog& d) {
        // The path follows the tree built above: first root "A", its child "B", then "C".
        QTreeWidgetItem* c = d.tree()->topLevelItem(0)->child(0)->child(0);
        emit d.tree()->itemDoubleClicked(c, 0);
        // The sink sets no result of its own. The handler of the double click has to accept the
        // dialog, or ChooseModel would return null instead of the model.
        return d.result();
    });
    EXPECT_EQ(space.ChooseModel(nullptr), deep);

    // Reopened: the model is selected; Cancel keeps it stored.
    answerWith<ChooseModelDialog>([](ChooseModelDialog& d) {
        EXPECT_NE(d.tree()->currentItem(), nullptr);
        if (d.tree()->currentItem())
            EXPECT_EQ(d.tree()->currentItem()->text(0), "C");
        return QDialog::Rejected;
    });
    // Null here means Cancel, although a row was current while the dialog was open.
    EXPECT_EQ(space.ChooseModel(nullptr), nullptr);

    // The registry database holds the identifier as REG_QWORD (type 11), read with sqlite3.
    const char* db = std::getenv("ULVO_REGISTRY");
    ASSERT_TRUE(db && *db);
    const oletest::Run r = oletest::run("sqlite3", {db, ".dump"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The value is compared as the eight bytes of the identifier in memory order, not as a printed
    // number.
    const std::uint64_t id = deep->GetId().value();
    const QByteArray bytes(reinterpret_cast<const char*>(&id), 8);
    // The dump shows blobs as X'..' in hexadecimal. The name, the type and the data are searched
    // as one string, so that they must stand in the same row.
    EXPECT_NE(r.out.find("X'" + QByteArray("IdFocusedModel").toHex().toStdString() + "',11,X'" + bytes.toHex().toStdString() + "'"),
              std::string::npos)
        << r.out;
}

// Parameter records of the test's own (the handles point at them).
struct Parameters {
    // Fills a record and returns a handle that points at it. The handle is valid only while this
    // object lives, so a test declares its Parameters before the containers that use them.
    DescribeParameter add(const char* name, std::uint32_t type, std::uint16_t number)
    {
        CDescribeOfParameter& p = records.emplace_back();
        CDescribeOfParameter::InitDescribe(&p);
        p.gid = CGID_Par(1, number);
        p.type = type;
        p.SetName(name);
        return DescribeParameter(&p);
    }
    // A deque leaves its elements in place when it grows at the end. A vector could move them on a
    // later add and leave the earlier handles pointing at freed memory.
    std::deque<CDescribeOfParameter> records;
};

QStringList rows(CDlgChooseParameter& d)
{
    QStringList names;
    for (int i = 0; i < d.list()->count(); ++i)
        names << d.list()->item(i)->text();
    return names;
}

// Record names are in code page 1251 and are converted for comparison with the Unicode texts of
// the tests.
QStringList names(const DescribeParameterContainer& c)
{
    QStringList out;
    for (const DescribeParameter& p : c)
        out << QString::fromStdString(cp1251::toUtf8(p.ptr()->GetName()));
    return out;
}

TEST_F(DialogsTest, TheParameterChoiceAnswersInItsContainer)
{
    Parameters records;
    const DescribeParameter valve = records.add("Valve", CDescribeOfParameter::TypeDiscrete, 3);
    const DescribeParameter boiler = records.add("Boiler", CDescribeOfParameter::TypeAnalog, 1);
    const DescribeParameter pump = records.add("Pump", CDescribeOfParameter::TypeString, 2);
    // The container is input and output at once: it carries the candidates in and the chosen
    // parameters out. Boiler is in it twice on purpose, and 7 is the tag that must survive the
    // exchange.
    DescribeParameterContainer container(QList<DescribeParameter>{valve, boiler, pump, boiler}, 7);

    // The rows by name, the candidate that comes twice shown twice, the pictures by type; OK with
    // both rows of it and the last row gives each parameter once, in the list's order.
    QStringList shown;
    QList<int> images;
    answerWith<CDlgChooseParameter>([&](CDlgChooseParameter& d) {
        shown = rows(d);
        // The role after Qt::UserRole holds the picture number of a row.
        for (int i = 0; i < d.list()->count(); ++i)
            images << d.list()->item(i)->data(Qt::UserRole + 1).toInt();
        EXPECT_EQ(d.list()->selectionMode(), QAbstractItemView::ExtendedSelection);
        EXPECT_EQ(d.windowTitle(), QString::fromUtf8("Выбор параметров"));
        // Sorted by name, the rows are Boiler, Boiler, Pump, Valve. Selecting 3, 0 and 1 picks
        // Valve first and Boiler twice, yet the answer is Boiler, Valve: neither the order of
        // selection nor the duplicate gets through.
        d.list()->item(3)->setSelected(true);
        d.list()->item(0)->setSelected(true);
        d.list()->item(1)->setSelected(true);
        d.okButton()->click();
        return d.result();
    });
    chooseParameter(&space, container);
    EXPECT_EQ(shown, (QStringList{"Boiler", "Boiler", "Pump", "Valve"}));
    // The pictures follow the sorted rows: 2 for the two analog Boilers, 4 for the string Pump, 3
    // for the discrete Valve.
    EXPECT_EQ(images, (QList<int>{2, 2, 4, 3}));
    EXPECT_EQ(names(container), (QStringList{"Boiler", "Valve"}));
    EXPECT_EQ(container.tag(), 7) << "the tag stays";

    // Cancel, and OK with nothing selected, leave it empty.
    for (const bool ok : {false, true}) {
        // The previous run replaced the candidates with its answer, so each round needs a fresh
        // container.
        container = DescribeParameterContainer(QList<DescribeParameter>{valve, pump});
        answerWith<CDlgChooseParameter>([&](CDlgChooseParameter& d) {
            // With Cancel a row is selected, which shows that the selection is thrown away; with
            // OK none is, which shows that the current row does not count as a choice.
            d.list()->item(0)->setSelected(!ok);
            if (ok)
                d.accept();
            else
                d.reject();
            return d.result();
        });
        chooseParameter(&space, container);
        EXPECT_TRUE(container.isEmpty()) << (ok ? "OK without a selection" : "Cancel");
    }

    // No candidates: an empty list, an empty answer.
    container = DescribeParameterContainer();
    // Starting at -1 tells an empty list, which gives 0, from a sink that was never called.
    int count = -1;
    answerWith<CDlgChooseParameter>([&](CDlgChooseParameter& d) {
        count = d.list()->count();
        d.accept();
        return d.result();
    });
    chooseParameter(&space, container);
    EXPECT_EQ(count, 0);
    EXPECT_TRUE(container.isEmpty());
}

TEST_F(DialogsTest, TheParameterChoiceKeepsItsSizeBelowTheSpacesEntry)
{
    Parameters records;
    DescribeParameterContainer container(QList<DescribeParameter>{records.add("P", CDescribeOfParameter::TypeAnalog, 1)});
    QSize first;
    answerWith<CDlgChooseParameter>([&](CDlgChooseParameter& d) {
        first = d.size();
        // The dialog is made 120 wider and 80 higher and then cancelled, so the size has to be
        // stored on Cancel too.
        d.resize(first + QSize(120, 80));
        d.reject();
        return d.result();
    });
    chooseParameter(&space, container);
    ASSERT_TRUE(first.isValid());

    CString entry;
    space.GetRegEntry(entry);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, entry + "\\Custom", 0, KEY_READ, &key), ERROR_SUCCESS);
    DWORD cx = 0, cy = 0, type = 0, size = sizeof cx;
    EXPECT_EQ(RegQueryValueExA(key, "dialog_0127_cx", nullptr, &type, reinterpret_cast<BYTE*>(&cx), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, DWORD(REG_DWORD));
    // RegQueryValueExA writes the length it returned into `size`, so the buffer size is set again
    // before the second query.
    size = sizeof cy;
    EXPECT_EQ(RegQueryValueExA(key, "dialog_0127_cy", nullptr, &type, reinterpret_cast<BYTE*>(&cy), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    // Only growth is checked here, because `first` is the size without the window frame, while the
    // stored numbers are compared with the frame's size in the next run.
    EXPECT_GT(int(cx), first.width());
    EXPECT_GT(int(cy), first.height());

    // The next run comes back at that size.
    QSize second;
    answerWith<CDlgChooseParameter>([&](CDlgChooseParameter& d) {
        // The window has to be shown and its events processed before its frame geometry can be
        // measured.
        d.show();
        QApplication::processEvents();
        second = d.frameGeometry().size();
        d.reject();
        return d.result();
    });
    // Cancel emptied the container, so it gets a candidate again for the second run.
    container = DescribeParameterContainer(QList<DescribeParameter>{records.add("P", CDescribeOfParameter::TypeAnalog, 1)});
    chooseParameter(&space, container);
    EXPECT_EQ(second, QSize(int(cx), int(cy)));
}

TEST_F(DialogsTest, FromTheSpacesThreadTheParameterChoiceRunsOnTheGuiThread)
{
    Parameters records;
    DescribeParameterContainer container(QList<DescribeParameter>{records.add("P", CDescribeOfParameter::TypeAnalog, 1),
                                                                  records.add("Q", CDescribeOfParameter::TypeAnalog, 2)});
    bool onGui = false;
    answerWith<CDlgChooseParameter>([&](CDlgChooseParameter& d) {
        onGui = QThread::currentThread() == QApplication::instance()->thread();
        d.list()->item(1)->setSelected(true);
        d.accept();
        return d.result();
    });
    // Written by the caller's thread and read by the loop below, hence atomic.
    std::atomic<bool> finished{false};
    // chooseParameter blocks this thread until the dialog has been answered on the GUI thread.
    // Joining before the event loop has served it would leave both threads waiting for each other.
    std::thread caller([&] {
        chooseParameter(&space, container);
        finished = true;
    });
    // The caller waits for the GUI thread, which serves it here.
    while (!finished)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    // The container is filled during the call in the other thread, so it is read only after the
    // join.
    caller.join();
    EXPECT_TRUE(onGui);
    EXPECT_EQ(names(container), QStringList{"Q"});
}

TEST_F(DialogsTest, ThePropertyPageChangesTheModelAfterOk)
{
    RootModel* root = addRoot("R");
    answerWith<ModelPropertyDialog>([](ModelPropertyDialog& d) {
        d.nameEdit()->setText(QStringLiteral("Renamed"));
        d.setImage(5);
        // Both runs make the same edits and differ only in the result, so the change of the model
        // can come from nothing but OK.
        return QDialog::Rejected;
    });
    space.PropertyModel(root);
    EXPECT_STREQ(root->Property().name, "R") << "Cancel changes nothing";

    answerWith<ModelPropertyDialog>([](ModelPropertyDialog& d) {
        d.nameEdit()->setText(QStringLiteral("Renamed"));
        d.setImage(5);
        return QDialog::Accepted;
    });
    space.PropertyModel(root);
    EXPECT_STREQ(root->Property().name, "Renamed");
    EXPECT_EQ(root->Property().image, 5);
}

} // namespace
