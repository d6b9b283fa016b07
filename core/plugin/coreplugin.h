#pragma once
// CorePlugin: the base of every Qt device plug-in, the object that the device runtime creates.
// It is the device component towards its owner (IIUDeviceImp) and creates the device object
// (CoreDevice) when it is opened; the device object does the work in its own thread and reports
// through the plug-in to the owner.
//
// A plug-in supplies createDevice() and a CreateObject that constructs it with the outer object,
// its class id and its module handle and asks it for the requested interface.
//
// Life: created -> opened by ContinueOpenDevice (root trace page "device: <name>", device object
// created, its opening queued) -> device opened in its thread -> closed by CloseDevice -> device
// object gone -> OnDestroyObject -> DeleteObject. A plug-in is never deleted while its device
// object (and so its device thread) still exists: one that does not end within 120 s is logged as
// deadlocked and the plug-in is left alive, with its library pinned, rather than deleted under the
// running thread; it is deleted once the device object has ended after all.
#include "core/ulvocore_api.h"
#include "runtime/components/iudevice.h"
#include "tracing/itracepage.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <condition_variable>
#include <mutex>

class CoreDevice;
class CDescribeOfIUDevice;

class ULVOCORE_API CorePlugin : public QObject, public IIUDeviceImp {
public:
    ~CorePlugin() override;

    // ---- IIUDevice
    // 1 while the device object exists.
    int DeviceIsOpen() override;
    int DeviceIsInitialize() override { return 1; }
    // Creates the root trace page and the device object and queues its opening; answers 1 at
    // once, before the device has opened.
    int ContinueOpenDevice() override;
    // Queues the device's initialisation (when it exists); 1.
    int Initialize() override;
    // Queues the device's closing (when it exists) and serves this thread's events once; 1.
    int CloseDevice() override;
    // Waits, serving this thread's events, up to 120 s for the device object to end.
    void OnDestroyObject() override;
    void DeleteObject() override;

    // The class id (the component name).
    QString clsid() const;
    // The device record the owner gave (a programming error when there is none).
    CDescribeOfIUDevice* describeRecord() const;
    // The root trace page (a programming error before the first open).
    ulvo::TracePagePtr tracer() const;
    // The device object, or null.
    CoreDevice* device() const;
    // Keeps the plug-in's library loaded for the rest of the process.
    void lockUploadPlugin();

protected:
    CorePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance);
    // A new device object constructed with this plug-in; it ends itself.
    virtual CoreDevice* createDevice() = 0;

private:
    friend class CoreDevice;
    // Told by the device object as it ends, on the thread that deletes it.
    void deviceEnding(CoreDevice* device);
    // The thread that deleted the device has left the device's code: the waiters may go on.
    void deviceGone();
    // Whether the device object, or the code of its class on the thread that deleted it, is still
    // there (with m_mutex held).
    bool deviceRemains() const { return m_live || m_ending; }

    HINSTANCE m_instance;
    bool m_libraryLocked = false;
    ulvo::TracePagePtr m_tracer;
    QPointer<CoreDevice> m_device;

    // The device object while it exists (also from other threads than the owner's), guarded.
    // (The standard primitives, which the thread sanitizer sees: Qt's wait in its library.)
    mutable std::mutex m_mutex;
    std::condition_variable m_deviceGone;
    CoreDevice* m_live = nullptr;
    // The device object is destroyed, and the thread that deleted it may still be returning
    // through its class's code, which lives in the plug-in's library.
    bool m_ending = false;
    // The device object lives in the GUI thread and nothing but its own window ends it: when the
    // plug-in is destroyed, the plug-in ends it (decided at its creation, never read as it dies).
    bool m_releaseAtDestroy = false;
    // The device did not end: the plug-in must outlive it, and is deleted after it.
    bool m_abandoned = false;
    bool m_deleted = false;
};
