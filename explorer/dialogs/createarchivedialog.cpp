#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "core/lists/describearchivelist.h"
#include "core/model/describedummy.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QVBoxLayout>

CreateArchiveDialog::CreateArchiveDialog(QWidget* parent) : CreateRecordDialog(parent)
{
    dialogs::setUpCreationWindow(this, "CreateArchiveDialog", tr("Create archive"), ":/Resources/database.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_fields.make(this);
    int row = 0;
    grid->addWidget(label("label", tr("Имя архива:")), row, 0);
    grid->addWidget(m_fields.editName, row++, 1);
    grid->addWidget(label("label_2", tr("Размер записи:")), row, 0);
    grid->addWidget(m_fields.spinBoxEventPerRec, row++, 1);
    grid->addWidget(label("label_3", tr("Длительность хранения, не менее:")), row, 0);
    grid->addWidget(m_fields.spinBoxDurationStore, row++, 1);
    grid->addWidget(m_fields.checkBoxSaveDuplicateEvent, row++, 0, 1, 2);
    grid->addWidget(m_fields.labelPeriod, row, 0);
    grid->addWidget(m_fields.timeEditPeriod, row++, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateArchiveDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateArchiveDialog::reject);

    m_fields.spinBoxEventPerRec->setValue(1000);
    m_fields.spinBoxDurationStore->setValue(90);
    connect(m_fields.editName, &QLineEdit::textChanged, this, &CreateArchiveDialog::updateUI);
    connect(m_fields.checkBoxSaveDuplicateEvent, &QCheckBox::toggled, this, &CreateArchiveDialog::updateUI);
    connect(m_fields.timeEditPeriod, &QTimeEdit::timeChanged, this, &CreateArchiveDialog::updateUI);
    connect(m_fields.spinBoxEventPerRec, qOverload<int>(&QSpinBox::valueChanged), this, [this](int n) {
        m_fields.spinBoxEventPerRec->setSuffix(dialogs::pluralSuffix("CreateArchiveDialog", "%n event(s)", n));
        updateUI();
    });
    connect(m_fields.spinBoxDurationStore, qOverload<int>(&QSpinBox::valueChanged), this, [this](int n) {
        m_fields.spinBoxDurationStore->setSuffix(dialogs::pluralSuffix("CreateArchiveDialog", "%n day(s)", n));
        updateUI();
    });
    updateUI();
}

void CreateArchiveDialog::updateUI()
{
    dialogs::showNameRequired(m_fields.editName, m_buttonBox);
    m_fields.showPeriod();
}

void CreateArchiveDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the archive.
    DescribeArchiveDummy archive;
    archive.setName(m_fields.editName->text());
    archive.setEventPerRecord(unsigned(m_fields.spinBoxEventPerRec->value()));
    archive.setDurationStore(unsigned(m_fields.spinBoxDurationStore->value()));
    archive.setEnableWork(true);
    archive.setPeriodSaveDuplicateEvent(m_fields.checkBoxSaveDuplicateEvent->isChecked()
                                            ? dialogs::periodSeconds(m_fields.timeEditPeriod)
                                            : 0u);
    DescribeArchiveList list;
    if (!takeAppended(list.append(archive), tr("Archive is not appended!")))
        return;
    QDialog::accept();
}
