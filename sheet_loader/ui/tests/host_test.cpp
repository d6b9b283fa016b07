// The workbook loader opened as a user opens it: StationService /debug=qSheetLoader (offscreen)
// on the demonstration's project, whose records DemoStation makes with the real data server,
// loads the device by name; its space's folder appears in the project, and the host's stop
// closes the device, which saves the space to its profile. On an X server of the test's own, a
// stop while the space's box about a damaged profile stands (inside the loader's opening) answers
// the box, lets the opening end and closes the loader: the host ends with code 0, the damaged
// profile untouched.
#include "tests/support/demoproject.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QStringList>

namespace {

// Files and folders alike: the space is stored as a folder.
QStringList entriesEnding(const QString& folder, const QString& suffix)
{
    return demoproject::pathsEnding(folder, suffix, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

} // namespace

TEST(SheetLoaderInTheServiceHost, OpensByNameBuildsItsSpaceAndSavesItWhenStopped)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << qPrintable(said);

    QProcess host;
    ASSERT_TRUE(demoproject::startHost(host, project, QStringLiteral("qSheetLoader")));
    QByteArray output;
    // "Создание устройства <qSheetLoader>..." on the common page, then the space's folder.
    ASSERT_TRUE(demoproject::waitReading(host, output, [&] {
        return demoproject::traceLogs().find("<qSheetLoader>") != std::string::npos &&
               demoproject::traceLogs().find("Загружено за") != std::string::npos;
    })) << output.constData() << demoproject::traceLogs();
    EXPECT_NE(host.state(), QProcess::NotRunning) << "the loader's window keeps the host running";

    ASSERT_TRUE(demoproject::stopHost(host, output)) << output.constData();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    const std::string logs = demoproject::traceLogs();
    EXPECT_EQ(logs.find("Critical error"), std::string::npos);
    EXPECT_NE(logs.find(">>>>>>>>>>> save phm::Space to profile выполнено..."), std::string::npos) << logs;
    EXPECT_NE(logs.find(">>>>>>>>>>> delete m_phSpace выполнено..."), std::string::npos) << logs;

    QStringList storages;
    for (const QString& s : entriesEnding(project, QStringLiteral(".storage")))
        if (s.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("SheetLoader_")))
            storages << s;
    EXPECT_FALSE(storages.isEmpty()) << qPrintable(entriesEnding(project, QStringLiteral(".storage")).join(' '));
}

TEST(SheetLoaderInTheServiceHost, AStopWhileTheDamagedProfilesBoxStandsEndsTheHostCleanly)
{
    const QString display = QString::fromStdString(testsupport::xvfbDisplay());
    ASSERT_FALSE(display.isEmpty()) << "no X server for the test";
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QString::fromUtf8(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << "DemoStation --prepare: " << qPrintable(said);

    // A first run (offscreen) writes the space's profile.
    QProcess first;
    ASSERT_TRUE(demoproject::startHost(first, project, QStringLiteral("qSheetLoader")));
    QByteArray output;
    ASSERT_TRUE(demoproject::waitReading(first, output, [&] {
        return demoproject::traceLogs().find("Загружено за") != std::string::npos;
    })) << output.constData();
    ASSERT_TRUE(demoproject::stopHost(first, output)) << output.constData();
    QString profile;
    for (const QString& s : entriesEnding(project, QStringLiteral(".storage")))
        if (s.section(QLatin1Char('/'), -1).startsWith(QStringLiteral("SheetLoader_")))
            profile = s + QStringLiteral("/.space");
    // Cut short: the header reads, the trees do not.
    const QByteArray damaged = demoproject::cutFile(profile, 17);
    ASSERT_FALSE(damaged.isEmpty()) << qPrintable(profile);

    // The space's box over the loader's window, titled "Error".
    QProcess host;
    output.clear();
    EXPECT_TRUE(demoproject::stopWhileShown(host, project, QStringLiteral("qSheetLoader"), display,
                                            QStringLiteral("Error"), output));
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit) << output.constData();
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
    EXPECT_NE(output.indexOf("closed: the process ends"), -1) << output.constData();
    EXPECT_EQ(demoproject::fileBytes(profile), damaged) << "the damaged profile was written over";
}
