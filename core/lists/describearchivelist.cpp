/*
 * Ties the generic record list to the fixed identifier of the archive list, so a caller gives only
 * a filter; a name filter without a case setting compares with case.
 */
#include "core/lists/describearchivelist.h"

using RL = DescribeArchiveList;

RL::FilterByName::FilterByName(const QString& name, AbstractFilterDescibeList* next)
    : NameFilterT(name, Qt::CaseSensitive, next)
{
}

RL::FilterByName::FilterByName(const QString& name, Qt::CaseSensitivity sensitivity, AbstractFilterDescibeList* next)
    : NameFilterT(name, sensitivity, next)
{
}

RL::DescribeArchiveList(const CFilterUINT& filter) : DescribeListT(GID_List::gidListArchive(), filter) {}
RL::DescribeArchiveList(AbstractFilterDescibeList* filter) : DescribeListT(GID_List::gidListArchive(), filter) {}
RL::~DescribeArchiveList() = default;
