#include "core/lists/describestationlist.h"

using SL = DescribeStationList;

SL::FilterById::FilterById(GID_Station gid, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), gid_(gid)
{
}

bool SL::FilterById::accepts(const Describe& describe) const { return DescribeStation(describe).gid() == gid_; }

bool SL::FilterById::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterById*>(other)->gid_ == gid_;
}

QSet<GID_Station> SL::usedGIDs() const
{
    QSet<GID_Station> gids;
    // count() is asked again at every step: the list may shrink meanwhile.
    for (int i = 0; i < count(); ++i) {
        const DescribeStation station = at(i);
        if (station.isValid())
            gids.insert(station.gid());
    }
    return gids;
}
