#include "explorer/dialogs/archivedialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "explorer/controls/statuswidgets.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The longest period a time of day shows: 23:59:59.
constexpr unsigned kLongestShownPeriod = 86399;

} // namespace

PropertyArchiveDialog::PropertyArchiveDialog(const DescribeArchive& describe, QWidget* parent)
    : WorkPropertyDialog(describe, parent), m_archive(describe)
{
    setUpWindow("PropertyArchiveDialog", tr("Property archive"), ":/Resources/database.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    makeWorkControls(this);
    m_fields.make(this);
    m_fields.labelPeriod->setIndent(0);
    m_fields.timeEditPeriod->setGroupSeparatorShown(false);

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID, 2);
    grid->addWidget(label("label", tr("Имя архива:")), row, 0);
    grid->addWidget(m_fields.editName, row++, 1, 1, 2);
    grid->addWidget(label("label_2", tr("Размер записи:")), row, 0);
    grid->addWidget(m_fields.spinBoxEventPerRec, row, 1);
    grid->setColumnStretch(2, 1);
    ++row;
    grid->addWidget(label("label_3", tr("Длительность хранения, не менее")), row, 0);
    grid->addWidget(m_fields.spinBoxDurationStore, row++, 1);
    grid->addWidget(m_fields.checkBoxSaveDuplicateEvent, row++, 0, 1, 3);
    grid->addWidget(m_fields.labelPeriod, row, 0);
    grid->addWidget(m_fields.timeEditPeriod, row++, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_fields.editName);
    setTabOrder(m_fields.editName, m_fields.spinBoxEventPerRec);
    setTabOrder(m_fields.spinBoxEventPerRec, m_fields.spinBoxDurationStore);

    PropertyArchiveDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_fields.editName, &QLineEdit::textChanged, this, &PropertyArchiveDialog::setModified);
    connect(m_fields.checkBoxSaveDuplicateEvent, &QCheckBox::toggled, this, &PropertyArchiveDialog::setModified);
    connect(m_fields.timeEditPeriod, &QTimeEdit::timeChanged, this, [this] {
        if (!m_loading)
            m_periodTouched = true;
        setModified();
    });
    connect(m_fields.spinBoxEventPerRec, qOverload<int>(&QSpinBox::valueChanged), this,
            &PropertyArchiveDialog::eventPerRecChanged);
    connect(m_fields.spinBoxDurationStore, qOverload<int>(&QSpinBox::valueChanged), this,
            &PropertyArchiveDialog::durationStoreChanged);
    restoreDialogGeometry();
    PropertyArchiveDialog::updateUI();
}


void PropertyArchiveDialog::eventPerRecChanged(int n)
{
    if (!m_loading)
        m_eventTouched = true;
    m_fields.spinBoxEventPerRec->setSuffix(dialogs::pluralSuffix("PropertyArchiveDialog", "%n event(s)", n));
    setModified();
}

void PropertyArchiveDialog::durationStoreChanged(int n)
{
    if (!m_loading)
        m_durationTouched = true;
    m_fields.spinBoxDurationStore->setSuffix(dialogs::pluralSuffix("PropertyArchiveDialog", "%n day(s)", n));
    setModified();
}

void PropertyArchiveDialog::loadFromDescribe()
{
    // The editors show the record anew: each stands for the stored value until it is changed.
    m_loading = true;
    m_eventTouched = m_durationTouched = m_periodTouched = false;
    m_labelGID->setText(m_archive.gid().toString());
    m_checkBoxWork->setChecked(m_archive.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_archive.status());
    m_fields.editName->setText(m_archive.name());
    dialogs::setClampedValue(m_fields.spinBoxEventPerRec, m_archive.eventPerRecord());
    dialogs::setClampedValue(m_fields.spinBoxDurationStore, m_archive.durationStore());
    const unsigned period = m_archive.periodSaveDuplicateEvent();
    m_fields.checkBoxSaveDuplicateEvent->setChecked(period != 0);
    // A period of a day or more shows as the longest time of day; it stays stored as it is.
    m_fields.timeEditPeriod->setTime(QTime(0, 0).addSecs(int(std::min(period, kLongestShownPeriod))));
    m_loading = false;
    setWindowTitle(tr("Property archive") + QStringLiteral(" \"%1\"").arg(m_archive.name()));
}

unsigned PropertyArchiveDialog::formEventPerRecord() const
{
    return m_eventTouched ? unsigned(m_fields.spinBoxEventPerRec->value()) : m_archive.eventPerRecord();
}

unsigned PropertyArchiveDialog::formDurationStore() const
{
    return m_durationTouched ? unsigned(m_fields.spinBoxDurationStore->value()) : m_archive.durationStore();
}

unsigned PropertyArchiveDialog::formPeriod() const
{
    if (!m_fields.checkBoxSaveDuplicateEvent->isChecked())
        return 0;
    const unsigned stored = m_archive.periodSaveDuplicateEvent();
    if (!m_periodTouched && stored != 0)
        return stored;
    return dialogs::periodSeconds(m_fields.timeEditPeriod);
}

bool PropertyArchiveDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_archive.isEnableWork() || m_fields.editName->text() != m_archive.name()
           || formEventPerRecord() != m_archive.eventPerRecord() || formDurationStore() != m_archive.durationStore()
           || formPeriod() != m_archive.periodSaveDuplicateEvent();
}

void PropertyArchiveDialog::saveToDescribe()
{
    m_archive.setEnableWork(m_checkBoxWork->isChecked());
    m_archive.setName(m_fields.editName->text());
    const unsigned events = formEventPerRecord();
    const unsigned days = formDurationStore();
    const unsigned period = formPeriod();
    m_archive.setEventPerRecord(events);
    m_archive.setDurationStore(days);
    m_archive.setPeriodSaveDuplicateEvent(period);
}

void PropertyArchiveDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_fields.editName, !m_fields.editName->text().isEmpty());
    m_fields.showPeriod();
    showWorkState(!m_fields.editName->text().isEmpty());
}
