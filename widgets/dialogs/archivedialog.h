#pragma once
// The selection dialogs of one record of a kind: archives (ArchiveDialog), complexes
// (ComplexDialog), devices (DeviceDialog). Each is modal and lives on its caller's stack:
//
//     ArchiveDialog dialog(current, this);
//     if (dialog.exec() == QDialog::Accepted)
//         use(dialog.currentDescribe());
//
// A search field filters the list (marking the search text in the rows); OK is enabled only while
// the current row is a record of the dialog's kind, and a double click on such a row accepts.
// When the list has been read the row of the given identifier becomes current; without one (or
// when it is not listed) the first record of the list.
//
//   ArchiveDialog  an identifier numbered 0 counts as none; without one the archive current when
//                  the last archive dialog closed, kept in the settings (QSettings) under
//                  "Settings/ArchiveDialog/CurrentArchiveGID" whether that dialog was accepted
//                  or not (4294967295 for none)
//   ComplexDialog  the identifier may be any address inside the complex; without a match the
//                  whole tree is expanded
//   DeviceDialog   the devices a filter accepts (counted: the dialog takes its own references),
//                  or those of one type (-1: all)
// GUI thread only.
#include "widgets/dialogs/recordlistdialog.h"
#include "widgets/ulvowidgets_api.h"

#include "core/model/describearchive.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/gidnumber.h"
#endif

class AbstractFilterDescibeList;
class ArchiveListModel;
class ComplexModuleInputListModel;
class DeviceListModel;

class ULVOWIDGETS_API ArchiveDialog : public RecordDialog<DescribeArchive, GID_Archive, ArchiveListModel> {
    Q_OBJECT
public:
    ArchiveDialog(const GID_Archive& current, QWidget* parent = nullptr);
    // Keeps the current archive in the settings, accepted or not.
    ~ArchiveDialog() override;

private:
    // Without an identifier, the archive current when the last archive dialog closed.
    void position() override;
};

class ULVOWIDGETS_API ComplexDialog : public RecordDialog<DescribeComplex, GID_Input, ComplexModuleInputListModel> {
    Q_OBJECT
public:
    // `current`: empty or the address of a complex (or anything inside one).
    ComplexDialog(const GID_Input& current, QWidget* parent = nullptr);
    ~ComplexDialog() override;
};

class ULVOWIDGETS_API DeviceDialog : public RecordDialog<DescribeDevice, GID_Device, DeviceListModel> {
    Q_OBJECT
public:
    DeviceDialog(const GID_Device& current, AbstractFilterDescibeList* filter, QWidget* parent = nullptr);
    // UnknownType (-1) lists every device.
    DeviceDialog(const GID_Device& current, DescribeDevice::Type type, QWidget* parent = nullptr);
    ~DeviceDialog() override;

private:
    void init(AbstractFilterDescibeList* filter);
};
