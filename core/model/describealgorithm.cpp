// The algorithm handle.
#include "core/model/describealgorithm.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "runtime/records/describe.h"

namespace {
// Gives an algorithm record's own fields typed access by forwarding to the accessors inherited
// from DescribeT, each told which record member to use and which function is calling. The name,
// options and diagnostic parameter come from the base, chosen by the field flags in its template
// arguments.
constexpr const char* kNull = "Describe algorithm is null";
} // namespace

using Record = CDescribeOfAlgorithm;

// Must stand before the instantiation below, because a specialization may not follow a use that
// would instantiate the general template.
template <>
const model::KindTexts model::kindTexts<DescribeAlgorithm>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeAlgorithm, CDescribeOfAlgorithm, Describe::TypeDescribe::Algorithm,
                         model::NameField | model::OptionsField | model::DiagParameterField>;

GID_Algorithm DescribeAlgorithm::gid() const { return value<GID_Algorithm, &Record::idRecord>("gid"); }

QString DescribeAlgorithm::note() const { return text<&Record::note>("note"); }

void DescribeAlgorithm::setNote(const QString& note) { setText<&Record::note>("setNote", note); }

QString DescribeAlgorithm::fileName() const { return text<&Record::fileName>("fileName"); }

void DescribeAlgorithm::setFileName(const QString& fileName) { setText<&Record::fileName>("setFileName", fileName); }

const char* DescribeAlgorithm::rawNote() const { return raw<&Record::note>("rawNote"); }

const char* DescribeAlgorithm::rawFileName() const { return raw<&Record::fileName>("rawFileName"); }

