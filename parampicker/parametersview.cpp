/*
 * Shows the picker's parameters in a table, from stored column layout to painted cells, filtering
 * and drag or clipboard output. Cell data runs from the list model through the filter model to the
 * view, and the delegate paints it. The filter model holds the pattern in force, and the view
 * copies it into the delegate after each change so that the rows kept and the parts marked agree.
 * Hidden columns go from the header to the filter, so a row is never kept for text in an excluded
 * column. The copy and drag paths share one reading of the selected rows. Column layout is read
 * after construction and written in the destructor.
 */
#include "parampicker/parametersview.h"

#include "parampicker/parameterslistmodel.h"

#include "core/lists/filtersmartptr.h"
#include "core/model/describeparameter.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "platform/clipboard/clipboard.h"
#include "platform/ui/messagebox.h"
#include "platform/winreg/regsettings.h"
#include "widgets/small/horizontalheaderview.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDataStream>
#include <QDrag>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QSettings>
#include <QTextDocument>
#include <QTextOption>
#include <QTimer>

#include <cmath>
#include <memory>

using IntList = QList<int>;

namespace {

const char kGroup[] = "ManagerParameter";
const char kColumnsState[] = "ParametersViewColumnsState";
const char kColumnsSize[] = "ParametersViewColumnsSize";

// The list of widths travels in the settings as the meta-type "IntList" with stream operators.
const int s_intListRegistered = [] {
    // QSettings stores a custom type through its stream operators, so both registrations must have
    // run before the widths are first read or written. Initialising a namespace constant does this
    // before any view uses them.
    qRegisterMetaType<IntList>("IntList");
    qRegisterMetaTypeStreamOperators<IntList>("IntList");
    return 0;
}();

// Opens a new settings object per call, owned by the caller. The group a caller begins therefore
// lasts only as long as that object and cannot leak into another call.
std::unique_ptr<QSettings> projectSettings() { return win::openRegistrySettings(getPathRegistryProject()); }

} // namespace

// ---- filter -----------------------------------------------------------------------------------

ParametersListFilterModel::ParametersListFilterModel(QObject* parent) : SortFilterProxyModel(parent) {}

ParametersListFilterModel::~ParametersListFilterModel() = default;

// The raw text is kept even when the expression is unchanged, because the empty-table notice shows
// it. Only a different expression costs a new filtering pass.
void ParametersListFilterModel::applyPattern(const QString& text)
{
    m_applied = text;
    const ParameterPattern next(text);
    if (next.expression() == m_pattern.expression())
        return;
    // Must be set before invalidate(), which has the rows tested against m_pattern again.
    m_pattern = next;
    invalidate();
}

void ParametersListFilterModel::setExcludedColumns(const QSet<int>& columns)
{
    if (columns == m_excluded)
        return;
    m_excluded = columns;
    invalidate();
}

// Numbers rows by their place in the filtered, sorted table: section 0 shows "1", and the numbers
// stay consecutive whatever source rows lie behind them.
QVariant ParametersListFilterModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QStringLiteral("%1").arg(section + 1);
    return SortFilterProxyModel::headerData(section, orientation, role);
}

// The pattern is tried on one cell at a time, so a row passes only when a single column satisfies
// it alone; texts of neighbouring columns are not joined. If every column is excluded, a non-empty
// pattern rejects every row.
bool ParametersListFilterModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    if (m_pattern.isEmpty())
        return true;
    const QAbstractItemModel* source = sourceModel();
    if (!source)
        return false;
    const int columns = source->columnCount(sourceParent);
    for (int column = 0; column < columns; ++column) {
        if (m_excluded.contains(column))
            continue;
        if (m_pattern.matches(source->index(sourceRow, column, sourceParent).data(Qt::DisplayRole).toString()))
            return true;
    }
    return false;
}

// ---- delegate ---------------------------------------------------------------------------------

ParametersListDelegate::ParametersListDelegate(QObject* parent) : HighlightTextItemDelegate(parent)
{
    // The colour has to be set first, since the template on the next line is built from
    // highlightColor().
    setHighlightColor(QColor(255, 255, 128));
    m_template = QStringLiteral("<span style='background-color:") + highlightColor().name() +
                 QStringLiteral("'>%1</span>");
}

ParametersListDelegate::~ParametersListDelegate() = default;

// An empty result tells paint() and sizeHint() to treat the cell as plain text, so it covers both
// "no pattern" and "no match".
QString ParametersListDelegate::cellHtml(const QString& text) const
{
    if (m_pattern.isEmpty() || !m_pattern.matches(text))
        return QString();
    return m_pattern.markedHtml(text, m_template);
}

// Elides the plain text first, then marks the surviving ranges of the full text, so tags are never
// measured or cut. Example: "Temperature" (11 characters) shown as "Tem…ure" has the ellipsis at
// 3, so head is 3 and tail is min(7 - 3 - 1, 11 - 3) = 3. The ranges marked are 0 to 3 and 8 to
// 11. Elided on the left as "…ature", head is 0, tail is 5 and only 6 to 11 remains.
QString ParametersListDelegate::shownCellHtml(const QString& text, const QFontMetrics& metrics, int width,
                                             Qt::TextElideMode mode) const
{
    const QString html = cellHtml(text);
    if (html.isEmpty() || metrics.horizontalAdvance(text) <= width)
        return html;
    const QString shown = metrics.elidedText(text, mode, width);
    const QChar ellipsis(0x2026);
    const int at = int(shown.indexOf(ellipsis));
    // With no ellipsis in the shortened text there is no cut to locate, so as many leading
    // characters as it holds are taken; an empty result gives an empty range.
    if (at < 0)
        return m_pattern.markedHtml(text, m_template, 0, int(shown.size()));
    const int head = at;
    // The second bound keeps the tail from reaching back into the head and repeating characters.
    const int tail = qMin(int(shown.size()) - at - 1, int(text.size()) - head);
    return m_pattern.markedHtml(text, m_template, 0, head) + ellipsis +
           m_pattern.markedHtml(text, m_template, int(text.size()) - tail, int(text.size()));
}

// A document that lays a cell's HTML out on one line.
static void layOutOnOneLine(QTextDocument& document, const QFont& font, const QString& html)
{
    // The default margin would shift the text away from where plain cells draw it and add to the
    // measured size.
    document.setDocumentMargin(0);
    document.setDefaultFont(font);
    QTextOption option = document.defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    document.setDefaultTextOption(option);
    document.setHtml(html);
}

// Plain cells go straight to QStyledItemDelegate, passing over the direct base class. A matching
// cell is drawn in two steps: the style draws the item without its text, then a text document
// draws the marked text in the style's text rectangle.
void ParametersListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt(option);
    opt.state &= ~QStyle::State_HasFocus;
    // Names are cut at the front so that their ends stay readable. The test uses the logical
    // column, so it still holds after the user moves sections.
    if (index.column() == ParametersListModel::ColumnName || index.column() == ParametersListModel::ColumnShortName)
        opt.textElideMode = Qt::ElideLeft;
    if (m_pattern.isEmpty()) {
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    QStyleOptionViewItem full(opt);
    initStyleOption(&full, index);
    if (cellHtml(full.text).isEmpty()) {
        QStyledItemDelegate::paint(painter, opt, index);
        return;
    }
    const QString text = full.text;
    // The text is saved above and cleared here; otherwise the style would draw it as well,
    // underneath the document.
    full.text.clear();
    QStyle* style = full.widget ? full.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &full, painter, nullptr);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &full, full.widget);
    const QFont font = full.widget ? full.widget->font() : QApplication::font();
    QTextDocument document;
    // The same font serves the metrics and the document, so the width used for eliding matches the
    // width drawn.
    layOutOnOneLine(document, font, shownCellHtml(text, QFontMetrics(font), textRect.width(), opt.textElideMode));
    // On the line where the plain cells stand: centred in the height.
    const int top = qMax(0, int((textRect.height() - document.size().height()) / 2));
    painter->save();
    // The clip is set in cell coordinates before the second translation, so it covers the whole
    // text rectangle and not one moved down by top. With a height of 24 and a document of 16, top
    // is 4 and 20 pixels are left to draw in.
    painter->translate(textRect.topLeft());
    painter->setClipRect(textRect.translated(-textRect.topLeft()));
    painter->translate(0, top);
    document.drawContents(painter, QRectF(0, 0, textRect.width(), textRect.height() - top));
    painter->restore();
}

// Marked cells are measured from their HTML, rounded up so that no fraction of a pixel is lost,
// and never get less height than the plain cell. Each cell then gets 10 extra pixels of width: 100
// becomes 110.
QSize ParametersListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize base = QStyledItemDelegate::sizeHint(option, index);
    if (!m_pattern.isEmpty()) {
        QStyleOptionViewItem full(option);
        initStyleOption(&full, index);
        const QString html = cellHtml(full.text);
        if (!html.isEmpty()) {
            // The width of the whole text on one line, as the plain cell asks: sizing a column to
            // its contents never narrows it to the longest word.
            QTextDocument document;
            layOutOnOneLine(document, full.widget ? full.widget->font() : QApplication::font(), html);
            base = QSize(int(std::ceil(document.idealWidth())), qMax(base.height(), int(std::ceil(document.size().height()))));
        }
    }
    return base + QSize(10, 0);
}

// The line editor opens read-only, so a cell's text can be selected and copied but not typed over.
// Editors of other kinds, or none at all, are returned as they come.
QWidget* ParametersListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setReadOnly(true);
    return editor;
}

// ---- view -------------------------------------------------------------------------------------

ParametersView::ParametersView(QWidget* parent)
    : QTableView(parent), m_model(new ParametersListModel(this)), m_filter(new ParametersListFilterModel(this)),
      m_header(new HorizontalHeaderView(this))
{
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setTextElideMode(Qt::ElideRight);
    setModel(m_filter);
    sortByColumn(ParametersListModel::ColumnName, Qt::AscendingOrder);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setAttribute(Qt::WA_Hover);
    setStyleSheet(QStringLiteral(
        "QTableView::item:hover {background: qlineargradient(x1 : 0, y1 : 0, x2 : 0, y2 : 1, stop : 0 #e7effd, stop: "
        "1 #cbdaf1);border: 1px solid #bfcde4;}QTableView::item:selected:active {background: rgb(51, 153, "
        "255);border: 1px solid transparent;selection-color: #fff;}QTableView::item:selected:!active {background: "
        "rgb(51, 153, 255);border: 1px solid transparent;selection-color: #fff;}"));
    m_delegate = new ParametersListDelegate(this);
    // The view does not take ownership of a delegate; this one lives as long as the view because
    // it is its child.
    setItemDelegate(m_delegate);
    setHorizontalHeader(m_header);
    m_header->setSectionsMovable(true);
    verticalHeader()->setDefaultSectionSize(24);
    verticalHeader()->setHighlightSections(true);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_filter->setSortRole(ParametersListModel::SortRole);
    m_filter->setSourceModel(m_model);

    m_copyAsText = new QAction(QIcon(QStringLiteral(":/Resources/edit-copy.png")), tr("Copy as text"), this);
    m_copyToClipboard = new QAction(QIcon(QStringLiteral(":/Resources/edit-copy.png")), tr("Copy to clipboard"), this);
    m_copyToClipboard->setShortcut(QKeySequence(QStringLiteral("Ctrl+C")));
    m_copyToFile = new QAction(QIcon(QStringLiteral(":/Resources/edit-copy-disk.png")), tr("Copy to file..."), this);
    m_property = new QAction(QIcon(QStringLiteral(":/Resources/property.png")), tr("Property"), this);
    connect(m_copyAsText, &QAction::triggered, this, &ParametersView::copyAsText);
    connect(m_copyToClipboard, &QAction::triggered, this, &ParametersView::copyToClipboard);
    connect(m_copyToFile, &QAction::triggered, this, &ParametersView::copyToFile);
    connect(m_property, &QAction::triggered, this, &ParametersView::showProperty);
    connect(this, &QWidget::customContextMenuRequested, this, &ParametersView::showContextMenu);
    connect(m_header, &HorizontalHeaderView::sectionVisibleChanged, this, &ParametersView::updateHiddenColumns);
    // Opening an empty list inserts no rows, so this repaint is what replaces the "in processing"
    // notice. It is queued, so it runs after openList() has returned.
    connect(m_model, &ParametersListModel::listOpened, viewport(), qOverload<>(&QWidget::update), Qt::QueuedConnection);
    // Hiding acts on the header in place at that moment and on sections it already has, so it must
    // follow both setHorizontalHeader() and setSourceModel().
    setColumnHidden(ParametersListModel::ColumnFolder, true);
    setColumnHidden(ParametersListModel::ColumnRegistrator, true);
    QTimer::singleShot(0, this, &ParametersView::updateHiddenColumns);
    QTimer::singleShot(0, this, &ParametersView::restoreColumns);
}

// Saving works here because the header, a child widget, is deleted only later, in the base class
// destructor.
ParametersView::~ParametersView() { saveColumns(); }

// The local pointer keeps the filter alive until the function ends, even though closeList() runs
// before the model takes its own reference. A caller that needs the filter afterwards must hold a
// further reference.
void ParametersView::applyDescribeFilter(AbstractFilterDescibeList* filter)
{
    FilterDescibeListPtr held(filter);
    m_model->closeList();
    m_model->openList(filter);
    const auto settings = projectSettings();
    settings->beginGroup(QLatin1String(kGroup));
    // A missing value converts to an empty list. Once widths are stored, the user's own sizes are
    // left alone.
    if (settings->value(QLatin1String(kColumnsSize)).value<IntList>().isEmpty())
        resizeColumnsToContents();
}

// The filter model parses the text first, and the delegate then copies the result. The explicit
// repaint is needed because setPattern() requests none, and rows that stay visible may need
// different marks.
void ParametersView::applyPattern(const QString& text)
{
    m_filter->applyPattern(text);
    if (auto* delegate = qobject_cast<ParametersListDelegate*>(itemDelegate()))
        delegate->setPattern(m_filter->pattern());
    viewport()->update();
}

QString ParametersView::appliedPattern() const { return m_filter->appliedText(); }

// selectedRows() reports only rows selected across all their columns, so a lone selected cell
// gives an empty list. Column 0 serves merely as the handle through which the row's record is
// read.
QList<DescribeParameter> ParametersView::selectedParameters() const
{
    QList<DescribeParameter> out;
    if (!selectionModel())
        return out;
    for (const QModelIndex& row : selectionModel()->selectedRows(0))
        out.append(row.data(ParametersListModel::DescribeRole).value<DescribeParameter>());
    return out;
}

QList<Describe> ParametersView::selectedDescribes() const
{
    QList<Describe> out;
    for (const DescribeParameter& p : selectedParameters())
        out.append(p);
    return out;
}

bool ParametersView::fullNameParameter() const { return ParametersListModel::fullNameParameter(); }

void ParametersView::setFullNameParameter(bool b) { m_model->setFullNameParameter(b); }

// Counts the rows left after filtering. It can be below totalCount() even without a pattern, as
// the total covers all parameters and not just the opened list.
int ParametersView::visibleCount() const { return m_filter->rowCount(); }

int ParametersView::totalCount() const { return m_model->totalCount(); }

// The header state comes first, then the widths, which override those in the state. Widths are
// indexed by logical column and applied all or not at all: 5 stored widths for 7 columns are
// ignored, while extra ones are left unused.
void ParametersView::restoreColumns()
{
    const auto settings = projectSettings();
    settings->beginGroup(QLatin1String(kGroup));
    const QVariant state = settings->value(QLatin1String(kColumnsState));
    if (state.isValid())
        m_header->restoreState(state.toByteArray());
    const IntList sizes = settings->value(QLatin1String(kColumnsSize)).value<IntList>();
    const int sections = m_header->count();
    if (sections > 0 && sizes.size() >= sections)
        for (int i = 0; i < sections; ++i)
            setColumnWidth(i, sizes.at(i));
}

void ParametersView::saveColumns()
{
    const auto settings = projectSettings();
    settings->beginGroup(QLatin1String(kGroup));
    settings->setValue(QLatin1String(kColumnsState), m_header->saveState());
    IntList sizes;
    for (int i = 0; i < m_header->count(); ++i)
        sizes.append(columnWidth(i));
    settings->setValue(QLatin1String(kColumnsSize), QVariant::fromValue(sizes));
    settings->sync();
}

void ParametersView::updateHiddenColumns() { m_filter->setExcludedColumns(m_header->hiddenSection()); }

// Copies the current cell alone, whatever else is selected. Without a current cell the clipboard
// keeps its content.
void ParametersView::copyAsText()
{
    const QModelIndex current = selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
    if (current.isValid())
        QApplication::clipboard()->setText(current.data(Qt::DisplayRole).toString());
}

// Nothing selected leaves the clipboard untouched instead of replacing its content with an empty
// list. A drag calls this too.
void ParametersView::copyToClipboard()
{
    const QList<Describe> describes = selectedDescribes();
    if (!describes.isEmpty())
        Clipboard::copyToClipboard(describes);
}

void ParametersView::copyToFile()
{
    const QList<Describe> describes = selectedDescribes();
    if (!describes.isEmpty())
        Clipboard::storeToFile(describes);
}

// Works on the row of the current cell, not on the selection, and reads the record through column
// 0 of that row.
void ParametersView::showProperty()
{
    const QModelIndex current = selectionModel() ? selectionModel()->currentIndex() : QModelIndex();
    if (!current.isValid())
        return;
    const DescribeParameter parameter =
        current.sibling(current.row(), 0).data(ParametersListModel::DescribeRole).value<DescribeParameter>();
    // The loader writes the debug line of what failed.
    if (PropertyParameterInterface* property = PropertyParameterPlugin::load()) {
        property->showProperty(parameter, viewport());
        return;
    }
    win::messageBoxOver(viewport(), tr("Can't create property parameter dialog"), tr("Error"), MB_OK | MB_ICONERROR);
}

// The actions belong to the view and are reused by each menu, so deleting a menu leaves them
// intact. Two selected rows enable both parameter copies but not the property dialog, which takes
// exactly one.
QMenu* ParametersView::createContextMenu()
{
    const int selected = selectionModel() ? selectionModel()->selectedRows(0).size() : 0;
    m_copyToClipboard->setEnabled(selected > 0);
    m_copyToFile->setEnabled(selected > 0);
    m_property->setEnabled(selected == 1);
    m_copyAsText->setEnabled(true);
    auto* menu = new QMenu(this);
    menu->addAction(m_copyAsText);
    menu->addSeparator();
    menu->addAction(m_copyToClipboard);
    menu->addAction(m_copyToFile);
    menu->addSeparator();
    menu->addAction(m_property);
    return menu;
}

void ParametersView::showContextMenu(const QPoint& pos)
{
    QMenu* menu = createContextMenu();
    // popup() returns at once, so the menu has to delete itself when it closes; otherwise menus
    // would pile up as children of the view.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(viewport()->mapToGlobal(pos));
}

// The caller owns the returned object until it hands it to a QDrag.
QMimeData* ParametersView::createDragData() const
{
    auto* mime = new QMimeData;
    mime->setData(Clipboard::describeParameterMimeType(), Clipboard::parameterListData(selectedDescribes()));
    return mime;
}

// The base class runs first, so the selection is already updated when the drag origin is recorded.
void ParametersView::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_pressPosition = event->pos();
}

void ParametersView::mouseMoveEvent(QMouseEvent* event)
{
    // The distance is the sum of both axes: with a start distance of 10, moving 6 across and 4
    // down begins a drag. Outside single-selection mode the move goes to the base class, where it
    // can extend the selection.
    const bool dragging = (event->buttons() & Qt::LeftButton) &&
                          (event->pos() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance() &&
                          selectionMode() == QAbstractItemView::SingleSelection && selectionModel() &&
                          selectionModel()->hasSelection();
    if (!dragging) {
        QTableView::mouseMoveEvent(event);
        return;
    }
    // The list travels in the drag itself; the clipboard gets it too for the receivers that read
    // only the clipboard.
    copyToClipboard();
    // The drag takes over the data object. exec() returns only when the drag has ended, so the
    // clipboard must be filled beforehand for a receiver to find the list there at the drop.
    auto* drag = new QDrag(this);
    drag->setMimeData(createDragData());
    drag->exec(Qt::LinkAction);
}

void ParametersView::startDrag(Qt::DropActions) {}

// The order of the tests matters: a closed list also has no rows, so it must be recognised before
// "no items". The last text is reached only when the model has rows and the filter hides them all.
QString ParametersView::noticeText() const
{
    if (m_filter->rowCount() > 0)
        return QString();
    if (!m_model->isOpened())
        return tr("Build list in processing...");
    if (m_model->rowCount() == 0)
        return tr("In the list there are no items");
    return tr("In the list there are no items containing the <b>%1</b>").arg(m_filter->appliedText().toHtmlEscaped());
}

void ParametersView::paintEvent(QPaintEvent* event)
{
    // The table paints first, so the translucent grey and the notice lie over it; the fill below
    // has alpha 64 of 255, about a quarter.
    QTableView::paintEvent(event);
    const QString notice = noticeText();
    if (notice.isEmpty())
        return;
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, QColor(160, 160, 160, 64));
    QTextDocument document;
    document.setHtml(QStringLiteral("<font size='+2' color='#808080'>%1</font>").arg(notice));
    // The notice wraps in a column a sixth of the viewport wide, but at least 40: 900 pixels give
    // 150, while 180 would give 30 and is raised to 40. The size is read afterwards because the
    // height depends on this width.
    document.setTextWidth(std::max(40, area.width() / 6));
    const QSizeF size = document.size();
    painter.translate(area.center().x() - size.width() / 2, area.center().y() - size.height() / 2);
    document.drawContents(&painter);
}
