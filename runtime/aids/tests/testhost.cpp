/*
 * Receives list, device and station notices on a message-only window and passes them to the
 * command device's handlers, whose callbacks leave a log, counters and a map of shown items for
 * the test. The window belongs to the thread that constructed the host. run() and ask() carry work
 * to that thread, so a test can read the unlocked fields where they are written. HostThread
 * creates the host, pumps its messages and deletes it on a single thread.
 */
#include "runtime/aids/tests/testhost.h"

#include "dataserver/store/notifications.h"
#include "platform/win/threads.h"
#include "runtime/aids/notices.h"
#include "runtime/events/valueevent.h"

#include <algorithm>

#include <mutex>

namespace aidstest {

namespace {
constexpr UINT kRun = WM_APP + 1;
std::once_flag gClassOnce;
constexpr const char* kClass = "AidsTestHost";
} // namespace

TestHost::TestHost(const CGID_IUDevice& own)
{
    m_GidThis = own;
    // Window classes are registered per process, so several hosts share one registration.
    std::call_once(gClassOnce, [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = &TestHost::procedure;
        wc.lpszClassName = kClass;
        RegisterClassExA(&wc);
    });
    m_window = CreateWindowExA(0, kClass, nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, this);
}

TestHost::~TestHost()
{
    ReleaseCmdDeviceImp();
    // The drain needs the window handle, so it comes before DestroyWindow.
    deviceaids::DrainParameterNotices(m_window, kDeviceBase);
    DestroyWindow(m_window);
}

void TestHost::run(const std::function<void()>& work)
{
    // The sending branch blocks until route() has run the closure, so `work` may capture the
    // caller's locals by reference.
    if (GetWindowThreadProcessId(m_window, nullptr) == GetCurrentThreadId())
        work();
    else
        SendMessageA(m_window, kRun, 0, reinterpret_cast<LPARAM>(&work));
}

LRESULT CALLBACK TestHost::procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrA(hwnd, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    // Messages that arrive before WM_NCCREATE has stored the pointer find null and get default
    // handling.
    auto* self = reinterpret_cast<TestHost*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (!self)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return self->route(message, wParam, lParam);
}

LRESULT TestHost::route(UINT message, WPARAM wParam, LPARAM lParam)
{
    // A notice number is its channel's base plus a code. The bases lie 20 apart (1047, 1067,
    // 1087), so codes 0 to 19 stay within their channel.
    switch (message) {
    case kRun: (*reinterpret_cast<const std::function<void()>*>(lParam))(); return 0;
    case kListBase + ListReattach:
    case kListBase + ListAttach: return OnListDevAdd(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case kListBase + ListChange: return OnListDevChg(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case kListBase + ListDelete:
    case kListBase + ListDetach: return OnListDevDel(reinterpret_cast<CListDevice*>(wParam), static_cast<unsigned>(lParam));
    case kDeviceBase + ParamProperty:
        return OnDeviceChgProperty(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CDescribeOfIUDevice*>(lParam));
    case kDeviceBase + ParamValue:
        return OnDeviceEvent(reinterpret_cast<CPDevice*>(wParam), reinterpret_cast<CValueEvent*>(lParam));
    case kStationBase + ParamProperty:
        return OnStationChgProperty(reinterpret_cast<CPStation*>(wParam), reinterpret_cast<CDescribeOfStation*>(lParam));
    default: return DefWindowProcA(m_window, message, wParam, lParam);
    }
}

BOOL TestHost::GetNotifyChanalListDevice(CNotifyInformation& info) { return info.Set(m_window, kListBase, channels); }
BOOL TestHost::GetNotifyChanalDevice(CNotifyInformation& info) { return info.Set(m_window, kDeviceBase, channels); }
BOOL TestHost::GetNotifyChanalStation(CNotifyInformation& info) { return info.Set(m_window, kStationBase, channels); }

void TestHost::CreateDeviceItem(CPDevice* item)
{
    const std::string name = utf8(item->m_Name.toStdString());
    log.push_back("create " + name);
    m_shown[item] = name;
    // Command ids count up from 100 and are not reused after a release: the first item gets 100,
    // the second 101.
    item->m_IdCommand = m_nextCommand++;
}

void TestHost::ModifyDeviceItem(CPDevice* item, const unsigned& changes)
{
    const std::string name = utf8(item->m_Name.toStdString());
    log.push_back("modify " + name + " " + std::to_string(changes));
    // Stored again so that shown() follows a renamed device.
    m_shown[item] = name;
}

void TestHost::ReleaseDeviceItem(CPDevice* item)
{
    log.push_back("release " + utf8(item->m_Name.toStdString()));
    m_shown.erase(item);
}

BOOL TestHost::ActivateDevice(CPDevice*)
{
    // Counted before answering, so a refused activation shows up in the count as well.
    ++activations;
    return answerActivate;
}

BOOL TestHost::DeactivateDevice(CPDevice*)
{
    ++deactivations;
    return answerDeactivate;
}

void TestHost::OnModifyLevelAccess(ERTLevelAccess level)
{
    levels.push_back(static_cast<int>(level));
    ICmdDeviceImp::OnModifyLevelAccess(level);
}

std::vector<std::string> TestHost::shown() const
{
    std::vector<std::string> names;
    for (const auto& [item, name] : m_shown)
        names.push_back(name);
    // The map is ordered by item address, which varies between runs; sorting gives tests a stable
    // order.
    std::sort(names.begin(), names.end());
    return names;
}

// Answers -1 both for a device without an item and for an item whose event time is still 0. It
// reads live items, so call it on the host's thread.
int TestHost::stateOf(std::uint16_t device) const
{
    const CPDevice* item = GetDeviceByGid(deviceGid(device));
    return item && item->m_Event.m_Time != 0 ? static_cast<int>(item->m_Event.m_State) : -1;
}

// ---- HostThread

HostThread::HostThread(const CGID_IUDevice& own)
{
    m_thread = std::thread([this, own] {
        // Declared first so that the scope outlives the host, which is deleted below before the
        // lambda ends.
        ThreadHeapScope heap;
        m_host = new TestHost(own);
        m_host->CreateCmdDeviceImp();
        // Signalled only after CreateCmdDeviceImp, so the constructor returns with m_host set and
        // its setup call done.
        m_ready.set_value();
        MSG msg;
        while (GetMessageA(&msg, nullptr, 0, 0)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        delete m_host;
        m_host = nullptr;
    });
    m_ready.get_future().wait();
}

HostThread::~HostThread() { stop(); }

void HostThread::stop()
{
    // After a first stop() the thread is no longer joinable, which lets the destructor call it
    // again.
    if (!m_thread.joinable())
        return;
    // PostQuitMessage addresses the calling thread's queue, so it has to run on the host's thread
    // to end the loop there.
    run([] { PostQuitMessage(0); });
    m_thread.join();
}

} // namespace aidstest
