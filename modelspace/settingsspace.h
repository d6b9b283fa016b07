#pragma once
// The space of a tool whose sets keep only the tool's own settings in their storage folders: no
// resources to carry, no elements of its own in the XML export, no content of the older
// generation to convert. Its packed sets are "*.<storage suffix>" files, offered in the file
// dialogs as "<name> (*.<suffix>)" with the name translated in the context "PhSpace". The tool
// gives the window its dialogs sit over and writes the open set's settings (saveOpenContent).
#include "core/model/describedummy.h"
#include "modelspace/phspace.h"

namespace phm {

class SCHEMESPACE_API SettingsSpace : public Space {
    Q_OBJECT
public:
    // `filterName`: the untranslated name of the packed sets in the file dialogs.
    SettingsSpace(const SpaceCreateContext& context, const char* filterName, QObject* parent);

    QString saveFileFilter(bool patternsOnly) override;
    QString openFileFilter(bool patternsOnly) override { return saveFileFilter(patternsOnly); }
    void collectResources(const ModelPtr&, const QString&) override {}
    void indexResources(const ModelPtr&, const QString&) const override {}
    void writeModelXml(const ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const ModelPtr&, QXmlStreamWriter*) override {}
    void convertModelContent(const ModelPtr&, CStoragePersist*) override {}

    // The context of a tool's settings space: its device stands for the tool's own device record
    // (`own`: its name and identifier, when there is one) under the tool's kind, and keeps the sets
    // in "<kind>_<gid>.storage", packed as "*.<suffix>". `spaceDevice` holds that device's record
    // and must outlive the space.
    static SpaceCreateContext contextFor(DescribeDeviceDummy& spaceDevice, const DescribeDevice& own,
                                         const QString& kind, const QString& suffix, const ulvo::TracePagePtr& tracer);

    // Tests give such spaces a project folder of their own; empty: the station's project.
    static void setProjectFolderForTests(const QString& folder);
    QString projectFolder() const override;

private:
    const char* m_filterName;
    QString m_suffix;
};

} // namespace phm
