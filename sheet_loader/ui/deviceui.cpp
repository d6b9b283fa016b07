#include "sheet_loader/ui/deviceui.h"

#include "core/model/describedevice.h"
#include "core/plugin/applicationconfig.h"
#include "core/types/corelog.h"
#include "runtime/aids/changeset.h"
#include "sheet_loader/ui/mainwindow.h"
#include "sheet_loader/ui/phspace.h"

#include <QElapsedTimer>

namespace sheetloader {

namespace {
constexpr ulvo::TraceColor kTraceGreen = ulvo::TraceColor(0x80FF80);
const char* const kComponent = "qSheetLoader";
const char* const kDeviceType = "SheetLoader";

void trace(const ulvo::TracePagePtr& page, const QString& text)
{
    if (page)
        page->trace(text, kTraceGreen);
}
} // namespace

DeviceUI::DeviceUI(CorePlugin* plugin) : CoreDeviceUI(plugin) {}

DeviceUI::~DeviceUI()
{
    m_ownSettings.withdraw();
    // The window goes before the device (close() ends it). Only a window whose batch was still
    // unwinding when the host closed can be left: it goes by itself, and is only reported here.
    if (m_mainWindow)
        ulvoCritical("DeviceUI::~DeviceUI") << clsid() << "!m_mainWindow";
    if (m_phSpace)
        ulvoCritical("DeviceUI::~DeviceUI") << clsid() << "m_phSpace is not null";
}

MainWindow* DeviceUI::mainWindow() const { return m_mainWindow.data(); }

bool DeviceUI::hasSpace() const { return !m_phSpace.isNull(); }

bool DeviceUI::isValid() const { return !m_mainWindow.isNull(); }

bool DeviceUI::isExecuting() const { return m_mainWindow && m_mainWindow->isVisible(); }

PhSpace* DeviceUI::phSpace() const
{
    ULVO_ASSERT(m_phSpace, "DeviceUI::phSpace");
    return m_phSpace.data();
}

QString DeviceUI::recoverProject(const QString& projectFolder, bool* failed)
{
    *failed = false;
    // "NULL" is the environment's answer when no project was chosen.
    if (projectFolder.isEmpty() || projectFolder == QLatin1String("NULL"))
        return QString();
    std::string reason;
    switch (CConfigChangeSet::Recover(projectFolder.toStdString(), &reason)) {
    case CConfigChangeSet::Recovery::Nothing:
        return QString();
    case CConfigChangeSet::Recovery::RolledBack:
        return QStringLiteral("Прерванная загрузка отменена: конфигурация и таблица возвращены к состоянию до неё");
    case CConfigChangeSet::Recovery::Finished:
        return QStringLiteral("Прерванная загрузка завершена: таблица заменена новой");
    case CConfigChangeSet::Recovery::Failed:
        break;
    }
    *failed = true;
    return QStringLiteral("Незавершённая загрузка не отменена: %1").arg(QString::fromStdString(reason));
}

void DeviceUI::open()
{
    CoreDeviceUI::open();
    // A host without application settings (a service host, a test) gets the loader's own, read
    // from the settings file: the space's caption and its server actions need them.
    m_ownSettings.publishIfNone(OwnApplicationConfig::Source::SettingsFile, "DeviceUI::open");
    // A download of this project that a crash or a kill cut short is undone (or finished, when it
    // had committed) before the user sees the project; the server binding of this thread is made.
    m_recoveryNote = recoverProject(phm::Space::getProjectPath(), &m_recoveryFailed);
    if (!m_recoveryNote.isEmpty()) {
        trace(tracer(), m_recoveryNote);
        if (m_recoveryFailed)
            ulvoCritical("DeviceUI::open") << m_recoveryNote;
        else
            qInfo().noquote() << m_recoveryNote;
    }
    m_spaceDevice = std::make_unique<DescribeDeviceDummy>();
    const phm::SpaceCreateContext context = phm::SettingsSpace::contextFor(
        *m_spaceDevice, DescribeDevice(describeRecord()), QString::fromLatin1(kDeviceType), QStringLiteral("shlx"), tracer());

    trace(tracer(), QStringLiteral(">>>>>>>>>>> construct phm::Space."));
    m_phSpace = new PhSpace(context, this, this);
    trace(tracer(), QStringLiteral(">>>>>>>>>>> construct phm::Space выполнено..."));

    QElapsedTimer elapsed;
    elapsed.start();
    trace(m_phSpace->tracer(), QStringLiteral("Загрузка phm::Space из профиля..."));
    m_phSpace->load();
    trace(m_phSpace->tracer(), QStringLiteral("Загружено за %1 сек.").arg(elapsed.elapsed() / 1000.0));

    ULVO_ASSERT(m_mainWindow == nullptr, "DeviceUI::open");
    m_mainWindow = new MainWindow(this, nullptr);
    m_mainWindow->show();
    connect(m_mainWindow.data(), &QObject::destroyed, this, &DeviceUI::releaseDevice);
}

void DeviceUI::close()
{
    // The window ends its tasks (abort, then a bounded wait) before the space they use goes.
    if (m_mainWindow) {
        m_mainWindow->closeForHost();
        // The host is closing the device: its owner needs no further request to close it, and
        // the closed window goes now, before the device object can, unless a batch of its own
        // is still unwinding below this call (then it goes from the event loop, as it asked).
        disconnect(m_mainWindow.data(), &QObject::destroyed, this, &DeviceUI::releaseDevice);
        if (m_mainWindow && !m_mainWindow->isBatchRunning())
            delete m_mainWindow.data();
    }
    if (m_phSpace) {
        trace(m_phSpace->tracer(), QStringLiteral(">>>>>>>>>>> save phm::Space to profile..."));
        m_phSpace->save();
        trace(m_phSpace->tracer(), QStringLiteral(">>>>>>>>>>> save phm::Space to profile выполнено..."));
        trace(tracer(), QStringLiteral(">>>>>>>>>>> delete m_phSpace."));
        delete m_phSpace.data();
        m_phSpace = nullptr;
        trace(tracer(), QStringLiteral(">>>>>>>>>>> delete m_phSpace выполнено..."));
    }
    m_ownSettings.withdraw();
    CoreDeviceUI::close();
}

// ---------------------------------------------------------------------------------------------

DevicePlugin::DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance)
    : CorePluginT<DeviceUI>(outer, clsid, instance)
{
    Install(ULVOIID{IID_ISheetLoaderDeviceNumber});
}

int DevicePlugin::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    if (iid.number == IID_ISheetLoaderDeviceNumber) {
        *out = static_cast<ISheetLoaderDevice*>(this);
        AddRef();
        return 1;
    }
    return CorePluginT<DeviceUI>::QueryInterface(iid, out);
}

int createSheetLoader(const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out,
                      HINSTANCE instance)
{
    return createPlugin<DeviceUI, DevicePlugin>(kComponent, clsid, iid, outer, out, instance);
}

} // namespace sheetloader
