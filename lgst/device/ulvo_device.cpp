/*
 * Runs one service device on its own thread: an event loop that reports a heartbeat to the owner
 * and starts and stops two workers. Calls from the owner post work into that loop, so initialising
 * and closing run one after another on the device thread. Whichever way the loop ends, run() then
 * takes the workers down, and the caller of OnDestroyObject waits for that. g_current holds the
 * opened device and is how the settings reader, a plain function, reaches it.
 */
#include "lgst/device/ulvo_device.h"

#include "core/types/stringconvert.h"
#include "lgst/communication/servicepoint_client.h"
#include "lgst/processing/channels/lgst_channel_manager.h"
#include "platform/win/sync.h"
#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QTimerEvent>

#include <atomic>
#include <cstdio>
#include <sys/statvfs.h>
#include <unistd.h>

namespace norvane::device {

namespace {

std::atomic<ulvo_device*> g_current{nullptr};
LONG g_live_objects = 0;

// The library makes sure a Qt application object exists while it is loaded: the device's
// threads run event loops.
struct application_holder {
    // QCoreApplication keeps a reference to argc, so it is a member that lives as long as the
    // application object.
    int argc = 0;
    QCoreApplication* made = nullptr;
    application_holder()
    {
        if (!QCoreApplication::instance())
            made = new QCoreApplication(argc, nullptr);
    }
    ~application_holder()
    {
        // An application object made by the host is left alone; ours is deleted only while it is
        // still the current one.
        if (made && QCoreApplication::instance() == made)
            delete made;
    }
};
application_holder g_application;

// Answers false and leaves value untouched when no device is open or the setting is not found. The
// setting's text is Windows-1251 and is handed on as Unicode.
bool read_device_setting(const char* name, QString& value)
{
    IIUDeviceImp* device = ulvo_device::current();
    if (!device)
        return false;
    CString text;
    text = "?"; // a missing setting is not reported
    if (!device->GetLocalValue(CString(name), text))
        return false;
    value = TextCodecWindows1251::instance()->toUnicode(text.GetString(), -1);
    return true;
}

} // namespace

ulvo_device::ulvo_device(IUlvoUnknown* outer, const char* name) : QThread(nullptr), IIUDeviceImp(outer, name, &g_live_objects)
{
    // A QThread object belongs to the thread that made it. Moved to itself, its queued calls and
    // timer events run in the loop of run(); without this they would run on the owner's thread.
    moveToThread(this);
    qDebug() << this << "ulvo_device::ctor()";
    ulvo::Tracer::setCaption(
        QStringLiteral("Norvane.LGST.%1").arg(TextCodecWindows1251::instance()->toUnicode(project::GetName(), -1)));
    lgst::channel::set_device_setting_reader(&read_device_setting);
}

ulvo_device::~ulvo_device()
{
    qDebug() << "ulvo_device::dtor()";
    // Only the device that was opened answers for the settings, and never once it is gone.
    ulvo_device* self = this;
    // Clears g_current only if it still points here, so destroying an older device leaves a newer
    // opened one in place. The exchange overwrites its first argument on a mismatch, hence the
    // local copy.
    g_current.compare_exchange_strong(self, nullptr);
    m_gauges.reset();
}

// Set by ContinueOpenDevice, not by the constructor: null until a device is opened and again after
// that device is destroyed.
IIUDeviceImp* ulvo_device::current()
{
    ulvo_device* device = g_current.load();
    return device ? static_cast<IIUDeviceImp*>(device) : nullptr;
}

int ulvo_device::QueryInterface(const ULVOIID& iid, IUlvoUnknown** out)
{
    if (!out)
        return 0;
    *out = nullptr;
    return IIUDeviceImp::QueryInterface(iid, out);
}

int ulvo_device::DeviceIsOpen() { return isRunning() ? 1 : 0; }

int ulvo_device::ContinueOpenDevice()
{
    qDebug() << this << "ulvo_device::ContinueOpenDevice()";
    // The opened device, not any object made from the library: the component registry makes and
    // drops one of its own to learn the interfaces, while the opened device runs.
    g_current = this;
    start(QThread::InheritPriority);
    return 1;
}

// Returns before anything is done. A call posted before the loop runs waits in the queue until
// exec() takes it.
int ulvo_device::Initialize()
{
    QMetaObject::invokeMethod(this, [this] { slot_initialize(); }, Qt::QueuedConnection);
    return 1;
}

// Queued behind an Initialize posted earlier, so a close right after it still finds the workers
// started and can stop them.
int ulvo_device::CloseDevice()
{
    QMetaObject::invokeMethod(this, [this] { slot_close(); }, Qt::QueuedConnection);
    return 1;
}

void ulvo_device::OnDestroyObject()
{
    qDebug() << "ulvo_device::OnDestroyObject()";
    // Waits without a time limit until run() has returned, workers included, so the loop must have
    // been told to end before.
    wait();
    qDebug() << "ulvo_device destroyed";
}

void ulvo_device::DeleteObject() { delete this; }

void ulvo_device::run()
{
    qDebug() << "ulvo_device::run()";
    NtfOwner_Opened();
    try {
        exec();
    } catch (...) {
        NtfOwner_CriticalError();
    }
    qDebug() << "ulvo_device::run()::exit";
    // Reached after a normal close and after an exception alike; the workers never outlive the
    // device thread.
    stop_workers();
}

void ulvo_device::slot_initialize()
{
    qDebug() << this << "ulvo_device::slot_initialize()";
    // The owner is told before the workers are started, so this notice does not mean that they are
    // running.
    NtfOwner_Initialized();
    ulvo::ITracePage* common = ulvo::Tracer::getCommonPage();
    if (common) {
        if (ulvo::ITraceTable* table = common->table()) {
            // The table is given back with release(), not delete, when the last pointer goes.
            // Without a common page or table m_gauges stays empty and show_gauges() does nothing.
            m_gauges = std::shared_ptr<ulvo::ITraceTable>(table, [](ulvo::ITraceTable* t) { t->release(); });
            m_gauges->setItemName(2, "Mem usage, MB");
            m_gauges->setItemName(3, "Avail disk, MB");
        }
    }
    // The timer must be started on the device thread. Its ticks arrive only once this function has
    // returned to the loop.
    m_timer_id = startTimer(2000, Qt::CoarseTimer);
    start_workers();
    if (common)
        common->release();
}

void ulvo_device::start_workers()
{
    using lgst::channel::lgst_channel_manager;
    using lgst::communication::servicepoint::servicepoint_client;
    try {
        m_cm_thread = new QThread();
        m_cm_thread->setObjectName(QStringLiteral("channel_manager"));
        m_cm = lgst_channel_manager::instance();
        lgst_channel_manager* cm = m_cm;
        // The manager is moved to the new thread before the start, so its run() executes there and
        // not on the device thread.
        QObject::connect(m_cm_thread, &QThread::started, cm, [cm] { cm->run(); });
        m_cm->moveToThread(m_cm_thread);
        m_cm_thread->start(QThread::InheritPriority);
        // A stop right after the start deletes the manager: its loop must be running by then.
        if (!m_cm->wait_running(std::chrono::seconds(30)))
            ulvo::TracerCommonPage::error(QStringLiteral("channel manager loop did not start"));
    } catch (const std::bad_alloc& e) {
        ulvo::TracerCommonPage::error(QStringLiteral("don't create channel manager: %1").arg(QString::fromLocal8Bit(e.what())));
        // No client is made without a manager to receive its tasks. A thread object already made
        // stays for stop_workers().
        return;
    }
    try {
        m_spc_thread = new QThread();
        m_spc_thread->setObjectName(QStringLiteral("servicepoint_client"));
        m_spc = servicepoint_client::instance(m_cm, QStringLiteral("lgst"));
        servicepoint_client* spc = m_spc;
        QObject::connect(m_spc_thread, &QThread::started, spc, [spc] { spc->run(); });
        m_spc->moveToThread(m_spc_thread);
        m_spc_thread->start(QThread::InheritPriority);
    } catch (const std::bad_alloc& e) {
        ulvo::TracerCommonPage::error(QStringLiteral("don't create servicepoint client: %1").arg(QString::fromLocal8Bit(e.what())));
        // The manager does not stay without a client. The null pointer keeps stop_workers() from
        // deleting it a second time; its thread is ended there.
        delete m_cm;
        m_cm = nullptr;
        return;
    }
    // The device thread stands still here, heartbeat included, until the client's run() sets the
    // event.
    WaitForSingleObject(m_spc->started_event(), INFINITE);
    m_cm->register_with_master();
}

// The client goes first because it hands tasks to the manager; in the other order it could call a
// deleted receiver. Each pointer is tested and set to null, so a device that was never initialised
// passes through without effect.
void ulvo_device::stop_workers()
{
    if (m_spc) {
        delete m_spc;
        m_spc = nullptr;
        qDebug() << "ulvo_device::run() -> spc deleted";
    }
    if (m_spc_thread) {
        m_spc_thread->quit();
        m_spc_thread->wait();
        delete m_spc_thread;
        m_spc_thread = nullptr;
    }
    if (m_cm) {
        delete m_cm;
        m_cm = nullptr;
        qDebug() << "ulvo_device::run() -> cm deleted";
    }
    if (m_cm_thread) {
        m_cm_thread->quit();
        m_cm_thread->wait();
        delete m_cm_thread;
        m_cm_thread = nullptr;
    }
}

void ulvo_device::slot_close()
{
    qDebug() << this << "ulvo_device::slot_close()";
    // The id is 0 when the device is closed without having been initialised.
    if (m_timer_id)
        killTimer(m_timer_id);
    m_timer_id = 0;
    // Ends exec() in run(), which goes on to stop the workers.
    exit(0);
}

void ulvo_device::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer_id)
        NtfOwner_Executing();
    show_gauges();
}

void ulvo_device::show_gauges()
{
    if (!m_gauges)
        return;
    long long resident = 0;
    // The second number in statm is the resident size in pages; if it cannot be read the gauge
    // shows 0.
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        long long size = 0;
        if (std::fscanf(f, "%lld %lld", &size, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    const long long bytes = resident * ::sysconf(_SC_PAGESIZE);
    // Decimal megabytes, rounded down: 25,600 pages of 4,096 bytes are 104,857,600 bytes and show
    // as 104.
    m_gauges->setItemValue(2, static_cast<long long>(bytes / 1000 / 1000), 0);
    struct statvfs vfs {};
    // The path is Windows-1251 in the project settings and is passed to the system as UTF-8.
    const QByteArray storage =
        TextCodecWindows1251::instance()->toUnicode(project::GetPathStorage(), -1).toUtf8();
    long long available = 0;
    // Counts the space open to ordinary users, without the blocks reserved for root. Both factors
    // are widened before the multiplication; a failed call shows 0.
    if (::statvfs(storage.constData(), &vfs) == 0)
        available = static_cast<long long>(vfs.f_bavail) * static_cast<long long>(vfs.f_frsize);
    m_gauges->setItemValue(3, static_cast<long long>(available / 1000 / 1000), 0);
}

} // namespace norvane::device

// The library's only entry: the device "lgst" (the name compared exactly).
ULVO_CREATE_OBJECT_EXPORT
{
    if (!out)
        return 0;
    *out = nullptr;
    if (clsid != "lgst")
        return 0;
    auto* device = new norvane::device::ulvo_device(outer, "lgst");
    if (!device->QueryInterface(iid, out)) {
        // The device thread has not been started at this point, so the object can be deleted
        // directly.
        delete device;
        return 0;
    }
    return 1;
}
