#pragma once
// The form page as the engineer sees it: a Qt widget of the GUI thread that shows the state of
// the page's device-thread side (FormPage) and hands its edits and button presses back through
// callbacks, which the frame turns into calls on the device thread. The widget keeps no value of
// its own: apply() sets every control from a state.
//
// Controls, as the form page's dialog 19017 places them: the path edit with its "..." button, the
// category name (read-only) and id edit with "...", the module name (read-only) and id edit with
// "...", the message log (read-only) and the progress bar (hidden outside a run).
//
// GUI thread only.
#include <QWidget>

#include <functional>

class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

namespace sheetloader {

struct FormState;

class FormWidget : public QWidget {
public:
    explicit FormWidget(QWidget* parent = nullptr);
    ~FormWidget() override;

    void apply(const FormState& state);

    // Called with the edit's whole text on every change the engineer makes.
    std::function<void(const QString&)> onPathEdited;
    std::function<void(const QString&)> onCategoryEdited;
    std::function<void(const QString&)> onModuleEdited;
    // The "..." buttons.
    std::function<void()> onChooseFile;
    std::function<void()> onChooseCategory;
    std::function<void()> onChooseModule;

    QLineEdit* pathEdit() const { return m_path; }
    QLineEdit* categoryEdit() const { return m_category; }
    QLineEdit* categoryNameEdit() const { return m_categoryName; }
    QLineEdit* moduleEdit() const { return m_module; }
    QLineEdit* moduleNameEdit() const { return m_moduleName; }
    QPlainTextEdit* log() const { return m_log; }
    QProgressBar* progress() const { return m_progress; }
    QPushButton* fileButton() const { return m_fileButton; }

private:
    QLineEdit* m_path;
    QPushButton* m_fileButton;
    QLineEdit* m_categoryName;
    QLineEdit* m_category;
    QPushButton* m_categoryButton;
    QLineEdit* m_moduleName;
    QLineEdit* m_module;
    QPushButton* m_moduleButton;
    QPlainTextEdit* m_log;
    QProgressBar* m_progress;
};

} // namespace sheetloader
