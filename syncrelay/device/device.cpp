// SyncRelay.so: the library's exports and the device object.
//
// The data server loads the library by the older device-library contract (Create and Release,
// which only keep it loaded) and then creates the device "SyncRelay" by name (CreateObject). The
// device runs a thread of its own with an event loop: the command handler lives there from
// Initialize to CloseDevice.
//
// Life with the owner (CUlvoComDevice): CreateObject -> ContinueOpenDevice starts the thread,
// which reports NtfOwner_Opened -> the owner calls Initialize: on the thread NtfOwner_Initialized,
// the heartbeat (NtfOwner_Executing every 2 s, following the time scale) and the handler ->
// CloseDevice: on the thread the handler is deleted (it stores every multitude) and the loop
// ends -> the last Release: OnDestroyObject waits for the thread, DeleteObject deletes the device.
#include "syncrelay/device/handler.h"

#include "platform/mfc/cstring.h"
#include "platform/win/threads.h"
#include "platform/win/time.h"
#include "platform/win/tls.h"
#include "runtime/components/components.h"
#include "runtime/components/iudevice.h"
#include "runtime/threadslots.h"
#include "tracing/itracepage.h"
#include "tracing/tracer.h"

#include <QCoreApplication>
#include <QDebug>
#include <QThread>
#include <QTimerEvent>

#include <atomic>
#include <mutex>

class CContextParentCtrl;

namespace {

constexpr const char* kDeviceName = "SyncRelay";
LONG g_liveDevices = 0;
// One device per process: the device's files, its router service name and its store thread are
// the station's own, so a second device beside it is refused until the first one is gone.
std::atomic<bool> g_deviceExists{false};

// The Qt core application object, made by the library when the process has none (kept for the
// life of the process).
QCoreApplication* g_ownApplication = nullptr;
int g_argc = 1;
char g_programName[] = "SyncRelay";
char* g_argv[] = {g_programName, nullptr};

__attribute__((constructor)) void syncRelayLoaded()
{
    syncrelay::createModuleHeap();
    if (!QCoreApplication::instance())
        g_ownApplication = new QCoreApplication(g_argc, g_argv);
}

// The application object the library made is not deleted when the library goes: at the end of the
// process Qt's own state is already gone when the library's finaliser runs, and deleting it there
// crashes the exit. The library's heap goes when nothing of the library lives in it any more.
__attribute__((destructor)) void syncRelayUnloaded()
{
    syncrelay::releaseModuleHeap();
}

// An option of the device record; `optional` ones are not reported when missing.
QByteArray localValue(IIUDeviceImp& device, const char* key, bool optional = false)
{
    CString value(optional ? "?" : "");
    if (!device.GetLocalValue(key, value))
        return QByteArray();
    return QByteArray(value.GetString(), value.GetLength()).trimmed();
}

} // namespace

namespace syncrelay {

class ulvo_device : public QThread, public IIUDeviceImp, public ModuleObject {
public:
    ulvo_device(IUlvoUnknown* outer, const char* name) : QThread(nullptr), IIUDeviceImp(outer, name, &g_liveDevices)
    {
        // Queued calls to this object run on the device thread.
        moveToThread(this);
        qDebug("ulvo_device::ctor");
    }
    ~ulvo_device() override
    {
        qDebug("ulvo_device::dtor");
        g_deviceExists.store(false, std::memory_order_release);
        // The thread has ended (OnDestroyObject waited); the handler is gone with slot_close, or
        // here when the device was never closed.
        if (QThread::isRunning()) {
            quit();
            wait();
        }
        delete m_handler;
    }

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        if (out)
            *out = nullptr;
        return IIUDeviceImp::QueryInterface(iid, out);
    }
    int DeviceIsOpen() override
    {
        ulvo::Tracer::traceCommonPage(QStringLiteral("device thread %1").arg(GetCurrentThreadId()),
                                      static_cast<ulvo::TraceColor>(syncrelay::rgb(192, 192, 192)));
        return QThread::isRunning() ? 1 : 0;
    }
    int DeviceIsInitialize() override { return 1; }
    int ContinueOpenDevice() override
    {
        if (!QThread::isRunning() && !m_started.exchange(true))
            start(QThread::currentThread()->priority() == QThread::InheritPriority ? QThread::NormalPriority
                                                                                    : QThread::currentThread()->priority());
        return 1;
    }
    // Both only queue their work to the device thread, in the order the owner called them.
    int Initialize() override
    {
        QMetaObject::invokeMethod(this, [this] { slot_initialize(); }, Qt::QueuedConnection);
        return 1;
    }
    int CloseDevice() override
    {
        QMetaObject::invokeMethod(this, [this] { slot_close(); }, Qt::QueuedConnection);
        return 1;
    }
    void OnDestroyObject() override
    {
        qDebug("ulvo_device::OnDestroyObject");
        wait();
        // QThread::wait orders nothing for the thread sanitizer when the thread had already ended
        // (Qt's own lock is a futex it cannot see): the end of run() is published here as well, so
        // that what the thread did with its owner comes before the owner's release after this.
        (void)m_runEnded.load(std::memory_order_acquire);
    }
    void DeleteObject() override { delete this; }

    HandlerCommands* handler() const { return m_handler; }

private:
    void slot_initialize()
    {
        qDebug("ulvo_device::slot_initialize");
        // An owner that closes right after the open may have its Initialize queued behind the
        // close: a closed device starts no handler and no heartbeat.
        if (m_initialised || m_closed)
            return;
        m_initialised = true;
        NtfOwner_Initialized();
        m_heartbeatTimerId = startTimer(static_cast<int>(win::scaled(2000)), Qt::CoarseTimer);
        HandlerOptions options;
        options.master = localValue(*this, "master");
        options.trace = localValue(*this, "trace");
        options.event = localValue(*this, "event");
        options.spoint = localValue(*this, "spoint");
        options.peers = localValue(*this, "peers", true);
        options.maxRecord = localValue(*this, "maxrecord", true);
        m_handler = new HandlerCommands(options, nullptr);
    }
    void slot_close()
    {
        qDebug("ulvo_device::slot_close");
        m_closed = true;
        if (m_heartbeatTimerId) {
            killTimer(m_heartbeatTimerId);
            m_heartbeatTimerId = 0;
        }
        delete m_handler;
        m_handler = nullptr;
        exit(0);
    }

protected:
    void run() override
    {
        TlsSetValue(idx_tls_ThreadPtr, static_cast<IIUDeviceImp*>(this));
        SetThreadDeviceImp(this);
        ulvo::Tracer::traceCommonPage(QStringLiteral("ulvo_device thread %1").arg(GetCurrentThreadId()),
                                      static_cast<ulvo::TraceColor>(syncrelay::rgb(192, 192, 192)));
        NtfOwner_Opened();
        try {
            exec();
        } catch (...) {
            NtfOwner_CriticalError();
        }
        // A handler left when the loop ended without a close goes on this thread.
        delete m_handler;
        m_handler = nullptr;
        TlsSetValue(idx_tls_ThreadPtr, nullptr);
        SetThreadDeviceImp(nullptr);
        m_runEnded.store(true, std::memory_order_release);
    }
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() == m_heartbeatTimerId)
            NtfOwner_Executing();
    }

private:
    int m_heartbeatTimerId = 0;
    bool m_initialised = false;
    bool m_closed = false; // both only on the device thread
    std::atomic<bool> m_started{false};
    std::atomic<bool> m_runEnded{false};
    HandlerCommands* m_handler = nullptr;
};

} // namespace syncrelay

#define SYNCRELAY_API extern "C" __attribute__((visibility("default")))

SYNCRELAY_API int Create(CContextParentCtrl*)
{
    return 1;
}

SYNCRELAY_API int Release(int)
{
    return 1;
}

ULVO_CREATE_OBJECT_EXPORT
{
    if (!out)
        return 0;
    *out = nullptr;
    if (clsid != kDeviceName)
        return 0;
    bool none = false;
    if (!g_deviceExists.compare_exchange_strong(none, true, std::memory_order_acq_rel))
        return 0;
    // The device comes from the library's heap: null when no memory is left.
    auto* device = new syncrelay::ulvo_device(outer, kDeviceName);
    if (!device) {
        g_deviceExists.store(false, std::memory_order_release);
        return 0;
    }
    if (device->QueryInterface(iid, out))
        return 1;
    *out = nullptr;
    delete device;
    return 0;
}

