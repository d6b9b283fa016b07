#include "core/types/permission.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"

#include <QObject>

#include <optional>

namespace {

// The names of the station and user-group records; none for a station or group without a
// record.
std::optional<QString> stationName(const GID_Station& station)
{
    const DescribeStation record = DescribeStation::find(station);
    return record.isNull() ? std::nullopt : std::optional<QString>(record.name());
}

std::optional<QString> userGroupName(const GID_UserGroup& group)
{
    const DescribeUserGroup record = DescribeUserGroup::find(group);
    return record.isNull() ? std::nullopt : std::optional<QString>(record.name());
}

} // namespace

QString Permission::toString() const { return QStringLiteral("%1").arg(word_, 8, 16, QLatin1Char('0')); }

QString Permission::toStringHTML() const
{
    QString place;
    if (isAll()) {
        place = QObject::tr("<b>at any place</b>");
    } else if (isUserGroup()) {
        if (const auto name = userGroupName(userGroup()))
            place = QObject::tr("for user group <b>%1</b>").arg(name->toHtmlEscaped());
    } else if (isStation()) {
        if (const auto name = stationName(station()))
            place = QObject::tr("at station <b>%1</b>").arg(name->toHtmlEscaped());
    }
    const bool negative = isNegative();
    return QStringLiteral("<a href='dummy'><span style='text-decoration: underline; color:%1;'>%2</span></a> %3")
        .arg(negative ? QStringLiteral("#ff0000") : QStringLiteral("#007f00"),
             negative ? QObject::tr("Disable") : QObject::tr("Enable"), place);
}
