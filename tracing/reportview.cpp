/*
 * Shows the messages of one stored page as a two-column list of time and text. The model copies no
 * messages: it keeps a page id, a generation, the number of its first message and a row count, and
 * looks each message up in the ViewerStore when asked. After the store changes, sync() must run so
 * that the model announces removed and added rows to the view; until then lookups allow for the
 * store being ahead. The view adds scrolling to the newest row, copying to the clipboard, a text
 * for the empty list and a context menu whose choices go to the command callback.
 */
#include "tracing/reportview.h"

#include "tracing/framemessages.h"
#include "tracing/localclock.h"
#include "tracing/viewercommands.h"
#include "tracing/viewerstore.h"

#include "platform/ui/clipboard.h"
#include "platform/ui/globalmem.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cstring>

namespace traceulvo {

int timeColumnWidth(const QFontMetrics& metrics)
{
    // The text and the cell's margins on both sides.
    const int needed = metrics.horizontalAdvance(QStringLiteral("0000.00.00 00:00:00.000")) + 16;
    return std::max(ReportView::kTimeColumnWidth, needed);
}

// ---- model

ReportModel::ReportModel(const ViewerStore& store, QObject* parent) : QAbstractTableModel(parent), m_store(store) {}

// Takes the row bookkeeping afresh from the store; a page that is not there gives no rows. Callers
// wrap it in a model reset, because the row count may jump without any insert or remove signal.
void ReportModel::restart()
{
    const StoredPage* page = m_store.page(m_page);
    m_generation = page ? page->generation : 0;
    m_base = page ? page->dropped : 0;
    m_count = page ? static_cast<int>(page->messages.size()) : 0;
}

void ReportModel::setPage(PageId id)
{
    beginResetModel();
    m_page = id;
    restart();
    endResetModel();
}

void ReportModel::sync()
{
    const StoredPage* page = m_store.page(m_page);
    // The page is gone from the store. The reset is done just once, as the row count is 0
    // afterwards.
    if (!page) {
        if (m_count != 0)
            setPage(0);
        return;
    }
    // Messages dropped from the front since the last sync. With m_base 100, 50 rows and dropped
    // now 120, gone is 20: rows 0 to 19 go, m_base becomes 120 and 30 rows stay. If the store then
    // holds 45 messages, rows 30 to 44 are inserted below.
    const quint64 gone = page->dropped - m_base;
    // With no rows yet the second test holds for any value of gone, so the first messages of an
    // empty page arrive through a reset.
    if (page->generation != m_generation || gone >= static_cast<quint64>(m_count)) {
        // Cleared, sent again, or every row moved: start over.
        beginResetModel();
        restart();
        endResetModel();
        return;
    }
    if (gone > 0) {
        // Removal comes before insertion, since the insert positions count from the rows that
        // remain. Each count changes between its begin and end call, as Qt requires.
        beginRemoveRows({}, 0, static_cast<int>(gone) - 1);
        m_base += gone;
        m_count -= static_cast<int>(gone);
        endRemoveRows();
    }
    const int size = static_cast<int>(page->messages.size());
    if (size > m_count) {
        beginInsertRows({}, m_count, size - 1);
        m_count = size;
        endInsertRows();
    }
}

// Returns null for a row whose message the store no longer has, which can happen before sync()
// catches up. With m_base 100 and dropped 120, row 25 is at index 5, while row 10 comes to -10 and
// gives null. The pointer leads into the store, so use it at once and do not keep it.
const ViewerMessage* ReportModel::message(int row) const
{
    const StoredPage* page = m_store.page(m_page);
    if (!page || row < 0 || row >= m_count || page->generation != m_generation)
        return nullptr;
    // Row r is the message m_base + r; the store's first message is number `dropped`.
    const qint64 at = static_cast<qint64>(m_base) + row - static_cast<qint64>(page->dropped);
    if (at < 0 || at >= static_cast<qint64>(page->messages.size()))
        return nullptr;
    return &page->messages[static_cast<std::size_t>(at)];
}

QString ReportModel::rowText(int row) const
{
    const ViewerMessage* m = message(row);
    return m ? stampText(m->time) + QLatin1Char('\t') + m->text : QString();
}

// A valid parent has no rows: the list is flat, and otherwise the tree view would take each row
// for a branch.
int ReportModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_count; }

int ReportModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 2; }

QVariant ReportModel::data(const QModelIndex& index, int role) const
{
    const ViewerMessage* m = message(index.row());
    if (!m)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return index.column() == 0 ? stampText(m->time) : m->text;
    case Qt::ForegroundRole: {
        // The lowest byte is red, then green, then blue: 0x00FF8000 gives red 0, green 128, blue
        // 255.
        const auto c = static_cast<std::uint32_t>(m->color);
        return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
    }
    default:
        return {};
    }
}

QVariant ReportModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    return section == 0 ? QString::fromUtf8("Дата/Время") : QString::fromUtf8("Значение");
}

// ---- view

ReportView::ReportView(const ViewerStore& store, std::function<void(UINT)> command, QWidget* parent)
    : QTreeView(parent), m_model(store), m_command(std::move(command))
{
    setObjectName(QStringLiteral("reportView"));
    // Must come before the column width and the connections below: the columns come from the
    // model, and setModel() creates the selection model.
    setModel(&m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTextElideMode(Qt::ElideRight);
    header()->setStretchLastSection(false);
    header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setColumnWidth(0, timeColumnWidth(fontMetrics()));
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { emit selectionPresenceChanged(hasSelection()); });
    // A reset empties the selection without a selectionChanged signal, so listeners are told here.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { emit selectionPresenceChanged(hasSelection()); });
}

QString ReportView::emptyText() { return QString::fromUtf8(" Сообщений нет..."); }

void ReportView::setPage(PageId id)
{
    m_model.setPage(id);
    if (m_autoScroll)
        showLastRow();
}

void ReportView::sync()
{
    m_model.sync();
    if (m_autoScroll)
        showLastRow();
    // The model sends no dataChanged, so a repaint is asked for even when no row came or went.
    viewport()->update();
}

void ReportView::setShowTimeStamp(bool on)
{
    if (on == m_showTimeStamp)
        return;
    m_showTimeStamp = on;
    setColumnHidden(0, !on);
    if (on)
        resizeColumnToContents(0);
}

void ReportView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // The text column starts twice as wide as the list, so long texts can be scrolled to.
    if (!m_widthSet && width() > 0) {
        // Done once only, so a width the user sets later survives further resizing.
        m_widthSet = true;
        setColumnWidth(1, 2 * width());
    }
}

bool ReportView::hasSelection() const { return selectionModel() && selectionModel()->hasSelection(); }

void ReportView::selectAllRows()
{
    setUpdatesEnabled(false);
    selectAll();
    setUpdatesEnabled(true);
}

QString ReportView::selectedText() const
{
    if (!selectionModel())
        return {};
    QList<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    // selectedRows() promises no order, so the rows are sorted to copy the messages as they stand
    // in the list.
    std::sort(rows.begin(), rows.end());
    QStringList lines;
    for (int row : rows)
        if (m_model.message(row))
            lines.append(m_model.rowText(row));
    return lines.join(QStringLiteral("\r\n"));
}

void ReportView::copySelection()
{
    const QString text = selectedText();
    if (text.isEmpty())
        return;
    // Counts the terminating zero: a text of 2 characters needs 6 bytes.
    const SIZE_T bytes = static_cast<SIZE_T>(text.size() + 1) * sizeof(char16_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (!block)
        return;
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, text.utf16(), bytes); // the terminator comes with it
        GlobalUnlock(block);
    } else {
        GlobalFree(block);
        return;
    }
    // The block still belongs to this function, so each failure up to the handover must free it.
    if (!OpenClipboard(nullptr)) {
        GlobalFree(block);
        return;
    }
    EmptyClipboard();
    // On success the system owns the block and it must not be freed here; only a refusal leaves it
    // to us.
    if (!SetClipboardData(CF_UNICODETEXT, block))
        GlobalFree(block);
    CloseClipboard();
}

void ReportView::showLastRow()
{
    const int rows = m_model.rowCount();
    if (rows == 0)
        return;
    const QModelIndex last = m_model.index(rows - 1, 0);
    // Replaces whatever was selected, so with auto-scroll on a selection made by hand lasts only
    // until the next sync() or setPage().
    selectionModel()->setCurrentIndex(last, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    scrollTo(last, QAbstractItemView::EnsureVisible);
}

void ReportView::paintEvent(QPaintEvent* event)
{
    // The base class paints first; the fill below then covers the viewport, which does not include
    // the header.
    QTreeView::paintEvent(event);
    if (m_model.rowCount() != 0)
        return;
    // The area below the header says that there is nothing to see.
    QPainter painter(viewport());
    const QRect area = viewport()->rect();
    painter.fillRect(area, palette().brush(QPalette::Base));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    painter.drawText(area.adjusted(10, 5, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, emptyText());
}

void ReportView::contextMenuEvent(QContextMenuEvent* event)
{
    // Not a loop of its own: the menu goes with the view if the viewer ends while it is open.
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu has to delete itself when it closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const MenuEntry& entry : reportMenu()) {
        // An entry with id 0 stands for a separator.
        if (!entry.id) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(entry.text);
        const QString icon = commandIcon(entry.id);
        if (!icon.isEmpty())
            action->setIcon(QIcon(icon));
        const UINT id = entry.id;
        if (id == cmd::kCopy)
            action->setEnabled(hasSelection());
        connect(action, &QAction::triggered, this, [this, id] {
            // Calling an empty std::function would throw.
            if (m_command)
                m_command(id);
        });
    }
    menu->popup(event->globalPos());
    event->accept();
}

} // namespace traceulvo
