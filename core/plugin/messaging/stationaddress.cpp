// The router address of a station.
#include "core/lists/describestationlist.h"
#include "core/model/describestation.h"
#include "core/plugin/messaging/messageservice.h"
#include "core/types/corelog.h"
#include "core/types/gidnumber.h"
#include "core/types/options.h"
#include "core/types/stringconvert.h"
#include "runtime/environment/projectenv.h"

namespace {

constexpr char kFunc[] = "MessageService::addressFromGidStation";

QString fromEightBit(const char* text) { return TextCodecWindows1251::instance()->toUnicode(text, -1); }

// The station records with this identifier: how many, and the first (a null handle when none).
struct StationMatch {
    int count = 0;
    DescribeStation first;
};

// Tells the caller apart three cases: no record, one record, and several that share the
// identifier.
StationMatch stationsWithId(const GID_Station& gid)
{
    StationMatch match;
    const DescribeStationList list(new DescribeStationList::FilterById(gid));
    match.count = list.count();
    // The first record is asked for only when there is one; otherwise the handle stays null.
    if (match.count > 0)
        match.first = list.first();
    return match;
}

} // namespace

QString MessageService::addressFromGidStation(const GID_Station& gid)
{
    // The value 0xFFFF counts as empty as well, and is turned away before any lookup.
    if (gid.isEmpty() || gid.toUINT() == 0xFFFFu) {
        ulvoCritical(kFunc) << "GID station is empty";
        return QString();
    }
    // Comes before the test for this station, so the configuration server's name wins where both
    // would apply.
    if (gid.isServerConfig())
        return fromEightBit(project::const_serverconfig());
    // Answered without the station list, so it works even if this station has no record there.
    if (gid.isSelf() || gid.toUINT() == 0)
        return fromEightBit(project::GetNameInstance());

    const StationMatch match = stationsWithId(gid);
    if (match.count == 0) {
        ulvoCritical(kFunc) << "List of station is not contains describe station with gid" << gid.toString();
        return QString();
    }
    // Duplicates are only warned about; the first record decides the address.
    if (match.count > 1)
        ulvoWarning(kFunc) << "Describe station list has" << match.count << "item with gid" << gid.toString();
    // A record can be counted and still give a null handle, which must not be asked for its
    // options.
    if (match.first.isNull()) {
        ulvoCritical(kFunc) << "Describe station with gid" << gid.toString() << "is invalid";
        return QString();
    }
    const QString project = Options(match.first.options()).option(QStringLiteral("project"));
    if (project.isEmpty()) {
        ulvoCritical(kFunc) << "Describe station with gid" << gid.toString() << "is not have option 'project'";
        return QString();
    }
    if (match.first.isServer())
        return project;
    // With the project "plant" and an identifier printed as 12, a client gets "plant_4_12", while
    // a server is addressed as "plant" alone.
    return QStringLiteral("%1_4_%2").arg(project, gid.toString());
}
