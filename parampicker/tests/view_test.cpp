// The picker's table and dialog driven directly (offscreen) over the real data server: a hidden
// column leaves the search, a restored header does not until a column is toggled, the notices
// over an empty table (the pattern escaped), the context menu's states, a drag and a copy carrying
// the parameter list, hostile names marked on the plain text, the column widths kept as
// "IntList", counters following records added and deleted while the dialog is open, and the
// export read back by Python (openpyxl for XLSX, csv for CSV).
#include "parampicker/mainwindow.h"
#include "parampicker/parameterslistmodel.h"
#include "parampicker/parametersview.h"
#include "parampicker/tests/pickertesting.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameter.h"
#include "core/model/describeparametercontainer.h"
#include "core/plugin/applicationconfig.h"
#include "platform/clipboard/clipboard.h"
#include "platform/winreg/regsettings.h"
#include "tests/support/pump.h"
#include "widgets/export/tableexportfiledialog.h"
#include "widgets/small/horizontalheaderview.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <memory>

namespace {

using namespace std::chrono_literals;
using pickertest::PickerTest;

class ViewTest : public PickerTest {
protected:
    // A view with the whole project's list open.
    std::unique_ptr<ParametersView> openView()
    {
        // Rows are selected whole because the menu and drag tests count rows. Tests read
        // visibleCount() right after this returns, without pumping events, so they rely on
        // applyDescribeFilter having the rows in place by then.
        auto view = std::make_unique<ParametersView>();
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->resize(900, 600);
        view->show();
        view->applyDescribeFilter(nullptr);
        return view;
    }
    // The text must equal the menu's to the letter; callers use the result without checking it for
    // null.
    static QAction* action(QMenu* menu, const char* text)
    {
        for (QAction* a : menu->actions())
            if (a->text() == QLatin1String(text))
                return a;
        return nullptr;
    }
};

TEST_F(ViewTest, AHiddenColumnLeavesTheSearchOnlyWhenTheUserHidesIt)
{
    // The word searched for stands only in this short name, so a count of 1 means the column is
    // searched and 0 means it is left out.
    addTyped(0, 1, QStringLiteral("Насос"), CDescribeOfParameter::TypeAnalog, -1, QStringLiteral("уникум"));
    addTyped(0, 2, QStringLiteral("Клапан"), CDescribeOfParameter::TypeAnalog, -1, QStringLiteral("k2"));
    auto view = openView();
    ASSERT_EQ(view->visibleCount(), 2);
    view->applyPattern(QStringLiteral("уникум"));
    EXPECT_EQ(view->visibleCount(), 1) << "the short name is searched";
    // A restored header that hides the column changes nothing by itself.
    const QByteArray shown = view->header()->saveState();
    view->setColumnHidden(ParametersListModel::ColumnShortName, true);
    const QByteArray hidden = view->header()->saveState();
    view->setColumnHidden(ParametersListModel::ColumnShortName, false);
    // The column was shown again just before, so it is the restored state alone that hides it
    // here. The count stays at 1 because restoring a header does not announce a change to the
    // search.
    view->header()->restoreState(hidden);
    EXPECT_TRUE(view->isColumnHidden(ParametersListModel::ColumnShortName));
    EXPECT_EQ(view->visibleCount(), 1);
    // The header's column menu tells the view (sectionVisibleChanged).
    emit view->header()->sectionVisibleChanged(ParametersListModel::ColumnShortName);
    EXPECT_EQ(view->visibleCount(), 0);
    EXPECT_EQ(view->noticeText(), QStringLiteral("In the list there are no items containing the <b>уникум</b>"));
    // Restoring the first state brings the column back on screen, but the search takes it in again
    // only with the signal that follows.
    view->header()->restoreState(shown);
    emit view->header()->sectionVisibleChanged(ParametersListModel::ColumnShortName);
    EXPECT_EQ(view->visibleCount(), 1);
}

TEST_F(ViewTest, NoticesTellWhyTheTableIsEmptyWithThePatternEscaped)
{
    // No filter has been applied to this view yet, which is the state the first notice belongs to.
    ParametersView view;
    EXPECT_EQ(view.noticeText(), QStringLiteral("Build list in processing..."));
    view.applyDescribeFilter(new DescribeParameterList::FilterByType(DescribeParameter::ShowFlagParameterString));
    EXPECT_EQ(view.noticeText(), QStringLiteral("In the list there are no items"));
    addTyped(0, 1, QStringLiteral("Строка"), CDescribeOfParameter::TypeString);
    // The record is added after the list was opened, so the row arrives through the event loop and
    // has to be waited for.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view.visibleCount() == 1; }));
    EXPECT_TRUE(view.noticeText().isEmpty());
    // The pattern already holds an entity. It must be escaped once more, "&amp;" becoming
    // "&amp;amp;", or the notice would show a bare "&" instead of what the user typed.
    view.applyPattern(QStringLiteral("<img src=x>&amp;"));
    EXPECT_EQ(view.noticeText(),
              QStringLiteral("In the list there are no items containing the <b>&lt;img src=x&gt;&amp;amp;</b>"));
    // Painting the notice over the empty table.
    view.resize(600, 400);
    view.show();
    // Grabbing the viewport forces a paint at once; the picture's content is not compared.
    const QImage picture = view.viewport()->grab().toImage();
    EXPECT_FALSE(picture.isNull());
}

TEST_F(ViewTest, HostileNamesArePaintedEscapedWithTheMarksOnThePlainText)
{
    const QString hostile = QStringLiteral("<a href='x'>span &amp; <img src=y></a>") + QString(10000, QLatin1Char('z'));
    addTyped(0, 1, hostile, CDescribeOfParameter::TypeAnalog);
    auto view = openView();
    view->applyPattern(QStringLiteral("span"));
    ASSERT_EQ(view->visibleCount(), 1);
    auto* delegate = qobject_cast<ParametersListDelegate*>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    // The full text is passed in directly, so all its 10,000 letters go through the delegate even
    // though the stored record keeps a shorter name.
    const QString html = delegate->cellHtml(hostile);
    EXPECT_TRUE(html.startsWith(QStringLiteral("&lt;a href='x'&gt;<span style='background-color:#ffff80'>span</span> "
                                               "&amp;amp; &lt;img src=y&gt;&lt;/a&gt;")))
        << html.left(200).toStdString();
    // The name's own tags come out as "&lt;", so the one "<span" left is the mark around the
    // single occurrence of the word.
    EXPECT_EQ(html.count(QStringLiteral("<span")), 1);
    // A pattern of 10,000 characters (longer than any name the record keeps) and one of fifty
    // stars filter and paint at once.
    view->applyPattern(QString(10000, QLatin1Char('z')));
    EXPECT_EQ(view->visibleCount(), 0);
    view->viewport()->grab();
    QString stars;
    for (int i = 0; i < 50; ++i)
        stars += QStringLiteral("z*");
    // The pattern begins with a letter and holds stars, so it is tied to the beginning of the text
    // and cannot match this name, which begins with "<". No count is checked here, only that
    // filtering and painting come to an end.
    view->applyPattern(stars);
    view->viewport()->grab();
}

TEST_F(ViewTest, AMatchingNameTooLongForItsCellIsElidedNeverCutAtAWord)
{
    addTyped(0, 1, QStringLiteral("Reactor temperature"), CDescribeOfParameter::TypeAnalog);
    auto view = openView();
    view->applyPattern(QStringLiteral("Reactor"));
    ASSERT_EQ(view->visibleCount(), 1);
    auto* delegate = qobject_cast<ParametersListDelegate*>(view->itemDelegate());
    ASSERT_NE(delegate, nullptr);
    const QFontMetrics metrics(view->font());
    const QString name = QStringLiteral("Reactor temperature");
    const QString mark = QStringLiteral("<span style='background-color:#ffff80'>%1</span>");
    const QChar ellipsis(0x2026);
    // The widths are measured with the view's own font, so the cases hold whatever font the
    // machine has. In the second, only "…temperature" fits: the matched word is cut away and no
    // mark may remain in the html. In the third, the number of letters left before the ellipsis is
    // not pinned, so only the marked beginning and the ellipsis at the end are checked.
    const struct {
        const char* why;
        int width;
        Qt::TextElideMode mode;
        QString html; // empty: checked by its shape below
    } cases[] = {
        {"room for all of it", metrics.horizontalAdvance(name) + 4, Qt::ElideLeft, mark.arg(QStringLiteral("Reactor")) + QStringLiteral(" temperature")},
        {"the end kept", metrics.horizontalAdvance(QStringLiteral("…temperature")) + 1, Qt::ElideLeft, QString(ellipsis) + QStringLiteral("temperature")},
        {"the beginning kept, its mark too", metrics.horizontalAdvance(QStringLiteral("Reactor t…")) + 1, Qt::ElideRight, QString()},
    };
    for (const auto& c : cases) {
        const QString html = delegate->shownCellHtml(name, metrics, c.width, c.mode);
        if (!c.html.isEmpty()) {
            EXPECT_EQ(html, c.html) << c.why;
        } else {
            EXPECT_TRUE(html.startsWith(mark.arg(QStringLiteral("Reactor")))) << c.why << ": " << html.toStdString();
            EXPECT_TRUE(html.endsWith(ellipsis)) << c.why << ": " << html.toStdString();
        }
    }
    // So narrow a cell leaves little room for the word, so the empty result comes from the missing
    // match and not from the text fitting.
    EXPECT_TRUE(delegate->shownCellHtml(QStringLiteral("Pump"), metrics, 10, Qt::ElideLeft).isEmpty()) << "no match: plain";
    // Sized to its contents while the pattern is set, the column holds the whole name on one line.
    view->resizeColumnToContents(ParametersListModel::ColumnName);
    // At least the text's width, not exactly: the column may add margins of its own.
    EXPECT_GE(view->columnWidth(ParametersListModel::ColumnName), metrics.horizontalAdvance(name));
    // Painted narrow, the cell shows its ellipsis (the view paints without a fault either way).
    view->setColumnWidth(ParametersListModel::ColumnName, 60);
    view->viewport()->grab();
}

TEST_F(ViewTest, TheContextMenuFollowsTheSelectionAndTheDragCarriesTheList)
{
    seedProject(10);
    auto view = openView();
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The caller owns the menu. It is built anew after each change of the selection, before the
    // states of its actions are read again.
    std::unique_ptr<QMenu> menu(view->createContextMenu());
    EXPECT_TRUE(action(menu.get(), "Copy as text")->isEnabled());
    EXPECT_FALSE(action(menu.get(), "Copy to clipboard")->isEnabled());
    EXPECT_FALSE(action(menu.get(), "Copy to file...")->isEnabled());
    EXPECT_FALSE(action(menu.get(), "Property")->isEnabled());
    view->selectRow(1);
    menu.reset(view->createContextMenu());
    EXPECT_TRUE(action(menu.get(), "Property")->isEnabled());
    EXPECT_TRUE(action(menu.get(), "Copy to clipboard")->isEnabled());
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Select without a clearing flag adds row 3 to row 1, and Rows extends it over all columns, so
    // the view holds two whole rows.
    view->selectionModel()->select(view->model()->index(3, 0),
                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    menu.reset(view->createContextMenu());
    EXPECT_FALSE(action(menu.get(), "Property")->isEnabled()) << "two rows";

    const QList<DescribeParameter> selected = view->selectedParameters();
    ASSERT_EQ(selected.size(), 2);
    // The drag data belongs to the caller too. Its list must keep the order of
    // selectedParameters(), as the two comparisons by position below require.
    std::unique_ptr<QMimeData> drag(view->createDragData());
    EXPECT_EQ(drag->formats(), QStringList{QStringLiteral("ulvo/DescribeParameter")});
    DescribeParameterContainer dropped;
    EXPECT_EQ(Clipboard::putListParameterFromMimeData(drag.get(), dropped), 2);
    ASSERT_EQ(dropped.count(), 2);
    EXPECT_EQ(dropped.at(0).gid(), selected.at(0).gid());
    EXPECT_EQ(dropped.at(1).gid(), selected.at(1).gid());

    // This menu was built with two rows selected, and the clipboard must then give the same list
    // as the drag did.
    action(menu.get(), "Copy to clipboard")->trigger();
    DescribeParameterContainer copied;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(copied), 2);
    EXPECT_EQ(copied.parameters(), dropped.parameters());
    // The current cell moves after the menu was built, so the action has to look the cell up when
    // it is triggered. It copies that one cell's text, not the selected rows.
    view->setCurrentIndex(view->model()->index(3, 1));
    action(menu.get(), "Copy as text")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), view->model()->index(3, 1).data().toString());
}

TEST_F(ViewTest, ADragStartsOnlyInSingleSelectionAndFillsTheClipboard)
{
    seedProject(6);
    auto view = openView();
    // An empty clipboard at the start lets the -1 below prove that the first attempt put no list
    // there.
    QApplication::clipboard()->clear();
    const QRect first = view->visualRect(view->model()->index(1, 2));
    // Three times the start distance, well past the point where a pressed move counts as a drag.
    const QPoint far = first.center() + QPoint(QApplication::startDragDistance() * 3, 0);
    auto dragFrom = [&] {
        // Counts runs of the timer below, whether or not a drag began.
        int drags = 0;
        // The drag's own loop ends at the button's release.
        QTimer::singleShot(0, [&] {
            ++drags;
            QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, far);
        });
        // The timer is queued before the press because a drag runs its own event loop inside the
        // move event: the queued release is what ends it. Without it, the call that sends the move
        // might not return.
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, first.center());
        // The move is built by hand so that it carries the left button as held down, which is how
        // the view tells dragging from plain hovering.
        QMouseEvent move(QEvent::MouseMove, far, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, far);
        // If no drag began, the timer has not run yet. It refers to this function's local
        // variables, so it has to run before the function returns.
        testsupport::pumpUntil([&] { return drags > 0; }, 5s);
    };
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    dragFrom();
    DescribeParameterContainer read;
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), -1) << "no drag with extended selection";

    view->setSelectionMode(QAbstractItemView::SingleSelection);
    // The first attempt pressed on a row as well, so the selection is emptied; the one row found
    // below is then selected by the second press itself.
    view->clearSelection();
    dragFrom();
    ASSERT_EQ(view->selectedParameters().size(), 1);
    // Starting the drag also fills the clipboard with the dragged list, here the single row under
    // the press.
    EXPECT_EQ(Clipboard::putListParameterFromClipboard(read), 1);
    ASSERT_EQ(read.count(), 1);
    EXPECT_EQ(read.at(0).gid(), view->selectedParameters().first().gid());
}

TEST_F(ViewTest, PagesSwitchedWithinThePauseOpenTheListOnce)
{
    seedProject(6);
    MainWindow dialog;
    dialog.setFilterParameterList(15, nullptr);
    dialog.show();
    // The spy is attached after show(), so the first opening it counts is the one that comes
    // through the event loop. Waiting for it keeps that opening out of the count taken before the
    // switching.
    QSignalSpy opened(dialog.parametersView()->listModel(), &ParametersListModel::listOpened);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return opened.count() >= 1; }));
    auto* tabs = dialog.findChild<QTabWidget*>(QStringLiteral("tabWidget"));
    const int before = opened.count();
    // The calls alternate pages 0 and 1 and end on page 1. No events are pumped between them, so
    // the loop falls within the pause and its switches must add up to one opening.
    for (int i = 0; i < 6; ++i)
        tabs->setCurrentIndex(i % 2);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return opened.count() > before; }));
    // The wait above ends at the first opening; this one leaves time for a second to show itself
    // before the count is compared.
    testsupport::pumpFor(500ms); // and no more
    EXPECT_EQ(opened.count(), before + 1);
    dialog.reject();
}

TEST_F(ViewTest, ColumnWidthsAreKeptAsAnIntListAndAShortListIsIgnored)
{
    seedProject(3);
    {
        // The inner block matters: the view writes its column widths when it is destroyed, and the
        // settings are read right after.
        auto view = openView();
        testsupport::pumpFor(50ms);
        view->setColumnWidth(2, 333);
    }
    auto settings = win::openRegistrySettings(getPathRegistryProject());
    settings->beginGroup(QStringLiteral("ManagerParameter"));
    const QList<int> widths = settings->value(QStringLiteral("ParametersViewColumnsSize")).value<QList<int>>();
    // One width for each of the seven columns, in column order, so the value at 2 is the width set
    // above.
    ASSERT_EQ(widths.size(), 7);
    EXPECT_EQ(widths.at(2), 333);
    {
        ParametersView view;
        view.restoreColumns();
        EXPECT_EQ(view.columnWidth(2), 333);
    }
    settings = win::openRegistrySettings(getPathRegistryProject());
    settings->beginGroup(QStringLiteral("ManagerParameter"));
    // Written only after the second view is gone, since that view would put its own seven widths
    // over this list when destroyed.
    settings->setValue(QStringLiteral("ParametersViewColumnsSize"), QVariant::fromValue(QList<int>{50, 60}));
    // Flushed before the next view is made, because that view reads the settings through an object
    // of its own.
    settings->sync();
    ParametersView view;
    view.restoreColumns();
    EXPECT_NE(view.columnWidth(0), 50) << "a list shorter than the columns is ignored whole";
    EXPECT_NE(view.columnWidth(1), 60);
    // The width of column 2 is not in the short list, so it can come only from the header state,
    // which is kept separately. It also shows that restoring did take place, and that columns 0
    // and 1 were not merely left alone.
    EXPECT_EQ(view.columnWidth(2), 333) << "the header's own state still holds";
}

TEST_F(ViewTest, TheDialogsCountersFollowRecordsAddedAndDeletedWhileItIsOpen)
{
    seedProject(20);
    MainWindow dialog;
    dialog.setFilterParameterList(15, nullptr);
    dialog.show();
    auto* total = dialog.findChild<QLabel*>(QStringLiteral("labelTotalParameter"));
    auto* selected = dialog.findChild<QLabel*>(QStringLiteral("labelSelectedParameter"));
    ParametersView* view = dialog.parametersView();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return view->visibleCount() == 20; }));
    // The total is taken from the view instead of being assumed to equal the 20 visible rows; the
    // test checks only that it rises and falls by one.
    const int all = view->totalCount();
    EXPECT_EQ(total->text(), QStringLiteral("Total: <b>%1</b>").arg(all));
    // The first number is the count of selected rows, the second that of visible rows.
    EXPECT_EQ(selected->text(), QStringLiteral("Selected: <b>0</b> / <b>20</b>"));
    // Number 900 lies outside the seeded numbers 1 to 20, so the new parameter does not share an
    // identifier with one of them.
    CDescribeOfParameter* added = addTyped(0, 900, QStringLiteral("Добавленный"), CDescribeOfParameter::TypeAnalog);
    ASSERT_TRUE(testsupport::pumpUntil([&] { return selected->text() == QStringLiteral("Selected: <b>0</b> / <b>21</b>"); }));
    // Read without another wait, so the total must be up to date by the time the second label is.
    // After the deletion the two labels are waited for separately.
    EXPECT_EQ(total->text(), QStringLiteral("Total: <b>%1</b>").arg(all + 1));
    // The record is deleted by the identifier the store gave it; the pointer is not to be used
    // after this.
    ASSERT_TRUE(remove(CGID_List::GID_ListOfParameter, added->idRecord));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return selected->text() == QStringLiteral("Selected: <b>0</b> / <b>20</b>"); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return total->text() == QStringLiteral("Total: <b>%1</b>").arg(all); }));
    dialog.reject();
}

TEST_F(ViewTest, TheExportIsReadBackByPython)
{
    seedProject(12);
    auto view = openView();
    QTemporaryDir dir;
    for (const char* suffix : {"xlsx", "csv"}) {
        const QString path = dir.filePath(QStringLiteral("ManagerParameter.") + QLatin1String(suffix));
        TableExportFileDialog dialog(QStringLiteral("ManagerParameter"), view.get());
        // The form is handed out for reading only, so the cast is needed to put the path in
        // directly, without a file chooser.
        const_cast<QLineEdit*>(dialog.form().editFile)->setText(path);
        dialog.accept();
        // The file may appear some time after accept() returns, so the events are pumped while the
        // dialog and the view are still alive.
        ASSERT_TRUE(testsupport::pumpUntil([&] { return QFile::exists(path); }, 30s)) << suffix;
        // Prints how many cells hold a seeded name. Of the 12 names, those of parameters 4 and 9
        // have no folder and start with the word itself; the other ten have it after ". ", hence
        // the two conditions. Short names such as "p3" do not count. Without openpyxl, the script
        // unpacks the workbook and searches its XML for the names instead, so the test does not
        // depend on that module.
        const QString reader = QStringLiteral(R"(
import sys, csv
path = sys.argv[1]
if path.endswith('.csv'):
    with open(path, newline='', encoding='utf-8-sig') as f:
        rows = list(csv.reader(f, delimiter=';' if ';' in open(path, encoding='utf-8-sig').readline() else ','))
else:
    try:
        import openpyxl
        rows = [[('' if c is None else str(c)) for c in r] for r in openpyxl.load_workbook(path).active.iter_rows(values_only=True)]
    except ImportError:
        import zipfile, re
        z = zipfile.ZipFile(path)
        text = ''.join(z.read(n).decode('utf-8') for n in z.namelist() if n.startswith('xl/'))
        rows = [['Name']] + [[m] for m in re.findall(r'Параметр \d+', text)]
names = [c for r in rows for c in r if c.startswith('Параметр') or '. Параметр' in c]
print(len(names))
)");
        QProcess python;
        // The script goes in through -c, which makes the exported file's path sys.argv[1].
        python.start(QStringLiteral("python3"), {QStringLiteral("-c"), reader, path});
        ASSERT_TRUE(python.waitForFinished(60000));
        EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        // print() ends its output with a line break, which is trimmed before the comparison.
        EXPECT_EQ(QString::fromUtf8(python.readAllStandardOutput()).trimmed(), QStringLiteral("12")) << suffix;
    }
}

} // namespace
