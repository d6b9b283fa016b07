/*
 * Builds the form that creates a station, keeps OK enabled only while the fields pass, and appends
 * the record. The constructor lays out m_form, sets the defaults, offers the free identifiers and
 * then connects the editors to updateUI, which marks wrong fields and switches OK. accept()
 * gathers the fields into a DescribeStationDummy, has buildOptions turn the option fields into
 * text and passes the list's answer to takeAppended. The offered identifiers are a snapshot taken
 * at construction, so updateUI asks the station list again whenever it runs.
 */
#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/lists/describestationlist.h"
#include "core/model/describedummy.h"
#include "core/types/network.h"
#include "core/types/options.h"
#include "explorer/controls/comboboxes.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// An empty style sheet takes the warning off again, so callers pass the current state on every
// check, not only on failure.
void mark(QWidget* w, bool valid, const QString& warning)
{
    w->setStyleSheet(valid ? QString() : warning);
}

} // namespace

QList<unsigned> CreateStationDialog::freeIdentifiers(const QSet<GID_Station>& used)
{
    // Up to one above the highest identifier in use, at most 127; with no station at all, 1.
    unsigned highest = 0;
    for (const GID_Station& gid : used)
        highest = std::max(highest, unsigned(gid.toUINT()));
    // With 1, 2 and 5 in use, top is 6 and the result is 3, 4, 6. With 127 in use the minimum
    // holds top at 127, so only gaps below it are offered; with all of 1 to 127 taken the list is
    // empty.
    const unsigned top = std::min(highest, 126u) + 1;
    QList<unsigned> out;
    for (unsigned n = 1; n <= top; ++n)
        if (!used.contains(GID_Station(n)))
            out << n;
    return out;
}

CreateStationDialog::CreateStationDialog(QWidget* parent) : CreateRecordDialog(parent)
{
    dialogs::setUpCreationWindow(this, "CreateStationDialog", tr("Create station"), ":/Resources/computer.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_form.make(this, tr("порт:"));
    int row = m_form.place(grid, this, nullptr);
    grid->addWidget(dialogs::label(this, "labelNote", tr("Описание:")), row++, 0, 1, 2);
    grid->addWidget(m_form.editNote, row, 0, 1, 2);
    grid->setRowStretch(row, 1);
    layout->addLayout(grid, 1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateStationDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateStationDialog::reject);

    m_form.checkBoxEnableBlink->setChecked(false);
    m_form.lineEditLink->setText(QStringLiteral("all"));
    m_form.checkBoxShowRefusal->setChecked(true);
    m_form.comboBoxType->setTypeStation(DescribeStation::Type::Client);
    m_form.comboBoxAccessLevel->setCurrentIndex(0);
    m_form.comboBoxUserGroup->setCurrentIndex(0);

    for (unsigned n : freeIdentifiers(DescribeStationList().usedGIDs()))
        m_form.comboBoxID->addItem(GID_Station(n).toString());
    // The identifiers were added in ascending order, so the last one is preselected: one above the
    // highest in use, or the highest gap once 127 is taken. An empty list gives index -1, no
    // selection.
    m_form.comboBoxID->setCurrentIndex(m_form.comboBoxID->count() - 1);
    // The validator limits typing but still lets an unfinished text such as an empty one stand, so
    // updateUI checks the identifier itself.
    m_form.comboBoxID->lineEdit()->setValidator(new QIntValidator(1, 127, m_form.comboBoxID));

    // Connected after the defaults are in, so filling the form does not run the checks once per
    // field; the single call at the end sets the first state of the marks and of OK.
    connect(m_form.comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateStationDialog::updateUI);
    connect(m_form.comboBoxID->lineEdit(), &QLineEdit::textChanged, this, &CreateStationDialog::updateUI);
    connect(m_form.comboBoxID, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateStationDialog::updateUI);
    for (QLineEdit* edit : {m_form.editName, m_form.editIpAddress, m_form.lineEditLocation, m_form.lineEditLink,
                            m_form.lineEditProject})
        connect(edit, &QLineEdit::textChanged, this, &CreateStationDialog::updateUI);
    connect(m_form.spinBoxIpPort, qOverload<int>(&QSpinBox::valueChanged), this, &CreateStationDialog::updateUI);
    connect(m_form.checkBoxEnableBlink, &QCheckBox::toggled, this, &CreateStationDialog::updateUI);
    updateUI();
}

// `out` may be null when only the answer is wanted; otherwise it receives the text even when the
// result is false.
bool CreateStationDialog::buildOptions(QString* out) const
{
    Options options;
    const bool readsBack = m_form.writeOptions(options);
    if (out)
        *out = options.toString();
    return readsBack;
}

void CreateStationDialog::updateUI()
{
    bool valid = true;
    const bool named = !m_form.editName->text().isEmpty();
    mark(m_form.editName, named, styleWarningLineEdit());
    valid &= named;

    const bool addressed = isValidIpAddress(m_form.editIpAddress->text());
    mark(m_form.editIpAddress, addressed, styleWarningLineEdit());
    valid &= addressed;

    const GID_Station gid(m_form.identifier());
    bool free = false;
    // `free` stays false for a zero, invalid or empty identifier, so such an entry is marked and
    // blocks OK without a query to the list.
    if (gid.toUINT() != 0 && gid.isValid() && !gid.isEmpty()) {
        DescribeStationList used(new DescribeStationList::FilterById(gid));
        free = used.count() == 0;
        // The tooltip names the station holding the identifier, and only while the user is in that
        // box; otherwise a change in another field would pop it up. The name is escaped because
        // the tip is rich text.
        if (!free && m_form.comboBoxID->hasFocus())
            QToolTip::showText(m_form.comboBoxID->mapToGlobal(m_form.comboBoxID->rect().bottomLeft()),
                               tr("Id <b>%1</b> used station <b>%2</b>")
                                   .arg(gid.toString(), DescribeStation::find(gid).name().toHtmlEscaped()),
                               m_form.comboBoxID);
        else
            QToolTip::hideText();
    } else {
        QToolTip::hideText();
    }
    mark(m_form.comboBoxID, free, styleWarningComboBox());
    valid &= free;

    // The &= form evaluates its right side even when `valid` is already false, so this check runs
    // on every pass; && would skip it after an earlier failure.
    valid &= m_form.checkPortAndRole();
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
}

void CreateStationDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the station.
    QString options;
    buildOptions(&options);
    DescribeStationDummy station;
    station.setName(m_form.editName->text());
    station.setGid(GID_Station(m_form.identifier()));
    // simplified() trims the note and turns line breaks and runs of blanks into single spaces, so
    // a note typed on several lines is stored as one line.
    station.setNote(m_form.editNote->toPlainText().simplified());
    station.setOptions(options);
    station.setIpAddress(m_form.editIpAddress->text());
    station.setIpPort(quint16(m_form.spinBoxIpPort->value()));
    station.setShowRefusal(m_form.checkBoxShowRefusal->isChecked());
    station.setType(m_form.comboBoxType->typeStation());
    station.setGidUserGroup(m_form.comboBoxUserGroup->gidUserGroup());
    station.setLevelAccess(m_form.comboBoxAccessLevel->levelAccess());
    DescribeStationList list;
    // On a refusal takeAppended has shown the error box, and returning here leaves the dialog open
    // with the input intact for another try.
    if (!takeAppended(list.append(station), tr("Station is not appended!"), tr("Error")))
        return;
    // The base class is named explicitly: a plain accept() would call this override again and
    // append the station a second time.
    QDialog::accept();
}
