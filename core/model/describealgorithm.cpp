// The algorithm handle.
#include "core/model/describealgorithm.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "runtime/records/describe.h"

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe algorithm is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeAlgorithm> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
template class DescribeT<DescribeAlgorithm, CDescribeOfAlgorithm, Describe::TypeDescribe::Algorithm,
                         model::NameField | model::OptionsField | model::DiagParameterField>;

GID_Algorithm DescribeAlgorithm::gid() const
{
    const auto* r = RECORD("DescribeAlgorithm::gid");
    return r ? GID_Algorithm(r->idRecord) : GID_Algorithm();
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

