#include "explorer/dialogs/stationdialogs.h"
#include "explorer/dialogs/formwidgets_p.h"
#include "explorer/dialogs/pingstatus.h"
#include "explorer/dialogs/propertyform_p.h"

#include "core/lists/describestationlist.h"
#include "core/types/corelog.h"
#include "core/types/network.h"
#include "core/types/options.h"
#include "core/types/projectenv.h"
#include "explorer/controls/comboboxes.h"
#include "explorer/controls/optionseditors.h"
#include "explorer/shell/mainwindow.h"
#include "platform/ui/messagebox.h"
#include "platform/win/time.h"
#include "widgets/warningstyles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>

namespace {

constexpr DWORD kPingPeriodMs = 5004;
constexpr DWORD kServiceWaitMs = 30000;
// A reply of the service point is small; anything far larger is no version answer.
constexpr qint64 kLongestReply = 1 << 20;

QString tabKey()
{
    return QStringLiteral("Settings/%1/PropertyStationDialog/currentTab").arg(QStringLiteral("TreeStudio"));
}

void mark(QWidget* w, bool valid, const QString& warning)
{
    w->setStyleSheet(valid ? QString() : warning);
}

bool isStationGidUsed(const GID_Station& gid)
{
    DescribeStationList list(new DescribeStationList::FilterById(gid));
    return list.count() != 0;
}

QString stationNameByGid(const GID_Station& gid)
{
    const DescribeStation station = DescribeStation::find(gid);
    return station.isValid() ? station.name() : QString();
}

} // namespace

PropertyStationDialog::PropertyStationDialog(const DescribeStation& describe, QWidget* parent)
    : AbstractPropertyDialog(describe, parent), m_station(describe)
{
    m_pingTimer = new QTimer(this);
    m_serviceTimer = new QTimer(this);
    m_pingWatcher = new QFutureWatcher<PingHostStatus>(this);
    m_networkManager = new QNetworkAccessManager(this);

    setObjectName(QStringLiteral("PropertyStationDialog"));
    setWindowIcon(QIcon(QStringLiteral(":/Resources/computer.png")));
    setSizeGripEnabled(true);
    auto* layout = new QVBoxLayout(this);
    m_tabWidget = dialogs::named<QTabWidget>("tabWidget", this);
    layout->addWidget(m_tabWidget, 1);

    // ---- main tab
    auto* tabMain = new QWidget;
    tabMain->setObjectName(QStringLiteral("tabMain"));
    auto* grid = new QGridLayout(tabMain);
    auto label = [tabMain](const char* name, const QString& text) { return dialogs::label(tabMain, name, text); };
    m_form.make(tabMain, tr("   порт:"));
    m_iconAliasInfo = label("iconAliasInfo", QString());
    m_iconAliasInfo->setPixmap(QPixmap(QStringLiteral(":/Resources/information-white.png")));
    m_editOptions = dialogs::named<OptionsWidget>("editOptions", tabMain);
    int row = m_form.place(grid, tabMain, m_iconAliasInfo);
    grid->addWidget(label("labelOptions", tr("Дополнительные опции:")), row++, 0, 1, 2);
    grid->addWidget(m_editOptions, row++, 0, 1, 2);
    grid->addWidget(label("labelNote", tr("Описание:")), row++, 0, 1, 2);
    grid->addWidget(m_form.editNote, row, 0, 1, 2);
    grid->setRowStretch(row, 1);
    m_tabWidget->addTab(tabMain, tr("Главная"));

    // ---- service tab
    auto* tabService = new QWidget;
    tabService->setObjectName(QStringLiteral("tabService"));
    auto* service = new QVBoxLayout(tabService);
    auto button = [](QWidget* parent, const char* name, const QString& text, const char* icon) {
        auto* b = new QPushButton(QIcon(QLatin1String(icon)), text, parent);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    m_buttonConnectToRemoteDesktop = button(tabService, "buttonConnectToRemoteDesktop", tr("Connect to remote desktop"),
                                            ":/Resources/rdp-icon.png");
    m_buttonConnectToRemoteDesktop->setIconSize(QSize(16, 16));
    service->addWidget(m_buttonConnectToRemoteDesktop);
    auto* pingRow = new QHBoxLayout;
    m_iconPingStatus = dialogs::named<QLabel>("iconPingStatus", tabService);
    m_labelPingStatus = dialogs::named<QLabel>("labelPingStatus", tr("Ping status"), tabService);
    m_labelPingStatus->setTextFormat(Qt::PlainText);
    pingRow->addWidget(m_iconPingStatus);
    pingRow->addWidget(m_labelPingStatus, 1);
    service->addLayout(pingRow);
    auto* groupBox = dialogs::named<QGroupBox>("groupBox", tr("Программное обеспечение"), tabService);
    auto* software = new QVBoxLayout(groupBox);
    m_labelUpdateStatus = dialogs::named<QLabel>("labelUpdateStatus", tr("Status"), groupBox);
    m_labelUpdateStatus->setTextFormat(Qt::PlainText);
    m_progressUpdate = dialogs::named<QProgressBar>("progressUpdate", groupBox);
    m_progressUpdate->setMaximum(0);
    m_progressUpdate->setValue(-1);
    m_progressUpdate->setTextVisible(false);
    m_progressUpdate->setMaximumHeight(5);
    m_progressUpdate->setStyleSheet(QStringLiteral(
        "QProgressBar {border: none; background: rgb(240, 240, 240);} QProgressBar::chunk {background: "
        "qlineargradient(spread:reflect, x1:0, y1:0, x2:0.5, y2:0, stop:0 rgba(0, 85, 255, 255), stop:1 rgba(0, 85, "
        "255, 0));}"));
    m_buttonCheckUpdate = button(groupBox, "buttonCheckUpdate", tr("Проверить версию ПО"), ":/Resources/lightbulb_off.png");
    m_buttonUpdate = button(groupBox, "buttonUpdate", tr("Обновить ПО"), ":/Resources/download.png");
    software->addWidget(m_labelUpdateStatus);
    software->addWidget(m_progressUpdate);
    software->addWidget(m_buttonCheckUpdate);
    software->addWidget(m_buttonUpdate);
    service->addWidget(groupBox);
    auto* groupBox2 = dialogs::named<QGroupBox>("groupBox_2", tr("Проект"), tabService);
    auto* project = new QVBoxLayout(groupBox2);
    m_buttonRestart = button(groupBox2, "buttonRestart", tr("Перезапустить проект"), ":/Resources/restart.png");
    project->addWidget(m_buttonRestart);
    service->addWidget(groupBox2);
    service->addStretch(1);
    m_tabWidget->addTab(tabService, tr("Обслуживание"));

    addFormFoot(layout);

    // The identifiers a station may take: the free ones and its own, up to one above the highest.
    QSet<GID_Station> used = DescribeStationList().usedGIDs();
    const unsigned highest = used.isEmpty() ? 0u : unsigned(std::max_element(used.begin(), used.end(), [](const GID_Station& a, const GID_Station& b) {
        return a.toUINT() < b.toUINT();
    })->toUINT());
    used.remove(m_station.gid());
    QList<unsigned> offered;
    for (unsigned n = 1; n <= std::min(highest, 126u) + 1; ++n)
        if (!used.contains(GID_Station(n)))
            offered << n;
    for (unsigned n : offered)
        m_form.comboBoxID->addItem(GID_Station(n).toString());
    m_form.comboBoxID->lineEdit()->setValidator(new QIntValidator(1, 127, m_form.comboBoxID));

    PropertyStationDialog::loadFromDescribe();

    connectButtonBox();
    for (QLineEdit* edit : {m_form.editName, m_form.editIpAddress, m_form.lineEditLocation, m_form.lineEditLink,
                            m_form.lineEditProject, m_form.comboBoxID->lineEdit()})
        connect(edit, &QLineEdit::textChanged, this, &PropertyStationDialog::setModified);
    for (QComboBox* box : std::initializer_list<QComboBox*>{m_form.comboBoxID, m_form.comboBoxType,
                                                            m_form.comboBoxAccessLevel, m_form.comboBoxUserGroup})
        connect(box, qOverload<int>(&QComboBox::currentIndexChanged), this, &PropertyStationDialog::setModified);
    connect(m_form.spinBoxIpPort, qOverload<int>(&QSpinBox::valueChanged), this, &PropertyStationDialog::setModified);
    connect(m_form.checkBoxShowRefusal, &QCheckBox::toggled, this, &PropertyStationDialog::setModified);
    connect(m_form.checkBoxEnableBlink, &QCheckBox::toggled, this, &PropertyStationDialog::setModified);
    connect(m_editOptions, &OptionsWidget::changed, this, &PropertyStationDialog::setModified);
    connect(m_form.editNote, &QPlainTextEdit::textChanged, this, [this] {
        if (m_form.editNote->toPlainText().simplified() != m_station.note())
            setModified();
    });
    connect(m_buttonConnectToRemoteDesktop, &QPushButton::clicked, this, &PropertyStationDialog::connectToRemoteDesktop);
    connect(m_buttonCheckUpdate, &QPushButton::clicked, this, &PropertyStationDialog::checkUpdate);
    connect(m_buttonUpdate, &QPushButton::clicked, this, &PropertyStationDialog::updateSoftware);
    connect(m_buttonRestart, &QPushButton::clicked, this, &PropertyStationDialog::restartApplication);
    connect(m_serviceTimer, &QTimer::timeout, this, [this] {
        m_serviceState = 7;
        updateUI();
    });
    connect(m_pingTimer, &QTimer::timeout, this, &PropertyStationDialog::pollingPingTimeout);
    connect(m_pingWatcher, &QFutureWatcherBase::finished, this, &PropertyStationDialog::pingFinished);

    m_pingTimer->start(int(win::scaled(kPingPeriodMs)));
    pollingPingTimeout();
    m_serviceTimer->setSingleShot(true);
    m_serviceTimer->setInterval(int(win::scaled(kServiceWaitMs)));

    const int tab = QSettings().value(tabKey(), 0).toInt();
    m_tabWidget->setCurrentIndex(tab >= 0 && tab < m_tabWidget->count() ? tab : 0);
    restoreDialogGeometry();
    PropertyStationDialog::updateUI();
}

PropertyStationDialog::~PropertyStationDialog()
{
    QSettings().setValue(tabKey(), m_tabWidget->currentIndex());
    // A pending reply is dropped with the manager; a ping still running ends on its pool thread
    // and its result goes nowhere: the watcher is disconnected first.
    m_pingWatcher->disconnect(this);
    m_serviceTimer->stop();
    m_pingTimer->stop();
}

void PropertyStationDialog::setOptionsToEditors(const QString& text)
{
    Options options(text);
    m_form.readOptions(options);
    m_editOptions->setOptions(options.toString());
}

QString PropertyStationDialog::optionsFromEditors() const
{
    Options options(m_editOptions->options());
    m_form.writeOptions(options);
    return options.toString();
}

void PropertyStationDialog::loadFromDescribe()
{
    m_form.comboBoxID->setEditText(m_station.gid().toString());
    m_form.editName->setText(m_station.name());
    m_form.editIpAddress->setText(m_station.ipAddress());
    m_form.spinBoxIpPort->setValue(int(m_station.ipPort()));
    m_form.comboBoxType->setTypeStation(m_station.type());
    m_form.comboBoxAccessLevel->setLevelAccess(m_station.levelAccess());
    m_form.comboBoxUserGroup->setGidUserGroup(m_station.gidUserGroup());
    m_form.checkBoxShowRefusal->setChecked(m_station.isShowRefusal());
    m_form.editNote->setPlainText(m_station.note());
    setOptionsToEditors(m_station.options());
    setWindowTitle(tr("Property station") + QStringLiteral(" \"%1\"").arg(m_station.name()));
}

bool PropertyStationDialog::isModified() const
{
    return m_form.editName->text() != m_station.name() || m_form.identifier() != m_station.gid().toUINT()
           || m_form.editIpAddress->text() != m_station.ipAddress()
           || m_form.spinBoxIpPort->value() != int(m_station.ipPort())
           || m_form.comboBoxType->typeStation() != m_station.type()
           || m_form.comboBoxAccessLevel->levelAccess() != m_station.levelAccess()
           || m_form.comboBoxUserGroup->gidUserGroup() != m_station.gidUserGroup()
           || m_form.checkBoxShowRefusal->isChecked() != m_station.isShowRefusal()
           || optionsFromEditors() != m_station.options() || m_form.editNote->toPlainText().simplified() != m_station.note();
}

void PropertyStationDialog::saveToDescribe()
{
    m_station.setName(m_form.editName->text());
    m_station.setGid(GID_Station(m_form.identifier()));
    m_station.setIpAddress(m_form.editIpAddress->text());
    m_station.setIpPort(quint16(m_form.spinBoxIpPort->value()));
    m_station.setType(m_form.comboBoxType->typeStation());
    m_station.setLevelAccess(m_form.comboBoxAccessLevel->levelAccess());
    m_station.setGidUserGroup(m_form.comboBoxUserGroup->gidUserGroup());
    m_station.setShowRefusal(m_form.checkBoxShowRefusal->isChecked());
    m_station.setOptions(optionsFromEditors());
    m_station.setNote(m_form.editNote->toPlainText().simplified());
}

void PropertyStationDialog::updateUI()
{
    bool valid = true;
    const bool named = !m_form.editName->text().isEmpty();
    mark(m_form.editName, named, styleWarningLineEdit());
    valid &= named;

    const GID_Station gid(m_form.identifier());
    const bool idValid = gid.toUINT() != 0 && gid.isValid() && !gid.isEmpty();
    const bool conflict = idValid && gid != m_station.gid() && isStationGidUsed(gid);
    if (conflict) {
        if (m_form.comboBoxID->hasFocus())
            QToolTip::showText(m_form.comboBoxID->mapToGlobal(m_form.comboBoxID->rect().bottomLeft()),
                               tr("Id <b>%1</b> used station <b>%2</b>")
                                   .arg(gid.toString(), stationNameByGid(gid).toHtmlEscaped()),
                               m_form.comboBoxID);
        else
            QToolTip::hideText();
    } else if (m_form.comboBoxID->hasFocus()) {
        QToolTip::hideText();
    }
    mark(m_form.comboBoxID, idValid && !conflict, styleWarningComboBox());
    m_form.comboBoxID->setEnabled(!m_station.gid().isServerConfig());
    valid &= idValid && !conflict;

    // Only emptiness is tested here, so that a stored address never locks the dialog.
    const QString configured = m_form.editIpAddress->text();
    const QString effective = m_station.realIpAddress();
    const bool replaced = m_station.ipAddress() != effective;
    m_iconAliasInfo->setVisible(replaced);
    if (configured.isEmpty())
        m_form.editIpAddress->setStyleSheet(styleWarningLineEdit());
    else
        m_form.editIpAddress->setStyleSheet(replaced ? QStringLiteral("background: rgb(211, 255, 255);") : QString());
    const QString aliasTip = replaced ? tr("This address %1 is changed to address %2")
                                            .arg(m_station.ipAddress().toHtmlEscaped(), effective.toHtmlEscaped())
                                      : QString();
    m_iconAliasInfo->setToolTip(aliasTip);
    m_form.editIpAddress->setToolTip(aliasTip);
    valid &= !configured.isEmpty();

    const bool grouped = !m_form.comboBoxUserGroup->gidUserGroup().isEmpty();
    valid &= grouped;

    valid &= m_form.checkPortAndRole();

    m_buttonConnectToRemoteDesktop->setEnabled(!m_station.gid().isSelf());
    m_buttonUpdate->setEnabled(m_serviceState == 2);
    m_buttonCheckUpdate->setEnabled(m_serviceState != 5);
    m_progressUpdate->setVisible(m_serviceState == 5);
    m_buttonRestart->setEnabled(true);
    updateServiceStatus();

    const bool pinged = m_pingStatus != PingStatus::None;
    m_iconPingStatus->setVisible(pinged);
    m_labelPingStatus->setVisible(pinged);
    if (pinged) {
        m_iconPingStatus->setPixmap(PingStatus::icon(m_pingStatus).pixmap(16, 16));
        QString line = tr("Host '%1' %2").arg(effective, PingStatus::toString(m_pingStatus).toLower());
        if (m_pingStatus == PingStatus::Pinged)
            line += tr(" (try %1)").arg(m_pingTries);
        m_labelPingStatus->setText(line);
    }

    showInputState(valid);
}

void PropertyStationDialog::updateServiceStatus()
{
    switch (m_serviceState) {
    case -1: m_labelUpdateStatus->setText(QStringLiteral("Версия ПО неизвестна")); break;
    case 0: m_labelUpdateStatus->setText(QStringLiteral("Установлена актуальная версия")); break;
    case 1: m_labelUpdateStatus->setText(QStringLiteral("Обновление отключено")); break;
    case 2: m_labelUpdateStatus->setText(QStringLiteral("Доступна новая версия")); break;
    case 3: m_labelUpdateStatus->setText(QStringLiteral("Обновление выполняется")); break;
    case 4: m_labelUpdateStatus->setText(QStringLiteral("В процессе обновления произошла ошибка")); break;
    case 6: m_labelUpdateStatus->setText(tr("Error")); break;
    case 7: m_labelUpdateStatus->setText(QStringLiteral("Сервис не ответил за разумное время")); break;
    default: break;
    }
}

// ---- ping

void PropertyStationDialog::pollingPingTimeout()
{
    if (m_pingWatcher->isRunning()) {
        ulvo::log::WarningLine(__FILE__, __LINE__, "PropertyStationDialog::pollingPingTimeout") << "Ping host is running";
        return;
    }
    const QString address = m_station.realIpAddress();
    QStringList hosts;
    if (isValidIpAddress(address)) {
        hosts << address;
        if (m_pingStatus == PingStatus::None)
            m_pingStatus = PingStatus::InProgress;
    } else {
        m_pingStatus = PingStatus::NotAvailable;
    }
    // Mapped on the pool, reduced here once the cycle ends (Qt's own reduce step races, as
    // ThreadSanitizer shows).
    m_pingWatcher->setFuture(QtConcurrent::mapped(hosts, pingHostStatus));
}

void PropertyStationDialog::pingFinished()
{
    QList<PingHostStatus> statuses;
    for (const PingHostStatus& status : m_pingWatcher->future().results())
        appendPingStatus(statuses, status);
    for (const PingHostStatus& status : statuses)
        m_pingStatus = status.second;
    ++m_pingTries;
    updateUI();
}

// ---- service point

int dialogs::serviceStateOfReply(const QByteArray& body, QString* problem)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError) {
        if (problem)
            *problem = QStringLiteral("Json parse error: ") + error.errorString();
        return 6;
    }
    if (!document.isObject()) {
        if (problem)
            *problem = QStringLiteral("Json is not object");
        return 6;
    }
    const QJsonObject object = document.object();
    if (object.value(QStringLiteral("object")).toString() != QLatin1String("version")
        || object.value(QStringLiteral("query")).toString() != QLatin1String("verify"))
        return -1;
    const QJsonValue state = object.value(QStringLiteral("state"));
    if (!state.isDouble())
        return -1;
    const double value = state.toDouble();
    return value == 0 || value == 1 || value == 2 || value == 3 || value == 4 ? int(value) : -1;
}

QUrl PropertyStationDialog::servicePointUrl(const QString& action) const
{
    // The project environment reports a host that is not set as "NULL".
    const auto unset = [](const QString& h) { return h.isEmpty() || h == QLatin1String("NULL"); };
    QString host = project::getIntegrateServerAddress();
    if (unset(host))
        host = project::getServerAddress();
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(host);
    url.setPort(10003);
    url.setPath(QStringLiteral("/servicepoint"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("idhost"), m_station.gid().toString());
    query.addQueryItem(QStringLiteral("object"), QStringLiteral("version"));
    query.addQueryItem(QStringLiteral("action"), action);
    url.setQuery(query);
    return url;
}

void PropertyStationDialog::sendServicePoint(const QString& action, const QString& waiting)
{
    QNetworkReply* reply = m_networkManager->get(QNetworkRequest(servicePointUrl(action)));
    // A reply far beyond a version answer is cut off rather than kept in memory.
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64) {
        if (received > kLongestReply)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, &PropertyStationDialog::replyServicePoint);
    m_serviceState = 5;
    m_labelUpdateStatus->setText(waiting);
    m_serviceTimer->start();
    updateUI();
}

void PropertyStationDialog::checkUpdate()
{
    sendServicePoint(QStringLiteral("verify"), tr("Check update. Wait..."));
}

void PropertyStationDialog::updateSoftware()
{
    const QPointer<PropertyStationDialog> alive(this);
    const int answer = win::messageBoxOver(
        this, tr("Do you want to update the software at station <b>%1</b>?").arg(m_station.name().toHtmlEscaped()),
        QCoreApplication::applicationName(), MB_YESNO | MB_ICONQUESTION);
    if (!alive || answer != IDYES)
        return;
    sendServicePoint(QStringLiteral("update"), tr("Updating. Wait..."));
}

void PropertyStationDialog::restartApplication()
{
    const QPointer<PropertyStationDialog> alive(this);
    const int answer = win::messageBoxOver(
        this, tr("Do you want to restart the application of station <b>%1</b>?").arg(m_station.name().toHtmlEscaped()),
        QCoreApplication::applicationName(), MB_YESNO | MB_ICONQUESTION);
    if (!alive || answer != IDYES)
        return;
    sendServicePoint(QStringLiteral("restart"), tr("Restarting. Wait..."));
}

void PropertyStationDialog::replyServicePoint()
{
    auto* reply = qobject_cast<QNetworkReply*>(sender());
    if (!reply)
        return;
    reply->deleteLater();
    const QByteArray body = reply->read(kLongestReply);
    QString problem;
    m_serviceState = dialogs::serviceStateOfReply(body, &problem);
    if (!problem.isEmpty())
        ulvo::log::CriticalLine(__FILE__, __LINE__, "PropertyStationDialog::replyServicePoint") << problem;
    m_serviceTimer->stop();
    updateUI();
}

// ---- remote desktop

void PropertyStationDialog::connectToRemoteDesktop()
{
    MainWindow::startRemoteDesktop(m_station.ipAddress(), this);
}
