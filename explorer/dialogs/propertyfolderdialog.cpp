#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "platform/ui/dialogs.h"
#include "widgets/dialogs/folderdialog.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSizeGrip>
#include <QToolButton>
#include <QVBoxLayout>

PropertyFolderDialog::PropertyFolderDialog(const DescribeFolder& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent), m_folder(describe)
{
    setUpWindow("PropertyFolderDialog", tr("Property folder"), ":/Resources/folder.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* label4 = dialogs::named<QLabel>("label_4", tr("Идентификатор:"), this);
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    auto* labelName = dialogs::named<QLabel>("labelName", tr("Имя папки:"), this);
    m_editName = dialogs::nameEdit(this, tr("<введите имя папки>"), DescribeFolder::lenName());
    auto* labelParent = dialogs::named<QLabel>("label", tr("Родительская папка:"), this);
    m_labelParentFolder = dialogs::named<QLabel>("labelParentFolder", this);
    m_labelParentFolder->setFrameShape(QFrame::StyledPanel);
    m_labelParentFolder->setTextFormat(Qt::PlainText);
    auto* buttonChangeFolder = dialogs::named<QToolButton>("buttonChangeFolder", this);
    buttonChangeFolder->setText(QStringLiteral("..."));
    grid->addWidget(label4, 0, 0);
    grid->addWidget(m_labelGID, 0, 1, 1, 2);
    grid->addWidget(labelName, 1, 0);
    grid->addWidget(m_editName, 1, 1, 1, 2);
    grid->addWidget(labelParent, 2, 0);
    grid->addWidget(m_labelParentFolder, 2, 1);
    grid->addWidget(buttonChangeFolder, 2, 2);
    layout->addLayout(grid);
    layout->addStretch(1);
    addFormFoot(layout);

    PropertyFolderDialog::loadFromDescribe();

    connectButtonBox();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyFolderDialog::setModified);
    connect(buttonChangeFolder, &QToolButton::clicked, this, &PropertyFolderDialog::changeFolder);
    restoreDialogGeometry();
    PropertyFolderDialog::updateUI();
}


void PropertyFolderDialog::loadFromDescribe()
{
    m_labelGID->setText(m_folder.gid().toString());
    m_gidParent = m_folder.gidParent();
    m_labelParentFolder->setText(DescribeFolder::fullName(m_gidParent, QStringLiteral("\\")));
    m_editName->setText(m_folder.name());
    setWindowTitle(tr("Property folder") + QStringLiteral(" \"%1\"").arg(m_folder.name()));
}

bool PropertyFolderDialog::isModified() const
{
    return m_editName->text() != m_folder.name() || m_folder.gidParent() != m_gidParent;
}

void PropertyFolderDialog::saveToDescribe()
{
    m_folder.setName(m_editName->text());
    m_folder.setGidParent(m_gidParent);
}

void PropertyFolderDialog::updateUI()
{
    const bool valid = !m_editName->text().isEmpty();
    markLineEdit(m_editName, valid);
    showInputState(valid);
}

void PropertyFolderDialog::changeFolder()
{
    // The chooser opens on the stored parent and offers neither this folder nor any below it.
    // A dialog closed and deleted while the chooser runs is touched by nothing afterwards.
    const QPointer<PropertyFolderDialog> alive(this);
    const QPointer<FolderDialog> chooser =
        new FolderDialog(m_folder.gidParent(), m_folder.gid(), QFlags<FolderDialog::Option>(3), this);
    chooser->setWindowTitle(tr("Select parent folder"));
    const int result = win::execDialog(chooser);
    if (!alive)
        return;
    if (!chooser)
        return;
    const DescribeFolder chosen = result == QDialog::Accepted ? chooser->currentDescribe() : DescribeFolder();
    const bool accepted = result == QDialog::Accepted;
    delete chooser.data();
    if (!accepted)
        return;
    const GID_Folder parent = chosen.isValid() ? chosen.gid() : GID_Folder();
    // The chooser hides this folder's own branch; a chosen row is checked once more all the same.
    if (!parent.isEmpty() && DescribeFolder::isChildFolderOf(parent, m_folder.gid()))
        return;
    if (parent == m_gidParent)
        return;
    m_gidParent = parent;
    m_labelParentFolder->setText(DescribeFolder::fullName(m_gidParent, QStringLiteral("\\")));
    setModified();
}
