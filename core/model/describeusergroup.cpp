// The user-group handle.
#include "core/model/describeusergroup.h"
#include "core/model/describet_p.h"
#include "core/model/handlefields_p.h"

#include "dataserver/store/ulvoserverdata.h"
#include "runtime/records/describe.h"

using model::fields::readText;

namespace {
constexpr const char* kNull = "Describe user group is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

template <>
struct model::KindTexts<DescribeUserGroup> {
    static constexpr const char* null = kNull;
    static constexpr const char* file = __FILE__;
    static constexpr int line = __LINE__;
};
template class DescribeT<DescribeUserGroup, CDescribeOfGroupUser, Describe::TypeDescribe::UserGroup, model::NameField>;

DescribeUserGroup::DescribeUserGroup(const GID_UserGroup& gid) : DescribeT(find(gid).ptr()) {}

DescribeUserGroup DescribeUserGroup::find(const GID_UserGroup& gid)
{
    return DescribeUserGroup(model::fields::findRecord(gid.toUINT(), UlvoGidGroupUser, IDI_EDescribeOfGroupUser));
}

DescribeUserGroup DescribeUserGroup::find(const QString& name)
{
    for (CDescribe* record : model::fields::listRecords(GID_List::gidListUserGroup())) {
        if (record->typeDescribe != IDI_EDescribeOfGroupUser)
            continue;
        const auto* group = static_cast<const CDescribeOfGroupUser*>(record);
        if (readText(group->name) == name)
            return DescribeUserGroup(record);
    }
    return DescribeUserGroup();
}

GID_UserGroup DescribeUserGroup::gid() const
{
    const auto* r = RECORD("DescribeUserGroup::gid");
    return r ? GID_UserGroup(r->gid) : GID_UserGroup();
}

void DescribeUserGroup::setGid(const GID_UserGroup& gid)
{
    if (auto* r = RECORD("DescribeUserGroup::setGid"))
        r->gid = gid.toCGID_GroupUser();
}

