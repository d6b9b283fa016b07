// TrendScope.so as the device runtime and other devices meet it, on a project of the real data
// server: made by name (the name's letter case aside) under an owner, its interface table,
// QueryInterface of both of its ids, the space's profile named by the device's GID, the main
// window shown while it is open, and jump from the GUI thread (also before the device is open)
// and from another thread, whose request reaches the GUI thread as a copy.
#include "core/plugin/comdevice.h"
#include "core/plugin/contextjump.h"
#include "dataserver/store/tests/realserver.h"
#include "platform/ui/messagebox.h"
#include "platform/win/cmdline.h"
#include "runtime/components/components.h"
#include "runtime/environment/projectenv.h"
#include "tests/support/serveevents.h"
#include "tests/support/testenv.h"
#include "runtime/environment/projectfile.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFont>
#include <QMainWindow>
#include <QPointer>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <thread>

namespace {

// The library is loaded as the device runtime loads it, never linked: its classes and their
// registrations exist once, inside it. What it shows is read from outside: its top-level window
// ("MainWindow"), its debug lines and the files of its space.
QApplication* application()
{
    static QApplication* app = [] {
        static int argc = 1;
        static char name[] = "trendscope_device_test";
        static char* argv[] = {name, nullptr};
        auto* a = new QApplication(argc, argv);
        QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
        return a;
    }();
    return app;
}

std::atomic<int> g_jumps{0};
QtMessageHandler g_previous = nullptr;

void countJumps(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (text == QLatin1String("Oscillograph::Jump()"))
        ++g_jumps;
    if (g_previous)
        g_previous(type, context, text);
}

QList<QMainWindow*> scopeWindows()
{
    QList<QMainWindow*> list;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* m = qobject_cast<QMainWindow*>(w); m && m->objectName() == QLatin1String("MainWindow") && w->isVisible())
            list.append(m);
    return list;
}

bool serveUntil(const std::function<bool()>& done, int limitMs = 60000) { return testsupport::serveEventsUntil(done, limitMs); }

class TestOwner : public CoreComDevice {
public:
    void NtfOwner_WantClose() override { ++wantClose; }
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        ++activations;
        if (result)
            *result = activateAnswer;
    }
    int wantClose = 0;
    int activations = 0;
    int activateAnswer = 1;
};

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        application();
        g_previous = qInstallMessageHandler(countJumps);
        root.emplace();
        const std::string line = "trendscope_device_test /pathinstance=" + root->path().toStdString() + " /project=Plant /solution=Works";
        win::setCommandLine(line.c_str());
        runtime::resetProjectEnvironment();
        session.emplace();
        ASSERT_TRUE(session->ok()) << session->reason();
        win::setMessageBoxSink([](const win::MessageBoxRequest&) { return IDOK; });
        UlvoRegister("TrendScope");
    }
    void TearDown() override
    {
        for (auto& owner : owners)
            closeOwner(*owner);
        owners.clear();
        serveUntil([] { return false; }, 100);
        session.reset();
        win::setMessageBoxSink({});
        win::setCommandLine("trendscope_device_test");
        runtime::resetProjectEnvironment();
        root.reset();
        qInstallMessageHandler(g_previous);
    }
    TestOwner& addOwner(std::uint16_t number, const char* name)
    {
        auto owner = std::make_unique<TestOwner>();
        CDescribeOfIUDevice& r = owner->Describe();
        std::strncpy(r.name, name, sizeof r.name - 1);
        std::strncpy(r.nameDevice, "TrendScope", sizeof r.nameDevice - 1);
        r.gid = CGID_IUDevice(1, number);
        owners.push_back(std::move(owner));
        return *owners.back();
    }
    static void closeOwner(CoreComDevice& owner)
    {
        if (IIUDevice* inner = owner.GetInner()) {
            inner->CloseDevice();
            serveUntil([&] {
                IIUDevice* held = owner.GetInner();
                return held != inner || !held->DeviceIsOpen();
            }, 30000);
        }
    }

    std::optional<QTemporaryDir> root;
    std::optional<realserver::Session> session;
    std::vector<std::unique_ptr<TestOwner>> owners;
};

TEST_F(DeviceTest, TheDeviceIsMadeByNameInAnyCaseAndOnlyByItsName)
{
    for (const char* name : {"TrendScope", "trendscope", "TRENDSCOPE"}) {
        IUlvoUnknown* out = nullptr;
        EStateCLSID state{};
        ASSERT_NE(UlvoCreateInstance(name, ULVOIID{IID_IUlvoUnknownNumber}, nullptr, &out, &state), 0) << name;
        ASSERT_NE(out, nullptr);
        out->Release();
    }
    ULVOIID ids[10];
    unsigned count = 10;
    EStateCLSID state{};
    ASSERT_NE(UlvoQueryIID("TrendScope", ids, &count, &state), 0);
    std::vector<DWORD> numbers;
    for (unsigned i = 0; i < count; ++i)
        numbers.push_back(ids[i].number);
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), IID_OscillographNumber), numbers.end());
    EXPECT_NE(std::find(numbers.begin(), numbers.end(), IID_ContextJumperNumber), numbers.end());

    // Another class name in the same library makes nothing.
    using Create = int (*)(const CString&, const ULVOIID&, IUlvoUnknown*, IUlvoUnknown**);
    const QString lib = QString::fromLocal8Bit(qgetenv("ULVO_BIN_DIR")) + QStringLiteral("/TrendScope.so");
    void* handle = ::dlopen(lib.toLocal8Bit().constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << ::dlerror();
    auto create = reinterpret_cast<Create>(::dlsym(handle, "CreateObject"));
    ASSERT_NE(create, nullptr);
    IUlvoUnknown* other = reinterpret_cast<IUlvoUnknown*>(1);
    EXPECT_EQ(create(CString("Oscilloscope"), ULVOIID{IID_IUlvoUnknownNumber}, nullptr, &other), 0);
    EXPECT_EQ(other, nullptr);
    ::dlclose(handle);
}

TEST_F(DeviceTest, BothIdsGiveTheJumpFaceAndOtherIdsNothing)
{
    TestOwner& owner = addOwner(201, "Scope");
    ASSERT_NE(owner.Create("TrendScope"), 0);
    IIUDevice* inner = owner.GetInner();
    ASSERT_NE(inner, nullptr);
    IUlvoUnknown* a = nullptr;
    IUlvoUnknown* b = nullptr;
    ASSERT_EQ(inner->QueryInterface(ULVOIID{IID_OscillographNumber}, &a), 1);
    ASSERT_EQ(inner->QueryInterface(ULVOIID{IID_ContextJumperNumber}, &b), 1);
    EXPECT_EQ(a, b) << "one face";
    a->Release();
    b->Release();
    IUlvoUnknown* none = reinterpret_cast<IUlvoUnknown*>(1);
    EXPECT_EQ(inner->QueryInterface(ULVOIID{0x7777777}, &none), 0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(inner->QueryInterface(ULVOIID{IID_OscillographNumber}, nullptr), 0);
    IUlvoUnknown* base = nullptr;
    EXPECT_EQ(inner->QueryInterface(ULVOIID{IID_IUlvoUnknownNumber}, &base), 1);
    if (base)
        base->Release();
}

TEST_F(DeviceTest, OpenShowsTheWindowAndEachDeviceKeepsAProfileOfItsOwnGid)
{
    TestOwner& first = addOwner(202, "Scope A");
    TestOwner& second = addOwner(203, "Scope B");
    ASSERT_NE(first.OpenInner("TrendScope"), 0);
    ASSERT_NE(second.OpenInner("TrendScope"), 0);
    ASSERT_TRUE(serveUntil([&] { return scopeWindows().size() == 2; })) << "one main window per device";
    EXPECT_TRUE(first.GetInner()->DeviceIsOpen());
    closeOwner(first);
    closeOwner(second);
    // Each space saved its profile under the device-class name and its own GID, whatever the
    // devices are called.
    const QString project = QString::fromLocal8Bit(project::GetPath()).replace(QLatin1Char('\\'), QLatin1Char('/'));
    QStringList profiles;
    QDirIterator it(project, QDir::AllEntries | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.contains(QLatin1String("Oscillograph_")) && path.endsWith(QLatin1String(".storage")))
            profiles << path.section(QLatin1Char('/'), -1);
    }
    profiles.removeDuplicates();
    EXPECT_EQ(profiles.size(), 2) << profiles.join(QLatin1Char(' ')).toStdString();
    for (const QString& p : profiles)
        EXPECT_FALSE(p.contains(QLatin1String("Scope"))) << p.toStdString();
}

TEST_F(DeviceTest, AJumpFromEitherThreadActivatesTheDeviceAndHandsACopyToTheGuiThread)
{
    TestOwner& owner = addOwner(204, "Scope");
    ASSERT_NE(owner.Create("TrendScope"), 0);
    IUlvoUnknown* face = nullptr;
    ASSERT_EQ(owner.GetInner()->QueryInterface(ULVOIID{IID_ContextJumperNumber}, &face), 1);
    auto* jumper = static_cast<ContextJumperInterface*>(face);
    ContextJump request;
    request.text = CString("Цех");
    request.parameters = {DescribeParameter(), DescribeParameter(), DescribeParameter()};
    request.range = CTimeUlvoRange(1, 2);

    // On the GUI thread before the device is open: the wait serves this thread, so it opens.
    const int before = g_jumps.load();
    EXPECT_EQ(jumper->jump(request), 1);
    EXPECT_EQ(owner.activations, 1);
    ASSERT_TRUE(serveUntil([&] { return g_jumps.load() == before + 1; }));
    EXPECT_EQ(request.parameters.size(), 3) << "the caller's request stays its own";

    // From another thread.
    std::atomic<int> answer{-1};
    std::thread other([&] { answer = jumper->jump(request); });
    ASSERT_TRUE(serveUntil([&] { return answer.load() != -1; }));
    other.join();
    EXPECT_EQ(answer, 1);
    ASSERT_TRUE(serveUntil([&] { return g_jumps.load() == before + 2; }));

    // A refused activation: nothing handed over.
    owner.activateAnswer = 0;
    EXPECT_EQ(jumper->jump(request), 0);
    serveUntil([] { return false; }, 200);
    EXPECT_EQ(g_jumps.load(), before + 2);
    face->Release();
}

TEST_F(DeviceTest, ClosedWhileADialogOfItsWindowRunsTheDialogIsCancelledAndOutlivesTheWindow)
{
    TestOwner& owner = addOwner(205, "Scope");
    ASSERT_NE(owner.OpenInner("TrendScope"), 0);
    ASSERT_TRUE(serveUntil([&] { return scopeWindows().size() == 1; }));
    QPointer<QMainWindow> window = scopeWindows().first();
    // The parameter picker's way: a dialog on the caller's stack, a child of the window, run
    // modally; the device's stop arrives while it runs.
    QDialog dialog(window->centralWidget());
    QTimer::singleShot(0, [&] { closeOwner(owner); });
    const int answer = dialog.exec();
    EXPECT_EQ(answer, QDialog::Rejected);
    EXPECT_TRUE(window.isNull()) << "the window went with the device";
    EXPECT_EQ(dialog.parent(), nullptr);
    EXPECT_FALSE(owner.GetInner() && owner.GetInner()->DeviceIsOpen());
}

} // namespace
