#include "explorer/dialogs/connectiondialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/types/network.h"
#include "explorer/controls/statuswidgets.h"
#include "explorer/tables/connectionmodel.h"
#include "explorer/tables/describeviews.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

PropertyConnectionDialog::PropertyConnectionDialog(const DescribeConnection& describe, QWidget* parent)
    : WorkPropertyDialog(describe, parent), m_connection(describe)
{
    setUpWindow("PropertyRegistratorDialog", tr("Property registrator"));

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    auto value = [this](const char* name, const QString& text) {
        auto* l = new QLabel(text, this);
        l->setObjectName(QLatin1String(name));
        l->setTextFormat(Qt::PlainText);
        return l;
    };
    m_labelId = value("labelId", QStringLiteral("id"));
    makeWorkControls(this);
    m_fields.make(this);
    m_labelReceived = value("labelReceived", QStringLiteral("0"));
    m_labelSended = value("labelSended", QStringLiteral("0"));
    m_labelTest = value("labelTest", QStringLiteral("0"));
    m_labelSilent = value("labelSilent", QStringLiteral("0"));
    m_labelLastError = value("labelLastError", tr("No error"));
    m_labelLastError->setWordWrap(true);

    int row = 0;
    row = addWorkRows(grid, row, this, "label_10", m_labelId);
    row = m_fields.place(grid, row, this, tr("   порт:"));
    grid->addWidget(dialogs::horizontalLine(this), row++, 0, 1, 2);
    grid->addWidget(label("label_2", tr("Получено:")), row, 0);
    grid->addWidget(m_labelReceived, row++, 1);
    grid->addWidget(label("label_5", tr("Отправлено:")), row, 0);
    grid->addWidget(m_labelSended, row++, 1);
    grid->addWidget(label("label_6", tr("Тест:")), row, 0);
    grid->addWidget(m_labelTest, row++, 1);
    grid->addWidget(label("label_7", tr("Молчание:")), row, 0);
    grid->addWidget(m_labelSilent, row++, 1);
    grid->addWidget(label("label_8", tr("Последняя ошибка:")), row, 0);
    grid->addWidget(m_labelLastError, row++, 1);
    grid->addWidget(dialogs::horizontalLine(this, "line_2"), row++, 0, 1, 2);
    layout->addLayout(grid);
    layout->addStretch(1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_fields.editName);
    setTabOrder(m_fields.editName, m_fields.editIpAddress);
    setTabOrder(m_fields.editIpAddress, m_fields.spinBoxIpPort);

    PropertyConnectionDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_fields.editName, &QLineEdit::textChanged, this, &PropertyConnectionDialog::setModified);
    connect(m_fields.spinBoxIpPort, qOverload<int>(&QSpinBox::valueChanged), this, &PropertyConnectionDialog::setModified);
    connect(m_fields.editIpAddress, &QLineEdit::textChanged, this, &PropertyConnectionDialog::addressEdited);
    restoreDialogGeometry();
    PropertyConnectionDialog::updateUI();
}


void PropertyConnectionDialog::addressEdited(const QString& text)
{
    // A comma and the letters on the point and comma keys of a Russian keyboard become points.
    const QString normal = dialogs::normalizedAddress(text);
    if (normal != text) {
        m_fields.editIpAddress->setText(normal);
        return;
    }
    setModified();
}

void PropertyConnectionDialog::loadFromDescribe()
{
    m_checkBoxWork->setChecked(m_connection.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_connection.status());
    m_labelId->setText(m_connection.gid().toString());
    m_fields.load(m_connection);
    m_labelReceived->setText(ConnectionDescribeModel::formatBytes(m_connection.receivedBytes()));
    m_labelSended->setText(ConnectionDescribeModel::formatBytes(m_connection.sentBytes()));
    m_labelTest->setText(QString::number(m_connection.testMessages()));
    m_labelSilent->setText(tr("%1 sec.").arg(m_connection.durationSilent()));
    m_labelLastError->setText(m_connection.lastError());
    setWindowTitle(tr("Property connection") + QStringLiteral(" \"%1\"").arg(m_connection.name()));
}

bool PropertyConnectionDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_connection.isEnableWork() || m_fields.differs(m_connection);
}

void PropertyConnectionDialog::saveToDescribe()
{
    m_connection.setEnableWork(m_checkBoxWork->isChecked());
    m_fields.write(m_connection);
}

void PropertyConnectionDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_fields.editName, !m_fields.editName->text().isEmpty());
    showWorkState(!m_fields.editName->text().isEmpty() && isValidIpAddress(m_fields.editIpAddress->text()));
}
