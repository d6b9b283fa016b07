/*
 * Wires a dialog's form, proxy and model together and keeps the OK button in step with the current
 * row. The view works in proxy indexes while nodes and records belong to the model, so indexes are
 * mapped whenever they pass between the two. bind has to run before setCurrent, which needs the
 * proxy stored there; currentNode returns null until then.
 */
#include "widgets/dialogs/listdialogframe_p.h"

#include "ui_baselistdialog.h"
#include "widgets/highlightdelegate.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QSettings>

namespace widgets::detail {

ListDialogFrame::ListDialogFrame(QDialog* dialog) : m_dialog(dialog), m_ui(std::make_unique<Ui::BaseListDialog>())
{
    m_ui->setupUi(dialog);
}

// Defined here because unique_ptr needs the complete Ui::BaseListDialog to delete it.
ListDialogFrame::~ListDialogFrame() = default;

QTreeView* ListDialogFrame::view() const { return m_ui->treeView; }
QLineEdit* ListDialogFrame::searchField() const { return m_ui->editFilterPattern; }
QPushButton* ListDialogFrame::okButton() const { return m_ui->buttonBox->button(QDialogButtonBox::Ok); }

void ListDialogFrame::bind(AbstractDescribeModel* model, SortFilterProxyModel* proxy, Acceptable acceptable,
                           std::function<void()> position)
{
    m_model = model;
    m_proxy = proxy;
    m_acceptable = std::move(acceptable);
    m_proxy->setSourceModel(m_model);
    m_ui->treeView->setModel(m_proxy);
    m_ui->treeView->sortByColumn(0, Qt::AscendingOrder);
    m_ui->treeView->setItemDelegate(new SortFilterProxyDescribeModelDelegate(m_dialog));

    QObject::connect(m_ui->editFilterPattern, &QLineEdit::textChanged, m_dialog, [this](const QString& text) {
        m_proxy->setFilterPattern(text);
        updateUI();
    });
    QObject::connect(m_model, &AbstractDescribeModel::initializeFinished, m_dialog, std::move(position),
                     Qt::QueuedConnection);
    QObject::connect(m_ui->treeView, &QAbstractItemView::doubleClicked, m_dialog, [this](const QModelIndex& index) {
        const QModelIndex source = m_proxy->mapToSource(index);
        if (source.isValid() && m_acceptable(m_model->nodeFromIndex(source)))
            m_dialog->accept();
    });
    // setModel gives the view a new selection model, so this connection has to be made after the
    // proxy has been set.
    QObject::connect(m_ui->treeView->selectionModel(), &QItemSelectionModel::currentChanged, m_dialog,
                     [this] { updateUI(); });
}

NodeModelDescribe* ListDialogFrame::currentNode() const
{
    if (!m_model)
        return nullptr;
    const QModelIndex source = m_proxy->mapToSource(m_ui->treeView->currentIndex());
    return source.isValid() ? m_model->nodeFromIndex(source) : nullptr;
}

Describe ListDialogFrame::currentRecord() const
{
    const NodeModelDescribe* node = currentNode();
    return node && m_acceptable(node) ? node->describe() : Describe();
}

void ListDialogFrame::setCurrent(const QModelIndex& sourceIndex, bool scroll)
{
    // A row hidden by the search text maps to an invalid index; the view is then left without a
    // current row and there is nothing to scroll to.
    const QModelIndex at = m_proxy->mapFromSource(sourceIndex);
    m_ui->treeView->setCurrentIndex(at);
    if (scroll && at.isValid())
        m_ui->treeView->scrollTo(at);
}

void ListDialogFrame::updateUI()
{
    if (QPushButton* ok = okButton()) {
        const NodeModelDescribe* node = currentNode();
        ok->setEnabled(node && m_acceptable(node));
    }
}

// For rows A and B with C below A the order is A, B, C: a match among the direct rows wins over a
// deeper one in an earlier branch. The recursion ends at nodes without rows.
QModelIndex findRecord(AbstractDescribeModel* model, const QModelIndex& parent,
                       const std::function<bool(const Describe&)>& matches)
{
    model->fetchNode(parent);
    const int rows = model->rowCount(parent);
    for (int row = 0; row < rows; ++row) {
        const QModelIndex at = model->index(row, 0, parent);
        const Describe& record = model->nodeFromIndex(at)->describe();
        // Nodes without a record, such as the folder tree's root row, cannot match, but the second
        // loop still searches below them.
        if (record.isValid() && matches(record))
            return at;
    }
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex below = findRecord(model, model->index(row, 0, parent), matches);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

unsigned readLastChoice(const char* key)
{
    QSettings settings;
    // A stored value that is not an unsigned number also gives 0, since toUInt returns 0 when the
    // conversion fails.
    return settings.value(QLatin1String(key), 0u).toUInt();
}

void writeLastChoice(const char* key, unsigned value)
{
    QSettings settings;
    settings.setValue(QLatin1String(key), value);
}

} // namespace widgets::detail
