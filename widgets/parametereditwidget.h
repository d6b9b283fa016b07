#pragma once
// ParameterEditWidget: the compact editor of one parameter identifier (GID_Par) wherever an
// option, a table cell or a dialog field names a parameter: the parameter's type icon, a name
// field with completion over the project's parameter names, and a drop-down button with three
// commands: choose the parameter in the parameter picker (managerparameterinterface.h), clear
// it, or open its property dialog in the explorer (qpropertyparameterinterface.h).
//
// Name and identifier agree: setting an identifier shows its parameter's name; leaving the name
// field (or setNameParameter) sets the identifier of the first parameter whose name is exactly
// that text and that the lookup accepts (its type in the scope, then the caller's filter), or
// the empty identifier. gidParameterChanged is emitted for every change of the identifier, never
// while the user types. The field is framed in red, with a warning in its tool tip, when the
// named parameter does not exist or its type lies outside the scope.
//
// As an item delegate's editor: the identifier is the widget's user property, and the widget
// reports one focus-out of its own when the focus leaves it (not when it moves between the field
// and the button, or into the picker's dialog), so the delegate commits once.
//
// The picker and the explorer are loaded on first use and stay loaded. When one cannot be loaded
// a critical message box (the message-box service, platform/ui/messagebox.h) says so and nothing
// else changes. GUI thread only.
#include "widgets/ulvowidgets_api.h"

#include "core/lists/filtersmartptr.h"
#include "core/model/describeparameter.h"
#ifndef Q_MOC_RUN
#include "core/lists/describeparameterlist.h"
#include "core/types/gid.h"
#include "platform/win/wintypes.h"
#else
using UINT = unsigned int;
#endif

#include <QAbstractListModel>
#include <QFrame>
#include <QList>
#include <QString>

class HintLineEdit;
class QAction;
class QLabel;
class QToolButton;

class ULVOWIDGETS_API ParameterEditWidget : public QFrame {
    Q_OBJECT
    Q_PROPERTY(GID_Par gidParameter READ gidParameter WRITE setGidParameter NOTIFY gidParameterChanged USER true)
public:
    explicit ParameterEditWidget(QWidget* parent = nullptr);
    ~ParameterEditWidget() override;

    const GID_Par& gidParameter() const { return m_gid; }
    const QString& nameParameter() const { return m_name; }
    unsigned scopeParameter() const { return m_scope; }
    const FilterDescibeListPtr& filter() const { return m_filter; }
    QToolButton* button() const { return m_button; }

public slots:
    void setNameParameter(const QString& name);
    void setGidParameter(const GID_Par& value);
    // The kinds of parameter accepted (DescribeParameter::ShowFlag; only the low four bits).
    void setScopeParameter(UINT scopeParameter);
    // Narrows the picker's choice and the name lookup; the widget holds its own reference.
    void setFilter(const SmartPtr<AbstractFilterDescibeList>& filter);

signals:
    void gidParameterChanged(GID_Par value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void nameChanged(const QString& text);
    void nameEditingFinished();
    void actionSelect();
    void actionClear();
    void actionShowProperty();

private:
    void updateUI();
    // The first parameter the name filter's chain accepts (name, then scope, then the caller's
    // filter).
    DescribeParameter lookUpName() const;
    // The filter chain name -> scope -> caller's filter, made again around the current values.
    void rebuildFilters();

    FilterDescibeListPtr m_filter;
    unsigned m_scope = DescribeParameter::ShowFlagParameterAnyType;
    GID_Par m_gid;
    QString m_name;
    DescribeParameter m_describe;
    QLabel* m_icon;
    HintLineEdit* m_edit;
    QToolButton* m_button;
    QAction* m_actionSelect;
    QAction* m_actionClear;
    QAction* m_actionProperty;
    bool m_selecting = false;
    SmartPtr<DescribeParameterList::FilterByName> m_filterByName;
    SmartPtr<DescribeParameterList::FilterByType> m_filterByType;
};

// The completer's list of the name field: every parameter of the project when the widget was
// made (not refreshed later); its name (Display) and type icon (Decoration).
class ULVOWIDGETS_API ParameterListModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit ParameterListModel(QObject* parent = nullptr);
    ~ParameterListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<DescribeParameter> m_parameters;
};
