#pragma once
// CoreDeviceUI: a device object that lives in the application's GUI thread. Opening renames the
// device's trace page "uiDevice: <name>" and pins the plug-in's library; the derived device
// closes its windows before close().
#include "core/plugin/coredevice.h"

class ULVOCORE_API CoreDeviceUI : public CoreDevice {
    Q_OBJECT
public:
    explicit CoreDeviceUI(CorePlugin* plugin);

protected:
    void open() override;
    void close() override;
};
