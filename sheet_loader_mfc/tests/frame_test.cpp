// The loader's main frame around its space, run by its device: the caption and the tab strip's
// band following the space's notices, the docking window "Наборы графиков" and its switch, the
// layout stored under the device's registry entry and restored at the next start, the change of
// the system time reaching every window below the frame, and Alt+A, which like the close request
// waits for the end of a run.
#include "sheet_loader_mfc/tests/loaderowner.h"

#include "condition_map/presentspaceframe.h"
#include "core/plugin/applicationconfig.h"
#include "modelspace_mfc/cmd/modelcmds.h"
#include "platform/winreg/winreg.h"
#include "sheet_loader_mfc/frame/devicequeue.h"
#include "sheet_loader_mfc/model/presentframe.h"
#include "sheet_loader_mfc/model/pump.h"
#include "tests/support/registrypeer.h"

#include <QString>

#include <future>
#include <mutex>

using namespace loadertest;

namespace {

class LoaderFrame : public LoaderFrameTest {
protected:
    void SetUp() override
    {
        // The host's settings, which the space's command states read.
        setApplicationConfig(&m_settings);
        LoaderFrameTest::SetUp();
    }
    void TearDown() override
    {
        LoaderFrameTest::TearDown();
        setApplicationConfig(nullptr);
    }
    ApplicationConfig m_settings;

    // Runs `work` on the device thread (through the frame's queue) and waits for it.
    void onDevice(const std::function<void(sheetloader::CMainFrame&)>& work)
    {
        auto queue = m_owner.frame()->queue();
        ASSERT_TRUE(queue);
        auto done = std::make_shared<std::promise<void>>();
        std::future<void> finished = done->get_future();
        sheetloader::CMainFrame* frame = m_owner.frame();
        ASSERT_TRUE(queue->post([frame, work, done] {
            work(*frame);
            done->set_value();
        }));
        ASSERT_EQ(finished.wait_for(std::chrono::minutes(2)), std::future_status::ready);
    }
    void stop()
    {
        m_owner.CloseInner();
        ASSERT_TRUE(waitUntil([&] { return m_owner.GetInner()->DeviceIsOpen() == 0; }));
        m_owner.ReleaseInnerDevice();
    }
    // Whether `test` holds on the device thread, asked until it does (a message posted to the
    // frame may be served after a queued call that was posted after it).
    // Waits generously: the frame's own timers are scaled (ULVO_TIME_SCALE) where the programs
    // run slowly, a sanitizer's build among them.
    bool becomes(const std::function<bool(sheetloader::CMainFrame&)>& test)
    {
        return waitUntil(
            [&] {
                bool holds = false;
                onDevice([&](sheetloader::CMainFrame& frame) { holds = test(frame); });
                return holds;
            },
            std::chrono::seconds(180));
    }
};

// Counts the space's caption notices (device thread).
class CaptionProbe : public OwnedObserver {
public:
    void OnUpdate(ISubject*, IMessage* message) override
    {
        auto* cmd = static_cast<mvc::MvcCommand*>(message);
        if (cmd && cmd->GetTypeID() == phm::CmdSpaceChangeCaption::m_nID)
            ++notices;
    }
    std::atomic<int> notices{0};
};

SmartPtr<phm::Model> addRoot(phm::Space& space, const char* name)
{
    SmartPtr<phm::Model> root(new phm::RootModel(CString(name)));
    SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
    return root;
}

// A registry value under the key whose path ends in `keySuffix`, as sqlite3 reads it.
QString storedValue(const std::string& keySuffix, const char* name)
{
    return testsupport::storedRegistryValue(keySuffix, name);
}

// Windows below the frame that count the time changes they hear, in order.
std::mutex g_heardLock;
std::vector<HWND> g_heard;

LRESULT CALLBACK countingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_TIMECHANGE) {
        std::lock_guard lock(g_heardLock);
        g_heard.push_back(hwnd);
        return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr LPARAM kAltDown = LPARAM(1) << 29;

} // namespace

TEST_F(LoaderFrame, TheCaptionFollowsTheSpacesNoticesAndOnlyTheOwnDevicesNewName)
{
    addDevice(1, "Осциллограф");
    start();
    CaptionProbe probe;
    std::string built;
    onDevice([&](sheetloader::CMainFrame& frame) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        CString text;
        space.BuildCaption(text);
        built = loadertest::text(text);
        EXPECT_EQ(loadertest::text(frame.view().title), built) << "the caption is set as the space opens";
        // A caption notice of the space sets what the space builds now.
        frame.devicePart().setTitle(CString("stale"));
        SmartPtr<phm::Cmd> notice(new phm::CmdSpaceChangeCaption);
        space.Notify(nullptr, notice.get());
        EXPECT_EQ(loadertest::text(frame.view().title), built);
        frame.devicePart().setTitle(CString("stale"));
        space.Attach(&probe);
    });
    ASSERT_TRUE(waitUntil([&] { return !m_owner.tools().items.empty() && m_owner.tools().items[0].id == 34000 &&
                                       m_owner.tools().enabled; }));
    // Another device's new name renames its item only; the own device's new name rebuilds the
    // caption (its notices come in the list's order, so the first one could only be the other's).
    ASSERT_TRUE(store().change(CGID_List::GID_ListOfIUDevice, recordOf(1), [](CDescribe& r) {
        std::strncpy(static_cast<CDescribeOfIUDevice&>(r).name, cp("Тренды").c_str(), 20);
    }));
    ASSERT_TRUE(store().change(CGID_List::GID_ListOfIUDevice, recordOf(kOwnDevice), [](CDescribe& r) {
        std::strncpy(static_cast<CDescribeOfIUDevice&>(r).name, cp("Загрузчик 2").c_str(), 20);
    }));
    ASSERT_TRUE(waitUntil([&] { return probe.notices.load() >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return text(m_owner.tools().items.at(0).text) == "Тренды"; }));
    onDevice([&](sheetloader::CMainFrame& frame) {
        EXPECT_EQ(probe.notices.load(), 1);
        EXPECT_EQ(loadertest::text(frame.view().title), built);
        sheetloader::CDevice::current()->space.Detach(&probe);
    });
}

TEST_F(LoaderFrame, TheTabStripsBandShowsOnlyWithTwoOrMoreRootModels)
{
    start();
    onDevice([&](sheetloader::CMainFrame& frame) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        while (!space.Children().empty()) {
            SmartPtr<phm::Model> root = space.Children().front();
            SmartPtr<phm::CmdModelDestroy>(new phm::CmdModelDestroy(&space, root.get()))->Execute();
        }
        EXPECT_FALSE(frame.stripShown());
        SmartPtr<phm::Model> a = addRoot(space, "A");
        EXPECT_FALSE(frame.stripShown()) << "one root model";
        SmartPtr<phm::Model> b = addRoot(space, "B");
        EXPECT_TRUE(frame.stripShown()) << "a second one";
        SmartPtr<phm::CmdModelDestroy>(new phm::CmdModelDestroy(&space, b.get()))->Execute();
        EXPECT_FALSE(frame.stripShown()) << "down to one again";
    });
}

TEST_F(LoaderFrame, TheSetsWindowSwitchesWith1403AndTheLayoutComesBackAtTheNextStart)
{
    CString key;
    start();
    onDevice([&](sheetloader::CMainFrame& frame) {
        key = sheetloader::CMainFrame::layoutKey();
        EXPECT_TRUE(frame.stateRestored());
        const auto state = frame.setsCommand();
        EXPECT_TRUE(state.enabled);
        EXPECT_TRUE(state.checked) << "shown at the first start";
    });
    ASSERT_FALSE(key.IsEmpty());
    // The first start made the device's key.
    HKEY made = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key.GetString(), 0, KEY_READ, &made), ERROR_SUCCESS);
    RegCloseKey(made);
    PostMessageA(m_owner.window(), WM_COMMAND, sheetloader::CMainFrame::kCommandSets, 0);
    ASSERT_TRUE(becomes([](sheetloader::CMainFrame& frame) { return !frame.setsCommand().checked; }));
    onDevice([&](sheetloader::CMainFrame& frame) {
        EXPECT_TRUE(frame.setsCommand().enabled);
        EXPECT_FALSE(frame.setsVisible());
    });
    stop();
    // What the close stored, as sqlite3 reads it.
    const std::string device = key.GetString();
    const std::string tail = device.substr(device.rfind("\\CLSID_"));
    EXPECT_TRUE(storedValue(tail + "\\General", "SM_CXSCREEN").startsWith(QStringLiteral("4|")))
        << storedValue(tail + "\\General", "SM_CXSCREEN").toStdString();
    EXPECT_TRUE(storedValue(tail + "\\General", "SM_CYSCREEN").startsWith(QStringLiteral("4|")));
    EXPECT_EQ(storedValue(tail + "\\MainWindow", "placement"), QStringLiteral("3|")) << "no window: an empty placement";
    EXPECT_EQ(storedValue(tail + "\\DockWindows\\WTL_PhRootModelDockingWindow", "visible"), QStringLiteral("4|00000000"));

    // The next start restores it: the docking window stays hidden until switched on again.
    start();
    onDevice([&](sheetloader::CMainFrame& frame) {
        EXPECT_TRUE(frame.stateRestored());
        EXPECT_FALSE(frame.setsVisible());
        EXPECT_FALSE(frame.setsCommand().checked);
    });
    PostMessageA(m_owner.window(), WM_COMMAND, sheetloader::CMainFrame::kCommandSets, 0);
    ASSERT_TRUE(becomes([](sheetloader::CMainFrame& frame) { return frame.setsCommand().checked; }));
    stop();
    EXPECT_EQ(storedValue(tail + "\\DockWindows\\WTL_PhRootModelDockingWindow", "visible"), QStringLiteral("4|01000000"));
}

TEST_F(LoaderFrame, ATimeChangeReachesEveryWindowBelowTheFrameDepthFirst)
{
    start();
    HWND first = nullptr, nested = nullptr, second = nullptr;
    onDevice([&](sheetloader::CMainFrame& frame) {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = countingProc;
        wc.lpszClassName = "SheetLoaderTimeProbe";
        RegisterClassExA(&wc);
        const HWND parent = frame.m_hWnd.load();
        first = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
        nested = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD, 0, 0, 10, 10, first, nullptr, nullptr, nullptr);
        second = CreateWindowExA(0, wc.lpszClassName, "", WS_CHILD, 0, 0, 10, 10, parent, nullptr, nullptr, nullptr);
    });
    ASSERT_TRUE(first && nested && second);
    {
        std::lock_guard lock(g_heardLock);
        g_heard.clear();
    }
    PostMessageA(m_owner.window(), WM_TIMECHANGE, 0, 0);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(g_heardLock);
        return g_heard.size() >= 3;
    }));
    onDevice([&](sheetloader::CMainFrame&) {
        std::lock_guard lock(g_heardLock);
        EXPECT_EQ(g_heard, (std::vector<HWND>{first, nested, second}));
        DestroyWindow(second);
        DestroyWindow(first);
    });
}

TEST_F(LoaderFrame, AltAIsTheSlideShowAndItAndTheCloseRequestWaitForTheRunsEnd)
{
    start();
    auto slideShow = [&] {
        bool on = false;
        onDevice([&](sheetloader::CMainFrame& frame) {
            ASSERT_TRUE(frame.presentFrame());
            on = frame.presentFrame()->IsSlideShow();
        });
        return on;
    };
    ASSERT_FALSE(slideShow());
    // A plain 'A' (no Alt) is no accelerator: had it switched the slide show on, Alt+A after it
    // would switch it off again.
    PostMessageA(m_owner.window(), WM_SYSKEYDOWN, 'A', 0);
    PostMessageA(m_owner.window(), WM_SYSKEYDOWN, 'A', kAltDown | 1);
    ASSERT_TRUE(becomes([](sheetloader::CMainFrame& frame) { return frame.presentFrame()->IsSlideShow(); }));

    // During a run (an import or export pumping the thread's messages) Alt+A waits for its end.
    onDevice([&](sheetloader::CMainFrame& frame) {
        sheetloader::PumpRun run;
        PostMessageA(frame.m_hWnd.load(), WM_SYSKEYDOWN, 'A', kAltDown | 1);
        EXPECT_TRUE(sheetloader::pumpMessages());
        EXPECT_GE(run.heldCount(), 1u); // with it, wake-ups of queued calls and frame timers
        EXPECT_TRUE(frame.presentFrame()->IsSlideShow());
    });
    EXPECT_TRUE(becomes([](sheetloader::CMainFrame& frame) { return !frame.presentFrame()->IsSlideShow(); }))
        << "switched off after the run";

    // So does the device's close: the frame and its thread stay until the run ends.
    onDevice([&](sheetloader::CMainFrame& frame) {
        sheetloader::PumpRun run;
        m_owner.CloseInner(); // posts 1426
        EXPECT_TRUE(sheetloader::pumpMessages());
        EXPECT_GE(run.heldCount(), 1u); // with it, wake-ups of queued calls and frame timers
        EXPECT_TRUE(IsWindow(frame.m_hWnd.load()));
        EXPECT_EQ(m_owner.GetInner()->DeviceIsOpen(), 1);
    });
    ASSERT_TRUE(waitUntil([&] { return m_owner.GetInner()->DeviceIsOpen() == 0; }));
}

TEST_F(LoaderFrame, BackAndUpAreTheLoadersCommands32817And32814)
{
    start();
    SmartPtr<phm::Model> root, first, inner;
    onDevice([&](sheetloader::CMainFrame& frame) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        root = new phm::RootModel(CString("Sets"));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, nullptr, root.get()))->Execute();
        first = new phm::Model(CString("First"));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, root.get(), first.get()))->Execute();
        inner = new phm::Model(CString("Inner"));
        SmartPtr<phm::CmdModelCreate>(new phm::CmdModelCreate(&space, first.get(), inner.get()))->Execute();
        space.SetActiveObject(static_cast<phm::RootModel*>(root.get()));
        space.Activate(first.get(), true);
        space.Activate(inner.get(), true);
        EXPECT_TRUE(frame.commandStates().count(sheetloader::LoaderPresentFrame::kCommandBack));
    });
    auto shows = [&](phm::Model* model) {
        return becomes([model](sheetloader::CMainFrame& frame) {
            return frame.presentFrame() && !frame.presentFrame()->IsPending() && frame.presentFrame()->GetPhModel() == model;
        });
    };
    ASSERT_TRUE(shows(inner.get()));
    onDevice([&](sheetloader::CMainFrame& frame) {
        const auto states = frame.commandStates();
        EXPECT_TRUE(states.at(sheetloader::LoaderPresentFrame::kCommandBack)) << "a model to go back to";
        EXPECT_TRUE(states.at(sheetloader::LoaderPresentFrame::kCommandUp)) << "the shown model has a parent";
    });
    // The template's own numbers do nothing in the loader.
    PostMessageA(m_owner.window(), WM_COMMAND, cmap::IdUp, 0);
    PostMessageA(m_owner.window(), WM_COMMAND, sheetloader::LoaderPresentFrame::kCommandUp, 0);
    ASSERT_TRUE(shows(first.get()));
    // Back: where the space was before (the inner model).
    PostMessageA(m_owner.window(), WM_COMMAND, sheetloader::LoaderPresentFrame::kCommandBack, 0);
    ASSERT_TRUE(shows(inner.get()));
    onDevice([&](sheetloader::CMainFrame&) {
        inner.reset();
        first.reset();
        root.reset();
    });
}

TEST_F(LoaderFrame, TheFileMenusCreateAndTheSetsAddMakeModelsThroughTheSpacesControllers)
{
    // "Создать корневую модель..." (500) makes a root model named in its dialog, "Добавить..."
    // (510) a model under the active one; below the level they need they make nothing.
    start();
    onDevice([&](sheetloader::CMainFrame&) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        while (!space.Children().empty()) {
            SmartPtr<phm::Model> root = space.Children().front();
            SmartPtr<phm::CmdModelDestroy>(new phm::CmdModelDestroy(&space, root.get()))->Execute();
        }
        space.setCreateDialog([&space](phm::ModelProperty& property) {
            property.name = space.Children().empty() ? CString("Plant") : CString("Export");
            return true;
        });
        space.SetLevelAccess(::LevelAccess(ERTLevelAccess(0)));
    });
    auto rootNames = [](sheetloader::CMainFrame&) {
        std::vector<std::string> names;
        for (const auto& root : sheetloader::CDevice::current()->space.Children())
            names.push_back(text(root->Property().name));
        return names;
    };
    auto childNames = [](sheetloader::CMainFrame&) {
        std::vector<std::string> names;
        phm::Space& space = sheetloader::CDevice::current()->space;
        if (!space.Children().empty())
            for (const auto& child : space.Children().front()->Children())
                names.push_back(text(child->Property().name));
        return names;
    };
    // Below the user's level nothing is made, whoever sends the command.
    PostMessageA(m_owner.window(), WM_COMMAND, phm::Space::IdRootCreate, 0);
    std::vector<std::string> roots{"unread"};
    onDevice([&](sheetloader::CMainFrame& frame) { roots = rootNames(frame); });
    EXPECT_TRUE(roots.empty());

    onDevice([](sheetloader::CMainFrame&) {
        sheetloader::CDevice::current()->space.SetLevelAccess(::LevelAccess(ERTLevelAccess(1)));
    });
    PostMessageA(m_owner.window(), WM_COMMAND, phm::Space::IdRootCreate, 0);
    EXPECT_TRUE(becomes([&](sheetloader::CMainFrame& frame) { return rootNames(frame) == std::vector<std::string>{"Plant"}; }));
    onDevice([](sheetloader::CMainFrame&) {
        phm::Space& space = sheetloader::CDevice::current()->space;
        space.Activate(space.Children().front().get(), false);
    });
    PostMessageA(m_owner.window(), WM_COMMAND, phm::Space::IdModelAdd, 0);
    EXPECT_TRUE(becomes([&](sheetloader::CMainFrame& frame) { return childNames(frame) == std::vector<std::string>{"Export"}; }));
}
