// The condition map opened as a user opens it: StationService /debug=IncidentChart (offscreen) on
// the demonstration's project prepared by DemoStation loads the device by name; its frame builds
// the map space (its working copy appears beside the project), and the host's stop closes the
// device, whose space is written back to its file, which python3-olefile reads. On a project
// whose store the real data server was given outflow parameters and whose default space holds
// a map of them, the device shows that map.
#include "tests/support/demoproject.h"
#include "tests/support/testenv.h"

#include "condition_map/model/conditionarchive.h"
#include "condition_map/model/conditioncomp.h"
#include "condition_map/model/conditionmodel.h"
#include "dataserver/store/tests/realserver.h"
#include "modelspace_mfc/space/space.h"
#include "platform/storage/tests/olepeer.h"
#include "runtime/devruntime.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStringList>

#include <cstring>
#include <memory>

using demoproject::pathsEnding;

namespace {
// The condition map's space files of the project folder (tests of one process share it).
void removeSpaceFiles(const QString& project)
{
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage")))
        QFile::remove(f);
}
} // namespace

TEST(IncidentChartInTheServiceHost, OpensByNameBuildsItsSpaceAndWritesItBackWhenStopped)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QStringLiteral(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << said.size() << " " << qPrintable(said);
    removeSpaceFiles(project);

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("IncidentChart")));
    QByteArray output;
    // "Создание устройства <IncidentChart>..." on the common page, then the space's working copy.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        return demoproject::traceLogs().find("<IncidentChart>") != std::string::npos &&
               !pathsEnding(project, QStringLiteral("_IncidentChart.storage")).isEmpty();
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the map keeps the host running";

    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_EQ(demoproject::traceLogs().find("Critical error"), std::string::npos);

    // The space file (not the working copy) is a compound file olefile reads whole.
    QStringList files;
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage")))
        if (!f.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("~tmp_")))
            files << f;
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    const std::string listing = oletest::oleListing(files.front().toStdString());
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
}

namespace {

// What the map set "*" of a project holds when a user made the map "Map1" with these outflow
// parameters and closed the tool: the device's default space, which every condition-map device
// of the project starts from.
void seedDefaultSpace(const QString& project, std::initializer_list<std::uint16_t> numbers)
{
    CDescribeOfIUDevice record{};
    std::strncpy(record.name, "IncidentChart", sizeof record.name - 1);
    std::strncpy(record.nameDevice, "IncidentChart", sizeof record.nameDevice - 1);
    record.gid = CGID_IUDevice(1, 4999);
    phm::SpaceCreateContext context;
    context.device = &record;
    {
        phm::Space space;
        space.Create(context);
        phm::Model* model = space.CreateModelFromPath(CString("Map1"));
        ASSERT_NE(model, nullptr);
        cmap::ConditionModelPtr map(new cmap::CConditionModel);
        for (std::uint16_t n : numbers)
            map->Components().push_back(SmartPtr<cmap::CConditionComp>(new cmap::CConditionComp(GID_Par(1, n))));
        ASSERT_TRUE(cmap::SaveConditionModel(model->Storage().GetStorage(), cmap::kStreamName, map.get()));
        space.Activate(model, true);
        space.Destroy();
    }
    QStringList written;
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage")))
        if (!f.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("~tmp_")))
            written << f;
    ASSERT_EQ(written.size(), 1) << qPrintable(written.join(QLatin1Char(' ')));
    ASSERT_TRUE(QFile::rename(written.front(), project + QStringLiteral("/Default_IncidentChart.storage")));
}

void addOutflow(realserver::Session& session, std::uint16_t number, const char* name)
{
    CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
    auto* r = static_cast<CDescribeOfParameter*>(image);
    r->gid = CGID_Par(1, number);
    r->type = CDescribeOfParameter::TypeOutflow;
    r->status |= CDescribe::StatusEnableWork;
    r->gidOutflow = CGID_Par(0xFFFF, 0xFFFF);
    r->SetName(name);
    EXPECT_NE(session.add(CGID_List::GID_ListOfParameter, image), nullptr);
    CDescribe::ReleaseDescribe(image);
}

} // namespace

TEST(IncidentChartInTheServiceHost, ShowsTheProjectsMapOfOutflowParametersAndKeepsItsViewSettings)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QStringLiteral(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << said.size() << " " << qPrintable(said);
    // What an earlier host of this process left: the device starts from the default space only
    // without a space of its own. What this test leaves goes when it ends.
    removeSpaceFiles(project);
    const std::shared_ptr<void> cleanup(nullptr, [&project](void*) { removeSpaceFiles(project); });
    // Two outflow parameters in the project's store, made by the real data server, and a map of
    // them in the project's default space.
    {
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        realserver::Session session(project.toStdString());
        ASSERT_TRUE(session.ok()) << session.reason();
        addOutflow(session, 4001, "Outflow of shop 1");
        addOutflow(session, 4002, "Outflow of shop 2");
        seedDefaultSpace(project, {4001, 4002});
    }
    const int viewsBefore = demoproject::registryValuesNamed(QStringLiteral("CustomView"));

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("IncidentChart")));
    QByteArray output;
    // The device opens its space from the project's default one and shows its active map.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        return demoproject::traceLogs().find("Presented with 2 components") != std::string::npos;
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the map keeps the host running";
    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_EQ(demoproject::traceLogs().find("Critical error"), std::string::npos);
    // The map was presented and left: its view settings went to the registry.
    EXPECT_GT(demoproject::registryValuesNamed(QStringLiteral("CustomView")), viewsBefore) << output.constData();
    // The device's own space file holds the map's stream, which olefile reads.
    QStringList files;
    for (const QString& f : pathsEnding(project, QStringLiteral("_IncidentChart.storage"))) {
        const QString name = f.section(QLatin1Char('/'), -1);
        if (!name.startsWith(QStringLiteral("~tmp_")) && !name.startsWith(QStringLiteral("Default_")))
            files << f;
    }
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    const std::string listing = oletest::oleListing(files.front().toStdString());
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
    EXPECT_NE(listing.find("ConditionModel"), std::string::npos) << listing;
}
