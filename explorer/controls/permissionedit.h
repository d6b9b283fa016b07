#pragma once
// PermissionEditWidget: whether an object may be used (enabled or disabled) and where (at any
// place, at one station, for one user group), shown as the permission's rich text and changed
// through a drop-down menu: the Enable and Disable radio buttons, "At any place", "Choose
// group..." and "Choose station...". valueChanged once per change, none for an equal value. The
// busy flag covers the group and station dialogs, so a cell editor is never closed under them.
// GUI thread only.
#ifndef Q_MOC_RUN
#include "core/types/permission.h"
#endif

#include "explorer/controls/editorframe.h"

class QAction;
class QLabel;
class QMenu;
class QRadioButton;
class QToolButton;

class PermissionEditWidget : public EditorFrame {
    Q_OBJECT
    Q_PROPERTY(Permission value READ value WRITE setValue NOTIFY valueChanged USER true)
public:
    explicit PermissionEditWidget(QWidget* parent = nullptr);
    ~PermissionEditWidget() override;
    const Permission& value() const { return m_value; }

    QLabel* label() const { return m_label; }
    QMenu* menu() const { return m_menu; }
    QRadioButton* radioEnable() const { return m_enable; }
    QRadioButton* radioDisable() const { return m_disable; }
    QAction* actionAll() const { return m_all; }
    QAction* actionGroup() const { return m_group; }
    QAction* actionStation() const { return m_station; }

public slots:
    void setValue(Permission permission);

signals:
    void valueChanged(Permission permission);

private:
    void showValue(const Permission& permission);
    void chooseGroup();
    void chooseStation();

    Permission m_value;
    QRadioButton* m_enable;
    QRadioButton* m_disable;
    QLabel* m_label;
    QMenu* m_menu;
    QAction* m_all;
    QAction* m_group;
    QAction* m_station;
};
