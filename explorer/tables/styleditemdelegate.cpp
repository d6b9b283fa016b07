#include "explorer/tables/styleditemdelegate.h"

#include "core/model/describeparameter.h"
#include "core/model/propertyanalog.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QSpinBox>

StyledItemDelegate::StyledItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

QSize StyledItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setWidth(size.width() + 10);
    return size;
}

CustomEditItemDelegate::CustomEditItemDelegate(QObject* parent) : StyledItemDelegate(parent) {}

QWidget* CustomEditItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                              const QModelIndex& index) const
{
    QWidget* editor = StyledItemDelegate::createEditor(parent, option, index);
    if (!editor)
        return nullptr;
    if (auto* combo = qobject_cast<QComboBox*>(editor))
        combo->setFrame(true);
    else if (auto* spin = qobject_cast<QSpinBox*>(editor))
        spin->setFrame(true);
    for (const QByteArray& name : dynamicPropertyNames())
        editor->setProperty(name.constData(), property(name.constData()));
    return editor;
}

void CustomEditItemDelegate::commitEditor()
{
    emit commitData(qobject_cast<QWidget*>(sender()));
}

DoublePrecisionItemDelegate::DoublePrecisionItemDelegate(QObject* parent) : CustomEditItemDelegate(parent) {}

QWidget* DoublePrecisionItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                                   const QModelIndex& index) const
{
    QWidget* editor = CustomEditItemDelegate::createEditor(parent, option, index);
    if (auto* spin = qobject_cast<QDoubleSpinBox*>(editor)) {
        const DescribeParameter parameter(index.data(Qt::UserRole + 2).value<Describe>());
        if (!parameter.isNull() && parameter.isAnalog())
            spin->setDecimals(parameter.propertyAnalog().precision());
        spin->setFrame(true);
    }
    return editor;
}
