#include "explorer/tables/typeditemdelegates.h"

#include "explorer/tables/variantas_p.h"

#include "explorer/controls/comboboxdatatype.h"
#include "explorer/controls/comboboxes.h"

#include "core/model/describeparameter.h"
#include "core/types/displaytext.h"

namespace {

constexpr int kRecordRole = Qt::UserRole + 2;

using tables::variantAs;

} // namespace

void ComboItemDelegate::indexChanged(int)
{
    if (!m_filling)
        commitSender();
}

void ComboItemDelegate::commitOnChange(QWidget* box) const
{
    if (auto* combo = qobject_cast<QComboBox*>(box))
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ComboItemDelegate::indexChanged);
}

// ---- access level

void AccessLevelItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, variantAs<LevelAccess>(index.data(Qt::EditRole)).toIcon(), CellFont::FontRole, true);
}

QWidget* AccessLevelItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxAccessLevel(parent);
    commitOnChange(editor);
    return editor;
}

void AccessLevelItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxAccessLevel*>(editor))
        filling([&] { box->setLevelAccess(variantAs<LevelAccess>(index.data(Qt::EditRole))); });
}

void AccessLevelItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxAccessLevel*>(editor))
        model->setData(index, box->levelAccess().toVariant(), Qt::EditRole);
}

// ---- connection type

QWidget* ConnectionTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxConnectionType(parent);
    commitOnChange(editor);
    return editor;
}

void ConnectionTypeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<ComboBoxConnectionType*>(editor);
    if (!box)
        return;
    const int type = index.data(Qt::EditRole).toInt();
    filling([&] {
        int found = -1;
        for (int i = 0; i < box->count(); ++i)
            if (int(box->typeConnection(i)) == type)
                found = i;
        box->setCurrentIndex(found);
    });
}

void ConnectionTypeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxConnectionType*>(editor))
        model->setData(index, QVariant::fromValue(box->typeConnection()), Qt::EditRole);
}

// ---- data access

QWidget* DataAccessItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxDataAccess(parent);
    commitOnChange(editor);
    return editor;
}

void DataAccessItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxDataAccess*>(editor))
        filling([&] { box->setWriteOnly(index.data(Qt::EditRole).toBool()); });
}

void DataAccessItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxDataAccess*>(editor))
        model->setData(index, box->isWriteOnly(), Qt::EditRole);
}

// ---- data type

void DataTypeItemDelegate::setTypeList(const QStringList& types)
{
    if (types != m_types)
        m_types = types;
}

QWidget* DataTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxDataType(parent);
    editor->setTypeList(m_types);
    return editor;
}

void DataTypeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        box->setCurrentText(index.data(Qt::EditRole).toString());
}

void DataTypeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<QComboBox*>(editor))
        model->setData(index, box->currentText(), Qt::EditRole);
}

// ---- device type

void DeviceTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto type = variantAs<DescribeDevice::Type>(index.data(Qt::EditRole));
    paintCell(painter, option, index, DescribeDevice::typeIcon(type), CellFont::FontRole, true);
}

QSize DeviceTypeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

QWidget* DeviceTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxDeviceType(parent);
    commitOnChange(editor);
    return editor;
}

void DeviceTypeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxDeviceType*>(editor))
        filling([&] { box->setTypeDevice(variantAs<DescribeDevice::Type>(index.data(Qt::EditRole))); });
}

void DeviceTypeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxDeviceType*>(editor))
        model->setData(index, QVariant::fromValue(box->typeDevice()), Qt::EditRole);
}

// ---- parameter type

void ParameterTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DescribeParameter parameter(index.data(kRecordRole).value<Describe>());
    const QIcon icon = parameter.isNull() ? QIcon() : QIcon(DescribeParameter::typeIcon(parameter.type()));
    paintCell(painter, option, index, icon, CellFont::Application);
}

QWidget* ParameterTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    return new ComboBoxParameterType(parent);
}

void ParameterTypeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxParameterType*>(editor))
        box->setTypeParameter(variantAs<DescribeParameter::Type>(index.data(Qt::EditRole)));
}

void ParameterTypeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxParameterType*>(editor))
        model->setData(index, QVariant::fromValue(box->typeParameter()), Qt::EditRole);
}

// ---- station type

void StationTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto type = variantAs<DescribeStation::Type>(index.data(Qt::EditRole));
    paintCell(painter, option, index, DescribeStation::typeIcon(type), CellFont::FontRole, true);
}

QSize StationTypeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

QWidget* StationTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxStationType(parent);
    commitOnChange(editor);
    return editor;
}

void StationTypeItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* box = qobject_cast<ComboBoxStationType*>(editor);
    if (!box)
        return;
    const int position = index.data(Qt::EditRole).toInt();
    filling([&] { box->setCurrentIndex(position >= 0 && position < box->count() ? position : -1); });
}

void StationTypeItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxStationType*>(editor))
        model->setData(index, QVariant::fromValue(box->typeStation()), Qt::EditRole);
}

// ---- border algorithm

QWidget* TypeBorderAlgorithmDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxTypeBorderAlgorithm(parent);
    commitOnChange(editor);
    return editor;
}

void TypeBorderAlgorithmDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxTypeBorderAlgorithm*>(editor))
        filling([&] { box->setTypeBorderAlgorithm(variantAs<BorderAlgorithm::Type>(index.data(Qt::EditRole))); });
}

void TypeBorderAlgorithmDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxTypeBorderAlgorithm*>(editor))
        model->setData(index, QVariant::fromValue(box->typeBorderAlgorithm()), Qt::EditRole);
}

// ---- user group

void UserGroupItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, userGroupToIcon(variantAs<GID_UserGroup>(index.data(Qt::EditRole))),
              CellFont::FontRole, true);
}

QSize UserGroupItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

QWidget* UserGroupItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ComboBoxUserGroup(parent);
    commitOnChange(editor);
    return editor;
}

void UserGroupItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxUserGroup*>(editor))
        filling([&] { box->setGidUserGroup(variantAs<GID_UserGroup>(index.data(Qt::EditRole))); });
}

void UserGroupItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* box = qobject_cast<ComboBoxUserGroup*>(editor))
        model->setData(index, box->gidUserGroup().toVariant(), Qt::EditRole);
}
