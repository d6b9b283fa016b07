/*
 * Runs a device host frame on a device thread and lets a test drive it from outside. start()
 * creates the thread and waits on m_made until InitInstance has tried to make the frame. After
 * that run() sends closures to the frame's window, and stop() destroys the window on its own
 * thread before waiting for the end.
 */
#include "runtime/aids/tests/testdevice.h"

#include <cstring>
#include <stdexcept>

namespace aidstest {

TestOwner::TestOwner(std::uint16_t device)
{
    Describe().gid = deviceGid(device);
    std::strncpy(Describe().name, "Host", sizeof Describe().name - 1);
}

LRESULT TestFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // lParam is the address of the sender's closure, which stays alive because SendMessageA
    // returns only after this handler has.
    if (message == kRun) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    if (message == kThrow)
        throw std::runtime_error("a handler failed");
    return IDeviceCtrlFrame::WindowProc(message, wParam, lParam);
}

deviceaids::MenuBar testMenu(bool withTools)
{
    deviceaids::MenuBar bar;
    deviceaids::MenuPopup file;
    file.text = cp("Файл").c_str();
    file.items.push_back({57665, cp("Выход").c_str(), true, false});
    bar.popups.push_back(file);
    if (withTools) {
        deviceaids::MenuPopup tools;
        tools.text = cp("Инструменты").c_str();
        tools.items.push_back({IDeviceCtrlFrame::IdFirstToolCommand, "-", true, false});
        bar.popups.push_back(tools);
    }
    return bar;
}

TestDevice::TestDevice(TestOwner& owner, deviceaids::MenuBar menu, bool initialize)
    : IIUDeviceImp(static_cast<IOwnerIUDevice*>(&owner), "TestTool", nullptr), m_menu(std::move(menu)), m_initialize(initialize)
{
}

TestDevice::~TestDevice() { stop(); }

BOOL TestDevice::InitInstance()
{
    IDeviceCtrlThread::InitInstance();
    m_frame = new TestFrame;
    m_pMainWnd = m_frame;
    if (m_frame->LoadFrame(m_menu, "Host")) {
        m_window = m_frame->GetSafeHwnd();
        if (m_initialize)
            m_initialized = m_frame->OnDeviceInitialize();
    }
    // Set after a failed LoadFrame too, or start() would wait forever. The fields start() and its
    // caller read are written before this point.
    m_made.set_value();
    return m_window != nullptr;
}

// The promise gives out its future once, so a device can be started only once.
bool TestDevice::start()
{
    if (!CreateThread())
        return false;
    m_made.get_future().wait();
    return m_window != nullptr;
}

void TestDevice::run(const std::function<void()>& work)
{
    SendMessageA(m_window, TestFrame::kRun, 0, reinterpret_cast<LPARAM>(&work));
}

bool TestDevice::stop()
{
    if (!m_hThread)
        return true;
    // DestroyWindow works only on the thread that made the window, hence the detour through run().
    if (IsWindow(m_window))
        run([this] { m_frame->DestroyWindow(); });
    return WaitForEnd(30000);
}

} // namespace aidstest
