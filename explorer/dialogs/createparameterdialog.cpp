#include "explorer/dialogs/parameterdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"

#include "core/lists/describeparameterlist.h"
#include "core/model/describeparameterdummy.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/referenceedit.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace {

// A parameter identifier as typed: station and number, joined by a point (or the keys that stand
// for it before normalisation).
const QString kIdentifierPattern = QStringLiteral("^(\\d+)[\\.\\,юб](\\d+)");

} // namespace

bool CreateParameterDialog::isGoodIdentifier(const QString& text)
{
    static const QRegularExpression whole(kIdentifierPattern + QStringLiteral("$"));
    const QRegularExpressionMatch match = whole.match(text);
    if (!match.hasMatch())
        return false;
    // Each part is a 16-bit field of the identifier: a longer number would wrap.
    bool okStation = false, okNumber = false;
    const uint station = match.captured(1).toUInt(&okStation);
    const uint number = match.captured(2).toUInt(&okNumber);
    return okStation && okNumber && station <= 0xFFFF && number <= 0xFFFF;
}

CreateParameterDialog::CreateParameterDialog(const QString& name, const GID_Folder& folder, unsigned int scope,
                                             QWidget* parent)
    : CreateRecordDialog(parent), m_name(name), m_shortName(name)
{
    dialogs::setUpCreationWindow(this, "CreateParameterDialog", tr("Create parameter"), ":/Resources/connect_creating.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_editGID = dialogs::named<QLineEdit>("editGID", this);
    m_editGID->setPlaceholderText(tr("<введите GID>"));
    m_checkBoxGidDefineSystem = dialogs::named<QCheckBox>("checkBoxGidDefineSystem", tr("Задаётся системой"), this);
    m_comboBoxType = dialogs::named<ComboBoxParameterType>("comboBoxType", this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя>"));
    m_editShortName = dialogs::named<QLineEdit>("editShortName", this);
    m_editShortName->setPlaceholderText(tr("<введите короткое имя>"));
    m_editFolder = dialogs::named<FolderEditWidget>("editFolder", this);
    m_editArchive = dialogs::named<ArchiveEditWidget>("editArchive", this);
    m_labelOutflow = label("labelOutflow", tr("Сток:"));
    m_editOutflow = dialogs::named<OutflowEditWidget>("editOutflow", this);

    int row = 0;
    auto* identifier = new QHBoxLayout;
    identifier->addWidget(m_editGID, 1);
    identifier->addWidget(m_checkBoxGidDefineSystem);
    grid->addWidget(label("label_5", tr("Идентификатор:")), row, 0);
    grid->addLayout(identifier, row++, 1);
    grid->addWidget(label("label_4", tr("Тип:")), row, 0);
    grid->addWidget(m_comboBoxType, row++, 1);
    grid->addWidget(label("label", tr("Имя:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_2", tr("Короткое имя:")), row, 0);
    grid->addWidget(m_editShortName, row++, 1);
    grid->addWidget(label("label_7", tr("Folder:")), row, 0);
    grid->addWidget(m_editFolder, row++, 1);
    grid->addWidget(label("label_6", tr("Архив:")), row, 0);
    grid->addWidget(m_editArchive, row++, 1);
    grid->addWidget(m_labelOutflow, row, 0);
    grid->addWidget(m_editOutflow, row++, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateParameterDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateParameterDialog::reject);
    setTabOrder(m_comboBoxType, m_editName);
    setTabOrder(m_editName, m_editShortName);

    m_comboBoxType->setScopeParameter(scope);
    m_editGID->setValidator(
        new QRegularExpressionValidator(QRegularExpression(kIdentifierPattern + QStringLiteral("$")), m_editGID));
    m_editGID->setText(m_gidText);
    m_checkBoxGidDefineSystem->setChecked(true);
    m_editName->setMaxLength(DescribeParameter::lenName());
    m_editName->setText(m_name);
    m_editShortName->setText(m_shortName);
    m_editShortName->setMaxLength(DescribeParameter::lenShortName());
    m_editFolder->setGidFolder(folder);

    connect(m_editGID, &QLineEdit::textChanged, this, [this](const QString& text) {
        const QString normal = dialogs::normalizedAddress(text);
        if (normal != text) {
            m_editGID->setText(normal);
            return;
        }
        m_gidText = text;
        updateUI();
    });
    connect(m_checkBoxGidDefineSystem, &QCheckBox::toggled, this, &CreateParameterDialog::updateUI);
    connect(m_comboBoxType, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateParameterDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_name = text;
        updateUI();
    });
    connect(m_editShortName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_shortName = text;
        updateUI();
    });
    connect(m_editFolder, &FolderEditWidget::gidFolderChanged, this, &CreateParameterDialog::updateUI);
    connect(m_editArchive, &ArchiveEditWidget::gidArchiveChanged, this, &CreateParameterDialog::updateUI);
    updateUI();
}

void CreateParameterDialog::updateUI()
{
    const bool bySystem = m_checkBoxGidDefineSystem->isChecked();
    m_editGID->setEnabled(!bySystem);
    const bool identified = bySystem || isGoodIdentifier(m_gidText);
    m_editGID->setStyleSheet(identified ? QString() : styleWarningLineEdit());
    m_editName->setStyleSheet(m_name.isEmpty() ? styleWarningLineEdit() : QString());
    m_editShortName->setStyleSheet(m_shortName.isEmpty() ? styleWarningLineEdit() : QString());
    const bool outflow = m_comboBoxType->isOutflow();
    m_editOutflow->setVisible(!outflow);
    m_labelOutflow->setVisible(!outflow);
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(!m_name.isEmpty() && !m_shortName.isEmpty() && identified);
}

void CreateParameterDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the parameter.
    GID_Par gid;
    if (!m_checkBoxGidDefineSystem->isChecked())
        gid = GID_Par(m_gidText);
    DescribeParameterDummy parameter;
    parameter.setType(m_comboBoxType->typeParameter());
    parameter.setGid(gid);
    parameter.setGidFolder(m_editFolder->gidFolder());
    parameter.setGidArchive(m_editArchive->gidArchive());
    parameter.setGidOutflow(m_editOutflow->gidParameter());
    parameter.setName(m_name);
    parameter.setShortName(m_shortName);
    parameter.setEnableWork(true);
    DescribeParameterList list;
    if (!takeAppended(list.append(parameter), tr("Describe of parameter is not appended!")))
        return;
    QDialog::accept();
}
