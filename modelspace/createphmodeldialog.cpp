/*
 * Builds a small name form in code and re-runs the naming rules on each change of the text. One
 * function, checkName, turns the outcome of phm::checkNewModelName into the state of the edit, the
 * exclamation mark, the OK button and the tool tips. The constructor runs it once for the proposed
 * name, so the dialog opens in a checked state. The caller reads the result through name() after
 * the dialog closes.
 */
#include "modelspace/createphmodeldialog.h"

#include "modelspace/phnamerules.h"
#include "widgets/warningstyles.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolTip>

CreatePhModelDialog::CreatePhModelDialog(phm::ModelVector* siblings, const QString& name, const QString& title,
                                         QWidget* parent)
    : QDialog(parent), m_siblings(siblings)
{
    setObjectName(QStringLiteral("CreatePhModelDialog"));
    resize(361, 75);
    setSizeGripEnabled(true);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);
    auto* labelName = new QLabel(tr("Name:"), this);
    labelName->setObjectName(QStringLiteral("labelName"));
    grid->addWidget(labelName, 0, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    m_editName = new QLineEdit(this);
    m_editName->setObjectName(QStringLiteral("editName"));
    m_editName->setPlaceholderText(tr("<input name>"));
    m_editName->setMinimumSize(0, 20);
    row->addWidget(m_editName);
    m_labelExclamation = new QLabel(this);
    m_labelExclamation->setObjectName(QStringLiteral("labelExclamation"));
    m_labelExclamation->setPixmap(QPixmap(QStringLiteral(":/Resources/exclamation.png")));
    m_labelExclamation->setToolTip(tr("The name must be unique!"));
    row->addWidget(m_labelExclamation);
    grid->addLayout(row, 0, 1, 1, 2);
    // The expanding spacer takes the extra height, so the name row stays at the top and the
    // buttons at the bottom when the dialog grows.
    grid->addItem(new QSpacerItem(20, 42, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0, 1, 3);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 2, 2);
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    setWindowTitle(title);
    // The text is set before the signal is connected, so the proposed name is checked once, by the
    // direct call below. That call needs the edit, the label and the button box to exist already.
    m_editName->setText(name);
    connect(m_editName, &QLineEdit::textChanged, this, [this] { checkName(); });
    checkName();
}

CreatePhModelDialog::~CreatePhModelDialog() = default;

QString CreatePhModelDialog::name() const { return m_editName->text(); }

// Applies each outcome in both directions, so a corrected name also undoes the marks of the
// previous one. The warning flag drives the frame and the mark, while the acceptable flag alone
// drives OK.
void CreatePhModelDialog::checkName()
{
    // Stands in for a null sibling list, so that the name is then checked against no siblings.
    static const phm::ModelVector none;
    const phm::NameCheck c = phm::checkNewModelName(m_siblings ? *m_siblings : none, m_editName->text());
    // An empty style sheet removes the warning frame again.
    m_editName->setStyleSheet(c.warning ? styleWarningLineEdit() : QString());
    m_labelExclamation->setVisible(c.warning);
    if (QPushButton* ok = m_buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(c.acceptable);
    m_editName->setToolTip(c.message);
    m_labelExclamation->setToolTip(c.message);
    // The tip is shown at once below the edit, without waiting for the mouse to hover; an empty
    // message takes down one still on screen.
    if (c.message.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(m_editName->mapToGlobal(m_editName->rect().bottomLeft()), c.message);
}
