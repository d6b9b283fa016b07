/*
 * Shows the table of one store page as four columns and keeps their widths in the registry from
 * one view to the next. The model copies no items: it reads them from the store on each call and
 * holds just the item numbers it last announced, so the row count the view knows changes only
 * inside a model reset. After the store has changed, sync() brings the two together again. The
 * store is held by reference and must outlive the view. Widths are read in the view's constructor
 * and written in its destructor.
 */
#include "tracing/tableview.h"

#include "tracing/localclock.h"
#include "tracing/reportview.h"
#include "tracing/viewerstore.h"

#include "platform/mfc/qcodepage.h"
#include "platform/win/errors.h"
#include "platform/winreg/winreg.h"

#include <QHeaderView>

namespace traceulvo {
namespace {

// Indexed by column number and used for both reading and writing; a changed order would give a
// stored width to another column.
constexpr const char* kWidthNames[4] = {"TableViewColumn0", "TableViewColumn1", "TableViewColumn2",
                                        "TableViewColumn3"};
constexpr int kSuffixColumnWidth = 50;

} // namespace

// ---- model

TableListModel::TableListModel(const ViewerStore& store, QObject* parent)
    : QAbstractTableModel(parent), m_store(store)
{
}

// Null both for a page the store does not have and for a page without a table; callers treat
// either as an empty list. The pointer is fetched again for each use and not kept across store
// changes.
const QVector<ViewerItem>* TableListModel::items() const
{
    const StoredPage* page = m_store.page(m_page);
    return page && page->hasTable ? &page->items : nullptr;
}

void TableListModel::setPage(PageId id)
{
    beginResetModel();
    m_page = id;
    m_indexes.clear();
    if (const QVector<ViewerItem>* list = items())
        for (const ViewerItem& item : *list)
            m_indexes.append(item.index);
    endResetModel();
}

// Equal item numbers mean the same rows, so a dataChanged over all cells is enough and selection
// and scroll position survive; otherwise the model is reset. With rows {1, 3}, a new value for
// item 3 repaints cells (0,0) to (1,3), while a new item 2 gives {1, 2, 3} and a reset. An empty
// list that stays empty signals nothing, as it has no last row to name.
void TableListModel::sync()
{
    QVector<int> now;
    if (const QVector<ViewerItem>* list = items())
        for (const ViewerItem& item : *list)
            now.append(item.index);
    if (now != m_indexes) {
        beginResetModel();
        m_indexes = now;
        endResetModel();
    } else if (!m_indexes.isEmpty()) {
        emit dataChanged(index(0, 0), index(m_indexes.size() - 1, columnCount() - 1));
    }
}

int TableListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_indexes.size(); }

int TableListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant TableListModel::data(const QModelIndex& index, int role) const
{
    const QVector<ViewerItem>* list = items();
    // The store can be ahead of m_indexes until sync() runs, so the row must lie within both. If
    // the store's list shrank from 5 items to 3, row 4 yields an empty value instead of a read
    // past the end.
    if (!list || index.row() < 0 || index.row() >= list->size() || index.row() >= m_indexes.size())
        return {};
    const ViewerItem& item = (*list)[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        switch (index.column()) {
        case 0: return stampText(item.time);
        case 1: return item.name;
        case 2: return item.value;
        case 3: return item.suffix;
        default: return {};
        }
    case Qt::TextAlignmentRole:
        return index.column() == 2 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::ForegroundRole:
        return QColor(Qt::black);
    default:
        return {};
    }
}

QVariant TableListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole)
        return section == 2 ? int(Qt::AlignRight | Qt::AlignVCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0: return QString::fromUtf8("Дата/Время");
    case 1: return QString::fromUtf8("Имя");
    case 2: return QString::fromUtf8("Значение");
    case 3: return QStringLiteral("   ");
    default: return {};
    }
}

// ---- stored widths

ColumnWidths readColumnWidths(const QString& keyPath)
{
    ColumnWidths widths{-1, -1, -1, -1};
    HKEY key = nullptr;
    const std::string path = cp1251::fromQString(keyPath);
    // This call opens the key or creates it, so even the first read leaves a key behind. On
    // failure all four widths stay -1.
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return widths;
    for (int i = 0; i < 4; ++i) {
        DWORD type = REG_NONE;
        DWORD value = 0;
        DWORD size = sizeof value;
        // A value of another type or size leaves -1 in place. The cast through LONG keeps the
        // sign: a stored 0xFFFFFFFF comes back as -1 and counts as missing.
        if (RegQueryValueExA(key, kWidthNames[i], nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof value)
            widths[static_cast<std::size_t>(i)] = static_cast<int>(static_cast<LONG>(value));
    }
    RegCloseKey(key);
    return widths;
}

void writeColumnWidths(const QString& keyPath, const ColumnWidths& widths)
{
    HKEY key = nullptr;
    const std::string path = cp1251::fromQString(keyPath);
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    for (int i = 0; i < 4; ++i) {
        const DWORD value = static_cast<DWORD>(widths[static_cast<std::size_t>(i)]);
        RegSetValueExA(key, kWidthNames[i], 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}

// ---- view

TableView::TableView(const ViewerStore& store, PageId page, const QString& keyPath, bool showTimeStamp,
                     int listWidth, QWidget* parent)
    : QTreeView(parent), m_model(store), m_keyPath(keyPath)
{
    setObjectName(QStringLiteral("tableView"));
    // The page is set before the model is attached, so the view starts with its rows; the widths
    // further down need the columns that setModel brings.
    m_model.setPage(page);
    setModel(&m_model);
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A stretched last section would override the stored width of the suffix column, and a minimum
    // above 0 would widen narrow columns.
    header()->setStretchLastSection(false);
    header()->setMinimumSectionSize(0);

    const ColumnWidths stored = readColumnWidths(keyPath);
    // With a listWidth of 400 the name column gets 80, the value column 195 and the suffix column
    // 50; the time column follows the font.
    const int defaults[4] = {timeColumnWidth(fontMetrics()), listWidth / 5, (listWidth - 10) / 2, kSuffixColumnWidth};
    for (int i = 0; i < 4; ++i) {
        // A stored 0 is a valid width; a negative one selects the default.
        const int w = stored[static_cast<std::size_t>(i)];
        setColumnWidth(i, w >= 0 ? w : defaults[i]);
    }
    // Taken before the column is hidden, because a hidden section reports a width of 0.
    m_timeWidth = columnWidth(0);
    setColumnHidden(0, !showTimeStamp);
}

TableView::~TableView()
{
    ColumnWidths widths;
    for (int i = 0; i < 4; ++i)
        widths[static_cast<std::size_t>(i)] = header()->sectionSize(i);
    // A hidden time column keeps the width it had, so it comes back with it.
    if (isColumnHidden(0))
        widths[0] = m_timeWidth;
    writeColumnWidths(m_keyPath, widths);
}

void TableView::sync()
{
    m_model.sync();
    viewport()->update();
}

void TableView::setShowTimeStamp(bool on)
{
    // Without this return, hiding an already hidden column would overwrite m_timeWidth with 0.
    if (on == !isColumnHidden(0))
        return;
    if (!on)
        m_timeWidth = columnWidth(0);
    setColumnHidden(0, !on);
    if (on) {
        // Sized after the column is visible again; the new width replaces the remembered one.
        resizeColumnToContents(0);
        m_timeWidth = columnWidth(0);
    }
}

} // namespace traceulvo
