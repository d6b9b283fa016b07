/*
 * Edits one permission through a drop-down menu. Each handler copies the stored value, changes one
 * aspect of the copy and hands it to setValue, which alone stores, shows and announces it. The
 * checks and the label are derived from the value by showValue and are never read back, so the
 * menu holds no state of its own.
 */
#include "explorer/controls/permissionedit.h"

#include "explorer/controls/editorfocus_p.h"
#include "widgets/dialogs/recorddialogs.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QToolButton>
#include <QWidgetAction>

#include <optional>

PermissionEditWidget::PermissionEditWidget(QWidget* parent) : EditorFrame(parent)
{
    m_enable = new QRadioButton(tr("Enable"), this);
    m_disable = new QRadioButton(tr("Disable"), this);
    m_label = new QLabel(this);
    m_label->setTextFormat(Qt::RichText);
    setUpField(m_label, Qt::NoFocus);
    m_button = new QToolButton(this);
    controls::setUpDropDownButton(m_button, this);
    m_menu = new QMenu(this);
    auto* enableAction = new QWidgetAction(m_menu);
    // The action takes ownership of the radio button, so from here on it is deleted with the
    // action and not separately by the editor.
    enableAction->setDefaultWidget(m_enable);
    auto* disableAction = new QWidgetAction(m_menu);
    disableAction->setDefaultWidget(m_disable);
    m_menu->addAction(enableAction);
    m_menu->addAction(disableAction);
    m_menu->addSeparator();
    m_all = m_menu->addAction(tr("At any place"));
    m_all->setCheckable(true);
    m_group = m_menu->addAction(QIcon(QStringLiteral(":/Resources/group.png")), tr("Choose group..."));
    m_station = m_menu->addAction(QIcon(QStringLiteral(":/Resources/computer_add.png")), tr("Choose station..."));
    m_button->setMenu(m_menu);
    connect(m_button, &QToolButton::clicked, m_button, &QToolButton::showMenu);
    arrangeRow({m_label, m_button}, 3, 0, m_button);

    // The clicked and triggered signals come from the user and not from setChecked, so showValue
    // can set the checks without running these handlers again.
    connect(m_enable, &QRadioButton::clicked, this, [this] {
        Permission copy = m_value;
        copy.setNegative(false);
        setValue(copy);
    });
    connect(m_disable, &QRadioButton::clicked, this, [this] {
        Permission copy = m_value;
        copy.setNegative(true);
        setValue(copy);
    });
    connect(m_all, &QAction::triggered, this, [this] {
        Permission copy = m_value;
        copy.setAll();
        setValue(copy);
    });
    connect(m_group, &QAction::triggered, this, &PermissionEditWidget::chooseGroup);
    connect(m_station, &QAction::triggered, this, &PermissionEditWidget::chooseStation);
    // Called directly because setValue returns at once for a value equal to the initial one, which
    // would leave the label empty.
    showValue(m_value);
    update();
}

PermissionEditWidget::~PermissionEditWidget() = default;

void PermissionEditWidget::showValue(const Permission& permission)
{
    m_label->setText(permission.toStringHTML());
    // Disabled while already in force, so a click can only check this action, never uncheck it and
    // leave no place chosen.
    m_all->setEnabled(!permission.isAll());
    m_all->setChecked(permission.isAll());
    m_enable->setChecked(!permission.isNegative());
    m_disable->setChecked(permission.isNegative());
}

void PermissionEditWidget::setValue(Permission permission)
{
    if (permission == m_value)
        return;
    m_value = permission;
    showValue(m_value);
    update();
    // Emitted last, so a slot that reads value() or the label finds the new state.
    emit valueChanged(m_value);
}

void PermissionEditWidget::chooseGroup()
{
    // A permission of another kind has no group to start from, so the dialog then gets an empty
    // identifier.
    const GID_UserGroup current = m_value.isUserGroup() ? m_value.userGroup() : GID_UserGroup();
    std::optional<GID_UserGroup> chosen;
    if (!controls::runChooser(this, m_busy, new UserGroupDialog(current, this), &UserGroupDialog::currentDescribe,
                              chosen) ||
        !chosen)
        return;
    // Copied after the dialog has closed, so a value set while it was open is the one that is
    // changed.
    Permission copy = m_value;
    copy.setUserGroup(*chosen);
    setValue(copy);
}

void PermissionEditWidget::chooseStation()
{
    const GID_Station current = m_value.isStation() ? m_value.station() : GID_Station();
    std::optional<GID_Station> chosen;
    if (!controls::runChooser(this, m_busy, new StationDialog(current, this), &StationDialog::currentDescribe, chosen) ||
        !chosen)
        return;
    Permission copy = m_value;
    copy.setStation(*chosen);
    setValue(copy);
}
