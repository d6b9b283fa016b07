#pragma once
// Window classes and windows (internal to the platform library).
#include "platform/win/handletable.h"
#include "platform/winmsg/queue.h"
#include "platform/winmsg/winmsg.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace win::msg {

class WindowClass {
public:
    std::string name;
    ATOM atom = 0;
    WNDPROC proc = nullptr;
    int wndExtra = 0;
    UINT style = 0;
    HINSTANCE instance = nullptr;
    std::atomic<int> windows{0}; // live windows of the class
};
using ClassPtr = std::shared_ptr<WindowClass>;

class Window final : public HandleObject {
public:
    enum State { Alive, Destroying, Gone };

    ObjectKind kind() const override { return ObjectKind::Window; }
    // Calls the window procedure on the calling thread.
    LRESULT call(UINT message, WPARAM wParam, LPARAM lParam);

    HWND hwnd = nullptr;
    ClassPtr cls;
    QueuePtr owner;
    DWORD ownerTid = 0;
    HWND parent = nullptr; // null for top-level and message-only windows
    bool messageOnly = false;
    std::uint64_t serial = 0; // creation order
    HINSTANCE instance = nullptr;
    std::atomic<WNDPROC> proc{nullptr};
    std::atomic<LONG_PTR> userData{0};
    std::atomic<LONG_PTR> id{0};
    std::atomic<LONG_PTR> style{0};
    std::atomic<LONG_PTR> exStyle{0};
    std::atomic<LONG_PTR> ownerWindow{0};
    // Gone is set under the owner queue's lock, together with the purge of its messages.
    std::atomic<int> state{Alive};

    std::mutex dataMutex; // guards extra and text
    std::vector<unsigned char> extra;
    std::string text;
};

// The window of a handle while it lives (also during its destruction), or null.
WindowPtr windowFromHandle(HWND hwnd);
// Destroys a window of the calling thread: WM_DESTROY, its children, WM_NCDESTROY.
void destroyWindow(const WindowPtr& window);
// Removes a window of a thread that has ended, without calling its procedure.
void discardWindow(Window& window);
// Calls the procedure for a message sent from another thread and replies to the sender.
void deliverSent(SentMessage& m, DWORD ownerTid);

} // namespace win::msg
