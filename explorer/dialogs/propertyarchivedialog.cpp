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
    m_labelPeriod->setIndent(0);
    m_timeEditPeriod = dialogs::named<QTimeEdit>("timeEditPerionSaveDuplicateEvent", this);
    dialogs::setupPeriodEdit(m_timeEditPeriod);
    m_timeEditPeriod->setGroupSeparatorShown(false);

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID, 2);
    grid->addWidget(label("label", tr("Имя архива:")), row, 0);
    grid->addWidget(m_editName, row++, 1, 1, 2);
    grid->addWidget(label("label_2", tr("Размер записи:")), row, 0);
    grid->addWidget(m_spinBoxEventPerRec, row, 1);
    grid->setColumnStretch(2, 1);
    ++row;
    grid->addWidget(label("label_3", tr("Длительность хранения, не менее")), row, 0);
    grid->addWidget(m_spinBoxDurationStore, row++, 1);
    grid->addWidget(m_checkBoxSaveDuplicateEvent, row++, 0, 1, 3);
    grid->addWidget(m_labelPeriod, row, 0);
    grid->addWidget(m_timeEditPeriod, row++, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_editName);
    setTabOrder(m_editName, m_spinBoxEventPerRec);
    setTabOrder(m_spinBoxEventPerRec, m_spinBoxDurationStore);

    m_editName->setMaxLength(DescribeArchive::lenName());
    PropertyArchiveDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyArchiveDialog::setModified);
    connect(m_checkBoxSaveDuplicateEvent, &QCheckBox::toggled, this, &PropertyArchiveDialog::setModified);
    connect(m_timeEditPeriod, &QTimeEdit::timeChanged, this, [this] {
        if (!m_loading)
            m_periodTouched = true;
        setModified();
    });
    connect(m_spinBoxEventPerRec, qOverload<int>(&QSpinBox::valueChanged), this,
            &PropertyArchiveDialog::eventPerRecChanged);
    connect(m_spinBoxDurationStore, qOverload<int>(&QSpinBox::valueChanged), this,
            &PropertyArchiveDialog::durationStoreChanged);
    restoreDialogGeometry();
    PropertyArchiveDialog::updateUI();
}


void PropertyArchiveDialog::eventPerRecChanged(int n)
{
    if (!m_loading)
        m_eventTouched = true;
    m_spinBoxEventPerRec->setSuffix(dialogs::pluralSuffix("PropertyArchiveDialog", "%n event(s)", n));
    setModified();
}

void PropertyArchiveDialog::durationStoreChanged(int n)
{
    if (!m_loading)
        m_durationTouched = true;
    m_spinBoxDurationStore->setSuffix(dialogs::pluralSuffix("PropertyArchiveDialog", "%n day(s)", n));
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
    m_editName->setText(m_archive.name());
    dialogs::setClampedValue(m_spinBoxEventPerRec, m_archive.eventPerRecord());
    dialogs::setClampedValue(m_spinBoxDurationStore, m_archive.durationStore());
    const unsigned period = m_archive.periodSaveDuplicateEvent();
    m_checkBoxSaveDuplicateEvent->setChecked(period != 0);
    // A period of a day or more shows as the longest time of day; it stays stored as it is.
    m_timeEditPeriod->setTime(QTime(0, 0).addSecs(int(std::min(period, kLongestShownPeriod))));
    m_loading = false;
    setWindowTitle(tr("Property archive") + QStringLiteral(" \"%1\"").arg(m_archive.name()));
}

unsigned PropertyArchiveDialog::formEventPerRecord() const
{
    return m_eventTouched ? unsigned(m_spinBoxEventPerRec->value()) : m_archive.eventPerRecord();
}

unsigned PropertyArchiveDialog::formDurationStore() const
{
    return m_durationTouched ? unsigned(m_spinBoxDurationStore->value()) : m_archive.durationStore();
}

unsigned PropertyArchiveDialog::formPeriod() const
{
    if (!m_checkBoxSaveDuplicateEvent->isChecked())
        return 0;
    const unsigned stored = m_archive.periodSaveDuplicateEvent();
    if (!m_periodTouched && stored != 0)
        return stored;
    return dialogs::periodSeconds(m_timeEditPeriod);
}

bool PropertyArchiveDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_archive.isEnableWork() || m_editName->text() != m_archive.name()
           || formEventPerRecord() != m_archive.eventPerRecord() || formDurationStore() != m_archive.durationStore()
           || formPeriod() != m_archive.periodSaveDuplicateEvent();
}

void PropertyArchiveDialog::saveToDescribe()
{
    m_archive.setEnableWork(m_checkBoxWork->isChecked());
    m_archive.setName(m_editName->text());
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
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    const bool filtered = m_checkBoxSaveDuplicateEvent->isChecked();
    m_labelPeriod->setVisible(filtered);
    m_timeEditPeriod->setVisible(filtered);
    showWorkState(!m_editName->text().isEmpty());
}
