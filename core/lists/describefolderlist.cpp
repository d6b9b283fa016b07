#include "core/lists/describefolderlist.h"

using FL = DescribeFolderList;

FL::FilterByParent::FilterByParent(const GID_Folder& parent, AbstractFilterDescibeList* next)
    : AbstractFilterDescibeList(next), parent_(parent)
{
}

bool FL::FilterByParent::accepts(const Describe& describe) const
{
    const DescribeFolder folder(describe);
    const GID_Folder parent = folder.gidParent();
    const GID_Folder self = folder.gid();
    if (parent_.isEmpty())
        return parent == parent_ || parent == self;
    // A folder that is its own parent is top-level, not a child of itself: letting it pass here
    // would make a walk down the tree find the same folder at every level.
    return parent == parent_ && self != parent_;
}

bool FL::FilterByParent::isEqual(const AbstractFilterDescibeList* other) const
{
    return sameClass(other) && static_cast<const FilterByParent*>(other)->parent_ == parent_;
}
