// A child process runs the whole download of a workbook of many rows on the real data server and
// is killed at random moments; the project, opened again and recovered as an opening loader does,
// holds either nothing of that download and the old workbook, or all of it and the new workbook
// whose identifiers name the records made.
#include "sheet_loader/model/tests/tagbook.h"

#include "core/lists/describecomplexlist.h"
#include "core/lists/describedevicelist.h"
#include "core/lists/describeinputlist.h"
#include "core/lists/describemodulelist.h"
#include "core/lists/describeparameterlist.h"
#include "core/model/describecomplex.h"
#include "core/model/describedevice.h"
#include "core/model/describeinput.h"
#include "core/model/describemodule.h"
#include "core/model/describeparameter.h"
#include "core/plugin/projectconfig.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/aids/changeset.h"
#include "modelspace/phspace.h"
#include "tests/support/sanitizer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>

using namespace sheettest;
using namespace sheetloader;

namespace {

const QString kFile = QStringLiteral("1_ЦЕХ-1_АГРЕГАТ-2_S7_PLC1_DB12.xlsx");
// The sanitizers multiply the cost of every row: fewer rows keep the 31 runs within the limit.
constexpr int kRows = testsupport::kUnderSanitizer ? 300 : 2000;
constexpr const char* kChildEnv = "ULVO_SHEETLOADER_KILL_CHILD";

QByteArray digest(const QString& path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QString tables(const QString& project) { return project + QStringLiteral("/tables"); }

int inputsOfModule()
{
    int n = 0;
    DescribeComplexList complexes;
    for (int c = 0; c < complexes.count(); ++c) {
        DescribeModuleList modules(complexes.at(c));
        for (int m = 0; m < modules.count(); ++m)
            n += DescribeInputList(modules.at(m)).count();
    }
    return n;
}

// The child: the download of the project's workbook.
TEST(DownloadKillChild, Download)
{
    const char* project = std::getenv(kChildEnv);
    if (!project)
        GTEST_SKIP() << "runs as the child of KilledDownloads";
    realserver::Session session(project);
    ASSERT_TRUE(session.ok()) << session.reason();
    DownloadModel model;
    model.setWorkbookFolder(tables(QString::fromUtf8(project)));
    model.setFileName(kFile);
    model.setProjectType(ProjectConfig::TypeProjectServerConfiguration);
    // The child ends as a test does (its session and model closed), so that the leak checker
    // of a sanitizer build sees a whole process end, not one cut short.
    EXPECT_TRUE(model.download());
    EXPECT_EQ(model.errorCount(), 0);
}

TEST(DownloadKill, KilledDownloadsLeaveTheStateBeforeOrAfterWithTheMatchingWorkbook)
{
    // The project before the download: a workbook of many rows, no equipment.
    QString templ;
    {
        realserver::Session session;
        ASSERT_TRUE(session.ok());
        templ = QString::fromStdString(session.folder());
        QJsonArray list;
        for (int i = 0; i < kRows; ++i)
            list.append(analogRow({{"ShortName", QStringLiteral("TT%1").arg(100 + i)},
                                   {"PlcAddressDB", QStringLiteral("DBW%1").arg(2 * i)}}));
        QDir().mkpath(tables(templ));
        makeWorkbook(tables(templ) + QLatin1Char('/') + kFile, QJsonObject{{"user", list}});
    }
    const QByteArray oldBook = digest(tables(templ) + QLatin1Char('/') + kFile);

    auto runChild = [&](const QString& project, qint64 killAfterMs) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kChildEnv), project);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe").string()),
                    {QStringLiteral("--gtest_filter=DownloadKillChild.Download")});
        EXPECT_TRUE(child.waitForStarted(60000));
        QElapsedTimer timer;
        timer.start();
        if (killAfterMs >= 0 && !child.waitForFinished(static_cast<int>(killAfterMs)))
            child.kill();
        child.waitForFinished(600000);
        return std::make_tuple(child.exitStatus() == QProcess::CrashExit, child.exitCode(),
                               child.readAll().toStdString());
    };
    auto copyOf = [&](int i) {
        const QString project = templ + QStringLiteral("-run%1").arg(i);
        std::filesystem::remove_all(project.toStdString());
        std::filesystem::copy(templ.toStdString(), project.toStdString(), std::filesystem::copy_options::recursive);
        return project;
    };

    // One whole run gives the length of a download here and the state after it.
    QElapsedTimer timer;
    timer.start();
    const QString whole = copyOf(0);
    const auto [crashed, code, output] = runChild(whole, -1);
    const qint64 length = timer.elapsed();
    ASSERT_FALSE(crashed) << output;
    ASSERT_EQ(code, 0) << "the whole download failed:\n" << output;

    // The state a project is left in after recovery: false for nothing of the download and the old
    // workbook, true for all of it and the new workbook whose identifiers name the records made.
    // Anything between fails the case.
    auto stateAfterRecovery = [&](const QString& project) {
        bool loaded = false;
        const QStringList present = QDir(project).entryList(QDir::Files | QDir::Hidden);
        realserver::Session session(project.toStdString());
        if (!session.ok()) {
            ADD_FAILURE() << session.reason();
            return false;
        }
        std::string reason;
        if (CConfigChangeSet::Recover(project.toStdString(), &reason) == CConfigChangeSet::Recovery::Failed) {
            ADD_FAILURE() << "the recovery failed: " << reason;
            return false;
        }
        const QString path = tables(project) + QLatin1Char('/') + kFile;
        const int inputs = inputsOfModule();
        const int parameters = DescribeParameterList().count();
        int drivers = 0;
        DescribeDeviceList devices;
        for (int d = 0; d < devices.count(); ++d)
            drivers += devices.at(d).type() == DescribeDevice::Type::IoDriver;
        const int complexes = DescribeComplexList().count();
        if (drivers == 0 && complexes == 0 && inputs == 0 && parameters == 0) {
            EXPECT_EQ(digest(path), oldBook) << "nothing was loaded: the workbook must be the old one";
        } else {
            loaded = true;
            EXPECT_EQ(inputs, kRows) << present.join(QLatin1Char(' ')).toStdString() << " | project path "
                                     << phm::Space::getProjectPath().toStdString();
            EXPECT_EQ(parameters, kRows);
            const QJsonObject book = readWorkbook(path);
            for (int row = 4; row < 4 + kRows; row += 97) {
                const QString gi = cell(book, "system", QStringLiteral("E%1").arg(row));
                const QString gp = cell(book, "system", QStringLiteral("F%1").arg(row));
                EXPECT_FALSE(DescribeInput::find(GID_Input(gi)).isNull()) << row << " " << gi.toStdString();
                EXPECT_FALSE(DescribeParameter::find(GID_Par(gp)).isNull()) << row << " " << gp.toStdString();
            }
        }
        return loaded;
    };
    // Both ends, for certain: the whole download leaves all of it, one killed as it starts nothing.
    {
        SCOPED_TRACE("the whole download");
        EXPECT_TRUE(stateAfterRecovery(whole));
    }
    {
        SCOPED_TRACE("killed as it starts");
        const QString project = copyOf(31);
        runChild(project, 0);
        EXPECT_FALSE(stateAfterRecovery(project));
        std::filesystem::remove_all(project.toStdString());
    }
    // Between them, at random moments (where they fall, before or after the commit, depends on
    // the machine's speed: the counts are printed, each state is checked whole).
    std::mt19937 random(3011);
    int before = 0, after = 0;
    for (int i = 1; i <= 30; ++i) {
        const qint64 at = static_cast<qint64>(random() % static_cast<unsigned>(std::max<qint64>(length, 1)));
        SCOPED_TRACE(QStringLiteral("kill %1 after %2 ms of %3").arg(i).arg(at).arg(length).toStdString());
        const QString project = copyOf(i);
        runChild(project, at);
        ++(stateAfterRecovery(project) ? after : before);
        std::filesystem::remove_all(project.toStdString());
    }
    std::printf("before %d, after %d (a download takes %lld ms)\n", before, after, static_cast<long long>(length));
    std::filesystem::remove_all(whole.toStdString());
    std::filesystem::remove_all(templ.toStdString());
}

} // namespace
