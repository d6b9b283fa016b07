#pragma once
// The property dialog of a user group.

#include "explorer/dialogs/abstractpropertydialog.h"

#include "core/model/describeusergroup.h"

class QLabel;
class QLineEdit;

class PropertyUserGroupDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyUserGroupDialog(const DescribeUserGroup& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    DescribeUserGroup m_userGroup;
    QLabel* m_labelGID = nullptr;
    QLineEdit* m_editName = nullptr;
};
