// The device thread template, through test devices built on it and loaded by name: the owner
// protocol in its order, the heartbeat, the library entry, a second start, the initialisation
// wait, the trace viewer's caption, and the thread's private heap.
#include "history/testing/historytesting.h"
#include "history/threaddevice/tests/testthreaddevice.h"
#include "history/threaddevice/threaddevice.h"
#include "platform/win/cmdline.h"
#include "platform/win/library.h"
#include "platform/win/time.h"
#include "runtime/environment/projectenv.h"
#include "runtime/heap.h"
#include "tests/support/inmemory.h"

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <vector>
#include <string>
#include <thread>

using namespace historytest;

namespace {

// Drives the two test devices through an owner and checks what the probe, the message recorder and
// the viewer recorder noted. The fixture registers both components and resets their probes, then a
// test opens a device and compares sequence numbers to prove the order of steps. The device works
// on its own thread, so results that come later are polled with waitUntil. A test that closes a
// running device waits for exitInstance before releasing it, so that the stamps of the thread's
// end are there to compare.
constexpr const char* kWithServer = "TestThreadDevice";
constexpr const char* kBare = "TestThreadDeviceBare";

// With the folder "/plugins", "TestThreadDevice" gives "/plugins/TestThreadDevice.so". An unset
// ULVO_PLUGIN_PATH gives an empty path.
std::string pluginFile(const char* component)
{
    const char* folder = std::getenv("ULVO_PLUGIN_PATH");
    return folder ? std::string(folder) + "/" + component + ".so" : std::string();
}

ThreadDeviceProbe* probe(const char* component)
{
    // RTLD_NOLOAD finds the library only if it is already loaded. Its probe is therefore the one
    // the running device writes to, and a library not loaded yet gives null.
    void* handle = ::dlopen(pluginFile(component).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return nullptr;
    auto function = reinterpret_cast<ThreadDeviceProbeFunction>(::dlsym(handle, kThreadDeviceProbeSymbol));
    ThreadDeviceProbe* answer = function ? function() : nullptr;
    ::dlclose(handle);
    // dlclose gave back only the reference taken above. The pointer stays good as long as
    // something else keeps the library loaded.
    return answer;
}

// Runs `work` on the device thread of the probe's device.
void runOnDevice(ThreadDeviceProbe& p, const std::function<void()>& work)
{
    // The message carries a pointer to a non-const function, hence the copy. SendMessageA returns
    // only after the device thread has run it, so a local copy lives long enough, and the work may
    // capture the test's locals by reference.
    std::function<void()> call = work;
    SendMessageA(p.window.load(), kTestRun, 0, reinterpret_cast<LPARAM>(&call));
}

class ThreadDeviceTest : public HistoryTest {
protected:
    void SetUp() override
    {
        HistoryTest::SetUp();
        UlvoRegister(kWithServer);
        UlvoRegister(kBare);
        for (const char* name : {kWithServer, kBare}) {
            // Loads the library (kept while registered) so that its probe can be reset first.
            ULVOIID ids[10];
            unsigned count = 10;
            UlvoQueryIID(name, ids, &count, nullptr);
            // The probe lives as long as the library does. Without the reset, stamps of an earlier
            // test would satisfy waits such as "exitInstance > 0" at once.
            if (ThreadDeviceProbe* p = probe(name))
                p->reset();
        }
    }
};

} // namespace

TEST_F(ThreadDeviceTest, LifeRunsInTheOrderOfTheOwnerProtocol)
{
    TestOwner owner("Котельная");
    // This device's ContinueOpenDevice waits for the start-up, so the checks that follow need no
    // polling.
    ASSERT_EQ(owner.OpenInner(kWithServer), 1);
    ThreadDeviceProbe* p = probe(kWithServer);
    ASSERT_NE(p, nullptr);
    IIUDevice* device = owner.GetInner();
    // The start wait ended with the device initialised.
    EXPECT_EQ(device->DeviceIsOpen(), 1);
    EXPECT_EQ(device->DeviceIsInitialize(), 1);
    // A step that never happened is 0. With the first step above 0, the chain of less-than checks
    // also proves that each later step took place.
    EXPECT_GT(p->constructed, 0);
    EXPECT_LT(p->constructed, p->initInstance);
    EXPECT_LT(p->initInstance, p->created);
    EXPECT_LT(p->created, p->initialize);
    EXPECT_LT(p->initialize, p->initialized);
    EXPECT_EQ(owner.opened, 1);
    EXPECT_EQ(owner.initialized, 1);
    EXPECT_EQ(p->slotsPublished, 1) << "the thread slots name the device and its heap";
    EXPECT_EQ(p->serverHeldInLoop, 1) << "the data server component is attached while the frame runs";
    // The wait is traced only when the thread had not finished its initialisation by the time
    // the start looked; once traced, its end says it saw the device initialised.
    EXPECT_EQ(traced("Жду инициализации "), traced("Дождался инициализации.("));
    EXPECT_FALSE(traced("Не дождался инициализации."));

    // The thread's trace page carries the device record's name and the library's icon.
    bool page = false;
    // Stays false when no thread page has the name; with several, the last one decides.
    for (const viewerrecorder::Page& pg : viewerrecorder::pages())
        if (pg.threadPage && pg.name == "Котельная")
            page = pg.withIcon;
    EXPECT_TRUE(page) << "thread page \"Котельная\" with the device's icon";

    // The heartbeat tells the owner every 2 s (time scale) that the device executes.
    ASSERT_TRUE(waitUntil([&] { return owner.executing > 1; }));
    // The timer starts only in the template's handling of the initialized message, so no tick can
    // come before that stamp.
    EXPECT_GT(p->firstTick, p->initialized);

    EXPECT_EQ(owner.CloseInner(), 1);
    // The thread ends in its own time after the close; the stamps of its end are compared only
    // once the last of them is set.
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    EXPECT_LT(p->destroyWindow, p->exitInstance);
    EXPECT_EQ(p->exitInstanceCount, 1);
    EXPECT_EQ(p->pageHeldAtExit, 1);
    EXPECT_EQ(p->serverHeldAtExit, 1);
    EXPECT_TRUE(waitUntil([] { return inmemory::store().liveComponents() == 0; }))
        << "the thread's end gives the data server component back";
    // The device object outlives its thread and can still be asked for its state.
    EXPECT_EQ(device->DeviceIsOpen(), 0);
    EXPECT_EQ(device->DeviceIsInitialize(), 0);
    for (const viewerrecorder::Page& pg : viewerrecorder::pages()) {
        if (pg.threadPage && pg.name == "Котельная") {
            EXPECT_EQ(pg.released, 1) << "the thread page is released at the thread's end";
        }
    }

    // The reference given back here is what kept the device alive; the destructor's stamp follows
    // the one of ExitInstance.
    owner.ReleaseInnerDevice();
    EXPECT_GT(p->deleted, p->exitInstance);
}

TEST_F(ThreadDeviceTest, CreateObjectMakesTheDeviceOnlyForItsOwnName)
{
    // Goes straight to the library's entry function, with no owner in between.
    HMODULE module = LoadLibraryA(kBare);
    ASSERT_NE(module, nullptr);
    auto create = reinterpret_cast<UlvoCreateObjectFunction>(GetProcAddress(module, "CreateObject"));
    ASSERT_NE(create, nullptr);
    ThreadDeviceProbe* p = probe(kBare);
    ASSERT_NE(p, nullptr);

    struct Case {
        const char* clsid;
        DWORD iid;
        int answer;
    };
    // Case does not matter, but length does: "TESTTHREADDEVICEBARE" lowers to the same text as the
    // component's name, while a trailing blank or "x" leaves one character too many. The last row
    // has the right name and fails on the interface.
    const Case cases[] = {
        {"TestThreadDeviceBare", IID_IIUDeviceNumber, 1},
        {"TESTTHREADDEVICEBARE", IID_IIUDeviceNumber, 1},
        {"testthreaddevicebare", IID_IUlvoUnknownNumber, 1},
        {"TestThreadDeviceBare ", IID_IIUDeviceNumber, 0},
        {"TestThreadDeviceBarex", IID_IIUDeviceNumber, 0},
        {"TestThreadDevice", IID_IIUDeviceNumber, 0},
        {"TestThreadDeviceBare", 0x2000099, 0}, // an interface the device does not serve
    };
    for (const Case& c : cases) {
        // Reset for each row, so that the stamps of construction and deletion speak of this row
        // alone.
        p->reset();
        tracerecorder::clear();
        // Starts as a non-null dummy, so that null after a refusal proves the entry wrote it.
        IUlvoUnknown* out = reinterpret_cast<IUlvoUnknown*>(0x1);
        const int answer = create(CString(c.clsid), ULVOIID{c.iid}, nullptr, &out);
        EXPECT_EQ(answer, c.answer) << c.clsid;
        if (answer) {
            ASSERT_NE(out, nullptr);
            // The device was never opened and has no thread to wait for, so its destructor has run
            // by the time Release returns.
            out->Release();
            EXPECT_GT(p->deleted, 0) << "the last reference of a never opened device deletes it";
        } else {
            EXPECT_EQ(out, nullptr) << c.clsid << ": the out pointer is cleared";
            // A refusal may come before a device is made (both 0) or after (both set). A device
            // made but not deleted would give true against false.
            EXPECT_EQ(p->constructed > 0, p->deleted > 0) << c.clsid << ": a refused device is deleted";
        }
        EXPECT_TRUE(tracerecorder::messages().empty()) << c.clsid << ": nothing is reported";
    }
    EXPECT_EQ(create(CString(kBare), ULVOIID{IID_IIUDeviceNumber}, nullptr, nullptr), 0) << "null out";
    FreeLibrary(module);
}

TEST_F(ThreadDeviceTest, SecondCreateKeepsTheOneThreadAndSaysSo)
{
    TestOwner owner;
    ASSERT_EQ(owner.OpenInner(kBare), 1);
    ThreadDeviceProbe* p = probe(kBare);
    ASSERT_NE(p, nullptr);
    // The template's own ContinueOpenDevice does not wait for the start-up, so the test has to.
    ASSERT_TRUE(waitUntil([&] { return owner.GetInner()->DeviceIsInitialize() == 1; }));
    // A second InitInstance would overwrite this stamp with a higher number; an unchanged value
    // proves that there was none.
    const int firstStart = p->initInstance;

    EXPECT_EQ(owner.GetInner()->ContinueOpenDevice(), 1);
    EXPECT_TRUE(tracedOn(true, "Повторный вызов CThreadDeviceT::Create"));
    EXPECT_TRUE(tracedOn(false, "Повторный вызов CThreadDeviceT::Create")) << "target 3: both pages";
    EXPECT_TRUE(traced(kBare)) << "the component's name is the second text";
    // The absence of a thread cannot be polled for, so a second one gets a little time to show
    // itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(p->initInstance, firstStart) << "no second thread";
    EXPECT_EQ(owner.opened, 1);

    owner.CloseInner();
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    owner.ReleaseInnerDevice();
    EXPECT_EQ(p->exitInstanceCount, 1);
}

// The device is created but not opened, so there is no thread and no window. Initialize and
// CloseDevice still answer 1, yet the owner hears nothing and InitInstance never runs.
TEST_F(ThreadDeviceTest, InitializeAndCloseBeforeTheWindowPostNothing)
{
    TestOwner owner;
    ASSERT_EQ(owner.CreateInner(kBare), 1);
    ThreadDeviceProbe* p = probe(kBare);
    IIUDevice* device = owner.GetInner();
    EXPECT_EQ(device->DeviceIsOpen(), 0);
    EXPECT_EQ(device->DeviceIsInitialize(), 0);
    EXPECT_EQ(device->Initialize(), 1);
    EXPECT_EQ(device->CloseDevice(), 1);
    EXPECT_EQ(owner.initialized, 0);
    EXPECT_EQ(p->initInstance, 0);
    // Nothing to wait for before the release, as no thread was started.
    owner.ReleaseInnerDevice();
    EXPECT_GT(p->deleted, 0);
}

TEST_F(ThreadDeviceTest, InitialisedOnlyOnceTheDeviceSaysSoAndOnlyWhileTheWindowLives)
{
    ThreadDeviceProbe* p = probe(kBare);
    ASSERT_NE(p, nullptr);
    // Must be set before the device opens, because its thread reads it while handling the
    // initialized message.
    p->markInitialized = false;
    TestOwner owner;
    ASSERT_EQ(owner.OpenInner(kBare), 1);
    IIUDevice* device = owner.GetInner();
    // Polls the probe's stamp and not DeviceIsInitialize, which stays 0 in this test until the
    // message below is handled.
    ASSERT_TRUE(waitUntil([&] { return p->initialized > 0; }));
    EXPECT_EQ(device->DeviceIsOpen(), 1);
    EXPECT_EQ(device->DeviceIsInitialize(), 0) << "the window exists, the device's start-up is not done";
    // Posted, so the flag is set later on the device's own thread; hence the wait after it.
    PostMessageA(p->window.load(), kTestInitialize, 0, 0);
    ASSERT_TRUE(waitUntil([&] { return device->DeviceIsInitialize() == 1; }));
    owner.CloseInner();
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    // The flag was set on the frame and not taken back by the test; the answer falls to 0 because
    // the window is gone.
    EXPECT_EQ(device->DeviceIsInitialize(), 0);
    owner.ReleaseInnerDevice();
}

TEST_F(ThreadDeviceTest, HeartbeatRunsOnlyWhenTheStartUpMessageIsLeftUnhandled)
{
    for (const bool handled : {true, false}) {
        ThreadDeviceProbe* p = probe(kBare);
        ASSERT_NE(p, nullptr);
        // The second round must not see the ticks and stamps of the first.
        p->reset();
        // When handled, the frame answers TRUE to the initialized message and the template never
        // reaches its SetTimer call.
        p->handle1427 = handled;
        TestOwner owner;
        ASSERT_EQ(owner.OpenInner(kBare), 1);
        ASSERT_TRUE(waitUntil([&] { return p->initialized > 0; }));
        if (handled) {
            // Several heartbeat periods of the time scale pass without a tick.
            std::this_thread::sleep_for(std::chrono::milliseconds(4 * win::scaled(kDeviceTimerPeriodMs) + 200));
            EXPECT_EQ(p->ticks, 0) << "a device that marks 1427 handled gets no heartbeat";
            EXPECT_EQ(owner.executing, 0);
        } else {
            // Asks for both counts: the tick reached the device, and the device passed it on to
            // the owner.
            EXPECT_TRUE(waitUntil([&] { return p->ticks > 1 && owner.executing > 1; }));
        }
        owner.CloseInner();
        ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
        owner.ReleaseInnerDevice();
    }
}

TEST_F(ThreadDeviceTest, WithoutDataServerTheThreadEndsAndTheOwnerIsToldAtOnce)
{
    // Leaves the runtime without a data server component, so attaching one fails inside the
    // device's thread.
    inmemory::registerWithRuntime(false);
    ThreadDeviceProbe* p = probe(kWithServer);
    ASSERT_NE(p, nullptr);
    TestOwner owner;
    // The wait notices that the thread has ended and stops early; ContinueOpenDevice then answers
    // with DeviceIsOpen, which is 0.
    EXPECT_EQ(owner.OpenInner(kWithServer), 0) << "a device that never opened cannot be worked with";
    EXPECT_TRUE(traced("Не удалось создать компонент сервера данных"));
    EXPECT_TRUE(traced("Не открыто.("));
    // InitInstance was entered but refused: no window followed, and ExitInstance is not called for
    // a start that failed.
    EXPECT_GT(p->initInstance, 0);
    EXPECT_EQ(p->created, 0);
    EXPECT_EQ(p->exitInstanceCount, 0);
    // Deleted already, without a ReleaseInnerDevice from the test.
    EXPECT_GT(p->deleted, 0) << "the refused device was released";
    // Puts the registration back for the tests that follow.
    inmemory::registerWithRuntime(true);
}

TEST_F(ThreadDeviceTest, StartWaitRunsOutWhenTheDeviceNeverInitialises)
{
    ThreadDeviceProbe* p = probe(kWithServer);
    ASSERT_NE(p, nullptr);
    p->markInitialized = false;
    TestOwner owner;
    // 40 s of waiting, shortened by the time scale of this program.
    ASSERT_EQ(owner.OpenInner(kWithServer), 1) << "the device is open, only its start-up is missing";
    // The text ends with the elapsed time, as in "(410mc)". The number varies, so only the head
    // and the tail are checked.
    EXPECT_TRUE(traced("Не дождался инициализации.("));
    EXPECT_TRUE(traced("mc)"));
    EXPECT_EQ(owner.GetInner()->DeviceIsInitialize(), 0);
    owner.CloseInner();
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    owner.ReleaseInnerDevice();
}

TEST_F(ThreadDeviceTest, CaptionAndTrayIconBelongToTheMainDeviceOfTheProcess)
{
    struct Case {
        const char* keys;
        const char* caption; // null: not touched
    };
    // Shows which key wins. The match with the component's name is exact in case here, so a
    // lower-case key touches nothing. The port appears only with the process key, and a process
    // key naming another component lets the device key decide.
    const Case cases[] = {
        {"/process=TestThreadDeviceBare", "Sol.Prj.TestThreadDeviceBare.proc"},
        {"/process=TestThreadDeviceBare /http=8080", "Sol.Prj.TestThreadDeviceBare(8080).proc"},
        {"/device=TestThreadDeviceBare", "Sol.Prj.TestThreadDeviceBare.dev"},
        {"/process=testthreaddevicebare", nullptr},
        {"/device=TESTTHREADDEVICEBARE", nullptr},
        {"/process=Other /device=TestThreadDeviceBare", "Sol.Prj.TestThreadDeviceBare.dev"},
        {"", nullptr},
    };
    for (const Case& c : cases) {
        runtime::resetProjectEnvironment();
        win::setCommandLine((std::string("program /solution=Sol /project=Prj ") + c.keys).c_str());
        // Drops the caption and icon of the previous row, so that a count of 1 belongs to this
        // one.
        viewerrecorder::clear();
        ThreadDeviceProbe* p = probe(kBare);
        p->reset();
        TestOwner owner;
        ASSERT_EQ(owner.OpenInner(kBare), 1);
        // The caption is set on the device's thread, so the recorder is read only after the
        // start-up has gone through.
        ASSERT_TRUE(waitUntil([&] { return p->initialized > 0; }));
        const std::vector<std::string> captions = viewerrecorder::captions();
        if (c.caption) {
            ASSERT_EQ(captions.size(), 1u) << c.keys;
            EXPECT_EQ(captions[0], c.caption);
            EXPECT_EQ(viewerrecorder::trayIcons(), 1) << c.keys;
        } else {
            EXPECT_TRUE(captions.empty()) << c.keys;
            EXPECT_EQ(viewerrecorder::trayIcons(), 0) << c.keys;
        }
        owner.CloseInner();
        ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
        owner.ReleaseInnerDevice();
    }
    // Later tests must not inherit the keys of the last row.
    win::setCommandLine("program");
}

TEST_F(ThreadDeviceTest, PrivateHeapGoesWithItsLastBlockAndReportsLeftOvers)
{
    TestOwner owner;
    ASSERT_EQ(owner.OpenInner(kBare), 1);
    ThreadDeviceProbe* p = probe(kBare);
    ASSERT_TRUE(waitUntil([&] { return p->initialized > 0; }));
    // Points into the device itself, so it must not be used after the release below.
    Heap* heap = p->heap.load();
    ASSERT_NE(heap, nullptr);

    HANDLE first = nullptr;
    HANDLE second = nullptr;
    bool goneBetween = false;
    void* kept = nullptr;
    // The allocators take the heap of the calling thread, so the containers have to live and die
    // on the device's thread. The locals filled in here can be read afterwards, because the call
    // returns only when the work is done.
    runOnDevice(*p, [&] {
        {
            std::vector<int, HeapThreadAllocator<int>> values(1000, 7);
            std::map<int, int, std::less<int>, HeapThreadAllocator<std::pair<const int, int>>> index;
            index[1] = 2;
            first = heap->m_hHeap;
        }
        // The inner block has ended, so the vector and the map have freed their blocks: the count
        // is 0 and the heap is gone.
        goneBetween = heap->m_hHeap == nullptr && heap->m_CountBlock.load() == 0;
        std::vector<int, HeapThreadAllocator<int>> again(10);
        second = heap->m_hHeap;
        // Never freed, on purpose: it is the block the device has to report when it goes.
        kept = deviceaids::threadHeapAlloc(64);
    });
    EXPECT_NE(first, nullptr) << "the first block makes the heap";
    EXPECT_TRUE(goneBetween) << "the last block takes the heap with it";
    EXPECT_NE(second, nullptr) << "a later block makes a new heap";
    EXPECT_NE(kept, nullptr);
    // The vector "again" ended with the lambda, so only the kept block is left.
    EXPECT_EQ(heap->m_CountBlock.load(), 1);

    owner.CloseInner();
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    owner.ReleaseInnerDevice();
    EXPECT_GT(p->deleted, 0);
    EXPECT_TRUE(tracedOn(true, "Утечка памяти: 1 блоков")) << "the block left over is reported as a leak";
}

TEST_F(ThreadDeviceTest, FailingHeartbeatIsACriticalErrorAndTheThreadCleansUp)
{
    ThreadDeviceProbe* p = probe(kBare);
    // Set before the device opens, so that the very first tick throws.
    p->throwOnTick = true;
    TestOwner owner;
    ASSERT_EQ(owner.OpenInner(kBare), 1);
    // Nobody calls CloseInner here: the exception alone brings the thread to its end.
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    EXPECT_EQ(owner.critical, 1);
    EXPECT_GT(p->destroyWindow, 0) << "the window went through its own end";
    EXPECT_EQ(p->exitInstanceCount, 1);
    EXPECT_EQ(owner.GetInner()->DeviceIsOpen(), 0);
    owner.ReleaseInnerDevice();
}

TEST_F(ThreadDeviceTest, CloseRequestsAndEndOfSessionGoToTheOwner)
{
    ThreadDeviceProbe* p = probe(kBare);
    TestOwner owner;
    ASSERT_EQ(owner.OpenInner(kBare), 1);
    ASSERT_TRUE(waitUntil([&] { return p->initialized > 0; }));
    HWND window = p->window.load();
    // Sent, not posted, so the owner has already been asked when the call returns and wantClose
    // needs no polling.
    EXPECT_EQ(SendMessageA(window, WM_CLOSE, 0, 0), 0);
    EXPECT_EQ(owner.wantClose, 1);
    EXPECT_TRUE(IsWindow(window)) << "WM_CLOSE leaves the window to the owner";
    // The answer comes at once, while the request to close is posted and reaches the owner later;
    // hence the wait for the second count.
    EXPECT_EQ(SendMessageA(window, WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_TRUE(waitUntil([&] { return owner.wantClose == 2; })) << "the end of the session asks to close";
    owner.CloseInner();
    ASSERT_TRUE(waitUntil([&] { return p->exitInstance > 0; }));
    owner.ReleaseInnerDevice();
}
