/*
 * Sets up four record dialogs: each constructor hands the wanted identifier and the fallback for a
 * missing row to RecordDialog, creates its list model and calls bind with a test for the records
 * that OK accepts. The row is placed later from m_currentGid, so an address of the wrong sort is
 * cleared here first.
 */
#include "widgets/dialogs/recorddialogs.h"

#include "widgets/dialogs/dialogdescribelistmodel.h"

#include "core/types/corelog.h"

// ---- InputDialog

InputDialog::InputDialog(const GID_Input& current, unsigned int kind, QWidget* parent)
    : RecordDialog(current, Unfound::ExpandAll, parent)
{
    if (kind == 3)
        setWindowTitle(QObject::tr("Analog inputs"));
    else if (kind == 4)
        setWindowTitle(QObject::tr("Discrete inputs"));
    else
        ulvoCritical("InputDialog::InputDialog") << "Input dialog of kind" << kind << "(3 or 4 expected)";
    // This tests for an input address, not for analog or discrete: a discrete input given with
    // kind 3 is simply not found among the analog rows, and the tree opens expanded.
    if (!m_currentGid.isEmpty() && !m_currentGid.isInput()) {
        ulvoCritical("InputDialog::InputDialog") << "Not the address of an input:" << qUtf8Printable(current.toString());
        m_currentGid.clear();
    }
    m_model = new ComplexModuleInputListModel(static_cast<int>(kind), this);
    ComplexModuleInputListModel* model = m_model;
    // Both tests count: with kind 1 the model lets complexes be chosen, but they are not inputs,
    // so OK stays disabled.
    bind(m_model, [model](const Describe& record) { return record.isDescribeInput() && model->isChoosable(record); });
}

InputDialog::~InputDialog() = default;

// ---- ModuleDialog

ModuleDialog::ModuleDialog(const GID_Input& current, QWidget* parent)
    : RecordDialog(current, Unfound::ExpandAll, parent)
{
    setWindowTitle(QObject::tr("Modules"));
    if (!m_currentGid.isEmpty() && !m_currentGid.isModule()) {
        ulvoCritical("ModuleDialog::ModuleDialog") << "Not the address of a module:" << qUtf8Printable(current.toString());
        m_currentGid.clear();
    }
    m_model = new ComplexModuleInputListModel(2, this);
    // Complexes are listed as parents but fail this test, so OK stays disabled on them.
    bind(m_model, [](const Describe& record) { return record.isDescribeModule(); });
}

ModuleDialog::~ModuleDialog() = default;

// ---- StationDialog

StationDialog::StationDialog(const GID_Station& current, QWidget* parent)
    : RecordDialog(current, Unfound::FirstRow, parent)
{
    setWindowTitle(QObject::tr("Stations"));
    m_model = new StationListModel(this);
    bind(m_model, [](const Describe& record) { return record.isDescribeStation(); });
}

StationDialog::~StationDialog() = default;

// ---- UserGroupDialog

UserGroupDialog::UserGroupDialog(const GID_UserGroup& current, QWidget* parent)
    : RecordDialog(current, Unfound::FirstRow, parent)
{
    setWindowTitle(QObject::tr("User groups"));
    m_model = new UserGroupListModel(this);
    bind(m_model, [](const Describe& record) { return record.isDescribeUserGroup(); });
}

UserGroupDialog::~UserGroupDialog() = default;
