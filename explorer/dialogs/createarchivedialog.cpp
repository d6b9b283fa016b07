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
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя архива>"));
    m_spinBoxEventPerRec = dialogs::named<QSpinBox>("spinBoxEventPerRec", this);
    m_spinBoxEventPerRec->setRange(1, 99999);
    m_spinBoxEventPerRec->setSuffix(tr(" event(s)"));
    m_spinBoxDurationStore = dialogs::named<QSpinBox>("spinBoxDurationStore", this);
    m_spinBoxDurationStore->setRange(1, 999999);
    m_spinBoxDurationStore->setSuffix(tr(" day(s)"));
    m_checkBoxSaveDuplicateEvent = dialogs::named<QCheckBox>("checkBoxSaveDuplicateEvent", tr("Фильтровать повторяющиеся данные"), this);
    m_labelPeriod = label("labelPerionSaveDuplicateEvent", tr("Сохранять не чаще:"));
    m_timeEditPeriod = dialogs::named<QTimeEdit>("timeEditPerionSaveDuplicateEvent", this);
    dialogs::setupPeriodEdit(m_timeEditPeriod);
    int row = 0;
    grid->addWidget(label("label", tr("Имя архива:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_2", tr("Размер записи:")), row, 0);
    grid->addWidget(m_spinBoxEventPerRec, row++, 1);
    grid->addWidget(label("label_3", tr("Длительность хранения, не менее:")), row, 0);
    grid->addWidget(m_spinBoxDurationStore, row++, 1);
    grid->addWidget(m_checkBoxSaveDuplicateEvent, row++, 0, 1, 2);
    grid->addWidget(m_labelPeriod, row, 0);
    grid->addWidget(m_timeEditPeriod, row++, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateArchiveDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateArchiveDialog::reject);

    m_editName->setMaxLength(DescribeArchive::lenName());
    m_spinBoxEventPerRec->setValue(1000);
    m_spinBoxDurationStore->setValue(90);
    connect(m_editName, &QLineEdit::textChanged, this, &CreateArchiveDialog::updateUI);
    connect(m_checkBoxSaveDuplicateEvent, &QCheckBox::toggled, this, &CreateArchiveDialog::updateUI);
    connect(m_timeEditPeriod, &QTimeEdit::timeChanged, this, &CreateArchiveDialog::updateUI);
    connect(m_spinBoxEventPerRec, qOverload<int>(&QSpinBox::valueChanged), this, [this](int n) {
        m_spinBoxEventPerRec->setSuffix(dialogs::pluralSuffix("CreateArchiveDialog", "%n event(s)", n));
        updateUI();
    });
    connect(m_spinBoxDurationStore, qOverload<int>(&QSpinBox::valueChanged), this, [this](int n) {
        m_spinBoxDurationStore->setSuffix(dialogs::pluralSuffix("CreateArchiveDialog", "%n day(s)", n));
        updateUI();
    });
    updateUI();
}

void CreateArchiveDialog::updateUI()
{
    dialogs::showNameRequired(m_editName, m_buttonBox);
    const bool filtered = m_checkBoxSaveDuplicateEvent->isChecked();
    m_labelPeriod->setVisible(filtered);
    m_timeEditPeriod->setVisible(filtered);
}

void CreateArchiveDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the archive.
    DescribeArchiveDummy archive;
    archive.setName(m_editName->text());
    archive.setEventPerRecord(unsigned(m_spinBoxEventPerRec->value()));
    archive.setDurationStore(unsigned(m_spinBoxDurationStore->value()));
    archive.setEnableWork(true);
    archive.setPeriodSaveDuplicateEvent(m_checkBoxSaveDuplicateEvent->isChecked()
                                            ? dialogs::periodSeconds(m_timeEditPeriod)
                                            : 0u);
    DescribeArchiveList list;
    if (!takeAppended(list.append(archive), tr("Archive is not appended!")))
        return;
    QDialog::accept();
}
