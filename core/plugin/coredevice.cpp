// The device object of the Qt device plug-ins, in its own thread or in the GUI thread.
#include "core/plugin/coredevice.h"

#include "core/model/dataserverlink.h"
#include "core/plugin/applicationconfig.h"
#include "core/plugin/coredevicethread.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugin.h"
#include "core/types/corelog.h"
#include "core/types/gid.h"
#include "core/types/stringconvert.h"
#include "platform/ui/messagebox.h"
#include "platform/win/time.h"
#include "runtime/records/describe.h"
#include "tracing/itracepage.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QTimer>

#include <cstring>

namespace {

constexpr int kStateTickMs = 2000;
constexpr DWORD kSyncWaitMs = 10000;
constexpr int kSyncPollMs = 10;
constexpr int kThreadStartMs = 10000;
// The lowest byte is red, then green, then blue: 0x008080FF gives FF = 255, 80 = 128, 80 = 128.
constexpr auto kErrorColor = ulvo::TraceColor(0x008080FF); // (255, 128, 128)
constexpr auto kInfoColor = ulvo::TraceColor(0x0080FF80); // (128, 255, 128)

// The record fields are fixed arrays. The length stops at the first zero byte or at `room`, so a
// field filled to its last byte is never read beyond its end: in 4 bytes, "ab" gives 2 characters
// and "abcd" gives 4.
QString recordText(const char* text, std::size_t room)
{
    return TextCodecWindows1251::instance()->toUnicode(text, int(::strnlen(text, room)));
}

// Owner notifications from the device's own work: an owner that fails there must not end the
// device thread's event loop.
template <class Call>
void tellOwner(CorePlugin* plugin, const char* what, Call call)
{
    if (!plugin)
        return;
    try {
        call(plugin);
    } catch (...) {
        // The exception ends here and the caller goes on: slotOpenDevice, for one, still binds the
        // server and opens.
        ulvoCritical("CoreDevice::tellOwner") << plugin->clsid() << "owner failed on" << what;
    }
}

} // namespace

// ---- CoreDevice

CoreDevice::CoreDevice(CorePlugin* plugin) : QObject(nullptr), m_plugin(plugin)
{
    ULVO_ASSERT(m_plugin, "CoreDevice::CoreDevice");
    // Queued even when sender and device share a thread: CorePlugin emits these with its
    // non-recursive mutex held, and a slot called directly could come back through device() and
    // lock it again. Delivery follows the thread the device lives in at the emit, so connecting
    // before the derived constructors move it is fine.
    connect(this, &CoreDevice::signalInitialize, this, &CoreDevice::slotInitialize, Qt::QueuedConnection);
    connect(this, &CoreDevice::signalOpenDevice, this, &CoreDevice::slotOpenDevice, Qt::QueuedConnection);
    connect(this, &CoreDevice::signalCloseDevice, this, &CoreDevice::slotCloseDevice, Qt::QueuedConnection);
}

CoreDevice::~CoreDevice()
{
    // The derived part is already gone here, so the plug-in may only compare and forget this
    // pointer. This call leads to the waiters in OnDestroyObject being let go.
    if (m_plugin)
        m_plugin->deviceEnding(this);
}

CorePlugin* CoreDevice::plugin() const
{
    ULVO_ASSERT(m_plugin, "CoreDevice::plugin");
    return m_plugin.data();
}

QString CoreDevice::clsid() const { return plugin()->clsid(); }

CDescribeOfIUDevice* CoreDevice::describeRecord() const { return plugin()->describeRecord(); }

ulvo::TracePagePtr CoreDevice::tracer() const { return plugin()->tracer(); }

QString CoreDevice::regEntry() const
{
    const CDescribeOfIUDevice* desc = describeRecord();
    ULVO_ASSERT(desc, "CoreDevice::regEntry");
    // Both values go into one arg() call, so a device name that itself contains "%2" is not
    // substituted again.
    return getPathRegistryProject() + QStringLiteral("\\CLSID_%1\\GID_%2")
                                          .arg(recordText(desc->nameDevice, sizeof desc->nameDevice),
                                               GID_Device(desc->gid).toString());
}

void CoreDevice::slotOpenDevice()
{
    tellOwner(m_plugin, "opened", [](CorePlugin* p) { p->NtfOwner_Opened(); });
    // Bound before open(), because CoreDeviceThread::open already polls the server.
    m_server.create(m_plugin);
    open();
    // Made here rather than in the constructor so that it belongs to the device's thread. As a
    // child it moves and dies with the device; the first tick comes 2 s after open() has returned.
    m_stateTimer = new QTimer(this);
    connect(m_stateTimer, &QTimer::timeout, this, &CoreDevice::notifyParentOfState);
    m_stateTimer->start(kStateTickMs);
}

void CoreDevice::slotInitialize()
{
    tellOwner(m_plugin, "initialized", [](CorePlugin* p) { p->NtfOwner_Initialized(); });
}

void CoreDevice::notifyParentOfState()
{
    if (isExecuting())
        tellOwner(m_plugin, "executing", [](CorePlugin* p) { p->NtfOwner_Executing(); });
}

void CoreDevice::slotCloseDevice()
{
    // Stopped before close(), which may hand the device and this child timer to the GUI thread
    // while this slot still runs in the old one; a timer can't be stopped from a foreign thread.
    // Null when the device never finished opening.
    if (m_stateTimer)
        m_stateTimer->stop();
    close();
    m_server.destroy();
}

void CoreDevice::releaseDevice()
{
    tellOwner(m_plugin, "want close", [](CorePlugin* p) { p->NtfOwner_WantClose(); });
    QTimer::singleShot(0, this, &CoreDevice::release);
}

void CoreDevice::release()
{
    ULVO_ASSERT(m_plugin, "CoreDevice::release");
    // Deletion waits for the event loop, so a slot of the device itself may lead here and still
    // return through a living object.
    deleteLater();
}

// ---- SafeRunThread

SafeRunThread::SafeRunThread(CorePlugin* plugin) : QThread(nullptr), m_plugin(plugin) {}

// The semaphore keeps its permit when run() begins before the wait does, so the start can't be
// missed. The permit is taken: a second wait would run out its time.
bool SafeRunThread::waitStarted(int milliseconds) { return m_started.tryAcquire(1, milliseconds); }

void SafeRunThread::run()
{
    // A device thread never waits for a message box.
    win::setThreadMayNotBlock(true);
    m_started.release();
    try {
        QThread::run();
    } catch (...) {
        ulvoCritical("SafeRunThread::run") << m_plugin->clsid() << "device thread ended by an exception";
        tellOwner(m_plugin, "critical error", [](CorePlugin* p) { p->NtfOwner_CriticalError(); });
    }
    // However the loop ended, the device object goes back to the GUI thread, where its end is
    // handled (close() has done so already on the normal way).
    CoreDevice* device = m_plugin->device();
    QCoreApplication* app = QCoreApplication::instance();
    // An object can only be pushed away by the thread it lives in, so this has to happen before
    // run() returns.
    if (device && app && device->thread() == this)
        device->moveToThread(app->thread());
}

// ---- CoreDeviceThread

CoreDeviceThread::CoreDeviceThread(CorePlugin* plugin) : CoreDevice(plugin)
{
    m_thread = new SafeRunThread(plugin);
    // The thread's loop starts before the derived constructor has finished. The opening still
    // meets a complete object, because ContinueOpenDevice emits it only after createDevice() has
    // returned.
    moveToThread(m_thread);
    m_thread->setObjectName(plugin->clsid() + QStringLiteral("_Thread"));
    m_thread->start(QThread::InheritPriority);
    if (!m_thread->waitStarted(static_cast<int>(win::scaled(kThreadStartMs))))
        ulvoCritical("CoreDeviceThread::CoreDeviceThread") << m_thread->objectName() << "did not start in 10 seconds";
}

CoreDeviceThread::~CoreDeviceThread()
{
    // Normally release() has already cleared m_thread. Otherwise the thread must be waited for,
    // without limit, since destroying a running QThread brings the process down.
    if (m_thread) {
        ulvoCritical("CoreDeviceThread::~CoreDeviceThread") << "the device thread was not released";
        m_thread->quit();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
    }
}

bool CoreDeviceThread::isValid() const { return m_thread != nullptr; }

bool CoreDeviceThread::isExecuting() const { return m_thread && m_thread->isRunning(); }

void CoreDeviceThread::releaseDevice() {}

void CoreDeviceThread::open()
{
    ULVO_ASSERT(QThread::currentThread() == m_thread, "CoreDeviceThread::open");
    // By the time the thread finishes, close() has moved the device, so the queued release() runs
    // in the GUI thread.
    connect(m_thread, &QThread::finished, this, &CoreDeviceThread::release, Qt::QueuedConnection);

    static const char service[] = "SyncRelay";
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = win::scaled(kSyncWaitMs);
    ServerDataUlvo::ServiceState state;
    // Asks at least once, then every 10 ms. The sleep holds the device's event loop, so a close
    // queued meanwhile is served only after this wait. Running out of time is only traced, and the
    // opening continues.
    do {
        state = server().serviceState(service);
        if (state.state == 1 || state.state == 2)
            break;
        QThread::msleep(kSyncPollMs);
    } while (clock.elapsed() < limit);
    const qint64 waited = clock.elapsed();
    if (waited >= limit)
        tracer()->trace(QStringLiteral("Запуск %1 не дождался в течении 10 секунд").arg(QLatin1String(service)), kErrorColor);
    else if (state.state == 1)
        tracer()->trace(QStringLiteral("Ждал запуска %1 %2 мсек").arg(QLatin1String(service)).arg(waited), kInfoColor);
}

void CoreDeviceThread::close()
{
    ULVO_ASSERT(QThread::currentThread() == m_thread, "CoreDeviceThread::close");
    // Moved before quit(), while this is still the device's thread; pending events go along.
    moveToThread(QCoreApplication::instance()->thread());
    // Only asks the loop to end: slotCloseDevice still returns through this thread and releases
    // the data server there.
    m_thread->quit();
}

void CoreDeviceThread::release()
{
    ULVO_ASSERT(QThread::currentThread() == qApp->thread(), "CoreDeviceThread::release");
    SafeRunThread* thread = m_thread;
    // Cleared first, so isValid() turns false and the destructor finds nothing left to end.
    m_thread = nullptr;
    if (thread) {
        // finished() comes just before the thread's end: the thread object goes after it.
        thread->wait();
        delete thread;
    }
    CoreDevice::release();
}

// ---- CoreDeviceUI

CoreDeviceUI::CoreDeviceUI(CorePlugin* plugin) : CoreDevice(plugin)
{
    // The plug-in may be opened from another thread; the device's events must arrive in the GUI
    // thread all the same.
    moveToThread(QCoreApplication::instance()->thread());
}

void CoreDeviceUI::open()
{
    ULVO_ASSERT(this->thread() == qApp->thread(), "CoreDeviceUI::open");
    const CDescribeOfIUDevice* desc = describeRecord();
    ULVO_ASSERT(desc, "CoreDeviceUI::open");
    tracer()->setName(QStringLiteral("uiDevice: %1").arg(recordText(desc->name, sizeof desc->name)));
    // Repeated on each opening; once the library is pinned, the call returns at once.
    plugin()->lockUploadPlugin();
}

// The device object stays alive after this. It ends through releaseDevice(), or through the
// release() that OnDestroyObject queues behind the close.
void CoreDeviceUI::close()
{
    ULVO_ASSERT(thread() == qApp->thread(), "CoreDeviceUI::close");
    // Records written back from the GUI thread keep their list components open for the thread,
    // which lives as long as the process: a device that closes gives them back, or the data
    // server's library could not be unloaded while the process stops (they are opened again
    // when another window writes).
    model::releaseWriteBackLists();
}
