#pragma once
// The editors of a discrete parameter's display: its logic-value table (one row per value 0, 1,
// 2 ...: a caption and a state) and its display conversion (captions of the table, a number
// with a unit, hexadecimal, bits, a time).
//
//   TableParameterLogicValueView     the table (value, text, status): 2 to 20 rows, captions of
//                                    at most 9 characters, states chosen in a ComboBoxStateObject
//                                    that writes every choice at once
//   ConversionLogicParameterWidget   the full form: kind, width, upper case, unit, the table and
//                                    its buttons; conversionChanged / propertyChanged announce
//                                    every change (setConversion: once, none for an equal value)
//   ConversionLogicParameterEditor   the one-line cell editor: a summary and a drop-down button
//                                    that opens the form in a pop-up; it reports one focus-out
//                                    when the focus leaves it as a whole
// Nothing is written to a parameter here: owners read conversion() and propertyDiscrete().
// GUI thread only.
#include "core/model/conversiondiscrete.h"
#include "core/model/describeparameterdummy.h"
#include "core/model/propertydiscrete.h"

#include "explorer/controls/editorframe.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStyledItemDelegate>
#include <QTableView>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QToolButton;
class QWidget;

class TableParameterLogicValueModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TableParameterLogicValueModel(QObject* parent = nullptr);
    ~TableParameterLogicValueModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Used by the view.
    void setItems(const PropertyDiscreteParameter::StateItems& items);
    const PropertyDiscreteParameter::StateItems& items() const { return m_rows; }
    void appendRow();
    void removeRowAt(int row);
    // Exchanges rows `row` and `row + 1` inside a layout change.
    void swapDown(int row);

private:
    PropertyDiscreteParameter::StateItems m_rows;
};

// Column 1: the platform's editor, a line edit limited to 9 characters.
class NameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Column 2: a ComboBoxStateObject whose every choice is committed at once; the cell shows the
// state's picture and name.
class StateObjectDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;

private slots:
    void indexChanged(int index);
};

class TableParameterLogicValueView : public QTableView {
    Q_OBJECT
public:
    explicit TableParameterLogicValueView(QWidget* parent = nullptr);
    ~TableParameterLogicValueView() override;

    void setPropertyDiscrete(const PropertyDiscreteParameter& property);
    PropertyDiscreteParameterDummy propertyDiscrete() const;
    TableParameterLogicValueModel* logicModel() const { return m_model; }

    void appendValue();
    void removeValue();
    void moveUpValue();
    void moveDownValue();
    bool canAppendValue() const;
    bool canRemoveValue() const;
    bool canMoveUpValue() const;
    bool canMoveDownValue() const;

signals:
    void valueChanged();

private:
    TableParameterLogicValueModel* m_model;
};

class ConversionLogicParameterWidget : public QWidget {
    Q_OBJECT
public:
    explicit ConversionLogicParameterWidget(QWidget* parent = nullptr);
    ~ConversionLogicParameterWidget() override;

    void setConversion(const ConversionDiscreteParameter& conversion);
    const ConversionDiscreteParameter& conversion() const { return m_conversion; }
    const PropertyDiscreteParameterDummy& propertyDiscrete() const { return m_property; }

    // The form's parts, for the dialogs and the tests.
    QComboBox* comboBoxViewLogicValue() const { return m_comboKind; }
    QComboBox* comboBoxWidthNumber() const { return m_comboWidth; }
    QCheckBox* checkBoxUppercase() const { return m_uppercase; }
    QLineEdit* lineEditUnits() const { return m_units; }
    TableParameterLogicValueView* tableLogicValue() const { return m_table; }
    QToolButton* buttonAdd() const { return m_add; }
    QToolButton* buttonRemove() const { return m_remove; }
    QToolButton* buttonUp() const { return m_up; }
    QToolButton* buttonDown() const { return m_down; }

signals:
    void conversionChanged();
    void propertyChanged();

private:
    void kindChosen();
    void widthChosen();
    void uppercaseToggled(bool on);
    void unitsEdited(const QString& text);
    void tableChanged();
    void refresh();
    void selectKind(ConversionDiscreteParameter::Type type);

    ConversionDiscreteParameter m_conversion;
    PropertyDiscreteParameterDummy m_property;
    bool m_setting = false;

    QLabel* m_labelWidth;
    QWidget* m_widgetWidth;
    QLabel* m_labelUnits;
    QComboBox* m_comboKind;
    QComboBox* m_comboWidth;
    QCheckBox* m_uppercase;
    QLineEdit* m_units;
    TableParameterLogicValueView* m_table;
    QToolButton* m_add;
    QToolButton* m_remove;
    QToolButton* m_up;
    QToolButton* m_down;
};

class ConversionLogicParameterEditor : public EditorFrame {
    Q_OBJECT
public:
    explicit ConversionLogicParameterEditor(QWidget* parent = nullptr);
    ~ConversionLogicParameterEditor() override;

    ConversionDiscreteParameter conversion() const;
    ConversionLogicParameterWidget* widget() const { return m_widget; }
    QMenu* menu() const { return m_menu; }
    QString summary() const;

public slots:
    void setConversion(ConversionDiscreteParameter conv);

private:
    QLabel* m_label;
    QWidget* m_page;
    ConversionLogicParameterWidget* m_widget;
    QMenu* m_menu;
};
