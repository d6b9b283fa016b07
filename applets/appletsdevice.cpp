#include "applets/appletsdevice.h"

#include "applets/appletweb.h"
#include "applets/jsapplet.h"
#include "applets/localhttpgate.h"
#include "core/model/describedevice.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "platform/win/time.h"
#include "runtime/environment/projectenv.h"
#include "runtime/report.h"
#include "tracing/tracer.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGridLayout>
#include <QRegularExpression>
#include <QTimer>
#include <QTranslator>

#include <cstring>
#include <unistd.h>

namespace applets {

namespace {

DeviceUI* gService = nullptr;

ulvo::TraceColor color(BYTE r, BYTE g, BYTE b) { return static_cast<ulvo::TraceColor>(RGB(r, g, b)); }

QString fromCp1251(const char* text)
{
    if (!text || std::strcmp(text, "NULL") == 0)
        return QString();
    return TextCodecWindows1251::instance()->toUnicode(text, -1);
}

QByteArray toCp1251(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }

void reportError(const char* utf8)
{
    ReportUlvoError(toCp1251(QString::fromUtf8(utf8)).constData(), toCp1251(QStringLiteral("Ошибка")).constData(), 7);
}

QString projectFolder() { return fromCp1251(project::GetPath()).replace(QLatin1Char('\\'), QLatin1Char('/')); }

int scaledMs(int ms) { return qMax(1, int(ms / win::timeScale())); }

DescribeDevice recordOf(const CorePlugin* plugin) { return DescribeDevice(plugin->describeRecord()); }

bool webEngineMayStart()
{
    // Chromium inside Qt WebEngine refuses to run as root with its sandbox on, and it does so by
    // ending the whole process: the station's service with every device in it.
    if (::geteuid() != 0)
        return true;
    const QByteArray disabled = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    if (!disabled.isEmpty() && disabled != "0")
        return true;
    if (qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").split(' ').contains("--no-sandbox"))
        return true;
    return QCoreApplication::arguments().contains(QStringLiteral("--no-sandbox"));
}

// The applet windows cannot be shown in this process: said to the user, nothing is opened.
bool refuseWithoutWebEngine()
{
    if (webEngineMayStart())
        return false;
    reportError("Апплеты не открываются: хост апплетов запущен от имени root, а Qt WebEngine так запускается "
                "только без песочницы (QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox).");
    return true;
}

} // namespace

DeviceUI::DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin)
{
    initAppletResources();
    m_folders.system = QStringLiteral("%1/assets/applets").arg(QCoreApplication::applicationDirPath());
    m_folders.project = QStringLiteral("%1/applets").arg(projectFolder());
}

DeviceUI::~DeviceUI()
{
    qDebug().noquote() << "Information:" << clsid() << "DeviceUI::~DeviceUI()";
    stopServer();
    if (gService == this)
        gService = nullptr;
}

DeviceUI* DeviceUI::service() { return gService; }

QList<AppletWindow*> DeviceUI::windows() const
{
    QList<AppletWindow*> list;
    for (QObject* o : m_applets)
        if (auto* w = qobject_cast<AppletWindow*>(o))
            list << w;
    return list;
}

LocalHttpGate* DeviceUI::gate() { return m_gate.get(); }

AppletProfiles* DeviceUI::profiles() { return m_profiles.get(); }

ulvo::ITracePage* DeviceUI::tracePage() const { return m_page.get(); }

QString DeviceUI::settingsEntry() const { return regEntry(); }

bool DeviceUI::hasDevicePanel() const { return true; }

GID_Device DeviceUI::hostDevice() const { return recordOf(plugin()).gid(); }

void DeviceUI::trace(const QString& text, ulvo::TraceColor c) const
{
    if (m_page)
        m_page->trace(text, c);
}

Options DeviceUI::getOptions() const
{
    const DescribeDevice record = recordOf(plugin());
    Options options(record.globalOptions());
    const Options local(record.localOptions());
    for (auto it = local.cbegin(); it != local.cend(); ++it)
        options.insert(it.key(), it.value());
    return options;
}

void DeviceUI::open()
{
    CoreDeviceUI::open();
    m_page = tracer();
    ulvo::Tracer::traceCommonPage(tr("Open Device:"), clsid(), color(0, 255, 255));
    const DescribeDevice record = recordOf(plugin());
    if (record.isUserTool()) {
        QString app = getOptions().option(QStringLiteral("app"));
        QString url;
        static const QRegularExpression address(QStringLiteral("^https*:\\/\\/.+$"),
                                                QRegularExpression::CaseInsensitiveOption);
        if (address.match(app).hasMatch()) {
            url = app;
            app = QStringLiteral("WebView");
        }
        if (!app.isEmpty()) {
            DeviceAppletService service;
            if (!service.enumerate())
                reportError("Отсутствует сервис Applet!");
            else if (service.count() == 1 && service.at(0))
                service.at(0)->executeApplet(app, url, false);
            else
                reportError("Работа с множеством экземпляров сервиса Applet не поддерживается!");
        }
        // The tool's work is done: it ends once its opening has returned.
        QMetaObject::invokeMethod(this, "releaseDevice", Qt::QueuedConnection);
        return;
    }
    if (!record.isUserService()) {
        m_inited = true;
        return;
    }
    if (gService) {
        const QString text = tr("Allow on instance of Device!");
        trace(text, color(255, 0, 0));
        ulvo::Tracer::traceCommonPage(text, clsid(), color(255, 0, 0));
        QMetaObject::invokeMethod(this, "releaseDevice", Qt::QueuedConnection);
        return;
    }
    gService = this;
    m_translator = new QTranslator(this);
    if (m_translator->load(QStringLiteral(":/translations/Applets_ru.qm")))
        QCoreApplication::installTranslator(m_translator);
    setUpFolders();
    m_inited = true;
}

void DeviceUI::setUpFolders()
{
    const Options options = getOptions();
    const QString root = options.option(QStringLiteral("root"));
    if (!root.isEmpty())
        m_folders.system = resolveFolderOption(root, QCoreApplication::applicationDirPath());
    const QString path = options.option(QStringLiteral("path"));
    if (!path.isEmpty())
        m_folders.project = resolveFolderOption(path, projectFolder());
    const ulvo::TraceColor black = color(0, 0, 0);
    trace(QStringLiteral("paths:"), black);
    trace(QStringLiteral("     ") + m_folders.project, black);
    trace(QStringLiteral("     ") + m_folders.system, black);
}

void DeviceUI::ensureServer()
{
    if (m_gate)
        return;
    m_gate = std::make_unique<LocalHttpGate>(m_page.get(), m_folders);
    m_gate->start();
    m_profiles = std::make_unique<AppletProfiles>(m_gate.get(), m_folders.project);
}

void DeviceUI::stopServer()
{
    // Windows still open keep pages of these profiles: they go first.
    for (AppletWindow* window : windows()) {
        disconnect(window, nullptr, this, nullptr);
        delete window;
    }
    m_applets.clear();
    m_profiles.reset();
    if (m_gate)
        m_gate->stop();
    m_gate.reset();
}

AppletWindow* DeviceUI::executeApplet(QString app, QString arg, bool _blank)
{
    if (refuseWithoutWebEngine())
        return nullptr;
    ensureServer();
    const QString name = app.trimmed();
    AppletWindow* found = nullptr;
    for (AppletWindow* window : windows())
        if (window->appletString().compare(name, Qt::CaseInsensitive) == 0) {
            found = window;
            break;
        }
    if (_blank || !found) {
        auto* window = new AppletWindow(name, arg, this, nullptr);
        m_applets.append(window);
        connect(window, &QObject::destroyed, this, &DeviceUI::appletDestroyed, Qt::QueuedConnection);
        window->show();
        return window;
    }
    found->setWindowState(found->windowState() & ~Qt::WindowMinimized);
    found->raise();
    found->activateWindow();
    found->setArgument(arg);
    if (name.startsWith(QLatin1String("WebView"), Qt::CaseInsensitive))
        found->loadUrl(arg);
    else
        emit found->applet()->command(arg);
    return found;
}

QString DeviceUI::executeDialog(QString app, QString arg, QWidget* parent)
{
    if (refuseWithoutWebEngine())
        return QString();
    ensureServer();
    auto* window = new AppletWindow(app.trimmed(), arg, this, nullptr);
    window->setWindowFlags(Qt::Widget);

    QPointer<QDialog> dialog = new QDialog(parent);
    dialog->setModal(true);
    auto* grid = new QGridLayout(dialog);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(window);
    dialog->setWindowTitle(window->windowTitle());
    dialog->setWindowIcon(window->windowIcon());
    dialog->move(window->pos());
    dialog->resize(window->size());

    auto result = std::make_shared<QString>();
    QPointer<AppletWindow> guarded(window);
    connect(window->applet(), &IApplet::result, dialog, [result, dialog](const QString& text) {
        *result = text;
        if (dialog)
            dialog->accept();
    });
    auto windowGone = std::make_shared<bool>(false);
    connect(dialog, &QDialog::finished, window, [guarded, dialog, windowGone](int) {
        if (*windowGone || !guarded || !dialog)
            return;
        guarded->move(dialog->pos());
        guarded->resize(dialog->size());
        guarded->saveSettings();
    });
    connect(window, &QObject::destroyed, this, &DeviceUI::appletDestroyed, Qt::QueuedConnection);
    // An applet that closes itself (Applet.close) ends its dialog rather than leaving it empty.
    connect(window, &QObject::destroyed, dialog, [dialog, windowGone] {
        *windowGone = true; // the window is being destroyed: nothing of it is saved
        if (dialog)
            dialog->reject();
    });
    m_applets.append(window);
    dialog->exec();
    if (dialog) {
        // The dialog and its window go now; the window's end reaches appletDestroyed. The window,
        // a child, goes in ~QWidget when the dialog is no longer a QDialog: its end must not reach
        // the lambda above, which looks at the dialog as one.
        if (guarded)
            disconnect(guarded.data(), &QObject::destroyed, dialog.data(), nullptr);
        delete dialog;
    }
    return *result;
}

void DeviceUI::appletDestroyed(QObject* applet)
{
    if (!m_applets.removeAll(applet))
        return;
    if (m_applets.isEmpty() && plugin()->describeRecord() && recordOf(plugin()).isUserService())
        emit stoped();
}

void DeviceUI::notifyParentOfState()
{
    CorePlugin* owner = plugin();
    if (!owner)
        return;
    if (isExecuting()) {
        CoreDeviceUI::notifyParentOfState();
        return;
    }
    try {
        if (owner->describeRecord())
            owner->NtfOwner_Sleeping();
        else
            owner->NtfOwner_CriticalError();
    } catch (...) {
        // An owner that fails is dropped by the device layer; the state is told again later.
    }
}

void DeviceUI::close()
{
    qDebug().noquote() << "Information:" << clsid() << "DeviceUI::slotCloseDevice() from DeviceSupervisor";
    const bool serving = gService == this;
    if (!serving) {
        CoreDeviceUI::close();
        endLater();
        return;
    }
    if (!m_applets.isEmpty()) {
        qDebug().noquote() << "Information:" << clsid() << "DeviceUI::slotCloseDevice() from DeviceSupervisor";
        QEventLoop loop;
        connect(this, &DeviceUI::stoped, &loop, &QEventLoop::quit);
        QTimer::singleShot(scaledMs(3000), &loop, &QEventLoop::quit);
        for (AppletWindow* window : windows())
            window->close();
        // A closed window deletes itself later: a loop entered here would not do that for it.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        if (!m_applets.isEmpty())
            loop.exec();
        // Windows that did not go in time are deleted with the server below, unheard.
        for (AppletWindow* window : windows())
            disconnect(window, nullptr, this, nullptr);
    }
    stopServer();
    if (m_translator) {
        QCoreApplication::removeTranslator(m_translator);
        delete m_translator;
        m_translator = nullptr;
    }
    CoreDeviceUI::close();
    endLater();
}

void DeviceUI::endLater()
{
    // Closed, the device object ends (its plug-in waits for that before it goes); queued now,
    // after every wait of the closing, so that nothing of it runs inside them.
    // A posted call, not a timer: a thread that waits for the device's end while serving its
    // mailbox serves posted calls too.
    QMetaObject::invokeMethod(this, [this] { release(); }, Qt::QueuedConnection);
}

// ---- the plug-in object

PluginDevice::PluginDevice(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance)
    : CorePluginT<DeviceUI>(outer, clsid, instance)
{
    Install(ULVOIID{IDeviceApplet::kId});
    qInfo().noquote() << this->clsid() + QStringLiteral(" Device::Device()");
}

PluginDevice::~PluginDevice() { qInfo().noquote() << clsid() + QStringLiteral(" Device::~Device()"); }

int PluginDevice::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (iid.number == IDeviceApplet::kId) {
        *out = static_cast<IDeviceApplet*>(this);
        AddRef();
        return 1;
    }
    return CorePluginT<DeviceUI>::QueryInterface(iid, out);
}

DeviceUI* PluginDevice::readyService()
{
    if (!describeRecord() || !DescribeDevice(describeRecord()).isUserService())
        return nullptr;
    IIUDeviceImp::ActivateDevice();
    QCoreApplication::processEvents();
    if (!device())
        ContinueOpenDevice();
    QElapsedTimer clock;
    clock.start();
    const int limit = scaledMs(5000);
    auto* ui = qobject_cast<DeviceUI*>(device());
    while ((!ui || !ui->isInited()) && clock.elapsed() < limit) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ui = qobject_cast<DeviceUI*>(device());
    }
    if (!ui || !ui->isInited()) {
        qCritical().noquote() << QStringLiteral("Device '%1' not inited in 5 seconds.").arg(clsid());
        return nullptr;
    }
    return ui;
}

IApplet* PluginDevice::executeApplet(const QString& app, const QString& arg, bool newInstance)
{
    DeviceUI* ui = readyService();
    if (!ui)
        return nullptr;
    AppletWindow* window = ui->executeApplet(app, arg, newInstance);
    return window ? window->applet() : nullptr;
}

QString PluginDevice::executeDialog(const QString& app, const QString& arg, QWidget* parent)
{
    DeviceUI* ui = readyService();
    return ui ? ui->executeDialog(app, arg, parent) : QString();
}

} // namespace applets
