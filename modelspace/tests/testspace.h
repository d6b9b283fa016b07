/*
 * Gives the tests a concrete phm::Space whose viewer hooks do nothing or just record that they
 * were called, so the base class can be driven without a window. Both constructors hand the base a
 * context made by the static context(), while projectFolder() answers later from m_folder. The
 * tests here call app() before making a space.
 */
#pragma once
// A viewer's space for the tests: its storage folder lies in a folder the test names.
#include "modelspace/phspace.h"

#include <QCoreApplication>
#include <QString>
#include <QStringList>

#include <functional>

namespace testspace {

inline QCoreApplication& app()
{
    // QCoreApplication keeps using argc and argv for its whole life, so they are static rather
    // than locals.
    static int argc = 1;
    static char name[] = "schemespace_test";
    static char* argv[] = {name, nullptr};
    // If an application already exists, the static stays null and the existing one is returned;
    // otherwise the one made here is never deleted.
    static QCoreApplication* instance = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return *QCoreApplication::instance();
}

class TestSpace : public phm::Space {
public:
    TestSpace(const QString& projectFolder, const QString& storageFolder = QStringLiteral("scheme"))
        : phm::Space(context(storageFolder), nullptr), m_folder(projectFolder)
    {
    }
    // A space of a device of the data server.
    TestSpace(const QString& projectFolder, const DescribeDevice& device)
        : phm::Space(context(QStringLiteral("scheme"), device), nullptr), m_folder(projectFolder)
    {
    }
    QString projectFolder() const override { return m_folder; }
    QWidget* mainWidget() override { return nullptr; }
    void saveOpenContent() override { ++savedOpenContent; }
    void collectResources(const phm::ModelPtr&, const QString&) override {}
    void indexResources(const phm::ModelPtr&, const QString&) const override {}
    void writeModelXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    void writeResourcesXml(const phm::ModelPtr&, QXmlStreamWriter*) override {}
    QString openFileFilter(bool patternsOnly) override { return patternsOnly ? QStringLiteral("*.oscx") : QStringLiteral("Models (*.oscx)"); }
    QString saveFileFilter(bool patternsOnly) override { return openFileFilter(patternsOnly); }
    void convertModelContent(const phm::ModelPtr& model, CStoragePersist* storage) override
    {
        // A null model is recorded as an empty name, so the list has one entry per call.
        converted.append(model ? model->name() : QString());
        // Calling an empty std::function throws, hence the check for tests that set no handler.
        if (onConvert)
            onConvert(model, storage);
    }

    int savedOpenContent = 0;
    // The models whose legacy content was handed over, in order, and what the test does with it.
    QStringList converted;
    std::function<void(const phm::ModelPtr&, CStoragePersist*)> onConvert;

private:
    // Static because it runs in the base's initializer, before m_folder exists.
    static phm::SpaceCreateContext context(const QString& storageFolder, const DescribeDevice& device = {})
    {
        phm::SpaceCreateContext c;
        c.device = device;
        c.storageFolderName = storageFolder;
        c.storageSuffix = QStringLiteral("oscx");
        return c;
    }
    QString m_folder;
};

} // namespace testspace

#include <ostream>
// googletest finds PrintTo by argument-dependent lookup, so it must stand in the global namespace
// beside QString, not inside testspace.
inline void PrintTo(const QString& text, std::ostream* out) { *out << text.toStdString(); }
