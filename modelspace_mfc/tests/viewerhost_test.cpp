// The test viewer device of the MFC generation in the service host: StationService
// /debug=SchemeViewerMfcTest (offscreen) on a project prepared by DemoStation loads the viewer by
// name; its space on the device thread with both views keeps its models in its space file across
// runs, and an instance that finds its working copy held by another opener works without storage
// and leaves the space file as it was.
#include "tests/support/demoproject.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"

#include <gtest/gtest.h>

#include "platform/storage/storage.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <chrono>
#include <memory>
#include <string>

namespace {

const QRegularExpression kOpened(QStringLiteral("SchemeViewerMfcTest: (opened [^;\\r\\n]*) file ([^;\\r\\n]*)"));

int countOf(const std::string& logs, const char* text)
{
    int n = 0;
    for (std::size_t at = logs.find(text); at != std::string::npos; at = logs.find(text, at + 1))
        ++n;
    return n;
}

std::unique_ptr<QProcess> startHost(const QString& project)
{
    auto host = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    host->setProcessEnvironment(env);
    host->setWorkingDirectory(project);
    host->setProcessChannelMode(QProcess::MergedChannels);
    host->start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
                {QStringLiteral("/debug=SchemeViewerMfcTest")});
    return host;
}

// The viewer's opening lines so far, in no particular order of runs (the trace files are read
// whole): "opened ..." texts, and the space file they name.
QStringList openedLines(const std::string& logs, QString* file = nullptr)
{
    QStringList lines;
    auto all = kOpened.globalMatch(QString::fromStdString(logs));
    while (all.hasNext()) {
        const QRegularExpressionMatch m = all.next();
        lines << m.captured(1);
        if (file)
            *file = m.captured(2).trimmed();
    }
    return lines;
}

bool stopHost(QProcess& host)
{
    host.terminate();
    if (!host.waitForFinished(60000)) {
        host.kill();
        host.waitForFinished(30000);
        return false;
    }
    return host.exitStatus() == QProcess::NormalExit && host.exitCode() == 0;
}

} // namespace

TEST(SchemeViewerMfcInTheServiceHost, ItsSpaceKeepsItsModelsAndAHeldWorkingCopyIsRefused)
{
    ASSERT_TRUE(demoproject::traceHostToFile());
    QString said;
    const QString project = demoproject::prepare(QStringLiteral(ULVO_SOURCE_DIR), &said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);

    // First run: the empty space gets its models and both views show them.
    auto first = startHost(project);
    ASSERT_TRUE(first->waitForStarted(30000));
    std::string logs;
    ASSERT_TRUE(testsupport::eventually([&] {
        logs = demoproject::traceLogs();
        return openedLines(logs).size() >= 1;
    }, std::chrono::seconds(120))) << logs << first->readAll().constData();
    QString spaceFile;
    EXPECT_EQ(openedLines(logs, &spaceFile), QStringList{QStringLiteral("opened refused 0 saved 1 roots [Plant] views 1 1")});
    EXPECT_TRUE(stopHost(*first)) << first->readAll().constData();
    logs = demoproject::traceLogs();
    EXPECT_EQ(countOf(logs, "SchemeViewerMfcTest: closed"), 1) << logs;
    ASSERT_FALSE(spaceFile.isEmpty());
    // The space names its files with the older platform's separator.
    spaceFile.replace(QLatin1Char('\\'), QLatin1Char('/'));
    EXPECT_GT(QFileInfo(spaceFile).size(), 0) << qPrintable(spaceFile);

    // Another opener (this process) holds the working copy: the viewer works without storage and
    // leaves the space file as it was.
    QFile before(spaceFile);
    ASSERT_TRUE(before.open(QIODevice::ReadOnly));
    const QByteArray bytes = before.readAll();
    before.close();
    const QString workingCopy = QFileInfo(spaceFile).absolutePath() + QStringLiteral("/~tmp_") + QFileInfo(spaceFile).fileName();
    ASSERT_TRUE(QFile::copy(spaceFile, workingCopy));
    {
        std::unique_ptr<stg::Storage> hold;
        ASSERT_EQ(stg::openFile(workingCopy.toStdString(), stg::STGM_READWRITE | stg::STGM_SHARE_EXCLUSIVE, &hold), S_OK);
        auto second = startHost(project);
        ASSERT_TRUE(second->waitForStarted(30000));
        ASSERT_TRUE(testsupport::eventually([&] { return openedLines(demoproject::traceLogs()).size() >= 2; },
                                            std::chrono::seconds(120)))
            << demoproject::traceLogs();
        // The runs' files are read in no particular order: the lines are counted, not placed.
        EXPECT_EQ(openedLines(demoproject::traceLogs()).count(QStringLiteral("opened refused 1 saved 0 roots [] views 1 0")), 1)
            << demoproject::traceLogs();
        EXPECT_TRUE(stopHost(*second)) << second->readAll().constData();
    }
    QFile after(spaceFile);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), bytes) << "the refused instance wrote nothing back";
    EXPECT_TRUE(QFileInfo::exists(workingCopy)) << "the held working copy is left alone";
    ASSERT_TRUE(QFile::remove(workingCopy));

    // The next run has the models again.
    auto third = startHost(project);
    ASSERT_TRUE(third->waitForStarted(30000));
    ASSERT_TRUE(testsupport::eventually([&] { return openedLines(demoproject::traceLogs()).size() >= 3; },
                                        std::chrono::seconds(120)))
        << demoproject::traceLogs();
    EXPECT_EQ(openedLines(demoproject::traceLogs()).count(QStringLiteral("opened refused 0 saved 1 roots [Plant] views 1 1")), 2);
    EXPECT_TRUE(stopHost(*third)) << third->readAll().constData();
}
