#pragma once
// A device host for tests: a device whose thread (IDeviceCtrlThread) runs a device host frame,
// with an owner that counts its notifications. The frame takes closures to run on its thread and
// can be made to throw from its message handling.
#include "runtime/aids/devicectrlframe.h"
#include "runtime/aids/devicectrlthread.h"
#include "runtime/aids/tests/aidstesting.h"
#include "runtime/components/ulvocomdevice.h"

#include <atomic>
#include <functional>
#include <future>

namespace aidstest {

class TestOwner : public CUlvoComDevice {
public:
    explicit TestOwner(std::uint16_t device);
    void NtfOwner_Hiding() override { ++hiding; }
    void NtfOwner_Sleeping() override { ++sleeping; }
    void NtfOwner_Executing() override { ++executing; }
    void NtfOwner_CriticalError() override { ++critical; }
    void NtfOwner_WantClose() override { ++wantClose; }

    std::atomic<int> hiding{0};
    std::atomic<int> sleeping{0};
    std::atomic<int> executing{0};
    std::atomic<int> critical{0};
    std::atomic<int> wantClose{0};
};

class TestFrame : public IDeviceCtrlFrame {
public:
    static constexpr UINT kRun = WM_APP + 1;
    static constexpr UINT kThrow = WM_APP + 2;

    void MenuSelect(UINT item) { OnMenuSelect(item, 0, nullptr); }

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};

// The menu bar of the tests: "Файл" with one command, then the tools pop-up.
deviceaids::MenuBar testMenu(bool withTools = true);

class TestDevice : public IDeviceCtrlThread, public IIUDeviceImp {
public:
    // `initialize`: the frame's OnDeviceInitialize runs once the frame is made.
    TestDevice(TestOwner& owner, deviceaids::MenuBar menu, bool initialize = true);
    ~TestDevice() override;

    // Starts the thread and waits until the frame is made; false when it could not start.
    bool start();
    // Runs `work` on the device thread (sent to the frame's window).
    void run(const std::function<void()>& work);
    template <class T>
    T ask(const std::function<T()>& question)
    {
        T answer{};
        run([&] { answer = question(); });
        return answer;
    }
    // Destroys the frame's window on its thread and waits for the thread's end.
    bool stop();

    TestFrame* frame() const { return m_frame; }
    HWND window() const { return m_window; }
    BOOL initialized() const { return m_initialized; }

    // ---- the device (what the frame asks of it)
    int DeviceIsOpen() override { return 1; }
    int DeviceIsInitialize() override { return 1; }
    int ContinueOpenDevice() override { return 1; }
    int Initialize() override { return 1; }
    int CloseDevice() override { return 1; }
    void OnDestroyObject() override {}
    void DeleteObject() override {}

    BOOL InitInstance() override;

private:
    deviceaids::MenuBar m_menu;
    bool m_initialize;
    TestFrame* m_frame = nullptr;
    HWND m_window = nullptr;
    BOOL m_initialized = FALSE;
    std::promise<void> m_made;
};

} // namespace aidstest
