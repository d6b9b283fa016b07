#include "core/types/permission.h"

#include <QObject>

#include <optional>

namespace {

// The names of the station and user-group records. The records are reached through the object
// model's record handles, which this library does not have yet; until then no record is found
// and the place shows no name.
std::optional<QString> stationName(const GID_Station&) { return std::nullopt; }

std::optional<QString> userGroupName(const GID_UserGroup&) { return std::nullopt; }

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
