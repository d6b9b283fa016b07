/*
 * Sorts complexes by the driver that serves them: both filters read the complex's bound device
 * first and then look up device records, one for the driver's options, the other to see that the
 * device exists.
 */
#include "core/lists/describecomplexlist.h"

#include "core/model/describedevice.h"
#include "core/types/options.h"

using CL = DescribeComplexList;

CL::FilterByIoDriver::FilterByIoDriver(const GID_Device& device, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), device_(device)
{
}

bool CL::FilterByIoDriver::accepts(const Describe& describe) const
{
    const DescribeComplex complex(describe);
    const GID_Device bound = complex.gidDevice();
    // A binding decides alone: a complex bound to device 5 fails for driver 7 even if the options
    // of 7 name it.
    if (!bound.isEmpty())
        return bound.toUINT() == device_.toUINT();
    const DescribeDevice driver = DescribeDevice::find(device_);
    if (driver.isNull())
        return false;
    const QString address = Options(driver.localOptions()).option(QStringLiteral("Комплекс"));
    if (address.isEmpty())
        return false;
    return GID_Input(address).toUINT() == complex.gid().toUINT();
}

bool CL::FilterByIoDriver::isEqual(const AbstractFilterDescibeList* other) const
{
    // sameClass must come first, as the cast holds only for the same class.
    return sameClass(other) && static_cast<const FilterByIoDriver*>(other)->device_.toUINT() == device_.toUINT();
}

CL::FilterWithoutIoDriver::FilterWithoutIoDriver(AbstractFilterDescibeList* next) : AbstractFilterDescibeList(next) {}

bool CL::FilterWithoutIoDriver::accepts(const Describe& describe) const
{
    const GID_Device bound = DescribeComplex(describe).gidDevice();
    return bound.isEmpty() || DescribeDevice::find(bound).isNull();
}
