// The condition map opened as a user opens it: StationService /debug=IncidentChart (offscreen) on
// the demonstration's project prepared by DemoStation loads the device by name; its frame builds
// the map space (its working copy appears beside the project), and the host's stop closes the
// device, whose space is written back to its file, which python3-olefile reads.
#include "tests/support/demoproject.h"
#include "tests/support/testenv.h"

#include "platform/storage/tests/olepeer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

using demoproject::pathsEnding;

TEST(IncidentChartInTheServiceHost, OpensByNameBuildsItsSpaceAndWritesItBackWhenStopped)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QStringLiteral(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << said.size() << " " << qPrintable(said);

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
