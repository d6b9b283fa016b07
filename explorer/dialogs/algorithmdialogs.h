#pragma once
// The dialogs of algorithms.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"

#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describealgorithm.h"

class QLabel;
class QLineEdit;
class QCheckBox;
class QPlainTextEdit;
class DescribeStatusWidget;
class OptionsWidget;
class ReceiverEditWidget;
class ScriptFileEdit;

// The algorithm is appended on OK, with work enabled; the dialog closes with Accepted only when
// the data server took it.
class CreateAlgorithmDialog : public CreateRecordDialog<DescribeAlgorithm> {
    Q_OBJECT
public:
    explicit CreateAlgorithmDialog(QWidget* parent = nullptr);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    QLineEdit* m_editName = nullptr;
    ScriptFileEdit* m_editFileName = nullptr;
    ReceiverEditWidget* m_editReceiver = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QPlainTextEdit* m_editNote = nullptr;
};

// The restart (work off at once, on again when the status widget's restart ends) is offered only
// while nothing else is pending or invalid, so that it never commits a half-typed form.
class PropertyAlgorithmDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    PropertyAlgorithmDialog(const DescribeAlgorithm& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    DescribeAlgorithm m_algorithm;
    QLabel* m_labelGID = nullptr;
    QLineEdit* m_editName = nullptr;
    ScriptFileEdit* m_editFileName = nullptr;
    dialogs::DiagnosticGroup m_diagnostic;
    OptionsWidget* m_editOptions = nullptr;
    QPlainTextEdit* m_editNote = nullptr;
};
