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
    m_labelGID = dialogs::identifierLabel(this, QStringLiteral("id"));
    makeWorkControls(this);
    m_fields.makeNameAndFile(this);
    m_fields.editFileName->setFrameShape(QFrame::StyledPanel);
    m_fields.editFileName->setFrameShadow(QFrame::Plain);
    m_diagnostic.make(this, {true, true});
    m_fields.makeOptionsAndNote(this);

    int row = 0;
    row = addWorkRows(grid, row, this, "label_4", m_labelGID);
    row = m_fields.placeNameAndFile(grid, row, this);
    row = m_diagnostic.place(grid, row, this, "label_8");
    row = m_fields.placeOptionsAndNote(grid, row, this);
    layout->addLayout(grid, 1);
    addFormFoot(layout);
    setTabOrder(m_checkBoxWork, m_fields.editName);
    setTabOrder(m_fields.editName, m_fields.editNote);

    PropertyAlgorithmDialog::loadFromDescribe();

    connectButtonBox();
    connectWorkControls();
    connect(m_fields.editName, &QLineEdit::textChanged, this, &PropertyAlgorithmDialog::setModified);
    connect(m_fields.editFileName, &ScriptFileEdit::fileNameChanged, this, &PropertyAlgorithmDialog::setModified);
    connect(m_fields.editOptions, &OptionsWidget::changed, this, &PropertyAlgorithmDialog::setModified);
    m_diagnostic.connect(this, m_fields.editName, [this] { setModified(); });
    connect(m_fields.editNote, &QPlainTextEdit::textChanged, this, [this] {
        if (m_fields.editNote->toPlainText() != m_algorithm.note())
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
    m_fields.load(m_algorithm);
    m_diagnostic.load(m_algorithm.gidDiagParameter(), m_algorithm.name());
    setWindowTitle(tr("Property algorithm") + QStringLiteral(" \"%1\"").arg(m_algorithm.name()));
}

bool PropertyAlgorithmDialog::isModified() const
{
    return m_checkBoxWork->isChecked() != m_algorithm.isEnableWork() || m_fields.differs(m_algorithm)
           || m_diagnostic.parameter() != m_algorithm.gidDiagParameter();
}

void PropertyAlgorithmDialog::saveToDescribe()
{
    m_algorithm.setEnableWork(m_checkBoxWork->isChecked());
    m_fields.write(m_algorithm);
    m_algorithm.setGidDiagParameter(m_diagnostic.parameter());
}

void PropertyAlgorithmDialog::updateUI()
{
    const bool restarting = m_widgetDescribeStatus->isRestarting();
    m_checkBoxWork->setEnabled(!restarting);
    markLineEdit(m_fields.editName, !m_fields.editName->text().isEmpty());
    m_diagnostic.showStatus(!m_algorithm.gidDiagParameter().isEmpty());
    showWorkState(!m_fields.editName->text().isEmpty());
}
