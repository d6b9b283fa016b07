#include "trendscope/device/deviceui.h"

#include "core/model/describedevice.h"
#include "core/plugin/applicationconfig.h"
#include "core/model/describedummy.h"
#include "core/types/gid.h"
#include "modelspace/phspace.h"
#include "platform/win/time.h"
#include "trendscope/model/group.h"
#include "trendscope/model/timeaxis.h"
#include "trendscope/ui/phspace.h"
#include "tracing/itracepage.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDebug>
#include <QElapsedTimer>
#include <QThread>

#include <atomic>

namespace trendscope {

namespace {
constexpr ulvo::TraceColor kInfo = ulvo::TraceColor(0x80FF80);
std::atomic<int> g_jumps{0};

void trace(const ulvo::TracePagePtr& page, const QString& text)
{
    if (page)
        page->trace(text, kInfo);
}
} // namespace

DeviceUI::DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin)
{
    connect(this, &DeviceUI::signalJump, this, &DeviceUI::slotJump, Qt::QueuedConnection);
}

DeviceUI::~DeviceUI()
{
    delete m_window.data();
    delete m_space.data();
    m_settings.withdraw();
}

GID_Device DeviceUI::deviceGid() const { return describeRecord() ? DescribeDevice(describeRecord()).gid() : GID_Device(); }

QString DeviceUI::profileName(const GID_Device& gid) { return QStringLiteral("Oscillograph_%1.storage").arg(gid.toString()); }

int DeviceUI::jumpsServed() { return g_jumps.load(); }

void DeviceUI::open()
{
    CoreDeviceUI::open();
    // The space names the application in its caption and asks for the repository and update
    // switches; a host without settings gets the defaults (every service on).
    m_settings.publishIfNone(OwnApplicationConfig::Source::Defaults, "DeviceUI::open");
    qRegisterMetaType<Group*>("Group*");
    registerAxisTypes();
    const DescribeDevice own = describeRecord() ? DescribeDevice(describeRecord()) : DescribeDevice();
    DescribeDeviceDummy describe;
    describe.setName(own.name());
    describe.setNameDevice(QStringLiteral("Oscillograph"));
    describe.setGid(own.gid());
    phm::SpaceCreateContext context;
    context.device = describe;
    context.tracer = tracer();
    context.storageFolderName = profileName(own.gid());
    context.storageSuffix = QStringLiteral("oscx");

    trace(tracer(), QStringLiteral(">>>>>>>>>>> construct phm::Space."));
    m_space = new PhSpace(context, this);
    trace(tracer(), QStringLiteral(">>>>>>>>>>> construct phm::Space выполнено..."));
    QElapsedTimer clock;
    clock.start();
    trace(m_space->tracer(), QStringLiteral("Загрузка phm::Space из профиля..."));
    m_space->load();
    trace(m_space->tracer(), QStringLiteral("Загружено за %1 сек.").arg(double(clock.elapsed()) / 1000.0, 0, 'g'));

    m_window = new MainWindow(this);
    m_window->show();
    connect(m_window, &QObject::destroyed, this, &CoreDevice::releaseDevice);
}

void DeviceUI::close()
{
    // A stop can come while one of the window's dialogs runs its own loop (the parameter picker,
    // a bookmark's comment): such a dialog often lives on the stack of the call that runs it, so
    // the window must not delete it as its child. It is answered "cancel" and set free of the
    // window; its loop ends when the stack unwinds to it, after the window has gone.
    if (m_window)
        for (QDialog* dialog : m_window->findChildren<QDialog*>())
            if (dialog->isVisible()) {
                dialog->reject();
                dialog->setParent(nullptr, dialog->windowFlags());
            }
    if (m_window)
        m_window->close();
    // A window that refused to close (a sub-window kept open) goes with the device all the same.
    delete m_window.data();
    if (m_space) {
        trace(m_space->tracer(), QStringLiteral(">>>>>>>>>>> save phm::Space to profile..."));
        m_space->save();
        trace(m_space->tracer(), QStringLiteral(">>>>>>>>>>> save phm::Space to profile выполнено..."));
        trace(tracer(), QStringLiteral(">>>>>>>>>>> delete m_phSpace."));
        delete m_space.data();
        trace(tracer(), QStringLiteral(">>>>>>>>>>> delete m_phSpace выполнено..."));
    }
    m_settings.withdraw();
    CoreDeviceUI::close();
}

void DeviceUI::slotJump(ContextJump* request)
{
    qDebug("Oscillograph::Jump()");
    ++g_jumps;
    delete request;
}

// ---- the plug-in object --------------------------------------------------------------------

DevicePlugin::DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE module) : CorePluginT<DeviceUI>(outer, clsid, module)
{
    Install(ULVOIID{IID_ContextJumperNumber});
    Install(ULVOIID{IID_OscillographNumber});
}

DevicePlugin::~DevicePlugin() = default;

int DevicePlugin::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (iid.number == IID_OscillographNumber || iid.number == IID_ContextJumperNumber) {
        *out = static_cast<ContextJumperInterface*>(this);
        AddRef();
        return 1;
    }
    return CorePluginT<DeviceUI>::QueryInterface(iid, out);
}

int DevicePlugin::jump(const ContextJump& request)
{
    // On the GUI thread the device opens through that thread's own events: wait serving them
    // (a plain wait there would hold the very opening it waits for).
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread() && !device()) {
        IIUDeviceImp::OpenDevice();
        QElapsedTimer clock;
        clock.start();
        const qint64 limit = qMax<qint64>(1, qint64(5000 / win::timeScale()));
        while (!device() && clock.elapsed() < limit)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    const int result = IIUDeviceImp::ActivateDevice();
    if (!result)
        return 0;
    auto* ui = qobject_cast<DeviceUI*>(device());
    if (!ui)
        return result;
    emit ui->signalJump(new ContextJump(request));
    return result;
}

} // namespace trendscope
