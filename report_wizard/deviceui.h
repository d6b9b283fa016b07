#pragma once
// The report wizard as a device: DevicePlugin, the plug-in object (interfaces 0x200000B and
// 0x2000007 on one face, ReportComposerInterface), and DeviceUI, its device object in the GUI
// thread, which owns the report-set space and the main window.
//
// Requests (a context jump, a report request) arrive on the callers' threads: the plug-in
// activates the device (at most 5000 ms), copies the request and hands the copy to the GUI thread
// by a queued signal. A request that arrives before the main window exists waits in one pending
// list of the device and is carried out once, in arrival order, right after open() has made the
// window; nothing is re-posted.
//
// Closing by the host: running reports are stopped without a question, waited for (bounded),
// then the window closes and the space is saved.
#include "core/plugin/applicationconfig.h"
#include "core/model/describedevice.h"
#include "core/model/describedummy.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"
#include "core/plugin/reportcomposerinterface.h"

#include <QPointer>
#include <QTranslator>

#include <deque>
#include <memory>
#include <variant>


namespace report {

class MainWindow;
class PhSpace;

class DeviceUI : public CoreDeviceUI {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin);
    ~DeviceUI() override;

    bool isValid() const override;
    bool isExecuting() const override;

    // The space; it exists from open() to close().
    PhSpace* phSpace() const;
    PhSpace* phSpaceIfAny() const;
    MainWindow* mainWindow() const;
    // Requests waiting for the window.
    int pendingCount() const { return int(m_pending.size()); }

signals:
    void signalJump(ContextJump* request);
    void signalCreate(report::CContext* request);

protected:
    void open() override;
    void close() override;

private slots:
    void slotJump(ContextJump* request);
    void slotCreate(report::CContext* request);

private:
    void runPending();

    QPointer<PhSpace> m_phSpace;
    QPointer<MainWindow> m_mainWindow;
    // The device's record as the space sees it (its handle points into this copy).
    std::unique_ptr<DescribeDeviceDummy> m_spaceDevice;
    std::deque<std::variant<std::unique_ptr<ContextJump>, std::unique_ptr<report::CContext>>> m_pending;
    // The application settings this device read and published because its host published none
    // (the space's caption and the panel read them); withdrawn when the device closes.
    OwnApplicationConfig m_ownSettings;
    // The Russian texts while the device is open (translation.h), when the library asks for them.
    QPointer<QTranslator> m_translator;
};

class DevicePlugin : public CorePluginT<DeviceUI>, public ReportComposerInterface {
public:
    DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance);

    // The one face answers both numbers; its references are the plug-in's own.
    int AddRef() override { return CorePluginT<DeviceUI>::AddRef(); }
    int Release() override { return CorePluginT<DeviceUI>::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    void DeleteObject() override { delete this; }

    // On the caller's thread: 0 when the device cannot be activated (the request is dropped).
    int jump(const ContextJump& request) override;
    int createReport(const report::CContext& request) override;
};

// The library entry's body: createPlugin for "ReportComposer".
int createReportComposer(const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out,
                         HINSTANCE instance);

} // namespace report
