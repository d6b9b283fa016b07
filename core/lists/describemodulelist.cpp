#include "core/lists/describemodulelist.h"

using ML = DescribeModuleList;

ML::FilterByName::FilterByName(const QString& name, AbstractFilterDescibeList* next)
    : NameFilterT(name, Qt::CaseSensitive, next)
{
}

ML::FilterByName::FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next)
    : NameFilterT(name, sensitivity, next)
{
}

ML::DescribeModuleList(const DescribeComplex& complex, const CFilterUINT& filter)
    : DescribeListT(complex.gidListModule(), filter)
{
}

ML::DescribeModuleList(const DescribeComplex& complex, AbstractFilterDescibeList* filter)
    : DescribeListT(complex.gidListModule(), filter)
{
}

ML::~DescribeModuleList() = default;
