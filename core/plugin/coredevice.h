#pragma once
// CoreDevice: the device object of a Qt device plug-in (CorePlugin). It turns the owner's calls
// into queued signals, so the device's own work always runs in the device object's thread, holds
// the device's binding to the data server and tells the owner every 2 s that it executes.
//
// CoreDeviceThread runs the device in a thread of its own named "<class id>_Thread";
// CoreDeviceUI runs it in the application's GUI thread. Derived devices supply isValid,
// isExecuting, open and close.
#include "core/plugin/serverdataulvo.h"
#include "core/ulvocore_api.h"

#include <QObject>
#include <QPointer>
#include <QString>

class CorePlugin;
class CDescribeOfIUDevice;
class QTimer;
namespace ulvo {
class TracePagePtr;
}

class ULVOCORE_API CoreDevice : public QObject {
    Q_OBJECT
public:
    // `plugin` must not be null.
    explicit CoreDevice(CorePlugin* plugin);
    ~CoreDevice() override;

    CorePlugin* plugin() const;
    QString clsid() const;
    CDescribeOfIUDevice* describeRecord() const;
    ulvo::TracePagePtr tracer() const;
    const ServerDataUlvo& server() const { return m_server; }
    // "<project registry path>\CLSID_<device name>\GID_<device id>".
    QString regEntry() const;

    virtual bool isValid() const = 0;
    virtual bool isExecuting() const = 0;

signals:
    void signalInitialize();
    void signalOpenDevice();
    void signalCloseDevice();

public slots:
    // For a device that ends itself (a UI device whose window closes): asks the owner to close
    // and then releases the device object.
    virtual void releaseDevice();

protected:
    // In the device's thread, after the data server is bound.
    virtual void open() = 0;
    // In the device's thread, before the data server is released.
    virtual void close() = 0;
    // Tells the owner that the device executes (every 2 s while isExecuting()).
    virtual void notifyParentOfState();
    // Ends the device object.
    virtual void release();

private slots:
    void slotInitialize();
    void slotOpenDevice();
    void slotCloseDevice();

private:
    // The plug-in ends a UI device object that its owner has let go (release()).
    friend class CorePlugin;

    QPointer<CorePlugin> m_plugin;
    ServerDataUlvo m_server;
    QTimer* m_stateTimer = nullptr;
};
