#pragma once
// FolderDialog: picks a parameter folder from the project's folder tree (each folder lists its
// sub-folders), modal, on the caller's stack:
//
//     FolderDialog dialog(current, excluded, FolderDialog::ShowRoot, this);
//     if (dialog.exec() == QDialog::Accepted)
//         moveInto(dialog.currentDescribe()); // null: the top level ("<root>")
//
// With ShowRoot a row "<root>" stands above the top-level folders and every row can be chosen;
// without it only folders. The excluded folder and everything below it are not listed, so a folder
// cannot be moved into itself. The given folder becomes current (its ancestors are read on the
// way) and is scrolled into view; without one, the folder current when the last folder dialog
// closed, kept in the settings under "Settings/FolderDialog/CurrentFolderGID" (4294967295 for
// "<root>" or none) whether that dialog was accepted or not; when it is not found, the first row.
// GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include "core/model/describefolder.h"
#ifndef Q_MOC_RUN
#include "core/types/gidnumber.h"
#endif

#include <QDialog>
#include <QFlags>

#include <memory>

class FolderListModel;
class SortFilterProxyModel;
namespace widgets::detail {
class ListDialogFrame;
}

class ULVOWIDGETS_API FolderDialog : public QDialog {
    Q_OBJECT
public:
    enum Option {
        ShowRoot = 1, // a "<root>" row that can be chosen (other bits change nothing)
    };
    Q_DECLARE_FLAGS(Options, Option)

    FolderDialog(const GID_Folder& current, const GID_Folder& exclude, const QFlags<FolderDialog::Option>& options,
                 QWidget* parent = nullptr);
    // Keeps the current folder in the settings, accepted or not.
    ~FolderDialog() override;

    // The folder of the current row; a null handle for "<root>" and when no row is current.
    DescribeFolder currentDescribe() const;

private:
    void updateUI();
    void initializeFinished();

    std::unique_ptr<widgets::detail::ListDialogFrame> m_form;
    GID_Folder m_currentGid;
    GID_Folder m_excludeGid;
    QFlags<FolderDialog::Option> m_options;
    FolderListModel* m_model;
    SortFilterProxyModel* m_proxy;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FolderDialog::Options)
