#pragma once
// The dialogs of the folders of parameters.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"

#include "core/model/describefolder.h"

#include <QString>

class QLabel;
class QLineEdit;

// An empty parent folder handle means the top of the folder tree.
// The folder is appended on OK; the dialog closes with Accepted only when the data server took
// it, and stays open (its form as typed) when the append was refused.
class CreateFolderDialog : public CreateRecordDialog<DescribeFolder> {
    Q_OBJECT
public:
    CreateFolderDialog(const DescribeFolder& parentFolder, QWidget* parent = nullptr);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    DescribeFolder m_parentFolder;
    QString m_name;
    QLineEdit* m_lineEditName = nullptr;
};

class PropertyFolderDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyFolderDialog(const DescribeFolder& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private slots:
    void changeFolder();

private:
    DescribeFolder m_folder;
    GID_Folder m_gidParent;
    QLabel* m_labelGID = nullptr;
    QLabel* m_labelParentFolder = nullptr;
    QLineEdit* m_editName = nullptr;
};
