// The project environment as Qt values.
#include "core/types/projectenv.h"

#include "core/types/stringconvert.h"
#include "core/types/tests/msgcapture.h"
#include "core/types/tests/qtprint.h"
#include "runtime/environment/projectenv.h"
#include "runtime/environment/projectfile.h"
#include "tests/support/testenv.h"

#include "platform/win/cmdline.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <exception>

namespace {

QString u(const char* utf8) { return QString::fromUtf8(utf8); }

void writeFile(const QString& path, const char* utf8)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(utf8);
}

struct ProjectEnvTest : ::testing::Test {
    // Each case starts as a new process would: no project chosen, nothing read.
    void SetUp() override
    {
        runtime::resetProjectEnvironment();
        project::setProjectFileName(QString());
        win::setCommandLine("program");
        root = QString::fromStdString(testenv::root());
        solutionFile = root + u("/solution.cfg");
        writeFile(solutionFile, "common = { name = \"sol\"; alias = \"/srv1=10.0.0.5 /Office=10.0.0.6\"; };\n");
    }

    // A project folder holding ".ulvoproj" with the data server at srv9:7.
    QString makeProject(const QString& name)
    {
        const QString folder = root + QLatin1Char('/') + name;
        EXPECT_TRUE(QDir().mkpath(folder));
        writeFile(folder + u("/.ulvoproj"),
                  "common = { name = \"p\"; idStation = 5; };\n"
                  "network = { offline = false; hostServer = { address = \"srv9\"; port = 7; };\n"
                  "            hostIServer = { address = \"isrv\"; port = 12000; }; };\n"
                  "storage = { path = \"/s\"; };\n");
        return folder;
    }

    void TearDown() override
    {
        runtime::resetProjectEnvironment();
        project::setProjectFileName(QString());
        win::setCommandLine("program");
    }

    void useSolution() { solution::SetConfig(TextCodecWindows1251::instance()->fromUnicode(solutionFile).constData()); }

    QString root;
    QString solutionFile;
};

} // namespace

TEST_F(ProjectEnvTest, BeforeAnyProject)
{
    EXPECT_TRUE(project::getProjectFileName().isEmpty());
    EXPECT_EQ(project::getServerAddress(), u("NULL"));
    EXPECT_EQ(project::getIntegrateServerAddress(), u("NULL"));
    EXPECT_EQ(project::getServerPort(), 1001u);
    EXPECT_EQ(project::getProjectPath(), u("NULL"));
    EXPECT_TRUE(project::getAddressAliases().isEmpty());
}

TEST_F(ProjectEnvTest, ChoosingAProjectWithRussianLetters)
{
    useSolution();
    const QString folder = makeProject(u("Проект Ёлка"));
    const QString& stored = project::getProjectFileName();
    MessageCapture capture;
    project::setProjectFileName(folder);
    EXPECT_TRUE(capture.critical().isEmpty()) << capture.critical().join('\n').toStdString();
    EXPECT_EQ(stored, folder); // the reference follows the stored name
    // The MFC layer got the Windows-1251 bytes of the folder and gives the same letters back.
    EXPECT_EQ(QByteArray(project::GetPath()), TextCodecWindows1251::instance()->fromUnicode(folder));
    EXPECT_EQ(project::getProjectPath(), QDir::toNativeSeparators(folder));
    EXPECT_EQ(project::getServerAddress(), u("srv9"));
    EXPECT_EQ(project::getServerPort(), 7u);
    EXPECT_EQ(project::getIntegrateServerAddress(), u("isrv"));

    // An empty name empties the stored name and leaves the project as it is.
    project::setProjectFileName(QString());
    EXPECT_TRUE(stored.isEmpty());
    EXPECT_EQ(project::getProjectPath(), QDir::toNativeSeparators(folder));
}

TEST_F(ProjectEnvTest, AProjectThatCannotBeRead)
{
    // No solution file was chosen: the MFC layer stores the folder and then fails to read; the
    // failure is logged and the process goes on.
    const QString folder = makeProject(u("p1"));
    MessageCapture capture;
    project::setProjectFileName(folder);
    EXPECT_EQ(project::getProjectFileName(), folder);
    ASSERT_EQ(capture.critical().size(), 1);
    EXPECT_TRUE(capture.anyContains(u("is not read")));
    EXPECT_TRUE(capture.anyContains(u("func: project::setProjectFileName )")));
    EXPECT_EQ(project::getProjectPath(), QDir::toNativeSeparators(folder));
    EXPECT_EQ(project::getServerPort(), 1001u);

    // A project file with a syntax error.
    useSolution();
    writeFile(folder + u("/.ulvoproj"), "common = { name = \"p\"; \n");
    capture.clear();
    project::setProjectFileName(folder);
    EXPECT_EQ(capture.critical().size(), 1);
}

TEST_F(ProjectEnvTest, AnEmptyProjectFolderIsAnError)
{
    // The folder comes from the command line or a file; an empty one is answered, not fatal.
    try {
        project::SetPath("");
    } catch (const std::exception&) {
        // No solution file: the folder is stored all the same.
    }
    ASSERT_STREQ(project::GetPath(), "");
    MessageCapture capture;
    EXPECT_TRUE(project::getProjectPath().isEmpty());
    EXPECT_EQ(capture.critical().size(), 1);
    EXPECT_TRUE(capture.anyContains(u("The project folder is empty")));
}

TEST_F(ProjectEnvTest, FolderFromTheCommandLine)
{
    const QString folder = root + u("/инстанс");
    win::setCommandLine(("program /pathinstance=" + TextCodecWindows1251::instance()->fromUnicode(folder)).constData());
    EXPECT_EQ(project::getProjectPath(), QDir::toNativeSeparators(folder));
}

TEST_F(ProjectEnvTest, AddressAliases)
{
    EXPECT_TRUE(project::getAddressAliases().isEmpty());
    useSolution();
    QMap<QString, QString> expected;
    expected.insert(u("srv1"), u("10.0.0.5"));
    expected.insert(u("office"), u("10.0.0.6"));
    EXPECT_EQ(project::getAddressAliases(), expected);

    // Russian names and values, as Windows-1251 in the MFC layer.
    solution::SetAlias(TextCodecWindows1251::instance()->fromUnicode(u("/Склад=сервер-1 /srv1=10.0.0.5")).constData());
    expected.clear();
    expected.insert(u("склад"), u("сервер-1"));
    expected.insert(u("srv1"), u("10.0.0.5"));
    EXPECT_EQ(project::getAddressAliases(), expected);
}
