// Single models through the clipboard, model files and the repository folder; hostile names and
// clipboard contents.
#include "modelspace_mfc/tests/viewerspace.h"
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "modelspace_mfc/space/space.h"
#include "platform/mfc/codepage.h"
#include "platform/storage/tests/olepeer.h"
#include "platform/ui/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "platform/win/paths.h"
#include "platform/winreg/regsettings.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "runtime/records/describe.h"
#include "tests/support/testenv.h"

#include <libconfig.h++>

#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

using namespace phm;
using oletest::readFile;
using oletest::writeFile;

namespace {

// Moves models out of a space and back through the clipboard, model files and the repository
// folder, and dumps a space as XML. Two sinks stand in for the user: the message box sink records
// each text and gives `answer` to Yes/No questions, and the file dialog sink records each request
// and returns `dialogPaths`, where an empty list means Cancel. A test sets these members before it
// calls the space, then checks the recorded boxes and requests, the models and the files on disk.
// The sinks are installed before the space is created and the earlier ones put back only after it
// is destroyed.
class ExchangeTest : public ViewerSpaceTest {
protected:
    void SetUp() override
    {
        prepareSpace(9);
        previous = win::setMessageBoxSink([this](const win::MessageBoxRequest& r) {
            boxes.push_back(r.text.toStdString());
            // A question gets the current `answer`; a box without the Yes/No bit is simply
            // acknowledged with IDOK.
            return r.type & MB_YESNO ? answer : IDOK;
        });
        previousDialog = win::setDialogSink([this](const win::DialogRequest& r) {
            requests.push_back(r);
            win::DialogAnswer a;
            a.paths = dialogPaths;
            a.result = dialogPaths.isEmpty() ? 0 : 1;
            return a;
        });
        space.Create(context);
    }
    void TearDown() override
    {
        space.Destroy();
        win::setMessageBoxSink(previous);
        win::setDialogSink(previousDialog);
    }
    std::vector<std::string> rootNames() const
    {
        std::vector<std::string> out;
        // The cast only lets this const helper call Children(); the loop reads names and changes
        // nothing.
        for (const ModelPtr& m : const_cast<Space&>(space).Children())
            out.push_back(m->Property().name.toStdString());
        return out;
    }
    // Paths from the space are in code page 1251; std::filesystem and the helpers need them in the
    // form of the platform.
    std::string native(const CString& path) const { return win::toNativePath(cp1251::toUtf8(path.view())); }

    std::vector<std::string> boxes;
    int answer = IDYES;
    QStringList dialogPaths;
    std::vector<win::DialogRequest> requests;
    win::MessageBoxSink previous;
    win::DialogSink previousDialog;
};

TEST_F(ExchangeTest, CopyAndPasteGiveCopiesWithIdsAndStoragesOfTheirOwn)
{
    RootModel* root = addRoot("R");
    addChild(root, "C");
    ASSERT_TRUE(space.copyModelToClipboard(root));
    ASSERT_TRUE(space.pasteModelFromClipboard(nullptr));
    ASSERT_TRUE(space.pasteModelFromClipboard(nullptr)); // the clipboard still names the file
    ASSERT_EQ(rootNames(), (std::vector<std::string>{"R", "R", "R"}));
    std::set<UniqueId> ids;
    std::set<std::string> storages;
    for (const ModelPtr& m : space.Children()) {
        ids.insert(m->GetId());
        storages.insert(m->Storage().GetName().toStdString());
        ASSERT_EQ(m->Children().size(), 1u);
        ids.insert(m->Children().front()->GetId());
    }
    // Three roots with one child each give six identifiers, all different. There are only three
    // storages to count, as the loop collects those of the roots.
    EXPECT_EQ(ids.size(), 6u);
    EXPECT_EQ(storages.size(), 3u);
    // The pasted models, children included, are registered with the space like the first two.
    EXPECT_EQ(space.regModels().size(), 6u);
}

TEST_F(ExchangeTest, KindsFollowWhereTheModelGoes)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    // Gives the child something to lose: the copy pasted as a root must come without components.
    child->RegisterComponent(GID_Par(1, 1));
    ASSERT_TRUE(space.copyModelToClipboard(child));
    // A null parent means the top level, so the plain child has to come back as a RootModel.
    ASSERT_TRUE(space.pasteModelFromClipboard(nullptr));
    auto* pasted = dynamic_cast<RootModel*>(space.Children().Find(CString("C")));
    ASSERT_NE(pasted, nullptr);
    EXPECT_TRUE(pasted->Components().empty());

    ASSERT_TRUE(space.copyModelToClipboard(root));
    // The other direction: below a parent, the copied root becomes a plain Model, which the
    // failing cast to RootModel shows.
    ASSERT_TRUE(space.pasteModelFromClipboard(pasted));
    Model* inner = pasted->Children().Find(CString("R"));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(dynamic_cast<RootModel*>(inner), nullptr);
    EXPECT_EQ(inner->GetParent(), pasted);
}

TEST_F(ExchangeTest, PasteOpensOnlyTheClipboardsOwnExchangeFile)
{
    RootModel* root = addRoot("R");
    const std::string other = folder + "/elsewhere.TestViewer";
    // This is a real exchange file with a valid model, so the paste below can be refused only for
    // where the file lies, not for its contents.
    ASSERT_TRUE(space.writeExchangeFile(CString(other.c_str()), root));
    struct Case {
        const char* what;
        std::string bytes; // the clipboard block; empty: no data of the format
    };
    // Builds a block as the space expects it: one byte with the length, then the text.
    // "../../etc/passwd" has 16 characters and so starts with the byte 16. The text must be short
    // enough for its length to fit that byte.
    auto archived = [](const std::string& text) { return std::string(1, char(text.size())) + text; };
    const Case cases[] = {
        {"no data", ""},
        {"another file", archived(other)},
        {"a lying length", std::string("\xFF\xFF\xFF\x10\x00\x00\x00", 7)},
        {"a path outside", archived("../../etc/passwd")},
    };
    // Each case replaces the clipboard, tries to paste and expects exactly one error box and an
    // unchanged space. The boxes are cleared in every round so that the texts of earlier cases do
    // not add up.
    for (const Case& c : cases) {
        ASSERT_TRUE(OpenClipboard(nullptr));
        EmptyClipboard();
        if (!c.bytes.empty()) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, c.bytes.size());
            std::memcpy(GlobalLock(block), c.bytes.data(), c.bytes.size());
            GlobalUnlock(block);
            // From here on the clipboard owns the block, so the test does not free it.
            SetClipboardData(space.GetClipboardFormat(), block);
        }
        // The clipboard must be closed before the paste, which opens it for itself.
        CloseClipboard();
        boxes.clear();
        EXPECT_FALSE(space.pasteModelFromClipboard(nullptr)) << c.what;
        EXPECT_EQ(boxes, (std::vector<std::string>{"Ошибка данных в буфере обмена!"})) << c.what;
        EXPECT_EQ(rootNames(), (std::vector<std::string>{"R"})) << c.what;
    }
}

TEST_F(ExchangeTest, CutDestroysOnlyAfterAGoodCopy)
{
    RootModel* root = addRoot("R");
    Model* child = addChild(root, "C");
    // An exchange file that cannot be written (a folder stands in its place).
    const std::string path = native(space.ClipboardExchangePath());
    // A folder under the name of the exchange file makes writing it fail. The child must then
    // still be in the tree, since cutting without a copy would lose it.
    std::filesystem::create_directories(path);
    EXPECT_FALSE(space.cutModelToClipboard(child));
    EXPECT_EQ(root->Children().size(), 1u);
    std::filesystem::remove_all(path);
    EXPECT_TRUE(space.cutModelToClipboard(child));
    EXPECT_TRUE(root->Children().empty());
    // The cut model is gone from the tree, so what comes back can only have been read from the
    // exchange file.
    ASSERT_TRUE(space.pasteModelFromClipboard(root));
    EXPECT_EQ(root->Children().size(), 1u);
}

TEST_F(ExchangeTest, ModelFilesInTheLibraryFolder)
{
    RootModel* a = addRoot(cp1251::fromUtf8("Котельная").c_str());
    RootModel* b = addRoot("B");
    const std::string library = native(space.LibraryFolder());
    const QString fileA = QString::fromStdString(library) + QString::fromUtf8("/Котельная.TestViewer");
    const QString fileB = QString::fromStdString(library + "/B.TestViewerGroup");
    // The sink reads the paths when the dialog opens, so they are set before each call.
    dialogPaths = QStringList{fileA};
    ASSERT_TRUE(space.saveModelToFile(a));
    ASSERT_EQ(requests.size(), 1u);
    // The request's `directory` carries the whole proposed path, folder and file name together.
    EXPECT_EQ(requests.back().directory, fileA) << "the model's name is proposed in the library folder";
    dialogPaths = QStringList{fileB};
    ASSERT_TRUE(space.saveModelToFile(b));
    // Both files are loaded in one dialog, whatever their extension: two models from before and
    // two loaded make the four counted below.
    dialogPaths = QStringList{fileB, fileA};
    space.loadModelFromFile(nullptr);
    EXPECT_EQ(requests.back().filter, QString::fromUtf8("Модели (*.TestViewer *.TestViewerGroup *.TestViewerModel)"));
    EXPECT_EQ(space.Children().size(), 4u);
    // A cancelled dialog writes nothing.
    dialogPaths.clear();
    EXPECT_FALSE(space.saveModelToFile(a));
}

TEST_F(ExchangeTest, NamesThatAreNoFileNamesAreRefused)
{
    // Each name would be a path or a folder rather than a plain file name. The model itself may
    // carry it; only the export is refused.
    for (const char* name : {"..", ".", "a/b", "x\\y", "../up"}) {
        RootModel* m = addRoot(name);
        boxes.clear();
        requests.clear();
        // A usable path is offered on purpose: if the dialog opened after all, the file would be
        // written and the last check would find it.
        dialogPaths = QStringList{QString::fromStdString(folder + "/escaped.TestViewer")};
        EXPECT_FALSE(space.saveModelToFile(m)) << name;
        EXPECT_FALSE(space.saveModelToRepository(m)) << name;
        EXPECT_TRUE(requests.empty()) << name;
        // One box for each of the two refused calls.
        EXPECT_EQ(boxes.size(), 2u) << name;
        EXPECT_FALSE(std::filesystem::exists(folder + "/escaped.TestViewer")) << name;
    }
}

TEST_F(ExchangeTest, TheRepositoryKeepsTwoOlderVersions)
{
    ApplicationConfig settings;
    // The repository is active only with an update server configured; an address is enough for
    // that here.
    settings.config().getRoot().add("updateServer", libconfig::Setting::TypeGroup).add("address", libconfig::Setting::TypeString) =
        "127.0.0.1:9";
    // The configuration is registered by pointer to a local object, so it is taken back at the end
    // of the test.
    setApplicationConfig(&settings);
    const std::string repository = testenv::root() + "/repository";
    std::filesystem::create_directories(repository);
    // The folder comes from the registry, so it has to be stored before the first save.
    win::openRegistrySettings(QStringLiteral("HKEY_CURRENT_USER\\") + QString::fromStdString(GetPathRegistry().toStdString()) +
                              QStringLiteral("\\ModelSpace"))
        ->setValue(QStringLiteral("RepositoryFolder"), QString::fromStdString(repository));

    RootModel* root = addRoot("R");
    const std::string target = repository + "/TestViewer/R.TestViewer";
    std::vector<std::string> versions;
    for (int i = 0; i < 4; ++i) {
        // The changed picture makes the four files differ, so the checks can tell which version
        // ended up under which name.
        root->Property().image = i; // each version differs
        answer = IDYES;
        ASSERT_TRUE(space.saveModelToRepository(root)) << i;
        versions.push_back(readFile(target));
    }
    // Each save moves the older files one step on. After versions 0 to 3 the target holds 3, "~"
    // holds 2 and "~~" holds 1; version 0 has dropped out.
    EXPECT_EQ(readFile(target), versions[3]);
    EXPECT_EQ(readFile(target + "~"), versions[2]);
    EXPECT_EQ(readFile(target + "~~"), versions[1]);
    // The name "~new" is used only while saving and must not remain after a success.
    EXPECT_FALSE(std::filesystem::exists(target + "~new"));

    // No: nothing written, nothing moved.
    answer = IDNO;
    // The model now differs from the stored file, so a write in spite of the answer No would show
    // in the comparison.
    root->Property().image = 9;
    EXPECT_FALSE(space.saveModelToRepository(root));
    EXPECT_EQ(readFile(target), versions[3]);
    EXPECT_EQ(readFile(target + "~"), versions[2]);

    // A failure midway (the new file cannot be written) keeps every version where it was.
    answer = IDYES;
    // A folder with something in it blocks the name of the new file: it can be neither opened for
    // writing nor removed as a single entry. The older versions may move only once the new file is
    // complete, so all three must stay as they were.
    std::filesystem::create_directories(target + "~new/blocker");
    EXPECT_FALSE(space.saveModelToRepository(root));
    EXPECT_EQ(readFile(target), versions[3]);
    EXPECT_EQ(readFile(target + "~"), versions[2]);
    EXPECT_EQ(readFile(target + "~~"), versions[1]);
    std::filesystem::remove_all(target + "~new");

    dialogPaths = QStringList{QString::fromStdString(target), QString::fromStdString(target + "~")};
    space.loadModelFromRepository(nullptr);
    // One root from before plus the current and the previous version.
    EXPECT_EQ(space.Children().size(), 3u) << "each chosen file is loaded, in order";
    setApplicationConfig(nullptr);
}

TEST_F(ExchangeTest, WithoutAnUpdateServerTheRepositoryIsOff)
{
    // A configuration without the "updateServer" group switches the repository off.
    ApplicationConfig settings;
    setApplicationConfig(&settings);
    RootModel* root = addRoot("R");
    EXPECT_TRUE(Space::RepositoryFolder().IsEmpty());
    EXPECT_FALSE(space.saveModelToRepository(root));
    space.loadModelFromRepository(nullptr);
    EXPECT_TRUE(requests.empty());
    // The calls give up quietly: no file dialog and no message box.
    EXPECT_TRUE(boxes.empty());
    setApplicationConfig(nullptr);
}

} // namespace

namespace {

TEST_F(ExchangeTest, XmlDumpIsWellFormedAndComplete)
{
    const std::string empty = folder + "/empty.xml";
    ASSERT_TRUE(space.writeXML(QString::fromStdString(empty)));
    // xmllint checks the syntax only and prints nothing but errors; the exit code 0 means the file
    // is well formed.
    oletest::Run lint = oletest::run("/usr/bin/xmllint", {"--noout", empty});
    EXPECT_EQ(lint.code, 0) << lint.err;
    EXPECT_NE(readFile(empty).find("<Space version=\"1.0\" count_models=\"0\"/>"), std::string::npos) << readFile(empty);

    // The name contains every character that XML has to escape, and letters outside ASCII that
    // must survive the way from code page 1251 into the file.
    RootModel* root = addRoot(cp1251::fromUtf8("Котельная №1 & <цех> \"А\" 'Б'").c_str());
    Model* child = addChild(root, "Pump");
    addChild(child, "Leaf");
    child->RegisterComponent(GID_Par(3, 4));
    // Registering the same component again adds a reference, not a second entry: the dump must
    // show one component with refs 2.
    child->RegisterComponent(GID_Par(3, 4));
    std::vector<std::string> seen;
    const std::string path = folder + "/space.xml";
    ASSERT_TRUE(space.writeXML(QString::fromStdString(path), [&](const CString& p) { seen.push_back(cp1251::toUtf8(p.view())); }));
    // The callback runs once for each model at any depth, here for the root, "Pump" and "Leaf".
    EXPECT_EQ(seen.size(), 3u) << "one step per model";
    lint = oletest::run("/usr/bin/xmllint", {"--noout", path});
    EXPECT_EQ(lint.code, 0) << lint.err;
    // An independent reader: names, counts and nesting.
    const oletest::Run r = oletest::python(R"(
import sys, xml.etree.ElementTree as ET
s = ET.parse(sys.argv[1]).getroot()
print(s.tag, s.get('version'), s.get('count_models'))
roots = s.find('children')
print(roots.get('count'))
r = roots[0]
print(r.tag, r.get('name'), r.get('image'), r.get('id').isdigit())
c = r.find('children')[0]
comps = c.find('components')
print(c.tag, c.get('name'), comps.get('count'), comps[0].tag, comps[0].get('refs'), comps[0].get('gid') != '')
leaf = c.find('children')[0]
print(leaf.tag, leaf.get('name'), len(list(leaf)))
)", {path});
    ASSERT_EQ(r.code, 0) << r.err;
    // count_models is 3 because it covers the whole tree, while the outer children element counts
    // the one root. The name comes back unescaped, and "Leaf" has no elements at all: without
    // children or components the lists are left out.
    EXPECT_EQ(r.out, "Space 1.0 3\n1\nRootModel Котельная №1 & <цех> \"А\" 'Б' 0 True\nModel Pump 1 Component 2 True\nModel Leaf 0\n");
}

} // namespace
