// The user-group handle.
#include "core/model/describeusergroup.h"
#include "core/model/handlefields_p.h"

#include "dataserver/store/ulvoserverdata.h"
#include "runtime/records/describe.h"

using model::fields::readText;
using model::fields::writeText;

namespace {
constexpr const char* kNull = "Describe user group is null";
} // namespace

#define RECORD(function) (ULVO_CHECK_DESCRIBE(ptr(), kNull, function), ptr())

DescribeUserGroup::DescribeUserGroup(CDescribeOfGroupUser* describe) : Describe(describe) {}

DescribeUserGroup& DescribeUserGroup::operator=(CDescribeOfGroupUser* describe)
{
    Describe::operator=(describe);
    return *this;
}

DescribeUserGroup::DescribeUserGroup(const GID_UserGroup& gid) : Describe(find(gid).ptr()) {}

CDescribeOfGroupUser* DescribeUserGroup::ptr() const { return static_cast<CDescribeOfGroupUser*>(Describe::ptr()); }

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

QString DescribeUserGroup::name() const
{
    const auto* r = RECORD("DescribeUserGroup::name");
    return r ? readText(r->name) : QString::fromLatin1(kNull);
}

void DescribeUserGroup::setName(const QString& name)
{
    if (auto* r = RECORD("DescribeUserGroup::setName"))
        writeText(r->name, name);
}

const char* DescribeUserGroup::rawName() const
{
    const auto* r = RECORD("DescribeUserGroup::rawName");
    return r ? r->name : kNull;
}

QStringList DescribeUserGroup::fields() { return ownPropertyNames(staticMetaObject); }
