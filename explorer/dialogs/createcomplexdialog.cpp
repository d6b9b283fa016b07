#include "explorer/dialogs/driverobjectdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/driverform_p.h"

#include "core/lists/describecomplexlist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/referenceedit.h"
#include "explorer/shell/configiodriver.h"
#include "platform/ui/messagebox.h"
#include "widgets/warningstyles.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CreateComplexDialog::CreateComplexDialog(const DescribeDevice& device, QWidget* parent)
    : CreateDriverObjectDialog(parent), m_device(device)
{
    setObjectName(QStringLiteral("CreateComplexDialog"));
    setWindowTitle(tr("Create complex"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/complex.png")));
    setModal(true);
    setSizeGripEnabled(true);

    auto* grid = new QGridLayout(this);
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelCaption = label("labelCaption", dialogs::unknownProtocolCaption());
    m_labelCaption->setTextFormat(Qt::RichText);
    auto* line = dialogs::horizontalLine(this);
    m_editIoDriver = dialogs::named<IoDriverEditWidget>("editIoDriver", this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя комплекса>"));
    m_editDiagParameter = dialogs::named<ReceiverEditWidget>("editDiagParameter", this);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    grid->addWidget(m_labelCaption, 0, 0, 1, 2);
    grid->addWidget(line, 1, 0, 1, 2);
    grid->addWidget(label("label_4", tr("I/O driver:")), 2, 0);
    grid->addWidget(m_editIoDriver, 2, 1);
    grid->addWidget(label("label", tr("Имя:")), 3, 0);
    grid->addWidget(m_editName, 3, 1);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), 4, 0);
    grid->addWidget(m_editDiagParameter, 4, 1);
    grid->addWidget(label("label_2", tr("Options:")), 5, 0, 1, 2);
    grid->addWidget(m_editOptions, 6, 0, 1, 2);
    grid->setRowStretch(6, 1);
    grid->addWidget(m_buttonBox, 7, 0, 1, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateComplexDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateComplexDialog::reject);

    // One reading serves the caption, the scheme, the title and the default name: the default name
    // is the alias only when the driver's configuration text was read.
    {
        const ConfigIoDriver config(m_device);
        applyDriverConfiguration(config, dialogs::DriverKind::Complex, tr("Complex"));
    }
    m_editName->setMaxLength(DescribeComplex::lenName());
    m_editIoDriver->setIoDriver(m_device.gid());
    m_editIoDriver->setEnabled(false);
    m_editDiagParameter->setScopeParameter(2);

    connect(m_editName, &QLineEdit::textChanged, this, &CreateComplexDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, m_editDiagParameter, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_editOptions, &OptionsWidget::changed, this, &CreateComplexDialog::updateUI);
    connect(m_editDiagParameter, &ReceiverEditWidget::gidParameterChanged, this, &CreateComplexDialog::updateUI);
    updateUI();
}

void CreateComplexDialog::updateUI()
{
    const bool filled = !m_editName->text().isEmpty();
    m_editName->setStyleSheet(filled ? QString() : styleWarningLineEdit());
    m_buttonBox->button(QDialogButtonBox::Ok)->setEnabled(filled);
}

void CreateComplexDialog::accept()
{
    // The record is appended first: the dialog closes with Accepted only when the data server took
    // it, and a refusal leaves the form open as typed.
    DescribeComplexDummy complex;
    complex.setName(m_editName->text());
    complex.setGidDiagParameter(m_editDiagParameter->gidParameter());
    complex.setOptions(m_editOptions->options());
    complex.setGidDevice(m_editIoDriver->ioDriver());
    complex.setEnableWork(true);
    DescribeComplexList list;
    m_describe = list.append(complex);
    if (!m_describe.isValid()) {
        // The list has already shown the data server's reason.
        win::messageBoxOver(this, tr("Complex is not appended!"), QCoreApplication::applicationName(),
                            MB_OK | MB_ICONERROR);
        return;
    }
    QDialog::accept();
}
