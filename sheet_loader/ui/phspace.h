#pragma once
// The workbook loader's model space: one root model per download set, the set's loader settings
// (".SheetLoader") in its storage folder, packed sets as "*.shlx". The workbooks of all sets lie
// in one folder of the space, ".tables" (pathXlsFiles).
#include "modelspace/phspace.h"

class QWidget;

namespace sheetloader {

class DeviceUI;

class PhSpace : public phm::Space {
    Q_OBJECT
public:
    PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent);

    DeviceUI* deviceUI() const { return m_deviceUI; }

    // The space's storage folder, a separator, ".tables"; made (with its parents) on every call.
    // Native separators.
    QString pathXlsFiles() const;

    // "SheetLoader (*.shlx)", or "*.shlx" for patterns.
    QString openFileFilter(bool patternsOnly) override;
    QString saveFileFilter(bool patternsOnly) override;
    QWidget* mainWidget() override;
    void saveOpenContent() override;
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeModelXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void convertModelContent(const phm::ModelPtr&, CStoragePersist*) override {}

    // Tests give the space a project folder of their own; empty: the station's project.
    static void setProjectFolderForTests(const QString& folder);
    QString projectFolder() const override;

private:
    DeviceUI* m_deviceUI;
    QString m_suffix;
};

} // namespace sheetloader
