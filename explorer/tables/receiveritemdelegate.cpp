#include "explorer/tables/receiveritemdelegate.h"

#include "core/lists/filterdescribelist.h"
#include "core/model/describeparameter.h"
#include "core/types/gid.h"

#include <QCoreApplication>

ReceiverItemDelegate::ReceiverItemDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

ReceiverItemDelegate::~ReceiverItemDelegate()
{
    if (m_filter)
        m_filter->Release();
}

void ReceiverItemDelegate::setFilterParameter(AbstractFilterDescibeList* filter)
{
    if (filter == m_filter)
        return;
    if (filter)
        filter->AddRef();
    if (m_filter)
        m_filter->Release();
    m_filter = filter;
}

QString ReceiverItemDelegate::displayText(const QVariant& value, const QLocale&) const
{
    const GID_Par gid = value.value<GID_Par>();
    if (gid.isEmpty())
        return QCoreApplication::translate("ReceiverItemDelegate", "Parameter is not specified");
    const DescribeParameter parameter = DescribeParameter::find(gid);
    if (!parameter.isValid())
        return QCoreApplication::translate("ReceiverItemDelegate", "Parameter <%1> is not found")
            .arg(gid.toString());
    return displayMode == 1 ? parameter.name() : gid.toString();
}

QWidget* ReceiverItemDelegate::createEditor(QWidget*, const QStyleOptionViewItem&,
                                            const QModelIndex&) const
{
    return nullptr;
}
