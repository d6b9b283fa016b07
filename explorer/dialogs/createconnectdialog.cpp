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
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя соединения>"));
    m_editIpAddress = dialogs::named<QLineEdit>("editIpAddress", this);
    m_editIpAddress->setPlaceholderText(tr("<введите IP адрес>"));
    m_spinBoxIpPort = dialogs::named<QSpinBox>("spinBoxIpPort", this);
    m_spinBoxIpPort->setRange(0, 65535);
    grid->addWidget(label("label_2", tr("Идентификатор:")), 0, 0);
    grid->addWidget(m_comboBoxID, 0, 1);
    grid->addWidget(label("label", tr("Имя:")), 1, 0);
    grid->addWidget(m_editName, 1, 1);
    auto* address = new QHBoxLayout;
    address->addWidget(m_editIpAddress, 1);
    QLabel* portLabel = label("label_4", tr("порт:"));
    portLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    address->addWidget(portLabel);
    address->addWidget(m_spinBoxIpPort);
    grid->addWidget(label("label_3", tr("Адрес TCP/IP:")), 2, 0);
    grid->addLayout(address, 2, 1);
    layout->addLayout(grid);
    layout->addStretch(1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateConnectDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateConnectDialog::reject);

    m_editName->setText(m_name);
    m_editName->setMaxLength(DescribeConnection::lenName());
    m_editIpAddress->setText(m_ipAddress);
    m_spinBoxIpPort->setValue(m_ipPort);
    m_comboBoxID->lineEdit()->setValidator(new QIntValidator(1, 65534, m_comboBoxID));

    connect(m_comboBoxID->lineEdit(), &QLineEdit::textChanged, this, &CreateConnectDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_name = text;
        updateUI();
    });
    connect(m_editIpAddress, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_ipAddress = text;
        updateUI();
    });
    connect(m_comboBoxID, qOverload<int>(&QComboBox::currentIndexChanged), this, &CreateConnectDialog::updateUI);
    connect(m_spinBoxIpPort, qOverload<int>(&QSpinBox::valueChanged), this, &CreateConnectDialog::ipPortChanged);
    updateUI();
}

void CreateConnectDialog::ipPortChanged(int value)
{
    m_ipPort = value;
}

void CreateConnectDialog::updateUI()
{
    const bool named = !m_name.isEmpty();
    const bool addressed = isValidIpAddress(m_ipAddress);
    // A number the validator still calls intermediate ("0") names no station.
    const bool identified = m_comboBoxID->lineEdit()->hasAcceptableInput();
    m_editName->setStyleSheet(named ? QString() : styleWarningLineEdit());
    m_editIpAddress->setStyleSheet(addressed ? QString() : styleWarningLineEdit());
    m_comboBoxID->setStyleSheet(identified ? QString() : styleWarningComboBox());
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(named && addressed && identified);
}

void CreateConnectDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the connection.
    DescribeConnectionDummy connection;
    connection.setEnableWork(false);
    connection.setName(m_name);
    connection.setGid(GID_Station(m_comboBoxID->currentText().toUInt()));
    connection.setIpAddress(m_ipAddress);
    connection.setIpPort(quint16(m_ipPort));
    DescribeConnectionList list;
    if (!takeAppended(list.append(connection), tr("Connect is not appended!")))
        return;
    QDialog::accept();
}
