/*
 * Routes the messages of a test window to a std::function, so a test can watch or answer them in a
 * lambda. The Handler pointer travels through CreateWindowExA's last argument into the window's
 * user data, where the shared procedure reads it back for each message. MailboxThread builds such
 * a window on a thread of its own, and Event lets code on one thread signal another.
 */
#pragma once
// Windows whose procedure is a test's lambda, and threads that run a message loop for one.
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"

#include <functional>
#include <future>
#include <thread>

namespace testwin {

using Handler = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;

inline LRESULT CALLBACK handlerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Stored before the lookup below, so WM_NCCREATE itself already reaches the handler. An empty
    // handler falls through to DefWindowProcA; a non-empty one has to forward what it does not
    // answer, since returning 0 for this message would fail the creation.
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    auto* handler = reinterpret_cast<Handler*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (handler && *handler)
        return (*handler)(hwnd, message, wParam, lParam);
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

constexpr const char* kClass = "UlvoTestWindow";

inline void registerClass()
{
    static const ATOM atom = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = handlerProc;
        wc.lpszClassName = kClass;
        return RegisterClassExA(&wc);
    }();
    (void)atom;
}

// A window of the calling thread whose procedure is `*handler` (which must outlive it).
inline HWND makeWindow(Handler* handler, HWND parent = HWND_MESSAGE, const char* name = nullptr)
{
    registerClass();
    return CreateWindowExA(0, kClass, name, 0, 0, 0, 0, 0, parent, nullptr, nullptr, handler);
}

// A thread with one message-only window and a GetMessage loop; stopped by WM_QUIT.
class MailboxThread {
public:
    explicit MailboxThread(Handler handler, std::function<void()> onStart = {})
        : handler_(std::move(handler))
    {
        // The constructor blocks until the thread has written hwnd_ and tid_ and run onStart, so
        // both can be read without a lock afterwards. An onStart that waits for the constructing
        // thread would hang both.
        std::promise<void> ready;
        thread_ = std::thread([this, &ready, onStart] {
            hwnd_ = makeWindow(&handler_);
            tid_ = GetCurrentThreadId();
            if (onStart)
                onStart();
            ready.set_value();
            MSG m;
            BOOL r;
            while ((r = GetMessageA(&m, nullptr, 0, 0)) > 0)
                DispatchMessageA(&m);
            // GetMessageA gives 0 for WM_QUIT and -1 for an error. The field is a plain int
            // written by the thread, so read it only after stop() or join().
            exitCode_ = r == 0 ? static_cast<int>(m.wParam) : -1;
            if (IsWindow(hwnd_))
                DestroyWindow(hwnd_);
        });
        ready.get_future().wait();
    }
    ~MailboxThread() { stop(); }

    HWND hwnd() const { return hwnd_; }
    DWORD threadId() const { return tid_; }
    int exitCode() const { return exitCode_; }
    void stop()
    {
        if (thread_.joinable()) {
            PostThreadMessageA(tid_, WM_QUIT, 0, 0);
            thread_.join();
        }
    }
    // Posts no WM_QUIT, so it returns only once something else ends the loop.
    void join()
    {
        if (thread_.joinable())
            thread_.join();
    }

private:
    Handler handler_;
    HWND hwnd_ = nullptr;
    DWORD tid_ = 0;
    int exitCode_ = 0;
    std::thread thread_;
};

// A manual-reset event as a small RAII object.
class Event {
public:
    Event() : h_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Event() { CloseHandle(h_); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    void set() { SetEvent(h_); }
    bool wait(DWORD ms = 10000) { return WaitForSingleObject(h_, ms) == WAIT_OBJECT_0; }
    HANDLE handle() const { return h_; }

private:
    HANDLE h_;
};

} // namespace testwin
