#include "widgets/dialogs/recorddialogs.h"

#include "widgets/dialogs/dialogdescribelistmodel.h"
#include "widgets/dialogs/listdialogframe_p.h"

#include "core/types/corelog.h"

#include <QTreeView>

using widgets::detail::ListDialogFrame;

namespace {

// The input and module dialogs: the given address's row, or, when there is none, the whole tree
// expanded and row 0 of the root (a complex, which cannot become current: no current row).
void positionInTree(ListDialogFrame& form, ComplexModuleInputListModel* model, const GID_Input& current)
{
    model->fetchNode();
    QModelIndex found;
    if (!current.isEmpty())
        found = model->indexOfGid(current);
    if (!found.isValid()) {
        model->fetchAll();
        form.view()->expandAll();
        found = model->index(0, 0);
    }
    form.setCurrent(found, false);
    form.view()->resizeColumnToContents(0);
}

} // namespace

// ---- InputDialog

InputDialog::InputDialog(const GID_Input& current, unsigned int kind, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    if (kind == 3)
        setWindowTitle(QObject::tr("Analog inputs"));
    else if (kind == 4)
        setWindowTitle(QObject::tr("Discrete inputs"));
    else
        ulvoCritical("InputDialog::InputDialog") << "Input dialog of kind" << kind << "(3 or 4 expected)";
    if (!m_currentGid.isEmpty() && !m_currentGid.isInput()) {
        ulvoCritical("InputDialog::InputDialog") << "Not the address of an input:" << qUtf8Printable(current.toString());
        m_currentGid.clear();
    }
    m_model = new ComplexModuleInputListModel(static_cast<int>(kind), this);
    m_proxy = new SortFilterProxyModel(this);
    ComplexModuleInputListModel* model = m_model;
    m_form->bind(
        m_model, m_proxy,
        [model](const NodeModelDescribe* node) {
            return node && node->describe().isDescribeInput() && model->isChoosable(node->describe());
        },
        [this] { position(); });
    updateUI();
}

InputDialog::~InputDialog() = default;

DescribeInput InputDialog::currentDescribe() const { return DescribeInput(m_form->currentRecord()); }

void InputDialog::updateUI() { m_form->updateUI(); }

void InputDialog::position()
{
    positionInTree(*m_form, m_model, m_currentGid);
    updateUI();
}

// ---- ModuleDialog

ModuleDialog::ModuleDialog(const GID_Input& current, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    setWindowTitle(QObject::tr("Modules"));
    if (!m_currentGid.isEmpty() && !m_currentGid.isModule()) {
        ulvoCritical("ModuleDialog::ModuleDialog") << "Not the address of a module:" << qUtf8Printable(current.toString());
        m_currentGid.clear();
    }
    m_model = new ComplexModuleInputListModel(2, this);
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy, [](const NodeModelDescribe* node) { return node && node->describe().isDescribeModule(); },
        [this] { position(); });
    updateUI();
}

ModuleDialog::~ModuleDialog() = default;

DescribeModule ModuleDialog::currentDescribe() const { return DescribeModule(m_form->currentRecord()); }

void ModuleDialog::updateUI() { m_form->updateUI(); }

void ModuleDialog::position()
{
    positionInTree(*m_form, m_model, m_currentGid);
    updateUI();
}

// ---- StationDialog

StationDialog::StationDialog(const GID_Station& current, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    setWindowTitle(QObject::tr("Stations"));
    m_model = new StationListModel(this);
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy, [](const NodeModelDescribe* node) { return node && node->describe().isDescribeStation(); },
        [this] { position(); });
    updateUI();
}

StationDialog::~StationDialog() = default;

DescribeStation StationDialog::currentDescribe() const { return DescribeStation(m_form->currentRecord()); }

void StationDialog::updateUI() { m_form->updateUI(); }

void StationDialog::position()
{
    m_model->fetchNode();
    QModelIndex found;
    if (!m_currentGid.isEmpty())
        found = m_model->indexOfGid(m_currentGid);
    if (!found.isValid())
        found = m_model->index(0, 0);
    m_form->setCurrent(found, false);
    m_form->view()->resizeColumnToContents(0);
    updateUI();
}

// ---- UserGroupDialog

UserGroupDialog::UserGroupDialog(const GID_UserGroup& current, QWidget* parent)
    : QDialog(parent), m_form(std::make_unique<ListDialogFrame>(this)), m_currentGid(current)
{
    setWindowTitle(QObject::tr("User groups"));
    m_model = new UserGroupListModel(this);
    m_proxy = new SortFilterProxyModel(this);
    m_form->bind(
        m_model, m_proxy, [](const NodeModelDescribe* node) { return node && node->describe().isDescribeUserGroup(); },
        [this] { position(); });
    updateUI();
}

UserGroupDialog::~UserGroupDialog() = default;

DescribeUserGroup UserGroupDialog::currentDescribe() const { return DescribeUserGroup(m_form->currentRecord()); }

void UserGroupDialog::updateUI() { m_form->updateUI(); }

void UserGroupDialog::position()
{
    m_model->fetchNode();
    QModelIndex found;
    if (!m_currentGid.isEmpty())
        found = m_model->indexOfGid(m_currentGid);
    if (!found.isValid())
        found = m_model->index(0, 0);
    m_form->setCurrent(found, false);
    m_form->view()->resizeColumnToContents(0);
    updateUI();
}
