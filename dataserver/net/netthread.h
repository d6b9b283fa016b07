#pragma once
// The thread objects of the station network and their mailbox windows. Every socket thread,
// listener, passive-side worker and server registration link of the data server runs one thread
// with one hidden window that is its mailbox: all work reaches the thread as messages posted to
// that window (message numbers in netmessages.h).
//
//   CNetWindow     a hidden window owned by the thread that creates it; its messages go to
//                  OnMessage; its destruction ends the thread's message loop (quit code 1).
//   CNetThread<I>  the state machine of a thread object (CInterObj): Open starts the thread
//                  (created suspended, given its priority, resumed), Close(wait) posts the stop
//                  message 1027 (wParam = wait) to the window and waits for the thread's end
//                  (without limit with wait set, or up to the object's close limit; not at all
//                  with wait 0): a thread that has not ended answers 0 and keeps state 2.
//
// Lifetime: the thread object outlives its thread (the owner releases it after Close). A thread
// object destroyed while its thread runs stops it first, waiting, unless the destruction runs on
// that very thread.
#include "dataserver/net/inter.h"
#include "platform/win/handletable.h"
#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/winmsg/winmsg.h"

#include <atomic>

class DATANEXUS_API CNetWindow {
public:
    CNetWindow() = default;
    virtual ~CNetWindow();
    CNetWindow(const CNetWindow&) = delete;
    CNetWindow& operator=(const CNetWindow&) = delete;

    // Creates the window on the calling thread (its WM_CREATE reaches OnMessage). FALSE when it
    // cannot be created.
    BOOL CreateHidden(const char* title);
    // Destroys the window (on its thread); WM_DESTROY reaches OnMessage, and the thread's loop
    // ends after it.
    BOOL Destroy();
    BOOL Post(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    HWND Handle() const { return m_hWnd.load(std::memory_order_acquire); }

    // The message loop of the calling thread until its quit message; the quit code.
    static int RunMessageLoop();

protected:
    virtual LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // The default handling of a message the window does not handle itself.
    LRESULT Default(UINT message, WPARAM wParam, LPARAM lParam)
    {
        return DefWindowProcA(Handle(), message, wParam, lParam);
    }
    // After the window is gone: the object may delete itself here (default: nothing).
    virtual void PostNcDestroy() {}

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    std::atomic<HWND> m_hWnd{nullptr};
};

// Thread priorities of the network's threads.
enum NetThreadPriority : int {
    NetPriorityBelowNormal = THREAD_PRIORITY_BELOW_NORMAL,
    NetPriorityNormal = THREAD_PRIORITY_NORMAL,
    NetPriorityAboveNormal = THREAD_PRIORITY_ABOVE_NORMAL,
    NetPriorityHighest = THREAD_PRIORITY_HIGHEST,
};

// The thread part shared by every thread object (I derives from CInterObj).
template <class I>
class CNetThread : public CInterCounted<I> {
public:
    // The mailbox window while the thread runs, or null.
    HWND Window() const { return m_window.load(std::memory_order_acquire); }
    DWORD ThreadId() const { return m_threadId; }
    HANDLE ThreadHandle() const { return m_thread; }
    bool IsOwnThread() const { return m_threadId != 0 && m_threadId == GetCurrentThreadId(); }
    // The id of this object in the handle table (the word other stations know it by): made on
    // first use, dropped with the object.
    DWORD Handle()
    {
        DWORD id = m_handle.load(std::memory_order_acquire);
        if (!id) {
            const DWORD made = win::HandleTable::addPointer(static_cast<CInter*>(this), win::ObjectKind::Pointer);
            if (m_handle.compare_exchange_strong(id, made))
                return made;
            win::HandleTable::remove(made);
        }
        return id;
    }

protected:
    CNetThread(int priority, DWORD closeLimit) : m_priority(priority), m_closeLimit(closeLimit) {}
    ~CNetThread() override
    {
        if (this->GetState() == 2 && !IsOwnThread())
            StopThread(1);
        if (m_thread)
            CloseHandle(m_thread);
        if (DWORD id = m_handle.exchange(0))
            win::HandleTable::remove(id);
    }

    // On the new thread: makes the window (SetWindow) and whatever the thread needs; FALSE ends
    // the thread at once.
    virtual BOOL InitInstance() = 0;
    // On the thread after its loop ended.
    virtual void ExitInstance() {}
    // On the caller of Open, after the thread was resumed (the passive threads wait for their
    // window here); FALSE fails the Open (the thread is stopped again).
    virtual BOOL AfterStart() { return TRUE; }

    void SetWindow(HWND window) { m_window.store(window, std::memory_order_release); }

    int OnOpen() override
    {
        if (m_thread) {
            CloseHandle(m_thread);
            m_thread = nullptr;
        }
        m_thread = ::CreateThread(nullptr, 0, &CNetThread::Procedure, this, CREATE_SUSPENDED, &m_threadId);
        if (!m_thread)
            return 0;
        SetThreadPriority(m_thread, m_priority);
        ResumeThread(m_thread);
        if (!AfterStart()) {
            StopThread(1);
            return 0;
        }
        return 1;
    }

    int OnClose(int wait) override { return StopThread(wait); }

    // Posts 1027 to the window and waits for the thread as Close says; 1 when it has ended.
    int StopThread(int wait)
    {
        if (!m_thread)
            return 1;
        if (HWND w = Window())
            PostMessageA(w, 1027, static_cast<WPARAM>(wait), 0);
        if (IsOwnThread())
            return 0;
        const DWORD limit = wait ? m_closeLimit : 0;
        return WaitForSingleObject(m_thread, limit) == WAIT_OBJECT_0 ? 1 : 0;
    }

private:
    static DWORD Procedure(LPVOID parameter)
    {
        auto* self = static_cast<CNetThread*>(parameter);
        int code = 0;
        if (self->InitInstance())
            code = CNetWindow::RunMessageLoop();
        self->SetWindow(nullptr);
        self->ExitInstance();
        return static_cast<DWORD>(code);
    }

    int m_priority;
    DWORD m_closeLimit;
    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    std::atomic<HWND> m_window{nullptr};
    std::atomic<DWORD> m_handle{0};
};
