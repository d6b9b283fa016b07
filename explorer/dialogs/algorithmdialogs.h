#pragma once
// The dialogs of algorithms.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describealgorithm.h"

class QLabel;
class ReceiverEditWidget;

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
    dialogs::AlgorithmFields m_fields;
    ReceiverEditWidget* m_editReceiver = nullptr;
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
    dialogs::AlgorithmFields m_fields;
    dialogs::DiagnosticGroup m_diagnostic;
};
