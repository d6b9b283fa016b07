#pragma once
// The property dialog of one graph: its colour, the kind of its label (short or full parameter
// name, or a name of the user's) and that name; it shows the parameter's GID and opens the
// parameter's own property dialog. Pending changes apply as one undo step of the graph's model
// (Apply or Ok); Cancel drops what was not applied. GUI thread only.
#include <QColor>
#include <QDialog>
#include <QPointer>

class QAbstractButton;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace trendscope {

class ColorEditWidget;
class Component;

class PropertyComponentDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr uint kShortName = 4;
    static constexpr uint kFullName = 8;
    static constexpr uint kUserName = 16;

    PropertyComponentDialog(Component* component, QWidget* parent = nullptr);
    ~PropertyComponentDialog() override;

    bool isModified() const { return m_modified; }
    ColorEditWidget* colorEdit() const { return m_editColor; }
    QComboBox* nameCombo() const { return m_comboName; }
    QPlainTextEdit* nameEdit() const { return m_editName; }
    QLabel* sourceLabel() const { return m_labelSource; }
    QDialogButtonBox* buttonBox() const { return m_buttonBox; }

public slots:
    void apply();
    void accept() override;
    void setModified();
    void resetModified();

protected slots:
    void updateUI();

private slots:
    void colorChanhed(const QColor& color);
    void currentIndexNameChanged(int index);

private:
    void textChanged();
    void buttonClicked(QAbstractButton* button);

    bool m_modified = false;
    QPointer<Component> m_component;
    QColor m_color;
    QString m_userName;
    uint m_nameMode = 0;

    ColorEditWidget* m_editColor = nullptr;
    QComboBox* m_comboName = nullptr;
    QPlainTextEdit* m_editName = nullptr;
    QLabel* m_labelSource = nullptr;
    QPushButton* m_buttonSource = nullptr;
    QDialogButtonBox* m_buttonBox = nullptr;
};

// Runs the dialog for the graph modally over `parent` (the active window when null) through the
// dialog service, so that a test's sink answers it. Answers the dialog's result; without a
// QApplication nothing is shown and it answers Rejected.
int showComponentProperties(Component* component, QWidget* parent = nullptr);

} // namespace trendscope
