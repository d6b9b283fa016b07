// The wizard opened as a user opens it: StationService /debug=ParamFinder (offscreen) on the
// demonstration's project prepared by DemoStation, to which the real data server added folders
// three deep and 1,000 parameters. The host loads the device by name, the wizard builds its list
// of the project's parameters, and the host's stop closes it, its settings written under
// "\Custom" (read with the sqlite3 shell).
#include "tests/support/demoproject.h"
#include "tests/support/testenv.h"

#include "core/types/stringconvert.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/records/describe.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {

QByteArray cp(const QString& text) { return TextCodecWindows1251::instance()->fromUnicode(text); }

// Folders three deep under the root (3 at each level) and `count` parameters spread over the
// deepest ones, added by the real data server to the project's store.
bool addProject(const QString& folder, int count, std::string& why)
{
    realserver::Session session(folder.toStdString());
    if (!session.ok()) {
        why = session.reason();
        return false;
    }
    std::vector<std::int32_t> level{-1};
    for (int depth = 0; depth < 3; ++depth) {
        std::vector<std::int32_t> next;
        for (std::int32_t parent : level)
            for (int i = 0; i < 3; ++i) {
                CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfFolder);
                auto* r = static_cast<CDescribeOfFolder*>(image);
                r->gid = CGID_Folder(-1);
                r->gidParent = CGID_Folder(parent);
                const QByteArray name = cp(QStringLiteral("Папка %1.%2").arg(depth + 1).arg(next.size() + 1));
                std::snprintf(r->name, sizeof r->name, "%s", name.constData());
                CDescribe* added = session.add(CGID_List::GID_ListOfFolder, image);
                CDescribe::ReleaseDescribe(image);
                if (!added) {
                    why = "a folder was refused";
                    return false;
                }
                next.push_back(static_cast<std::int32_t>(static_cast<CDescribeOfFolder*>(added)->gid.AsValue()));
            }
        level = next;
    }
    for (int i = 0; i < count; ++i) {
        CDescribe* image = CDescribe::CreateDescribe(IDI_EDescribeOfParameter);
        auto* r = static_cast<CDescribeOfParameter*>(image);
        r->gid = CGID_Par(1, static_cast<std::uint16_t>(1000 + i));
        r->type = i % 2 ? CDescribeOfParameter::TypeAnalog : CDescribeOfParameter::TypeDiscrete;
        r->SetName(cp(QStringLiteral("Насос %1").arg(i + 1)).constData());
        r->SetIdFolder(CGID_Folder(level[static_cast<std::size_t>(i) % level.size()]));
        CDescribe* added = session.add(CGID_List::GID_ListOfParameter, image);
        CDescribe::ReleaseDescribe(image);
        if (!added) {
            why = "parameter " + std::to_string(i) + " was refused";
            return false;
        }
    }
    return true;
}

} // namespace

TEST(ParamFinderInTheServiceHost, OpensByNameOnAThousandParametersAndKeepsItsSettingsWhenStopped)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << qPrintable(said);
    std::string why;
    ASSERT_TRUE(addProject(project, 1000, why)) << why;
    ASSERT_EQ(demoproject::registryValuesNamed(QStringLiteral("ColumnsWidth")), 0);

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("ParamFinder")));
    QByteArray output;
    // The device made by name, then the wizard's list built over the project's parameters.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        const std::string logs = demoproject::traceLogs() + output.toStdString();
        return logs.find("<ParamFinder>") != std::string::npos &&
               logs.find("Построение окончено.") != std::string::npos;
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the wizard keeps the host running";

    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    const std::string logs = demoproject::traceLogs() + output.toStdString();
    EXPECT_EQ(logs.find("Critical error"), std::string::npos) << logs;
    // The list pane wrote its settings when the stop closed the wizard.
    EXPECT_EQ(demoproject::registryValuesNamed(QStringLiteral("ColumnsWidth")), 1) << logs;
    EXPECT_EQ(demoproject::registryValuesNamed(QStringLiteral("View")), 1);
}
