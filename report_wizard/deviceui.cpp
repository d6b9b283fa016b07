/*
 * Joins the plug-in object that callers hold to the device that owns the window and the report-set
 * space. A call on the plug-in becomes a heap copy sent through a signal to a slot of the device,
 * which serves it at once or parks it in m_pending. open() loads the space before it makes the
 * window, because the window's constructor reads the space. close() takes them down in the
 * opposite order, because the ending window still writes its report and settings through the
 * space.
 */
#include "report_wizard/deviceui.h"

#include "core/plugin/applicationconfig.h"
#include "core/types/corelog.h"
#include "report_wizard/mainwindow.h"
#include "report_wizard/phspace.h"
#include "report_wizard/translation.h"

#include <QElapsedTimer>

namespace report {

namespace {
constexpr ulvo::TraceColor kTraceGreen = ulvo::TraceColor(0x80FF80);
// Serves both as the type in the space's context and as the name handed to createPlugin, so the
// two cannot drift apart.
const char* const kDeviceType = "ReportComposer";
} // namespace

DeviceUI::DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin)
{
    // The signals carry raw pointers whose receiver deletes them, so each must keep exactly one
    // connected slot; a second would free the same request twice.
    connect(this, &DeviceUI::signalJump, this, &DeviceUI::slotJump, Qt::QueuedConnection);
    connect(this, &DeviceUI::signalCreate, this, &DeviceUI::slotCreate, Qt::QueuedConnection);
}

DeviceUI::~DeviceUI()
{
    // close() leaves both pointers null, so either message here means that the device is being
    // destroyed without a completed close().
    if (m_mainWindow)
        ulvoCritical("DeviceUI::~DeviceUI") << clsid() << "the main window still exists";
    if (m_phSpace) {
        ulvoCritical("__thiscall DeviceUI::~DeviceUI(void)") << clsid() << "m_phSpace is not null";
        m_phSpace = nullptr;
    }
}

// The QPointer turns null by itself when the window is deleted, so validity ends with the window
// even if close() has not run yet.
bool DeviceUI::isValid() const { return !m_mainWindow.isNull(); }

MainWindow* DeviceUI::mainWindow() const { return m_mainWindow.data(); }

bool DeviceUI::isExecuting() const { return m_mainWindow && m_mainWindow->isVisible(); }

PhSpace* DeviceUI::phSpaceIfAny() const { return m_phSpace.data(); }

PhSpace* DeviceUI::phSpace() const
{
    // For callers that need the space to exist; code that may run outside open() and close() takes
    // phSpaceIfAny() and tests for null.
    ULVO_ASSERT(m_phSpace, "DeviceUI::phSpace");
    return m_phSpace.data();
}

void DeviceUI::open()
{
    CoreDeviceUI::open();
    m_ownSettings.publishIfNone(OwnApplicationConfig::Source::SettingsFile, "DeviceUI::open");
    m_spaceDevice = std::make_unique<DescribeDeviceDummy>();
    const phm::SpaceCreateContext context = phm::SettingsSpace::contextFor(
        *m_spaceDevice, DescribeDevice(describeRecord()), QString::fromLatin1(kDeviceType), QStringLiteral("cmpx"), tracer());

    if (tracer())
        tracer()->trace(QStringLiteral(">>>>>>>>>>> construct phm::Space."), kTraceGreen);
    m_phSpace = new PhSpace(context, this, this);
    if (tracer())
        tracer()->trace(QStringLiteral(">>>>>>>>>>> construct phm::Space выполнено..."), kTraceGreen);

    QElapsedTimer elapsed;
    elapsed.start();
    if (m_phSpace->tracer())
        m_phSpace->tracer()->trace(QStringLiteral("Загрузка phm::Space из профиля..."), kTraceGreen);
    // Loaded before the window exists, so none of the window's slots are connected yet. The time
    // is traced in seconds: 1500 ms gives 1.5.
    m_phSpace->load();
    if (m_phSpace->tracer())
        m_phSpace->tracer()->trace(QStringLiteral("Загружено за %1 сек.").arg(elapsed.elapsed() / 1000.0), kTraceGreen);

    ULVO_ASSERT(m_mainWindow == nullptr, "DeviceUI::open");
    // Before the window: its texts are made in the language installed then.
    if (!m_translator)
        m_translator = installRussianTexts(this);
    m_mainWindow = new MainWindow(this, nullptr);
    m_mainWindow->show();
    // When the user closes the window it deletes itself later, and that destruction releases the
    // device. close() cuts this connection first, so a host's close does not ask for a second
    // release.
    connect(m_mainWindow.data(), &QObject::destroyed, this, &DeviceUI::releaseDevice);
    // Must follow the assignment of m_mainWindow, since runPending() does nothing without a
    // window.
    runPending();
}

void DeviceUI::close()
{
    if (m_mainWindow) {
        // The host is closing the device: the window goes now, not on a later turn of the event
        // loop (the host may unload the library first), and its end asks nothing of the owner.
        disconnect(m_mainWindow.data(), &QObject::destroyed, this, &DeviceUI::releaseDevice);
        // Ends the reports and saves the current one through the space, so it has to come before
        // the space is saved and dropped below.
        m_mainWindow->closeForHost();
        delete m_mainWindow.data();
    }
    if (m_phSpace) {
        // The window has by now written its last changes into the space; saving any earlier would
        // lose them.
        m_phSpace->save();
        m_phSpace = nullptr;
    }
    // Requests that never saw a window go with the device.
    m_pending.clear();
    m_ownSettings.withdraw();
    // The other tools of the host keep their own texts.
    delete m_translator.data();
    CoreDeviceUI::close();
}

void DeviceUI::slotJump(ContextJump* request)
{
    // Takes ownership first, so the request is freed on each way out, unless it moves on into
    // m_pending.
    std::unique_ptr<ContextJump> owned(request);
    qInfo().noquote() << clsid() << "Jump()";
    if (!m_mainWindow) {
        m_pending.emplace_back(std::move(owned));
        return;
    }
    m_mainWindow->jump(owned.get());
}

void DeviceUI::slotCreate(report::CContext* request)
{
    std::unique_ptr<report::CContext> owned(request);
    if (!m_mainWindow) {
        m_pending.emplace_back(std::move(owned));
        return;
    }
    m_mainWindow->create(owned.get());
}

void DeviceUI::runPending()
{
    // The window is tested on each turn because a request may run code that ends it. Each entry is
    // moved out and popped before it runs, so a change to the list meanwhile cannot touch the
    // request in hand.
    while (!m_pending.empty() && m_mainWindow) {
        auto next = std::move(m_pending.front());
        m_pending.pop_front();
        if (auto* jump = std::get_if<std::unique_ptr<ContextJump>>(&next))
            m_mainWindow->jump(jump->get());
        else if (auto* create = std::get_if<std::unique_ptr<report::CContext>>(&next))
            m_mainWindow->create(create->get());
    }
}

// ---------------------------------------------------------------------------------------------

DevicePlugin::DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance)
    : CorePluginT<DeviceUI>(outer, clsid, instance)
{
    Install(ULVOIID{IID_ContextJumperNumber});
    Install(ULVOIID{IID_ReportComposerNumber});
}

int DevicePlugin::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (iid.number == IID_ReportComposerNumber || iid.number == IID_ContextJumperNumber) {
        *out = static_cast<ReportComposerInterface*>(this);
        // The caller receives a counted reference and must release it.
        AddRef();
        return 1;
    }
    return CorePluginT<DeviceUI>::QueryInterface(iid, out);
}

int DevicePlugin::jump(const ContextJump& request)
{
    // The activation result is also the return value, so non-zero means that the request was
    // queued, not that it was carried out.
    const int r = ActivateDevice();
    if (!r)
        return 0;
    auto* device = qobject_cast<DeviceUI*>(this->device());
    if (!device)
        return 0;
    // The copy lets the caller's request die as soon as this returns, while the slot runs later.
    emit device->signalJump(new ContextJump(request));
    return r;
}

int DevicePlugin::createReport(const report::CContext& request)
{
    const int r = ActivateDevice();
    if (!r)
        return 0;
    auto* device = qobject_cast<DeviceUI*>(this->device());
    if (!device)
        return 0;
    emit device->signalCreate(new report::CContext(request));
    return r;
}

int createReportComposer(const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out,
                         HINSTANCE instance)
{
    return createPlugin<DeviceUI, DevicePlugin>(kDeviceType, clsid, iid, outer, out, instance);
}

} // namespace report
