/*
 * Ties the generic record list to the fixed identifier of the algorithm list, so a caller gives
 * only a filter; a name filter built without a case setting compares with case.
 */
#include "core/lists/describealgorithmlist.h"

using AL = DescribeAlgorithmList;

AL::FilterByName::FilterByName(const QString& name, AbstractFilterDescibeList* next)
    : NameFilterT(name, Qt::CaseSensitive, next)
{
}

AL::FilterByName::FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next)
    : NameFilterT(name, sensitivity, next)
{
}

AL::DescribeAlgorithmList(const CFilterUINT& filter) : DescribeListT(GID_List::gidListAlgorithm(), filter) {}
AL::DescribeAlgorithmList(AbstractFilterDescibeList* filter) : DescribeListT(GID_List::gidListAlgorithm(), filter) {}
AL::~DescribeAlgorithmList() = default;
