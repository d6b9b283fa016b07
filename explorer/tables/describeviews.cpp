/*
 * Builds the explorer's record tables: a common frame with tool bar, context menu, filtering,
 * sorting and clipboard work, and one view per kind of record that supplies the model, the cell
 * editors and a create action. Data runs from the model through the filter proxy and then the
 * sorting proxy to the table, so an index from the table must be mapped back twice before the
 * model can use it. Signals of the selection, the clipboard and the rows lead to updateUI(), which
 * enables the actions; some views extend it for actions of their own. A view loads its column
 * layout and filters in its constructor and stores them in its destructor. Work done on the
 * finished layout, such as forcing a column hidden, has to follow that loading.
 */
#include "explorer/tables/describeviews.h"

#include "explorer/tables/algorithmmodel.h"
#include "explorer/tables/archivemodel.h"
#include "explorer/tables/basedescribemodel.h"
#include "explorer/tables/connectionmodel.h"
#include "explorer/tables/devicemodel.h"
#include "explorer/tables/diagnosticmodel.h"
#include "explorer/tables/inputmodel.h"
#include "explorer/tables/referenceitemdelegates.h"
#include "explorer/tables/typeditemdelegates.h"
#include "explorer/tables/parametermodel.h"
#include "explorer/tables/progress_p.h"
#include "explorer/tables/stationmodel.h"
#include "explorer/tables/filterheader.h"
#include "explorer/tables/styleditemdelegate.h"
#include "explorer/tables/usergroupmodel.h"

#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/shell/mainwindow.h"
#include "explorer/shell/treeproxies.h"

#include "core/lists/describedevicelist.h"
#include "core/plugin/contextjump.h"
#include "core/plugin/managerparameterinterface.h"
#include "core/types/stringconvert.h"
#include "core/lists/describeparameterlist.h"
#include "core/lists/filterdescribelist.h"
#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"
#include "core/model/describealgorithm.h"
#include "core/model/describearchive.h"
#include "core/model/describeconnection.h"
#include "core/model/describeinput.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/dialogs.h"
#include "platform/win/replacefile.h"
#include "platform/ui/messagebox.h"
#include "widgets/describe/nodemodeldescribe.h"
#include "widgets/sortfilterproxymodel.h"

#include <libconfig.h++>

#include <QAbstractItemDelegate>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCoreApplication>
#include <QHeaderView>
#include <QMap>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>
#include <QScrollBar>
#include <QItemSelection>
#include <QSettings>
#include <QStatusBar>
#include <QTableView>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

namespace {

// Closing the box without an answer counts as no, since nothing but IDYES gives true.
bool askYesNo(QWidget* parent, const QString& title, const QString& text)
{
    return win::messageBoxOver(parent, text, title, MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// The wait cursor while a long operation runs, with one pass of pending events first so the
// window repaints.
class WaitCursor {
public:
    // Qt keeps override cursors on a stack, so the one pushed here needs exactly one restore,
    // which the destructor does on leaving the scope. The event pass may run slots of the view
    // before the caller's next statement.
    WaitCursor()
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QCoreApplication::processEvents();
    }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // A copy would restore twice and pop a cursor pushed by someone else, such as the one a view
    // holds while its model loads.
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Whether the frame's Delete admits the row: a record whose work is disabled, of a kind that may
// go (folders, parameters, algorithms and archives only without children; stations only on the
// configuration server).
bool isDeletable(const QModelIndex& row)
{
    // The node travels in the index's data as a pointer; an invalid index or a row without a node
    // yields null and is not deletable.
    auto* node = row.data(AbstractDescribeModel::NodeRole).value<NodeModelDescribe*>();
    if (!node)
        return false;
    const Describe& record = node->describe();
    // This test comes before those of the kind: a record that is still enabled has to be disabled
    // first, whatever it is.
    if (record.isNull() || record.isEnableWork())
        return false;
    if (record.isDescribeComplex() || record.isDescribeModule() || record.isDescribeInput() ||
        record.isDescribeDevice() || record.isDescribeConnection())
        return true;
    if (record.isDescribeFolder() || record.isDescribeParameter() || record.isDescribeAlgorithm() ||
        record.isDescribeArchive())
        return !node->hasChildren();
    if (record.isDescribeStation())
        return GID_Station(1).isSelf();
    return false;
}

} // namespace

namespace {

// The name, diagnostic parameter and options delegates of the complex and module tables.
template <class Record>
void installDiagnosticDelegates(AbstractDescribeView* view)
{
    // Record only supplies the two length limits, so complexes and modules share the rest. A table
    // does not take ownership of a column's delegate, hence the view as parent of the three
    // objects.
    auto* names = new CustomEditItemDelegate(view);
    names->setProperty("maxLength", Record::lenName());
    view->tableView()->setItemDelegateForColumn(1, names);
    view->tableView()->setItemDelegateForColumn(DiagnosticDescribeModel::ColumnDiagParameter,
                                                new ReceiverItemDelegate(view));
    auto* options = new CustomEditItemDelegate(view);
    options->setProperty("maxLength", Record::lenOptions());
    view->tableView()->setItemDelegateForColumn(DiagnosticDescribeModel::ColumnOptions, options);
}

// The Create action at the head of the tool bar, before a separator.
} // namespace

QString AbstractDescribeView::baseStyleSheet()
{
    // The constructor keeps this text in m_baseStyleSheet. filterChanged() adds to that copy or
    // returns to it, so the hover and selection colours stay the same in both states.
    return QStringLiteral(
        "QTableView::item:hover {background: qlineargradient(x1 : 0, y1 : 0, x2 : 0, y2 : 1, stop : 0 #e7effd, "
        "stop: 1 #cbdaf1);border: 1px solid #bfcde4;}QTableView::item:selected:active {background: rgb(51, 153, "
        "255);border: 1px solid transparent;selection-color: #fff;}QTableView::item:selected:!active {background: "
        "rgb(51, 153, 255);border: 1px solid transparent;selection-color: #fff;}");
}

// A null model is accepted: the proxies then stay empty and updateUI() disables the actions that
// depend on the model. The owner may be null as well, which just leaves out the main window's
// shared actions.
AbstractDescribeView::AbstractDescribeView(BaseDescribeModel* model, MainWindow* owner, QWidget* parent)
    : QWidget(parent),
      m_owner(owner),
      m_model(model),
      m_filterProxy(new MultiFilterProxyModel(this)),
      m_sortProxy(new SortFilterProxyModel(this)),
      m_toolBar(new QToolBar(this)),
      m_table(new QTableView(this)),
      m_header(nullptr),
      m_updateTimer(new QTimer(this))
{
    // The view becomes the model's parent, so the derived constructors can pass in a new model
    // without keeping it for deletion.
    if (m_model)
        m_model->setParent(this);
    m_filterProxy->setSourceModel(m_model);
    m_sortProxy->setSourceModel(m_filterProxy);
    // Sorting compares the values of NameRole, not the shown text. A connection's traffic, for
    // instance, is compared as a byte count, so "2 MB" comes after "900 KB".
    m_sortProxy->setSortRole(AbstractDescribeModel::NameRole);
    m_sortProxy->setSortLocaleAware(true);
    // With dynamic sorting off, a changed value does not move its row while the user works in it.
    // The order is therefore renewed explicitly, by invalidate() after loading and by setting the
    // source again after a filter change.
    m_sortProxy->setDynamicSortFilter(false);

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_toolBar);
    layout->addWidget(m_table);

    m_table->setModel(m_sortProxy);
    m_table->setAttribute(Qt::WA_AlwaysShowToolTips);
    m_table->setContextMenuPolicy(Qt::CustomContextMenu);
    // Typing on the current cell starts editing too, not just a double click, a click on a
    // selected cell or the edit key.
    m_table->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                             QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    m_table->setCornerButtonEnabled(false);
    m_table->setAlternatingRowColors(false);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    m_table->setShowGrid(false);
    m_table->setItemDelegate(new StyledItemDelegate(this));
    m_baseStyleSheet = baseStyleSheet();
    m_table->setStyleSheet(m_baseStyleSheet);

    QHeaderView* vertical = m_table->verticalHeader();
    vertical->setCascadingSectionResizes(false);
    vertical->setDefaultSectionSize(20);
    vertical->setMinimumSectionSize(20);
    vertical->setHighlightSections(true);
    vertical->setStretchLastSection(false);

    // The header is given the filter proxy, as the filters act there and not on the proxy that the
    // table shows. It is a new object with its own settings, so the sort indicator is set to
    // column 0 ascending to agree with the sortByColumn() call above.
    m_header = new FilterHorizontalHeaderView(m_filterProxy, m_table);
    m_header->setStretchLastSection(true);
    m_header->setHighlightSections(true);
    m_header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_header->setMinimumSectionSize(23);
    m_header->setSectionsMovable(true);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);
    m_header->setSortIndicator(0, Qt::AscendingOrder);

    // The object name is the untranslated identity that frameAction() searches for; the text goes
    // through tr(). An action with a shortcut is also added to the view itself: the shortcut then
    // works while the focus is in the view or one of its children, and two open tables do not
    // compete for Ctrl+C.
    auto make = [this](const char* text, const char* icon, const char* shortcut, const char* name) {
        auto* action = new QAction(QIcon(QString::fromLatin1(icon)), tr(text), this);
        action->setObjectName(QString::fromLatin1(name));
        if (shortcut) {
            action->setShortcut(QKeySequence(QString::fromLatin1(shortcut)));
            action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
            addAction(action);
        }
        return action;
    };
    m_copy = make("Copy", ":/Resources/edit-copy.png", "Ctrl+C", "Copy");
    m_paste = make("Paste", ":/Resources/edit-paste.png", "Ctrl+V", "Paste");
    m_replace = make("Replace from clipboard", ":/Resources/edit-replace.png", nullptr, "Replace");
    m_copyToFile = make("Copy to file...", ":/Resources/edit-copy-disk.png", nullptr, "CopyToFile");
    m_pasteFromFile = make("Paste from file...", ":/Resources/edit-paste-disk.png", nullptr, "PasteFromFile");
    m_delete = make("Delete", ":/Resources/trash.png", nullptr, "Delete");
    m_property = make("Property", ":/Resources/property.png", "Alt+Return", "Property");

    m_toolBar->setIconSize(QSize(20, 20));
    m_toolBar->addAction(m_copy);
    m_toolBar->addAction(m_paste);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_copyToFile);
    m_toolBar->addAction(m_pasteFromFile);
    // The export action belongs to the main window and is merely shown here; without an owner, or
    // if the window has no such action, the tool bar does without it.
    if (m_owner) {
        if (QAction* exportAction = m_owner->action("actionExportToFile"))
            m_toolBar->addAction(exportAction);
    }
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_replace);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_delete);
    m_toolBar->addSeparator();
    m_toolBar->addAction(m_property);

    connect(m_copy, &QAction::triggered, this, &AbstractDescribeView::actionCopy);
    connect(m_paste, &QAction::triggered, this, &AbstractDescribeView::actionPaste);
    connect(m_replace, &QAction::triggered, this, &AbstractDescribeView::actionReplace);
    connect(m_copyToFile, &QAction::triggered, this, &AbstractDescribeView::actionCopyToFile);
    connect(m_pasteFromFile, &QAction::triggered, this, &AbstractDescribeView::actionPasteFromFile);
    connect(m_delete, &QAction::triggered, this, &AbstractDescribeView::actionDelete);
    connect(m_property, &QAction::triggered, this, &AbstractDescribeView::actionProperty);

    // The updates wait 100 ms so that a burst of signals costs a single pass over the selected
    // rows. A click that changes both the selection and the current cell leads to one updateUI().
    m_updateTimer->setSingleShot(true);
    m_updateTimer->setInterval(100);
    connect(m_updateTimer, &QTimer::timeout, this, &AbstractDescribeView::updateUI);
    // These connections outlast a filter change, because detachSorting() swaps the source of the
    // sorting proxy and not the table's model, so the table keeps its selection model.
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &AbstractDescribeView::scheduleUpdate);
    connect(m_table->selectionModel(), &QItemSelectionModel::currentChanged, this,
            &AbstractDescribeView::scheduleUpdate);
    // Whether something can be pasted or replaced depends on the clipboard, which another program
    // may change at a moment when nothing happens in this view.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        connect(clipboard, &QClipboard::dataChanged, this, &AbstractDescribeView::scheduleUpdate);
    connect(m_table, &QWidget::customContextMenuRequested, this, &AbstractDescribeView::showContextMenu);
    // These two call updateUI() directly, without the delay. The call is virtual, so once a
    // derived view is built its own version runs.
    connect(m_filterProxy, &QAbstractItemModel::rowsInserted, this, &AbstractDescribeView::updateUI);
    connect(m_filterProxy, &QAbstractItemModel::rowsRemoved, this, &AbstractDescribeView::updateUI);
    connect(m_filterProxy, &MultiFilterProxyModel::filterChanged, this, &AbstractDescribeView::filterChanged);
    // A filter removes or brings back its rows range by range, thousands of scattered ranges in a
    // large sorted table, and the sorting proxy and the view would redo their whole mapping and
    // sections for each: the sorting proxy is taken off the filter proxy while the filter changes
    // and sorts the rows once afterwards; the columns' layout, the selection and the current cell
    // are kept across.
    connect(m_header, &FilterHorizontalHeaderView::filtersAboutToChange, this, &AbstractDescribeView::detachSorting);
    connect(m_header, &FilterHorizontalHeaderView::filterChanged, this, &AbstractDescribeView::attachSorting);
    // The wait cursor stays until the model reports the end of its loading. The flag records that
    // this view still owes a restore, to be paid either in initializeFinished() or in the
    // destructor.
    if (m_model) {
        connect(m_model, &AbstractDescribeModel::initializeFinished, this, &AbstractDescribeView::initializeFinished);
        QApplication::setOverrideCursor(Qt::WaitCursor);
        m_waitCursor = true;
    }
    // During this constructor the call reaches the base version only. A derived view with extra
    // actions calls updateUI() again once they exist.
    updateUI();
}

AbstractDescribeView::~AbstractDescribeView()
{
    // The view may be closed while its model is still loading; without this the wait cursor would
    // stay on the whole application.
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
}

QAction* AbstractDescribeView::frameAction(const char* name) const
{
    // Searches the seven actions made by the constructor. The create action and those added by
    // derived views are not in the list, and an unknown name gives null.
    for (QAction* action : {m_copy, m_paste, m_replace, m_copyToFile, m_pasteFromFile, m_delete, m_property}) {
        if (action->objectName() == QLatin1String(name))
            return action;
    }
    return nullptr;
}

void AbstractDescribeView::scheduleUpdate()
{
    // A running timer is left alone, not restarted. Signals at 0, 40 and 90 ms give one update at
    // about 100 ms, and a steady stream of signals cannot keep postponing it.
    if (!m_updateTimer->isActive())
        m_updateTimer->start();
}

void AbstractDescribeView::initializeFinished()
{
    // The rows came in while dynamic sorting was off, so the mapping is dropped here and built
    // again in sorted order before the columns are fitted to their contents.
    m_sortProxy->invalidate();
    m_header->resizeSections(QHeaderView::ResizeToContents);
    // Clearing the flag first makes the restore happen once, even if the model finishes loading
    // again later or the view is destroyed afterwards.
    if (m_waitCursor) {
        m_waitCursor = false;
        QApplication::restoreOverrideCursor();
    }
    updateUI();
}

void AbstractDescribeView::filterChanged()
{
    // The pale yellow background tells the user that rows may be hidden. The sheet is put together
    // from the base text each time, so repeated filter changes do not pile up rules.
    if (m_filterProxy->hasFilters())
        m_table->setStyleSheet(m_baseStyleSheet + QStringLiteral("QTableView {background-color:rgb(255, 255, 220);}"));
    else
        m_table->setStyleSheet(m_baseStyleSheet);
}

void AbstractDescribeView::detachSorting()
{
    // If the header announces several changes before one is finished, the first snapshot counts;
    // by the second, the table is already empty and would yield nothing to restore.
    if (m_detached)
        return;
    m_detached = std::make_unique<Detached>();
    // Taking the source away resets the table's model, which drops the columns, the selection and
    // the current cell. The header's state, the records and the scroll positions are therefore
    // stored by value; indexes would be invalid afterwards.
    m_detached->header = m_header->saveState();
    for (const Describe& record : selectedDescribes())
        m_detached->selected.insert(record.ptr());
    const QModelIndex current = currentIndex();
    m_detached->current = current.data(AbstractDescribeModel::DescribeRole).value<Describe>();
    m_detached->column = current.column();
    m_detached->scroll = m_table->horizontalScrollBar()->value();
    m_detached->scrollDown = m_table->verticalScrollBar()->value();
    // Taking the sorting proxy off closes every open editor: what the user typed into one is
    // committed first, as when the focus leaves it, rather than lost to a filter that the pause
    // after a keystroke in the header applied while the user went on editing a cell.
    if (current.isValid())
        if (QWidget* editor = m_table->indexWidget(current))
            if (QAbstractItemDelegate* delegate = m_table->itemDelegate(current))
                emit delegate->commitData(editor);
    // This comes last because the snapshot and the commit above still need the mapping through the
    // proxy. Until attachSorting() the table has no rows, and an updateUI() in between finds no
    // selection.
    m_sortProxy->setSourceModel(nullptr);
}

void AbstractDescribeView::attachSorting()
{
    // Without a preceding detachSorting() there is nothing to put back, and the sorting proxy is
    // still connected.
    if (!m_detached)
        return;
    // The snapshot is moved out before the signals below are raised, so the member is already
    // empty if one of them starts another filter change.
    const std::unique_ptr<Detached> kept = std::move(m_detached);
    // The source must return first: the header can only take back widths and order for columns
    // that exist again.
    m_sortProxy->setSourceModel(m_filterProxy);
    m_header->restoreState(kept->header);
    if (!kept->selected.isEmpty() || !kept->current.isNull()) {
        // One pass over the shown rows finds the kept records again.
        QItemSelection selection;
        QModelIndex current;
        // A record that the new filter hides does not turn up in this loop and so leaves the
        // selection. Those found are selected as whole rows, first to last column, even if only
        // some of their cells were selected before.
        for (int row = 0; row < m_sortProxy->rowCount(); ++row) {
            const QModelIndex first = m_sortProxy->index(row, 0);
            const Describe record = first.data(AbstractDescribeModel::DescribeRole).value<Describe>();
            if (record.isNull())
                continue;
            if (kept->selected.contains(record.ptr()))
                selection.select(first, m_sortProxy->index(row, m_sortProxy->columnCount() - 1));
            // The column is raised to at least 0, because an invalid index reports -1 and index()
            // would then return nothing usable.
            if (!kept->current.isNull() && record == kept->current)
                current = m_sortProxy->index(row, std::max(0, kept->column));
        }
        QItemSelectionModel* model = m_table->selectionModel();
        // NoUpdate moves the current cell without touching the selection, which the next call sets
        // in one step. An empty selection clears the old one.
        if (current.isValid())
            model->setCurrentIndex(current, QItemSelectionModel::NoUpdate);
        model->select(selection, QItemSelectionModel::ClearAndSelect);
    }
    // The rows are laid out now, so that the scroll bars have their new ranges: the view stays
    // where it was (as far as the filtered rows reach), the current cell brought into sight.
    m_table->doItemsLayout();
    m_table->horizontalScrollBar()->setValue(kept->scroll);
    m_table->verticalScrollBar()->setValue(kept->scrollDown);
    // If the former current record is filtered out, the view keeps the scroll positions just set.
    // Otherwise scrollTo() moves it just as far as the cell needs to be seen.
    if (m_table->currentIndex().isValid() && !kept->current.isNull())
        m_table->scrollTo(m_table->currentIndex());
}

void AbstractDescribeView::fillContextMenu(QMenu* menu)
{
    // A view without a create action adds nothing here, so its menu does not start with a lone
    // separator.
    if (!m_create)
        return;
    menu->addAction(m_create);
    menu->addSeparator();
}

// Without a given place, a separator is inserted at the head and the action before it: Copy, Paste
// becomes Create, separator, Copy, Paste. A view that has already put its own entries at the head
// passes the one to insert before, and no second separator appears. The action is returned so that
// the caller can connect it.
QAction* AbstractDescribeView::addCreateAction(const char* icon, const QString& text, QAction* before)
{
    m_create = new QAction(QIcon(QString::fromLatin1(icon)), text, this);
    if (!before)
        before = m_toolBar->insertSeparator(m_toolBar->actions().value(0));
    m_toolBar->insertAction(before, m_create);
    return m_create;
}

QModelIndexList AbstractDescribeView::selectedRows() const
{
    // The map is keyed by row, which gives one index per row in shown order, namely the leftmost
    // selected cell. Cells (5,3), (2,4) and (5,1) yield (2,4) and (5,1). The indexes belong to the
    // sorting proxy, not to the model.
    QMap<int, QModelIndex> rows;
    const QModelIndexList cells = m_table->selectionModel()->selectedIndexes();
    for (const QModelIndex& cell : cells) {
        auto it = rows.find(cell.row());
        if (it == rows.end() || cell.column() < it->column())
            rows.insert(cell.row(), cell);
    }
    return rows.values();
}

QList<Describe> AbstractDescribeView::selectedDescribes() const
{
    QList<Describe> out;
    for (const QModelIndex& row : selectedRows())
        out << row.data(AbstractDescribeModel::DescribeRole).value<Describe>();
    return out;
}

// The current cell is independent of the selection and may be invalid; callers have to check it.
QModelIndex AbstractDescribeView::currentIndex() const { return m_table->selectionModel()->currentIndex(); }

// Brings the enabled state of the frame's actions into line with the selection, the clipboard and
// the model. Paste needs no selection, since it adds records, whereas replace overwrites selected
// cells and so requires one.
void AbstractDescribeView::updateUI()
{
    const bool sel = m_table->selectionModel()->hasSelection();
    const bool copy = m_model && m_model->isCopyAvailable();
    const bool paste = m_model && m_model->isPasteAvailable();
    const bool replace = m_model && m_model->isReplaceAvailable();
    const bool fromFile = m_model && m_model->isPasteFromFileAvailable();
    m_copy->setEnabled(copy && sel);
    m_copyToFile->setEnabled(copy && sel);
    m_paste->setEnabled(paste);
    m_replace->setEnabled(sel && replace);
    m_pasteFromFile->setEnabled(fromFile);
    // Both tests are needed: a cell can remain current after the selection is cleared, and the
    // dialog is opened for the current cell.
    m_property->setEnabled(sel && currentIndex().isValid());
    bool deletable = sel;
    if (deletable) {
        // A single row that may not go disables Delete for the whole selection, so the search ends
        // at the first one.
        for (const QModelIndex& row : selectedRows()) {
            if (!isDeletable(row)) {
                deletable = false;
                break;
            }
        }
    }
    m_delete->setEnabled(deletable);
}

void AbstractDescribeView::showContextMenu(QPoint pos)
{
    // The delayed update may still be pending up to 100 ms after the right click changed the
    // selection, so the states are refreshed before the menu shows them.
    updateUI();
    QMenu menu;
    fillContextMenu(&menu);
    menu.addAction(m_copy);
    menu.addAction(m_paste);
    menu.addAction(m_replace);
    menu.addAction(m_delete);
    menu.addSeparator();
    menu.addAction(m_copyToFile);
    menu.addAction(m_pasteFromFile);
    menu.addSeparator();
    menu.addAction(m_property);
    // The position arrives in the viewport's coordinates, as for other scroll areas. The menu is a
    // local object that goes when exec() returns; the actions in it belong to the view or the
    // window and stay.
    menu.exec(m_table->viewport()->mapToGlobal(pos));
}

void AbstractDescribeView::warnFailed()
{
    win::messageBoxOver(this, tr("During the execution of the operation error occurred"), tr("Warning"),
                        MB_OK | MB_ICONWARNING);
}

void AbstractDescribeView::actionCopy()
{
    // An empty selection leaves the clipboard as it is instead of emptying it.
    const QList<Describe> records = selectedDescribes();
    if (!records.isEmpty())
        Clipboard::copyToClipboard(records);
}

void AbstractDescribeView::actionCopyToFile()
{
    const QList<Describe> records = selectedDescribes();
    if (!records.isEmpty())
        Clipboard::storeToFile(records);
}

void AbstractDescribeView::actionPaste()
{
    if (!m_model)
        return;
    // The count is used for the question alone. The target's name is the title of the surrounding
    // window, or the view's own without a parent, and is escaped because the text is rich text: a
    // title with "<" would otherwise be taken as markup.
    const int count = Clipboard::countAvailableDescribe();
    const QString where = parentWidget() ? parentWidget()->windowTitle() : windowTitle();
    const QString text = tr("Paste the %1 to <b>%2</b> from clipboard?")
                             .arg(tr("%n new recond(s)", nullptr, count), where.toHtmlEscaped());
    if (!askYesNo(this, tr("Confirm paste"), text))
        return;
    bool ok = false;
    {
        // The inner block ends the wait cursor before a warning can open; otherwise the user would
        // have to answer the box under an hourglass. The other paste and the replace use the same
        // form.
        WaitCursor wait;
        ok = m_model->pasteFromClipboard();
    }
    if (!ok)
        warnFailed();
}

void AbstractDescribeView::actionPasteFromFile()
{
    if (!m_model)
        return;
    bool ok = false;
    {
        WaitCursor wait;
        ok = m_model->pasteFromFile();
    }
    if (!ok)
        warnFailed();
}

void AbstractDescribeView::actionReplace()
{
    if (!m_model)
        return;
    if (!askYesNo(this, tr("Confirm replace"), tr("Replace the contents of the selected cells?")))
        return;
    // The selection is kept so that it can be set again after the replacement. Its ranges hold
    // persistent indexes, which follow their rows if these move in the meantime.
    const QItemSelection kept = m_table->selectionModel()->selection();
    QModelIndexList cells;
    for (const QModelIndex& cell : m_table->selectionModel()->selectedIndexes())
        cells << m_filterProxy->mapToSource(m_sortProxy->mapToSource(cell));
    // The selection model promises no order, so the cells are sorted by source row and then by
    // column: (3,2), (1,5), (1,2) become (1,2), (1,5), (3,2). The indexes were mapped through both
    // proxies first, in the reverse of the order in which data reaches the table.
    std::sort(cells.begin(), cells.end(), [](const QModelIndex& a, const QModelIndex& b) {
        return a.row() != b.row() ? a.row() < b.row() : a.column() < b.column();
    });
    bool ok = false;
    {
        WaitCursor wait;
        ok = m_model->replaceFromClipboard(cells);
        m_table->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect);
    }
    if (!ok)
        warnFailed();
}

void AbstractDescribeView::actionDelete()
{
    if (!m_model)
        return;
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
        return;
    // Up to 10 names are listed in full, a longer list is cut to 5 with a count of the rest: 10
    // records show 10 names, 12 records show 5 names and 7 more. This keeps the question to a
    // readable height.
    const int n = rows.size();
    const int listed = n > 10 ? 5 : n;
    const int rest = n - listed;
    QStringList names;
    for (int i = 0; i < listed; ++i) {
        auto* node = rows.at(i).data(AbstractDescribeModel::NodeRole).value<NodeModelDescribe*>();
        // Names are escaped because the question is built as rich text. A row without a node keeps
        // its place in the list with an empty name.
        names << (node ? node->name().toHtmlEscaped() : QString());
    }
    QString text = tr("Do you want to remove %1:<br><br>&nbsp;&nbsp;'%2'")
                       .arg(tr("%n record(s)", nullptr, n), names.join(QStringLiteral("',<br>&nbsp;&nbsp;'")));
    if (rest > 0)
        text += tr("<br><br>and more ") + tr("%n record(s)", nullptr, rest);
    text += QStringLiteral(" ?");
    if (!askYesNo(this, tr("Delete"), text))
        return;
    // The model receives records and not row numbers, since removing one row would shift the
    // numbers of those below it.
    QList<Describe> records;
    for (const QModelIndex& row : rows)
        records << row.data(AbstractDescribeModel::DescribeRole).value<Describe>();
    m_model->removeDescribeList(records);
}

void AbstractDescribeView::actionProperty()
{
    // Properties concern the current cell's record alone, even when several rows are selected.
    const QModelIndex index = currentIndex();
    if (!index.isValid())
        return;
    const Describe record = index.data(AbstractDescribeModel::DescribeRole).value<Describe>();
    MainWindow::showPropertyDialog(record, this);
}

void AbstractDescribeView::setCurrentItem(Describe record)
{
    if (record.isNull() || !m_model)
        return;
    // The path is the opposite of the one in actionReplace(): model, filter proxy, sorting proxy.
    // A record that is missing from the model or hidden by a filter ends as an invalid index, and
    // the selection then stays unchanged.
    const QModelIndex source = m_model->findIndex(record);
    const QModelIndex filtered = m_filterProxy->mapFromSource(source);
    const QModelIndex sorted = m_sortProxy->mapFromSource(filtered);
    if (!filtered.isValid() || !sorted.isValid())
        return;
    m_table->selectionModel()->setCurrentIndex(sorted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_table->scrollTo(sorted);
}

// Views call this after their own default column order, so that a stored layout replaces the
// default; on a first start there is no stored value and the default remains. The name is the
// common part of two keys and must be the same as in saveSettings(), as must the 0 passed for the
// filters.
void AbstractDescribeView::restoreSettings(const char* name)
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    const QString key = QString::fromLatin1(name);
    m_header->restoreState(settings.value(key + QStringLiteral("_Columns")).toByteArray());
    m_header->restoreFilters(settings.value(key + QStringLiteral("_Filters")).toByteArray(), 0);
}

// Called from the destructors of the derived views, where the header still exists: the child
// widgets are deleted later, in the base class's destructor.
void AbstractDescribeView::saveSettings(const char* name) const
{
    QSettings settings;
    settings.beginGroup(QStringLiteral("Settings"));
    const QString key = QString::fromLatin1(name);
    settings.setValue(key + QStringLiteral("_Columns"), m_header->saveState());
    settings.setValue(key + QStringLiteral("_Filters"), m_header->saveFilters(0));
}

namespace {

// A new filter of the view's own (count 0) for one device type; null for every device.
AbstractFilterDescibeList* typeFilter(DescribeDevice::Type type)
{
    // Null means no restriction, which the other constructor allows for by checking the pointer
    // before it counts a reference.
    if (type == DescribeDevice::Type::UnknownType)
        return nullptr;
    return new DescribeDeviceList::FilterByType(type);
}

} // namespace

// The filter is built first and handed to the other constructor, so the reference is taken in a
// single place whichever way the view is made.
DeviceDescribeView::DeviceDescribeView(DescribeDevice::Type type, MainWindow* owner)
    : DeviceDescribeView(typeFilter(type), owner)
{
}

DeviceDescribeView::DeviceDescribeView(AbstractFilterDescibeList* filter, MainWindow* owner)
    : AbstractDescribeView(new DeviceDescribeModel(filter), owner), m_filter(filter)
{
    // The view's reference is released in the destructor. A filter just made has a count of 0 and
    // so would have no holder on the view's side without this.
    if (m_filter)
        m_filter->AddRef();
    QTableView* table = tableView();
    // Returns the new delegate, so that further properties can follow in the same statement. The
    // view is its parent because the table does not delete a column's delegate.
    auto custom = [this, table](int column, const char* name, const QVariant& value) {
        auto* delegate = new CustomEditItemDelegate(this);
        delegate->setProperty(name, value);
        table->setItemDelegateForColumn(column, delegate);
        return delegate;
    };
    custom(1, "maxLength", DescribeDevice::lenName());
    auto* library = new DeviceLibraryItemDelegate(this);
    library->setProperty("maxLength", DescribeDevice::lenNameDevice());
    table->setItemDelegateForColumn(3, library);
    table->setItemDelegateForColumn(4, new DeviceTypeItemDelegate(this));
    table->setItemDelegateForColumn(5, new AccessLevelItemDelegate(this));
    table->setItemDelegateForColumn(6, new PermissionItemDelegate(this));
    custom(8, "minimum", 1)->setProperty("maximum", 99);
    // The names are those of QSpinBox properties, where the special text stands for the minimum: 0
    // reads "Off", while 30 reads "30 sec.".
    CustomEditItemDelegate* delay = custom(10, "minimum", 0);
    delay->setProperty("maximum", 999999);
    delay->setProperty("specialValueText", tr("Off"));
    delay->setProperty("suffix", tr(" sec."));
    table->setItemDelegateForColumn(11, new ReceiverItemDelegate(this));
    auto options = [this, table](int column, int maxLength) {
        auto* delegate = new OptionsDelegate(this);
        delegate->setProperty("maxLength", maxLength);
        table->setItemDelegateForColumn(column, delegate);
    };
    options(12, DescribeDevice::lenGlobalOptions());
    options(13, DescribeDevice::lenLocalOptions());
    // This moves the column on the screen only. Its logical number stays 4, so the delegates set
    // above and the model are not affected. The stored layout, loaded next, may place it
    // elsewhere.
    filterHeader()->moveSection(filterHeader()->visualIndex(4), 1);
    restoreSettings("DeviceDescribeView");
}

DeviceDescribeView::~DeviceDescribeView()
{
    // The settings are written while the header still exists, and the view's reference to the
    // filter is given back afterwards.
    saveSettings("DeviceDescribeView");
    if (m_filter)
        m_filter->Release();
}

StationDescribeView::StationDescribeView(MainWindow* owner) : AbstractDescribeView(new StationDescribeModel, owner)
{
    auto custom = [this](int column, const char* name, const QVariant& value) {
        auto* delegate = new CustomEditItemDelegate(this);
        delegate->setProperty(name, value);
        tableView()->setItemDelegateForColumn(column, delegate);
        return delegate;
    };
    custom(1, "maxLength", DescribeStation::lenName());
    tableView()->setItemDelegateForColumn(3, new IpAddressItemDelegate(this));
    // The limits are those of a port-sized number: custom() sets the lower one, and the upper one
    // is added to the delegate it returns.
    custom(4, "minimum", 1)->setProperty("maximum", 65535);
    tableView()->setItemDelegateForColumn(6, new StationTypeItemDelegate(this));
    tableView()->setItemDelegateForColumn(7, new AccessLevelItemDelegate(this));
    tableView()->setItemDelegateForColumn(8, new UserGroupItemDelegate(this));
    auto* options = new OptionsDelegate(this);
    options->setProperty("maxLength", DescribeStation::lenOptions());
    tableView()->setItemDelegateForColumn(10, options);
    custom(11, "maxLength", DescribeStation::lenNote());
    filterHeader()->moveSection(filterHeader()->visualIndex(6), 1);
    restoreSettings("StationDescribeView");
    // This must follow restoreSettings(): the stored header state includes which columns are
    // hidden and would undo it. The column appears on station 1 only.
    tableView()->setColumnHidden(2, !GID_Station(1).isSelf());

    QAction* create = addCreateAction(":/Resources/computer_add.png", tr("Create station"));
    m_remote = new QAction(QIcon(QStringLiteral(":/Resources/rdp-icon.png")), tr("Connect to remote desktop"), this);
    connect(create, &QAction::triggered, this, &StationDescribeView::actionCreateStation);
    connect(m_remote, &QAction::triggered, this, &StationDescribeView::actionConnectToRemoteDesktop);
    // Behind the create action, before the separator that follows it.
    toolBar()->insertAction(toolBar()->actions().value(1), m_remote);
    // Stations are created on station 1 alone; isDeletable() applies the same condition to
    // removing them. updateUI() does not touch this action, so the state lasts.
    create->setEnabled(GID_Station(1).isSelf());
    // The call in the base constructor could not reach this class's version, so the remote desktop
    // action gets its first state here.
    updateUI();
}

StationDescribeView::~StationDescribeView() { saveSettings("StationDescribeView"); }

// The base version is not called, because it would put a separator between the create action and
// the remote desktop entry.
void StationDescribeView::fillContextMenu(QMenu* menu)
{
    menu->addAction(createAction());
    menu->addAction(m_remote);
    menu->addSeparator();
}

void StationDescribeView::updateUI()
{
    AbstractDescribeView::updateUI();
    // Signals can lead here while the constructor is still at work, before the action has been
    // made.
    if (!m_remote)
        return;
    // The state follows the current cell, not the selection. This station itself is excluded, as
    // is the case of no current record.
    const DescribeStation station(currentIndex().data(AbstractDescribeModel::DescribeRole).value<Describe>());
    m_remote->setEnabled(!station.isNull() && !station.gid().isSelf());
}

void StationDescribeView::actionCreateStation()
{
    CreateStationDialog dialog(this);
    win::execDialog(&dialog);
}

void StationDescribeView::actionConnectToRemoteDesktop()
{
    // The record is read again when the action is triggered, and without a current one nothing is
    // started.
    const DescribeStation station(currentIndex().data(AbstractDescribeModel::DescribeRole).value<Describe>());
    if (station.isNull())
        return;
    MainWindow::startRemoteDesktop(station.ipAddress(), this);
}

ConnectionDescribeView::ConnectionDescribeView(const GID_List& list, MainWindow* owner)
    : AbstractDescribeView(new ConnectionDescribeModel(list), owner)
{
    // The limits are handed over as named properties, so one delegate class serves both the text
    // columns and the port.
    auto custom = [this](int column, const char* name, const QVariant& value) {
        auto* delegate = new CustomEditItemDelegate(this);
        delegate->setProperty(name, value);
        tableView()->setItemDelegateForColumn(column, delegate);
        return delegate;
    };
    custom(1, "maxLength", DescribeConnection::lenName());
    tableView()->setItemDelegateForColumn(3, new ConnectionTypeItemDelegate(this));
    tableView()->setItemDelegateForColumn(4, new IpAddressItemDelegate(this));
    // The upper limit matters to the model, which narrows the entered port to 16 bits: 65535 still
    // fits, whereas 65536 would become 0.
    custom(5, "minimum", 1)->setProperty("maximum", 65535);
    custom(11, "maxLength", DescribeConnection::lenLastError());
    filterHeader()->moveSection(filterHeader()->visualIndex(3), 1);
    restoreSettings("ConnectionDescribeView");
    connect(addCreateAction(":/Resources/plug-plus.png", tr("Create connect")), &QAction::triggered, this, &ConnectionDescribeView::actionCreateConnect);
}

ConnectionDescribeView::~ConnectionDescribeView() { saveSettings("ConnectionDescribeView"); }

void ConnectionDescribeView::actionCreateConnect()
{
    CreateConnectDialog dialog(this);
    win::execDialog(&dialog);
}

ParameterDescribeView::ParameterDescribeView(const GID_Folder& folder,
                                             AbstractFilterDescibeList* filter, MainWindow* owner)
    : AbstractDescribeView(new ParameterDescribeModel(folder, filter), owner), m_folder(folder), m_filter(filter)
{
    // The filter may arrive with a count of 0, as from archiveFilter(). This reference is matched
    // by the Release() in the destructor, which the derived views share.
    if (m_filter)
        m_filter->AddRef();
    QTableView* table = tableView();
    auto custom = [this, table](int column, const char* name, const QVariant& value) {
        auto* delegate = new CustomEditItemDelegate(this);
        delegate->setProperty(name, value);
        table->setItemDelegateForColumn(column, delegate);
        return delegate;
    };
    custom(1, "maxLength", DescribeParameter::lenName());
    custom(ParameterDescribeModel::ColumnShortName, "maxLength", DescribeParameter::lenShortName());
    custom(ParameterDescribeModel::ColumnUnits, "maxLength", DescribeParameter::lenUnits());
    // The limits come from the analog property itself, so the editor admits the same range of
    // digits as the record's type defines.
    custom(ParameterDescribeModel::ColumnPrecision, "minimum", PropertyAnalogParameter::minPrecision())
        ->setProperty("maximum", PropertyAnalogParameter::maxPrecision());
    for (int column : {ParameterDescribeModel::ColumnViewportMin, ParameterDescribeModel::ColumnViewportMax,
                       ParameterDescribeModel::ColumnBorderLL, ParameterDescribeModel::ColumnBorderL,
                       ParameterDescribeModel::ColumnBorderH, ParameterDescribeModel::ColumnBorderHH})
        table->setItemDelegateForColumn(column, new DoublePrecisionItemDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnType, new ParameterTypeItemDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnFolder, new FolderItemDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnOutflow, new OutflowItemDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnArchive, new ArchiveItemDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnSource, new SourceItemDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnBordersAlgorithm, new TypeBorderAlgorithmDelegate(this));
    table->setItemDelegateForColumn(ParameterDescribeModel::ColumnConversion,
                                    new ConversionLogicParameterItemDelegate(this));

    // The short name follows the name.
    filterHeader()->moveSection(filterHeader()->visualIndex(ParameterDescribeModel::ColumnShortName), 2);
    restoreSettings("ParameterDescribeView");
    // These two follow the loading of the layout, so the stored state cannot win: the hardware
    // address is shown and the online column starts hidden until the mode is switched on.
    table->setColumnHidden(ParameterDescribeModel::ColumnHwAddress, false);
    table->setColumnHidden(ParameterDescribeModel::ColumnOnline, true);
    // Values arrive one by one after the mode is switched on: the column grows to the widest one
    // shown, once per turn of the event loop however many arrive.
    connect(model(), &QAbstractItemModel::dataChanged, this, [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
        // A change matters if its column range includes the online column, even when it covers
        // several. The pending flag merges a burst: 500 values arriving in one turn lead to a
        // single fitting. With the view as context, the delayed call is dropped if the view is
        // destroyed before.
        if (m_fitPending || topLeft.column() > ParameterDescribeModel::ColumnOnline ||
            bottomRight.column() < ParameterDescribeModel::ColumnOnline)
            return;
        m_fitPending = true;
        QTimer::singleShot(0, this, [this] {
            m_fitPending = false;
            fitOnlineColumn();
        });
    });

    // The separator goes to the head first and the rest is inserted before it, which gives Create,
    // online mode, separator, Copy. Passing a place to addCreateAction() stops it from adding a
    // second separator.
    QAction* first = toolBar()->actions().value(0);
    QAction* separator = toolBar()->insertSeparator(first);
    QAction* online = owner ? owner->action("actionOnlineMode") : nullptr;
    if (online) {
        toolBar()->insertAction(separator, online);
        connect(online, &QAction::triggered, this, &ParameterDescribeView::actionOnlineMode);
        // A view opened while the mode is already on gets no triggered signal for it, so the
        // present state is applied once by hand.
        actionOnlineMode(online->isChecked());
    }
    connect(addCreateAction(":/Resources/connect_creating.png", tr("Create parameter"), online ? online : separator),
            &QAction::triggered, this, &ParameterDescribeView::actionCreateParameter);
    // updateUI() takes this pointer as the sign that the reserve actions exist. Both are made
    // before the call at the end of the constructor, which sets their first state.
    m_toReserve = new QAction(tr("Transfer to reserve"), this);
    m_fromReserve = new QAction(tr("Return from reserve"), this);
    connect(m_toReserve, &QAction::triggered, this, &ParameterDescribeView::actionTransferToReserve);
    connect(m_fromReserve, &QAction::triggered, this, &ParameterDescribeView::actionReturnFromReserve);
    m_dictionary = new QAction(tr("Save dictionary with frequency to file..."), this);
    connect(m_dictionary, &QAction::triggered, this, [this] { saveDictionary(ParameterDescribeModel::ColumnUnits); });
    auto* unitsMenu = new QMenu;
    unitsMenu->addAction(m_dictionary);
    filterHeader()->setSectionContextMenu(ParameterDescribeModel::ColumnUnits, unitsMenu);
    updateUI();
}

// Counts how often each text occurs in a column and writes the result as a text file. False means
// that there is no model, that the user cancelled the file dialog, or that the file could not be
// written; declining to open the file afterwards still gives true.
bool ParameterDescribeView::saveDictionary(int column)
{
    if (!model())
        return false;
    const QString path = win::saveFileName(this, tr("Save dictionary to file"), QString(), tr("Text file (*.txt)"));
    if (path.isEmpty())
        return false;
    const QString empty = QStringLiteral("<empty>");
    QMap<QString, int> counts;
    // The loop reads the model and not the proxies, so rows hidden by a filter are counted as
    // well.
    for (int row = 0; row < model()->rowCount(); ++row) {
        const QString text = model()->index(row, column).data().toString();
        // A text met for the first time starts at 0 and becomes 1. Texts "V", "A", "V" and an
        // empty one give A 1, V 2 and "<empty>" 1.
        ++counts[text.isEmpty() ? empty : text];
    }
    // For the units the key is padded to the longest permitted unit, so the numbers stand in one
    // column. Padding does not cut a longer key, such as a translated heading.
    const int width = column == ParameterDescribeModel::ColumnUnits ? DescribeParameter::lenUnits() : 0;
    auto line = [width](const QString& key, const QString& value) {
        return key.leftJustified(width, QLatin1Char(' ')) + value + QLatin1Char('\n');
    };
    QString text = line(model()->headerData(column, Qt::Horizontal).toString(), tr("Frequency"));
    // Empty values are written first, whatever their place in the order of the keys. The loop then
    // skips them, so they appear once; the others follow in the map's ascending order.
    if (counts.contains(empty))
        text += line(empty, QString::number(counts.value(empty)));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.key() != empty)
            text += line(it.key(), QString::number(it.value()));
    // The size is passed along with the pointer, so it is the number of UTF-8 bytes that counts,
    // not that of characters. Letters outside ASCII take more than one.
    const QByteArray bytes = text.toUtf8();
    win::ReplaceStep failed = win::ReplaceStep::None;
    if (!win::replaceFile(path.toStdString(), std::string_view(bytes.constData(), std::size_t(bytes.size())), {}, &failed)) {
        win::messageBoxOver(this, tr("Can't write the file <b>%1</b>.").arg(path.toHtmlEscaped()), tr("Error"),
                            MB_OK | MB_ICONERROR);
        return false;
    }
    const QString name = QFileInfo(path).fileName();
    if (win::messageBoxOver(this, tr("Open file <b>%1</b> in text editor").arg(name.toHtmlEscaped()),
                            tr("Confirm open file"), MB_YESNO | MB_ICONQUESTION) == IDYES)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    return true;
}

ParameterDescribeView::~ParameterDescribeView()
{
    // Views derived from this one add no storing of their own, so they share this layout and these
    // filters with the ordinary parameter table.
    saveSettings("ParameterDescribeView");
    if (m_filter)
        m_filter->Release();
}

void ParameterDescribeView::fillContextMenu(QMenu* menu)
{
    // The base version puts the create action and a separator at the top. The "Send to" entry
    // below is missing if no device can take the parameters.
    AbstractDescribeView::fillContextMenu(menu);
    if (QAction* online = ownerWindow() ? ownerWindow()->action("actionOnlineMode") : nullptr)
        menu->addAction(online);
    fillSendToMenu(menu);
    menu->addSeparator();
    menu->addAction(m_toReserve);
    menu->addAction(m_fromReserve);
    menu->addSeparator();
}

// Adds a submenu with the devices that accept a jump and returns it, or returns null and leaves
// the menu untouched. The devices are looked up anew whenever the menu opens.
QMenu* ParameterDescribeView::fillSendToMenu(QMenu* menu)
{
    DeviceContextJump found;
    if (found.devices().empty())
        return nullptr;
    // Name, icon and identifier are copied out of the found devices, so that the entries can be
    // sorted and the menu built from plain values.
    struct Entry {
        QString name;
        QIcon icon;
        GID_Device gid;
    };
    std::vector<Entry> entries;
    for (const auto& device : found.devices()) {
        const DescribeDevice record = device.describe();
        // A device whose record cannot be had is left out. That is why the list is tested again
        // below: devices may have been found, yet none of them with a record, and an empty submenu
        // would be of no use.
        if (record.isNull())
            continue;
        entries.push_back({record.name(), NodeModelDescribe::imageDescribe(record, false), record.gid()});
    }
    if (entries.empty())
        return nullptr;
    // Devices with equal names keep the order in which they were found.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    QMenu* sendTo = menu->addMenu(tr("Send to"));
    for (const Entry& entry : entries) {
        QAction* action = sendTo->addAction(entry.icon, entry.name);
        // The action carries the identifier alone; sendTo() looks the device up again at the
        // click.
        action->setData(entry.gid.toVariant());
        action->setStatusTip(tr("Send to") + QStringLiteral(" <%1>").arg(entry.name));
        connect(action, &QAction::triggered, this, &ParameterDescribeView::actionSendTo);
        connect(action, &QAction::hovered, this, &ParameterDescribeView::hoverSendTo);
    }
    return sendTo;
}

ContextJump ParameterDescribeView::contextJump() const
{
    ContextJump request;
    const QString title = parentWidget() ? parentWidget()->windowTitle() : windowTitle();
    // The title is sent as Windows-1251 bytes, so a character that this code page lacks does not
    // arrive as written.
    const QByteArray bytes = TextCodecWindows1251::instance()->fromUnicode(title);
    request.text = CString(bytes.constData(), bytes.size());
    // The selection is listed by cell, so a parameter with three selected cells comes up three
    // times. The identifiers already taken keep it to one entry; rows that hold something other
    // than a parameter are passed over.
    QList<GID_Par> seen;
    for (const QModelIndex& cell : tableView()->selectionModel()->selectedIndexes()) {
        auto* node = cell.data(AbstractDescribeModel::NodeRole).value<NodeModelDescribe*>();
        if (!node || !node->describe().isDescribeParameter())
            continue;
        const DescribeParameter parameter(node->describe());
        if (seen.contains(parameter.gid()))
            continue;
        seen << parameter.gid();
        request.parameters << parameter;
    }
    // Five minutes in 100-ns ticks, complemented: the receivers read it as "the last five minutes".
    constexpr std::int64_t kFiveMinutes = 5LL * 60 * 10'000'000;
    // Five minutes are 3000000000 ticks, and their complement is -3000000001. The end, -1, is the
    // complement of 0, so by the same reading the range reaches up to the present.
    request.range.m_Begin.m_Ticks = ~kFiveMinutes;
    request.range.m_End.m_Ticks = -1;
    return request;
}

// Builds the request once from the selection and passes it to the devices found for the
// identifier. The result counts those that had a receiver; 0 means that nothing was sent.
int ParameterDescribeView::sendTo(const GID_Device& gid)
{
    ContextJump request = contextJump();
    DeviceContextJumpByGID target(gid);
    int reached = 0;
    for (const auto& device : target.devices()) {
        if (!device.jumper)
            continue;
        device.jumper->jump(request);
        ++reached;
    }
    return reached;
}

void ParameterDescribeView::actionSendTo()
{
    // The entries of the submenu share this slot, and sender() tells which one was chosen. A
    // direct call has no sender and does nothing.
    auto* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    sendTo(action->data().value<GID_Device>());
    // The hint shown by hoverSendTo() would otherwise stay in the status bar for the rest of its 7
    // seconds.
    if (ownerWindow())
        ownerWindow()->statusBar()->clearMessage();
}

void ParameterDescribeView::hoverSendTo()
{
    auto* action = qobject_cast<QAction*>(sender());
    // The time limit of 7000 ms clears the hint even if the menu is closed without a choice.
    if (action && ownerWindow())
        ownerWindow()->statusBar()->showMessage(action->statusTip(), 7000);
}

// The selection can hold records of other kinds, which are dropped here, so the result may be
// empty although rows are selected.
QList<DescribeParameter> ParameterDescribeView::selectedParameters() const
{
    QList<DescribeParameter> out;
    for (const Describe& record : selectedDescribes())
        if (record.isDescribeParameter())
            out << DescribeParameter(record);
    return out;
}

void ParameterDescribeView::updateUI()
{
    AbstractDescribeView::updateUI();
    // The base part runs in any case; the rest has to wait until the constructor has made the
    // reserve actions.
    if (!m_toReserve)
        return;
    const QString& sign = SpareDescribeParameterList::signSpareParameter();
    bool outside = false;
    bool inside = false;
    // The sign at the start of the name decides, not the spare flag. In a mixed selection both
    // actions are enabled; each handles the whole selection and skips records in which it finds
    // nothing to change.
    for (const DescribeParameter& p : selectedParameters()) {
        if (p.name().startsWith(sign))
            inside = true;
        else
            outside = true;
    }
    m_toReserve->setEnabled(outside);
    m_fromReserve->setEnabled(inside);
}

void ParameterDescribeView::actionTransferToReserve()
{
    const QString& sign = SpareDescribeParameterList::signSpareParameter();
    changeReserve(tr("Do you want put %1 into reserve?"), tr("Transfer to reserve"), tr("Transferring to reserve..."),
                  [&sign](DescribeParameter& p) {
                      // Each mark is tested on its own, so a record that carries only some of them
                      // is completed without getting the sign twice. Work is switched off only if
                      // something changed, and the result tells changeReserve() whether the record
                      // must be stored.
                      bool changed = false;
                      if (!p.isSpare()) {
                          p.setSpare(true);
                          changed = true;
                      }
                      if (!p.name().startsWith(sign)) {
                          p.setName(sign + p.name());
                          changed = true;
                      }
                      if (!p.shortName().startsWith(sign)) {
                          p.setShortName(sign + p.shortName());
                          changed = true;
                      }
                      if (!p.gidSource().isEmpty()) {
                          p.disconnectFromSource();
                          changed = true;
                      }
                      if (changed)
                          p.setEnableWork(false);
                      return changed;
                  });
}

void ParameterDescribeView::actionReturnFromReserve()
{
    const QString& sign = SpareDescribeParameterList::signSpareParameter();
    changeReserve(tr("Do you want return %1 from reserve?"), tr("Return from reserve"), tr("Returning from reserve..."),
                  [&sign](DescribeParameter& p) {
                      // Takes back the flag and the signs, then switches work on if something
                      // changed. The link to the source that the transfer cut is not restored
                      // here; it has to be set anew.
                      bool changed = false;
                      if (p.isSpare()) {
                          p.setSpare(false);
                          changed = true;
                      }
                      if (p.name().startsWith(sign)) {
                          p.setName(QString(p.name()).remove(sign));
                          changed = true;
                      }
                      if (p.shortName().startsWith(sign)) {
                          p.setShortName(QString(p.shortName()).remove(sign));
                          changed = true;
                      }
                      if (changed)
                          p.setEnableWork(true);
                      return changed;
                  });
}

// The common course of both reserve actions: ask, then apply the given change to the selected
// parameters with a progress display. The question must contain "%1" for the number of parameters.
// The change runs before this method returns, so the callers' lambdas may hold references to local
// values.
void ParameterDescribeView::changeReserve(const QString& question, const QString& title, const QString& progressText,
                                          const std::function<bool(DescribeParameter&)>& change)
{
    const QList<DescribeParameter> list = selectedParameters();
    if (list.isEmpty() || !model())
        return;
    if (win::messageBoxOver(this, question.arg(tr("%n parameter(s)", nullptr, list.size())), title,
                            MB_YESNO | MB_ICONQUESTION) != IDYES)
        return;
    RecordProgress progress(progressText, QStringLiteral("%v / %m"), list.size());
    // The loop works on a copy of the list's entry, which the change may alter. If the user stops
    // the progress, the records already stored keep their new state, as nothing is rolled back.
    for (DescribeParameter p : list) {
        if (!progress.next(NodeModelDescribe::nameDescribe(p)))
            break;
        // Records that the change left alone are not stored again, though they still count as done
        // in the progress.
        if (change(p))
            model()->updateDescribe(p);
        progress.done();
    }
}

void ParameterDescribeView::actionCreateParameter()
{
    if (!qobject_cast<ParameterDescribeModel*>(model()))
        return;
    // The folder of the view is passed on to the dialog; the views by archive and by unknown
    // folder pass an empty one.
    CreateParameterDialog dialog(QString(), m_folder, 15, this);
    win::execDialog(&dialog);
}

// Switches the model's mode and the column's visibility together. The width starts at 150 and can
// grow from there; it is set again at each switching on, so an earlier wide value does not last.
void ParameterDescribeView::actionOnlineMode(bool checked)
{
    if (auto* parameters = qobject_cast<ParameterDescribeModel*>(model()))
        parameters->setOnlineMode(checked);
    tableView()->setColumnHidden(ParameterDescribeModel::ColumnOnline, !checked);
    if (checked) {
        tableView()->setColumnWidth(ParameterDescribeModel::ColumnOnline, 150);
        fitOnlineColumn();
    }
}

// The column is only ever widened here. Narrowing it as well would make it jump to and fro while
// values of changing length arrive.
void ParameterDescribeView::fitOnlineColumn()
{
    QTableView* table = tableView();
    if (table->isColumnHidden(ParameterDescribeModel::ColumnOnline))
        return;
    // QTableView hides the base class's public sizing of a column.
    const int needed = static_cast<QAbstractItemView*>(table)->sizeHintForColumn(ParameterDescribeModel::ColumnOnline);
    if (needed > table->columnWidth(ParameterDescribeModel::ColumnOnline))
        table->setColumnWidth(ParameterDescribeModel::ColumnOnline, needed);
}

namespace {

// A new filter of the view's own (count 0): the view's reference makes it live.
AbstractFilterDescibeList* archiveFilter(const GID_Archive& archive)
{
    return new DescribeParameterList::FilterByArchive(archive);
}

} // namespace

ArchiveParameterDescribeView::ArchiveParameterDescribeView(const GID_Archive& archive,
                                                           MainWindow* owner)
    : ParameterDescribeView(GID_Folder(), archiveFilter(archive), owner), m_archive(archive)
{
    m_attach = new QAction(QIcon(QStringLiteral(":/Resources/to_database.png")), tr("Attach to archive"), this);
    connect(m_attach, &QAction::triggered, this, &ArchiveParameterDescribeView::attachToArchive);
}

// Replaces the parameter view's menu instead of extending it, so creating a parameter and the
// reserve actions are not offered here. The attach action takes their place at the top.
void ArchiveParameterDescribeView::fillContextMenu(QMenu* menu)
{
    menu->addAction(m_attach);
    menu->addSeparator();
    if (QAction* online = ownerWindow() ? ownerWindow()->action("actionOnlineMode") : nullptr)
        menu->addAction(online);
    fillSendToMenu(menu);
    menu->addSeparator();
}

// Lets the user choose parameters with the plug-in's dialog and assigns them to this view's
// archive one by one.
void ArchiveParameterDescribeView::attachToArchive()
{
    ManagerParameterInterface* picker = ManagerParameterPlugin::load();
    if (!picker) {
        win::messageBoxOver(this, tr("Can't create manager parameter"), tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    const QList<DescribeParameter> chosen =
        picker->selectParameters(15, new DescribeParameterList::FilterByOwner(GID_Station::gidThisStation()), this);
    for (DescribeParameter parameter : chosen) {
        // A parameter already in this archive is skipped, which saves a needless update and a
        // possible refusal.
        if (parameter.isNull() || parameter.gidArchive().toUINT() == m_archive.toUINT())
            continue;
        parameter.setGidArchive(m_archive);
        QString reason;
        // A refusal is reported and the loop goes on, so the other chosen parameters are still
        // attached. If no reason was given, a general sentence is shown; a given one is escaped
        // for the rich text of the box.
        if (!parameter.update(&reason))
            win::messageBoxOver(this, reason.isEmpty() ? tr("The change was refused.") : reason.toHtmlEscaped(),
                                tr("Error"), MB_OK | MB_ICONERROR);
    }
}

ParameterDescribeWithUnknowFolderView::ParameterDescribeWithUnknowFolderView(MainWindow* owner)
    : ParameterDescribeView(GID_Folder(), new DescribeParameterList::FilterByFolderUnknown, owner)
{
    // The base constructor has already made the action. Updates of the view do not change its
    // state, so it stays disabled.
    createAction()->setEnabled(false);
}

ArchiveDescribeView::ArchiveDescribeView(MainWindow* owner)
    : AbstractDescribeView(new ArchiveDescribeModel, owner)
{
    auto* names = new CustomEditItemDelegate(this);
    names->setProperty("maxLength", DescribeArchive::lenName());
    tableView()->setItemDelegateForColumn(1, names);
    // The number editors accept 1 as the smallest value, so 0 cannot be entered. The suffix is
    // part of the display: 5 reads "5 event(s)".
    auto* events = new CustomEditItemDelegate(this);
    events->setProperty("minimum", 1);
    events->setProperty("maximum", 99999);
    events->setProperty("suffix", tr(" event(s)"));
    tableView()->setItemDelegateForColumn(3, events);
    auto* days = new CustomEditItemDelegate(this);
    days->setProperty("minimum", 1);
    days->setProperty("maximum", 999999);
    days->setProperty("suffix", tr(" day(s)"));
    tableView()->setItemDelegateForColumn(4, days);
    // Set before the stored layout is loaded, like the other defaults, so that the layout has the
    // last word.
    filterHeader()->setStretchLastSection(false);
    restoreSettings("ArchiveDescribeView");

    connect(addCreateAction(":/Resources/database_add.png", tr("Create archive")), &QAction::triggered, this,
            &ArchiveDescribeView::actionCreateArchive);
}

ArchiveDescribeView::~ArchiveDescribeView() { saveSettings("ArchiveDescribeView"); }

void ArchiveDescribeView::actionCreateArchive()
{
    CreateArchiveDialog dialog(this);
    win::execDialog(&dialog);
}

UserGroupDescribeView::UserGroupDescribeView(MainWindow* owner)
    : AbstractDescribeView(new UserGroupDescribeModel, owner)
{
    auto* names = new CustomEditItemDelegate(this);
    names->setProperty("maxLength", DescribeUserGroup::lenName());
    tableView()->setItemDelegateForColumn(1, names);
    restoreSettings("UserGroupDescribeView");
    // Hidden after the loading of the settings, so that a stored layout cannot bring the column
    // back.
    tableView()->setColumnHidden(2, true);
}

UserGroupDescribeView::~UserGroupDescribeView() { saveSettings("UserGroupDescribeView"); }

AlgorithmDescribeView::AlgorithmDescribeView(MainWindow* owner)
    : AbstractDescribeView(new AlgorithmDescribeModel, owner)
{
    // The limits here are all text lengths, so the helper takes the number alone, without a
    // property name.
    auto custom = [this](int column, int maxLength) {
        auto* delegate = new CustomEditItemDelegate(this);
        delegate->setProperty("maxLength", maxLength);
        tableView()->setItemDelegateForColumn(column, delegate);
    };
    custom(1, DescribeAlgorithm::lenName());
    tableView()->setItemDelegateForColumn(3, new ScriptFileDelegate(this));
    tableView()->setItemDelegateForColumn(4, new ReceiverItemDelegate(this));
    auto* options = new OptionsDelegate(this);
    options->setProperty("maxLength", DescribeAlgorithm::lenOptions());
    tableView()->setItemDelegateForColumn(5, options);
    custom(6, DescribeAlgorithm::lenNote());
    // The header's defaults come before restoreSettings(), so a layout stored earlier takes
    // precedence over them.
    filterHeader()->setStretchLastSection(true);
    restoreSettings("AlgorithmDescribeView");

    connect(addCreateAction(":/Resources/brick_add.png", tr("Create algorithm")), &QAction::triggered, this,
            &AlgorithmDescribeView::actionCreateAlgorithm);
}

AlgorithmDescribeView::~AlgorithmDescribeView() { saveSettings("AlgorithmDescribeView"); }

void AlgorithmDescribeView::actionCreateAlgorithm()
{
    CreateAlgorithmDialog dialog(this);
    win::execDialog(&dialog);
}

ComplexDescribeView::ComplexDescribeView(const DescribeDevice& device, MainWindow* owner)
    : AbstractDescribeView(new ComplexDescribeModel(device), owner), m_device(device)
{
    installDiagnosticDelegates<DescribeComplex>(this);
    restoreSettings("ComplexDescribeView");
    // The cast needs no check, because this constructor made the model itself. The model's
    // configuration supplies the word for a complex, so the create action is named after the
    // device at hand.
    auto* complexes = static_cast<ComplexDescribeModel*>(model());
    connect(addCreateAction(":/Resources/complex_add.png", tr("Create '%1'").arg(complexes->config().complexAlias())),
            &QAction::triggered, this, &ComplexDescribeView::actionCreate);
}

ComplexDescribeView::~ComplexDescribeView() { saveSettings("ComplexDescribeView"); }

void ComplexDescribeView::actionCreate()
{
    // The device kept by the view becomes the parent of what is created; the view does not use the
    // dialog's result.
    CreateComplexDialog dialog(m_device, this);
    win::execDialog(&dialog);
}

ModuleDescribeView::ModuleDescribeView(const DescribeComplex& complex, MainWindow* owner)
    : AbstractDescribeView(new ModuleDescribeModel(complex), owner), m_complex(complex)
{
    installDiagnosticDelegates<DescribeModule>(this);
    restoreSettings("ModuleDescribeView");
    // As with the complexes, the type of the model is known here, and the action takes its name
    // from the configuration.
    auto* modules = static_cast<ModuleDescribeModel*>(model());
    connect(addCreateAction(":/Resources/module_add.png", tr("Create '%1'").arg(modules->config().moduleAlias())),
            &QAction::triggered, this, &ModuleDescribeView::actionCreate);
}

ModuleDescribeView::~ModuleDescribeView() { saveSettings("ModuleDescribeView"); }

void ModuleDescribeView::actionCreate()
{
    // The new module is created under the complex that this view was opened for.
    CreateModuleDialog dialog(m_complex, this);
    win::execDialog(&dialog);
}

InputDescribeView::InputDescribeView(const DescribeModule& module, MainWindow* owner)
    : AbstractDescribeView(new InputDescribeModel(module), owner), m_module(module)
{
    QTableView* table = tableView();
    auto custom = [this, table](int column, const char* name, const QVariant& value) {
        auto* delegate = new CustomEditItemDelegate(this);
        delegate->setProperty(name, value);
        table->setItemDelegateForColumn(column, delegate);
        return delegate;
    };
    custom(1, "maxLength", DescribeInput::lenName());
    custom(InputDescribeModel::ColumnAddress, "maxLength", DescribeInput::lenExtAddress());
    // This must come before the type delegate, which takes m_types, and before the access column
    // is shown or hidden by m_writeAvailable. Called later, it would leave both with the initial
    // values.
    readDriverConfiguration();
    auto* types = new DataTypeItemDelegate(this);
    types->setTypeList(m_types);
    table->setItemDelegateForColumn(InputDescribeModel::ColumnDataType, types);
    table->setItemDelegateForColumn(InputDescribeModel::ColumnAccess, new DataAccessItemDelegate(this));
    // The special text stands for the minimum, so a deadband of 0 is shown as switched off; the
    // arrows of the editor move by 0.01.
    CustomEditItemDelegate* deadband = custom(InputDescribeModel::ColumnDeadband, "minimum", 0.0);
    deadband->setProperty("maximum", 999999.0);
    deadband->setProperty("singleStep", 0.01);
    deadband->setProperty("specialValueText", QStringLiteral("отключено"));
    // Prefix and suffix frame the number in the editor, while 0, being the minimum, is replaced by
    // the special text.
    CustomEditItemDelegate* period = custom(InputDescribeModel::ColumnPeriod, "minimum", 0);
    period->setProperty("maximum", 99999);
    period->setProperty("prefix", QStringLiteral("через "));
    period->setProperty("suffix", QStringLiteral(" сек."));
    period->setProperty("specialValueText", QStringLiteral("отключено"));
    auto* receiver = new ReceiverItemDelegate(this);
    receiver->setFilterParameter(new DescribeParameterList::FilterByOwner(GID_Station::gidThisStation()));
    table->setItemDelegateForColumn(InputDescribeModel::ColumnReceiver, receiver);
    custom(InputDescribeModel::ColumnOptions, "maxLength", DescribeInput::lenOptions());
    restoreSettings("InputDescribeView");
    // Both columns are set after the stored layout: online values depend on the mode, and access
    // depends on what the driver of this module can do, which may differ from the module shown
    // last.
    table->setColumnHidden(InputDescribeModel::ColumnOnline, true);
    table->setColumnHidden(InputDescribeModel::ColumnAccess, !m_writeAvailable);

    QAction* first = toolBar()->actions().value(0);
    QAction* separator = toolBar()->insertSeparator(first);
    // The action is kept for the context menu, and it may be null without a main window. The
    // create action then goes before the separator instead.
    m_online = owner ? owner->action("actionOnlineMode") : nullptr;
    if (m_online)
        toolBar()->insertAction(separator, m_online);
    auto* inputs = static_cast<InputDescribeModel*>(model());
    connect(addCreateAction(":/Resources/input_add.png", tr("Create '%1'").arg(inputs->config().inputAlias()),
                            m_online ? m_online : separator),
            &QAction::triggered, this, &InputDescribeView::actionCreate);
    // The column starts hidden; if the mode is already on when the view opens, this call shows it,
    // as no signal will come for that.
    if (m_online) {
        connect(m_online, &QAction::triggered, this, &InputDescribeView::actionOnlineMode);
        actionOnlineMode(m_online->isChecked());
    }
}

InputDescribeView::~InputDescribeView() { saveSettings("InputDescribeView"); }

// Reads from the driver's manifest which data types an input may have and whether it can be
// written. Without a manifest, or with one that is invalid or has no input section, the members
// keep their initial values and no message appears.
void InputDescribeView::readDriverConfiguration()
{
    const QString path = ConfigIoDriver::manifestPathOfModule(m_module);
    if (path.isEmpty())
        return;
    ConfigIoDriver config;
    config.open(path);
    // The pointer refers into the configuration object, so it is used only while that object
    // exists, that is, within this method.
    const libconfig::Setting* input = config.isValidManifest() ? config.input() : nullptr;
    if (!input)
        return;
    // Names the setting being read, so that the message after an exception can point to it; it has
    // to be moved on before the next setting is touched.
    const char* current = "input.types_available";
    // A manifest is outside input: a setting of another type than the driver's own is shown,
    // never thrown on to the event loop.
    try {
        // The values are gathered in local variables and taken over once both settings have been
        // read. A list such as ["a", 5] throws at the 5, as a number does not convert to text.
        QStringList types;
        if (input->exists("types_available")) {
            const libconfig::Setting& list = (*input)["types_available"];
            for (int i = 0; i < list.getLength(); ++i)
                types << QString::fromUtf8(static_cast<const char*>(list[i]));
        }
        current = "input.write_available";
        bool write = false;
        if (input->exists("write_available"))
            write = static_cast<bool>((*input)["write_available"]);
        m_types = types;
        m_writeAvailable = write;
    } catch (const libconfig::SettingException&) {
        // A fault in either setting resets both, so the view does not work with half a manifest:
        // the type list is empty and the access column stays hidden.
        m_types.clear();
        m_writeAvailable = false;
        win::messageBoxOver(this,
                            tr("The setting <b>'%1'</b> in config file <b>%2</b> has a wrong type.")
                                .arg(QString::fromLatin1(current), path.toHtmlEscaped()),
                            tr("Warning"), MB_OK | MB_ICONWARNING);
    }
}

// Switches the model and the column together, as in the parameter view, but here the column keeps
// a fixed starting width of 150 and is not fitted to the values.
void InputDescribeView::actionOnlineMode(bool checked)
{
    if (auto* inputs = qobject_cast<InputDescribeModel*>(model()))
        inputs->setOnlineMode(checked);
    tableView()->setColumnHidden(InputDescribeModel::ColumnOnline, !checked);
    if (checked)
        tableView()->setColumnWidth(InputDescribeModel::ColumnOnline, 150);
}

// The base version is not called: it would set a separator between the create action and the
// online mode, which belong together here.
void InputDescribeView::fillContextMenu(QMenu* menu)
{
    menu->addAction(createAction());
    if (m_online)
        menu->addAction(m_online);
    menu->addSeparator();
}

void InputDescribeView::actionCreate()
{
    // The module of this view is passed on, so the new input is created under it.
    CreateInputDialog dialog(m_module, this);
    win::execDialog(&dialog);
}

