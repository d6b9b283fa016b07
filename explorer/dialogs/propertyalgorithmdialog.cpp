#include "explorer/dialogs/algorithmdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/propertyform_p.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "explorer/controls/optionseditors.h"
#include "explorer/controls/parameterreference.h"
#include "explorer/controls/pathedit.h"
#include "explorer/controls/statuswidgets.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

PropertyAlgorithmDialog::PropertyAlgorithmDialog(const DescribeAlgorithm& describe, QWidget* parent)
    : WorkPropertyDialog(describe, parent), m_algorithm(describe)
{
    setUpWindow("PropertyAlgorithmDialog", tr("Property algorithm"), ":/Resources/brick.png");

    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    auto label = [this](const char* name, const QString& text) { return dialogs::label(this, name, text); };
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    makeWorkControls(this);
    m_editName = dialogs::named<QLineEdit>("editName", this);
    m_editName->setPlaceholderText(tr("<введите имя алгоритма>"));
    m_editFileName = dialogs::named<ScriptFileEdit>("editFileName", this);
    m_editFileName->setFrameShape(QFrame::StyledPanel);
    m_editFileName->setFrameShadow(QFrame::Plain);
    m_diagnostic.make(this, {true, true});
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", this);
    m_editNote = dialogs::named<QPlainTextEdit>("editNote", this);

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID);
    grid->addWidget(label("label", tr("Имя алгоритма:")), row, 0);
    grid->addWidget(m_editName, row++, 1);
    grid->addWidget(label("label_5", tr("Файл скрипта:")), row, 0);
    grid->addWidget(m_editFileName, row++, 1);
    row = m_diagnostic.place(grid, row, this, "label_8");
    grid->addWidget(label("label_6", tr("Опции:")), row++, 0, 1, 2);
    grid->addWidget(m_editOptions, row++, 0, 1, 2);
    grid->addWidget(label("label_3", tr("Описание:")), row++, 0, 1, 2);
    grid->addWidget(m_editNote, row++, 0, 1, 2);
    layout->addLayout(grid, 1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_editName);
    setTabOrder(m_editName, m_editNote);

    m_editName->setMaxLength(DescribeAlgorithm::lenName());
    PropertyAlgorithmDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_editName, &QLineEdit::textChanged, this, &PropertyAlgorithmDialog::setModified);
    connect(m_editFileName, &ScriptFileEdit::fileNameChanged, this, &PropertyAlgorithmDialog::setModified);
    connect(m_editOptions, &OptionsWidget::changed, this, &PropertyAlgorithmDialog::setModified);
    m_diagnostic.connect(this, m_editName, [this] { setModified(); });
    connect(m_editNote, &QPlainTextEdit::textChanged, this, [this] {
        if (m_editNote->toPlainText() != m_algorithm.note())
            setModified();
    });
    restoreDialogGeometry();
    PropertyAlgorithmDialog::updateUI();
}


void PropertyAlgorithmDialog::loadFromDescribe()
{
    m_labelGID->setText(m_algorithm.gid().toString());
    m_checkBoxWork->setChecked(m_algorithm.isEnableWork());
    m_widgetDescribeStatus->setStatus(m_algorithm.status());
    m_editName->setText(m_algorithm.name());
    m_editFileName->setFileName(m_algorithm.fileName());
    m_editOptions->setOptions(m_algorithm.options());
    m_editNote->setPlainText(m_algorithm.note());
    m_diagnostic.load(m_algorithm.gidDiagParameter(), m_algorithm.name());
    setWindowTitle(tr("Property algorithm") + QStringLiteral(" \"%1\"").arg(m_algorithm.name()));
}

bool PropertyAlgorithmDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_algorithm.isEnableWork() || m_editName->text() != m_algorithm.name()
           || m_editFileName->fileName() != m_algorithm.fileName() || m_editOptions->options() != m_algorithm.options()
           || m_editNote->toPlainText() != m_algorithm.note()
           || m_diagnostic.parameter() != m_algorithm.gidDiagParameter();
}

void PropertyAlgorithmDialog::saveToDescribe()
{
    m_algorithm.setEnableWork(m_checkBoxWork->isChecked());
    m_algorithm.setName(m_editName->text());
    m_algorithm.setFileName(m_editFileName->fileName());
    m_algorithm.setOptions(m_editOptions->options());
    m_algorithm.setNote(m_editNote->toPlainText());
    m_algorithm.setGidDiagParameter(m_diagnostic.parameter());
}

void PropertyAlgorithmDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_editName, !m_editName->text().isEmpty());
    m_diagnostic.showStatus(!m_algorithm.gidDiagParameter().isEmpty());
    showWorkState(!m_editName->text().isEmpty());
}
