// The loader opened as a user opens it: StationService /debug=<name> (offscreen) on the
// demonstration's project, whose records DemoStation --prepare writes into the real data server.
// The host loads SheetLoader.so by the name in whatever letter case it was given; the device's
// frame builds its model space (its working copy appears beside the project), and the host's stop
// closes the device, whose space is written back to its file, which python3-olefile reads whole.
#include "tests/support/demoproject.h"
#include "tests/support/testenv.h"

#include "platform/storage/tests/olepeer.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

using demoproject::pathsEnding;

namespace {

class LoaderInTheServiceHost : public ::testing::TestWithParam<const char*> {};

// The space's file, named after the device as the host spelled it (not its working copy).
QString spaceSuffix(const char* spelling) { return QStringLiteral("_%1.storage").arg(QLatin1String(spelling)); }

QStringList spaceFiles(const QString& project, const char* spelling)
{
    QStringList files;
    for (const QString& f : pathsEnding(project, spaceSuffix(spelling)))
        if (!f.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("~tmp_")))
            files << f;
    return files;
}

} // namespace

TEST_P(LoaderInTheServiceHost, OpensByNameInAnyLetterCaseBuildsItsSpaceAndWritesItBackWhenStopped)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << qPrintable(said);

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QString::fromLatin1(GetParam())));
    QByteArray output;
    // "Создание устройства <SheetLoader>..." in the library's own spelling, then the space's
    // working copy under the host's.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        return demoproject::traceLogs().find("<SheetLoader>") != std::string::npos &&
               !pathsEnding(project, spaceSuffix(GetParam())).isEmpty();
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the loader keeps the host running";

    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    const std::string logs = demoproject::traceLogs();
    EXPECT_EQ(logs.find("Critical error"), std::string::npos) << logs;
    EXPECT_EQ(logs.find("Неудачная попытка создания"), std::string::npos) << logs;

    const QStringList files = spaceFiles(project, GetParam());
    ASSERT_EQ(files.size(), 1) << qPrintable(files.join(QLatin1Char(' ')));
    const std::string listing = oletest::oleListing(files.front().toStdString());
    EXPECT_EQ(listing.find("ERROR"), std::string::npos) << listing;
}

INSTANTIATE_TEST_SUITE_P(Spellings, LoaderInTheServiceHost, ::testing::Values("sheetloader", "SHEETLOADER", "SheetLoader"));
