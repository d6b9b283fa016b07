#pragma once
// The space the model-space fuzz targets read into: every viewer hook answers nothing, so that
// only the space's own readers meet the bytes; its project folder is the one given.
#include "modelspace/phspace.h"

#include <QString>

class FuzzSpace : public phm::Space {
public:
    explicit FuzzSpace(const QString& folder)
        : phm::Space(phm::SpaceCreateContext{{}, {}, QStringLiteral("s"), QStringLiteral("x")}, nullptr),
          m_folder(folder)
    {
    }
    QString projectFolder() const override { return m_folder; }
    QWidget* mainWidget() override { return nullptr; }
    void saveOpenContent() override {}
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeModelXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    QString openFileFilter(bool) override { return QString(); }
    QString saveFileFilter(bool) override { return QString(); }
    // The viewer's own content is not read here: the space's reader is the one under test.
    void convertModelContent(const phm::ModelPtr&, CStoragePersist*) override {}

private:
    QString m_folder;
};
