#include "opcserver/mainwindow.h"

#include "opcserver/configdialog.h"
#include "opcserver/opcnames.h"
#include "opcserver/serverconfig.h"

#include "core/plugin/managerparameterinterface.h"
#include "core/plugin/qpropertyparameterinterface.h"
#include "core/types/gidnumber.h"
#include "core/types/projectenv.h"
#include "dataserver/store/ulvoserverdata.h"
#include "platform/mfc/cstring.h"
#include "platform/mfc/qcodepage.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/messagebox.h"
#include "runtime/components/dllloaders.h"
#include "runtime/devruntime.h"
#include "runtime/environment/projectcheck.h"
#include "tracing/tracer.h"
#include "widgets/devices/devicespanel.h"
#include "widgets/small/aboutbox.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTextCodec>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <QtDebug>

#include <libconfig.h++>

// The program's resources live in its static library: they are linked in by name.
static void initResources()
{
    Q_INIT_RESOURCE(opcserver);
#ifdef OPCSERVER_TRANSLATIONS
    Q_INIT_RESOURCE(translations);
#endif
}

namespace {

const QString kTitle = QLatin1String(opcserver::kAppName);

// Outside names (paths, setting names) go into the texts' rich markup escaped.
QString name(const QString& text) { return text.toHtmlEscaped(); }

void box(const QString& text, UINT icon) { win::messageBox(nullptr, text, kTitle, MB_OK | icon); }
// The boxes show plain text: a text written with markup is shown without it.
void richBox(const QString& rich, UINT icon) { box(opcserver::plainBoxText(rich), icon); }

} // namespace

QString opcserver::plainBoxText(const QString& rich)
{
    QTextDocument document;
    document.setHtml(rich);
    return document.toPlainText();
}

MainWindow::MainWindow()
{
    initResources();
    setWindowIcon(QIcon(QStringLiteral(":/resource/puzzle32.png")));
    m_tray = new QSystemTrayIcon(QIcon(QStringLiteral(":/resource/puzzle.png")), this);
    m_tray->show();
    m_tracer = new QAction(QIcon(QStringLiteral(":/resource/_tracer.png")), tr("Tracer"), this);
    m_tracer->setCheckable(true);
    m_tracer->setChecked(ulvo::Tracer::isVisible());
    m_about = new QAction(QIcon(QStringLiteral(":/resource/puzzle.png")), tr("About"), this);
    m_exit = new QAction(QIcon(QStringLiteral(":/resource/cross-square.png")), tr("Exit"), this);
    connect(m_tracer, &QAction::triggered, this, [](bool on) { ulvo::Tracer::setVisible(on); });
    connect(m_about, &QAction::triggered, this, &MainWindow::showAbout);
    connect(m_exit, &QAction::triggered, this, &MainWindow::askExit);
    // The driver announces itself on the OPC thread; binding and publication run here, in the
    // GUI thread that owns the tag table.
    OpcDriver* driver = m_thread.driver();
    connect(driver, &OpcDriver::opcDriverCreated, this, [this, driver] { m_list.setOpcDriver(driver); },
            Qt::QueuedConnection);
    connect(driver, &OpcDriver::clientAppended, this, &MainWindow::updateToolTip, Qt::QueuedConnection);
    connect(driver, &OpcDriver::clientRemoved, this, &MainWindow::updateToolTip, Qt::QueuedConnection);
    connect(&m_list, &ParameterList::countTagsChanged, this, &MainWindow::updateToolTip);
    connect(&m_list, &ParameterList::countEnabledTagsChanged, this, &MainWindow::updateToolTip);
    connect(&m_list, &ParameterList::countActivedTagsChanged, this, &MainWindow::updateToolTip);
    updateTrayMenu();
    QTimer::singleShot(0, this, [this] {
        if (!openProject())
            closeLater();
    });
}

MainWindow::~MainWindow() { closeProject(); }

void MainWindow::closeLater()
{
    QTimer::singleShot(0, this, [this] { close(); });
}

bool MainWindow::openProject()
{
    ServerConfig config;
    if (!config.open()) {
        richBox(tr("Can't open config file <b>%1</b>.").arg(name(ServerConfig::fileName())), MB_ICONWARNING);
        return false;
    }
    if (config.pathProject().isEmpty()) {
        richBox(tr("Path of project is not setting in config file <b>%1</b>").arg(name(ServerConfig::fileName())), MB_ICONWARNING);
        ConfigDialog dialog(&config);
        if (win::execDialog(&dialog) != QDialog::Accepted)
            return false;
    }
    const QString path = config.pathProject();
    if (!QFileInfo(path).isFile()) {
        richBox(tr("File of project <b>%1</b> do not exist").arg(name(path)), MB_ICONWARNING);
        return false;
    }
    // Loading the data server library registers its components' creators.
    if (!DevRuntimeLoadServer("DataNexus")) {
        const QString text = QObject::tr("Library %1 do not found!").arg(QStringLiteral("DataNexus.so"));
        qCritical().noquote() << text;
        box(text, MB_ICONERROR);
        return false;
    }
    m_project.setPathFile(path);
    bool restored = false;
    try {
        restored = m_project.restore(false);
    } catch (const libconfig::FileIOException&) {
        richBox(QObject::tr("I/O error while reading file <b>%1</b>").arg(name(path)), MB_ICONWARNING);
        return false;
    } catch (const libconfig::ParseException& e) {
        richBox(QObject::tr("Parse error at %1:%2 - %3")
                .arg(name(QString::fromUtf8(e.getFile() ? e.getFile() : "")))
                .arg(e.getLine())
                .arg(name(QString::fromUtf8(e.getError()))),
            MB_ICONWARNING);
        return false;
    } catch (const libconfig::SettingNotFoundException& e) {
        richBox(QObject::tr("No <b>'%1'</b> setting in project file <b>%2</b>.").arg(name(QString::fromUtf8(e.getPath())), name(path)),
            MB_ICONWARNING);
        return false;
    }
    if (!restored) {
        qCritical() << "project file" << path << "is not restored";
        box(tr("The project is not loaded. check the project file"), MB_ICONERROR);
        return false;
    }
    project::setProjectFileName(path);
    CString errors;
    if (!project::IsValid(errors)) {
        box(cp1251::toQString(errors.GetString()), MB_ICONWARNING);
        project::setProjectFileName(QString());
        return false;
    }
    DevRuntimeInstall();
    if (UlvoCreateServer(&m_server) != 0 || !m_server) {
        m_server = nullptr;
        box(QObject::tr("Error create server data system!\nFurther work is not possible!"), MB_ICONERROR);
        qCritical("Error create server data system. Further work is not possible!");
        project::setProjectFileName(QString());
        return false;
    }
    const long station = long(m_server->Create());
    if (station < 1 || station > 65000) {
        // The data server refused the station: logged and told before the program ends.
        qCritical() << "station id" << station << "is out of range 1-65000";
        box(QStringLiteral("Station id %1 is out of range 1-65000").arg(station), MB_ICONERROR);
        m_server->Destroy();
        m_server->Release();
        m_server = nullptr;
        project::setProjectFileName(QString());
        return false;
    }
    m_station = station;
    qInfo() << "station id=" << station;
    m_server->Open();
    m_pathProject = path;
    m_devices = new DevicesWidget(this);
    connect(m_devices, &DevicesWidget::deviceChanged, this, &MainWindow::updateTrayMenu);
    updateTrayMenu();
    m_list.open();
    m_thread.start();
    m_tray->setToolTip(statusText());
    return true;
}

bool MainWindow::closeProject()
{
    if (m_closed)
        return true;
    if (!m_server && !m_thread.isRunning() && !m_list.isOpened() && !m_devices) {
        DevRuntimeUninstall();
        m_closed = true;
        return true;
    }
    if (auto* p = PropertyParameterPlugin::load())
        p->closeAll();
    if (auto* m = ManagerParameterPlugin::load())
        m->closeAll();
    m_thread.stop();
    QCoreApplication::processEvents();
    m_list.close();
    QCoreApplication::processEvents();
    if (m_devices) {
        disconnect(m_devices, nullptr, this, nullptr);
        delete m_devices;
        m_devices = nullptr;
        updateTrayMenu();
    }
    if (IUlvoServerData* server = m_server) {
        // Closed on a pool thread while this thread keeps delivering the server's notifications.
        QFutureWatcher<void> watcher;
        QEventLoop loop;
        connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
        watcher.setFuture(QtConcurrent::run([server] {
            server->Close();
            server->Destroy();
            server->Release();
        }));
        if (!watcher.isFinished())
            loop.exec();
        m_server = nullptr;
    }
    DevRuntimeUninstall();
    project::setProjectFileName(QString());
    m_pathProject.clear();
    m_closed = true;
    return true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    closeProject();
    event->accept();
    QApplication::quit();
}

QString MainWindow::statusText() const
{
    QString host;
    try {
        host = m_project.addressHostServer();
    } catch (...) {
    }
    const QString station = m_server ? GID_Station::gidThisStation().toString() : QString();
    return QStringList{tr("System server: %1").arg(host), tr("ID station: %1").arg(station),
                       tr("Connected: %1").arg(tr("%n client(s)", nullptr, m_thread.driver()->countClients())),
                       tr("Actived: %1").arg(tr("%n tag(s)", nullptr, m_list.countActivedTags())),
                       tr("Available: %1").arg(tr("%n tag(s)", nullptr, m_list.countEnabledTags())),
                       tr("All: %1").arg(tr("%n tag(s)", nullptr, m_list.countTags()))}
        .join(QLatin1Char('\n'));
}

void MainWindow::updateToolTip() { m_tray->setToolTip(statusText()); }

void MainWindow::updateTrayMenu()
{
    delete m_tray->contextMenu();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("trayMenu"));
    if (m_devices) {
        const QList<QAction*> actions = m_devices->actions();
        if (!actions.isEmpty()) {
            menu->addActions(actions);
            menu->addSeparator();
        }
    }
    menu->addAction(m_tracer);
    menu->addSeparator();
    menu->addAction(m_about);
    menu->addSeparator();
    menu->addAction(m_exit);
    m_tray->setContextMenu(menu);
}

QString MainWindow::aboutPage() const
{
    QFile file(QStringLiteral(":/html/SystemInfoPage.htm"));
    file.open(QIODevice::ReadOnly);
    QString page = QTextCodec::codecForName("Windows-1251")->toUnicode(file.readAll());
    QString host;
    try {
        host = m_project.addressHostServer();
    } catch (...) {
    }
    const QString station = m_server ? GID_Station::gidThisStation().toString() : QString();
    return page.arg(host.toHtmlEscaped(), station, tr("%n client(s)", nullptr, m_thread.driver()->countClients()),
                    tr("%n tag(s)", nullptr, m_list.countActivedTags()),
                    tr("%n tag(s)", nullptr, m_list.countEnabledTags()), tr("%n tag(s)", nullptr, m_list.countTags()));
}

void MainWindow::showAbout() { aboutSystem(this, QStringLiteral("OpcTagServer"), QStringLiteral(u"Тывела"), aboutPage()); }

QString MainWindow::exitQuestion() const
{
    QString text = tr("Do you want to stop <b>%1</b>?").arg(kTitle);
    if (const int n = m_thread.driver()->countClients(); n > 0)
        text += QStringLiteral("<hr>") + tr("The server connected %n client(s)", nullptr, n) + QStringLiteral("<br>") +
                tr("They will be offline.");
    return text;
}

void MainWindow::askExit()
{
    if (win::messageBox(nullptr, opcserver::plainBoxText(exitQuestion()), tr("Confirm exit"), MB_YESNO | MB_ICONQUESTION) ==
        IDYES)
        closeLater();
}
