#pragma once
// The model base of the view framework: a subject whose life its owner controls (AddRef and
// Release answer 1 and never destroy it). A model that must be counted is built as
// SafeRefCountImpl<mvc::MvcModel> (any thread may hold it) or CRefCountImpl<mvc::MvcModel>.
#include "tracing/mvc/subject.h"

namespace mvc {
class MvcModel : public ISubjectImpl {
public:
    MvcModel() = default;
    ~MvcModel() override = default;

    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
};
} // namespace mvc
