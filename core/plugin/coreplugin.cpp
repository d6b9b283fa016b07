// The base of the Qt device plug-ins.
#include "core/plugin/coreplugin.h"

#include "core/plugin/coredevice.h"
#include "core/plugin/coredeviceui.h"
#include "core/types/corelog.h"
#include "core/types/stringconvert.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/records/describe.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QElapsedTimer>
#include <QLibrary>
#include <QThread>

#include <chrono>

namespace {

// Device objects of the core library alive in this process (the device base counts them).
LONG g_liveDevices = 0;

constexpr int kRootPage = 1000;
constexpr DWORD kDestroyWaitMs = 120000;

QString fromCp1251(const char* text, int length = -1) { return TextCodecWindows1251::instance()->toUnicode(text, length); }

} // namespace

CorePlugin::CorePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance)
    : QObject(nullptr), IIUDeviceImp(outer, clsid, &g_liveDevices), m_instance(instance)
{
}

CorePlugin::~CorePlugin()
{
    m_device.clear();
    m_tracer.reset();
}

QString CorePlugin::clsid() const { return fromCp1251(GetClsid().GetString(), GetClsid().GetLength()); }

CDescribeOfIUDevice* CorePlugin::describeRecord() const
{
    CDescribeOfIUDevice* record = m_pOwner ? m_pDescribe : nullptr;
    ULVO_ASSERT(record, "CorePlugin::describeRecord");
    return record;
}

ulvo::TracePagePtr CorePlugin::tracer() const
{
    ULVO_ASSERT(m_tracer, "CorePlugin::tracer");
    return m_tracer;
}

CoreDevice* CorePlugin::device() const
{
    std::unique_lock lock(m_mutex);
    return m_live;
}

int CorePlugin::DeviceIsOpen()
{
    std::unique_lock lock(m_mutex);
    return m_live ? 1 : 0;
}

int CorePlugin::ContinueOpenDevice()
{
    // A device of this library is made, ended and released on the thread of the host's Qt
    // application. A host without one (headless, no display) cannot run it: the open fails and
    // the owner hears of the error, rather than the device waiting for a thread that never comes.
    if (!QCoreApplication::instance()) {
        ulvoCritical("CorePlugin::ContinueOpenDevice")
            << clsid() << "needs the host's application thread: run the host with a display or QT_QPA_PLATFORM=offscreen";
        NtfOwner_Error();
        return 0;
    }
    const CDescribeOfIUDevice* record = describeRecord();
    const QString name = fromCp1251(record->name, int(::strnlen(record->name, sizeof record->name)));
    m_tracer = ulvo::TracePagePtr(ulvo::Tracer::createRootPage(kRootPage, QStringLiteral("device: %1").arg(name), nullptr));
    ULVO_ASSERT(m_tracer, "CorePlugin::ContinueOpenDevice");

    CoreDevice* device = createDevice();
    std::unique_lock lock(m_mutex);
    m_device = device;
    m_live = device;
    m_releaseAtDestroy = qobject_cast<CoreDeviceUI*>(device) != nullptr;
    if (device)
        emit device->signalOpenDevice();
    return 1;
}

int CorePlugin::Initialize()
{
    std::unique_lock lock(m_mutex);
    if (m_live)
        emit m_live->signalInitialize();
    return 1;
}

int CorePlugin::CloseDevice()
{
    {
        std::unique_lock lock(m_mutex);
        if (!m_live)
            return 1;
        qInfo() << clsid() << "send signal close device";
        emit m_live->signalCloseDevice();
    }
    QCoreApplication::processEvents();
    return 1;
}

void CorePlugin::deviceEnding(CoreDevice* device)
{
    {
        std::unique_lock lock(m_mutex);
        if (m_live != device)
            return;
        m_live = nullptr;
        m_ending = true;
    }
    // This runs in the device's base destructor: the deleting thread still returns through the
    // device class's destructor and its deallocation, code of the plug-in's library. A waiter let
    // go now could release the plug-in and have the library unloaded under that thread, which
    // then returned into unmapped memory. The waiters go on once the thread is back in its event
    // loop, by an event that runs code of this library only.
    QCoreApplication* app = QCoreApplication::instance();
    if (app && QThread::currentThread() == app->thread()) {
        QPointer<CorePlugin> self(this);
        QMetaObject::invokeMethod(app, [self] { if (self) self->deviceGone(); }, Qt::QueuedConnection);
        return;
    }
    deviceGone();
}

void CorePlugin::deviceGone()
{
    std::unique_lock lock(m_mutex);
    if (!m_ending)
        return;
    m_ending = false;
    m_deviceGone.notify_all();
    if (m_deleted) {
        // The plug-in was given up while its device still ran: it ends now, after the device.
        QCoreApplication* app = QCoreApplication::instance();
        if (app)
            QMetaObject::invokeMethod(app, [this] { delete this; }, Qt::QueuedConnection);
    }
}

void CorePlugin::OnDestroyObject()
{
    QElapsedTimer clock;
    clock.start();
    const qint64 limit = win::scaled(kDestroyWaitMs);
    // The device ends in the GUI thread: when that is this thread, its events must be served here.
    const bool serveEvents = QThread::currentThread()->eventDispatcher() != nullptr;
    std::unique_lock lock(m_mutex);
    if (m_live && m_releaseAtDestroy) {
        // A UI device object outlives its close (its window may still be shown), and only the
        // device itself would end it: with its owner gone nobody would, and this wait would run
        // its whole limit while the owner's terminator gives up on it. It is ended in its own
        // thread, after the close queued there before.
        CoreDevice* device = m_live;
        QMetaObject::invokeMethod(device, [device] { device->release(); }, Qt::QueuedConnection);
    }
    while (deviceRemains() && clock.elapsed() < limit) {
        if (serveEvents) {
            lock.unlock();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            lock.lock();
            if (deviceRemains())
                m_deviceGone.wait_for(lock, std::chrono::milliseconds(5));
        } else {
            m_deviceGone.wait_for(lock, std::chrono::milliseconds(50));
        }
    }
    if (deviceRemains()) {
        ulvoCritical("CorePlugin::OnDestroyObject")
            << clsid() << "is not deleted in" << kDestroyWaitMs / 1000 << "seconds. Device is deadlock";
        // Its thread may still run code of this plug-in: the plug-in stays, and so does its library.
        m_abandoned = true;
        lock.unlock();
        lockUploadPlugin();
        lock.lock();
    }
    m_device.clear();
    lock.unlock();
    m_tracer.reset();
}

void CorePlugin::DeleteObject()
{
    {
        std::unique_lock lock(m_mutex);
        if (m_abandoned && deviceRemains()) {
            m_deleted = true; // deleted when the device ends
            return;
        }
    }
    delete this;
}

void CorePlugin::lockUploadPlugin()
{
    if (!m_instance) {
        ulvoCritical("CorePlugin::lockUploadPlugin") << "Can't lock upload plugin, reason: module instance is not assigned";
        return;
    }
    if (m_libraryLocked)
        return;
    char path[1040] = {};
    const DWORD length = GetModuleFileNameA(m_instance, path, sizeof path);
    if (length == 0 || length >= sizeof path) {
        ulvoCritical("CorePlugin::lockUploadPlugin") << "Can't lock upload plugin, reason: module file is unknown";
        return;
    }
    // One more load that is never undone keeps the library in memory.
    QLibrary library(fromCp1251(path, int(length)));
    m_libraryLocked = library.load();
}
