#pragma once
// The workbook loader's model space: one root model per download set, the set's loader settings
// (".SheetLoader") in its storage folder, packed sets as "*.shlx". The workbooks of all sets lie
// in one folder of the space, ".tables" (pathXlsFiles).
#include "modelspace/settingsspace.h"

class QWidget;

namespace sheetloader {

class DeviceUI;

class PhSpace : public phm::SettingsSpace {
    Q_OBJECT
public:
    PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent);

    DeviceUI* deviceUI() const { return m_deviceUI; }

    // The space's storage folder, a separator, ".tables"; made (with its parents) on every call.
    // Native separators.
    QString pathXlsFiles() const;

    // "Tables (*.shlx)", or "*.shlx" for patterns; an administrator may also open the older
    // loader's "*.SheetLoader".
    QString openFileFilter(bool patternsOnly) override;
    QWidget* mainWidget() override;
    void saveOpenContent() override;

private:
    DeviceUI* m_deviceUI;
};

} // namespace sheetloader
