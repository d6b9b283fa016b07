#pragma once
// The selection dialogs of an input, a module, a station and a user group, on the pattern of the
// archive dialog (archivedialog.h): modal, on the caller's stack, currentDescribe() after an
// accepted exec(), OK and double click only on a record of the dialog's kind.
//
//   InputDialog      kind 3 analog inputs ("Analog inputs"), kind 4 discrete inputs ("Discrete
//                    inputs") under their complexes and modules; another kind is a caller's
//                    error: the complexes are listed, nothing can be chosen (logged)
//   ModuleDialog     the modules under their complexes ("Modules")
//   StationDialog    the stations ("Stations"), this station in bold
//   UserGroupDialog  the user groups ("User groups")
// The given identifier's row becomes current; an identifier of the wrong kind, or one not listed,
// counts as none: the input and module dialogs then open fully expanded without a current row,
// the station and user-group dialogs on their first record. No setting is kept. GUI thread only.
#include "widgets/dialogs/recordlistdialog.h"
#include "widgets/ulvowidgets_api.h"

#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describestation.h"
#include "core/model/describeusergroup.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#endif

class ComplexModuleInputListModel;
class StationListModel;
class UserGroupListModel;

class ULVOWIDGETS_API InputDialog : public RecordDialog<DescribeInput, GID_Input, ComplexModuleInputListModel> {
    Q_OBJECT
public:
    InputDialog(const GID_Input& current, unsigned int kind, QWidget* parent = nullptr);
    ~InputDialog() override;
};

class ULVOWIDGETS_API ModuleDialog : public RecordDialog<DescribeModule, GID_Input, ComplexModuleInputListModel> {
    Q_OBJECT
public:
    ModuleDialog(const GID_Input& current, QWidget* parent = nullptr);
    ~ModuleDialog() override;
};

class ULVOWIDGETS_API StationDialog : public RecordDialog<DescribeStation, GID_Station, StationListModel> {
    Q_OBJECT
public:
    StationDialog(const GID_Station& current, QWidget* parent = nullptr);
    ~StationDialog() override;
};

class ULVOWIDGETS_API UserGroupDialog : public RecordDialog<DescribeUserGroup, GID_UserGroup, UserGroupListModel> {
    Q_OBJECT
public:
    UserGroupDialog(const GID_UserGroup& current, QWidget* parent = nullptr);
    ~UserGroupDialog() override;
};
