#include "explorer/dialogs/folderdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/lists/describefolderlist.h"
#include "core/model/describedummy.h"
#include "widgets/warningstyles.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

CreateFolderDialog::CreateFolderDialog(const DescribeFolder& parentFolder, QWidget* parent)
    : CreateRecordDialog(parent), m_parentFolder(parentFolder)
{
    dialogs::setUpCreationWindow(this, "CreateFolderDialog", tr("Create folder"), ":/Resources/folder.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto* label2 = dialogs::named<QLabel>("label_2", tr("Имя папки:"), this);
    m_lineEditName = dialogs::named<QLineEdit>("lineEditName", this);
    m_lineEditName->setPlaceholderText(tr("<введите имя папки>"));
    auto* label = dialogs::named<QLabel>("label", tr("Родительская папка:"), this);
    auto* labelParentFolder = dialogs::named<QLabel>("labelParentFolder", this);
    labelParentFolder->setFrameShape(QFrame::StyledPanel);
    labelParentFolder->setFrameShadow(QFrame::Sunken);
    labelParentFolder->setTextFormat(Qt::PlainText);
    grid->addWidget(label2, 0, 0);
    grid->addWidget(m_lineEditName, 0, 1);
    grid->addWidget(label, 1, 0);
    grid->addWidget(labelParentFolder, 1, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateFolderDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateFolderDialog::reject);

    labelParentFolder->setText(m_parentFolder.isValid() ? m_parentFolder.fullName(QStringLiteral("\\"))
                                                        : tr("<root>"));
    connect(m_lineEditName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_name = text;
        updateUI();
    });
    updateUI();
}

void CreateFolderDialog::updateUI()
{
    const bool filled = !m_name.isEmpty();
    m_lineEditName->setStyleSheet(filled ? QString() : styleWarningLineEdit());
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(filled);
}

void CreateFolderDialog::accept()
{
    // The record is appended first: the dialog closes with Accepted only when the data server took
    // it, and a refusal leaves the form open as typed.
    DescribeFolderDummy folder;
    folder.setName(m_name);
    folder.setGid(GID_Folder());
    folder.setGidParent(GID_Folder());
    if (m_parentFolder.isValid())
        folder.setGidParent(m_parentFolder.gid());
    DescribeFolderList list;
    if (!takeAppended(list.append(folder), tr("Folder is not appended!")))
        return;
    QDialog::accept();
}
