// The device "HttpGate" as the component runtime opens it over the real data server: the
// first start copies the application's "web.json", handlers and plug-ins are made or reported,
// a missing configuration or a taken port leaves the device open and says why, and the device
// options move the web folders.
#include "core/plugin/tests/devicetesting.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/win/cmdline.h"
#include "runtime/environment/projectenv.h"
#include "web/tests/webtesting.h"

#include <QTcpServer>

#include <optional>

using namespace devicetesting;

namespace {

constexpr const char* kName = "HttpGate";

struct HttpGateDeviceTest : ::testing::Test {
    void SetUp() override
    {
        devicetesting::application();
        UlvoRegister(kName);
        pagerecorder::clear();
        root = webtesting::freshFolder(QStringLiteral("device"));
        app = root + QStringLiteral("/app/");
        prj = root + QStringLiteral("/project/web/");
        QDir().mkpath(app);
        webtesting::writeFile(root + QStringLiteral("/project/.ulvoproj"), QByteArray()); // a project folder's file
        win::setCommandLine(("program /pathinstance=" + root.toStdString() + "/project").c_str());
        // The station's data server on the project's store, as the device finds it in a station.
        server.emplace((root + QStringLiteral("/project")).toStdString());
        ASSERT_TRUE(server->ok()) << server->reason();
        liveBefore = realserver::Session::liveComponents();
        port = webtesting::freePort();
        webtesting::writeFile(app + "www/index.html", "device index");
    }
    void TearDown() override
    {
        server.reset();
        runtime::resetProjectEnvironment();
    }

    // Opens the device with these options and waits until it has opened.
    void open(const QString& options)
    {
        const QByteArray text = options.toUtf8();
        std::strncpy(owner.Describe().globalOptions, text.constData(), sizeof owner.Describe().globalOptions - 1);
        ASSERT_EQ(owner.OpenInner(kName), 1);
        ASSERT_TRUE(pumpUntil([&] { return owner.initialized > 0 && pagerecorder::anyLineContains("path:"); }));
        ASSERT_TRUE(pumpUntil([&] {
            return pagerecorder::anyLineContains("HttpListener") || pagerecorder::anyLineContains("config file not exist") ||
                   pagerecorder::anyLineContains("parse error") ||
                   !pagerecorder::pageHistories().filter(QStringLiteral("HttpListener")).isEmpty();
        }));
    }
    void close()
    {
        EXPECT_EQ(owner.CloseInner(), 1);
        // The device object ends with its thread; then the owner lets the component go.
        EXPECT_TRUE(pumpUntil([&] { return owner.GetInner() && owner.GetInner()->DeviceIsOpen() == 0; }));
        owner.ReleaseInnerDevice();
        EXPECT_FALSE(webtesting::RawClient(port).connected()) << "the listener is gone with the device";
        EXPECT_TRUE(pumpUntil([&] { return realserver::Session::liveComponents() == liveBefore; }))
            << "the device gave back every component of the data server: " << realserver::Session::liveComponents();
    }
    QString standardOptions() const { return QStringLiteral("/root=%1 /path=%2").arg(app.chopped(1), prj.chopped(1)); }

    std::optional<realserver::Session> server;
    long liveBefore = 0;
    CountingOwner owner;
    QString root;
    QString app;
    QString prj;
    int port = 0;
};

bool traced(const QString& text) { return pagerecorder::anyLineContains(text); }

} // namespace

TEST_F(HttpGateDeviceTest, FirstStartCopiesTheConfigurationMakesHandlersAndLoadsPlugins)
{
    const QByteArray config = webtesting::webJson(
        port,
        R"([{"controller":"NoSuchController"},{"controller":"TestThing","enable":false},
            {"controller":"CORSController","origin":"http://a.example"},{"controller":"PluginEchoController"},
            "not an object", {"controller":"StaticFileController","route":"files","path":"www/sub"}])",
        ",\"plugins\":[\" TestWebPlugin \",\"NotAWebPlugin\",\"Missing\"]");
    webtesting::writeFile(app + "web.json", config);
    webtesting::writeFile(app + "www/sub/a.txt", "in sub");
    const QString plugins = QString::fromLocal8Bit(qgetenv("ULVO_WEB_TEST_PLUGINS"));
    QDir().mkpath(prj + "plugins");
    QDir().mkpath(app + "plugins");
    ASSERT_TRUE(QFile::copy(plugins + "/TestWebPlugin.so", prj + "plugins/TestWebPlugin.so"));
    ASSERT_TRUE(QFile::copy(plugins + "/NotAWebPlugin.so", app + "plugins/NotAWebPlugin.so"));
    open(standardOptions());
    EXPECT_EQ(webtesting::readFile(prj + "web.json"), config) << "the application's copy becomes the project's";
    EXPECT_TRUE(traced(QStringLiteral("loaded plugin:'%1plugins/TestWebPlugin.so'").arg(prj)));
    EXPECT_TRUE(traced(QStringLiteral("plugin error load: 'NotAWebPlugin'")));
    EXPECT_TRUE(traced(QStringLiteral("not found plugin:'Missing'")));
    EXPECT_TRUE(traced(QStringLiteral("controller not found 'NoSuchController'")));
    EXPECT_TRUE(traced(QStringLiteral("controller not found ''"))) << "an entry that is not an object";
    EXPECT_FALSE(traced(QStringLiteral("TestThing")));
    EXPECT_TRUE(traced(QStringLiteral("created controller 'CORSController'")));
    EXPECT_TRUE(traced(QStringLiteral("created controller 'PluginEchoController'")));
    EXPECT_EQ(webtesting::request(port, "GET", "/pluginecho/hello").body, "hello from plug-in");
    EXPECT_EQ(webtesting::request(port, "GET", "/").body, "device index");
    EXPECT_EQ(webtesting::request(port, "GET", "/files/a.txt").body, "in sub");
    EXPECT_EQ(webtesting::request(port, "GET", "/files/../index.html").status, 404);
    const QStringList pages = pagerecorder::pageHistories();
    EXPECT_TRUE(pages.filter(QStringLiteral("cors (CORSController)")).size() == 1) << pages.join('\n').toStdString();
    EXPECT_TRUE(pages.filter(QStringLiteral("HttpListener 127.0.0.1:%1").arg(port)).size() == 1) << pages.join('\n').toStdString();
    const QByteArray help = webtesting::request(port, "GET", "/setting/help").body;
    const int cors = help.indexOf("CORSController");
    const int plugin = help.indexOf("PluginEchoController");
    const int setting = help.indexOf("SettingController");
    const int files = help.lastIndexOf("StaticFileController");
    EXPECT_TRUE(cors >= 0 && cors < plugin && plugin < setting && setting < files) << help.toStdString();
    close();
}

TEST_F(HttpGateDeviceTest, WithoutAnyConfigurationTheDeviceOpensAndServesNothing)
{
    open(standardOptions());
    EXPECT_TRUE(traced(QStringLiteral("config file not exist! [%1web.json]").arg(prj)));
    EXPECT_GT(owner.initialized.load(), 0);
    EXPECT_FALSE(webtesting::RawClient(port).connected());
    close();
}

TEST_F(HttpGateDeviceTest, ATakenPortIsReportedAndNothingStarts)
{
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress::Any, quint16(port)));
    webtesting::writeFile(app + "web.json", webtesting::webJson(port, R"([{"controller":"AuthenticationController"}])"));
    open(standardOptions());
    EXPECT_TRUE(traced(QStringLiteral("HttpListener: Cannot bind on port %1:").arg(port)));
    EXPECT_GT(owner.initialized.load(), 0);
    EXPECT_FALSE(QFile::exists(prj + "accounts.json")) << "no controller was started";
    holder.close();
    close();
}

TEST_F(HttpGateDeviceTest, FolderOptionsAreMadeAbsoluteAndClean)
{
    open(QStringLiteral("/root=webfolder/x/../app"));
    EXPECT_TRUE(traced(QStringLiteral("root:, %1/webfolder/app/").arg(QCoreApplication::applicationDirPath())));
    EXPECT_TRUE(traced(QStringLiteral("path:, %1/project/web/").arg(root)));
    close();
}

TEST_F(HttpGateDeviceTest, ARelativePathIsBelowTheProjectOrWithoutOneBelowThePrograms)
{
    open(QStringLiteral("/path=pages/x/../web"));
    EXPECT_TRUE(traced(QStringLiteral("path:, %1/project/pages/web/").arg(root)));
    close();

    pagerecorder::clear();
    runtime::resetProjectEnvironment();
    win::setCommandLine("program");
    open(QStringLiteral("/path=pages"));
    EXPECT_TRUE(traced(QStringLiteral("path:, %1/pages/").arg(QCoreApplication::applicationDirPath())));
    EXPECT_FALSE(traced(QStringLiteral("NULL"))) << "no folder named after the unset value";
    close();
}
