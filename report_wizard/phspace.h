#pragma once
// The report wizard's model space: trees of report sets, each set's settings in its storage
// folder (".ReportComposer", model.h). Packed sets are "*.cmpx" files ("ReportComposer (*.cmpx)");
// there is no legacy content to convert and no resources to carry.
#include "modelspace/settingsspace.h"

class QWidget;

namespace report {

class DeviceUI;

class PhSpace : public phm::SettingsSpace {
    Q_OBJECT
public:
    PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent);

    DeviceUI* deviceUI() const { return m_deviceUI; }

    // The device's main window while it exists, else null.
    QWidget* mainWidget() override;
    // The open report's settings go to its set's profile before a set is packed, uploaded or
    // exported (while the main window exists).
    void saveOpenContent() override;

private:
    DeviceUI* m_deviceUI;
};

} // namespace report
