#pragma once
// The device panel: the station's devices that a Qt tool offers in its menus, one action per
// device, following the device host's notices (added, changed, removed), with signals when the
// tool's own device is activated or deactivated and when the level of access changes.
//
// BaseDeviceObject is the command device of the MFC layer (runtime/aids/cmddevice.h) with a
// hidden message-only window, made on the constructing thread, that turns the host's notices
// (list 1025-1029, device 1045 and 1048, station 1065) into the command device's handlers, so
// every override below runs on that thread (the GUI thread for DevicesWidget). Nothing is locked.
//
// A notice for a device the panel does not list is logged and ignored. Notices that arrive once
// the destruction has begun only log a warning.
#include "widgets/ulvowidgets_api.h"

#include <QList>
#include <QObject>

// The meta-object compiler cannot read the C++20 library headers the MFC layer brings in.
#ifndef Q_MOC_RUN
#include "core/types/gid.h"
#include "core/types/levelaccess.h"
#include "runtime/aids/cmddevice.h"
#else
class LevelAccess;
#endif

class QAction;
class DevicesWindowHandler;

class ULVOWIDGETS_API BaseDeviceObject : public ICmdDeviceImp {
public:
    static constexpr UINT ListMessage = 1025;
    static constexpr UINT DeviceMessage = 1045;
    static constexpr UINT StationMessage = 1065;

    BaseDeviceObject();
    ~BaseDeviceObject() override;

    BOOL GetNotifyChanalListDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalDevice(CNotifyInformation& info) override;
    BOOL GetNotifyChanalStation(CNotifyInformation& info) override;

    HWND handlerWindow() const;
    // Routes one message of the handler window (its answer becomes the message's result).
    LRESULT route(UINT message, WPARAM wParam, LPARAM lParam);

protected:
    void destroyHandler();

private:
    DevicesWindowHandler* m_deviceWindowHandler = nullptr;
};

class ULVOWIDGETS_API DeviceItemWidget : public QObject {
    Q_OBJECT
public:
    DeviceItemWidget(DeviceAids_ICmdDevice::CPDevice* device, QObject* parent);
    ~DeviceItemWidget() override;

    QAction* action() const { return m_action; }
    DeviceAids_ICmdDevice::CPDevice* device() const { return m_device; }
    // "Конфигуратор" first, the others by the bytes of their names.
    int compareName(const DeviceItemWidget& other) const;
    // Bit 0 (name) or bit 1: the texts from the device record.
    void modify(unsigned flags);

private slots:
    void runDevice();

private:
    DeviceAids_ICmdDevice::CPDevice* m_device;
    QAction* m_action;
};

class ULVOWIDGETS_API DevicesWidget : public QObject, public BaseDeviceObject {
    Q_OBJECT
public:
    DevicesWidget(const GID_Device& own, QObject* parent = nullptr);
    explicit DevicesWidget(QObject* parent = nullptr);
    ~DevicesWidget() override;

    QList<QAction*> actions() const;
    LevelAccess levelAccess() const { return m_level; }
    // `window` comes up (shown, restored, raised and active) when the host activates this device and
    // is hidden when it deactivates it.
    void followDeviceActivation(QWidget* window);

    void CreateDeviceItem(DeviceAids_ICmdDevice::CPDevice* device) override;
    void ModifyDeviceItem(DeviceAids_ICmdDevice::CPDevice* device, const unsigned& flags) override;
    void ReleaseDeviceItem(DeviceAids_ICmdDevice::CPDevice* device) override;
    BOOL ActivateDevice(DeviceAids_ICmdDevice::CPDevice* device) override;
    BOOL DeactivateDevice(DeviceAids_ICmdDevice::CPDevice* device) override;
    void OnModifyLevelAccess(ERTLevelAccess level) override;

signals:
    void deviceChanged();
    void deviceActivated();
    void deviceDeactivated();
    void levelAccessChanged(const LevelAccess& level);

private:
    bool destroyed(const char* operation) const;
    bool isOwn(const DeviceAids_ICmdDevice::CPDevice* device) const;
    DeviceItemWidget* itemOf(const DeviceAids_ICmdDevice::CPDevice* device) const;
    void sortItems();

    GID_Device m_own;
    bool m_beingDestroyed = false;
    QList<DeviceItemWidget*> m_items;
    LevelAccess m_level;
};
