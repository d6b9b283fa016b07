#include "sheet_loader/ui/messageview.h"

#include "core/plugin/projectconfig.h"
#include "core/types/corelog.h"
#include "sheet_loader/ui/resources.h"
#include "core/types/stringconvert.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "sheet_loader/ui/mainwindow.h"
#include "sheet_loader/ui/phspace.h"
#include "widgets/export/excelapp.h"
#include "widgets/export/tabledocuments.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QSaveFile>
#include <QToolTip>
#include <QUrl>

namespace sheetloader {

namespace {
constexpr int kImportanceRole = Qt::UserRole + 1;
constexpr int kItemRole = Qt::UserRole + 2;
QString trView(const char* text) { return QCoreApplication::translate("MessageView", text); }
} // namespace

// ---------------------------------------------------------------------------------------------

MessageModel::MessageModel(QObject* parent) : QAbstractTableModel(parent)
{
    static const int registered = qRegisterMetaType<MessageItem>("MessageItem");
    Q_UNUSED(registered);
}

void MessageModel::append(const MessageItem& item)
{
    beginInsertRows(QModelIndex(), int(m_items.size()), int(m_items.size()));
    m_items.append(item);
    endInsertRows();
}

void MessageModel::clear()
{
    beginResetModel();
    m_items.clear();
    endResetModel();
}

int MessageModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(m_items.size()); }

int MessageModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 5; }

QString MessageModel::codeText(const MessageItem& item)
{
    if (item.code == 0)
        return {};
    const QChar letter = item.importance == 4 ? QLatin1Char('E') : item.importance == 2 ? QLatin1Char('W') : QLatin1Char('?');
    return letter + QStringLiteral("%1").arg(item.code, 3, 10, QLatin1Char('0'));
}

QVariant MessageModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const MessageItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::ForegroundRole:
        return QColor(item.importance == 4 ? Qt::darkRed : item.importance == 2 ? Qt::darkYellow : Qt::black);
    case kImportanceRole:
        return item.importance;
    case kItemRole:
        return QVariant::fromValue(item);
    case Qt::DecorationRole:
        if (index.column() == 0 && item.importance == 4)
            return QIcon(QStringLiteral(":/Resources/exclamation.png"));
        if (index.column() == 0 && item.importance == 2)
            return QIcon(QStringLiteral(":/Resources/warning.png"));
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case 1:
            return codeText(item);
        case 2:
            return item.fileName;
        case 3:
            return item.row >= 0 ? QString::number(item.row) : QString();
        case 4:
            return item.description;
        default:
            return {};
        }
    case Qt::EditRole:
        switch (index.column()) {
        case 2:
            return item.fileName;
        case 3:
            return item.row;
        case 4:
            return item.description;
        default:
            return {};
        }
    default:
        return {};
    }
}

QVariant MessageModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    static const char* const names[] = {"", "Code", "File", "Row", "Description"};
    if (section < 0 || section >= 5)
        return {};
    return section == 0 ? QString() : QCoreApplication::translate("MessageModel", names[section]);
}

Qt::ItemFlags MessageModel::flags(const QModelIndex&) const { return Qt::ItemIsSelectable | Qt::ItemIsEnabled; }

// ---------------------------------------------------------------------------------------------

FilterMessageModel::FilterMessageModel(QObject* parent) : QSortFilterProxyModel(parent) {}

void FilterMessageModel::setMask(int mask)
{
    if (mask == m_mask)
        return;
    m_mask = mask;
    invalidateFilter();
    sort(sortColumn(), sortOrder());
}

bool FilterMessageModel::filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const
{
    const int importance = sourceModel()->index(sourceRow, 0, sourceParent).data(kImportanceRole).toInt();
    return (importance & m_mask) == importance;
}

// ---------------------------------------------------------------------------------------------

void CustomEditItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem plain(option);
    plain.state &= ~QStyle::State_HasFocus;
    QStyledItemDelegate::paint(painter, plain, index);
}

QSize CustomEditItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (index.column() != 0)
        size.rwidth() += 10;
    return size;
}

// ---------------------------------------------------------------------------------------------

MessageView::MessageView(QWidget* parent)
    : QTableView(parent), m_model(new MessageModel(this)), m_filter(new FilterMessageModel(this))
{
    initResources();
    m_filter->setSourceModel(m_model);
    setModel(m_filter);
    setItemDelegate(new CustomEditItemDelegate(this));
    m_saveAction = new QAction(QIcon(QStringLiteral(":/Resources/disk.png")),
                               trView("Save list of errors to file") + QStringLiteral("..."), this);
    connect(m_saveAction, &QAction::triggered, this, &MessageView::saveErrorsToFile);
    setStyleSheet(QStringLiteral("QTableView {selection-color:black; selection-background-color: rgba(30, 144, 255, 20%);} "
                                 "QTableWidget::item::hover{color: rgb(202, 202, 255);border-color: transparent;}"));
    setMouseTracking(true);
    setFrameShape(QFrame::StyledPanel);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setShowGrid(false);
    setSortingEnabled(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    horizontalHeader()->setMinimumSectionSize(18);
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(20);
    setColumnWidth(0, 22);
    connect(this, &QAbstractItemView::doubleClicked, this, &MessageView::itemDoubleClicked);
    connect(this, &QAbstractItemView::clicked, this, &MessageView::itemClicked);
}

void MessageView::addMessage(const QColor& colour, const int& code, const QString& description,
                             const QString& fileName, int row, int column)
{
    const int importance = colour == QColor(Qt::darkRed) ? 4 : colour == QColor(Qt::darkYellow) ? 2 : 0;
    if (importance)
        m_model->append(MessageItem{importance, code, description, fileName, row, column});
    show();
}

void MessageView::clear() { m_model->clear(); }

void MessageView::setShowErrors(bool on) { m_filter->setMask(on ? (m_filter->mask() | 4) : (m_filter->mask() & ~4)); }

void MessageView::setShowWarnings(bool on)
{
    m_filter->setMask(on ? (m_filter->mask() | 2) : (m_filter->mask() & ~2));
}

void MessageView::showEvent(QShowEvent* event)
{
    QTableView::showEvent(event);
    resizeRowsToContents();
    setColumnWidth(0, 22);
}

QString MessageView::cellReference(const MessageItem& item)
{
    if (item.column < 1)
        return QStringLiteral("%1:%1").arg(item.row);
    return CellAddress(item.column - 1, item.row - 1).address();
}

QString MessageView::workbookPath(const QModelIndex& index) const
{
    MainWindow* window = MainWindow::instance();
    const QString folder = window ? window->phSpace()->pathXlsFiles() : QString();
    return folder + QDir::separator() + index.sibling(index.row(), 2).data(Qt::EditRole).toString();
}

void MessageView::itemClicked(const QModelIndex& index)
{
    if (index.sibling(index.row(), 3).data(Qt::EditRole).toInt() < 1)
        return;
    const QString path = workbookPath(index);
    if (!ExcelApp::isOpened(path)) {
        QToolTip::showText(QCursor::pos() + QPoint(16, 16), QStringLiteral("Щелкните двойным кликом чтобы открыть файл"));
        return;
    }
    ExcelApp excel;
    try {
        if (!excel.attach(path)) {
            excel.release();
            return;
        }
        if (std::optional<excelauto::Worksheet> sheet = excel.worksheet(2)) {
            const MessageItem item = index.data(kItemRole).value<MessageItem>();
            sheet->range(cellReference(item)).select();
        }
        excel.setVisible(true);
    } catch (const ComError& error) {
        reportComError(error);
    }
    excel.release();
}

void MessageView::itemDoubleClicked(const QModelIndex& index)
{
    if (index.sibling(index.row(), 3).data(Qt::EditRole).toInt() < 1)
        return;
    const QString path = workbookPath(index);
    if (!ExcelApp::isOpened(path) && !QDesktopServices::openUrl(QUrl::fromLocalFile(path))) {
        ulvoCritical("MessageView::itemDoubleClicked") << "Can't open" << path;
        return;
    }
    if (ExcelApp::isOpened(path))
        itemClicked(index);
    else
        ulvoCritical("MessageView::itemDoubleClicked") << "Document" << path << "in not opened";
}

bool MessageView::writeCsv(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        ulvoCritical("MessageView::saveErrorsToFile") << "Can't open file" << path << "to write";
        return false;
    }
    const TextCodecWindows1251* codec = TextCodecWindows1251::instance();
    auto line = [&](const QStringList& fields) {
        QStringList quoted;
        for (const QString& f : fields)
            quoted << CsvDocument::cleanValue(f);
        file.write(codec->fromUnicode(quoted.join(QLatin1Char(';'))) + "\r\n");
    };
    line({trView("Importance"), trView("File"), trView("Row"), trView("Description")});
    QAbstractItemModel* shown = model();
    for (int r = 0; r < shown->rowCount(); ++r) {
        const int importance = shown->index(r, 0).data(kImportanceRole).toInt();
        line({importance == 4 ? trView("Error") : trView("Warning"), shown->index(r, 2).data().toString(),
              shown->index(r, 3).data().toString(), shown->index(r, 4).data().toString()});
    }
    return file.commit();
}

void MessageView::saveErrorsToFile()
{
    MainWindow* window = MainWindow::instance();
    QString proposed;
    if (window) {
        PhSpace* space = window->phSpace();
        proposed = space->config().name() + QStringLiteral("_%1_errors.csv").arg(space->getNameDevice());
    }
    const QString path = win::saveFileName(this, trView("Save error to file"), proposed,
                                           QCoreApplication::translate("QObject", "Comma-separated file (*.csv)"));
    if (path.isEmpty() || !writeCsv(path))
        return;
    if (win::messageBoxOver(this, trView("Open file <b>%1</b> in text editor?").arg(QFileInfo(path).fileName()),
                            trView("Confirm open file"), MB_YESNO | MB_ICONQUESTION)
        == IDYES)
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace sheetloader
