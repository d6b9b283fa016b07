#pragma once
// The list of the project's user groups.
#include "core/lists/describelistobject.h"
#include "core/lists/filterdescribelist.h"
#include "core/model/describedummy.h"
#include "core/model/describeusergroup.h"

class ULVOCORE_API DescribeUserGroupList
    : public lists::FixedListT<DescribeUserGroup, DescribeUserGroupDummy, &GID_List::gidListUserGroup> {
public:
    using FixedListT::FixedListT;
};

// The user groups as a list object: describeAppended and describeChanged carry the user group's handle
// (describelistobject.h).
class ULVOCORE_API DescribeUserGroupListObject
    : public lists::FixedListObjectT<DescribeUserGroup, DescribeUserGroupListObject, &GID_List::gidListUserGroup> {
    Q_OBJECT
public:
    explicit DescribeUserGroupListObject(QObject* parent = nullptr) : FixedListObjectT(parent) {}

signals:
    void describeAppended(UINT index, const DescribeUserGroup& d);
    void describeChanged(UINT index, const DescribeUserGroup& d);
};
