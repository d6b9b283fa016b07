// The applet host as a station runs it: StationService in its GUI mode (an X server of the
// test's own) on a project prepared by DemoStation, whose store holds the "Applet" user service
// and a user tool of the applet host with the option "/app=Probe". The station's device
// supervisor opens the service through the component runtime by name (Applets), starts the tool,
// and the tool opens its applet through the service and asks to end: the applet's page writes
// what it saw with System.writeFile into its folder, read back here, and the supervisor's trace
// shows the tool's end.
#include "dataserver/store/tests/realserver.h"
#include "explorer/shell/tests/hosttesting.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::int32_t kUserTool = 1;
constexpr std::int32_t kUserService = 2;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Whether one line of the trace logs holds both texts (a page's name and what it said).
bool traceLine(const std::string& page, const std::string& text)
{
    const std::string logs = hosttest::traceLogs();
    std::size_t start = 0;
    while (start < logs.size()) {
        std::size_t end = logs.find('\n', start);
        if (end == std::string::npos)
            end = logs.size();
        const std::string_view line(logs.data() + start, end - start);
        if (line.find(page) != std::string_view::npos && line.find(text) != std::string_view::npos)
            return true;
        start = end + 1;
    }
    return false;
}

// A device record of the applet host, as the explorer's device dialog makes one.
CDescribe* appletsRecord(const char* name, std::int32_t type, const char* options, bool started)
{
    auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
    r->permission.SetAll();
    r->permission.SetNegative(false);
    std::snprintf(r->name, sizeof r->name, "%s", name);
    std::snprintf(r->nameDevice, sizeof r->nameDevice, "Applets");
    std::snprintf(r->localOptions, sizeof r->localOptions, "%s", options);
    r->type = static_cast<ETypeIUDevice>(type);
    r->isEnableExecute = 1;
    r->dequeExecute = 20;
    r->SetStatusBit(CDescribe::StatusEnableWork, true);
    // The service runs for the station's life; the tool is started once, as a user starts it.
    r->isAutoRun = started ? 0 : 1;
    r->startedMark = started ? 1 : 0;
    r->restartLimit = 5;
    return r;
}

TEST(AppletsInTheServiceHost, TheStationRunsTheServiceAndAToolOpensItsAppletAndEnds)
{
    if (!testsupport::startXvfb())
        GTEST_SKIP() << "no X server could be started for WebEngine";
    hosttest::traceToFile();
    QString said;
    const QString project = hosttest::prepareProject(&said);
    ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
    {
        // The store names its folder relative to the working folder, as the host is started.
        const QString before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(project));
        std::optional<realserver::Session> session;
        session.emplace(project.toStdString());
        const bool opened = session->ok();
        const std::string reason = session->reason();
        CDescribe* service = appletsRecord("Applet", kUserService, "", false);
        CDescribe* tool = appletsRecord("Probe tool", kUserTool, "/app=Probe", true);
        const bool added = opened && session->add(CGID_List::GetGID_ListOfIUDevice(), service) &&
                           session->add(CGID_List::GetGID_ListOfIUDevice(), tool);
        CDescribe::ReleaseDescribe(service);
        CDescribe::ReleaseDescribe(tool);
        session.reset();
        QDir::setCurrent(before);
        ASSERT_TRUE(opened) << reason;
        ASSERT_TRUE(added) << "the store took both device records";
    }
    // The applet in the project's applet folder: once its objects are there it writes what it
    // saw, then stays open.
    const QString applet = project + QStringLiteral("/applets/Probe/");
    ASSERT_TRUE(writeFile(applet + QStringLiteral("manifest.json"), R"({"name":"Probe"})"));
    ASSERT_TRUE(writeFile(applet + QStringLiteral("index.html"),
                          "<html><body>probe<script>function go(){if(!window.Applet||!window.System)"
                          "{setTimeout(go,50);return;}System.writeFile('opened.txt','opened:'+(typeof Applet.close));}"
                          "go();</script></body></html>"));

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    if (::geteuid() == 0)
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
    host.setProcessEnvironment(env);
    host.setWorkingDirectory(project);
    host.setProcessChannelMode(QProcess::MergedChannels);
    host.start(QString::fromStdString(testenv::binDir()) + QStringLiteral("/StationService"),
               {QStringLiteral("/debug=TreeStudio")});
    ASSERT_TRUE(host.waitForStarted(30000));
    QByteArray output;
    auto read = [&] {
        host.waitForReadyRead(10);
        output += host.readAll();
    };
    const QString opened = applet + QStringLiteral("opened.txt");
    const bool seen = testsupport::eventually(
        [&] {
            read();
            return QFile::exists(opened) || host.state() != QProcess::Running;
        },
        std::chrono::seconds(180));
    ASSERT_EQ(host.state(), QProcess::Running)
        << "the host ended (" << (host.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") << ", "
        << host.exitCode() << "):\n" << output.constData();
    EXPECT_TRUE(seen && QFile::exists(opened)) << "the tool's applet never ran:\n"
                                               << output.constData() << hosttest::traceLogs();
    EXPECT_EQ(readFile(opened), QByteArray("opened:function"));
    // The tool asked to end once its applet was open, and was released while the station ran on
    // (the supervisor's lines of its page, and the end of the device's own page).
    EXPECT_TRUE(testsupport::eventually([&] {
        read();
        return traceLine("Tools:Probe tool", "ntf=1=execWantClose");
    })) << hosttest::traceLogs();
    EXPECT_TRUE(testsupport::eventually([&] {
        read();
        // The tool's own trace page goes with the device object.
        return traceLine("Destroy page", "\"uiDevice: Probe tool\"");
    })) << hosttest::traceLogs();
    EXPECT_FALSE(traceLine("Destroy page", "\"uiDevice: Applet\"")) << "the service runs on";
    // Both made by the component runtime from the records' library name (its creation line,
    // "Создание устройства <Applets>...").
    EXPECT_NE(hosttest::traceLogs().find("<Applets>..."), std::string::npos);
    EXPECT_TRUE(traceLine("UsrService:Applet", "AfterOpen(), Applet"));

    ASSERT_EQ(host.state(), QProcess::Running) << output.constData();
    host.terminate();
    ASSERT_TRUE(host.waitForFinished(60000));
    output += host.readAll();
    EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(host.exitCode(), 0) << output.constData();
}

} // namespace
