// The complex handle.
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"
#include "core/model/otherkinds_p.h"

#include "runtime/records/describe.h"

#include <QObject>

namespace {
// Reads and writes a complex record and explains why an enabled complex is idle. Lookup goes
// through the shared address search, restricted to records of the complex kind. The explanation
// follows the record's device identifier to the driver's handle and asks that handle for its
// state.
constexpr const char* kNull = "Describe complex is null";
} // namespace

using Record = CDescribeOfComplex;

template <>
const model::KindTexts model::kindTexts<DescribeComplex>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeComplex, CDescribeOfComplex, Describe::TypeDescribe::Complex,
                         model::NameField | model::OptionsField | model::DiagParameterField>;

DescribeComplex::DescribeComplex(const GID_Complex& gid) : DescribeT(find(gid).ptr()) {}

DescribeComplex DescribeComplex::find(const GID_Complex& gid)
{
    return DescribeComplex(model::detail::findAddressRecord(gid, TypeDescribe::Complex));
}

GID_Complex DescribeComplex::gid() const
{
    const auto* r = record("gid");
    // Module number 255 replaces whatever the stored word has there, so two words that differ only
    // below the complex number give equal identifiers. A value written by setGid may therefore
    // read back changed.
    return r ? GID_Complex(model::detail::addressWord(r->gid, 0xFFu)) : GID_Complex();
}

void DescribeComplex::setGid(const GID_Complex& gid) { setValue<&Record::gid>("setGid", gid.toCGID_Input()); }

GID_List DescribeComplex::gidListModule() const { return value<GID_List, &Record::gidListModule>("gidListModule"); }

void DescribeComplex::setGidListModule(const GID_List& list)
{
    setValue<&Record::gidListModule>("setGidListModule", list.toCGID_List());
}

GID_Device DescribeComplex::gidDevice() const { return value<GID_Device, &Record::gidDevice>("gidDevice"); }

void DescribeComplex::setGidDevice(const GID_Device& device)
{
    setValue<&Record::gidDevice>("setGidDevice", device.toCGID_IUDevice());
}

QString DescribeComplex::reasonNotWorking() const
{
    const QString unknown = QObject::tr("Reason unknown");
    // Asked only of a complex that should work and does not.
    if (isNull() || !isEnableWork() || isWorking())
        return unknown;
    // The complex's own errors come first and hide a driver that is idle as well.
    if (isError())
        return QObject::tr("There are configuration errors");
    // A device identifier that leads to no record gives an invalid handle, and the answer stays
    // unknown. Only isWorking() is asked here; a driver that works but lacks its running mark is
    // not reported.
    const DescribeDevice device = DescribeDevice::find(gidDevice());
    if (device.isValid() && !device.isWorking())
        return QObject::tr("%1 %2 is not working").arg(device.typeStringTr(), device.name());
    return unknown;
}
