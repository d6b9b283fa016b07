#pragma once
// CoreDeviceThread: a device object that lives in a thread of its own, named "<class id>_Thread"
// and started (and awaited up to 10 s) when the device object is made. Opening waits up to 10 s
// for the data server's synchronisation service; closing moves the device object back to the GUI
// thread and ends the thread, whose end then deletes the device object there.
#include "core/plugin/coredevice.h"

#include <QSemaphore>
#include <QThread>

class ULVOCORE_API SafeRunThread : public QThread {
    Q_OBJECT
public:
    explicit SafeRunThread(CorePlugin* plugin);

    // Waits up to `milliseconds` for run() to begin.
    bool waitStarted(int milliseconds);

protected:
    // The event loop; an exception that leaves it is a critical error of the device.
    void run() override;

private:
    CorePlugin* m_plugin;
    QSemaphore m_started;
};

class ULVOCORE_API CoreDeviceThread : public CoreDevice {
    Q_OBJECT
public:
    explicit CoreDeviceThread(CorePlugin* plugin);
    ~CoreDeviceThread() override;

    bool isValid() const override;
    bool isExecuting() const override;

public slots:
    // Nothing: a threaded device ends with its thread.
    void releaseDevice() override;

protected:
    void open() override;
    void close() override;
    void release() override;

    SafeRunThread* deviceThread() const { return m_thread; }

private:
    SafeRunThread* m_thread = nullptr;
};
