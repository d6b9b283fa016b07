/*
 * Carries the common course of the record dialogs: bind connects model and form, and once the
 * model is filled the queued callback runs position, which passes the lookup of the wanted
 * identifier to placeCurrent. The base knows only plain models and records; the RecordDialog
 * template adds the typed identifier and model, which is why the lookup goes in as a function.
 */
#include "widgets/dialogs/recordlistdialog.h"

#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/listdialogframe_p.h"

#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"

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
            // expandAll does not fetch rows that are still to be loaded, so fetchAll has to come
            // first.
            m_model->fetchAll();
            m_form->view()->expandAll();
        }
        // The first row is tried with either fallback, but the view does not make a disabled row
        // current, so a tree that starts with a greyed complex stays without one.
        found = m_model->index(0, 0);
    }
    m_form->setCurrent(found, false);
    m_form->view()->resizeColumnToContents(0);
    m_form->updateUI();
}

Describe RecordListDialog::currentRecord() const { return m_form->currentRecord(); }

// ---- RecordDialog

template <class Record, class Gid, class Model>
RecordDialog<Record, Gid, Model>::RecordDialog(const Gid& current, Unfound unfound, QWidget* parent)
    : RecordListDialog(parent), m_currentGid(current), m_unfound(unfound)
{
}

template <class Record, class Gid, class Model>
RecordDialog<Record, Gid, Model>::~RecordDialog() = default;

template <class Record, class Gid, class Model>
void RecordDialog<Record, Gid, Model>::position()
{
    // m_model is the template's own typed pointer here, needed for indexOfGid; it must be the same
    // model that was given to bind, because placeCurrent works on the base's pointer.
    placeCurrent(!m_currentGid.isEmpty(), [this] { return m_model->indexOfGid(m_currentGid); }, m_unfound);
}

// The template bodies are in this source file, so a dialog for a further record kind needs its own
// line here or it will not link.
template class RecordDialog<DescribeArchive, GID_Archive, ArchiveListModel>;
template class RecordDialog<DescribeComplex, GID_Input, ComplexModuleInputListModel>;
template class RecordDialog<DescribeDevice, GID_Device, DeviceListModel>;
template class RecordDialog<DescribeInput, GID_Input, ComplexModuleInputListModel>;
template class RecordDialog<DescribeModule, GID_Input, ComplexModuleInputListModel>;
template class RecordDialog<DescribeStation, GID_Station, StationListModel>;
template class RecordDialog<DescribeUserGroup, GID_UserGroup, UserGroupListModel>;
