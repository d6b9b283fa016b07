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
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя алгоритма>"));
    m_editFileName = dialogs::named<ScriptFileEdit>("editFileName", this);
    m_editReceiver = dialogs::named<ReceiverEditWidget>("editReceiver", this);
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_editNote = dialogs::named<QPlainTextEdit>("editNote", this);
    int row = 0;
    grid->addWidget(label("label", tr("Имя алгоритма:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_5", tr("Файл скрипта:")), row, 0);
    grid->addWidget(m_editFileName, row++, 1);
    grid->addWidget(label("label_8", tr("Диагностический параметр:")), row, 0);
    grid->addWidget(m_editReceiver, row++, 1);
    grid->addWidget(label("label_6", tr("Опции:")), row++, 0, 1, 2);
    grid->addWidget(m_editOptions, row++, 0, 1, 2);
    grid->addWidget(label("label_3", tr("Описание:")), row++, 0, 1, 2);
    grid->addWidget(m_editNote, row++, 0, 1, 2);
    layout->addLayout(grid, 1);
    m_buttonBox = dialogs::named<QDialogButtonBox>("buttonBox", QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(m_buttonBox);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CreateAlgorithmDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CreateAlgorithmDialog::reject);

    m_editName->setMaxLength(DescribeAlgorithm::lenName());
    connect(m_editName, &QLineEdit::textChanged, this, &CreateAlgorithmDialog::updateUI);
    connect(m_editName, &QLineEdit::textChanged, m_editReceiver, &ReceiverEditWidget::setNameNewReceiver);
    connect(m_editFileName, &ScriptFileEdit::fileNameChanged, this, &CreateAlgorithmDialog::updateUI);
    connect(m_editReceiver, &ReceiverEditWidget::gidParameterChanged, this, &CreateAlgorithmDialog::updateUI);
    connect(m_editOptions, &OptionsWidget::changed, this, &CreateAlgorithmDialog::updateUI);
    updateUI();
}

void CreateAlgorithmDialog::updateUI()
{
    dialogs::showNameRequired(m_editName, m_buttonBox);
}

void CreateAlgorithmDialog::accept()
{
    // Appended first: closed with Accepted only when the data server took the algorithm.
    DescribeAlgorithmDummy algorithm;
    algorithm.setEnableWork(true);
    algorithm.setName(m_editName->text());
    algorithm.setFileName(m_editFileName->fileName());
    algorithm.setOptions(m_editOptions->options());
    algorithm.setNote(m_editNote->toPlainText());
    algorithm.setGidDiagParameter(m_editReceiver->gidParameter());
    DescribeAlgorithmList list;
    if (!takeAppended(list.append(algorithm), tr("Algorithm is not appended!")))
        return;
    QDialog::accept();
}
