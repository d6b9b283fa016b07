#include "widgets/dialogs/recordlistdialog.h"

#include "widgets/dialogs/listdialogframe_p.h"

#include <QTreeView>

using widgets::detail::ListDialogFrame;

RecordListDialog::RecordListDialog(QWidget* parent) : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this))
{
}

RecordListDialog::~RecordListDialog() = default;

void RecordListDialog::bind(AbstractDescribeModel* model, std::function<bool(const Describe&)> ofKind)
{
    m_model = model;
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy,
        [ofKind = std::move(ofKind)](const NodeModelDescribe* node) { return node && ofKind(node->describe()); },
        [this] { position(); });
    m_form->updateUI();
}

void RecordListDialog::placeCurrent(bool known, const std::function<QModelIndex()>& find, Unfound unfound)
{
    m_model->fetchNode();
    QModelIndex found;
    if (known)
        found = find();
    if (!found.isValid()) {
        if (unfound == Unfound::ExpandAll) {
            m_model->fetchAll();
            m_form->view()->expandAll();
        }
        found = m_model->index(0, 0);
    }
    m_form->setCurrent(found, false);
    m_form->view()->resizeColumnToContents(0);
    m_form->updateUI();
}

Describe RecordListDialog::currentRecord() const { return m_form->currentRecord(); }
