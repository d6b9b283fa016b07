#pragma once
// QThreadDeviceT: a device of the device runtime that owns one thread of its own and, on it, the
// frame window of a viewer with its message loop. The host and the other devices reach it from
// their threads through the device interfaces, whose operations only post messages to the frame
// or read a few flags.
//
//     class CDevice : public QThreadDeviceT<CDevice, ServerDataUlvo, CMainFrame, 128> { ... };
//
// TFrame (the viewer's main frame, built on CDeviceFrameWindowImpl): default constructor on the
// device thread, CreateEx() answering its window (null on failure), GetSafeHwnd() and
// IsInitialized() readable from any thread. TServer: create(IIUDeviceImp*) and destroy() on the
// device thread. nIcon: the icon of the thread's trace page (kept for the viewers that carry one).
//
// Life: ContinueOpenDevice starts the thread; the thread body sets the current-device and
// thread-heap slots and marks the thread attended (messagebox.h), runs InitInstance (binding,
// trace page "1000"), builds the frame and runs the loop until WM_QUIT (the frame posts it when
// its window is gone), then ExitInstance. A throw from the frame's creation or the loop tells the
// owner NtfOwner_CriticalError. Initialize posts WM_USER+401, CloseDevice WM_USER+402, both only
// while the frame's window exists; both answer 1.
//
// OnDestroyObject asks the loop to end and waits at most DestroyWait (on the time scale); a thread
// that has not ended by then is reported and abandoned: DeleteObject then leaves the object to it
// rather than free memory a running thread still uses.
#include "param_wizard/uidevice/deviceframewindowimpl.h"
#include "platform/mfc/cstring.h"
#include "platform/win/threads.h"
#include "runtime/aids/devicectrlthread.h"
#include "runtime/components/iudevice.h"
#include "tracing/itracepage.h"

#include <QThread>

#include <atomic>
#include <mutex>
#include <stdexcept>

class QThreadDeviceBase : public QThread, public IIUDeviceImp, public HeapThread {
public:
    static constexpr DWORD DestroyWait = 10000; // milliseconds, on the time scale

    QThreadDeviceBase(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter);
    ~QThreadDeviceBase() override;

    int GetDescribe(CDescribeOfIUDevice** out) override { return IIUDeviceImp::GetDescribe(out); }

    // Asks the loop to end and waits bounded (see above).
    void OnDestroyObject() override;
    // True once OnDestroyObject gave the thread up.
    bool IsAbandoned() const { return m_Abandoned.load(); }

protected:
    void run() override { RunFrame(); }
    virtual void RunFrame() = 0;

    // The device thread's id once it runs (0 before and after).
    std::atomic<DWORD> m_ThreadId{0};
    std::atomic<bool> m_Abandoned{false};
};

// The slots of the device thread, for the thread body.
namespace uidevice::detail {
void enterThread(IIUDeviceImp* device, Heap* heap);
void leaveThread();
// The trace page of the device thread (page number 1000, the device's name).
ulvo::TracePagePtr makeTracePage(IIUDeviceImp* device);
// The thread name "QThread_<clsid>Thread", the clsid as the host spelled it.
QString threadName(const char* clsid);
// Runs the loop of the calling thread until WM_QUIT.
void runLoop();
void reportAbandoned(const char* clsid);
} // namespace uidevice::detail

template <class TDevice, class TServer, class TFrame, int nIcon>
class QThreadDeviceT : public QThreadDeviceBase {
public:
    QThreadDeviceT(IUlvoUnknown* outer, const char* clsid, LONG* instanceCounter = nullptr)
        : QThreadDeviceBase(outer, clsid, instanceCounter)
    {
        moveToThread(this);
        setObjectName(uidevice::detail::threadName(clsid));
    }
    ~QThreadDeviceT() override { m_TracePage.reset(); }

    // ---- IIUDevice
    int DeviceIsOpen() override
    {
        std::lock_guard<std::mutex> lock(m_FrameLock);
        return m_pFrame && ::IsWindow(m_pFrame->GetSafeHwnd()) ? 1 : 0;
    }
    int DeviceIsInitialize() override
    {
        std::lock_guard<std::mutex> lock(m_FrameLock);
        return m_pFrame && ::IsWindow(m_pFrame->GetSafeHwnd()) && m_pFrame->IsInitialized() ? 1 : 0;
    }
    int ContinueOpenDevice() override
    {
        start(QThread::InheritPriority);
        return 1;
    }
    int Initialize() override
    {
        PostToFrame(CDeviceFrameWindowImpl::MessageDeviceInitialized);
        return 1;
    }
    int CloseDevice() override
    {
        PostToFrame(CDeviceFrameWindowImpl::MessageDestroyFrame);
        return 1;
    }
    void DeleteObject() override
    {
        // A thread given up still runs on this object: it is left to it.
        if (IsAbandoned())
            return;
        delete static_cast<TDevice*>(this);
    }

    TServer& Server() { return m_Server; }
    // The frame: on the device thread only (null outside the loop).
    TFrame* Frame() const { return m_pFrame; }

protected:
    virtual bool InitInstance()
    {
        if (!m_Server.create(this))
            return false;
        m_TracePage = uidevice::detail::makeTracePage(this);
        return true;
    }
    virtual void ExitInstance()
    {
        m_TracePage.reset();
        m_Server.destroy();
    }

    void RunFrame() override
    {
        m_ThreadId.store(GetCurrentThreadId());
        uidevice::detail::enterThread(this, &m_Heap);
        if (!InitInstance()) {
            uidevice::detail::leaveThread();
            m_ThreadId.store(0);
            return;
        }
        TFrame* frame = nullptr;
        try {
            frame = new TFrame;
            {
                std::lock_guard<std::mutex> lock(m_FrameLock);
                m_pFrame = frame;
            }
            if (!frame->CreateEx())
                throw std::runtime_error("the frame window cannot be created");
            uidevice::detail::runLoop();
        } catch (...) {
            NtfOwner_CriticalError();
        }
        {
            std::lock_guard<std::mutex> lock(m_FrameLock);
            m_pFrame = nullptr;
        }
        delete frame;
        ExitInstance();
        uidevice::detail::leaveThread();
        m_ThreadId.store(0);
    }

private:
    void PostToFrame(UINT message)
    {
        std::lock_guard<std::mutex> lock(m_FrameLock);
        if (m_pFrame)
            if (HWND hwnd = m_pFrame->GetSafeHwnd(); hwnd && ::IsWindow(hwnd))
                PostMessageA(hwnd, message, 0, 0);
    }

    ulvo::TracePagePtr m_TracePage;
    TServer m_Server;
    mutable std::mutex m_FrameLock; // guards m_pFrame against the readers of other threads
    TFrame* m_pFrame = nullptr;
};
