#include "explorer/dialogs/usergroupdialog.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

PropertyUserGroupDialog::PropertyUserGroupDialog(const DescribeUserGroup& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent), m_userGroup(describe)
{
    setUpWindow("PropertyUserGroupDialog", tr("Property user group"), ":/Resources/group.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* label4 = dialogs::named<QLabel>("label_4", tr("Идентификатор:"), this);
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    auto* labelName = dialogs::named<QLabel>("labelName", tr("Имя группы:"), this);
    m_editName = dialogs::nameEdit(this, tr("<введите имя группы>"), DescribeUserGroup::lenName());
    grid->addWidget(label4, 0, 0);
    grid->addWidget(m_labelGID, 0, 1);
    grid->addWidget(labelName, 1, 0);
    grid->addWidget(m_editName, 1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    addFormFoot(layout);

    PropertyUserGroupDialog::loadFromDescribe();

    connectButtonBox();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyUserGroupDialog::setModified);
    restoreDialogGeometry();
    PropertyUserGroupDialog::updateUI();
}


void PropertyUserGroupDialog::loadFromDescribe()
{
    m_labelGID->setText(QString::number(m_userGroup.gid().toUINT()));
    m_editName->setText(m_userGroup.name());
    setWindowTitle(tr("Property user group") + QStringLiteral(" \"%1\"").arg(m_userGroup.name()));
}

bool PropertyUserGroupDialog::isModified() const
{
    return m_editName->text() != m_userGroup.name();
}

void PropertyUserGroupDialog::saveToDescribe()
{
    m_userGroup.setName(m_editName->text());
}

void PropertyUserGroupDialog::updateUI()
{
    const bool valid = !m_editName->text().isEmpty();
    markLineEdit(m_editName, valid);
    showInputState(valid);
}
