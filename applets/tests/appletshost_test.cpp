// The applet host as a station runs it: StationService in its GUI mode (an X server of the
// test's own) on a project prepared by DemoStation, whose store (the real data server) holds the
// "Applet" user service and user tools of the applet host with the option "/app=...". The
// station's device supervisor opens the service through the component runtime by name (Applets)
// and starts the tools; a tool opens its applet through the service and asks to end. A device of
// the station inside the host (a Qt generic plug-in, applets/tests/appletprobe) opens applets and
// a modal dialog through IDeviceApplet and answers the host's message boxes. The applets' pages
// write what they saw with System.writeFile into their folders, read back here; the supervisor's
// trace shows the devices' lives.
#include "dataserver/store/tests/realserver.h"
#include "explorer/shell/tests/hosttesting.h"
#include "platform/mfc/codepage.h"
#include "runtime/records/describe.h"
#include "runtime/records/gid.h"
#include "tests/support/eventually.h"
#include "tests/support/testenv.h"
#include "tests/support/xvfb.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSet>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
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
CDescribe* appletsRecord(const char* name, std::int32_t type, const char* options, bool started, bool autoRun = true)
{
    auto* r = static_cast<CDescribeOfIUDevice*>(CDescribe::CreateDescribe(IDI_EDescribeOfIUDevice));
    r->permission.SetAll();
    r->permission.SetNegative(false);
    // Records keep their texts in Windows-1251.
    std::snprintf(r->name, sizeof r->name, "%s", cp1251::fromUtf8(name).c_str());
    std::snprintf(r->nameDevice, sizeof r->nameDevice, "Applets");
    std::snprintf(r->localOptions, sizeof r->localOptions, "%s", options);
    r->type = static_cast<ETypeIUDevice>(type);
    r->isEnableExecute = 1;
    r->dequeExecute = 20;
    r->SetStatusBit(CDescribe::StatusEnableWork, true);
    // The service runs for the station's life; the tool is started once, as a user starts it.
    r->isAutoRun = started || !autoRun ? 0 : 1;
    r->startedMark = started ? 1 : 0;
    r->restartLimit = 5;
    return r;
}

// What the probe reported: its steps ("verdict", "what it saw") and the texts of the boxes it
// answered.
struct ProbeReport {
    QMap<QString, QPair<QString, QString>> steps;
    QStringList boxes;
    bool ended = false;
};

ProbeReport readReport(const QString& path)
{
    ProbeReport report;
    for (const QByteArray& line : readFile(path).split('\n')) {
        const QStringList parts = QString::fromUtf8(line).split(QLatin1Char('\t'));
        if (parts.size() < 3)
            continue;
        if (parts[0] == QLatin1String("end"))
            report.ended = true;
        else if (parts[0] == QLatin1String("box"))
            report.boxes << parts[1];
        else
            report.steps.insert(parts[1], {parts[0], parts[2]});
    }
    return report;
}

class AppletsInTheServiceHost : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The X server lives as long as the test process; its display is set in the environment
        // only while the first test runs (each test gets the environment back as it was).
        static const QString display = testsupport::startXvfb() ? qEnvironmentVariable("DISPLAY") : QString();
        if (display.isEmpty())
            GTEST_SKIP() << "no X server could be started for WebEngine";
        m_display = display;
        hosttest::traceToFile();
        QString said;
        project = hosttest::prepareProject(&said);
        ASSERT_FALSE(project.isEmpty()) << qPrintable(said);
        report = QString::fromStdString(testenv::root()) + QStringLiteral("/probe.txt");
    }

    void TearDown() override
    {
        if (host.state() != QProcess::NotRunning) {
            host.kill();
            host.waitForFinished(30000);
        }
    }

    // Adds the records to the project's store (each released here).
    void addRecords(std::initializer_list<CDescribe*> records)
    {
        // The store names its folder relative to the working folder, as the host is started.
        const QString before = QDir::currentPath();
        ASSERT_TRUE(QDir::setCurrent(project));
        std::optional<realserver::Session> session;
        session.emplace(project.toStdString());
        const bool opened = session->ok();
        const std::string reason = session->reason();
        bool added = opened;
        // The demonstration's own applet records go: each case says what its station has.
        std::vector<DWORD> own;
        if (opened)
            for (CDescribe* record : session->records(CGID_List::GetGID_ListOfIUDevice()))
                if (QByteArray(static_cast<CDescribeOfIUDevice*>(record)->nameDevice).compare("Applets", Qt::CaseInsensitive) == 0)
                    own.push_back(record->idRecord);
        for (auto it = own.rbegin(); it != own.rend(); ++it)
            added = session->remove(CGID_List::GetGID_ListOfIUDevice(), *it) && added;
        for (CDescribe* record : records) {
            added = added && session->add(CGID_List::GetGID_ListOfIUDevice(), record);
            CDescribe::ReleaseDescribe(record);
        }
        session.reset();
        QDir::setCurrent(before);
        ASSERT_TRUE(opened) << reason;
        ASSERT_TRUE(added) << "the store took every device record";
    }

    // Starts StationService of `programs` (the build's programs' folder when empty) with the probe
    // loaded; `walk` lets the probe open applets through the service.
    void startHost(const QString& programs, bool walk, const QString& shots = QString())
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), m_display);
        if (::geteuid() == 0 && withoutSandbox)
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--no-sandbox --disable-gpu"));
        else if (::geteuid() == 0)
            env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
        // Under the address sanitizer the host's memory errors stop it as ever, but its leak
        // report at the end lists blocks that Qt WebEngine's own threads leave to the process's
        // end (its profile adapters, its device monitor), none of ours: the applet host's code
        // is checked for leaks in-process by the other applet tests.
        if (env.contains(QStringLiteral("ASAN_OPTIONS")))
            env.insert(QStringLiteral("ASAN_OPTIONS"), env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
        env.insert(QStringLiteral("QT_PLUGIN_PATH"), QString::fromUtf8(ULVO_TEST_PLUGINS));
        env.insert(QStringLiteral("QT_QPA_GENERIC_PLUGINS"), QStringLiteral("ulvoappletprobe"));
        env.insert(QStringLiteral("ULVO_APPLET_PROBE_REPORT"), report);
        env.insert(QStringLiteral("ULVO_APPLET_PROBE_FOLDER"), project + QStringLiteral("/applets"));
        if (walk)
            env.insert(QStringLiteral("ULVO_APPLET_PROBE_WALK"), QStringLiteral("1"));
        if (!shots.isEmpty())
            env.insert(QStringLiteral("ULVO_APPLET_PROBE_SHOTS"), shots);
        QString folder = QString::fromStdString(testenv::binDir());
        if (!programs.isEmpty()) {
            // The host sees only its own programs' folder.
            folder = programs;
            env.remove(QStringLiteral("ULVO_BIN_DIR"));
        }
        host.setProcessEnvironment(env);
        host.setWorkingDirectory(project);
        host.setProcessChannelMode(QProcess::MergedChannels);
        host.start(folder + QStringLiteral("/StationService"), {QStringLiteral("/debug=TreeStudio")});
        ASSERT_TRUE(host.waitForStarted(30000));
    }

    void read()
    {
        host.waitForReadyRead(10);
        output += host.readAll();
    }

    // Waits until `condition` holds or the host ends; false when it did not hold.
    template <class Condition>
    bool whileRunning(Condition condition, std::chrono::seconds limit = std::chrono::seconds(180))
    {
        return testsupport::eventually(
                   [&] {
                       read();
                       return condition() || host.state() != QProcess::Running;
                   },
                   limit) &&
               condition();
    }

    std::string ended()
    {
        return std::string("the host ended (") + (host.exitStatus() == QProcess::CrashExit ? "crashed" : "exited") +
               ", " + std::to_string(host.exitCode()) + "):\n" + output.constData();
    }

    // The texts of the boxes the station had shown when it first showed one (it runs on).
    QString firstBoxes()
    {
        ProbeReport seen;
        EXPECT_TRUE(whileRunning([&] {
            seen = readReport(report);
            return !seen.boxes.isEmpty();
        })) << "no box was shown:\n" << output.constData();
        EXPECT_EQ(host.state(), QProcess::Running) << ended();
        return seen.boxes.join(QLatin1Char('|'));
    }

    // The tool "Probe tool" asks for its end once it has done its work.
    void expectTheToolEnds()
    {
        EXPECT_TRUE(whileRunning([&] { return traceLine("Destroy page", "\"uiDevice: Probe tool\""); }))
            << "the tool ends:\n" << hosttest::traceLogs();
    }

    // The station ends as a service ends, without a fault.
    void stopHost()
    {
        ASSERT_EQ(host.state(), QProcess::Running) << ended();
        host.terminate();
        ASSERT_TRUE(host.waitForFinished(60000));
        output += host.readAll();
        EXPECT_EQ(host.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(host.exitCode(), 0) << output.constData();
    }

    // As root, Qt WebEngine runs only without Chromium's sandbox: the host is started so unless a
    // case says otherwise.
    bool withoutSandbox = true;
    QString m_display;
    QString project;
    QString report;
    QProcess host;
    QByteArray output;
};

TEST_F(AppletsInTheServiceHost, TheStationRunsTheServiceAndAToolOpensItsAppletAndEnds)
{
    addRecords({appletsRecord("Applet", kUserService, "", false), appletsRecord("Probe tool", kUserTool, "/app=Probe", true)});
    // The applet in the project's applet folder: once its objects are there it writes what it
    // saw, then stays open.
    const QString applet = project + QStringLiteral("/applets/Probe/");
    ASSERT_TRUE(writeFile(applet + QStringLiteral("manifest.json"), R"({"name":"Probe"})"));
    ASSERT_TRUE(writeFile(applet + QStringLiteral("index.html"),
                          "<html><body>probe<script>function go(){if(!window.Applet||!window.System)"
                          "{setTimeout(go,50);return;}System.writeFile('opened.txt','opened:'+(typeof Applet.close));}"
                          "go();</script></body></html>"));

    startHost(QString(), false);
    const QString opened = applet + QStringLiteral("opened.txt");
    const bool seen = whileRunning([&] { return QFile::exists(opened); });
    ASSERT_EQ(host.state(), QProcess::Running) << ended();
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

    stopHost();
}

// A device of the station hands work to the service: it opens an applet, opens it again by its
// name in other case and blanks (the same window, which hears the new argument as a command),
// opens a second instance, runs a dialog applet modally to its result and opens an applet of the
// system folder (the programs' assets). The service was not started yet when the device first
// asked: the lookup made it for the answer.
TEST_F(AppletsInTheServiceHost, ADeviceOpensAppletsAndADialogThroughTheService)
{
    // Two user tools the station does not start, for the applet windows' Tools menu.
    addRecords({appletsRecord("Applet", kUserService, "", false), appletsRecord("Журнал", kUserTool, "", false, false),
                appletsRecord("Архив", kUserTool, "", false, false)});
    const QString applets = project + QStringLiteral("/applets/");
    ASSERT_TRUE(writeFile(applets + QStringLiteral("Steps/manifest.json"), R"({"name":"Steps"})"));
    ASSERT_TRUE(writeFile(applets + QStringLiteral("Steps/index.html"),
                          "<html><body>steps<script>function go(){if(!window.Applet||!window.System)"
                          "{setTimeout(go,50);return;}Applet.on('command',function(a){System.writeFile('command.txt',a);});"
                          "System.writeFile('ready.txt','ready:'+Applet.arg);}go();</script></body></html>"));
    ASSERT_TRUE(writeFile(applets + QStringLiteral("Answer/manifest.json"), R"({"name":"Answer"})"));
    ASSERT_TRUE(writeFile(applets + QStringLiteral("Answer/index.html"),
                          "<html><body><h1>Answer</h1><script>function go(){if(!window.Applet||!window.System)"
                          "{setTimeout(go,50);return;}System.writeFile('waiting.txt','waiting');wait();}"
                          "function wait(){System.readFile('go.txt',function(t){if(t)Applet.sendResult('chosen:'+Applet.arg);"
                          "else setTimeout(wait,50);});}go();</script></body></html>"));
    // The page asks for one analog parameter and shows the properties of the one picked.
    ASSERT_TRUE(writeFile(applets + QStringLiteral("Picker/manifest.json"), R"({"name":"Picker"})"));
    ASSERT_TRUE(writeFile(applets + QStringLiteral("Picker/index.html"),
                          "<html><body>picker<script>function go(){if(!window.Applet||!window.System)"
                          "{setTimeout(go,50);return;}Applet.ManagerParameter('ANALOG',function(ids){"
                          "System.writeFile('picked.txt',ids.join(','));if(ids.length)Applet.PropertyParameter(ids[0]);});}"
                          "go();</script></body></html>"));
    // The system folder is the programs' own: a copy of them holds the test's system applet.
    const std::filesystem::path programs = std::filesystem::path(testenv::root()) / "programs";
    ASSERT_TRUE(hosttest::mirrorPrograms(testenv::binDir(), programs));
    const QString shelf = QString::fromStdString((programs / "assets/applets/Shelf/").string());
    ASSERT_TRUE(writeFile(shelf + QStringLiteral("manifest.json"), R"({"name":"Shelf"})"));
    ASSERT_TRUE(writeFile(shelf + QStringLiteral("index.html"),
                          "<html><body>shelf<script>function go(){if(!window.Applet||!window.System)"
                          "{setTimeout(go,50);return;}System.writeFile('seen.txt','shelf:'+Applet.arg+':'+"
                          "(typeof System.writeFile));}go();</script></body></html>"));

    // What the user sees, pictured by the probe.
    const QString shots = QString::fromStdString(testenv::root()) + QStringLiteral("/shots");
    ASSERT_TRUE(QDir().mkpath(shots));
    startHost(QString::fromStdString(programs.string()), true, shots);
    ProbeReport seen;
    whileRunning([&] {
        seen = readReport(report);
        return seen.ended;
    });
    ASSERT_EQ(host.state(), QProcess::Running) << ended();
    ASSERT_TRUE(seen.ended) << "the probe never ended:\n" << readFile(report).constData() << output.constData();
    const QMap<QString, QPair<QString, QString>> expected{
        {QStringLiteral("open"), {QStringLiteral("ok"), QStringLiteral("first")}},
        {QStringLiteral("listening"), {QStringLiteral("ok"), QStringLiteral("ready:first")}},
        {QStringLiteral("reuse"), {QStringLiteral("ok"), QStringLiteral("same window")}},
        {QStringLiteral("command"), {QStringLiteral("ok"), QStringLiteral("second")}},
        {QStringLiteral("new-instance"), {QStringLiteral("ok"), QStringLiteral("another third")}},
        {QStringLiteral("dialog"), {QStringLiteral("ok"), QStringLiteral("chosen:question")}},
        {QStringLiteral("system"), {QStringLiteral("ok"), QStringLiteral("from the probe")}},
        {QStringLiteral("picker-page"), {QStringLiteral("ok"), QStringLiteral("opened")}},
    };
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const auto step = seen.steps.value(it.key());
        EXPECT_EQ(step.first.toStdString(), it.value().first.toStdString()) << qPrintable(it.key()) << ": " << qPrintable(step.second);
        EXPECT_EQ(step.second.toStdString(), it.value().second.toStdString()) << qPrintable(it.key());
    }
    // The Tools menu of the real station: its user tools in name order.
    const auto tools = seen.steps.value(QStringLiteral("tools-menu"));
    EXPECT_EQ(tools.first.toStdString(), "ok") << qPrintable(tools.second);
    const QStringList listed = tools.second.split(QLatin1Char('|'));
    EXPECT_LT(listed.indexOf(QStringLiteral("Архив")), listed.indexOf(QStringLiteral("Журнал"))) << qPrintable(tools.second);
    EXPECT_FALSE(listed.contains(QStringLiteral("Applet"))) << "the host itself is left out";
    // The picker from the page: one parameter picked, its gid given to the page, its property
    // dialog shown.
    const auto picker = seen.steps.value(QStringLiteral("picker"));
    EXPECT_EQ(picker.first.toStdString(), "ok") << qPrintable(picker.second);
    const auto picked = seen.steps.value(QStringLiteral("picked"));
    EXPECT_EQ(picked.first.toStdString(), "ok") << qPrintable(picked.second);
    EXPECT_EQ(picked.second.split(QLatin1Char(',')).size(), 1) << qPrintable(picked.second);
    const auto property = seen.steps.value(QStringLiteral("property"));
    EXPECT_EQ(property.first.toStdString(), "ok") << qPrintable(property.second);
    EXPECT_EQ(property.second.toStdString(),
              (picker.second + QStringLiteral(" (picked ") + picker.second + QLatin1Char(')')).toStdString());
    // The about box from the Help menu: the applet's name as the manifest gives it.
    EXPECT_EQ(seen.steps.value(QStringLiteral("about-box")).first.toStdString(), "ok");
    ASSERT_EQ(seen.boxes.size(), 1) << qPrintable(seen.boxes.join(QLatin1Char('|')));
    EXPECT_TRUE(seen.boxes.first().startsWith(QStringLiteral("Steps "))) << qPrintable(seen.boxes.first());
    EXPECT_FALSE(seen.boxes.first().contains(QLatin1Char('<'))) << "plain text, never tags";
    // The pictures: the window with its menus and status bar, its Tools menu open, the about box,
    // the dialog applet in its dialog. Each holds something drawn, not a blank.
    for (const char* name : {"window", "tools-menu", "box-1", "dialog"}) {
        const QImage shot(shots + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
        ASSERT_FALSE(shot.isNull()) << name;
        QSet<QRgb> colours;
        for (int y = 0; y < shot.height(); y += 4)
            for (int x = 0; x < shot.width(); x += 4)
                colours.insert(shot.pixel(x, y));
        EXPECT_GT(colours.size(), 3) << name << " looks blank";
    }
    const QString shelfSeen = shelf + QStringLiteral("seen.txt");
    EXPECT_TRUE(whileRunning([&] { return QFile::exists(shelfSeen); }, std::chrono::seconds(60)))
        << "the system applet's page never ran";
    EXPECT_EQ(readFile(shelfSeen), QByteArray("shelf:from the probe:function"));
    EXPECT_NE(hosttest::traceLogs().find("<Applets>..."), std::string::npos) << "made by its library's name";
    stopHost();
}

// A tool of the applet host in a station without the "Applet" service tells the user so and ends.
TEST_F(AppletsInTheServiceHost, AToolWithoutTheServiceReportsIt)
{
    addRecords({appletsRecord("Probe tool", kUserTool, "/app=Probe", true)});
    startHost(QString(), false);
    EXPECT_EQ(firstBoxes().toStdString(), "Отсутствует сервис Applet!");
    expectTheToolEnds();
    stopHost();
}

// Run as root with Chromium's sandbox on, Qt WebEngine would end the station's service at the
// first applet page: the service opens nothing, says why, and the station runs on.
TEST_F(AppletsInTheServiceHost, AsRootWithChromiumsSandboxOnTheStationRunsOnAndIsToldWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets Chromium's refusal";
    addRecords({appletsRecord("Applet", kUserService, "", false), appletsRecord("Probe tool", kUserTool, "/app=Probe", true)});
    ASSERT_TRUE(writeFile(project + QStringLiteral("/applets/Probe/manifest.json"), R"({"name":"Probe"})"));
    ASSERT_TRUE(writeFile(project + QStringLiteral("/applets/Probe/index.html"), "<html><body>probe</body></html>"));
    withoutSandbox = false;
    startHost(QString(), false);
    const QString boxes = firstBoxes();
    EXPECT_TRUE(boxes.startsWith(QStringLiteral("Апплеты не открываются"))) << boxes.toStdString();
    expectTheToolEnds();
    stopHost();
}

// Beside two records of the service, a tool tells the user that it serves only one.
TEST_F(AppletsInTheServiceHost, AToolBesideTwoServicesReportsThem)
{
    addRecords({appletsRecord("Applet", kUserService, "", false), appletsRecord("Applet 2", kUserService, "", false),
                appletsRecord("Probe tool", kUserTool, "/app=Probe", true)});
    startHost(QString(), false);
    ProbeReport seen;
    EXPECT_TRUE(whileRunning([&] {
        seen = readReport(report);
        return seen.boxes.contains(QStringLiteral("Работа с множеством экземпляров сервиса Applet не поддерживается!"));
    })) << "boxes: " << qPrintable(seen.boxes.join(QLatin1Char('|'))) << "\n" << output.constData();
    ASSERT_EQ(host.state(), QProcess::Running) << ended();
    EXPECT_TRUE(whileRunning([&] { return traceLine("Destroy page", "\"uiDevice: Probe tool\""); }))
        << "the tool ends:\n" << hosttest::traceLogs();
    stopHost();
}

} // namespace
