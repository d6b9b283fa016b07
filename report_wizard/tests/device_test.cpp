// ReportComposer.so loaded as the device runtime loads it, by component name through CreateObject,
// over the real data server (a record store of the test's own): the names it accepts, one face for the report and the jump
// interfaces, the window it shows, requests from another thread made while it opens, each carried
// out once, and the host closing it.
#include "core/plugin/applicationconfig.h"
#include "core/plugin/projectconfig.h"
#include "core/types/projectenv.h"
#include "core/plugin/reportcomposerinterface.h"
#include "core/plugin/tests/devicetesting.h"
#include "dataserver/store/tests/realserver.h"
#include "runtime/devruntime.h"
#include "platform/win/library.h"
#include "tests/support/pump.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QMainWindow>
#include <QPointer>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTreeView>

#include <libconfig.h++>

#include <optional>
#include <thread>

namespace {

using CreateObjectFunction = int (*)(const CString&, const ULVOIID&, IUlvoUnknown*, IUlvoUnknown**);

// Made on the first call and never deleted; the tests share it, since Qt allows one application
// object per process.
QApplication* app()
{
    // QApplication keeps references to argc and argv, so they must live as long as it does; plain
    // locals would dangle once this call returns.
    static int argc = 1;
    static char name[] = "reportcomposer-device-test";
    static char* argv[] = {name, nullptr};
    static QApplication* instance = new QApplication(argc, argv);
    return instance;
}

// Finds the window by its class name, so the class's header is not needed here. Gives null before
// the window opens and after it is deleted, so callers can poll it.
QMainWindow* wizardWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qstrcmp(w->metaObject()->className(), "report::MainWindow") == 0)
            return static_cast<QMainWindow*>(w);
    return nullptr;
}

QStringList rootNames(QMainWindow* window)
{
    QStringList names;
    // A null window or a missing tree gives an empty list, which lets the waiting loops call this
    // while the window is still being made.
    auto* tree = window ? window->findChild<QTreeView*>(QStringLiteral("treeView")) : nullptr;
    if (!tree)
        return names;
    for (int r = 0; r < tree->model()->rowCount(); ++r)
        names << tree->model()->index(r, 0).data().toString();
    return names;
}

// The application settings the host publishes, published while the test runs.
struct AppSettings {
    AppSettings()
    {
        libconfig::Setting& common = settings.config().getRoot().add("common", libconfig::Setting::TypeGroup);
        common.add("name", libconfig::Setting::TypeString) = "Ulvo Station";
        setApplicationConfig(&settings);
    }
    // Withdraws the pointer first: the settings member it points to is destroyed right after this
    // body.
    ~AppSettings() { setApplicationConfig(nullptr); }
    ApplicationConfig settings;
};

// An owner that lets its device be activated, as the host does.
struct ActivatingOwner : devicetesting::CountingOwner {
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        ++activations;
        if (result)
            *result = 1;
    }
    std::atomic<int> activations{0};
};

// A project file of the test's own, so that the space's storage lies in the test's folder.
struct Project {
    // The project is stored before its name is published, so whoever asks for it finds a complete
    // file. The folder member exists already, since members are built before the constructor body.
    Project()
    {
        path = dir.filePath(QStringLiteral("plant.tyvproj"));
        ProjectConfig config(path);
        EXPECT_TRUE(config.create());
        config.setName(QStringLiteral("Котельная"));
        EXPECT_TRUE(config.store());
        project::setProjectFileName(path);
    }
    // Clears the global name before the temporary folder goes; members are destroyed after this
    // body.
    ~Project() { project::setProjectFileName(QString()); }
    QTemporaryDir dir;
    QString path;
};

class ReportComposerDevice : public ::testing::Test {
protected:
    // The server session, the settings and the project are in place before the component is
    // loaded, so its code finds them from its first call. An ASSERT that fails here still leads to
    // TearDown, which therefore checks the module for null.
    void SetUp() override
    {
        app();
        if (!runtime::devRuntimeInstalled())
            DevRuntimeInstall();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        appSettings = std::make_unique<AppSettings>();
        project = std::make_unique<Project>();
        UlvoRegister("ReportComposer");
        module = win::loadComponent("ReportComposer");
        ASSERT_NE(module, nullptr) << "ReportComposer.so is built beside Platform.so";
        create = reinterpret_cast<CreateObjectFunction>(GetProcAddress(module, "CreateObject"));
        ASSERT_NE(create, nullptr);
    }
    void TearDown() override
    {
        // Only the wizard's window: the data server's trace viewer has windows of its own.
        delete wizardWindow();
        // Work still queued by the window's closing runs here, while the module's code is loaded;
        // after FreeLibrary it could call into unloaded code.
        testsupport::pumpFor(std::chrono::milliseconds(50));
        if (module)
            FreeLibrary(module);
        // Undone in the reverse order of SetUp, so the data server's session is the last to go.
        project.reset();
        appSettings.reset();
        session.reset();
    }

    std::optional<realserver::Session> session;
    std::unique_ptr<Project> project;
    std::unique_ptr<AppSettings> appSettings;
    HMODULE module = nullptr;
    CreateObjectFunction create = nullptr;
};

} // namespace

TEST_F(ReportComposerDevice, CreateObjectAcceptsItsNameInAnyCaseAndNothingLonger)
{
    // A pointer that is not null on entry, to show that a refused call clears it.
    IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
    EXPECT_EQ(create(CString("ReportComposerX"), ULVOIID{IID_ReportComposerNumber}, nullptr, &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(create(CString("ReportComposer"), ULVOIID{0}, nullptr, nullptr), 0) << "a null out pointer";
    out = nullptr;
    EXPECT_EQ(create(CString("ReportComposer"), ULVOIID{0x2000001}, nullptr, &out), 0) << "not an oscilloscope";
    EXPECT_EQ(out, nullptr);
    for (const char* name : {"ReportComposer", "reportcomposer", "REPORTCOMPOSER"}) {
        SCOPED_TRACE(name);
        IUlvoUnknown* device = nullptr;
        // Interface number 0 is accepted as well; each success hands over a reference, given back
        // by the Release below.
        ASSERT_EQ(create(CString(name), ULVOIID{0}, nullptr, &device), 1);
        ASSERT_NE(device, nullptr);
        device->Release();
    }
}

TEST_F(ReportComposerDevice, BothInterfaceNumbersGiveOneFaceThatCountsThePluginsReferences)
{
    IUlvoUnknown* device = nullptr;
    ASSERT_EQ(create(CString("ReportComposer"), ULVOIID{0}, nullptr, &device), 1);
    IUlvoUnknown* composer = nullptr;
    IUlvoUnknown* jumper = nullptr;
    ASSERT_EQ(device->QueryInterface(ULVOIID{IID_ReportComposerNumber}, &composer), 1);
    ASSERT_EQ(device->QueryInterface(ULVOIID{IID_ContextJumperNumber}, &jumper), 1);
    EXPECT_EQ(composer, jumper);
    EXPECT_EQ(device->QueryInterface(ULVOIID{IID_ReportComposerNumber}, nullptr), 0);
    // One count: references through the face and through the device move it together.
    const int afterFace = composer->AddRef();
    // If the count was n, the face's AddRef made it n+1 and this makes it n+2. The face's Release
    // takes it to n+1, so the next AddRef must give n+2 again; the two releases after it restore
    // n.
    const int afterDevice = device->AddRef();
    EXPECT_EQ(afterDevice, afterFace + 1);
    composer->Release();
    EXPECT_EQ(device->AddRef(), afterDevice) << "the face's release lowered the plug-in's count";
    device->Release();
    device->Release();
    IUlvoUnknown* back = nullptr;
    ASSERT_EQ(composer->QueryInterface(ULVOIID{0}, &back), 1);
    back->Release();
    jumper->Release();
    composer->Release();
    device->Release();
}

TEST_F(ReportComposerDevice, RequestsFromAnotherThreadWhileItOpensAreEachCarriedOutOnce)
{
    ActivatingOwner owner;
    owner.Describe().gid = CGID_IUDevice(1, 12);
    ASSERT_EQ(owner.OpenInner("ReportComposer"), 1);
    IUlvoUnknown* face = nullptr;
    ASSERT_EQ(owner.GetInner()->QueryInterface(ULVOIID{IID_ReportComposerNumber}, &face), 1);
    auto* composer = static_cast<ReportComposerInterface*>(face);
    std::atomic<int> answers{0};
    std::atomic<int> accepted{0};
    std::thread caller([&] {
        report::CContext request;
        request.name = CString("\xCE\xF2\xF7\xB8\xF2 1"); // "Отчёт 1" in Windows-1251
        request.type = report::CContext::TypeValues;
        request.saveAs = report::CContext::SaveAsText;
        // One hour: 36,000,000,000 ticks of 100 ns.
        request.range = CTimeUlvoRange(CTimeUlvo(134180208000000000LL), CTimeUlvo(134180244000000000LL));
        request.period = 0;
        accepted += composer->createReport(request) ? 1 : 0;
        ++answers;
        ContextJump jump;
        jump.text = CString("Jump 2");
        accepted += composer->jump(jump) ? 1 : 0;
        ++answers;
    });
    // This thread keeps its event loop turning while the requests are made and joins only after
    // both answers; joining first would stall whatever the requests hand to the GUI thread.
    ASSERT_TRUE(testsupport::pumpUntil([&] { return answers == 2; }));
    caller.join();
    EXPECT_EQ(accepted, 2);
    EXPECT_EQ(owner.activations, 2);
    // Waits for both roots, then goes on for 200 ms: a request carried out twice would add a third
    // root in that time and fail the exact count below.
    ASSERT_TRUE(testsupport::pumpUntil([] { return rootNames(wizardWindow()).size() >= 2; }));
    testsupport::pumpFor(std::chrono::milliseconds(200));
    const QStringList names = rootNames(wizardWindow());
    EXPECT_EQ(names.size(), 2) << names.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Отчёт 1"))) << names.join(',').toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("Jump 2"))) << names.join(',').toStdString();
    EXPECT_TRUE(wizardWindow()->isMaximized() || wizardWindow()->windowState() & Qt::WindowMaximized);
    face->Release();

    // The user closes the window: it deletes itself and the device asks to be closed.
    QPointer<QMainWindow> guard(wizardWindow());
    // The guard turns null when the window is deleted, so the wait below sees the deletion itself
    // and not just a hidden window.
    guard->close();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return guard.isNull(); }));
    ASSERT_TRUE(testsupport::pumpUntil([&] { return owner.wantClose > 0; }));
    owner.CloseInner();
    testsupport::pumpFor(std::chrono::milliseconds(50));
}

TEST_F(ReportComposerDevice, TheHostClosingTheDeviceClosesTheWindow)
{
    devicetesting::CountingOwner owner;
    // The storage folder checked at the end is named after these two numbers: 1 and 13 give
    // ReportComposer_1.13.storage.
    owner.Describe().gid = CGID_IUDevice(1, 13);
    ASSERT_EQ(owner.OpenInner("ReportComposer"), 1);
    // The null check comes first, since the wait may start before there is a window.
    ASSERT_TRUE(testsupport::pumpUntil([] { return wizardWindow() && wizardWindow()->isVisible(); }));
    QPointer<QMainWindow> guard(wizardWindow());
    owner.CloseInner();
    ASSERT_TRUE(testsupport::pumpUntil([&] { return guard.isNull(); }));
    // The space was saved in the project's folder.
    EXPECT_TRUE(QFileInfo(project->dir.filePath(QStringLiteral("ReportComposer_1.13.storage"))).isDir())
        << QDir(project->dir.path()).entryList().join(QLatin1Char(' ')).toStdString();
}
