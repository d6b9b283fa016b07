// The wizard's trees and its live parameter list on the real data server: folders and
// registrators as trees (natural order, "Регистратор" first, the 500 ms filter after the last
// move, renames, deletions, collapse and reload, the saved selection at any depth, cycles), and
// the list through a chain (builds, the texts over an empty list, live changes redrawn at once and
// ordered at the rebuild, rows of deleted records gone, the settings read and written).
#include "param_wizard/explorertree.h"
#include "param_wizard/filters.h"
#include "param_wizard/tests/wizardtesting.h"
#include "param_wizard/parameterlist.h"

#include "core/lists/describeconnectionlist.h"
#include "core/lists/tests/kindsfixture.h"
#include "core/model/describeconnection.h"
#include "core/model/describeparameter.h"
#include "core/model/describedummy.h"
#include "core/types/stringconvert.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/records/describe.h"
#include "tests/support/pump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::pumpFor;
using testsupport::pumpUntil;
using Item = CExplorerTree::CTreeItem;

// A key of the tests' own below the current user. The fixture deletes it before and after each
// test, so saved settings pass only between the trees and lists of one test.
const char kKey[] = "Software\\Ulvo\\Tests\\ParamFinderPanes\\Custom";

QString u(const char* utf8) { return QString::fromUtf8(utf8); }
std::vector<QString> texts(std::initializer_list<const char*> names)
{
    std::vector<QString> out;
    for (const char* n : names)
        out.push_back(u(n));
    return out;
}
// Record names are Windows-1251 bytes. The result is a temporary, so cp(x).constData() may be used
// only within the same full expression, as the callers below do.
QByteArray cp(const char* utf8) { return TextCodecWindows1251::instance()->fromUnicode(u(utf8)); }

// Creates the key if needed, as the fixture has just deleted it. A failed ASSERT leaves only this
// helper, not the calling test.
void writeDword(const char* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}
void writeText(const char* name, const char* text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The length includes the closing NUL, as REG_SZ expects: "1,2,3,4,5" is nine characters and
    // is stored as ten bytes.
    RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), static_cast<DWORD>(std::strlen(text) + 1));
    RegCloseKey(key);
}
// False when the key or the value is missing, does not fit in four bytes or is no DWORD; value is
// meaningful only after true.
bool readDword(const char* name, DWORD& value)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    DWORD type = 0, size = sizeof value;
    const bool ok = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(&value), &size) ==
                        ERROR_SUCCESS &&
                    type == REG_DWORD;
    RegCloseKey(key);
    return ok;
}
std::string readText(const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return {};
    char buffer[256] = {};
    // One byte less than the zeroed buffer, so the text stays terminated even if the stored value
    // has no NUL. A missing value leaves the buffer empty.
    DWORD type = 0, size = sizeof buffer - 1;
    RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    return buffer;
}

// Holds the filters a tree announces.
struct Announced {
    ~Announced()
    {
        for (FilterParameter* f : filters)
            if (f)
                f->Release();
    }
    void take(FilterParameter* f)
    {
        // The reference keeps the filter usable after the callback returns. A null is stored too,
        // so the size of the list is the number of announcements and the destructor has to skip
        // nulls.
        if (f)
            f->AddRef();
        filters.push_back(f);
    }
    std::vector<FilterParameter*> filters;
};

// Runs the trees and lists on the records of the base fixture. Its helpers hide the record types:
// they take UTF-8 names and plain numbers, and store them as the server's records hold them.
class WizardTrees : public kindstest::KindsTest {
protected:
    void SetUp() override
    {
        KindsTest::SetUp();
        // Clears what an aborted run may have left; a saved folder would otherwise be selected at
        // the start and change the first filter announced.
        RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
        // This setting is shared by all lists in the process, so TearDown puts it back to false
        // for the tests that follow.
        CParameterList::setFullNames(true);
    }
    void TearDown() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
        CParameterList::setFullNames(false);
        KindsTest::TearDown();
    }

    // Adds a folder and gives the number the server assigned to it, or 0 if it was refused. The
    // default parent 0xFFFFFFFF is -1 as a signed number, which places the folder at the top.
    static std::uint32_t folder(const char* name, std::uint32_t parent = 0xFFFFFFFFu)
    {
        CDescribeOfFolder* r = addFolder(-1, static_cast<std::int32_t>(parent), name);
        EXPECT_NE(r, nullptr);
        return r ? static_cast<std::uint32_t>(r->gid.AsValue()) : 0;
    }
    // Adds a parameter known by station and number, shown later as "1.3" for station 1, number 3.
    // Without a folder it belongs to none, so a folder's filter leaves it out.
    static CDescribeOfParameter* parameter(std::uint16_t station, std::uint16_t number, const char* name,
                                           std::uint32_t folderId = 0xFFFFFFFFu,
                                           std::uint32_t type = CDescribeOfParameter::TypeAnalog)
    {
        return add<CDescribeOfParameter>(CGID_List::GID_ListOfParameter, IDI_EDescribeOfParameter,
                                         [&](CDescribeOfParameter& r) {
                                             r.gid = CGID_Par(station, number);
                                             r.type = type;
                                             r.SetName(cp(name).constData());
                                             r.SetIdFolder(CGID_Folder(static_cast<std::int32_t>(folderId)));
                                         });
    }
    static bool renameFolder(std::uint32_t id, const char* name)
    {
        // Callers know a folder by its number, but a change needs the record's id, so the store is
        // searched for it. False means that no folder has the number or that the change was
        // refused.
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GID_ListOfFolder))
            if (static_cast<std::uint32_t>(static_cast<CDescribeOfFolder*>(r)->gid.AsValue()) == id)
                return change(CGID_List::GID_ListOfFolder, r->idRecord, [&](CDescribe& d) {
                    auto& f = static_cast<CDescribeOfFolder&>(d);
                    // strncpy fills the rest of the field with zeros, so nothing of a longer old
                    // name remains behind a shorter new one. The last byte is left alone.
                    std::strncpy(f.name, cp(name).constData(), sizeof f.name - 1);
                });
        return false;
    }
    static bool removeFolder(std::uint32_t id)
    {
        // Removes the one record and returns at once, so the loop does not go on over records that
        // have just changed. Folders below it are not removed here.
        for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GID_ListOfFolder))
            if (static_cast<std::uint32_t>(static_cast<CDescribeOfFolder*>(r)->gid.AsValue()) == id)
                return remove(CGID_List::GID_ListOfFolder, r->idRecord);
        return false;
    }

    // A folder tree made and waited for until its root's children are loaded.
    std::unique_ptr<CExplorerTreeFolder> folderTree(Announced& announced)
    {
        // The callback keeps a reference to announced, so the caller has to declare it before the
        // tree; locals die in reverse order and the tree must go first.
        auto tree = std::make_unique<CExplorerTreeFolder>(CString(kKey),
                                                          [&announced](FilterParameter* f) { announced.take(f); });
        tree->Create();
        // The children arrive while messages are pumped. Without this wait a test would look at a
        // root that has none yet.
        EXPECT_TRUE(pumpUntil([&] { return tree->Root() && tree->Root()->expanded; }));
        return tree;
    }
};

// A null filter accepts nothing, so a test fails on it instead of crashing.
bool accepts(FilterParameter* filter, CDescribe* record) { return filter && filter->IsAccept(record) != 0; }

TEST_F(WizardTrees, FolderRootListsTopFoldersInNaturalOrderWithRegistratorFirstAndDummiesBelow)
{
    // The folders are added out of order on purpose. The expected order compares numbers by value
    // (2 before 10), ignores case ("абв" before "Насос") and lifts "Регистратор" above both.
    const std::uint32_t pumps = folder("Насос 10");
    folder("Насос 2");
    folder("Регистратор");
    folder("абв");
    folder("Задвижки", pumps);
    Announced announced;
    auto tree = folderTree(announced);
    EXPECT_EQ(tree->Root()->text, u("Параметры"));
    EXPECT_EQ(CExplorerTree::ChildTexts(tree->Root()), texts({"Регистратор", "абв", "Насос 2", "Насос 10"}));
    Item* ten = CExplorerTree::ChildByText(tree->Root(), u("Насос 10"));
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(CExplorerTree::ChildTexts(ten), texts({"empty"})) << "a folder with folders below shows the dummy";
    EXPECT_TRUE(CExplorerTree::ChildByText(tree->Root(), u("абв"))->children.empty());
    // Expanding replaces the dummy with the real children before the call returns, so no pumping
    // is needed before the check.
    tree->Expand(ten);
    EXPECT_EQ(CExplorerTree::ChildTexts(ten), texts({"Задвижки"}));
}

TEST_F(WizardTrees, TenQuickMovesAnnounceOneFilterForTheLastFolder)
{
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 10; ++i)
        ids.push_back(folder(QStringLiteral("Папка %1").arg(i).toUtf8().constData()));
    // One parameter in the last folder and one in the first tell the two filters apart: a filter
    // for a folder passed on the way would accept the wrong one.
    CDescribeOfParameter* inLast = parameter(1, 1, "в последней", ids.back());
    CDescribeOfParameter* inFirst = parameter(1, 2, "в первой", ids.front());
    Announced announced;
    auto tree = folderTree(announced);
    // The root's own expansion selected it: let that filter come first.
    ASSERT_TRUE(pumpUntil([&] { return announced.filters.size() == 1; }));
    ASSERT_TRUE(accepts(announced.filters[0], inFirst)) << "the root lets every parameter through";
    ASSERT_TRUE(accepts(announced.filters[0], inLast));
    // Ten moves 10 ms apart take about 100 ms, well within the 500 ms delay. Each move starts the
    // delay again, so none of the first nine folders gets a filter.
    for (int i = 0; i < 10; ++i) {
        tree->Select(CExplorerTree::ChildByText(tree->Root(), QStringLiteral("Папка %1").arg(i)));
        pumpFor(10ms); // a key press apart
    }
    ASSERT_TRUE(pumpUntil([&] { return announced.filters.size() == 2; }));
    // Longer than the delay of 500 ms, so a second late announcement would have arrived by the
    // time the size is checked again.
    pumpFor(800ms); // nothing else is due
    ASSERT_EQ(announced.filters.size(), 2u);
    EXPECT_TRUE(accepts(announced.filters[1], inLast));
    EXPECT_FALSE(accepts(announced.filters[1], inFirst));
    EXPECT_TRUE(tree->hasSelectedRecord());
    // Announces the unchanged selection once more: the third filter must accept the same parameter
    // as the second, though nothing was selected in between.
    tree->Reannounce();
    ASSERT_TRUE(pumpUntil([&] { return announced.filters.size() == 3; }));
    EXPECT_TRUE(accepts(announced.filters[2], inLast));
}

TEST_F(WizardTrees, RenameResortsKeepingRegistratorFirstAndDeleteTakesTheExpandedSubtree)
{
    folder("Регистратор");
    const std::uint32_t b = folder("Б");
    folder("В");
    const std::uint32_t g = folder("Г");
    folder("Г1", g);
    Announced announced;
    auto tree = folderTree(announced);
    // "Б" stood second and as "Я" moves to the end. "Регистратор" stays first although by its
    // letter it would now stand between "Г" and "Я".
    ASSERT_TRUE(renameFolder(b, "Я"));
    ASSERT_TRUE(pumpUntil([&] {
        return CExplorerTree::ChildTexts(tree->Root()) == texts({"Регистратор", "В", "Г", "Я"});
    })) << CExplorerTree::ChildTexts(tree->Root()).size();
    Item* gi = CExplorerTree::ChildByText(tree->Root(), u("Г"));
    tree->Expand(gi);
    ASSERT_EQ(CExplorerTree::ChildTexts(gi), texts({"Г1"}));
    // Selects a folder inside the one about to be deleted, so the tree has to move its selection
    // before the items go. Neither gi nor its child may be used after the removal.
    tree->Select(gi->children.front().get());
    ASSERT_TRUE(removeFolder(g));
    ASSERT_TRUE(pumpUntil([&] { return CExplorerTree::ChildTexts(tree->Root()) == texts({"Регистратор", "В", "Я"}); }));
    EXPECT_EQ(tree->Selected(), tree->Root()) << "the selection inside the deleted folder moves to its parent";
}

TEST_F(WizardTrees, CollapseForgetsAndReexpandReloadsFromTheServer)
{
    const std::uint32_t a = folder("А");
    folder("А1", a);
    Announced announced;
    auto tree = folderTree(announced);
    Item* ai = CExplorerTree::ChildByText(tree->Root(), u("А"));
    tree->Expand(ai);
    ASSERT_EQ(CExplorerTree::ChildTexts(ai), texts({"А1"}));
    // Collapsing drops the loaded children and puts the dummy back, which keeps the folder
    // expandable. The item itself stays, so ai can be used further on.
    tree->Collapse(ai);
    EXPECT_EQ(CExplorerTree::ChildTexts(ai), texts({"empty"}));
    folder("А2", a);
    pumpFor(50ms); // a collapsed folder has no list that could be told
    EXPECT_EQ(CExplorerTree::ChildTexts(ai), texts({"empty"}));
    // The folder added while collapsed appears now because the children are read afresh. From here
    // on the item follows the server again, and the third folder comes without another expansion.
    tree->Expand(ai);
    EXPECT_EQ(CExplorerTree::ChildTexts(ai), texts({"А1", "А2"}));
    folder("А3", a);
    ASSERT_TRUE(pumpUntil([&] { return CExplorerTree::ChildTexts(ai) == texts({"А1", "А2", "А3"}); }));
}

TEST_F(WizardTrees, SavedNestedFolderIsSelectedAtTheNextStartAndTheRootSavesZero)
{
    const std::uint32_t a = folder("А");
    const std::uint32_t b = folder("Б", a);
    const std::uint32_t c = folder("В", b);
    {
        Announced announced;
        auto tree = folderTree(announced);
        // The tree has loaded only the root's children so far, so finding a folder three deep
        // means loading its ancestors on the way.
        Item* item = tree->FindFolder(GID_Folder(c));
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->text, u("В"));
        tree->Select(item);
        // The selected folder's number is stored by the time Destroy returns; the tree is then
        // deleted in a state already closed.
        tree->Destroy();
    }
    DWORD saved = 0;
    ASSERT_TRUE(readDword("GidFolder", saved));
    EXPECT_EQ(saved, c);
    {
        Announced announced;
        auto tree = folderTree(announced);
        ASSERT_TRUE(pumpUntil([&] { return tree->Selected() && tree->Selected()->number == c; }))
            << "a folder three deep is found below its ancestors";
        // The root has no folder number of its own and is saved as 0, which replaces the number of
        // "В" from the first run.
        tree->Select(tree->Root());
    }
    ASSERT_TRUE(readDword("GidFolder", saved));
    EXPECT_EQ(saved, 0u);
    writeDword("GidFolder", 987654);
    Announced announced;
    auto tree = folderTree(announced);
    // The first filter shows that the start is over. Checked earlier, the root might be selected
    // merely because the search for the saved folder had not run.
    ASSERT_TRUE(pumpUntil([&] { return !announced.filters.empty(); }));
    EXPECT_EQ(tree->Selected(), tree->Root()) << "a missing folder selects nothing else";
}

TEST_F(WizardTrees, FolderCyclesNeitherRecurseNorAreFound)
{
    // A folder its own parent shows at the root without itself below; a ring of two hangs from
    // nothing the root shows.
    CDescribeOfFolder* self = addFolder(-1, -1, "Сам");
    // The server assigns the number, so a folder cannot be its own parent when it is added. It is
    // made at the top first and changed afterwards.
    ASSERT_NE(self, nullptr);
    const std::uint32_t selfId = static_cast<std::uint32_t>(self->gid.AsValue());
    ASSERT_TRUE(change(CGID_List::GID_ListOfFolder, self->idRecord, [&](CDescribe& d) {
        static_cast<CDescribeOfFolder&>(d).gidParent = CGID_Folder(static_cast<std::int32_t>(selfId));
    }));
    // The ring is closed in the same way: "Игрек" is added below "Икс", then "Икс" is moved below
    // "Игрек". Neither can be reached from the root any more.
    const std::uint32_t x = folder("Икс");
    const std::uint32_t y = folder("Игрек", x);
    for (CDescribe* r : modeltest::FixtureStore::records(CGID_List::GID_ListOfFolder))
        if (static_cast<std::uint32_t>(static_cast<CDescribeOfFolder*>(r)->gid.AsValue()) == x)
            ASSERT_TRUE(change(CGID_List::GID_ListOfFolder, r->idRecord, [&](CDescribe& d) {
                static_cast<CDescribeOfFolder&>(d).gidParent = CGID_Folder(static_cast<std::int32_t>(y));
            }));
    Announced announced;
    auto tree = folderTree(announced);
    Item* selfItem = CExplorerTree::ChildByText(tree->Root(), u("Сам"));
    ASSERT_NE(selfItem, nullptr);
    // Not even the dummy is shown: a folder that names itself as parent does not count as a folder
    // below.
    EXPECT_TRUE(selfItem->children.empty());
    tree->Expand(selfItem);
    EXPECT_TRUE(CExplorerTree::ChildTexts(selfItem).empty());
    // The parents lead from y to x and back to y. The search has to notice this and give null
    // instead of going round for ever.
    EXPECT_EQ(tree->FindFolder(GID_Folder(y)), nullptr);
    EXPECT_EQ(tree->FindFolder(GID_Folder(x)), nullptr);
}

// Adds a connection for a station through a dummy that holds the record and takes the name as
// Unicode text. The result is not valid if the list refused it, which the callers assert.
DescribeConnection addConnection(std::uint32_t station, const char* name)
{
    CDescribeOfComputer r{};
    model::initNewRecord(r);
    r.type = CDescribeOfComputer::KindListener;
    r.gid = station;
    DescribeConnectionDummy record(r);
    record.setName(QString::fromUtf8(name));
    return DescribeConnectionList().append(record);
}

TEST_F(WizardTrees, RegistratorsShowTheStationOrTheirOwnNameAndTheSavedOneComesBack)
{
    addStation(2, "Котельная", false);
    // Connections that the fixture brought along would show up as further registrators, so they
    // are removed before the two of this test are added.
    for (const DescribeConnection& existing : DescribeConnectionList().toList())
        ASSERT_TRUE(DescribeList::removeFromList(existing));
    ASSERT_TRUE(addConnection(2, "связь 2").isValid());
    ASSERT_TRUE(addConnection(9, "связь девять").isValid());
    CDescribeOfParameter* at9 = parameter(9, 1, "на девятой");
    CDescribeOfParameter* at2 = parameter(2, 1, "на второй");
    writeDword("IdRegistrator", 9);
    {
        Announced announced;
        CExplorerTreeRegistrator tree(CString(kKey), [&](FilterParameter* f) { announced.take(f); });
        tree.Create();
        ASSERT_TRUE(pumpUntil([&] { return tree.Selected() && tree.Selected()->kind == CExplorerTree::Registrator; }));
        EXPECT_EQ(tree.Root()->text, u("Регистраторы"));
        // Station 2 has a record and lends its name; station 9 has none, so the connection's own
        // name is shown. The number in brackets is added in both cases.
        EXPECT_EQ(CExplorerTree::ChildTexts(tree.Root()), texts({"Котельная (2)", "связь девять (9)"}));
        EXPECT_EQ(tree.Selected()->number, 9u);
        ASSERT_TRUE(pumpUntil([&] { return !announced.filters.empty() && accepts(announced.filters.back(), at9); }))
            << "a registrator whose station is missing still filters by its number";
        EXPECT_FALSE(accepts(announced.filters.back(), at2));
        tree.Select(tree.Root());
    }
    DWORD saved = 0;
    ASSERT_TRUE(readDword("IdRegistrator", saved));
    // This tree saves its root as -1, while the folder tree saves 0. The two values are not
    // interchangeable.
    EXPECT_EQ(saved, static_cast<DWORD>(-1));
}

// ---- the list

class WizardList : public WizardTrees {
protected:
    std::unique_ptr<CParameterList> makeList()
    {
        // The callback counts rebuilds in the fixture, so the list must not outlive the test.
        // Tests compare the counter with an earlier reading, as it is not set back here.
        auto list = std::make_unique<CParameterList>(CString(kKey), [this] { ++rebuilt; });
        list->Create();
        EXPECT_TRUE(pumpUntil([&] { return list->IsReady(); }));
        return list;
    }
    std::vector<QString> names(const CParameterList& list) const
    {
        std::vector<QString> out;
        for (int i = 0; i < list.count(); ++i)
            out.push_back(list.itemText(i, 0));
        return out;
    }
    int rebuilt = 0;
};

// Keeps the test's own reference to a filter for the length of a scope, so that the filter stays
// alive when the list is given another one.
struct Chain {
    explicit Chain(FilterParameter* f) : filter(f) { filter->AddRef(); }
    ~Chain() { filter->Release(); }
    FilterParameter* filter;
};

TEST_F(WizardList, BuildsThroughTheChainInNaturalOrderAndSaysWhyItIsEmpty)
{
    const std::uint32_t pumps = folder("Насосы");
    parameter(1, 1, "Насос 10", pumps);
    parameter(1, 2, "Насос 2", pumps);
    parameter(1, 3, "Задвижка", 0xFFFFFFFFu);
    auto list = makeList();
    // Starts as true so that the check below proves emptyText has written false. The second use
    // expects the opposite value.
    bool red = true;
    EXPECT_EQ(list->emptyText(&red), u("Жду..."));
    EXPECT_FALSE(red);
    Chain inFolder(new FilterParameterByFolder(GID_Folder(pumps)));
    list->setFilter(inFolder.filter);
    // Read directly after setFilter: the list is built within the call, and the callback is called
    // once for it.
    EXPECT_EQ(rebuilt, 1);
    EXPECT_EQ(names(*list), texts({"Насос 2", "Насос 10"}));
    EXPECT_EQ(list->emptyText(), QString());
    // Counts the parameters of the project, not the rows: three in all against two that pass the
    // filter.
    EXPECT_EQ(list->totalCount(), 3);
    EXPECT_EQ(list->header(0), u("• Имя"));
    EXPECT_EQ(list->header(1), u("Папка"));
    // The parameters are all at station 1, so this filter lets none through. That makes the list
    // empty after a build, which has another text and colour than a list still waiting for a
    // filter.
    Chain none(new FilterParameterByRegistrator(77));
    list->setFilter(none.filter);
    EXPECT_EQ(list->count(), 0);
    EXPECT_EQ(list->emptyText(&red), u("В списке нет элементов..."));
    EXPECT_TRUE(red);
    list->clear();
    EXPECT_EQ(list->emptyText(), u("Жду..."));
}

TEST_F(WizardList, LiveChangesShowAtOnceAndTheOrderFollowsAtTheRebuild)
{
    const std::uint32_t pumps = folder("Насосы");
    parameter(1, 1, "Насос 1", pumps);
    CDescribeOfParameter* second = parameter(1, 2, "Насос 2", pumps);
    CDescribeOfParameter* third = parameter(1, 3, "Насос 3", pumps);
    auto list = makeList();
    Chain inFolder(new FilterParameterByFolder(GID_Folder(pumps)));
    list->setFilter(inFolder.filter);
    ASSERT_EQ(names(*list), texts({"Насос 1", "Насос 2", "Насос 3"}));
    const int before = rebuilt;
    ASSERT_TRUE(change(CGID_List::GID_ListOfParameter, second->idRecord, [](CDescribe& d) {
        static_cast<CDescribeOfParameter&>(d).SetName(cp("Насос 20").constData());
    }));
    ASSERT_TRUE(pumpUntil([&] { return names(*list) == texts({"Насос 1", "Насос 20", "Насос 3"}); }))
        << "the renamed row is redrawn at once, in its old place";
    const std::vector<int> redraws = list->takeRedraws();
    // Only the changed row is marked for redrawing. Row 1 is the place it had before the rename,
    // since the order has not been made anew yet.
    EXPECT_EQ(redraws, std::vector<int>{1});
    parameter(1, 4, "Насос 0", pumps);
    parameter(1, 5, "Вне папки");
    // Of the two new parameters only the one in the folder becomes a row: three rows and one make
    // four. The rebuild also moves "Насос 20" behind "Насос 3".
    ASSERT_TRUE(pumpUntil([&] { return rebuilt > before && list->count() == 4; }));
    EXPECT_EQ(names(*list), texts({"Насос 0", "Насос 1", "Насос 3", "Насос 20"}));
    ASSERT_TRUE(remove(CGID_List::GID_ListOfParameter, third->idRecord));
    ASSERT_TRUE(pumpUntil([&] { return names(*list) == texts({"Насос 0", "Насос 1", "Насос 20"}); }));
    // Three parameters at the start, two added and one removed give four; the one outside the
    // folder is counted here though it has no row.
    ASSERT_TRUE(pumpUntil([&] { return list->totalCount() == 4; }));
}

TEST_F(WizardList, TheWaitingTextShowsWhileTheFirstBuildRuns)
{
    parameter(1, 1, "Насос 1");
    auto list = makeList();
    QString during;
    // The start value is one that no list can report, so the 0 expected below must come from the
    // reaction and not from a variable left untouched.
    int rowsDuring = -1;
    bool red = true;
    int reactions = 0;
    // Called inside setFilter, when the build has begun and no row is there yet. This is the
    // moment when a window can paint the waiting text.
    list->setBuildingReaction([&] {
        ++reactions;
        during = list->emptyText(&red);
        rowsDuring = list->count();
    });
    // A plain FilterParameter puts no condition on a parameter, so the one record becomes a row.
    Chain all(new FilterParameter());
    list->setFilter(all.filter);
    EXPECT_EQ(reactions, 1);
    EXPECT_EQ(during, u("Подождите, выполняется построение списка параметров..."));
    EXPECT_FALSE(red) << "in the window text colour";
    EXPECT_EQ(rowsDuring, 0);
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->emptyText(), QString());
}

TEST_F(WizardList, AThousandChangesMakeOneRebuildAndEveryRowFollows)
{
    constexpr int kRecords = 1000;
    std::vector<CDescribeOfParameter*> records;
    for (int i = 0; i < kRecords; ++i)
        records.push_back(parameter(1, static_cast<std::uint16_t>(i + 1), qPrintable(QStringLiteral("Насос %1").arg(i + 1))));
    auto list = makeList();
    Chain all(new FilterParameter());
    list->setFilter(all.filter);
    ASSERT_EQ(list->count(), kRecords);
    const int before = rebuilt;
    // Every name changes, in reverse order: "Насос 1" becomes the last by name.
    for (int i = 0; i < kRecords; ++i)
        ASSERT_TRUE(change(CGID_List::GID_ListOfParameter, records[static_cast<std::size_t>(i)]->idRecord, [&](CDescribe& d) {
            // The first record becomes "Клапан 1000" and the last "Клапан 1", so the final order
            // is the reverse of the old one and no row may keep its place by luck.
            static_cast<CDescribeOfParameter&>(d).SetName(cp(qPrintable(QStringLiteral("Клапан %1").arg(kRecords - i))).constData());
        }));
    const auto ordered = [&] {
        const std::vector<QString> shown = names(*list);
        // Checked before the rows are compared by index: during a rebuild the list may be shorter
        // than the loop expects.
        if (shown.size() != std::size_t(kRecords))
            return false;
        for (int i = 0; i < kRecords; ++i)
            if (shown[static_cast<std::size_t>(i)] != QStringLiteral("Клапан %1").arg(i + 1))
                return false;
        return true;
    };
    ASSERT_TRUE(pumpUntil(ordered)) << "every row renamed and in its new place";
    EXPECT_GT(rebuilt, before);
    // One rebuild a second of changes at most: a few for the whole burst, never one per change.
    EXPECT_LT(rebuilt - before, 10);
    list->setView(CParameterList::ViewTable);
    // The first row is now "Клапан 1", which was given to the record at index 999. That record has
    // number 1000 at station 1, hence "1.1000".
    EXPECT_EQ(list->itemText(0, 3), QStringLiteral("1.1000")) << "the record renamed last by number";
}

TEST_F(WizardList, SortsOnceAscendingKeepsFolderOrderAndNamesLocalRegistrators)
{
    const std::uint32_t a = folder("А");
    const std::uint32_t b = folder("Б");
    parameter(1, 3, "Насос 3", b);
    parameter(1, 1, "Насос 1", a);
    parameter(1, 2, "Насос 2", b);
    // Station 0 marks a parameter without a registrator; the table and the tooltip below show it
    // as local instead of looking for a station.
    parameter(0, 4, "Местный", a);
    auto list = makeList();
    Chain all(new FilterParameter());
    list->setFilter(all.filter);
    EXPECT_EQ(names(*list), texts({"Местный", "Насос 1", "Насос 2", "Насос 3"}));
    EXPECT_FALSE(list->sortBy(0)) << "the same key again changes nothing";
    // By folder, "А" holds "Местный" and "Насос 1", "Б" the other two. The sort keeps the earlier
    // order by name among equal folders, so the rows look the same as before.
    EXPECT_TRUE(list->sortBy(1));
    EXPECT_EQ(names(*list), texts({"Местный", "Насос 1", "Насос 2", "Насос 3"}))
        << "the rows of one folder keep their order";
    EXPECT_EQ(list->header(1), u("• Папка"));
    list->setView(CParameterList::ViewTable);
    EXPECT_EQ(list->itemText(0, 5), u("локальный параметр"));
    EXPECT_TRUE(list->tooltip(0).contains(u("Регистратор: <Локальный параметр>"))) << list->tooltip(0).toStdString();
    EXPECT_TRUE(list->tooltip(0).contains(u("Folder: <А>")));
    // A row out of range gives an empty text and no failure.
    EXPECT_EQ(list->itemText(-1, 0), QString());
    EXPECT_LE(list->tooltip(0).size(), 255);
}

TEST_F(WizardList, SettingsAreReadAtCreateAndWrittenAtDestroy)
{
    writeDword("View", 1);
    writeDword("Sorting", 3);
    writeDword("FullNameParameter", 0);
    // Six parts, one for each column. The third is no number, so that column keeps its own width
    // of 100 while the other five are taken from the text.
    writeText("ColumnsWidth", "300,100,abc,100,100,100");
    {
        auto list = makeList();
        ASSERT_TRUE(pumpUntil([&] { return list->view() == CParameterList::ViewTable; }));
        EXPECT_EQ(list->sortKey(), 3);
        EXPECT_FALSE(CParameterList::fullNames());
        EXPECT_EQ(list->columnWidths()[2], 100) << "the part that is no number keeps its column";
        EXPECT_TRUE(list->hasSavedWidths());
        list->setColumnWidth(2, 55);
        // Changed after the list has read 0, so the 1 found afterwards can only come from the
        // write at the end of this scope.
        CParameterList::setFullNames(true);
    }
    EXPECT_EQ(readText("ColumnsWidth"), "300,100,55,100,100,100");
    DWORD value = 0;
    ASSERT_TRUE(readDword("FullNameParameter", value));
    EXPECT_EQ(value, 1u);
    ASSERT_TRUE(readDword("Sorting", value));
    EXPECT_EQ(value, 3u);
    // The text must have a part for each of the six columns. With five, nothing is taken over, and
    // the first width stays 300 instead of becoming 1.
    writeText("ColumnsWidth", "1,2,3,4,5");
    auto list = makeList();
    // The sort key was saved by the first list, so seeing 3 here shows that the settings have been
    // read and the widths can be judged.
    ASSERT_TRUE(pumpUntil([&] { return list->sortKey() == 3; }));
    EXPECT_FALSE(list->hasSavedWidths()) << "five numbers are ignored entirely";
    EXPECT_EQ(list->columnWidths()[0], 300);
}

// ---- the panes in the wizard's frame, on its own thread

class WizardOnServer : public wizardtest::WizardT<WizardTrees> {
protected:
    static QString text(const CString& value) { return cp1251::toQString(value.view()); }
    // Asks the frame on its thread until `check` holds.
    bool frameUntil(const std::function<bool(CMainFrame&)>& check)
    {
        return testsupport::eventually([&] {
            // Starts as false for every attempt. The check runs on the frame's thread and writes
            // to this local, so onFrame has to be finished before the value is returned.
            bool ok = false;
            onFrame([&](CMainFrame& frame) { ok = check(frame); });
            return ok;
        });
    }
};

TEST_F(WizardOnServer, TheTreesChooseTheRowsAndTheCountersFollow)
{
    const std::uint32_t pumps = folder("Насосы");
    folder("Задвижки");
    parameter(1, 3, "Насос 10", pumps);
    parameter(1, 1, "Насос 2", pumps);
    parameter(1, 2, "Задвижка 1");
    open();
    ASSERT_TRUE(frameUntil([](CMainFrame& frame) {
        // The list pane may not exist yet on the first attempts, hence the test for null before
        // the count.
        return frame.List() && frame.List()->count() == 3 &&
               text(frame.StatusBar().PaneText(CMainFrame::IdPaneTotal)) == QString::fromUtf8("Всего 3 параметра");
    })) << "the folder root's filter lets every parameter through";
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneSelected)), QString::fromUtf8("3 параметра"));
        EXPECT_FALSE(frame.StateOf(IdFolderProperties).enabled);
        for (int i = 0; i < 10; ++i) {
            CExplorerTree* tree = frame.FolderTree();
            // The moves alternate and the last one, i = 9, is odd, so "Насосы" stays selected. The
            // ten calls run within one visit to the frame's thread, so its timer cannot fire
            // between them.
            tree->Select(CExplorerTree::ChildByText(tree->Root(), i % 2 == 0 ? u("Задвижки") : u("Насосы")));
        }
    });
    ASSERT_TRUE(frameUntil([](CMainFrame& frame) { return frame.List()->count() == 2; }));
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.List()->itemText(0, 0), u("Насос 2"));
        EXPECT_EQ(frame.List()->itemText(1, 0), u("Насос 10"));
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneSelected)), QString::fromUtf8("2 параметра"));
        frame.UpdateUI();
        EXPECT_TRUE(frame.StateOf(IdFolderProperties).enabled);
        // Row 1 is "Насос 10" in natural order. The selection is given by rows here, and the frame
        // turns it into the parameter checked below.
        frame.SetSelectedRows({1});
        EXPECT_EQ(text(frame.StatusBar().PaneText(CMainFrame::IdPaneSelected)), QString::fromUtf8("Выбрано 1 из 2"));
        ASSERT_EQ(frame.SelectedParameters().size(), 1);
        EXPECT_EQ(frame.SelectedParameters()[0].name(), u("Насос 10"));
    });
    // Both commands are posted before the next visit to the frame, which expects to find them
    // carried out.
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdSortGid, 0);
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdViewReport, 0);
    onFrame([&](CMainFrame& frame) {
        EXPECT_EQ(frame.List()->sortKey(), 3);
        EXPECT_EQ(frame.List()->itemText(0, 0), u("Насос 2"));
        // By identifier "Насос 2" with number 1 comes before "Насос 10" with number 3, so the
        // second row shows "1.3".
        EXPECT_EQ(frame.List()->itemText(1, 3), QStringLiteral("1.3"));
        EXPECT_TRUE(frame.StateOf(IdSortGid).checked);
        EXPECT_TRUE(frame.StateOf(IdViewReport).checked);
        EXPECT_FALSE(frame.StateOf(IdViewList).checked);
        frame.SelectTab(1);
    });
    ASSERT_TRUE(frameUntil([](CMainFrame& frame) { return frame.List()->count() == 3; }))
        << "the registrator tab's root announces itself again when its tab comes up";
    // Without the explorer's plug-in the property commands only log: the wizard goes on.
    onFrame([](CMainFrame& frame) {
        // The selection and the level are set first so that the property commands posted below are
        // enabled and really run.
        frame.OnModifyLevelAccess(ERTLevelAccess{4});
        frame.SetSelectedRows({0});
    });
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdProperties, 0);
    PostMessageA(m_device->Link().GetWindow(), WM_COMMAND, IdFolderProperties, 0);
    // That this visit is answered at all shows the frame's thread has survived both commands, and
    // the selection must be as it was.
    onFrame([](CMainFrame& frame) {
        EXPECT_TRUE(frame.StateOf(IdProperties).enabled);
        EXPECT_EQ(frame.SelectedParameters().size(), 1);
    });
}

} // namespace
