#pragma once
// The handle of a user-group record (kind 119): stations and permissions refer to user groups by
// identifier; a group has a name and can be found by identifier or by name.
#include "core/model/describet.h"

class CDescribeOfGroupUser;

class ULVOCORE_API DescribeUserGroup
    : public DescribeT<DescribeUserGroup, CDescribeOfGroupUser, Describe::TypeDescribe::UserGroup, model::NameField> {
    Q_GADGET
    Q_PROPERTY(GID_UserGroup gid READ gid)
    Q_PROPERTY(QString name READ name)
public:
    using DescribeT::DescribeT;
    using DescribeT::operator=;
    DescribeUserGroup() = default;
    // The group with that identifier (find).
    explicit DescribeUserGroup(const GID_UserGroup& gid);

    // The group with that identifier; a null handle when there is none.
    static DescribeUserGroup find(const GID_UserGroup& gid);
    // The first group, in list order, whose name equals `name` exactly (case-sensitive); a null
    // handle when there is none.
    static DescribeUserGroup find(const QString& name);

    // Null handle: the empty identifier and "Describe user group is null".
    GID_UserGroup gid() const;
    void setGid(const GID_UserGroup& gid);
    static int lenName() { return 80; }
};

// Instantiated once, in the kind's own source.
#ifndef Q_MOC_RUN
extern template class DescribeT<DescribeUserGroup, CDescribeOfGroupUser, Describe::TypeDescribe::UserGroup,
                                model::NameField>;
#endif

Q_DECLARE_METATYPE(DescribeUserGroup)
