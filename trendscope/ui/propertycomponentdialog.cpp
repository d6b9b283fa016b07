/*
 * Edits one graph's colour and label through pending copies: the constructor reads the component's
 * values, the widgets change only the copies, and apply() compares them with the component and
 * sends the differences to its model as one batch. Each edit ends in setModified(), which calls
 * updateUI() to refresh the name field and the Apply button. Writing that field fires
 * textChanged(), which may call setModified() again, so updateUI() and textChanged() call each
 * other until the field and the stored name agree. The component may be null or be destroyed while
 * the dialog is open, so it is tested before use.
 */
#include "trendscope/ui/propertycomponentdialog.h"

#include "modelspace_mfc/cmd/cmd.h"
#include "platform/ui/dialogs.h"
#include "trendscope/model/commands.h"
#include "trendscope/model/graphs.h"
#include "trendscope/model/group.h"
#include "trendscope/model/model.h"
#include "trendscope/ui/colorpicker.h"
#include "widgets/small/dialogbuttonroles.h"

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpacerItem>

namespace trendscope {

// The widgets are children of the dialog, which deletes them; the members are plain pointers to
// them. The grid has five columns, 0 to 4, and the button row spans them all.
PropertyComponentDialog::PropertyComponentDialog(Component* component, QWidget* parent) : QDialog(parent), m_component(component)
{
    // Without a component the colour stays invalid and the mode 0, which selects no entry in the
    // combo box below.
    if (component) {
        m_color = component->color();
        m_nameMode = component->attributeName();
        m_userName = component->nameCustom();
    }
    setObjectName(QStringLiteral("PropertyComponentDialog"));
    resize(463, 266);
    setWindowTitle(tr("PropertyComponentDialog"));
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    grid->setSpacing(6);
    grid->setContentsMargins(11, 11, 11, 11);

    auto* label = new QLabel(tr("Color:"), this);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 0, 0);
    m_editColor = new ColorEditWidget(this);
    m_editColor->setObjectName(QStringLiteral("editColor"));
    m_editColor->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(m_editColor, 0, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 0, 2, 1, 3);

    auto* label2 = new QLabel(tr("Label:"), this);
    label2->setObjectName(QStringLiteral("label_2"));
    grid->addWidget(label2, 1, 0);
    m_comboName = new QComboBox(this);
    m_comboName->setObjectName(QStringLiteral("comboBoxName"));
    m_comboName->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    grid->addWidget(m_comboName, 1, 1, 1, 4);
    m_editName = new QPlainTextEdit(this);
    m_editName->setObjectName(QStringLiteral("editName"));
    grid->addWidget(m_editName, 2, 1, 1, 4);

    auto* label3 = new QLabel(tr("Source:"), this);
    label3->setObjectName(QStringLiteral("label_3"));
    grid->addWidget(label3, 3, 0);
    m_labelSource = new QLabel(tr("GID source"), this);
    m_labelSource->setObjectName(QStringLiteral("labelSourceGid"));
    m_labelSource->setFrameShape(QFrame::StyledPanel);
    grid->addWidget(m_labelSource, 3, 1);
    grid->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 3, 3);
    m_buttonSource = new QPushButton(QIcon(QStringLiteral(":/Resources/plug.png")), tr("Property source"), this);
    m_buttonSource->setObjectName(QStringLiteral("buttonPropertySource"));
    grid->addWidget(m_buttonSource, 3, 4);
    m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Apply, this);
    m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
    grid->addWidget(m_buttonBox, 4, 0, 1, 5);

    // The starting values are set before the signals are connected; otherwise filling in the combo
    // box would call currentIndexNameChanged() and open the dialog as modified.
    m_editColor->setColor(m_color);
    if (component)
        m_labelSource->setText(component->gid().toString());
    m_comboName->addItem(tr("Короткое имя параметра"), kShortName);
    m_comboName->addItem(tr("Полное имя параметра"), kFullName);
    m_comboName->addItem(tr("Имя назначается пользователем"), kUserName);
    // The lowest of the three bits wins: mode 4 selects entry 0, 16 selects entry 2, and 12 (4 and
    // 8 together) selects entry 0. The explicit -1 is needed because a combo box selects its first
    // entry when it is filled.
    if (m_nameMode & kShortName)
        m_comboName->setCurrentIndex(0);
    else if (m_nameMode & kFullName)
        m_comboName->setCurrentIndex(1);
    else if (m_nameMode & kUserName)
        m_comboName->setCurrentIndex(2);
    else
        m_comboName->setCurrentIndex(-1);

    connect(m_editColor, &ColorEditWidget::colorChanged, this, &PropertyComponentDialog::colorChanhed);
    connect(m_comboName, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyComponentDialog::currentIndexNameChanged);
    connect(m_editName, &QPlainTextEdit::textChanged, this, &PropertyComponentDialog::textChanged);
    connect(m_buttonSource, &QPushButton::clicked, this, [this] {
        if (m_component)
            showPropertyParameter(m_component, this);
    });
    connect(m_buttonBox, &QDialogButtonBox::clicked, this, &PropertyComponentDialog::buttonClicked);
    // Must follow the connections, since a missing user name is filled in through the textChanged
    // signal.
    updateUI();
}

PropertyComponentDialog::~PropertyComponentDialog() = default;

void PropertyComponentDialog::colorChanhed(const QColor& color)
{
    if (color == m_color)
        return;
    m_color = color;
    setModified();
}

// Turns the entry into its mode bit, so index 1 gives 8. Index -1 keeps the mode. The typed user
// name is left alone, so it returns when the user's kind is chosen again.
void PropertyComponentDialog::currentIndexNameChanged(int index)
{
    static constexpr uint modes[] = {kShortName, kFullName, kUserName};
    if (index >= 0 && index < 3)
        m_nameMode = modes[index];
    setModified();
}

void PropertyComponentDialog::textChanged()
{
    // updateUI() shows the short and full names in the same field; without this test they would
    // overwrite the user's name.
    if (!(m_nameMode & kUserName))
        return;
    const QString text = m_editName->toPlainText();
    // Ends the mutual calls with updateUI() once field and copy agree.
    if (text == m_userName)
        return;
    m_userName = text;
    setModified();
}

void PropertyComponentDialog::buttonClicked(QAbstractButton* button)
{
    // apply() may run more than once for a click without harm, as it returns early when nothing is
    // pending.
    runButtonRole(m_buttonBox, button, this, [this] { apply(); });
}

void PropertyComponentDialog::setModified()
{
    m_modified = true;
    updateUI();
}

void PropertyComponentDialog::resetModified()
{
    m_modified = false;
    updateUI();
}

// Derives the text from the mode with the same bit order as the constructor. Clearing the field in
// the user's kind therefore brings back the full name, which then becomes the pending user name.
void PropertyComponentDialog::updateUI()
{
    QString text;
    const DescribeParameter record = m_component ? m_component->describe() : DescribeParameter();
    if (m_nameMode & kShortName)
        text = record.shortName();
    else if (m_nameMode & kFullName)
        text = record.name();
    else if (m_nameMode & kUserName)
        text = m_userName.isEmpty() ? record.name() : m_userName;
    m_editName->setEnabled(m_nameMode & kUserName);
    // Set before the text, so that a nested call that marks the dialog modified has the last word
    // on the button.
    if (QPushButton* applyButton = m_buttonBox->button(QDialogButtonBox::Apply))
        applyButton->setEnabled(m_modified);
    // The text goes through the edit's change handler: with the user's kind an empty user name
    // takes the full name and marks the dialog modified. An unchanged text is not set again, so
    // that typing keeps its cursor.
    if (m_editName->toPlainText() != text)
        m_editName->setPlainText(text);
    else
        textChanged();
}

void PropertyComponentDialog::apply()
{
    if (!m_modified || !m_component)
        return;
    Group* group = m_component->group();
    Model* model = group ? group->model() : nullptr;
    // The dialog holds its own reference from here to Release(), so the batch outlives the call to
    // execute().
    auto* batch = new phm::CmdBatch(3);
    batch->AddRef();
    // Each value is compared with the component's present one, so a colour changed and then
    // changed back adds no command.
    if (m_color != m_component->color())
        batch->Push(new CmdChangePropertyComp(m_component, QStringLiteral("color"), m_color));
    if (m_userName != m_component->nameCustom())
        batch->Push(new CmdChangePropertyComp(m_component, QStringLiteral("nameCustom"), m_userName));
    if (m_nameMode != m_component->attributeName())
        batch->Push(new CmdChangePropertyComp(m_component, QStringLiteral("attributeName"), m_nameMode));
    if (model)
        model->execute(batch);
    batch->Release();
    // Also refreshes the field, since the component's description may read differently after the
    // commands.
    resetModified();
}

void PropertyComponentDialog::accept()
{
    apply();
    QDialog::accept();
}

int showComponentProperties(Component* component, QWidget* parent)
{
    // A null component is refused like a missing QApplication.
    if (!component || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return QDialog::Rejected;
    PropertyComponentDialog dialog(component, parent ? parent : QApplication::activeWindow());
    return win::execDialog(&dialog);
}

} // namespace trendscope
