// The applet host device Applets.so as other devices meet it, under an X server of the test's
// own: made by name through the device runtime under an owner whose record is the "Applet"
// service, reached through IDeviceApplet (opening, reuse by name, new instances, commands, a
// modal dialog ended by the applet's result), user tools that open their applet and end, the
// reports when there is no service or more than one, and an applet's parameters sent to a running
// oscilloscope.
#include "applets/ideviceapplet.h"
#include "core/plugin/comdevice.h"
#include "core/plugin/contextjump.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/mfc/codepage.h"
#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"
#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "tests/support/testenv.h"
#include "tests/support/webengineapp.h"
#include "web/tests/webtesting.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::int32_t kUserTool = 1;
constexpr std::int32_t kUserService = 2;
// The owners' device numbers (the session's station has devices of its own below).
constexpr std::uint16_t kFirstOwner = 101;

QApplication* application() { return testsupport::webEngineApplication("applets_device_tests"); }

// The pages are Chromium's: on a loaded machine its first page of a run can take minutes.
bool serveUntil(const std::function<bool()>& done, int limitMs = 180000) { return testsupport::serveEventsUntil(done, limitMs); }

// A running oscilloscope: it serves the oscilloscope's interface and keeps the jumps it is sent.
class TestScope final : public OscillographInterface {
public:
    int AddRef() override { return ++refs; }
    int Release() override { return --refs; }
    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out) override
    {
        *out = nullptr;
        if (iid.number != IID_OscillographNumber && iid.number != IID_IUlvoUnknownNumber)
            return 0;
        *out = this;
        AddRef();
        return 1;
    }
    int jump(const ContextJump& request) override
    {
        jumps.push_back(request);
        return 1;
    }
    CDescribeOfIUDevice record{};
    std::atomic<int> refs{1};
    std::vector<ContextJump> jumps;
};

// The running devices of the test, found by interface as the device supervisor finds the
// station's: each owner's inner device, when the selector takes its record, and the oscilloscopes.
class Directory : public IExternCreatorDevice {
public:
    Directory() { UlvoRegisterCreatorDevice(this); }
    ~Directory() { UlvoRegisterCreatorDevice(nullptr); }
    std::vector<CoreComDevice*> owners;
    std::vector<TestScope*> scopes;

    int QueryInterface(const ULVOIID& iid, IUlvoUnknown** out, unsigned* count, ISelectorDevice* selector) override
    {
        if (!out || !count)
            return 0;
        unsigned filled = 0;
        for (CoreComDevice* owner : owners) {
            IIUDevice* inner = owner->GetInner();
            if (!inner || filled >= *count)
                continue;
            int goOn = 1;
            if (selector && !selector->IsSelect(&owner->Describe(), &goOn))
                continue;
            IUlvoUnknown* answer = nullptr;
            if (inner->QueryInterface(iid, &answer) && answer)
                out[filled++] = answer;
        }
        for (TestScope* scope : scopes) {
            int goOn = 1;
            if (iid.number != IID_OscillographNumber || filled >= *count ||
                (selector && !selector->IsSelect(&scope->record, &goOn)))
                continue;
            scope->AddRef();
            out[filled++] = scope;
        }
        *count = filled;
        return filled != 0;
    }
};

// An owner as the device supervisor is one: a device that asks to end is closed and released by
// the test afterwards (the supervisor does it on its own thread; released on the GUI thread at
// once, an open GUI device would be awaited on a terminator thread that the GUI thread starves).
class TestOwner : public CoreComDevice {
public:
    void NtfOwner_WantClose() override { ++wantClose; }
    int wantClose = 0;
};

class AppletsDeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!application())
            GTEST_SKIP() << "no X server could be started for WebEngine";
        // Again for every test: the test main restores the environment after each, and WebEngine
        // reads this when its first page is made, in whichever test that is.
        if (::geteuid() == 0)
            qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
        root = webtesting::freshFolder(QStringLiteral("appletsdevice"));
        const std::string line = "applets_device_tests /pathinstance=" + root.toStdString() +
                                 " /project=Plant /solution=Works";
        win::setCommandLine(line.c_str());
        runtime::resetProjectEnvironment();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        win::clearMessageBoxRecord();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
        UlvoRegister("Applets");

        projectFolder = QString::fromLocal8Bit(project::GetPath()).replace('\\', '/');
        ASSERT_FALSE(projectFolder.isEmpty());
        const QString applets = projectFolder + "/applets/";
        webtesting::writeFile(applets + "Probe/manifest.json", R"({"name":"Probe","icon":"icon.png"})");
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(Qt::red);
        ASSERT_TRUE(icon.save(applets + "Probe/icon.png"));
        webtesting::writeFile(applets + "Probe/index.html",
                              "<html><body>probe<script>function go(){if(!window.Applet){setTimeout(go,50);return;}"
                              "Applet.on('command',function(a){System.writeFile('command.txt',a);});}go();"
                              "</script></body></html>");
        webtesting::writeFile(applets + "Opener/manifest.json", R"({"name":"Opener"})");
        webtesting::writeFile(applets + "Opener/index.html",
                              "<html><body>opener<script>function go(){if(!window.Applet){setTimeout(go,50);return;}"
                              "Applet.executeApplet('Probe','from the page',false);"
                              "Applet.Oscillograph('1.1,1.1,,9.9','Цех',60);}go();</script></body></html>");
        webtesting::writeFile(applets + "Closer/manifest.json", R"({"name":"Closer"})");
        webtesting::writeFile(applets + "Closer/index.html",
                              "<html><body>closer<script>function go(){if(!window.Applet){setTimeout(go,50);return;}"
                              "Applet.close();}go();</script></body></html>");
        webtesting::writeFile(applets + "Dialog/manifest.json", R"({"name":"Dialog"})");
        webtesting::writeFile(applets + "Dialog/index.html",
                              "<html><body>dialog<script>function go(){if(!window.Applet){setTimeout(go,50);return;}"
                              "Applet.sendResult('chosen:'+Applet.arg);}go();</script></body></html>");
    }
    void TearDown() override
    {
        for (auto it = owners.rbegin(); it != owners.rend(); ++it)
            closeOwner(**it);
        owners.clear();
        directory.owners.clear();
        directory.scopes.clear();
        serveUntil([] { return false; }, 200);
        session.reset();
        win::setMessageBoxSink({});
        win::setCommandLine("applets_device_tests");
        runtime::resetProjectEnvironment();
    }

    TestOwner& addOwner(std::int32_t type, const char* name, const char* options = "")
    {
        auto owner = std::make_unique<TestOwner>();
        CDescribeOfIUDevice& r = owner->Describe();
        std::strncpy(r.name, name, sizeof r.name - 1);
        std::strncpy(r.nameDevice, "Applets", sizeof r.nameDevice - 1);
        std::strncpy(r.localOptions, options, sizeof r.localOptions - 1);
        r.type = static_cast<ETypeIUDevice>(type);
        r.gid = CGID_IUDevice(1, static_cast<WORD>(kFirstOwner + owners.size()));
        owners.push_back(std::move(owner));
        directory.owners.push_back(owners.back().get());
        return *owners.back();
    }
    static void closeOwner(CoreComDevice& owner)
    {
        if (IIUDevice* inner = owner.GetInner()) {
            inner->CloseDevice();
            // A closing device asks its owner to let it go, and the owner's release frees it (on
            // the event loop served here): once the owner no longer holds it, it is not asked again.
            serveUntil([&] {
                IIUDevice* held = owner.GetInner();
                return held != inner || !held->DeviceIsOpen();
            }, 30000);
        }
    }
    IDeviceApplet* serviceOf(CoreComDevice& owner)
    {
        if (!owner.GetInner() && !owner.OpenInner("Applets"))
            return nullptr;
        IUlvoUnknown* face = nullptr;
        if (!owner.GetInner()->QueryInterface(ULVOIID{IDeviceApplet::kId}, &face) || !face)
            return nullptr;
        face->Release(); // the owner holds the device
        return static_cast<IDeviceApplet*>(face);
    }
    bool boxShown(const QString& text)
    {
        for (const win::MessageBoxRecord& box : win::messageBoxRecord())
            if (box.request.text.contains(text))
                return true;
        return false;
    }

    QString root;
    QString projectFolder;
    std::optional<realserver::Session> session;
    Directory directory;
    std::vector<std::unique_ptr<TestOwner>> owners;
};

TEST_F(AppletsDeviceTest, TheServiceOpensReusesAndMultipliesWindowsByName)
{
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    IApplet* first = service->executeApplet("Probe", "one", false);
    ASSERT_NE(first, nullptr);
    QPointer<QWidget> window = qobject_cast<QWidget*>(first->parent());
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->windowTitle().endsWith("Works. Plant. Probe")) << window->windowTitle().toStdString();
    EXPECT_EQ(first->property("arg").toString(), "one");
    // The service installed the host's translation.
    QAction* fullScreen = window->findChild<QAction*>(QStringLiteral("actionToggleFullscreen"));
    ASSERT_NE(fullScreen, nullptr);
    EXPECT_EQ(fullScreen->text(), QStringLiteral("Переключить в полноэкранный режим"));

    ASSERT_TRUE(serveUntil([&] { return !first->property("manifest").toJsonObject().isEmpty(); }));
    // The page must be listening before the command comes.
    serveUntil([] { return false; }, 1500);
    IApplet* again = service->executeApplet("  probe ", "two", false);
    EXPECT_EQ(again, first) << "names match ignoring case and surrounding blanks";
    EXPECT_EQ(first->property("arg").toString(), "two");
    const QString command = projectFolder + "/applets/Probe/command.txt";
    ASSERT_TRUE(serveUntil([&] { return QFileInfo::exists(command); })) << "the page heard no command";
    EXPECT_EQ(webtesting::readFile(command), "two");

    IApplet* second = service->executeApplet("Probe", "three", true);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first) << "a new instance was asked for";
    delete window.data();
    ASSERT_TRUE(serveUntil([&] { return window.isNull(); }));
}

TEST_F(AppletsDeviceTest, AnAppletOpensAnotherThroughTheServiceAndFindsNoOscilloscope)
{
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    ASSERT_NE(service->executeApplet("Opener", QString(), false), nullptr);
    QObject* probe = nullptr;
    ASSERT_TRUE(serveUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().endsWith(". Probe"))
                for (QObject* child : w->children())
                    if (child->inherits("IApplet"))
                        probe = child;
        return probe != nullptr;
    }));
    EXPECT_EQ(probe->property("arg").toString(), "from the page");
    EXPECT_TRUE(serveUntil([&] { return boxShown(QStringLiteral("Не возможно запустить <Oscillograph>!")); }));
}

TEST_F(AppletsDeviceTest, ADialogAppletEndsWithItsResult)
{
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(service->executeDialog("Dialog", "abc", nullptr), "chosen:abc");
    // An applet that closes itself ends its dialog with no result.
    EXPECT_EQ(service->executeDialog("Closer", "abc", nullptr), "");
}

TEST_F(AppletsDeviceTest, AToolOpensItsAppletThroughTheServiceAndEnds)
{
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    service->executeApplet("Dialog", "warm-up", false); // the service is open and serving
    TestOwner& tool = addOwner(kUserTool, "Tool", "/app=Probe");
    ASSERT_TRUE(tool.OpenInner("Applets"));
    // The tool's applet is the service's window of "Probe".
    ASSERT_TRUE(serveUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().endsWith(". Probe"))
                return true;
        return false;
    }));
    EXPECT_TRUE(serveUntil([&] { return tool.wantClose > 0; })) << "the tool asks to end";
}

TEST_F(AppletsDeviceTest, AToolWithAnAddressOpensAPlainWebView)
{
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    service->executeApplet("Dialog", "warm-up", false);
    TestOwner& tool = addOwner(kUserTool, "Tool", "/app=HTTP://127.0.0.1:9/page");
    ASSERT_TRUE(tool.OpenInner("Applets"));
    EXPECT_TRUE(serveUntil([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowTitle().endsWith(". WebView"))
                return true;
        return false;
    })) << "the address matches without regard to case";
    EXPECT_TRUE(serveUntil([&] { return tool.wantClose > 0; }));
}

// As root, Chromium's sandbox would end the process at the first page: the service refuses to
// open windows and says why, and the station (here the test) goes on.
TEST_F(AppletsDeviceTest, AsRootWithChromiumsSandboxOnTheServiceOpensNothingAndSaysWhy)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root meets Chromium's refusal";
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    ASSERT_FALSE(QCoreApplication::arguments().contains(QStringLiteral("--no-sandbox")));
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    for (const QByteArray& sandbox : {QByteArray("--disable-gpu"), QByteArray("--disable-gpu --no-sandboxes")}) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", sandbox);
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        win::clearMessageBoxRecord();
        EXPECT_EQ(service->executeApplet("Probe", "", false), nullptr) << sandbox.constData();
        EXPECT_TRUE(service->executeDialog("Dialog", "x", nullptr).isEmpty());
        EXPECT_TRUE(boxShown(QStringLiteral("Апплеты не открываются"))) << sandbox.constData();
        for (QWidget* w : QApplication::topLevelWidgets())
            EXPECT_FALSE(w->isVisible() && w->windowTitle().endsWith("Probe")) << "no window opened";
    }
    // Without the sandbox (either way of saying so) the windows open.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    win::clearMessageBoxRecord();
    EXPECT_NE(service->executeApplet("Probe", "", false), nullptr);
    EXPECT_FALSE(boxShown(QStringLiteral("Апплеты не открываются")));
    qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
}

TEST_F(AppletsDeviceTest, AToolWithoutAnAppletEndsSilently)
{
    TestOwner& tool = addOwner(kUserTool, "Tool", "");
    ASSERT_TRUE(tool.OpenInner("Applets"));
    EXPECT_TRUE(serveUntil([&] { return tool.wantClose > 0; }));
    EXPECT_TRUE(win::messageBoxRecord().empty());
}

TEST_F(AppletsDeviceTest, AToolWithoutAServiceReportsIt)
{
    TestOwner& tool = addOwner(kUserTool, "Tool", "/app=Probe");
    ASSERT_TRUE(tool.OpenInner("Applets"));
    EXPECT_TRUE(serveUntil([&] { return boxShown(QStringLiteral("Отсутствует сервис Applet!")); }));
    EXPECT_TRUE(serveUntil([&] { return tool.wantClose > 0; })) << "the tool ends all the same";
}

TEST_F(AppletsDeviceTest, AToolBesideTwoServicesReportsThem)
{
    ASSERT_NE(serviceOf(addOwner(kUserService, "Applet")), nullptr);
    ASSERT_NE(serviceOf(addOwner(kUserService, "Applet2")), nullptr);
    TestOwner& another = addOwner(kUserTool, "Tool2", "/app=Probe");
    ASSERT_TRUE(another.OpenInner("Applets"));
    EXPECT_TRUE(serveUntil([&] {
        return boxShown(QStringLiteral("Работа с множеством экземпляров сервиса Applet не поддерживается!"));
    }));
    EXPECT_TRUE(serveUntil([&] { return another.wantClose > 0; }));
}

// The page sends parameters to the oscilloscope: each once, in the page's order, unknown and
// empty items left out, with the page's path and the last hour up to now.
TEST_F(AppletsDeviceTest, AnAppletSendsItsParametersToTheOscilloscope)
{
    for (const auto& [number, name] : {std::pair{1, "Температура"}, std::pair{2, "Давление"}}) {
        auto* r = static_cast<CDescribeOfParameter*>(CDescribe::CreateDescribe(IDI_EDescribeOfParameter));
        r->gid = CGID_Par(1, number);
        r->type = CDescribeOfParameter::TypeAnalog;
        r->SetName(cp1251::fromUtf8(name).c_str());
        CDescribe* added = session->add(CGID_List::GetGID_ListOfParameter(), r);
        CDescribe* d = r;
        CDescribe::ReleaseDescribe(d);
        ASSERT_NE(added, nullptr) << name;
    }
    TestScope scope;
    directory.scopes.push_back(&scope);
    IDeviceApplet* service = serviceOf(addOwner(kUserService, "Applet"));
    ASSERT_NE(service, nullptr);
    webtesting::writeFile(projectFolder + "/applets/Scope/manifest.json", R"({"name":"Scope"})");
    webtesting::writeFile(projectFolder + "/applets/Scope/index.html",
                          "<html><body>scope<script>function go(){if(!window.Applet){setTimeout(go,50);return;}"
                          "Applet.Oscillograph('1.2, 1.1,1.2,,9.9,1.1','Цех',60);}go();</script></body></html>");
    const LONGLONG before = CTimeUlvo::GetServerTime();
    ASSERT_NE(service->executeApplet("Scope", QString(), false), nullptr);
    ASSERT_TRUE(serveUntil([&] { return !scope.jumps.empty(); })) << "the oscilloscope was sent nothing";
    const LONGLONG after = CTimeUlvo::GetServerTime();
    directory.scopes.clear();
    ASSERT_EQ(scope.jumps.size(), 1u);
    const ContextJump& jump = scope.jumps.front();
    ASSERT_EQ(jump.parameters.size(), 2);
    EXPECT_EQ(jump.parameters.at(0).gid(), GID_Par(QStringLiteral("1.2")));
    EXPECT_EQ(jump.parameters.at(1).gid(), GID_Par(QStringLiteral("1.1")));
    EXPECT_EQ(cp1251::toUtf8(jump.text.GetString()), "Цех");
    EXPECT_GE(jump.range.m_End.m_Ticks, before);
    EXPECT_LE(jump.range.m_End.m_Ticks, after);
    EXPECT_EQ(jump.range.m_End.m_Ticks - jump.range.m_Begin.m_Ticks, 60 * CTimeUlvoBase::Min);
    EXPECT_FALSE(boxShown(QStringLiteral("Oscillograph")));
}

} // namespace
