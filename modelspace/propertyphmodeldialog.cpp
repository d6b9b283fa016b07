/*
 * Builds a small form by hand, fills it from a model and lets the user edit the name. Each change
 * of the text runs onNameChanged, which turns the result of the name check into the edit's style,
 * the warning mark, the tooltips and the state of the OK button. That button state is the only
 * verdict accept looks at, so onNameChanged has to run once before the dialog can be used; the
 * constructor ends with that call. A rename is carried out in accept, after the base class has
 * closed the dialog.
 */
#include "modelspace/propertyphmodeldialog.h"

#include "modelspace/phcmd.h"
#include "modelspace/phnamerules.h"
#include "modelspace/phspace.h"
#include "widgets/warningstyles.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolTip>

namespace {

// Makes the sunken labels that show values; plainLabel makes the captions beside them.
QLabel* panelLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    return label;
}

QLabel* plainLabel(const char* name, const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

} // namespace

PropertyPhModelDialog::PropertyPhModelDialog(phm::Model* model, QWidget* parent) : QDialog(parent), m_model(model)
{
    setObjectName(QStringLiteral("PropertyPhModelDialog"));
    resize(441, 228);
    setSizeGripEnabled(true);
    // Stays as the title only when there is no model; otherwise the model's name replaces it
    // below.
    setWindowTitle(QStringLiteral("PropertyPhModelDialog"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout_2"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    grid->addWidget(plainLabel("labelUID_", tr("UID:"), this), 0, 0);
    m_labelUID = panelLabel("labelUID", QString(), this);
    m_labelUID->setMinimumSize(0, 20);
    // The identifier cannot be edited, but it can be selected and copied.
    m_labelUID->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    grid->addWidget(m_labelUID, 0, 1, 1, 2);

    grid->addWidget(plainLabel("labelName", tr("Name:"), this), 1, 0);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(6);
    m_editName = new QLineEdit(this);
    m_editName->setObjectName(QStringLiteral("editName"));
    m_editName->setMinimumSize(0, 20);
    m_editName->setPlaceholderText(tr("<input name>"));
    row->addWidget(m_editName);
    m_labelExclamation = new QLabel(this);
    m_labelExclamation->setObjectName(QStringLiteral("labelExclamation"));
    m_labelExclamation->setPixmap(QPixmap(QStringLiteral(":/Resources/exclamation.png")));
    m_labelExclamation->setToolTip(tr("The name must be unique!"));
    row->addWidget(m_labelExclamation);
    grid->addLayout(row, 1, 1, 1, 2);
    grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Fixed, QSizePolicy::Fixed), 2, 0);

    auto* group = new QGroupBox(tr("Summary"), this);
    group->setObjectName(QStringLiteral("groupBox"));
    auto* inner = new QGridLayout(group);
    inner->setObjectName(QStringLiteral("gridLayout"));
    inner->setSpacing(6);
    inner->setContentsMargins(11, 11, 11, 11);
    inner->addWidget(plainLabel("labelNodes", tr("Nodes: childs / all"), group), 0, 0);
    m_labelCountsNode = panelLabel("labelCountsNode", QStringLiteral("0 / 0"), group);
    m_labelCountsNode->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_labelCountsNode, 0, 1);
    inner->addWidget(plainLabel("labelParameters", tr("Parameters: owner / all"), group), 1, 0);
    m_labelCountsParameter = panelLabel("labelCountsParameter", QStringLiteral("0 / 0"), group);
    inner->addWidget(m_labelCountsParameter, 1, 1);
    inner->addWidget(plainLabel("label", tr("Parameters with signaling"), group), 2, 0);
    m_labelCountsParameterWithSignaling = new QLabel(QStringLiteral("0"), group);
    m_labelCountsParameterWithSignaling->setObjectName(QStringLiteral("labelCountsParameterWithSignaling"));
    m_labelCountsParameterWithSignaling->setFrameShape(QFrame::StyledPanel);
    m_labelCountsParameterWithSignaling->setAlignment(Qt::AlignCenter);
    inner->addWidget(m_labelCountsParameterWithSignaling, 2, 1);
    grid->addWidget(group, 3, 0, 1, 3);
    grid->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding), 4, 0);

    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 5, 2);
    // Goes to this class's own accept, which can still refuse; Cancel goes straight to QDialog and
    // changes nothing.
    connect(m_buttonBox, &QDialogButtonBox::accepted, this, &PropertyPhModelDialog::accept);
    connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Without a model the form still opens: the identifier and the name stay empty and the counts
    // keep the zeros they were built with.
    if (m_model) {
        setWindowTitle(tr("Property: %1").arg(m_model->name()));
        m_labelUID->setText(m_model->id().toString());
        m_editName->setText(m_model->name());
        const phm::Space* space = m_model->space();
        // The first number is the model's, the second the space's: counts of 3 and 12 read "3 /
        // 12". A model that belongs to no space shows 0 as the second number.
        m_labelCountsNode->setText(
            QStringLiteral("%1 / %2").arg(m_model->countChild()).arg(space ? space->countChild() : 0));
        m_labelCountsParameter->setText(
            QStringLiteral("%1 / %2").arg(m_model->countAllComponents()).arg(space ? space->countComponents() : 0));
        m_labelCountsParameterWithSignaling->setText(QString::number(m_model->countComponentsWithSignaling()));
    }
    // Connected after the name has been filled in, so that setText above does not trigger the
    // check; the call below then runs it once for the starting text. It needs the button box,
    // which is why both come last.
    connect(m_editName, &QLineEdit::textChanged, this, [this] { onNameChanged(); });
    onNameChanged();
}

PropertyPhModelDialog::~PropertyPhModelDialog() = default;

void PropertyPhModelDialog::onNameChanged()
{
    // Stands in for the siblings when there is no model: an empty list, in which no name can be a
    // duplicate. It is static because it never changes.
    static const phm::ModelVector none;
    const QString text = m_editName->text();
    // The siblings are fetched again at each change, so the text is compared with the tree as it
    // is now and not as it was when the dialog opened.
    const phm::NameCheck c = m_model ? phm::checkModelRename(*m_model, phm::siblingsOf(*m_model), text)
                                     : phm::checkNewModelName(none, text);
    // Two separate results are used here: warning drives the style and the mark, acceptable alone
    // drives the OK button. Neither may be derived from the other. An empty style sheet brings
    // back the normal look.
    m_editName->setStyleSheet(c.warning ? styleWarningLineEdit() : QString());
    m_labelExclamation->setVisible(c.warning);
    if (QPushButton* ok = m_buttonBox->button(QDialogButtonBox::Ok))
        ok->setEnabled(c.acceptable);
    m_editName->setToolTip(c.message);
    m_labelExclamation->setToolTip(c.message);
    // An empty message has to take down a tooltip still showing from the previous text. Otherwise
    // the message appears at once below the edit, without waiting for the mouse, which is why the
    // position is turned into screen coordinates.
    if (c.message.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(m_editName->mapToGlobal(m_editName->rect().bottomLeft()), c.message);
}

void PropertyPhModelDialog::accept()
{
    // Enter in the edit reaches here too: a name the check refused is never taken.
    if (QPushButton* ok = m_buttonBox->button(QDialogButtonBox::Ok); ok && !ok->isEnabled())
        return;
    // Closes the dialog with the accepted result but destroys no widget, so the edit can still be
    // read below. Under exec() the caller gets control back only after this method returns, and
    // thus sees the new name.
    QDialog::accept();
    const QString text = m_editName->text();
    // An unchanged name still counts as accepted; it just runs no command.
    if (!m_model || text == m_model->name())
        return;
    phm::CmdModelNameChange rename(phm::ModelPtr(m_model), text);
    rename.Execute();
}
