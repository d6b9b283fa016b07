// The filtering header: the "*" and "." rules, the 500 ms pause and Enter, clearing, editors
// under moved columns, the saved filters' bytes (read back by Python too) and foreign bytes.
#include "explorer/tables/filterheader.h"
#include "explorer/tables/tests/tablestesting.h"

#include "explorer/shell/mainwindow.h"

#include "explorer/shell/explorerconstants.h"
#include "explorer/shell/treeproxies.h"
#include "explorer/tables/describeviews.h"

#include "core/types/stringconvert.h"
#include "tests/support/inmemory.h"
#include "tests/support/pump.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QHash>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTest>

using tablestest::TablesTest;

namespace {

// A small table without a data server: the source model feeds the filter, the filter feeds the
// view, and the header works on both. The view is declared after the models, so it is destroyed
// before them. The header has the view as its parent and is not deleted here.
struct Table {
    explicit Table(int columns, const QStringList& cells = {})
    {
        // The columns are set even when no cells are given, so a table without rows still has a
        // filter editor for each column.
        source.setColumnCount(columns);
        for (const QString& text : cells) {
            QList<QStandardItem*> row;
            // The given text goes into column 0 and the others hold their own number: three
            // columns with "x" give the row x, 1, 2. appendRow() takes over the items.
            for (int c = 0; c < columns; ++c)
                row << new QStandardItem(c == 0 ? text : QString::number(c));
            source.appendRow(row);
        }
        filter.setSourceModel(&source);
        view.setModel(&filter);
        header = new FilterHorizontalHeaderView(&filter, &view);
        view.resize(600, 300);
        // Shown because the tests type into the editors and measure their geometry, which needs a
        // laid-out, visible widget.
        view.show();
    }
    // Reads the rows from the filter model and not from the view, in the order in which the filter
    // delivers them.
    QStringList visible() const
    {
        QStringList out;
        for (int row = 0; row < filter.rowCount(); ++row)
            out << filter.index(row, 0).data().toString();
        return out;
    }
    QStandardItemModel source;
    MultiFilterProxyModel filter;
    QTableView view;
    FilterHorizontalHeaderView* header;
};

// Some of these tests use the bare Table above, others open the user-group table through the
// fixture to include saving and the data server.
class HeaderTest : public TablesTest {};

TEST_F(HeaderTest, StarAndFullStopRules)
{
    // The rows are chosen to separate the rules: the same word stands last in one row and first in
    // another, and "axb" would match "a.b" if the full stop meant any character.
    Table t(1, {QStringLiteral("Насос Главный"), QStringLiteral("главный насос"), QStringLiteral("Клапан"),
                QStringLiteral("a.b"), QStringLiteral("axb")});
    struct Case {
        QString filter;
        QStringList rows;
    };
    // Without a star the text may stand anywhere, a star at the end ties it to the beginning of
    // the cell, and a star at the front ties it to the end. Letter case is ignored, so "клапан"
    // finds "Клапан". An empty text lets everything through.
    const Case cases[] = {
        {QStringLiteral("главный"), {QStringLiteral("Насос Главный"), QStringLiteral("главный насос")}},
        {QStringLiteral("главный*"), {QStringLiteral("главный насос")}},
        {QStringLiteral("*главный"), {QStringLiteral("Насос Главный")}},
        {QStringLiteral("a.b"), {QStringLiteral("a.b")}},
        {QStringLiteral("клапан"), {QStringLiteral("Клапан")}},
        {QString(), {QStringLiteral("Насос Главный"), QStringLiteral("главный насос"), QStringLiteral("Клапан"),
                     QStringLiteral("a.b"), QStringLiteral("axb")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter.toStdString());
        QLineEdit* editor = t.header->filterEditor(0);
        ASSERT_NE(editor, nullptr);
        editor->setText(c.filter);
        // setText() alone would wait for the pause. This signal applies the filter at once, so the
        // rows can be compared on the next line.
        emit editor->editingFinished();
        EXPECT_EQ(t.visible(), c.rows);
        // The editor's background shows whether it holds a filter: white when empty, pale yellow
        // otherwise.
        EXPECT_TRUE(editor->styleSheet().contains(c.filter.isEmpty() ? QLatin1String("rgb(255,255,255)")
                                                                     : QLatin1String("rgb(255,255,230)")));
    }
}

// Each keystroke restarts the pause, so "alp" must lead to one application and not to three.
TEST_F(HeaderTest, KeystrokesApplyOnceAfterThePauseAndEnterAtOnce)
{
    Table t(2, {QStringLiteral("alpha"), QStringLiteral("beta")});
    QSignalSpy applied(t.header, &FilterHorizontalHeaderView::filterChanged);
    QLineEdit* editor = t.header->filterEditor(0);
    editor->setFocus();
    QTest::keyClicks(editor, QStringLiteral("alp"));
    EXPECT_EQ(applied.count(), 0) << "nothing before the pause";
    EXPECT_EQ(t.visible().size(), 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return applied.count() > 0; }, std::chrono::seconds(10)));
    // Longer than the 500 ms pause, so a second application still under way would be counted.
    testsupport::pumpFor(std::chrono::milliseconds(700));
    EXPECT_EQ(applied.count(), 1) << "three keystrokes, one application";
    EXPECT_EQ(t.visible(), QStringList{QStringLiteral("alpha")});

    applied.clear();
    // Clearing starts a pause of its own; Enter must apply the new text without waiting for it.
    editor->clear();
    QTest::keyClicks(editor, QStringLiteral("bet"));
    QTest::keyClick(editor, Qt::Key_Return);
    // At least one, because what matters here is that the filter was applied before any waiting,
    // not how many signals Enter causes.
    EXPECT_GE(applied.count(), 1) << "Enter applies at once";
    EXPECT_EQ(t.visible(), QStringList{QStringLiteral("beta")});

    // "Clear filters" is offered only while an editor holds text; clearing applies after the pause.
    QMenu menu;
    // initContextMenu is reached through a derived struct, which may name a protected member of
    // its base. The resulting pointer belongs to the base class, so it can be called on the header
    // although that is not an Open.
    QMetaObject::invokeMethod(t.header, [&] {
        struct Open : FilterHorizontalHeaderView {
            static void init(FilterHorizontalHeaderView* h, QMenu* m) { (h->*(&Open::initContextMenu))(m); }
        };
        Open::init(t.header, &menu);
    });
    ASSERT_FALSE(menu.actions().isEmpty());
    EXPECT_TRUE(menu.actions().first()->isEnabled());
    t.header->clearFilters();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return t.visible().size() == 2; }, std::chrono::seconds(10)));
    // A second menu is filled because the action's state is decided when the menu is built, and
    // the first one was built while an editor held text.
    QMenu empty;
    QMetaObject::invokeMethod(t.header, [&] {
        struct Open : FilterHorizontalHeaderView {
            static void init(FilterHorizontalHeaderView* h, QMenu* m) { (h->*(&Open::initContextMenu))(m); }
        };
        Open::init(t.header, &empty);
    });
    EXPECT_FALSE(empty.actions().first()->isEnabled());
}

TEST_F(HeaderTest, EditorsFollowMovedColumns)
{
    Table t(3, {QStringLiteral("x")});
    // Three different widths, so an editor left under the wrong column shows up in its width as
    // well as in its position.
    t.header->resizeSection(0, 100);
    t.header->resizeSection(1, 150);
    t.header->resizeSection(2, 120);
    testsupport::pumpFor(std::chrono::milliseconds(20));
    // The last column goes to the front, so the order on screen is 2, 0, 1. Column 0 then begins
    // at 120, and its editor is expected at 121 with a width of 97.
    t.header->moveSection(2, 0);
    testsupport::pumpFor(std::chrono::milliseconds(20));
    for (int column = 0; column < 3; ++column) {
        SCOPED_TRACE(column);
        QLineEdit* editor = t.header->filterEditor(column);
        // Editors are addressed by logical column, which a move does not change; the position has
        // to follow the place on screen. Each one starts 1 pixel inside its section, is 3 pixels
        // narrower, and sits in the filter row at the bottom of the header.
        EXPECT_EQ(editor->x(), t.header->sectionViewportPosition(column) + 1);
        EXPECT_EQ(editor->width(), t.header->sectionSize(column) - 3);
        EXPECT_EQ(editor->y(), t.header->height() - t.header->filterRowHeight());
    }
    EXPECT_EQ(t.header->filterEditor(2)->x(), 1) << "column 2 now stands first";
}

TEST_F(HeaderTest, SavedFiltersHaveTheirFormAndForeignBytesAreIgnored)
{
    Table t(3, {QStringLiteral("x")});
    // The text is set but not applied: saving takes what the editors hold, not the filter in
    // force.
    t.header->filterEditor(1)->setText(QStringLiteral("ab*"));
    const QByteArray bytes = t.header->saveFilters(0);
    {
        // The blob begins with three 32-bit fields, 12 bytes in all: marker, version and number of
        // entries. The version is the argument given to saveFilters().
        QDataStream in(bytes);
        qint32 marker = 0, version = -1;
        quint32 count = 0;
        in >> marker >> version >> count;
        EXPECT_EQ(marker, 0xFE45);
        EXPECT_EQ(version, 0);
        EXPECT_EQ(count, 3u) << "every column with an editor, empty texts too";
    }
    // Pins the byte order independently of QDataStream, which would read back its own order either
    // way.
    EXPECT_EQ(bytes.left(4), QByteArray::fromHex("0000fe45")) << "big-endian";

    Table same(3);
    // This table has no rows; restoring depends on the number of columns alone.
    EXPECT_TRUE(same.header->restoreFilters(bytes, 0));
    EXPECT_EQ(same.header->filterEditor(1)->text(), QStringLiteral("ab*"));

    Table wider(4);
    // Restoring is all or nothing: after a refusal the editors are as they were, even for columns
    // that exist in both tables.
    EXPECT_FALSE(wider.header->restoreFilters(bytes, 0)) << "another number of columns";
    EXPECT_TRUE(wider.header->filterEditor(1)->text().isEmpty());
    Table other(3);
    EXPECT_FALSE(other.header->restoreFilters(bytes, 1)) << "another version";
    EXPECT_FALSE(other.header->restoreFilters(QByteArray(), 0));
    QByteArray foreign = bytes;
    // Byte 3 is the lowest byte of the marker, so this turns 0xFE45 into 0xFE46 and leaves
    // everything else intact.
    foreign[3] = 0x46;
    EXPECT_FALSE(other.header->restoreFilters(foreign, 0)) << "another marker";
    // Tries every proper prefix, so the cut falls inside each field and inside the text. The empty
    // array was tried above.
    for (int cut = 1; cut < bytes.size(); ++cut)
        EXPECT_FALSE(other.header->restoreFilters(bytes.left(cut), 0)) << cut;
    // Marker and version are kept valid so that the count is what gets judged: it announces
    // 2147483647 entries and none follow.
    QByteArray hostile = bytes.left(8) + QByteArray::fromHex("7fffffff");
    EXPECT_FALSE(other.header->restoreFilters(hostile, 0)) << "a count beyond the bytes";
    // The same table has been through all the refusals above, so a text written before one of them
    // was noticed would show here.
    for (int column = 0; column < 3; ++column)
        EXPECT_TRUE(other.header->filterEditor(column)->text().isEmpty());
}

TEST_F(HeaderTest, AReopenedTableRestoresItsLayoutAndFiltersReadableByPython)
{
    addUserGroup(1, "Инженеры");
    addUserGroup(2, "Операторы");
    {
        AbstractDescribeView* view = openTable({explorer::kGroupUserGroups});
        ASSERT_NE(view, nullptr);
        // Cyrillic letters, "&", "<" and both kinds of quotation marks make the text pass through
        // the escaping of the settings file. It matches neither group, so the restored filter
        // leaves no rows.
        view->filterHeader()->filterEditor(1)->setText(QStringLiteral("опер & <b>\"'"));
        emit view->filterHeader()->filterEditor(1)->editingFinished();
        view->filterHeader()->setSortIndicator(1, Qt::DescendingOrder);
        // The layout and the filters are written when the window closes, and the reopened table
        // below reads them.
        delete window.data();
        testsupport::pumpFor(std::chrono::milliseconds(20));
    }
    AbstractDescribeView* view = openTable({explorer::kGroupUserGroups});
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->filterHeader()->filterEditor(1)->text(), QStringLiteral("опер & <b>\"'"));
    EXPECT_EQ(view->filterHeader()->sortIndicatorSection(), 1);
    EXPECT_EQ(view->filterHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->tableView()->model()->rowCount() == 0; },
                                       std::chrono::seconds(10)))
        << "the restored filter applies after the pause";
    EXPECT_TRUE(view->tableView()->styleSheet().contains(QLatin1String("rgb(255, 255, 220)")));

    // The settings file read by Python: the ini value of Qt's @ByteArray form, unescaped, then
    // the blob's fields with struct.
    const QString script = QStringLiteral(R"PY(
import configparser, struct, sys
cp = configparser.ConfigParser(interpolation=None, strict=False)
cp.optionxform = str
cp.read(sys.argv[1], encoding='utf-8')
raw = cp['Settings']['UserGroupDescribeView_Filters']
if raw.startswith('"') and raw.endswith('"'):
    raw = raw[1:-1]
assert raw.startswith('@ByteArray(') and raw.endswith(')'), raw
body = raw[len('@ByteArray('):-1]
out = bytearray(); i = 0
simple = {'a': 7, 'b': 8, 'f': 12, 'n': 10, 'r': 13, 't': 9, 'v': 11, '"': 34, '\\': 92, "'": 39, '?': 63}
while i < len(body):
    c = body[i]
    if c != '\\':
        out += c.encode('utf-8'); i += 1; continue
    e = body[i + 1]
    if e == 'x':
        j = i + 2
        while j < len(body) and body[j] in '0123456789abcdefABCDEF': j += 1
        out.append(int(body[i + 2:j], 16) & 0xFF); i = j
    elif e in '01234567':
        j = i + 1
        while j < len(body) and j < i + 4 and body[j] in '01234567': j += 1
        out.append(int(body[i + 1:j], 8) & 0xFF); i = j
    else:
        out.append(simple[e]); i += 2
marker, version, count = struct.unpack_from('>iiI', out, 0)
pos = 12; texts = {}
for _ in range(count):
    column, size = struct.unpack_from('>iI', out, pos); pos += 8
    if size == 0xFFFFFFFF:
        text = None
    else:
        text = out[pos:pos + size].decode('utf-16-be'); pos += size
    texts[column] = text
print(hex(marker), version, count)
print(texts.get(1))
)PY");
    // The script gets the settings path as its first argument and needs python3 on the search
    // path. Each entry it reads is a column number, a length in bytes and UTF-16 big-endian text,
    // where the length 0xFFFFFFFF marks a null string.
    QProcess python;
    python.start(QStringLiteral("python3"), {QStringLiteral("-c"), script, settingsFile()});
    ASSERT_TRUE(python.waitForFinished(60000));
    const QStringList lines = QString::fromUtf8(python.readAllStandardOutput()).split('\n');
    // A failed assertion in the script prints nothing to the standard output, and splitting that
    // gives a single empty line. The error stream then explains why.
    ASSERT_GE(lines.size(), 2) << python.readAllStandardError().toStdString();
    // Three entries although one column has a text, because empty editors are saved as well.
    EXPECT_EQ(lines.at(0), QStringLiteral("0xfe45 0 3"));
    EXPECT_EQ(lines.at(1), QStringLiteral("опер & <b>\"'"));
}

} // namespace

namespace {

// Filtering takes the sorting off the filter and sorts once afterwards (a large table would
// otherwise remap once per removed range): what the user arranged stays as it was.
TEST_F(HeaderTest, FilteringKeepsTheSortLayoutSelectionAndCurrentCell)
{
    // Every third group is an operator: 3, 6, 9 and 12. These four are what the filter below must
    // leave.
    for (std::uint32_t gid = 1; gid <= 12; ++gid)
        addUserGroup(gid, gid % 3 == 0 ? "Операторы" : "Инженеры");
    AbstractDescribeView* view = openTable({explorer::kGroupUserGroups});
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    QAbstractItemModel* model = table->model();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->rowCount() == 12; }));
    FilterHorizontalHeaderView* header = view->filterHeader();
    // The current place is asked for first, so the name column goes to the front wherever it stood
    // before.
    header->moveSection(header->visualIndex(1), 0);
    header->resizeSection(1, 177);
    header->setSortIndicator(0, Qt::DescendingOrder);
    // Sorted down, row r shows 12 - r: row 3 is group 9 and row 6 is group 6. The selection below
    // counts on this.
    ASSERT_EQ(model->index(0, 0).data().toString(), QStringLiteral("12"));
    // Rows of groups 9 and 6 selected, group 9 current.
    table->setCurrentIndex(model->index(3, 1));
    table->selectionModel()->select(model->index(3, 1), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // Adds to the selection, where the line before replaced it. Both groups pass the filter, so
    // both must still be selected afterwards.
    table->selectionModel()->select(model->index(6, 1), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    ASSERT_EQ(model->index(3, 0).data().toString(), QStringLiteral("9"));

    // The filter is applied and then taken off on the same table, and both steps must keep the
    // same layout, order and selection.
    for (const QString& text : {QStringLiteral("опер"), QString()}) {
        SCOPED_TRACE(text.toStdString());
        header->filterEditor(1)->setText(text);
        emit header->filterEditor(1)->editingFinished();
        EXPECT_EQ(model->rowCount(), text.isEmpty() ? 12 : 4);
        EXPECT_EQ(header->visualIndex(1), 0) << "the moved column stays";
        EXPECT_EQ(header->sectionSize(1), 177);
        EXPECT_EQ(header->sortIndicatorSection(), 0);
        EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);
        // Group 12 comes first in both passes because it also passes the filter.
        EXPECT_EQ(model->index(0, 0).data().toString(), QStringLiteral("12"));
        for (int row = 1; row < model->rowCount(); ++row)
            EXPECT_GT(model->index(row - 1, 0).data().toString().toInt(), model->index(row, 0).data().toString().toInt())
                << "sorted down by identifier";
        QStringList selected;
        for (const QModelIndex& row : table->selectionModel()->selectedRows())
            selected << row.siblingAtColumn(0).data().toString();
        // The order of selectedRows() is not to be relied on, so the identifiers are sorted before
        // comparing.
        selected.sort();
        EXPECT_EQ(selected, (QStringList{QStringLiteral("6"), QStringLiteral("9")}));
        EXPECT_EQ(table->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("9"));
        // The column counts as well as the row: the current cell is still the name, not the first
        // cell of the row.
        EXPECT_EQ(table->currentIndex().column(), 1);
    }
}

} // namespace

namespace {

// Looks in the store, past the model, so the test can tell a committed name from one that merely
// appears in the table. An unknown gid gives a null string.
QString groupNameInStore(std::uint32_t gid)
{
    for (CDescribe* record : inmemory::store().records(CGID_List::GID_ListOfGroupUser)) {
        auto* group = static_cast<CDescribeOfGroupUser*>(record);
        if (group->gid.AsValue() == gid)
            return TextCodecWindows1251::instance()->toUnicode(group->name);
    }
    return {};
}

// The filter is applied by the pause after a keystroke in the header while the user has gone on
// to edit a cell far down the table: the text typed is committed (a second client reads it), and
// the view neither jumps back to the top nor loses the edited row from sight.
TEST_F(HeaderTest, AFilterAppliedWhileACellIsEditedCommitsItAndKeepsTheRowInSight)
{
    // Odd groups are engineers, so 40 of the 80 pass the filter. Group 79, the one edited, is
    // among them, and its new name still begins with the filtered word, so its row stays.
    for (std::uint32_t gid = 1; gid <= 80; ++gid)
        addUserGroup(gid, gid % 2 ? "Инженеры" : "Операторы");
    AbstractDescribeView* view = openTable({explorer::kGroupUserGroups});
    ASSERT_NE(view, nullptr);
    QTableView* table = view->tableView();
    // The height is kept small so that row 78 can be reached only by scrolling.
    table->resize(600, 300);
    QAbstractItemModel* model = table->model();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->rowCount() == 80; }));
    FilterHorizontalHeaderView* header = view->filterHeader();
    header->setSortIndicator(0, Qt::AscendingOrder);
    ASSERT_EQ(model->index(78, 0).data().toString(), QStringLiteral("79"));

    header->filterEditor(1)->setText(QStringLiteral("инж")); // the pause starts
    // No events are pumped from the start of the pause to the wait below, so the filter cannot be
    // applied before the cell is open and holds the new text.
    const QModelIndex cell = model->index(78, 1);
    table->setCurrentIndex(cell);
    table->scrollTo(cell);
    const int scrolled = table->verticalScrollBar()->value();
    // Without a scrolled view the later check against a jump to the top would show nothing.
    ASSERT_GT(scrolled, 0);
    table->edit(cell);
    auto* editor = qobject_cast<QLineEdit*>(table->indexWidget(cell));
    ASSERT_NE(editor, nullptr);
    // setText() commits nothing by itself, so the name can reach the store only if applying the
    // filter closes the editor with a commit.
    editor->setText(QStringLiteral("Инженеры смены <b>&"));

    ASSERT_TRUE(testsupport::pumpUntil([&] { return model->rowCount() == 40; }, std::chrono::seconds(20)))
        << "the pause applies the filter";
    EXPECT_EQ(groupNameInStore(79), QStringLiteral("Инженеры смены <b>&")) << "the typed text was committed";
    // The index is asked for anew, as the filter has moved the row: group 79 stood in row 78 and
    // is in row 39 among the 40 left.
    EXPECT_EQ(table->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("79"));
    EXPECT_TRUE(testsupport::pumpUntil(
        [&] { return table->currentIndex().data().toString() == QStringLiteral("Инженеры смены <b>&"); }))
        << "the table shows what the server now holds";
    EXPECT_GT(table->verticalScrollBar()->value(), 0) << "not back at the top";
    // Overlapping the viewport is enough; the row may be partly cut off at an edge.
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(table->currentIndex())))
        << "the edited row is in sight";

    // Cleared again: the same row stays in sight among all of them.
    header->filterEditor(1)->setText(QString());
    // Applies the empty filter at once, so the 80 rows are expected without a wait. The edited row
    // goes back from 39 to 78, and the view has to follow it.
    emit header->filterEditor(1)->editingFinished();
    ASSERT_EQ(model->rowCount(), 80);
    EXPECT_EQ(table->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("79"));
    EXPECT_TRUE(table->viewport()->rect().intersects(table->visualRect(table->currentIndex())));
}

} // namespace
