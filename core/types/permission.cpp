#include "core/types/permission.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/ulvoparameter.h"
#include "dataserver/store/ulvoserverdata.h"
#include "runtime/describe.h"
#include "runtime/dllloaders.h"
#include "runtime/enumnames.h"

#include <QObject>

#include <cstring>

#include <optional>

namespace {

// The name of a station or user-group record, found through a parameter component of the data
// server (as the object model's record handles find them); nothing when there is no data server
// or no such record.
template <class Record>
std::optional<QString> recordName(std::uint32_t id, int kind, EInterface type)
{
    IUlvoParameter* finder = nullptr;
    if (UlvoCreateParameter(&finder) != 0 || !finder)
        return std::nullopt;
    std::optional<QString> name;
    CDescribe* record = nullptr;
    finder->FindObject(id, kind, &record);
    if (record && record->typeDescribe == type) {
        const auto* typed = static_cast<const Record*>(record);
        name = TextCodecWindows1251::instance()->toUnicode(typed->name, int(::strnlen(typed->name, sizeof typed->name)));
    }
    finder->Release();
    return name;
}

std::optional<QString> stationName(const GID_Station& station)
{
    return recordName<CDescribeOfStation>(station.toUINT(), UlvoGidStation, IDI_EDescribeOfStation);
}

std::optional<QString> userGroupName(const GID_UserGroup& group)
{
    return recordName<CDescribeOfGroupUser>(group.toUINT(), UlvoGidGroupUser, IDI_EDescribeOfGroupUser);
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
