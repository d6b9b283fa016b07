/*
 * Ties the user group list to the owner GID from gidListUserGroup(), narrowed by a value filter or
 * filter object.
 */
#include "core/lists/describeusergrouplist.h"

using UL = DescribeUserGroupList;

UL::DescribeUserGroupList(const CFilterUINT& filter) : DescribeListT(GID_List::gidListUserGroup(), filter) {}
UL::DescribeUserGroupList(AbstractFilterDescibeList* filter) : DescribeListT(GID_List::gidListUserGroup(), filter) {}
UL::~DescribeUserGroupList() = default;
