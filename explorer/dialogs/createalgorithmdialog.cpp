#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"

#include "core/lists/describealgorithmlist.h"
#include "core/model/describedummy.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

CreateAlgorithmDialog::CreateAlgorithmDialog(QWidget* parent) : CreateRecordDialog(parent)
{
    dialogs::setUpCreationWindow(this, "CreateAlgorithmDialog", tr("Create alrogithm"), ":/Resources/brick.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_fields.makeNameAndFile(this);
    m_editReceiver = dialogs::named<ReceiverEditWidget>("editReceiver", this);
    m_fields.makeOptionsAndNote(this);
    int row = m_fields.placeNameAndFile(grid, 0, this);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), row, 0);
    grid->addWidget(m_editReceiver, row++, 1);
    m_fields.placeOptionsAndNote(grid, row, this);
    layout->addLayout(grid, 1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateAlgorithmDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateAlgorithmDialog::reject);

    connect(m_fields.editName, &QLineEdit::textChanged, this, &CreateAlgorithmDialog::updateUI);
    connect(m_fields.editName, &QLineEdit::textChanged, m_editReceiver, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_fields.editFileName, &ScriptFileEdit::fileNameChanged, this, &CreateAlgorithmDialog::updateUI);
    connect(m_editReceiver, &ReceiverEditWidget::gidParameterChanged, this, &CreateAlgorithmDialog::updateUI);
    connect(m_fields.editOptions, &OptionsWidget::changed, this, &CreateAlgorithmDialog::updateUI);
    updateUI();
}

void CreateAlgorithmDialog::updateUI()
{
    dialogs::showNameRequired(m_fields.editName, m_buttonBox);
}

void CreateAlgorithmDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the algorithm.
    DescribeAlgorithmDummy algorithm;
    algorithm.setEnableWork(true);
    m_fields.write(algorithm);
    algorithm.setGidDiagParameter(m_editReceiver->gidParameter());
    DescribeAlgorithmList list;
    if (!takeAppended(list.append(algorithm), tr("Algorithm is not appended!")))
        return;
    QDialog::accept();
}
