#pragma once
// The report wizard's model space: trees of report sets, each set's settings in its storage
// folder (".ReportComposer", model.h). Packed sets are "*.cmpx" files; there is no legacy
// content to convert and no resources to carry.
#include "modelspace/phspace.h"

#include <QPointer>

class QWidget;

namespace report {

class DeviceUI;

class PhSpace : public phm::Space {
    Q_OBJECT
public:
    PhSpace(const phm::SpaceCreateContext& context, DeviceUI* device, QObject* parent);

    DeviceUI* deviceUI() const { return m_deviceUI; }

    // The load and save dialogs' filter: "ReportComposer (*.cmpx)", or "*.cmpx" for patterns.
    QString openFileFilter(bool patternsOnly) override;
    QString saveFileFilter(bool patternsOnly) override;
    // The device's main window while it exists, else null.
    QWidget* mainWidget() override;
    // The open report's settings go to its set's profile before a set is packed, uploaded or
    // exported (while the main window exists).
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

} // namespace report
