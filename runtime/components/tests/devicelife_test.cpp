// A device's whole life through its owner: creation by name inside an outer object, the owner
// notifications in order, the owner's consent to the deletion, and the end of an open device on a
// terminator thread within the configured delays.
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"
#include "runtime/basetypes/regvar.h"
#include "runtime/components/iudevice.h"
#include "runtime/environment/projectenv.h"
#include "runtime/components/tests/componenttesting.h"
#include "runtime/components/ulvocomdevice.h"
#include "tests/components/testdevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

using namespace componenttesting;

namespace {

// An outer object that notes every notification before it acts as the runtime's own does.
class LifeOwner : public CUlvoComDevice {
public:
    std::vector<std::string> log()
    {
        std::lock_guard guard(m_lock);
        return m_log;
    }
    void NtfOwner_WantOpen(IUlvoUnknown* device, int* result) override
    {
        note("WantOpen");
        CUlvoComDevice::NtfOwner_WantOpen(device, result);
    }
    void NtfOwner_Opened() override
    {
        note("Opened");
        CUlvoComDevice::NtfOwner_Opened();
    }
    void NtfOwner_Initialized() override { note("Initialized"); }
    void NtfOwner_WantActivate(IUlvoUnknown*, int* result) override
    {
        note("WantActivate");
        *result = 1;
    }
    void NtfOwner_Hiding() override { note("Hiding"); }
    void NtfOwner_Sleeping() override { note("Sleeping"); }
    void NtfOwner_Executing() override { note("Executing"); }
    void NtfOwner_Error() override { note("Error"); }
    void NtfOwner_CriticalError() override { note("CriticalError"); }
    void NtfOwner_WantClose() override
    {
        note("WantClose");
        CUlvoComDevice::NtfOwner_WantClose();
    }
    void NtfOwner_Closed() override { note("Closed"); }
    int ReleaseInner(IIUDeviceImp* inner) override
    {
        note("ReleaseInner");
        return CUlvoComDevice::ReleaseInner(inner);
    }

private:
    void note(const char* what)
    {
        std::lock_guard guard(m_lock);
        m_log.push_back(what);
    }
    std::mutex m_lock;
    std::vector<std::string> m_log;
};

struct DeviceLife : ComponentTest {
    void SetUp() override
    {
        ComponentTest::SetUp();
        UlvoRegister("TestDevice");
    }
    // The test device of the owner, by its own interface (one reference for the caller).
    static ITestDevice* testInterface(CUlvoComDevice& owner)
    {
        IUlvoUnknown* own = nullptr;
        if (!owner.GetInner() || !owner.GetInner()->QueryInterface(ULVOIID{IID_ITestDeviceNumber}, &own))
            return nullptr;
        return static_cast<ITestDevice*>(own);
    }
    static void setDelays(DWORD passive, DWORD common)
    {
        CRegVar reg(HKEY_CURRENT_USER, project::GetPathRegistry() + "\\CLSID_TestDevice");
        reg.m_Value = static_cast<unsigned>(passive);
        reg.m_VarName = "PassiveDelayTerminate";
        reg.Save();
        reg.m_Value = static_cast<unsigned>(common);
        reg.m_VarName = "CommonDelayTerminate";
        reg.Save();
    }
};

} // namespace

TEST_F(DeviceLife, NotificationsInOrderFromOpeningToTheEnd)
{
    Heard heard;
    LifeOwner owner;
    ASSERT_EQ(owner.CreateInner("TestDevice"), 1);
    IIUDevice* device = owner.GetInner();
    ITestDevice* test = testInterface(owner);
    ASSERT_NE(test, nullptr);
    TestDeviceHooks hooks;
    test->SetHooks(&hooks);
    EXPECT_EQ(test->InstanceNumber(), 1);

    CDescribeOfIUDevice* record = nullptr;
    ASSERT_EQ(device->GetDescribe(&record), 1);
    EXPECT_EQ(record, &owner.Describe()); // the owner's record
    EXPECT_STREQ(record->nameDevice, "TestDevice");

    EXPECT_EQ(device->OpenDevice(), 1); // the owner lets it continue; opened, it is initialised
    EXPECT_EQ(device->ActivateDevice(), 1);
    for (int signal = 0; signal <= 3; ++signal)
        test->Signal(signal);
    test->Signal(4);               // wants to close: the owner gives up its reference
    EXPECT_EQ(owner.GetInner(), nullptr);
    EXPECT_EQ(hooks.destroyed, 0); // this test still holds one
    EXPECT_EQ(test->Release(), 1); // the last one: the owner is asked, the open device is closed and ends

    EXPECT_EQ(hooks.destroyed, 1);
    EXPECT_NE(hooks.destroyThread, GetCurrentThreadId()); // on the terminator thread
    EXPECT_EQ(owner.log(), (std::vector<std::string>{"WantOpen", "Opened", "Initialized", "Executing", "WantActivate",
                                                     "Hiding", "Sleeping", "Error", "CriticalError", "WantClose",
                                                     "ReleaseInner", "Closed"}));
    EXPECT_TRUE(heard.has("Создал собственный интерфейс"));
    EXPECT_TRUE(heard.has("Освобождаю собственный интерфейс"));
    EXPECT_TRUE(heard.has("CLSID=TestDevice --Ссылка=0")); // the library lock went with the device
}

TEST_F(DeviceLife, ADeviceThatDoesNotEndIsLeftAfterTheConfiguredDelays)
{
    win::setTimeScale(100);
    setDelays(3000, 40000); // passive 3 s, then 40 s while serving messages: 30 ms and 400 ms here
    const DelayTerminate delays = IIUDeviceImp::GetDelayTerminate("TestDevice");
    ASSERT_EQ(delays.passive, 3000u);
    ASSERT_EQ(delays.active, 40000u);

    struct Blocking : TestDeviceHooks {
        void onDestroy() override
        {
            while (!go.load())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::atomic<int> go{0};
    } hooks;

    Heard heard;
    CUlvoComDevice owner;
    ASSERT_EQ(owner.OpenInner("TestDevice"), 1);
    ITestDevice* test = testInterface(owner);
    test->SetHooks(&hooks);
    test->Release();

    const auto start = std::chrono::steady_clock::now();
    owner.ReleaseInnerDevice(); // the last reference of an open device
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(400));
    EXPECT_LT(waited, std::chrono::seconds(20));
    EXPECT_TRUE(heard.has("TestDevice Время ожидания истекло! Поток завершения устройства оставлен."));
    EXPECT_EQ(hooks.destroyed, 0);
    EXPECT_TRUE(loaded("TestDevice")); // the terminator's own lock keeps the library

    hooks.go = 1; // never killed: the device ends when it can
    ASSERT_TRUE(eventually([&] { return hooks.destroyed.load() == 1; }));
    ASSERT_TRUE(eventually([&] { return heard.has("CLSID=TestDevice --Ссылка=0"); }));
}

TEST_F(DeviceLife, TheReleasingThreadServesItsWindowsWhileTheDeviceEnds)
{
    win::setTimeScale(100);
    static std::atomic<int> served{0};
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM w, LPARAM l) -> LRESULT {
        if (message == WM_USER + 7) {
            ++served;
            return 42;
        }
        return DefWindowProcA(hwnd, message, w, l);
    };
    wc.lpszClassName = "DeviceLifeWindow";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "DeviceLifeWindow", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);

    // The device's end needs an answer from a window of the thread that releases it.
    struct Sending : TestDeviceHooks {
        void onDestroy() override { answer = SendMessageA(window, WM_USER + 7, 0, 0); }
        HWND window = nullptr;
        std::atomic<LRESULT> answer{0};
    } hooks;
    hooks.window = window;

    Heard heard;
    CUlvoComDevice owner;
    ASSERT_EQ(owner.OpenInner("TestDevice"), 1);
    ITestDevice* test = testInterface(owner);
    test->SetHooks(&hooks);
    test->Release();
    owner.ReleaseInnerDevice();

    EXPECT_EQ(hooks.destroyed, 1);
    EXPECT_EQ(hooks.answer, 42);
    EXPECT_EQ(served, 1);
    EXPECT_FALSE(heard.has("оставлен"));
    DestroyWindow(window);
}

TEST_F(DeviceLife, AnExceptionInTheDevicesEndIsReported)
{
    struct Throwing : TestDeviceHooks {
        void onDestroy() override { throw std::runtime_error("broken end"); }
    } hooks;
    Heard heard;
    CUlvoComDevice owner;
    ASSERT_EQ(owner.OpenInner("TestDevice"), 1);
    ITestDevice* test = testInterface(owner);
    test->SetHooks(&hooks);
    test->Release();
    owner.ReleaseInnerDevice();
    const Said said = heard.first("Искл сит ");
    EXPECT_EQ(said.kind, Said::ReportError);
    EXPECT_EQ(said.caption, "DeviceTerminator :TestDevice");
    EXPECT_EQ(said.target, 2);
    // The terminator's lock is given back; the device that failed to end keeps its own.
    EXPECT_TRUE(heard.has("CLSID=TestDevice --Ссылка=1"));
    EXPECT_FALSE(heard.has("CLSID=TestDevice --Ссылка=0"));

    // It still exists, closed: a later last reference ends it on the releasing thread.
    test->SetHooks(nullptr);
    test->AddRef();
    EXPECT_EQ(test->Release(), 1);
    EXPECT_TRUE(heard.has("CLSID=TestDevice --Ссылка=0"));
}
