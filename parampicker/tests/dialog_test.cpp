// The picker as tools open it: ParamPicker.so loaded with ManagerParameterPlugin::load (and from
// UlvoWidgets' ParameterEditWidget), on a project of the real data server in the test's private
// folder (nested folders, two stations with their links, 1,000 parameters of four types), driven
// with QTest inside the dialog's own modal loop: both trees, the pattern with Return and the Find
// button's state, single and extended selection, double click, Cancel, the type flags 0x8004, 15,
// 3 with a caller's filter and 0, and the state the next run comes back to after OK and Cancel
// (read back through the registry and with the sqlite3 shell).
#include "parampicker/tests/pickertesting.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/managerparameterinterface.h"
#include "platform/winreg/regsettings.h"
#include "tests/support/pump.h"
#include "widgets/parametereditwidget.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSettings>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include <functional>

namespace {

using namespace std::chrono_literals;
using pickertest::PickerTest;

// Several expectations are tied to this number: the store folder must hold exactly kParameters / 5
// parameters, one label is compared with the literal 1000, and the "99*" search counts 11 names
// because the names end at 999. Change it and those must follow.
constexpr int kParameters = 1000;

// Seeds the project before each test and drives the dialog through run(), which queues the script
// and then blocks in selectParameters. The static helpers reach the dialog's widgets by object
// name, while expected counts are worked out from the seeding functions and not from the dialog.
class DialogTest : public PickerTest {
protected:
    // A fatal assertion in SetUp keeps the test body from running, so the tests may use m_picker
    // without checking it for null.
    void SetUp() override
    {
        PickerTest::SetUp();
        seedProject(kParameters);
        m_picker = ManagerParameterPlugin::load();
        ASSERT_NE(m_picker, nullptr) << "ParamPicker.so beside the programs";
    }

    // Runs selectParameters; `script` drives the dialog once it is up, inside its modal loop. A
    // dialog the script leaves open is cancelled, so a failed step never hangs the test.
    QList<DescribeParameter> run(uint flags, AbstractFilterDescibeList* filter,
                                 const std::function<void(QDialog*)>& script)
    {
        // Tells a call whose event loop reached the queued callback from one that returned without
        // it. It is set even when the script was skipped, since the expectations inside report
        // that case themselves.
        bool ran = false;
        // Queued before the call below because selectParameters does not return until the dialog
        // closes. The timer then fires inside the dialog's own event loop, where the local
        // variables captured by reference are still alive.
        QTimer::singleShot(0, [&] {
            QDialog* dialog = nullptr;
            const bool up = testsupport::pumpUntil([&] {
                dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                return dialog != nullptr;
            });
            // EXPECT and not ASSERT: a fatal assertion would leave the callback here, the dialog
            // would stay open and selectParameters would not return.
            EXPECT_TRUE(up) << "the picker's dialog is the modal window";
            if (!up)
                dialog = pickerDialog();
            // The dialog's start ends with each tree's selection of its remembered item; the user
            // acts after it.
            const bool started = up && testsupport::pumpUntil([&] {
                // Reached only when the dialog was found: the && before pumpUntil stops at a false
                // `up`, so a null dialog is never searched for its trees.
                return tree(dialog, "viewFolders")->currentIndex().isValid() &&
                       tree(dialog, "viewRegistrators")->currentIndex().isValid();
            });
            EXPECT_TRUE(started) << "both trees selected their items";
            // An ASSERT that fails inside the script returns from the script alone. Control comes
            // back here, and the code below still closes the dialog.
            if (started)
                script(dialog);
            ran = true;
            // Accepting or rejecting hides the dialog, so one that the script has closed is left
            // alone and its result stands. The null check covers a dialog that neither lookup
            // found.
            if (dialog && dialog->isVisible())
                dialog->reject();
        });
        const QList<DescribeParameter> chosen = m_picker->selectParameters(flags, filter, nullptr);
        EXPECT_TRUE(ran);
        return chosen;
    }

    // The picker's dialog among the windows (for a failed test to close it).
    static QDialog* pickerDialog()
    {
        // Looks at all top-level windows and not just the active modal one, because it is called
        // when no active modal dialog turned up. The result is null when no visible window has the
        // name or when that window is not a QDialog.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("MainWindow") && w->isVisible())
                return qobject_cast<QDialog*>(w);
        return nullptr;
    }
    // These lookups depend on the object names in the dialog. A renamed widget makes findChild
    // return null, and the tests use the result unchecked, so rename it here as well.
    static QTableView* table(QDialog* d) { return d->findChild<QTableView*>(QStringLiteral("viewParameters")); }
    static QTabWidget* tabs(QDialog* d) { return d->findChild<QTabWidget*>(QStringLiteral("tabWidget")); }
    static QLineEdit* pattern(QDialog* d) { return d->findChild<QLineEdit*>(QStringLiteral("editFilterPattern")); }
    static QToolButton* find(QDialog* d) { return d->findChild<QToolButton*>(QStringLiteral("buttonFilterApply")); }
    static QTreeView* tree(QDialog* d, const char* name) { return d->findChild<QTreeView*>(QLatin1String(name)); }
    // Asks the button box for its standard button, which works whatever language the button's text
    // is in.
    static QPushButton* ok(QDialog* d)
    {
        return d->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok);
    }
    // Returns the label's text as it was set, markup included, which is why the expected strings
    // carry <b> tags.
    static QString label(QDialog* d, const char* name) { return d->findChild<QLabel*>(QLatin1String(name))->text(); }
    // Counts the rows of the model the view shows, so rows hidden by the applied pattern are not
    // counted: "99*" brings 1000 down to 11.
    static int rows(QDialog* d) { return table(d)->model()->rowCount(); }
    // Waits until the table shows `count` rows (the list opens 300 ms after the last change).
    static bool waitRows(QDialog* d, int count) { return testsupport::pumpUntil([&] { return rows(d) == count; }); }
    static QString cell(QDialog* d, int row, int column)
    {
        return table(d)->model()->index(row, column).data().toString();
    }
    // Makes the item of the tree whose text is `text` current (searching the whole tree).
    static bool choose(QDialog* d, const char* treeName, const QString& text)
    {
        // Returns false when the text is not found in time. A true result means only that the item
        // is current; the parameter list follows later, so callers go on to wait with waitRows.
        QTreeView* view = tree(d, treeName);
        QModelIndexList found;
        // The tree initialises on the dialog's first turns; its nodes fetch as the search walks.
        testsupport::pumpUntil(
            [&] {
                // Starts at the first top-level row and stops at the first hit. The whole text has
                // to match, so "Линия" does not find an item that merely contains it.
                found = view->model()->match(view->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                             Qt::MatchRecursive | Qt::MatchExactly);
                return !found.isEmpty();
            },
            30s);
        // The result of the wait is ignored because `found` carries the same answer.
        if (found.isEmpty())
            return false;
        // The selection model reports a change only when the current item differs, so choosing the
        // item that is already current does not ask for the list again.
        view->setCurrentIndex(found.first());
        return true;
    }
    static void clickRow(QDialog* d, int row, Qt::KeyboardModifiers modifiers = {})
    {
        // visualRect is in viewport coordinates, so the click goes to the viewport and not to the
        // table. The row has to be scrolled into view for its centre to lie inside; the tests here
        // keep to rows 0 to 8.
        QTableView* t = table(d);
        const QRect rect = t->visualRect(t->model()->index(row, 1));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    static int countOfType(std::uint32_t type)
    {
        // Each comparison adds 0 or 1. The count comes from the seeding rule, so a dialog that
        // lists the wrong types cannot also shift the expected number.
        int n = 0;
        for (int i = 0; i < kParameters; ++i)
            n += seededType(i) == type;
        return n;
    }
    static std::unique_ptr<QSettings> settings()
    {
        // A new object for each call, so values are read from the store and not from an earlier
        // reader's copy. The group stays open on return: keys are relative to it, and removing an
        // empty key clears this group only.
        auto s = win::openRegistrySettings(getPathRegistryProject());
        s->beginGroup(QStringLiteral("ManagerParameter"));
        return s;
    }

    // Not owned: the plugin hands out the same object on each load, and the fixture never deletes
    // it.
    ManagerParameterInterface* m_picker = nullptr;
};

TEST_F(DialogTest, TheSamePluginObjectEachLoadAndCloseAllChangesNothing)
{
    // Loading again has to give the pointer from SetUp, also after closeAll with no dialog open,
    // because callers may keep the pointer.
    EXPECT_EQ(ManagerParameterPlugin::load(), m_picker);
    m_picker->closeAll();
    EXPECT_EQ(ManagerParameterPlugin::load(), m_picker);
}

TEST_F(DialogTest, TheDialogAToolOpensSpeaksRussian)
{
    run(15, nullptr, [&](QDialog* d) {
        // Only the end of the title is fixed, so text in front of the name does not fail the test.
        EXPECT_TRUE(d->windowTitle().endsWith(QStringLiteral(u"Менеджер параметров"))) << qPrintable(d->windowTitle());
        EXPECT_EQ(tabs(d)->tabText(0), QStringLiteral(u"Папки"));
        EXPECT_EQ(tabs(d)->tabText(1), QStringLiteral(u"Регистраторы"));
        EXPECT_EQ(find(d)->text(), QStringLiteral(u"Найти"));
        EXPECT_EQ(pattern(d)->placeholderText(), QStringLiteral(u"<фильтр>"));
        // The top folder brings in every parameter, so the headers and both counters are checked
        // on an opened list.
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(waitRows(d, kParameters));
        const QStringList headers{QStringLiteral(u"Тип"), QStringLiteral(u"ИД"), QStringLiteral(u"Имя"),
                                  QStringLiteral(u"Краткое имя"), QStringLiteral(u"Папка"), QStringLiteral(u"Регистратор"),
                                  QStringLiteral(u"Аппаратный адрес")};
        for (int c = 0; c < headers.size(); ++c)
            EXPECT_EQ(table(d)->model()->headerData(c, Qt::Horizontal).toString(), headers[c]) << c;
        // Compares the beginning only, because the label goes on with " / " and a second number.
        EXPECT_TRUE(label(d, "labelSelectedParameter").startsWith(QStringLiteral(u"Выбрано: <b>0</b>")));
        EXPECT_EQ(label(d, "labelTotalParameter"), QStringLiteral(u"Всего: <b>%1</b>").arg(kParameters));
        QStringList actions;
        // Searches all levels below the table, so the actions are found wherever they hang, and
        // their order does not matter.
        for (QAction* a : table(d)->findChildren<QAction*>())
            actions << a->text();
        for (const QString& text : {QStringLiteral(u"Копировать как текст"), QStringLiteral(u"Копировать в буфер обмена"),
                                    QStringLiteral(u"Копировать в файл..."), QStringLiteral(u"Свойства")})
            EXPECT_TRUE(actions.contains(text)) << qPrintable(text) << " in " << qPrintable(actions.join(", "));
        // No English word left among the texts a user reads.
        for (QWidget* w : d->findChildren<QWidget*>()) {
            // Stays empty for a widget that is neither a label nor a button, and an empty text
            // cannot match.
            QString text;
            if (auto* l = qobject_cast<QLabel*>(w))
                text = l->text();
            else if (auto* b = qobject_cast<QAbstractButton*>(w))
                text = b->text();
            // Three Latin letters in a row count as a word, so a button reading "OK" passes.
            static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
            // Tags go first, or tag and attribute names would count as English: "Всего:
            // <b>1000</b>" is tested as "Всего: 1000".
            const QString plain = QString(text).remove(QRegularExpression(QStringLiteral("<[^>]*>")));
            EXPECT_FALSE(english.match(plain).hasMatch()) << qPrintable(w->objectName()) << ": " << qPrintable(text);
        }
    });
}

TEST_F(DialogTest, TheNameColumnKeepsItsWidthAcrossOpeningsAfterASearch)
{
    // The first opening on this machine: no widths stored, so every list opened sizes the columns
    // to their contents, here while a search is set.
    settings()->remove(QString());
    // Column 2 is "Имя" in the header order checked by the test above.
    constexpr int kName = 2;
    // Lives outside the scripts because the first run sets it and the later runs compare with it.
    int closed = 0;
    run(15, nullptr, [&](QDialog* d) {
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(waitRows(d, kParameters));
        pattern(d)->setText(QStringLiteral(u"Параметр 12"));
        QTest::keyClick(pattern(d), Qt::Key_Return);
        // Bounds and not an exact count: it is enough that the pattern hides some rows and leaves
        // some for the width check.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(d) > 0 && rows(d) < kParameters; }));
        // Leaving the folder and coming back changes the current item twice, so the list is asked
        // for again while the pattern stays in place.
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Склад")));
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(d) > 0 && rows(d) < kParameters; }));
        // Wide enough for every name shown, whole, on one line.
        const QFontMetrics metrics(table(d)->font());
        // Measured in pixels with the table's own font. The column may be wider than this, as
        // cells have margins, but not narrower.
        int widest = 0;
        for (int r = 0; r < rows(d); ++r)
            widest = qMax(widest, metrics.horizontalAdvance(cell(d, r, kName)));
        EXPECT_GE(table(d)->columnWidth(kName), widest);
        // OK is disabled while nothing is selected, so a row has to be picked before the dialog
        // can be accepted.
        clickRow(d, 0);
        // Read before OK, while the dialog and its table are still there.
        closed = table(d)->columnWidth(kName);
        QTest::mouseClick(ok(d), Qt::LeftButton);
    });
    // The first reopening shows that the width was stored. The second shows that restoring it and
    // closing by Cancel, which run() does here, neither widens nor narrows it.
    for (int opening = 0; opening < 2; ++opening)
        run(15, nullptr, [&](QDialog* d) {
            // Any row will do, since the pattern of the first run comes back too and the full
            // thousand need not appear.
            ASSERT_TRUE(testsupport::pumpUntil([&] { return rows(d) > 0; }));
            EXPECT_EQ(table(d)->columnWidth(kName), closed) << "opening " << opening;
        });
}

TEST_F(DialogTest, SingleSelectionOfOutflowParametersOnly)
{
    // Flag 0x8004 is 0x8000, which asks for single selection, plus 4, which admits outflow
    // parameters alone.
    const int outflow = countOfType(CDescribeOfParameter::TypeOutflow);
    const QList<DescribeParameter> chosen = run(0x8004, nullptr, [&](QDialog* d) {
        EXPECT_EQ(d->objectName(), QStringLiteral("MainWindow"));
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(waitRows(d, outflow));
        EXPECT_EQ(table(d)->selectionMode(), QAbstractItemView::SingleSelection);
        for (int r = 0; r < rows(d); ++r)
            ASSERT_EQ(cell(d, r, 0), QStringLiteral(u"Сток событий")) << r;
        EXPECT_FALSE(ok(d)->isEnabled()) << "nothing selected yet";
        // Three clicks that would leave more than one row selected in an extended selection: a
        // plain one, one with Ctrl and one with Shift. In single mode one row must remain.
        clickRow(d, 3);
        clickRow(d, 5, Qt::ControlModifier);
        clickRow(d, 8, Qt::ShiftModifier);
        EXPECT_EQ(table(d)->selectionModel()->selectedRows().size(), 1);
        EXPECT_TRUE(label(d, "labelSelectedParameter").startsWith(QStringLiteral(u"Выбрано: <b>1</b>")));
        EXPECT_TRUE(ok(d)->isEnabled());
        QTest::mouseClick(ok(d), Qt::LeftButton);
    });
    // Fatal, because first() must not be called on an empty list.
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_TRUE(chosen.first().isOutflow());
}

TEST_F(DialogTest, ExtendedSelectionOverAllTypesGivesEverySelectedRow)
{
    // Filled inside the script and compared after the dialog is gone. It holds identifiers, so
    // nothing in it depends on the table.
    QList<GID_Par> selected;
    // 15 sets all four type bits. 0x30000 sets bits 16 and 17, which must be ignored and must not
    // switch to single selection.
    const QList<DescribeParameter> chosen = run(15 | 0x30000, nullptr, [&](QDialog* d) {
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(waitRows(d, kParameters)) << "bits beyond 0-3 and 15 change nothing";
        EXPECT_EQ(table(d)->selectionMode(), QAbstractItemView::ExtendedSelection);
        // Rows are clicked in the order 2, 7, 4, which is neither ascending nor descending, so the
        // result's order cannot agree with the row order by chance of the clicks.
        clickRow(d, 2);
        clickRow(d, 7, Qt::ControlModifier);
        clickRow(d, 4, Qt::ControlModifier);
        // Role UserRole + 1 gives the record behind a row, through whichever column it is asked.
        for (const QModelIndex& r : table(d)->selectionModel()->selectedRows(0))
            selected << r.data(Qt::UserRole + 1).value<DescribeParameter>().gid();
        EXPECT_EQ(selected.size(), 3);
        // The first number is the selected rows and the second the rows shown.
        EXPECT_TRUE(label(d, "labelSelectedParameter").startsWith(QStringLiteral(u"Выбрано: <b>3</b> / <b>1000</b>")));
        EXPECT_EQ(label(d, "labelTotalParameter"), QStringLiteral(u"Всего: <b>%1</b>").arg(kParameters));
        QTest::mouseClick(ok(d), Qt::LeftButton);
    });
    ASSERT_EQ(chosen.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(chosen.at(i).gid(), selected.at(i)) << "in the selection model's order";
}

TEST_F(DialogTest, ACallersFilterHoldsWhicheverFolderOrRegistratorIsChosen)
{
    // The test keeps its own reference for the whole run and passes the dialog a plain pointer, so
    // the count read at the end must be back at 1.
    FilterDescibeListPtr north(new DescribeParameterList::FilterByRegistrator(pickertest::kNorth));
    int expected = 0;
    // Flags 3 admit analog (1) and discrete (2). A parameter counts only if it has one of these
    // types and also belongs to the northern station, as both filters have to hold.
    for (int i = 0; i < kParameters; ++i)
        expected += seededRegistrator(i) == pickertest::kNorth &&
                    (seededType(i) == CDescribeOfParameter::TypeAnalog || seededType(i) == CDescribeOfParameter::TypeDiscrete);
    const QList<DescribeParameter> chosen = run(3, north.get(), [&](QDialog* d) {
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(waitRows(d, expected));
        for (int r = 0; r < rows(d); ++r) {
            const DescribeParameter p = table(d)->model()->index(r, 0).data(Qt::UserRole + 1).value<DescribeParameter>();
            ASSERT_EQ(p.gid().idRegistrator(), pickertest::kNorth);
            ASSERT_TRUE(p.isAnalog() || p.isDiscrete());
        }
        tabs(d)->setCurrentIndex(1);
        ASSERT_TRUE(choose(d, "viewRegistrators", QStringLiteral("Юг")));
        // The station chosen in the tree is combined with the caller's filter and does not replace
        // it; no parameter belongs to south and north at once.
        ASSERT_TRUE(waitRows(d, 0)) << "the south's parameters are not the caller's";
        // Going back to the north must give the full expected count again, so the empty result did
        // not stick.
        ASSERT_TRUE(choose(d, "viewRegistrators", QStringLiteral("Север")));
        ASSERT_TRUE(waitRows(d, expected));
        // Double click on a row accepts with it.
        QTableView* t = table(d);
        const QRect rect = t->visualRect(t->model()->index(1, 2));
        // The plain click selects the row first, as the first half of a user's double click does.
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rect.center());
        QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, rect.center());
    });
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().gid().idRegistrator(), pickertest::kNorth);
    EXPECT_EQ(north->refCount(), 1) << "the picker's references went with its dialog";
}

TEST_F(DialogTest, FlagsWithoutATypeListNothing)
{
    const QList<DescribeParameter> chosen = run(0, nullptr, [&](QDialog* d) {
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        // The table has 0 rows before the list opens as well, so waiting for 0 would pass at once.
        // This allows up to 700 ms, more than the 300 ms pause before a list opens, and its result
        // is not checked.
        testsupport::pumpUntil([&] { return table(d)->property("opened").isValid(); }, 700ms);
        EXPECT_EQ(rows(d), 0);
        EXPECT_FALSE(ok(d)->isEnabled());
        d->reject();
    });
    EXPECT_TRUE(chosen.isEmpty());
}

TEST_F(DialogTest, ThePatternAppliesOnReturnAndFindShowsWhetherItDiffers)
{
    run(15, nullptr, [&](QDialog* d) {
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        ASSERT_TRUE(waitRows(d, kParameters));
        // Find is enabled only while the text in the field differs from the applied pattern, and
        // at the start the two agree.
        EXPECT_FALSE(find(d)->isEnabled());
        // QTest types Latin keys only: the Cyrillic part is inserted as a paste would.
        pattern(d)->insert(QStringLiteral("параметр "));
        QTest::keyClicks(pattern(d), QStringLiteral("99*"));
        EXPECT_TRUE(find(d)->isEnabled()) << "typed, not applied";
        // Still the full count: typing alone must not filter.
        EXPECT_EQ(rows(d), kParameters);
        QTest::keyClick(pattern(d), Qt::Key_Return);
        EXPECT_FALSE(find(d)->isEnabled());
        // "*" makes the pattern match whole cells: names "Параметр 99", "Параметр 990" ... "999".
        EXPECT_EQ(rows(d), 11);
        pattern(d)->setText(QStringLiteral("(нет)"));
        // Clicking Find is the second way to apply a pattern, with the same immediate effect as
        // Return.
        QTest::mouseClick(find(d), Qt::LeftButton);
        EXPECT_EQ(rows(d), 0);
        EXPECT_FALSE(ok(d)->isEnabled());
        EXPECT_FALSE(d->findChild<QToolButton*>(QStringLiteral("buttonExportToFile"))->isEnabled());
        // Clearing the field is an edit like any other, and the rows come back only after Return.
        pattern(d)->clear();
        QTest::keyClick(pattern(d), Qt::Key_Return);
        EXPECT_EQ(rows(d), kParameters);
        d->reject();
    });
}

TEST_F(DialogTest, TheFolderTreeNarrowsToTheFolderAndBelow)
{
    // Parameters of the line and of the unit are both counted, because choosing a folder takes in
    // the folders under it.
    int below = 0;
    for (int i = 0; i < kParameters; ++i)
        below += seededFolder(i) == pickertest::kLine || seededFolder(i) == pickertest::kUnit;
    run(15, nullptr, [&](QDialog* d) {
        // The tab is set explicitly since the dialog opens on the one used last.
        tabs(d)->setCurrentIndex(0);
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral("Линия")));
        ASSERT_TRUE(waitRows(d, below));
        d->reject();
    });
}

TEST_F(DialogTest, CancelReturnsNothingAndEveryCloseKeepsTheState)
{
    const QList<DescribeParameter> chosen = run(15, nullptr, [&](QDialog* d) {
        tabs(d)->setCurrentIndex(0);
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral("Склад")));
        ASSERT_TRUE(waitRows(d, kParameters / 5));
        // Typed without Return, so it is not applied when the dialog closes. It is saved all the
        // same, and the next run opens with it in force.
        pattern(d)->setText(QStringLiteral("5*"));
        d->findChild<QCheckBox*>(QStringLiteral("checkBoxFullName"))->click();
        // A row is selected so that the empty result proves that Cancel discards a real choice.
        clickRow(d, 0);
        EXPECT_TRUE(ok(d)->isEnabled());
        d->reject();
    });
    EXPECT_TRUE(chosen.isEmpty()) << "Cancel gives nothing, whatever was selected";
    {
        // The block ends the reader's life before the database is dumped by another process.
        const auto s = settings();
        EXPECT_EQ(s->value(QStringLiteral("currentTabIndex")).toInt(), 0);
        EXPECT_EQ(s->value(QStringLiteral("currentGidFolder")).toUInt(), uint(pickertest::kStore));
        EXPECT_EQ(s->value(QStringLiteral("filterPattern")).toString(), QStringLiteral("5*"));
        EXPECT_TRUE(s->value(QStringLiteral("fullNameParameter")).toBool());
        EXPECT_FALSE(s->value(QStringLiteral("geometry")).toByteArray().isEmpty());
        EXPECT_FALSE(s->value(QStringLiteral("ParametersViewColumnsState")).toByteArray().isEmpty());
    }
    // The registry database holds them (read by sqlite3, an independent reader).
    const char* db = std::getenv("ULVO_REGISTRY");
    ASSERT_TRUE(db && *db);
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {QString::fromLocal8Bit(db), QStringLiteral(".dump")});
    ASSERT_TRUE(sqlite.waitForFinished(30000));
    const QByteArray dump = sqlite.readAllStandardOutput();
    const std::uint32_t store = pickertest::kStore;
    // The identifier's four bytes in memory order, the form the value is expected to be stored in.
    // On a little-endian machine 3 would read 03000000.
    const QByteArray dword(reinterpret_cast<const char*>(&store), 4);
    EXPECT_TRUE(dump.contains("X'" + QByteArray("currentGidFolder").toHex() + "',4,X'" + dword.toHex() + "'"))
        << dump.left(4000).toStdString();
    // Accepts the group's name either as hexadecimal or as plain text, so the check does not
    // depend on how the key path is kept.
    EXPECT_TRUE(dump.contains(QByteArray("ManagerParameter").toHex()) || dump.contains("ManagerParameter"));

    // The next run comes back to them: the folder, the applied pattern, full names.
    run(15, nullptr, [&](QDialog* d) {
        EXPECT_EQ(tabs(d)->currentIndex(), 0);
        EXPECT_EQ(pattern(d)->text(), QStringLiteral("5*"));
        EXPECT_TRUE(d->findChild<QCheckBox*>(QStringLiteral("checkBoxFullName"))->isChecked());
        // Folder "Склад" (every fifth from 3), names in full ("Склад. Параметр ..."): none begins with 5.
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            // The remembered item is selected after the dialog has started, so the test waits for
            // it and not merely for some valid index.
            const QModelIndex current = tree(d, "viewFolders")->currentIndex();
            return current.isValid() && current.data().toString() == QStringLiteral("Склад");
        }));
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            // Waits for the label and not for 0 rows, which would also be true before the list
            // opens.
            return label(d, "labelSelectedParameter") == QStringLiteral(u"Выбрано: <b>0</b> / <b>0</b>");
        }));
        pattern(d)->setText(QStringLiteral("Склад. Параметр 5*"));
        QTest::keyClick(pattern(d), Qt::Key_Return);
        int expected = 0;
        // With every fifth parameter from 3 in this folder, the matches are 53, 58 and the twenty
        // from 503 to 598, 22 in all.
        for (int i = 0; i < kParameters; ++i)
            expected += seededFolder(i) == pickertest::kStore && QString::number(i).startsWith(QLatin1Char('5'));
        ASSERT_TRUE(waitRows(d, expected));
        // Top item current on OK: the empty identifier is stored, and found again next time.
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        pattern(d)->clear();
        QTest::keyClick(pattern(d), Qt::Key_Return);
        // Switches full names off again, so that later openings of this test start from short
        // names and no pattern.
        d->findChild<QCheckBox*>(QStringLiteral("checkBoxFullName"))->click();
        ASSERT_TRUE(waitRows(d, kParameters));
        clickRow(d, 0);
        QTest::mouseClick(ok(d), Qt::LeftButton);
    });
    // The empty identifier has all 32 bits set, so it reads as 4294967295 and cannot be taken for
    // a missing value, which would read as 0.
    EXPECT_EQ(settings()->value(QStringLiteral("currentGidFolder")).toUInt(), 4294967295u);
    run(15, nullptr, [&](QDialog* d) {
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            const QModelIndex current = tree(d, "viewFolders")->currentIndex();
            return current.isValid() && current.data().toString() == QStringLiteral(u"Параметры");
        }));
        ASSERT_TRUE(waitRows(d, kParameters));
        d->reject();
    });
}

TEST_F(DialogTest, TheRegistratorTreeRemembersItsStation)
{
    int south = 0;
    for (int i = 0; i < kParameters; ++i)
        south += seededRegistrator(i) == pickertest::kSouth;
    // The dialog is cancelled in both runs, so the station has to be stored on Cancel too.
    run(15, nullptr, [&](QDialog* d) {
        tabs(d)->setCurrentIndex(1);
        ASSERT_TRUE(choose(d, "viewRegistrators", QStringLiteral("Юг")));
        ASSERT_TRUE(waitRows(d, south));
        d->reject();
    });
    EXPECT_EQ(settings()->value(QStringLiteral("currentGidRegistrator")).toUInt(), uint(pickertest::kSouth));
    run(15, nullptr, [&](QDialog* d) {
        EXPECT_EQ(tabs(d)->currentIndex(), 1);
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            const QModelIndex current = tree(d, "viewRegistrators")->currentIndex();
            // The text is compared as well, because a valid index alone could be the top item.
            return current.isValid() && current.data().toString() == QStringLiteral("Юг");
        }));
        ASSERT_TRUE(waitRows(d, south));
        d->reject();
    });
}

TEST_F(DialogTest, ParameterEditWidgetChoosesThroughThePicker)
{
    ParameterEditWidget edit;
    edit.setScopeParameter(DescribeParameter::ShowFlagParameterString);
    edit.show();
    QAction* select = nullptr;
    // The action is found by its text, so a change of the widget's wording ends at the assertion
    // below.
    for (QAction* a : edit.findChildren<QAction*>())
        if (a->text() == QStringLiteral("Select..."))
            select = a;
    ASSERT_NE(select, nullptr);
    GID_Par picked;
    // Queued before the trigger for the same reason as in run(): the trigger does not return while
    // the dialog is open.
    QTimer::singleShot(0, [&] {
        QDialog* d = nullptr;
        ASSERT_TRUE(testsupport::pumpUntil([&] {
            d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return d != nullptr;
        }));
        ASSERT_TRUE(choose(d, "viewFolders", QStringLiteral(u"Параметры")));
        // run() is not used here, so nothing else would close the dialog after a failure. The
        // script rejects it itself, and the check on `picked` then fails the test.
        if (!waitRows(d, countOfType(CDescribeOfParameter::TypeString))) {
            d->reject();
            return;
        }
        clickRow(d, 0);
        // Taken before OK, while the selection still exists.
        picked = table(d)->selectionModel()->selectedRows(0).first().data(Qt::UserRole + 1).value<DescribeParameter>().gid();
        QTest::mouseClick(ok(d), Qt::LeftButton);
    });
    select->trigger();
    // Without this check, two empty identifiers would compare equal and a picker that chose
    // nothing would pass.
    EXPECT_FALSE(picked.isEmpty());
    EXPECT_EQ(edit.gidParameter(), picked);
}

} // namespace
