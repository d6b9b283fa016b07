// The space's dialogs (offscreen), answered through the dialog sink: creating a model, choosing a
// picture, choosing a model (its focused model kept in the registry, read back with sqlite3) and
// the property page, whose change the space executes after OK.
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/tests/eventblock.h"
#include "modelspace_mfc/dialogs/spacedialogs.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

using namespace phm;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "modelspace_mfc_dialogs_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance())
        new QApplication(argc, argv);
    return *static_cast<QApplication*>(QApplication::instance());
}

class DialogsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        folder = testenv::root() + "/project";
        std::filesystem::create_directories(folder);
        oletest::writeFile(folder + "/.ulvoproj", "common = { name = \"proj\"; };\n");
        try {
            project::SetPath(folder.c_str());
        } catch (const std::exception&) {
        }
        device = CDescribeOfIUDevice{};
        std::strcpy(device.nameDevice, "TestViewer");
        device.gid = CGID_IUDevice(0, 41);
        context.device = &device;
        space.Create(context);
    }
    void TearDown() override
    {
        win::setDialogSink({});
        space.Destroy();
    }
    RootModel* addRoot(const char* name)
    {
        SmartPtr<Model> root(new RootModel(CString(name)));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, nullptr, root.get()))->Execute();
        return static_cast<RootModel*>(root.get());
    }
    Model* addChild(Model* parent, const char* name)
    {
        SmartPtr<Model> child(new Model(CString(name)));
        SmartPtr<CmdModelCreate>(new CmdModelCreate(&space, parent, child.get()))->Execute();
        return child.get();
    }
    // A sink that lets `act` work on the modal dialog and closes it with its answer.
    template <class D>
    void answerWith(std::function<int(D&)> act)
    {
        win::setDialogSink([act](const win::DialogRequest& r) {
            win::DialogAnswer a;
            if (auto* d = dynamic_cast<D*>(r.dialog))
                a.result = act(*d);
            return a;
        });
    }

    std::string folder;
    CDescribeOfIUDevice device;
    SpaceCreateContext context;
    Space space;
};

TEST_F(DialogsTest, TheCreateDialogNeedsAName)
{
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
    EXPECT_NE(root->Children().Find(CString(cp1251::fromUtf8("Насос"))), nullptr);

    answerWith<CreateModelDialog>([](CreateModelDialog&) { return QDialog::Rejected; });
    space.CreateModel(root, true);
    EXPECT_EQ(root->Children().size(), 1u);
}

TEST_F(DialogsTest, TheImageDialogWithoutASelectionGivesMinusOne)
{
    ChooseImageDialog dialog(4);
    EXPECT_EQ(dialog.image(), 4);
    EXPECT_EQ(dialog.list()->count(), 20);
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
        QTreeWidgetItem* c = d.tree()->topLevelItem(0)->child(0)->child(0);
        emit d.tree()->itemDoubleClicked(c, 0);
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
    EXPECT_EQ(space.ChooseModel(nullptr), nullptr);

    // The registry database holds the identifier as REG_QWORD (type 11), read with sqlite3.
    const char* db = std::getenv("ULVO_REGISTRY");
    ASSERT_TRUE(db && *db);
    const oletest::Run r = oletest::run("sqlite3", {db, ".dump"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::uint64_t id = deep->GetId().value();
    const QByteArray bytes(reinterpret_cast<const char*>(&id), 8);
    EXPECT_NE(r.out.find("X'" + QByteArray("IdFocusedModel").toHex().toStdString() + "',11,X'" + bytes.toHex().toStdString() + "'"),
              std::string::npos)
        << r.out;
}

TEST_F(DialogsTest, ThePropertyPageChangesTheModelAfterOk)
{
    RootModel* root = addRoot("R");
    answerWith<ModelPropertyDialog>([](ModelPropertyDialog& d) {
        d.nameEdit()->setText(QStringLiteral("Renamed"));
        d.setImage(5);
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
