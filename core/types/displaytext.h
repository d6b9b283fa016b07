#pragma once
// Texts under which viewers, tables and reports show values and user groups.
//
// valueEventToString renders one runtime event of a parameter through a small template with the
// placeholders "{value}" and "{units}" (any case; the whole template is lowered, an empty one is
// "{value} {units}"), following the parameter's type, its analog precision and its conversion rule
// (conversiondiscrete.h). Its failure texts: "Describe parameter is invalid" for a null handle,
// the translated "No data" for an event with state code 0, "#<n>" for a state index beyond the
// table, "NullPointerString" for a string event without text, and an empty text (with one critical
// line) for a parameter of unknown type. It never throws.
//
// userGroupToString answers the group's name, the identifier's own text for "no group", or
// "Unknown user group <id>"; userGroupToIcon answers the program's resource
// ":/Resources/exclamation.png" for no group and ":/Resources/group.png" for any other.
//
// All three may be called from any thread.
#include "core/types/gidnumber.h"
#include "core/ulvocore_api.h"

#include <QIcon>
#include <QString>

class CValueEvent;
class DescribeParameter;

ULVOCORE_API QString valueEventToString(const CValueEvent& event, const QString& format, const DescribeParameter& parameter);
ULVOCORE_API QString userGroupToString(const GID_UserGroup& group);
ULVOCORE_API QIcon userGroupToIcon(const GID_UserGroup& group);
