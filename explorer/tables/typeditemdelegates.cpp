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

ComboItemDelegate::ComboItemDelegate(Editor box, QObject* parent, bool commitOnChange)
    : EditorItemDelegate(std::move(box), parent), m_commitOnChange(commitOnChange)
{
}

void ComboItemDelegate::indexChanged(int)
{
    if (!m_filling)
        commitSender();
}

QWidget* ComboItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QWidget* editor = EditorItemDelegate::createEditor(parent, option, index);
    if (auto* combo = qobject_cast<QComboBox*>(editor); combo && m_commitOnChange)
        connect(combo, qOverload<int>(&QComboBox::currentIndexChanged), this, &ComboItemDelegate::indexChanged);
    return editor;
}

void ComboItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    m_filling = true;
    EditorItemDelegate::setEditorData(editor, index);
    m_filling = false;
}

// ---- access level

AccessLevelItemDelegate::AccessLevelItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxAccessLevel>(
                            [](ComboBoxAccessLevel* b, const QVariant& v) { b->setLevelAccess(variantAs<LevelAccess>(v)); },
                            [](ComboBoxAccessLevel* b) { return b->levelAccess().toVariant(); }),
                        parent)
{
}

void AccessLevelItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, variantAs<LevelAccess>(index.data(Qt::EditRole)).toIcon(), CellFont::FontRole, true);
}

// ---- connection type

ConnectionTypeItemDelegate::ConnectionTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxConnectionType>(
                            [](ComboBoxConnectionType* b, const QVariant& v) {
                                const int type = v.toInt();
                                int found = -1;
                                for (int i = 0; i < b->count(); ++i)
                                    if (int(b->typeConnection(i)) == type)
                                        found = i;
                                b->setCurrentIndex(found);
                            },
                            [](ComboBoxConnectionType* b) { return QVariant::fromValue(b->typeConnection()); }),
                        parent)
{
}

// ---- data access

DataAccessItemDelegate::DataAccessItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxDataAccess>([](ComboBoxDataAccess* b, const QVariant& v) { b->setWriteOnly(v.toBool()); },
                                                [](ComboBoxDataAccess* b) { return b->isWriteOnly(); }),
                        parent)
{
}

// ---- data type

DataTypeItemDelegate::DataTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxDataType, QComboBox>(
                            [](QComboBox* b, const QVariant& v) { b->setCurrentText(v.toString()); },
                            [](QComboBox* b) { return b->currentText(); }),
                        parent, false)
{
}

void DataTypeItemDelegate::setTypeList(const QStringList& types)
{
    if (types != m_types)
        m_types = types;
}

QWidget* DataTypeItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    auto* editor = static_cast<ComboBoxDataType*>(ComboItemDelegate::createEditor(parent, option, index));
    editor->setTypeList(m_types);
    return editor;
}

// ---- device type

DeviceTypeItemDelegate::DeviceTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxDeviceType>(
                            [](ComboBoxDeviceType* b, const QVariant& v) { b->setTypeDevice(variantAs<DescribeDevice::Type>(v)); },
                            [](ComboBoxDeviceType* b) { return QVariant::fromValue(b->typeDevice()); }),
                        parent)
{
}

void DeviceTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto type = variantAs<DescribeDevice::Type>(index.data(Qt::EditRole));
    paintCell(painter, option, index, DescribeDevice::typeIcon(type), CellFont::FontRole, true);
}

QSize DeviceTypeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

// ---- parameter type

ParameterTypeItemDelegate::ParameterTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxParameterType>(
                            [](ComboBoxParameterType* b, const QVariant& v) {
                                b->setTypeParameter(variantAs<DescribeParameter::Type>(v));
                            },
                            [](ComboBoxParameterType* b) { return QVariant::fromValue(b->typeParameter()); }),
                        parent, false)
{
}

void ParameterTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DescribeParameter parameter(index.data(kRecordRole).value<Describe>());
    const QIcon icon = parameter.isNull() ? QIcon() : QIcon(DescribeParameter::typeIcon(parameter.type()));
    paintCell(painter, option, index, icon, CellFont::Application);
}

// ---- station type

StationTypeItemDelegate::StationTypeItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxStationType>(
                            [](ComboBoxStationType* b, const QVariant& v) {
                                const int position = v.toInt();
                                b->setCurrentIndex(position >= 0 && position < b->count() ? position : -1);
                            },
                            [](ComboBoxStationType* b) { return QVariant::fromValue(b->typeStation()); }),
                        parent)
{
}

void StationTypeItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto type = variantAs<DescribeStation::Type>(index.data(Qt::EditRole));
    paintCell(painter, option, index, DescribeStation::typeIcon(type), CellFont::FontRole, true);
}

QSize StationTypeItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}

// ---- border algorithm

TypeBorderAlgorithmDelegate::TypeBorderAlgorithmDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxTypeBorderAlgorithm>(
                            [](ComboBoxTypeBorderAlgorithm* b, const QVariant& v) {
                                b->setTypeBorderAlgorithm(variantAs<BorderAlgorithm::Type>(v));
                            },
                            [](ComboBoxTypeBorderAlgorithm* b) { return QVariant::fromValue(b->typeBorderAlgorithm()); }),
                        parent)
{
}

// ---- user group

UserGroupItemDelegate::UserGroupItemDelegate(QObject* parent)
    : ComboItemDelegate(box<ComboBoxUserGroup>(
                            [](ComboBoxUserGroup* b, const QVariant& v) { b->setGidUserGroup(variantAs<GID_UserGroup>(v)); },
                            [](ComboBoxUserGroup* b) { return b->gidUserGroup().toVariant(); }),
                        parent)
{
}

void UserGroupItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    paintCell(painter, option, index, userGroupToIcon(variantAs<GID_UserGroup>(index.data(Qt::EditRole))),
              CellFont::FontRole, true);
}

QSize UserGroupItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return sizeHintWithIcon(option, index);
}
