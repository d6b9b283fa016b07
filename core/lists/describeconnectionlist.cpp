/*
 * Filters connections by their station: one filter compares the connection's station identifier,
 * the other reads the station's record, and only for listeners.
 */
#include "core/lists/describeconnectionlist.h"

#include "core/model/describestation.h"

using NL = DescribeConnectionList;

NL::FilterById::FilterById(const GID_Station& gid, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), gid_(gid)
{
}

bool NL::FilterById::accepts(const Describe& describe) const { return DescribeConnection(describe).gid() == gid_; }

bool NL::FilterById::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterById*>(other)->gid_ == gid_;
}

NL::FilterWithoutClientIncomingServer::FilterWithoutClientIncomingServer(AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next)
{
}

bool NL::FilterWithoutClientIncomingServer::accepts(const Describe& describe) const
{
    const DescribeConnection connection(describe);
    // Other connections pass here without a station lookup.
    if (!connection.isListener())
        return true;
    const DescribeStation station = DescribeStation::find(connection.gid());
    // isNull comes first, so isServer is asked only of a station that was found.
    return station.isNull() || station.isServer();
}
