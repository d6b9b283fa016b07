#pragma once
// The dialogs of stations.

#include "explorer/dialogs/createrecorddialog.h"
#include "explorer/dialogs/abstractpropertydialog.h"
#include "explorer/dialogs/stationform.h"

#include "core/model/describestation.h"

#include <QList>
#include <QSet>
#include <QPair>
#include <QString>

class QLabel;
class QLineEdit;
class QCheckBox;
class QPlainTextEdit;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTimer;
class QUrl;
class PingStatus;
template <typename T>
class QFutureWatcher;
class ComboBoxAccessLevel;
class ComboBoxStationType;
class ComboBoxUserGroup;
class QComboBox;
class QSpinBox;
class OptionsWidget;

// Offers the free identifiers up to one above the highest in use (1 when there is no station);
// the station is appended on OK and the dialog closes with Accepted only when the data server
// took it.
class CreateStationDialog : public CreateRecordDialog<DescribeStation> {
    Q_OBJECT
public:
    explicit CreateStationDialog(QWidget* parent = nullptr);

    // The free identifiers offered for the identifiers in use.
    static QList<unsigned> freeIdentifiers(const QSet<GID_Station>& used);

public slots:
    void accept() override;

private slots:
    void updateUI();

private:
    // The option string of the form; false when a value would not read back as typed.
    bool buildOptions(QString* out) const;

    dialogs::StationForm m_form;
};

// The station's record on the main tab; on the service tab the remote desktop, the ping line
// (one cycle in flight, every 5004 ms) and the service point's version check, update and
// restart (reply awaited 30 s). Nothing runs after the dialog is gone.
class PropertyStationDialog : public AbstractPropertyDialog {
    Q_OBJECT
public:
    PropertyStationDialog(const DescribeStation& describe, QWidget* parent = nullptr);
    ~PropertyStationDialog() override;

    void saveToDescribe() override;
    void loadFromDescribe() override;
    bool isModified() const override;

    int serviceState() const { return m_serviceState; }
    int pingTries() const { return m_pingTries; }
    // The service point request for an action ("verify", "update", "restart").
    QUrl servicePointUrl(const QString& action) const;

protected slots:
    void updateUI() override;

private slots:
    void pollingPingTimeout();
    void pingFinished();
    void replyServicePoint();

private:
    QString optionsFromEditors() const;
    void setOptionsToEditors(const QString& options);
    void sendServicePoint(const QString& action, const QString& waiting);
    void checkUpdate();
    void updateSoftware();
    void restartApplication();
    void connectToRemoteDesktop();
    void updateServiceStatus();

    DescribeStation m_station;
    QTimer* m_pingTimer = nullptr;
    QFutureWatcher<QPair<QString, PingStatus>>* m_pingWatcher = nullptr;
    int m_pingStatus = 0;
    int m_pingTries = 0;
    QNetworkAccessManager* m_networkManager = nullptr;
    QTimer* m_serviceTimer = nullptr;
    int m_serviceState = -1;

    QTabWidget* m_tabWidget = nullptr;
    dialogs::StationForm m_form;
    QLabel* m_iconAliasInfo = nullptr;
    OptionsWidget* m_editOptions = nullptr;
    QPushButton* m_buttonConnectToRemoteDesktop = nullptr;
    QLabel* m_iconPingStatus = nullptr;
    QLabel* m_labelPingStatus = nullptr;
    QLabel* m_labelUpdateStatus = nullptr;
    QProgressBar* m_progressUpdate = nullptr;
    QPushButton* m_buttonCheckUpdate = nullptr;
    QPushButton* m_buttonUpdate = nullptr;
    QPushButton* m_buttonRestart = nullptr;
};
