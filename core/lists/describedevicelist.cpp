#include "core/lists/describedevicelist.h"

#include "core/types/corelog.h"

using DL = DescribeDeviceList;

DL::FilterById::FilterById(const GID_Device& gid) : CFilterUINT{gid.toUINT(), 0xFFFFFFFFu, kOffset} {}

DL::FilterByLibrary::FilterByLibrary(const QString& library, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), library_(library)
{
}

bool DL::FilterByLibrary::accepts(const Describe& describe) const
{
    return QString::compare(DescribeDevice(describe).nameDevice(), library_, Qt::CaseInsensitive) == 0;
}

bool DL::FilterByLibrary::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByLibrary*>(other)->library_ == library_;
}

namespace {

const QString& nonEmptyName(const QString& name)
{
    // A caller's empty name is a mistake worth a line in the log, not the end of the program:
    // the filter then passes only devices without a name.
    if (name.isEmpty())
        ulvoCritical("DescribeDeviceList::FilterByName") << "!name.isEmpty()";
    return name;
}

} // namespace

DL::FilterByName::FilterByName(const QString& name, AbstractFilterDescibeList* next)
    : FilterByName(name, Qt::CaseSensitive, next)
{
}

DL::FilterByName::FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next)
    : NameFilterT(nonEmptyName(name), sensitivity, next)
{
}

DL::FilterByOwner::FilterByOwner(const GID_Station& station, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), station_(station)
{
    // An empty station names no registrator: logged, and the filter passes no device.
    if (station_.isEmpty())
        ulvoCritical("DescribeDeviceList::FilterByOwner") << "!m_gidStation.isEmpty()";
}

bool DL::FilterByOwner::accepts(const Describe& describe) const
{
    // A registrator word is 16 bits: a station number above 65535 matches no device.
    return !station_.isEmpty() && DescribeDevice(describe).gid().idRegistrator() == station_.toUINT();
}

bool DL::FilterByOwner::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByOwner*>(other)->station_ == station_;
}

DL::FilterBySelf::FilterBySelf(AbstractFilterDescibeList* next) : AbstractFilterDescibeList(next) {}

bool DL::FilterBySelf::accepts(const Describe& describe) const
{
    const GID_Device gid = DescribeDevice(describe).gid();
    return gid.idRegistrator() == 0 || gid.isMy();
}

DL::FilterByType::FilterByType(DescribeDevice::Type type, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), type_(type)
{
}

bool DL::FilterByType::accepts(const Describe& describe) const { return DescribeDevice(describe).type() == type_; }

bool DL::FilterByType::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByType*>(other)->type_ == type_;
}
