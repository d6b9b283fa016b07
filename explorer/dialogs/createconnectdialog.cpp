#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/lists/describeconnectionlist.h"
#include "core/types/network.h"
#include "widgets/warningstyles.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

CreateConnectDialog::CreateConnectDialog(QWidget* parent) : CreateRecordDialog(parent)
{
    dialogs::setUpCreationWindow(this, "CreateConnectDialog", tr("Create connect"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_comboBoxID = dialogs::named<QComboBox>("comboBoxID", this);
    m_comboBoxID->setEditable(true);
    m_fields.make(this);
    grid->addWidget(label("label_2", tr("Идентификатор:")), 0, 0);
    grid->addWidget(m_comboBoxID, 0, 1);
    m_fields.place(grid, 1, this, tr("порт:"));
    layout->addLayout(grid);
    layout->addStretch(1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateConnectDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateConnectDialog::reject);

    m_fields.spinBoxIpPort->setValue(1000);
    m_comboBoxID->lineEdit()->setValidator(new QIntValidator(1, 65534, m_comboBoxID));

    connect(m_comboBoxID->lineEdit(), &QLineEdit::textChanged, this, &CreateConnectDialog::updateUI);
    connect(m_fields.editName, &QLineEdit::textChanged, this, &CreateConnectDialog::updateUI);
    connect(m_fields.editIpAddress, &QLineEdit::textChanged, this, &CreateConnectDialog::updateUI);
    connect(m_comboBoxID, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateConnectDialog::updateUI);
    updateUI();
}

void CreateConnectDialog::updateUI()
{
    const bool named = !m_fields.editName->text().isEmpty();
    const bool addressed = isValidIpAddress(m_fields.editIpAddress->text());
    // A number the validator still calls intermediate ("0") names no station.
    const bool identified = m_comboBoxID->lineEdit()->hasAcceptableInput();
    m_fields.editName->setStyleSheet(named ? QString() : styleWarningLineEdit());
    m_fields.editIpAddress->setStyleSheet(addressed ? QString() : styleWarningLineEdit());
    m_comboBoxID->setStyleSheet(identified ? QString() : styleWarningComboBox());
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(named && addressed && identified);
}

void CreateConnectDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the connection.
    DescribeConnectionDummy connection;
    connection.setEnableWork(false);
    m_fields.write(connection);
    connection.setGid(GID_Station(m_comboBoxID->currentText().toUInt()));
    DescribeConnectionList list;
    if (!takeAppended(list.append(connection), tr("Connect is not appended!")))
        return;
    QDialog::accept();
}
