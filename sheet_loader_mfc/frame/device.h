#pragma once
// The loader's device: the device-thread template (history/threaddevice) instantiated for the
// loader, with the model space its models live in. The loader runs its whole user interface on
// the device thread; the host reaches it only through the IIUDevice operations, which post 1425
// (initialise) and 1426 (close) to the frame.
//
// What this instantiation adds to the template's start of the device thread: the thread's trace
// page becomes the parent of the loader models' pages ("Model"), and the page is let go of again
// before the thread ends.
//
// Threads: constructed on the host's thread; `space` and everything the frame does only on the
// device thread, found there through the runtime's thread slot (CThreadDeviceBase::GetThreadDevice).
#include "core/plugin/applicationconfig.h"
#include "history/threaddevice/threaddevice.h"
#include "modelspace_mfc/space/space.h"
#include "sheet_loader_mfc/frame/mainframe.h"

namespace sheetloader {

// The device name: the one class id the plug-in makes a device for, the caption's name, and the
// caption of the template's reports.
constexpr const char* kDeviceName = "SheetLoader";

class CDevice : public CThreadDeviceT<CDevice, CServerAdaptor<CServerDataUlvo>, CMainFrame, 128> {
public:
    CDevice(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter);
    ~CDevice() override;

    // The device of the calling device thread, or null.
    static CDevice* current();

    phm::Space space;

protected:
    bool InitInstance() override;
    void ExitInstance() override;

private:
    // The model space asks the application's settings for its commands: a host without settings
    // (the station's service) gets the defaults for as long as the loader runs.
    OwnApplicationConfig m_settings;
};

// The creation routine behind CreateObject: the device for the device name in any letter case
// (compared as Unicode), asked for `iid`; the trace lines of the common page say what happened.
// Nonzero with *out holding the device, 0 when nothing was created.
int createDeviceObject(const char* name, const CString& clsid, const ULVOIID& iid, IUlvoUnknown* outer, IUlvoUnknown** out);

} // namespace sheetloader
