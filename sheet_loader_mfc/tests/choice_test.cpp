// The category tree and the two choice dialogs on the real data server: the tree's levels, its
// live notices, the stored choice walked down to again, and the dialogs shown on the GUI thread
// while a device thread keeps the tree and serves its messages; registry values read back with
// sqlite3.
#include "sheet_loader_mfc/frame/categorytree.h"
#include "sheet_loader_mfc/frame/choicedialogs.h"
#include "sheet_loader_mfc/frame/formpage.h"
#include "sheet_loader_mfc/frame/formwidget.h"
#include "sheet_loader_mfc/frame/modulelist.h"
#include "sheet_loader_mfc/model/model.h"

#include "dataserver/store/tests/realserver.h"
#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"
#include "runtime/records/describe.h"
#include "tests/support/serveevents.h"
#include "tests/support/registrypeer.h"
#include "tests/support/xvfb.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTimer>
#include <QElapsedTimer>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>

using namespace sheetloader;

namespace {

QApplication& app()
{
    static int argc = 1;
    static char name[] = "choice";
    static char* argv[] = {name, nullptr};
    // Asked for (ULVO_TEST_XVFB) and not started: said once, the tests go on offscreen.
    static const bool x = testsupport::startXvfbWhenAsked();
    EXPECT_TRUE(x) << "Xvfb of the test's own";
    static QApplication* a = qApp ? nullptr : new QApplication(argc, argv);
    (void)a;
    return *static_cast<QApplication*>(QCoreApplication::instance());
}

// Serves the thread's events until `done` holds (generous limit: a loaded machine is slow).
bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) { return testsupport::serveEventsUntil(done, limitMs); }

// A registry value of that name, under any key, as sqlite3 reads it: "type|hex of the data".
QString storedValue(const char* name) { return testsupport::storedRegistryValue(std::string(), name); }

QString dwordHex(std::uint32_t word)
{
    QString out;
    for (int i = 0; i < 4; ++i)
        out += QStringLiteral("%1").arg((word >> (8 * i)) & 0xFF, 2, 16, QLatin1Char('0')).toUpper();
    return QStringLiteral("4|") + out;
}

void clearDialogSizes()
{
    RegDeleteTreeA(HKEY_CURRENT_USER, "DialogCategoryChoose");
    RegDeleteTreeA(HKEY_CURRENT_USER, "DialogModuleChoose");
}

const CategoryRow* rowOf(const std::vector<CategoryRow>& rows, const QString& text)
{
    for (const CategoryRow& r : rows)
        if (r.text == text)
            return &r;
    return nullptr;
}

std::vector<QString> childrenOf(const std::vector<CategoryRow>& rows, std::uint64_t parent)
{
    std::vector<QString> out;
    for (const CategoryRow& r : rows)
        if (r.parent == parent)
            out.push_back(r.text);
    return out;
}

class Choice : public ::testing::Test {
protected:
    void SetUp() override
    {
        app();
        session = std::make_unique<realserver::Session>();
        ASSERT_TRUE(session->ok()) << session->reason();
        entry = CString("Software\\Ulvo\\Test\\CLSID_SheetLoader\\")
            + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        RegDeleteTreeA(HKEY_CURRENT_USER, entry);
        clearDialogSizes();
        // Three first-level categories, two of them with a second level.
        boiler = idOf(addCategory(0, CGID_Categ(1, 0, 0, 0), "Котельная"));
        registrator = idOf(addCategory(0, CGID_Categ(2, 0, 0, 0), "Регистратор"));
        analog = idOf(addCategory(0, CGID_Categ(3, 0, 0, 0), "Аналоговые"));
        pumps = idOf(addCategory(1, CGID_Categ(1, 2, 0, 0), "Насосы"));
        sensors = idOf(addCategory(1, CGID_Categ(3, 1, 0, 0), "Датчики"));
        // (A third level is left out: the session keys a category by the id it was added with,
        // so a second level renumbered after its addition cannot parent another.)
        ASSERT_EQ(static_cast<std::uint32_t>(pumps), static_cast<std::uint32_t>(CGID_Categ(1, 2, 0, 0)));
        ASSERT_EQ(static_cast<std::uint32_t>(sensors), static_cast<std::uint32_t>(CGID_Categ(3, 1, 0, 0)));
    }
    void TearDown() override { session.reset(); }

    static CGID_List listOf(int level)
    {
        switch (level) {
        case 0: return CGID_List::GetGID_ListOfCategory();
        case 1: return CGID_List::GetGID_ListOfCategory1();
        case 2: return CGID_List::GetGID_ListOfCategory2();
        default: return CGID_List::GetGID_ListOfCategory3();
        }
    }
    static CGID_Categ idOf(const CDescribeOfCategory* c) { return c ? CGID_Categ(c->gid) : CGID_Categ(); }
    // A category of `level` with the id `id` (a lower level's id starts with its parent's bytes).
    // The session seeds the id it is given; a lower level is added under its parent (the store
    // needs the parent's id in the new record) and then given its own id, as a configuration
    // made elsewhere holds it.
    CDescribeOfCategory* addCategory(int level, const CGID_Categ& id, const char* utf8)
    {
        CDescribe* image = CDescribe::CreateDescribe(static_cast<EInterface>(IDI_EDescribeOfCategory + level));
        auto* c = static_cast<CDescribeOfCategory*>(image);
        CGID_Categ parent = id;
        if (level > 0)
            for (int b = level; b < 4; ++b)
                parent[b] = 0;
        c->gid = static_cast<std::uint32_t>(level > 0 ? parent : id);
        std::strncpy(c->name, cp1251::fromQString(QString::fromUtf8(utf8)).c_str(), sizeof c->name - 1);
        auto* rec = static_cast<CDescribeOfCategory*>(session->add(listOf(level), image));
        CDescribe::ReleaseDescribe(image);
        if (rec && level > 0 && rec->gid != static_cast<std::uint32_t>(id)) {
            const std::uint32_t wanted = id;
            if (!session->change(listOf(level), rec->idRecord, [&](CDescribe& r) { static_cast<CDescribeOfCategory&>(r).gid = wanted; }))
                return nullptr;
        }
        return rec;
    }

    std::unique_ptr<realserver::Session> session;
    CString entry;
    CGID_Categ boiler, registrator, analog, pumps, sensors;
};

} // namespace

TEST_F(Choice, TheTreeShowsTheLevelsFollowsTheListsAndWalksDownToTheStoredCategory)
{
    {
        CategoryTree tree(entry);
        tree.create();
        std::vector<CategoryRow> rows = tree.rows();
        ASSERT_FALSE(rows.empty());
        const CategoryRow root = rows.front();
        EXPECT_EQ(root.text, QStringLiteral("Категории"));
        EXPECT_TRUE(root.expanded);
        EXPECT_TRUE(root.selected) << "nothing stored: the root is selected";
        EXPECT_FALSE(tree.selectedCategory());
        // "Регистратор" first with its own image, then the names in order.
        EXPECT_EQ(childrenOf(rows, root.id),
                  (std::vector<QString>{QStringLiteral("Регистратор"), QStringLiteral("Аналоговые"), QStringLiteral("Котельная")}));
        EXPECT_EQ(rowOf(rows, QStringLiteral("Регистратор"))->image, CategoryTree::kImageRegistrator);
        EXPECT_EQ(rowOf(rows, QStringLiteral("Котельная"))->image, CategoryTree::kImageCategory);
        // A closed category with a next level shows the placeholder; one without shows nothing.
        EXPECT_EQ(childrenOf(rows, rowOf(rows, QStringLiteral("Котельная"))->id), std::vector<QString>{QStringLiteral("empty")});
        EXPECT_TRUE(childrenOf(rows, rowOf(rows, QStringLiteral("Регистратор"))->id).empty());

        // Expanding lists only the sub-categories of that category.
        tree.expand(rowOf(rows, QStringLiteral("Котельная"))->id);
        rows = tree.rows();
        EXPECT_EQ(childrenOf(rows, rowOf(rows, QStringLiteral("Котельная"))->id), std::vector<QString>{QStringLiteral("Насосы")});
        EXPECT_EQ(tree.selectedCategory(), static_cast<std::uint32_t>(boiler));

        // Another client adds a first-level category and renames one: the open lists follow.
        int changes = 0;
        tree.setListener([&] { ++changes; });
        addCategory(0, CGID_Categ(4, 0, 0, 0), "Вентиляция");
        ASSERT_TRUE(serveUntil([&] { return rowOf(tree.rows(), QStringLiteral("Вентиляция")) != nullptr; }));
        CDescribeOfCategory* shown = nullptr;
        for (CDescribe* r : session->records(CGID_List::GetGID_ListOfCategory()))
            if (static_cast<CDescribeOfCategory*>(r)->gid == static_cast<std::uint32_t>(registrator))
                shown = static_cast<CDescribeOfCategory*>(r);
        ASSERT_NE(shown, nullptr);
        ASSERT_TRUE(session->change(CGID_List::GetGID_ListOfCategory(), shown->idRecord, [](CDescribe& r) {
            std::strncpy(static_cast<CDescribeOfCategory&>(r).name, cp1251::fromQString(QStringLiteral("Щиты")).c_str(), 79);
        }));
        ASSERT_TRUE(serveUntil([&] { return rowOf(tree.rows(), QStringLiteral("Щиты")) != nullptr; }));
        rows = tree.rows();
        EXPECT_EQ(childrenOf(rows, rows.front().id),
                  (std::vector<QString>{QStringLiteral("Аналоговые"), QStringLiteral("Вентиляция"), QStringLiteral("Котельная"),
                                        QStringLiteral("Щиты")}))
            << "renamed, it takes its place among the others";
        EXPECT_EQ(rowOf(rows, QStringLiteral("Щиты"))->image, CategoryTree::kImageRegistrator) << "the image stays";
        EXPECT_GT(changes, 0);

        // Collapsing forgets the children and puts the placeholder back.
        tree.collapse(rowOf(rows, QStringLiteral("Котельная"))->id);
        rows = tree.rows();
        EXPECT_EQ(childrenOf(rows, rowOf(rows, QStringLiteral("Котельная"))->id), std::vector<QString>{QStringLiteral("empty")});

        // Down to the second level; the selection is stored when the tree goes.
        tree.expand(rowOf(rows, QStringLiteral("Котельная"))->id);
        tree.select(rowOf(tree.rows(), QStringLiteral("Насосы"))->id);
        EXPECT_EQ(tree.selectedCategory(), static_cast<std::uint32_t>(pumps));
        tree.destroy();
    }
    EXPECT_EQ(storedValue("GidCategory"), dwordHex(pumps));

    {
        CategoryTree again(entry);
        again.create();
        const std::vector<CategoryRow> rows = again.rows();
        EXPECT_EQ(again.selectedCategory(), static_cast<std::uint32_t>(pumps));
        EXPECT_TRUE(rowOf(rows, QStringLiteral("Котельная"))->expanded);
        ASSERT_NE(rowOf(rows, QStringLiteral("Насосы")), nullptr);
        EXPECT_TRUE(rowOf(rows, QStringLiteral("Насосы"))->selected);
    }

    // A stored category whose second level has gone: the walk ends at the first.
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, entry + "\\Custom", 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const DWORD stale = CGID_Categ(boiler[0], 99, 0, 0);
    RegSetValueExA(key, "GidCategory", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&stale), sizeof stale);
    RegCloseKey(key);
    CategoryTree stalled(entry);
    stalled.create();
    EXPECT_EQ(stalled.selectedCategory(), static_cast<std::uint32_t>(boiler));
}

TEST_F(Choice, TheCategoryDialogEnablesOkOnlyOnACategoryAndKeepsItsSize)
{
    // First opening: the template size, the root selected, OK disabled; Cancel still stores the
    // selection for the next opening.
    QSize first;
    CategoryChoice choice = chooseCategory(entry, [&](CategoryChooseDialog& d) {
        first = d.size();
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор категории"));
        EXPECT_EQ(d.tree()->currentItem()->text(0), QStringLiteral("Категории"));
        EXPECT_FALSE(d.okButton()->isEnabled());
        // A double click on the root does not end the dialog.
        emit d.tree()->itemDoubleClicked(d.tree()->currentItem(), 0);
        EXPECT_TRUE(d.isVisible());
        QTreeWidgetItem* boiler = d.itemByText(QStringLiteral("Котельная"));
        ASSERT_NE(boiler, nullptr);
        d.tree()->setCurrentItem(boiler);
        EXPECT_TRUE(d.okButton()->isEnabled());
        d.resize(first.width() + 40, first.height() + 30);
        QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
    });
    EXPECT_EQ(choice.code, 2);
    EXPECT_EQ(choice.category, static_cast<std::uint32_t>(boiler));
    EXPECT_EQ(storedValue("GidCategory"), dwordHex(boiler));
    EXPECT_EQ(storedValue("dialog_19018_cx"), dwordHex(static_cast<std::uint32_t>(first.width() + 40)));
    EXPECT_EQ(storedValue("dialog_19018_cy"), dwordHex(static_cast<std::uint32_t>(first.height() + 30)));

    // Second opening: the stored size and category; expanding a level in the view loads it on the
    // tree's side, and OK gives the chosen category.
    choice = chooseCategory(entry, [&](CategoryChooseDialog& d) {
        EXPECT_EQ(d.size(), QSize(first.width() + 40, first.height() + 30));
        ASSERT_NE(d.tree()->currentItem(), nullptr);
        EXPECT_EQ(d.tree()->currentItem()->text(0), QStringLiteral("Котельная"));
        EXPECT_TRUE(d.okButton()->isEnabled());
        d.itemByText(QStringLiteral("Аналоговые"))->setExpanded(true);
        ASSERT_TRUE(serveUntil([&] { return d.itemByText(QStringLiteral("Датчики")) != nullptr; }));
        d.tree()->setCurrentItem(d.itemByText(QStringLiteral("Датчики")));
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(choice.code, 1);
    EXPECT_EQ(choice.category, static_cast<std::uint32_t>(sensors));
    EXPECT_EQ(storedValue("GidCategory"), dwordHex(sensors));
}

TEST_F(Choice, TheDialogsRunOnTheGuiThreadWhileTheDeviceThreadServesTheTree)
{
    // The tree, its list clients and the module list live on this other thread, which waits while
    // the dialogs run on the GUI thread (this one).
    std::atomic<bool> finished{false};
    CategoryChoice category;
    ModuleChoice module;
    std::thread device([&] {
        category = chooseCategory(entry, [&](CategoryChooseDialog& d) {
            d.itemByText(QStringLiteral("Котельная"))->setExpanded(true);
            ASSERT_TRUE(serveUntil([&] { return d.itemByText(QStringLiteral("Насосы")) != nullptr; }));
            d.tree()->setCurrentItem(d.itemByText(QStringLiteral("Насосы")));
            QTest::mouseClick(d.okButton(), Qt::LeftButton);
        });
        module = chooseModule(entry, [&](ModuleChooseDialog& d) {
            EXPECT_FALSE(d.okButton()->isEnabled()) << "nothing stored: no row selected";
            QTest::mouseClick(d.cancelButton(), Qt::LeftButton);
        });
        finished = true;
    });
    const bool done = serveUntil([&] { return finished.load(); }, 120000);
    device.join();
    ASSERT_TRUE(done);
    EXPECT_EQ(category.code, 1);
    EXPECT_EQ(category.category, static_cast<std::uint32_t>(pumps));
    EXPECT_EQ(module.code, 2);
    EXPECT_FALSE(module.module);
}

TEST_F(Choice, TheModuleDialogGivesTheChosenModuleAndRemembersIt)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfComplex);
    auto* complex = static_cast<CDescribeOfComplex*>(session->add(CGID_List::GetGID_ListOfComplex(), image));
    CDescribe::ReleaseDescribe(image);
    ASSERT_NE(complex, nullptr);
    std::vector<std::uint32_t> words;
    for (int i = 0; i < 3; ++i) {
        CDescribe* m = CDescribe::CreateDescribe(IDI_EDescribeOfModul);
        static_cast<CDescribeOfModul*>(m)->type = EInterface(840);
        auto* rec = static_cast<CDescribeOfModul*>(session->add(complex->gidListModule, m));
        CDescribe::ReleaseDescribe(m);
        ASSERT_NE(rec, nullptr);
    }
    ModuleList rows(entry);
    rows.fill();
    ASSERT_EQ(rows.rows().size(), 3u);

    ModuleChoice choice = chooseModule(entry, [&](ModuleChooseDialog& d) {
        EXPECT_EQ(d.windowTitle(), QStringLiteral("Выбор модуля")) << "its own caption, not the host program's name";
        EXPECT_EQ(d.list()->count(), 3);
        EXPECT_FALSE(d.okButton()->isEnabled());
        d.list()->setCurrentRow(1);
        EXPECT_TRUE(d.okButton()->isEnabled());
        d.resize(d.width() + 20, d.height() + 10);
        QTest::mouseClick(d.okButton(), Qt::LeftButton);
    });
    EXPECT_EQ(choice.code, 1);
    ASSERT_TRUE(choice.module);
    EXPECT_EQ(*choice.module, rows.rows()[1].address);
    EXPECT_EQ(storedValue("GidModule"), dwordHex(rows.rows()[1].address));
    EXPECT_TRUE(storedValue("dialog_19019_cx").startsWith(QStringLiteral("4|")));

    // The next opening selects it again (OK enabled at once).
    choice = chooseModule(entry, [&](ModuleChooseDialog& d) {
        EXPECT_EQ(d.selectedRow(), 1);
        EXPECT_TRUE(d.okButton()->isEnabled());
        emit d.list()->itemDoubleClicked(d.list()->item(1));
    });
    EXPECT_EQ(choice.code, 1);
    EXPECT_EQ(*choice.module, rows.rows()[1].address);
}

namespace {

// Where screenshots for review go (ULVO_SCREENSHOT_DIR); none without it.
QString screenshotFolder()
{
    const char* dir = std::getenv("ULVO_SCREENSHOT_DIR");
    if (!dir || !*dir)
        return QString();
    QDir().mkpath(QString::fromLocal8Bit(dir));
    return QString::fromLocal8Bit(dir);
}

void screenshot(QWidget& widget, const char* name)
{
    const QString folder = screenshotFolder();
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents();
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
    EXPECT_TRUE(image.save(folder + QStringLiteral("/sheetloader_") + QLatin1String(name) + QStringLiteral(".png")));
}

// Runs `drive` on the modal dialog of type D once it is up, looking again every 5 ms (each look
// arms the next: nothing holds itself, so nothing is left when the dialog was driven).
template <class D>
void pollModal(std::function<void(D&)> drive)
{
    if (auto* d = dynamic_cast<D*>(QApplication::activeModalWidget()); d && d->isVisible()) {
        drive(*d);
        return;
    }
    QTimer::singleShot(5, [drive] { pollModal<D>(drive); });
}

// Runs `drive` on the next modal dialog of type D once it is up.
template <class D>
void whenModal(std::function<void(D&)> drive)
{
    QTimer::singleShot(0, [drive] { pollModal<D>(drive); });
}

} // namespace

TEST_F(Choice, TheFormIsFilledThroughBothChoiceDialogs)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfComplex);
    auto* complex = static_cast<CDescribeOfComplex*>(session->add(CGID_List::GetGID_ListOfComplex(), image));
    CDescribe::ReleaseDescribe(image);
    ASSERT_NE(complex, nullptr);
    std::strncpy(complex->name, cp1251::fromQString(QStringLiteral("Котельная")).c_str(), sizeof complex->name - 1);
    CDescribe* m = CDescribe::CreateDescribe(IDI_EDescribeOfModul);
    static_cast<CDescribeOfModul*>(m)->type = EInterface(840);
    std::strncpy(static_cast<CDescribeOfModul*>(m)->name, cp1251::fromQString(QStringLiteral("Насосная")).c_str(), 30);
    auto* module = static_cast<CDescribeOfModul*>(session->add(complex->gidListModule, m));
    CDescribe::ReleaseDescribe(m);
    ASSERT_NE(module, nullptr);

    Model* model = Model::fromBytes({});
    {
        FormPage page(model);
        page.setRegistryEntry(entry);
        FormWidget widget;
        widget.resize(640, 420);
        page.setListener([&](const FormState& s) { widget.apply(s); });
        widget.onChooseCategory = [&] { page.onChooseCategory(); };
        widget.onChooseModule = [&] { page.onChooseModule(); };
        widget.apply(page.state());
        widget.show();

        // The category: the view expands "Котельная" (loaded on the tree's side) and picks "Насосы".
        bool picked = false;
        whenModal<CategoryChooseDialog>([&](CategoryChooseDialog& d) {
            d.itemByText(QStringLiteral("Котельная"))->setExpanded(true);
            ASSERT_TRUE(serveUntil([&] { return d.itemByText(QStringLiteral("Насосы")) != nullptr; }));
            QTreeWidgetItem* item = d.itemByText(QStringLiteral("Насосы"));
            const QRect at = d.tree()->visualItemRect(item);
            QTest::mouseClick(d.tree()->viewport(), Qt::LeftButton, {}, at.center());
            EXPECT_EQ(d.tree()->currentItem(), item);
            screenshot(d, "dialog_category");
            picked = true;
            QTest::mouseClick(d.okButton(), Qt::LeftButton);
        });
        widget.onChooseCategory();
        EXPECT_TRUE(picked);
        EXPECT_EQ(widget.categoryEdit()->text(), QString(CString(pumps).GetString()));
        EXPECT_EQ(model->categoryGid(), CString(pumps));
        EXPECT_EQ(widget.categoryNameEdit()->text(), QStringLiteral("Насосы"));

        // The module: its only row, double-clicked.
        picked = false;
        whenModal<ModuleChooseDialog>([&](ModuleChooseDialog& d) {
            ASSERT_EQ(d.list()->count(), 1);
            EXPECT_EQ(d.list()->item(0)->text(), QStringLiteral("Комплекс <Котельная>.Модуль <Насосная>"));
            const QRect at = d.list()->visualItemRect(d.list()->item(0));
            QTest::mouseClick(d.list()->viewport(), Qt::LeftButton, {}, at.center());
            EXPECT_TRUE(d.okButton()->isEnabled());
            screenshot(d, "dialog_module");
            picked = true;
            QTest::mouseDClick(d.list()->viewport(), Qt::LeftButton, {}, at.center());
        });
        widget.onChooseModule();
        EXPECT_TRUE(picked);
        CString text;
        module->gid.String(text);
        EXPECT_EQ(model->moduleGid(), text);
        EXPECT_EQ(widget.moduleNameEdit()->text(), QStringLiteral("Насосная"));
        screenshot(widget, "form_filled");
        page.setListener({});
    }
    model->Release();
}
