/*
 * Paints and edits cells whose edit role holds a GID_Par. The identifier is read through gidOf()
 * for both painting and editing, looked up as a parameter for the cell's text and icon, and handed
 * back to the model as a variant when the edit ends.
 */
#include "explorer/shell/hardware/hardwareparameterdelegate.h"

#include "core/model/describeparameter.h"
#include "core/types/gid.h"
#include "widgets/imagestorage.h"
#include "widgets/parametereditwidget.h"

#include <QIcon>

namespace {

GID_Par gidOf(const QModelIndex& index)
{
    // A cell whose value is no identifier counts as an empty one.
    const QVariant value = index.data(Qt::EditRole);
    if (value.canConvert<GID_Par>())
        return value.value<GID_Par>();
    return GID_Par();
}

} // namespace

HardwareParameterDelegate::HardwareParameterDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

void HardwareParameterDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    // The base call comes first because it fills the option from the model; the lines below then
    // override its text and icon.
    QStyledItemDelegate::initStyleOption(option, index);
    // A row that binds nothing (a group) shows nothing here.
    if (!index.data(Qt::EditRole).isValid())
        return;
    const GID_Par gid = gidOf(index);
    if (gid.isEmpty()) {
        option->text = tr("Parameter is not specified");
        return;
    }
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (parameter.isNull()) {
        option->text = tr("Parameter <%1> is not found").arg(gid.toString());
        option->icon = QIcon(ImageStorage::instance().get(QStringLiteral("warning")));
        // The style draws the icon only with this feature set, and the base sets it just for cells
        // with a decoration of their own.
        option->features |= QStyleOptionViewItem::HasDecoration;
        return;
    }
    if (displayMode == 1) {
        option->text = parameter.name();
        option->icon = QIcon(parameter.typeIcon());
        option->features |= QStyleOptionViewItem::HasDecoration;
    } else {
        option->text = gid.toString();
    }
}

QWidget* HardwareParameterDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* editor = new ParameterEditWidget(parent);
    // Without a filled background the cell's painted text would show through the editor.
    editor->setAutoFillBackground(true);
    return editor;
}

void HardwareParameterDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ParameterEditWidget*>(editor))
        edit->setGidParameter(gidOf(index));
}

void HardwareParameterDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (auto* edit = qobject_cast<ParameterEditWidget*>(editor))
        model->setData(index, edit->gidParameter().toVariant(), Qt::EditRole);
}
