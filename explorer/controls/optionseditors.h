#pragma once
// The option editors over OptionsModel (optionsmodel.h):
//
//   OptionsWidget         the table of options and values with a typed editor per option type
//                         (check list for bool, spin boxes with the scheme's limits, a drop-down
//                         for choices, path and parameter editors); changed() after every edit
//   OptionNameDelegate    the name column, completing from the names history
//   OptionValueDelegate   the value column; path and parameter editors write each change at once
//   OptionsEdit           the cell editor: a line edit with the option string and a drop-down
//                         button that opens an OptionsWidget in a pop-up, both kept in step;
//                         optionsChanged once per change of the string
// The option string is never refused: text that is no option is dropped by the parser, names
// outside the scheme become free options. GUI thread only.
#include "explorer/controls/editorframe.h"

#include <QStyledItemDelegate>
#include <QTableView>

#include <memory>

class OptionsModel;
class QItemEditorFactory;
class QLineEdit;
class QMenu;
class QToolButton;
namespace libconfig {
class Setting;
}

// The parameter kinds of a gid_parameter option's filter ("analog|logic": 3; "any": 15).
unsigned stringFilterToScope(const QString& filter);

class OptionNameDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

class OptionValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit OptionValueDelegate(QObject* parent = nullptr);
    ~OptionValueDelegate() override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;

public slots:
    void commitEditor();

private:
    std::unique_ptr<QItemEditorFactory> m_factory;
};

class OptionsWidget : public QTableView {
    Q_OBJECT
public:
    explicit OptionsWidget(QWidget* parent = nullptr);
    ~OptionsWidget() override;

    void setScheme(const libconfig::Setting& scheme);
    void setOptions(const QString& options);
    QString options() const;
    OptionsModel* optionsModel() const { return m_model; }

signals:
    void changed();

private:
    void resizeToContents();

    OptionsModel* m_model;
};

class OptionsEdit : public EditorFrame {
    Q_OBJECT
    Q_PROPERTY(int maxLength READ maxLength WRITE setMaxLength)
    Q_PROPERTY(QString options READ options WRITE setOptions NOTIFY optionsChanged USER true)
public:
    explicit OptionsEdit(QWidget* parent = nullptr);
    ~OptionsEdit() override;

    const QString& options() const { return m_options; }
    int maxLength() const;
    QLineEdit* lineEdit() const { return m_edit; }
    QMenu* menu() const { return m_menu; }
    OptionsWidget* optionsWidget() const { return m_widget; }

signals:
    void optionsChanged(QString options);
    void editingFinished();

public slots:
    void setSchemeOptions(const libconfig::Setting& scheme);
    void setOptions(QString options);
    void setMaxLength(int len);
    void updateUI();

private:
    void widgetChanged();
    void showText(const QString& options);

    QString m_options;
    QLineEdit* m_edit;
    QMenu* m_menu;
    OptionsWidget* m_widget;
};
