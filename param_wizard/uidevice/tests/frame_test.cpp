// The threaded device and its frame window with a recording owner: open, initialise, the state
// timer's reports, a close box that only asks, the close by the device, a binding that fails, a
// frame that cannot be made, and the thread's name as the host spelled the class id.
#include "param_wizard/uidevice/qthreaddevice.h"

#include "platform/win/time.h"
#include "runtime/components/ulvocomdevice.h"
#include "runtime/records/describe.h"
#include "tests/support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using testsupport::eventually;

namespace {

class Owner : public CUlvoComDevice {
public:
    Owner()
    {
        Describe().gid = CGID_IUDevice(1, 40);
        std::strncpy(Describe().name, "Viewer", sizeof Describe().name - 1);
    }
    void NtfOwner_Opened() override { ++opened; }
    void NtfOwner_Initialized() override { ++initialized; }
    void NtfOwner_Hiding() override { ++hiding; }
    void NtfOwner_Sleeping() override { ++sleeping; }
    void NtfOwner_Executing() override { ++executing; }
    void NtfOwner_CriticalError() override { ++critical; }
    void NtfOwner_WantClose() override { ++wantClose; }

    std::atomic<int> opened{0}, initialized{0}, hiding{0}, sleeping{0}, executing{0}, critical{0}, wantClose{0};
};

std::atomic<bool> gServerRefuses{false};
std::atomic<bool> gFrameRefuses{false};

struct FakeServer {
    bool create(IIUDeviceImp*) { return !gServerRefuses.load(); }
    bool destroy() { return true; }
};

class TestFrame : public CDeviceFrameWindowImpl {
public:
    static constexpr UINT kShow = WM_APP + 1;

    HWND CreateEx()
    {
        if (gFrameRefuses.load())
            return nullptr;
        return CDeviceFrameWindowImpl::CreateEx("Viewer");
    }

protected:
    bool ProcessWindowMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (message == MessageDeviceInitialized)
            SetInitialized(true);
        if (message == kShow) {
            ShowWindow(static_cast<int>(wParam));
            return true;
        }
        return CDeviceFrameWindowImpl::ProcessWindowMessage(message, wParam, lParam, result);
    }
};

class TestDevice : public QThreadDeviceT<TestDevice, FakeServer, TestFrame, 128> {
public:
    TestDevice(Owner& owner, const char* clsid) : QThreadDeviceT(static_cast<IOwnerIUDevice*>(&owner), clsid) {}
    HWND window()
    {
        HWND hwnd = nullptr;
        // Read on the test thread only while the device says it is open.
        if (DeviceIsOpen())
            hwnd = FindWindowA(CDeviceFrameWindowImpl::WindowClassName(), "Viewer");
        return hwnd;
    }
};

class ThreadedFrame : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_device) {
            m_device->CloseDevice();
            m_device->OnDestroyObject();
            m_device->DeleteObject();
        }
        gServerRefuses = false;
        gFrameRefuses = false;
        win::setTimeScale(1);
    }
    TestDevice& make(const char* clsid = "ParamFinder")
    {
        m_device = new TestDevice(m_owner, clsid);
        return *m_device;
    }

    Owner m_owner;
    TestDevice* m_device = nullptr;
};

} // namespace

TEST_F(ThreadedFrame, OpensInitialisesAndReportsItsStateToTheOwner)
{
    win::setTimeScale(100); // the 2 s state timer follows the time scale
    TestDevice& device = make();
    EXPECT_EQ(device.Initialize(), 1) << "before the frame exists nothing is posted";
    EXPECT_FALSE(device.DeviceIsOpen());
    ASSERT_EQ(device.ContinueOpenDevice(), 1);
    ASSERT_TRUE(eventually([&] { return device.DeviceIsOpen() != 0; }));
    EXPECT_EQ(m_owner.opened.load(), 1);
    EXPECT_FALSE(device.DeviceIsInitialize()) << "initialisation waits for Initialize";
    EXPECT_EQ(device.Initialize(), 1);
    ASSERT_TRUE(eventually([&] { return device.DeviceIsInitialize() != 0; }));
    EXPECT_TRUE(eventually([&] { return m_owner.initialized.load() == 1; }));
    // Hidden until activated: the state timer reports hiding.
    EXPECT_TRUE(eventually([&] { return m_owner.hiding.load() > 0; }));
    HWND hwnd = device.window();
    ASSERT_NE(hwnd, nullptr);
    PostMessageA(hwnd, TestFrame::kShow, SW_SHOWMINIMIZED, 0);
    EXPECT_TRUE(eventually([&] { return m_owner.sleeping.load() > 0; }));
    PostMessageA(hwnd, TestFrame::kShow, SW_RESTORE, 0);
    EXPECT_TRUE(eventually([&] { return m_owner.executing.load() > 0; }));
}

TEST_F(ThreadedFrame, TheCloseBoxOnlyAsksTheOwnerAndTheDeviceClosesTheFrame)
{
    TestDevice& device = make();
    ASSERT_EQ(device.ContinueOpenDevice(), 1);
    ASSERT_TRUE(eventually([&] { return device.DeviceIsOpen() != 0; }));
    HWND hwnd = device.window();
    ASSERT_NE(hwnd, nullptr);
    PostMessageA(hwnd, WM_CLOSE, 0, 0);
    ASSERT_TRUE(eventually([&] { return m_owner.wantClose.load() == 1; }));
    EXPECT_TRUE(device.DeviceIsOpen()) << "the owner decides";
    EXPECT_EQ(device.CloseDevice(), 1);
    ASSERT_TRUE(eventually([&] { return device.isFinished(); }));
    EXPECT_FALSE(device.DeviceIsOpen());
    EXPECT_EQ(device.CloseDevice(), 1) << "after the end nothing is posted";
    EXPECT_EQ(m_owner.critical.load(), 0);
}

TEST_F(ThreadedFrame, ABindingThatFailsEndsTheThreadUnopened)
{
    gServerRefuses = true;
    TestDevice& device = make();
    ASSERT_EQ(device.ContinueOpenDevice(), 1);
    ASSERT_TRUE(eventually([&] { return device.isFinished(); }));
    EXPECT_FALSE(device.DeviceIsOpen());
    EXPECT_EQ(m_owner.opened.load(), 0);
    EXPECT_EQ(m_owner.critical.load(), 0);
}

TEST_F(ThreadedFrame, AFrameThatCannotBeMadeIsACriticalErrorAndTheThreadEnds)
{
    gFrameRefuses = true;
    TestDevice& device = make();
    ASSERT_EQ(device.ContinueOpenDevice(), 1);
    ASSERT_TRUE(eventually([&] { return device.isFinished(); }));
    EXPECT_EQ(m_owner.critical.load(), 1);
    EXPECT_FALSE(device.DeviceIsOpen());
}

TEST_F(ThreadedFrame, TheThreadIsNamedAfterTheClassIdAsTheHostSpelledIt)
{
    TestDevice& lower = make("paramfinder");
    EXPECT_EQ(lower.objectName(), QStringLiteral("QThread_paramfinderThread"));
}
