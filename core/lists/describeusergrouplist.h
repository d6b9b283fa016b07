#pragma once
// The list of the project's user groups.
#include "core/lists/describelistobject.h"
#include "core/lists/describelistt.h"
#include "core/lists/filterdescribelist.h"
#include "core/model/describedummy.h"
#include "core/model/describeusergroup.h"

class ULVOCORE_API DescribeUserGroupList : public DescribeListT<DescribeUserGroup> {
public:
    explicit DescribeUserGroupList(const CFilterUINT& filter);
    explicit DescribeUserGroupList(AbstractFilterDescibeList* filter = nullptr);
    ~DescribeUserGroupList() override;

    // Creates the record; its handle, or a null handle when the data server adds nothing.
    DescribeUserGroup append(const DescribeUserGroupDummy& describe) { return appendT(describe); }
};

// The user groups as a list object: describeAppended and describeChanged carry the user group's handle
// (describelistobject.h).
class ULVOCORE_API DescribeUserGroupListObject : public DescribeListObjectT<DescribeUserGroup> {
    Q_OBJECT
public:
    explicit DescribeUserGroupListObject(QObject* parent = nullptr) : DescribeListObjectT(parent) {}

    using DescribeListObject::create;
    // Creates the list of the user groups with the filter and routes its notifications.
    bool create(const CFilterUINT& filter) { return DescribeListObject::create(GID_List::gidListUserGroup(), filter); }
    bool create(AbstractFilterDescibeList* filter = nullptr)
    {
        return DescribeListObject::create(GID_List::gidListUserGroup(), filter);
    }

signals:
    void describeAppended(UINT index, const DescribeUserGroup& d);
    void describeChanged(UINT index, const DescribeUserGroup& d);

protected:
    void notifyDescribeAppended(unsigned int index, const Describe& d) override
    {
        emit describeAppended(index, DescribeUserGroup(d));
    }
    void notifyDescribeChanged(unsigned int index, const Describe& d) override
    {
        emit describeChanged(index, DescribeUserGroup(d));
    }
};
