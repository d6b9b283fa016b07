#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/lists/describestationlist.h"
#include "core/model/describedummy.h"
#include "core/types/network.h"
#include "core/types/options.h"
#include "explorer/controls/comboboxes.h"
#include "platform/ui/messagebox.h"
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
    const unsigned top = std::min(highest, 126u) + 1;
    QList<unsigned> out;
    for (unsigned n = 1; n <= top; ++n)
        if (!used.contains(GID_Station(n)))
            out << n;
    return out;
}

CreateStationDialog::CreateStationDialog(QWidget* parent) : CreateRecordDialog(parent)
{
    setObjectName(QStringLiteral("CreateStationDialog"));
    setWindowTitle(tr("Create station"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/computer.png")));
    setModal(true);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    auto lineEdit = [this](const char* name, const QString& placeholder = QString()) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(name));
        e->setPlaceholderText(placeholder);
        return e;
    };
    m_comboBoxID = dialogs::named<QComboBox>("comboBoxID", this);
    m_comboBoxID->setEditable(true);
    m_comboBoxType = dialogs::named<ComboBoxStationType>("comboBoxType", this);
    m_editName = lineEdit("editName", tr("<введите имя станции>"));
    m_editIpAddress = lineEdit("editIpAddress", tr("<введите IP адрес>"));
    m_labelPort = label("labelPort", tr("порт:"));
    m_labelPort->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_spinBoxIpPort = dialogs::named<QSpinBox>("spinBoxIpPort", this);
    m_spinBoxIpPort->setRange(0, 65535);
    m_comboBoxAccessLevel = dialogs::named<ComboBoxAccessLevel>("comboBoxAccessLevel", this);
    m_comboBoxUserGroup = dialogs::named<ComboBoxUserGroup>("comboBoxUserGroup", this);
    m_checkBoxShowRefusal = dialogs::named<QCheckBox>("checkBoxShowRefusal", this);
    m_checkBoxEnableBlink = dialogs::named<QCheckBox>("checkBoxEnableBlink", this);
    m_labelLocation = label("labelLocation", tr("Расположение:"));
    m_lineEditLocation = lineEdit("lineEditLocation");
    m_labelProject = label("labelProject", tr("Проект:"));
    m_lineEditProject = lineEdit("lineEditProject", tr("<введите имя проекта>"));
    m_labelLink = label("labelLink", tr("Связи:"));
    m_lineEditLink = lineEdit("lineEditLink");
    m_editNote = dialogs::named<QPlainTextEdit>("editNote", this);

    int row = 0;
    grid->addWidget(label("labelID", tr("Идентификатор:")), row, 0);
    grid->addWidget(m_comboBoxID, row++, 1);
    grid->addWidget(label("labelType", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("labelName", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    auto* address = new QHBoxLayout;
    address->addWidget(m_editIpAddress, 1);
    address->addWidget(m_labelPort);
    address->addWidget(m_spinBoxIpPort);
    grid->addWidget(label("labelAddress", tr("Адрес:")), row, 0);
    grid->addLayout(address, row++, 1);
    grid->addWidget(label("labelRole", tr("Роль:")), row, 0);
    grid->addWidget(m_comboBoxAccessLevel, row++, 1);
    grid->addWidget(label("labelGroup", tr("Группа:")), row, 0);
    grid->addWidget(m_comboBoxUserGroup, row++, 1);
    grid->addWidget(label("labelShowRefuse", tr("Показывать отказы:")), row, 0);
    grid->addWidget(m_checkBoxShowRefusal, row++, 1);
    grid->addWidget(label("labelEnableBlink", tr("Разрешить мигание:")), row, 0);
    grid->addWidget(m_checkBoxEnableBlink, row++, 1);
    grid->addWidget(m_labelLocation, row, 0);
    grid->addWidget(m_lineEditLocation, row++, 1);
    grid->addWidget(m_labelProject, row, 0);
    grid->addWidget(m_lineEditProject, row++, 1);
    grid->addWidget(m_labelLink, row, 0);
    grid->addWidget(m_lineEditLink, row++, 1);
    grid->addWidget(label("labelNote", tr("Описание:")), row++, 0, 1, 2);
    grid->addWidget(m_editNote, row, 0, 1, 2);
    grid->setRowStretch(row, 1);
    layout->addLayout(grid, 1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateStationDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateStationDialog::reject);

    m_editName->setMaxLength(DescribeStation::lenName());
    m_checkBoxEnableBlink->setChecked(false);
    m_lineEditLink->setText(QStringLiteral("all"));
    m_checkBoxShowRefusal->setChecked(true);
    m_comboBoxType->setTypeStation(DescribeStation::Type::Client);
    m_comboBoxAccessLevel->setCurrentIndex(0);
    m_comboBoxUserGroup->setCurrentIndex(0);

    for (unsigned n : freeIdentifiers(DescribeStationList().usedGIDs()))
        m_comboBoxID->addItem(GID_Station(n).toString());
    m_comboBoxID->setCurrentIndex(m_comboBoxID->count() - 1);
    m_comboBoxID->lineEdit()->setValidator(new QIntValidator(1, 127, m_comboBoxID));

    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateStationDialog::updateUI);
    connect(m_comboBoxID->lineEdit(), &QLineEdit::textChanged, this, &CreateStationDialog::updateUI);
    connect(m_comboBoxID, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateStationDialog::updateUI);
    for (QLineEdit* edit : {m_editName, m_editIpAddress, m_lineEditLocation, m_lineEditLink, m_lineEditProject})
        connect(edit, &QLineEdit::textChanged, this, &CreateStationDialog::updateUI);
    connect(m_spinBoxIpPort, qOverload<int>(&QSpinBox::valueChanged), this, &CreateStationDialog::updateUI);
    connect(m_checkBoxEnableBlink, &QCheckBox::toggled, this, &CreateStationDialog::updateUI);
    updateUI();
}

unsigned CreateStationDialog::identifier() const
{
    return m_comboBoxID->currentText().toUInt();
}

bool CreateStationDialog::buildOptions(QString* out) const
{
    Options options;
    bool readsBack = true;
    if (GID_Station(identifier()).isServerConfig()) {
        readsBack &= options.setOption(QStringLiteral("location"), m_lineEditLocation->text());
    } else {
        readsBack &= options.setOption(QStringLiteral("link"), m_lineEditLink->text());
        readsBack &= options.setOption(QStringLiteral("project"), m_lineEditProject->text());
    }
    readsBack &= options.setOption(QStringLiteral("blink"),
                                   m_checkBoxEnableBlink->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
    if (out)
        *out = options.toString();
    return readsBack;
}

void CreateStationDialog::updateUI()
{
    bool valid = true;
    const bool named = !m_editName->text().isEmpty();
    mark(m_editName, named, styleWarningLineEdit());
    valid &= named;

    const bool addressed = isValidIpAddress(m_editIpAddress->text());
    mark(m_editIpAddress, addressed, styleWarningLineEdit());
    valid &= addressed;

    const bool server = m_comboBoxType->typeStation() == DescribeStation::Type::Server;
    m_labelPort->setVisible(server);
    m_spinBoxIpPort->setVisible(server);
    const bool ported = !server || m_spinBoxIpPort->value() != 0;
    mark(m_spinBoxIpPort, ported, styleWarningSpinBox());
    valid &= ported;

    const GID_Station gid(identifier());
    bool free = false;
    if (gid.toUINT() != 0 && gid.isValid() && !gid.isEmpty()) {
        DescribeStationList used(new DescribeStationList::FilterById(gid));
        free = used.count() == 0;
        if (!free && m_comboBoxID->hasFocus())
            QToolTip::showText(m_comboBoxID->mapToGlobal(m_comboBoxID->rect().bottomLeft()),
                               tr("Id <b>%1</b> used station <b>%2</b>")
                                   .arg(gid.toString(), DescribeStation::find(gid).name().toHtmlEscaped()),
                               m_comboBoxID);
        else
            QToolTip::hideText();
    } else {
        QToolTip::hideText();
    }
    mark(m_comboBoxID, free, styleWarningComboBox());
    valid &= free;

    const bool configServer = gid.isServerConfig();
    m_labelLocation->setVisible(configServer);
    m_lineEditLocation->setVisible(configServer);
    for (QWidget* w : std::initializer_list<QWidget*>{m_labelLink, m_lineEditLink, m_labelProject, m_lineEditProject})
        w->setVisible(!configServer);
    const bool readsBack = buildOptions(nullptr);
    if (configServer) {
        const bool located = !m_lineEditLocation->text().isEmpty() && readsBack;
        mark(m_lineEditLocation, located, styleWarningLineEdit());
        valid &= located;
    } else {
        const bool linked = !m_lineEditLink->text().isEmpty();
        const bool project = !m_lineEditProject->text().isEmpty();
        mark(m_lineEditLink, linked && readsBack, styleWarningLineEdit());
        mark(m_lineEditProject, project && readsBack, styleWarningLineEdit());
        valid &= linked && project && readsBack;
    }
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(valid);
}

void CreateStationDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the station.
    QString options;
    buildOptions(&options);
    DescribeStationDummy station;
    station.setName(m_editName->text());
    station.setGid(GID_Station(identifier()));
    station.setNote(m_editNote->toPlainText().simplified());
    station.setOptions(options);
    station.setIpAddress(m_editIpAddress->text());
    station.setIpPort(quint16(m_spinBoxIpPort->value()));
    station.setShowRefusal(m_checkBoxShowRefusal->isChecked());
    station.setType(m_comboBoxType->typeStation());
    station.setGidUserGroup(m_comboBoxUserGroup->gidUserGroup());
    station.setLevelAccess(m_comboBoxAccessLevel->levelAccess());
    DescribeStationList list;
    m_describe = list.append(station);
    if (!m_describe.isValid()) {
        win::messageBoxOver(this, tr("Station is not appended!"), tr("Error"), MB_OK | MB_ICONERROR);
        return;
    }
    QDialog::accept();
}
