#include "core/lists/describemodulelist.h"

using ML = DescribeModuleList;

ML::DescribeModuleList(const DescribeComplex& complex, const CFilterUINT& filter)
    : DescribeListT(complex.gidListModule(), filter)
{
}

ML::DescribeModuleList(const DescribeComplex& complex, AbstractFilterDescibeList* filter)
    : DescribeListT(complex.gidListModule(), filter)
{
}

ML::~DescribeModuleList() = default;
