// The complex handle.
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"
#include "core/model/otherkinds_p.h"

#include "runtime/records/describe.h"

#include <QObject>

namespace {
constexpr const char* kNull = "Describe complex is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeComplex> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
template class DescribeT<DescribeComplex, CDescribeOfComplex, Describe::TypeDescribe::Complex,
                         model::NameField | model::OptionsField | model::DiagParameterField>;

DescribeComplex::DescribeComplex(const GID_Complex& gid) : DescribeT(find(gid).ptr()) {}

DescribeComplex DescribeComplex::find(const GID_Complex& gid)
{
    return DescribeComplex(model::detail::findAddressRecord(gid, TypeDescribe::Complex));
}

GID_Complex DescribeComplex::gid() const
{
    const auto* r = RECORD("DescribeComplex::gid");
    if (!r)
        return GID_Complex();
    return GID_Complex(static_cast<std::uint32_t>((r->gid.AsValue() & 0xFFu) | 0xFFFFFF00u));
}

void DescribeComplex::setGid(const GID_Complex& gid)
{
    if (auto* r = RECORD("DescribeComplex::setGid"))
        r->gid = gid.toCGID_Input();
}

GID_List DescribeComplex::gidListModule() const
{
    const auto* r = RECORD("DescribeComplex::gidListModule");
    return r ? GID_List(r->gidListModule) : GID_List();
}

void DescribeComplex::setGidListModule(const GID_List& list)
{
    if (auto* r = RECORD("DescribeComplex::setGidListModule"))
        r->gidListModule = list.toCGID_List();
}

GID_Device DescribeComplex::gidDevice() const
{
    const auto* r = RECORD("DescribeComplex::gidDevice");
    return r ? GID_Device(r->gidDevice) : GID_Device();
}

void DescribeComplex::setGidDevice(const GID_Device& device)
{
    if (auto* r = RECORD("DescribeComplex::setGidDevice"))
        r->gidDevice = device.toCGID_IUDevice();
}

QString DescribeComplex::reasonNotWorking() const
{
    const QString unknown = QObject::tr("Reason unknown");
    // Asked only of a complex that should work and does not.
    if (isNull() || !isEnableWork() || isWorking())
        return unknown;
    if (isError())
        return QObject::tr("There are configuration errors");
    const DescribeDevice device = DescribeDevice::find(gidDevice());
    if (device.isValid() && !device.isWorking())
        return QObject::tr("%1 %2 is not working").arg(device.typeStringTr(), device.name());
    return unknown;
}
