#pragma once
// The workbook loader as a device: DevicePlugin, the plug-in object, which serves the marker
// interface ISheetLoaderDevice (0x200000D) beside the standard device faces, and DeviceUI, its
// device object in the GUI thread, which owns the download-set space and watches the main window.
//
// Opening builds the space "SheetLoader_<gid>.storage" (suffix "shlx"), loads it and shows the
// one main window; the window's destruction makes the device ask its owner to close it. Closing
// by the host ends the window first (running tasks are aborted and waited for, so the space is
// never deleted under a task), then saves and deletes the space.
#include "core/plugin/applicationconfig.h"
#include "core/model/describedummy.h"
#include "core/plugin/coredeviceui.h"
#include "core/plugin/coreplugint.h"

#include <QPointer>

#include <memory>


namespace sheetloader {

class MainWindow;
class PhSpace;

// The running loader's mark: no operation of its own beyond IUlvoUnknown.
constexpr DWORD IID_ISheetLoaderDeviceNumber = 0x200000D;
struct ISheetLoaderDevice : public IUlvoUnknown {
protected:
    ~ISheetLoaderDevice() = default;
};

class DeviceUI : public CoreDeviceUI {
    Q_OBJECT
public:
    explicit DeviceUI(CorePlugin* plugin);
    ~DeviceUI() override;

    bool isValid() const override;
    bool isExecuting() const override;

    // The space; it exists from open() to close() (asserted).
    PhSpace* phSpace() const;
    MainWindow* mainWindow() const;
    bool hasSpace() const;

    // What the opening did with an interrupted download of the project (empty: there was none),
    // and whether its journal had to stay. The window shows it in its console.
    const QString& recoveryNote() const { return m_recoveryNote; }
    bool recoveryFailed() const { return m_recoveryFailed; }
    // Rolls back or finishes the change-set journal of the folder (on a thread bound to the data
    // server); the text for the user, empty when there was no journal.
    static QString recoverProject(const QString& projectFolder, bool* failed);

protected:
    void open() override;
    void close() override;

private:
    QPointer<PhSpace> m_phSpace;
    QPointer<MainWindow> m_mainWindow;
    // The device's record as the space sees it (its handle points into this copy).
    std::unique_ptr<DescribeDeviceDummy> m_spaceDevice;
    // The application settings this device published because its host had none (the space's
    // caption and server addresses read them); withdrawn at close.
    OwnApplicationConfig m_ownSettings;
    QString m_recoveryNote;
    bool m_recoveryFailed = false;
};

class DevicePlugin : public CorePluginT<DeviceUI>, public ISheetLoaderDevice {
public:
    DevicePlugin(IUlvoUnknown* outer, const char* clsid, HINSTANCE instance);

    // The marker face shares the plug-in's own references and lookup.
    int AddRef() override { return CorePluginT<DeviceUI>::AddRef(); }
    int Release() override { return CorePluginT<DeviceUI>::Release(); }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override;
    void DeleteObject() override { delete this; }
};

// The library entry's body: createPlugin for "qSheetLoader".
int createSheetLoader(const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out,
                      HINSTANCE instance);

} // namespace sheetloader
