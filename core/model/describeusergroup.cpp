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

using Record = CDescribeOfGroupUser;

// This specialization has to stand before the instantiation below, whose members read kindTexts
// for this class. __LINE__ is taken here, so log lines for a null user-group handle point at this
// line.
template <>
const model::KindTexts model::kindTexts<DescribeUserGroup>{kNull, __FILE__, __LINE__};
template class DescribeT<DescribeUserGroup, CDescribeOfGroupUser, Describe::TypeDescribe::UserGroup, model::NameField>;

// ptr() passes a null record on without logging, so an unknown identifier simply yields a null
// handle.
DescribeUserGroup::DescribeUserGroup(const GID_UserGroup& gid) : DescribeT(find(gid).ptr()) {}

DescribeUserGroup DescribeUserGroup::find(const GID_UserGroup& gid)
{
    return DescribeUserGroup(model::fields::findRecord(gid.toUINT(), UlvoGidGroupUser, IDI_EDescribeOfGroupUser));
}

DescribeUserGroup DescribeUserGroup::find(const QString& name)
{
    for (CDescribe* record : model::fields::listRecords(GID_List::gidListUserGroup())) {
        // static_cast checks nothing at run time, so the kind is tested before the record is read
        // as a group.
        if (record->typeDescribe != IDI_EDescribeOfGroupUser)
            continue;
        const auto* group = static_cast<const CDescribeOfGroupUser*>(record);
        // Compared as decoded text. A name that setName cut to fit the field no longer equals the
        // full text it came from.
        if (readText(group->name) == name)
            return DescribeUserGroup(record);
    }
    return DescribeUserGroup();
}

GID_UserGroup DescribeUserGroup::gid() const { return value<GID_UserGroup, &Record::gid>("gid"); }

void DescribeUserGroup::setGid(const GID_UserGroup& gid) { setValue<&Record::gid>("setGid", gid.toCGID_GroupUser()); }

