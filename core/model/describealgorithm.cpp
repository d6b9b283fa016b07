// The algorithm handle.
#include "core/model/describealgorithm.h"
#include "core/model/handlefields_p.h"

#include "runtime/records/describe.h"

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe algorithm is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

DescribeAlgorithm::DescribeAlgorithm(CDescribeOfAlgorithm* describe) : Describe(describe) {}

DescribeAlgorithm& DescribeAlgorithm::operator=(CDescribeOfAlgorithm* describe)
{
    Describe::operator=(describe);
    return *this;
}

CDescribeOfAlgorithm* DescribeAlgorithm::ptr() const { return static_cast<CDescribeOfAlgorithm*>(Describe::ptr()); }

GID_Algorithm DescribeAlgorithm::gid() const
{
    const auto* r = RECORD("DescribeAlgorithm::gid");
    return r ? GID_Algorithm(r->idRecord) : GID_Algorithm();
}

GID_Par DescribeAlgorithm::gidDiagParameter() const
{
    const auto* r = RECORD("DescribeAlgorithm::gidDiagParameter");
    return r ? GID_Par(r->gidDiagParameter) : GID_Par();
}

void DescribeAlgorithm::setGidDiagParameter(const GID_Par& parameter)
{
    if (auto* r = RECORD("DescribeAlgorithm::setGidDiagParameter"))
        r->gidDiagParameter = parameter.toCGID_Par();
}

QString DescribeAlgorithm::name() const
{
    const auto* r = RECORD("DescribeAlgorithm::name");
    return r ? readText(r->name) : QString::fromLatin1(kNull);
}

void DescribeAlgorithm::setName(const QString& name)
{
    if (auto* r = RECORD("DescribeAlgorithm::setName"))
        writeText(r->name, name);
}

QString DescribeAlgorithm::note() const
{
    const auto* r = RECORD("DescribeAlgorithm::note");
    return r ? readText(r->note) : QString::fromLatin1(kNull);
}

void DescribeAlgorithm::setNote(const QString& note)
{
    if (auto* r = RECORD("DescribeAlgorithm::setNote"))
        writeText(r->note, note);
}

QString DescribeAlgorithm::fileName() const
{
    const auto* r = RECORD("DescribeAlgorithm::fileName");
    return r ? readText(r->fileName) : QString::fromLatin1(kNull);
}

void DescribeAlgorithm::setFileName(const QString& fileName)
{
    if (auto* r = RECORD("DescribeAlgorithm::setFileName"))
        writeText(r->fileName, fileName);
}

QString DescribeAlgorithm::options() const
{
    const auto* r = RECORD("DescribeAlgorithm::options");
    return r ? readText(r->options) : QString::fromLatin1(kNull);
}

void DescribeAlgorithm::setOptions(const QString& options)
{
    if (auto* r = RECORD("DescribeAlgorithm::setOptions"))
        writeText(r->options, options);
}

const char* DescribeAlgorithm::rawName() const
{
    const auto* r = RECORD("DescribeAlgorithm::rawName");
    return r ? r->name : kNull;
}

const char* DescribeAlgorithm::rawNote() const
{
    const auto* r = RECORD("DescribeAlgorithm::rawNote");
    return r ? r->note : kNull;
}

const char* DescribeAlgorithm::rawFileName() const
{
    const auto* r = RECORD("DescribeAlgorithm::rawFileName");
    return r ? r->fileName : kNull;
}

const char* DescribeAlgorithm::rawOptions() const
{
    const auto* r = RECORD("DescribeAlgorithm::rawOptions");
    return r ? r->options : kNull;
}

QStringList DescribeAlgorithm::fields() { return ownPropertyNames(staticMetaObject); }
