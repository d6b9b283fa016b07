#pragma once
// The dialogs of connections.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/recordgroups_p.h"

#include "core/model/describeconnection.h"

#include <QString>

class QLabel;
class QComboBox;

// The connection is appended on OK, with work disabled; the dialog closes with Accepted only when
// the data server took it.
class CreateConnectDialog : public CreateRecordDialog<DescribeConnection> {
    Q_OBJECT
public:
    explicit CreateConnectDialog(QWidget* parent = nullptr);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    QComboBox* m_comboBoxID = nullptr;
    dialogs::ConnectionFields m_fields;
};

// The restart is offered only while nothing else is pending or invalid. Ports are the record's
// unsigned 16-bit field: 32768-65535 are shown and written as stored.
class PropertyConnectionDialog : public WorkPropertyDialog {
    Q_OBJECT
public:
    PropertyConnectionDialog(const DescribeConnection& describe, QWidget* parent = nullptr);

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

protected slots:
    void updateUI() override;

private:
    void addressEdited(const QString& text);

    DescribeConnection m_connection;
    QLabel* m_labelId = nullptr;
    dialogs::ConnectionFields m_fields;
    QLabel* m_labelReceived = nullptr;
    QLabel* m_labelSended = nullptr;
    QLabel* m_labelTest = nullptr;
    QLabel* m_labelSilent = nullptr;
    QLabel* m_labelLastError = nullptr;
};
