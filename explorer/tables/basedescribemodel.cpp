#include "explorer/tables/basedescribemodel.h"

#include "explorer/shell/mainwindow.h"

#include "platform/ui/messagebox.h"
#include "widgets/describe/nodedescribelist.h"

#include <QApplication>
#include <QColor>
#include <QCoreApplication>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QProgressDialog>
#include <QTimer>

#include <limits>

namespace {

NodeDescribeList* firstList(const AbstractDescribeModel* model)
{
    const QList<NodeDescribeList*> lists = model->rootItem()->describeList();
    return lists.isEmpty() ? nullptr : lists.first();
}

// While it lives the lists show no box of their own: a refusal raised inside a delegate's commit
// would open a modal box while the editor still exists (its focus loss commits again). The table
// shows the refusal itself once the event is served.
class DeferredRefusals {
public:
    DeferredRefusals() : m_mayBlock(win::threadMayBlock()) { win::setThreadMayNotBlock(true); }
    ~DeferredRefusals() { win::setThreadMayNotBlock(!m_mayBlock); }
    DeferredRefusals(const DeferredRefusals&) = delete;
    DeferredRefusals& operator=(const DeferredRefusals&) = delete;

private:
    bool m_mayBlock;
};

} // namespace

BaseDescribeModel::BaseDescribeModel(QObject* parent) : AbstractDescribeModel(QStringLiteral("explorer_view"), parent) {}

BaseDescribeModel::~BaseDescribeModel() = default;

void BaseDescribeModel::initializeRoot() { rootItem()->fetch(); }

QString BaseDescribeModel::statusToolTip(const Describe& record)
{
    const bool enabled = record.isEnableWork();
    const bool working = record.isWorking();
    QString tip;
    if (enabled) {
        tip = QCoreApplication::translate("QObject", "Work is enabled");
        if (!working)
            tip += QCoreApplication::translate("QObject", ", but not working") +
                   QCoreApplication::translate("QObject", "<br><b>Reason:</b> ") + record.reasonNotWorking().toHtmlEscaped();
    } else {
        tip = QCoreApplication::translate("QObject", "Work is disabled");
        if (working)
            tip += QCoreApplication::translate("QObject", ", but working");
    }
    return tip;
}

QVariant BaseDescribeModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return {};
    if (role == NodeRole || role == TypeRole || role == DescribeRole)
        return AbstractDescribeModel::data(index, role);
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node)
        return {};
    const Describe& record = node->describe();
    switch (index.column()) {
    case 1:
        if (role == Qt::DisplayRole || role == Qt::EditRole || role == NameRole)
            return node->name();
        return {};
    case 2: {
        if (record.isNull())
            return {};
        const bool enabled = record.isEnableWork();
        const bool working = record.isWorking();
        switch (role) {
        case Qt::DisplayRole:
            return working ? tr("Enabled") : tr("Disabled");
        case Qt::DecorationRole:
            if (enabled != working)
                return QPixmap(QStringLiteral(":/Resources/warning.png"));
            return {};
        case Qt::ToolTipRole:
            return statusToolTip(record);
        case Qt::ForegroundRole:
            return QColor(working ? Qt::darkGreen : Qt::red);
        case Qt::CheckStateRole:
            return enabled ? Qt::Checked : Qt::Unchecked;
        case NameRole:
            return static_cast<unsigned>(enabled) * 2u + static_cast<unsigned>(working);
        default:
            return {};
        }
    }
    default:
        return {};
    }
}

bool BaseDescribeModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || index.row() < 0 || (role != Qt::EditRole && role != Qt::CheckStateRole))
        return false;
    if (index.column() != 2)
        return false;
    auto* node = static_cast<NodeModelDescribe*>(index.internalPointer());
    if (!node || node->describe().isNull())
        return false;
    const bool checked = value.toInt() == Qt::Checked;
    if (checked == node->describe().isEnableWork())
        return false;
    Describe copy = node->describe();
    copy.setEnableWork(checked);
    if (!updateDescribe(copy))
        return false;
    emit dataChanged(index, index);
    return true;
}

QVariant BaseDescribeModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return QString::number(section + 1);
    switch (section) {
    case 0:
        return tr("Id");
    case 1:
        return tr("Name");
    case 2:
        return tr("Status");
    default:
        return {};
    }
}

Qt::ItemFlags BaseDescribeModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.column() == 1)
        f |= Qt::ItemIsEditable;
    else if (index.column() == 2)
        f |= Qt::ItemIsUserCheckable;
    return f;
}

void BaseDescribeModel::showRefusal(const QString& what, const QString& reason) const
{
    QString text = what.isEmpty() ? QString() : tr("The change of <b>%1</b> was refused.").arg(what.toHtmlEscaped());
    if (!reason.isEmpty())
        text += (text.isEmpty() ? QString() : QStringLiteral("<br>")) + reason.toHtmlEscaped();
    if (text.isEmpty())
        text = tr("The change was refused.");
    const QString title = tr("Error");
    // Queued: the box must not open inside the delegate's commit, while the editor still exists.
    QTimer::singleShot(0, qApp, [text, title] {
        win::messageBoxOver(MainWindow::instance(), text, title, MB_OK | MB_ICONERROR);
    });
}

bool BaseDescribeModel::updateDescribe(const Describe& describe)
{
    NodeDescribeList* list = firstList(this);
    if (!list)
        return false;
    QString reason;
    {
        DeferredRefusals deferred;
        if (list->update(describe, &reason))
            return true;
    }
    showRefusal(NodeModelDescribe::nameDescribe(describe), reason);
    return false;
}

bool BaseDescribeModel::removeDescribeList(QList<Describe> list)
{
    if (list.isEmpty())
        return false;
    NodeDescribeList* describeList = firstList(this);
    if (!describeList)
        return false;

    QProgressDialog progress(MainWindow::instance(),
                             Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint);
    progress.setWindowTitle(tr("Deleting..."));
    progress.setCancelButtonText(tr("Break"));
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    // Shown at once for more than 9 records, never for fewer (setValue would show it later).
    progress.setMinimumDuration(list.size() > 9 ? 0 : std::numeric_limits<int>::max());
    auto* bar = new QProgressBar(&progress);
    bar->setAlignment(Qt::AlignCenter);
    bar->setFormat(QStringLiteral("%p% (%v/%m)"));
    progress.setBar(bar);
    progress.setRange(0, list.size());
    progress.setValue(0);
    if (list.size() > 9)
        progress.show();
    else
        progress.hide();

    bool ok = true;
    int done = 0;
    while (!list.isEmpty()) {
        if (progress.wasCanceled()) {
            ok = false;
            break;
        }
        const Describe record = list.takeLast();
        const QString name = NodeModelDescribe::nameDescribe(record);
        progress.setLabelText(name);
        bool removed = false;
        {
            DeferredRefusals deferred;
            removed = describeList->removeDescribe(record);
        }
        if (!removed) {
            ok = false;
            QTimer::singleShot(0, qApp, [name] {
                win::messageBoxOver(MainWindow::instance(),
                                    tr("The record <b>%1</b> was not removed.").arg(name.toHtmlEscaped()),
                                    tr("Error"), MB_OK | MB_ICONERROR);
            });
            break;
        }
        progress.setValue(++done);
        QCoreApplication::processEvents();
    }
    progress.close();
    return ok;
}
