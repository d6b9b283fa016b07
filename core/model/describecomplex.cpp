// The complex handle.
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/handlefields_p.h"
#include "core/model/otherkinds_p.h"

#include "runtime/records/describe.h"

#include <QObject>

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe complex is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

DescribeComplex::DescribeComplex(CDescribeOfComplex* describe) : Describe(describe) {}

DescribeComplex::DescribeComplex(const GID_Complex& gid) : Describe(find(gid).ptr()) {}

DescribeComplex& DescribeComplex::operator=(CDescribeOfComplex* describe)
{
    Describe::operator=(describe);
    return *this;
}

CDescribeOfComplex* DescribeComplex::ptr() const { return static_cast<CDescribeOfComplex*>(Describe::ptr()); }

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

GID_Par DescribeComplex::gidDiagParameter() const
{
    const auto* r = RECORD("DescribeComplex::gidDiagParameter");
    return r ? GID_Par(r->gidDiagParameter) : GID_Par();
}

void DescribeComplex::setGidDiagParameter(const GID_Par& parameter)
{
    if (auto* r = RECORD("DescribeComplex::setGidDiagParameter"))
        r->gidDiagParameter = parameter.toCGID_Par();
}

QString DescribeComplex::name() const
{
    const auto* r = RECORD("DescribeComplex::name");
    return r ? readText(r->name) : QString::fromLatin1(kNull);
}

void DescribeComplex::setName(const QString& name)
{
    if (auto* r = RECORD("DescribeComplex::setName"))
        writeText(r->name, name);
}

QString DescribeComplex::options() const
{
    const auto* r = RECORD("DescribeComplex::options");
    return r ? readText(r->options) : QString::fromLatin1(kNull);
}

void DescribeComplex::setOptions(const QString& options)
{
    if (auto* r = RECORD("DescribeComplex::setOptions"))
        writeText(r->options, options);
}

const char* DescribeComplex::rawName() const
{
    const auto* r = RECORD("DescribeComplex::rawName");
    return r ? r->name : kNull;
}

const char* DescribeComplex::rawOptions() const
{
    const auto* r = RECORD("DescribeComplex::rawOptions");
    return r ? r->options : kNull;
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

QStringList DescribeComplex::fields() { return ownPropertyNames(staticMetaObject); }
