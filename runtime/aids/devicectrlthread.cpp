/*
 * Runs a device host on a Win32 thread of its own: CreateThread starts ThreadProcedure, which
 * calls InitInstance and then the message loop in Run. InitInstance fills the thread-local slots
 * through which GetThread finds the object, and ExitInstance empties them, so both must run on
 * that thread itself. A quit message and an exception both lead to ExitInstance; after an
 * exception the main frame first reports the crash and loses its window. Other threads can wait
 * for the end and collect the exit code with WaitForEnd.
 */
#include "runtime/aids/devicectrlthread.h"

#include "platform/win/sync.h"
#include "platform/win/threads.h"
#include "platform/win/tls.h"
#include "runtime/aids/devicectrlframe.h"
#include "runtime/components/iudevice.h"
#include "runtime/records/gid.h"
#include "runtime/threadslots.h"
#include "runtime/components/ulvounknown.h"

HeapThread::~HeapThread() = default;

IDeviceCtrlThread::IDeviceCtrlThread() = default;

// Closing the handle neither stops the thread nor waits for it, so the thread must have ended
// before the object is destroyed.
IDeviceCtrlThread::~IDeviceCtrlThread()
{
    if (m_hThread)
        CloseHandle(m_hThread);
    m_Heap.Release();
}

BOOL IDeviceCtrlThread::CreateThread()
{
    // The handle is kept until destruction, so an object starts one thread in its life, even if
    // that thread has ended.
    if (m_hThread)
        return FALSE;
    m_hThread = ::CreateThread(nullptr, 0, &IDeviceCtrlThread::ThreadProcedure, this, 0, &m_nThreadID);
    return m_hThread != nullptr;
}

bool IDeviceCtrlThread::WaitForEnd(DWORD milliseconds)
{
    // A thread that was never started counts as ended. After a timeout m_nExitCode keeps its old
    // value.
    if (!m_hThread)
        return true;
    if (WaitForSingleObject(m_hThread, milliseconds) != WAIT_OBJECT_0)
        return false;
    DWORD code = 0;
    GetExitCodeThread(m_hThread, &code);
    m_nExitCode = static_cast<int>(code);
    return true;
}

BOOL IDeviceCtrlThread::PostThreadMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return m_nThreadID ? PostThreadMessageA(m_nThreadID, message, wParam, lParam) : FALSE;
}

DWORD IDeviceCtrlThread::ThreadProcedure(LPVOID parameter)
{
    auto* self = static_cast<IDeviceCtrlThread*>(parameter);
    // A refused start also passes through ExitInstance, which empties whatever slots InitInstance
    // had filled.
    const int code = self->InitInstance() ? self->Run() : self->ExitInstance();
    return static_cast<DWORD>(code);
}

BOOL IDeviceCtrlThread::InitInstance()
{
    if (idx_tls_ThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_ThreadPtr, this);
    // The slot holds the thread object; the device, when this thread is one, lives elsewhere in
    // the same object.
    SetThreadDeviceImp(dynamic_cast<IIUDeviceImp*>(this));
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, &m_Heap);
    return TRUE;
}

int IDeviceCtrlThread::ExitInstance()
{
    // After the loop m_msgCur is the quit message, so PostQuitMessage(1) in the frame gives 1
    // here.
    const int code = static_cast<int>(m_msgCur.wParam);
    if (idx_tls_ThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_ThreadPtr, nullptr);
    SetThreadDeviceImp(nullptr);
    if (idx_tls_HeapThreadPtr != TLS_OUT_OF_INDEXES)
        TlsSetValue(idx_tls_HeapThreadPtr, nullptr);
    if (IUlvoUnknown* second = m_pSecond) {
        m_pSecond = nullptr;
        second->Release();
    }
    return code;
}

BOOL IDeviceCtrlThread::IsIdleMessage(MSG* message)
{
    if (!message)
        return FALSE;
    // These messages, among them the frame's device notices, do not start a new idle round: 1047
    // does not, 1107 does.
    if (message->message >= 1024 && message->message <= 1106)
        return FALSE;
    constexpr UINT kSystemTimer = 0x0118;
    return message->message != WM_PAINT && message->message != kSystemTimer;
}

BOOL IDeviceCtrlThread::OnIdle(LONG) { return FALSE; }

int IDeviceCtrlThread::Run()
{
    try {
        bool idle = true;
        LONG idleCount = 0;
        for (;;) {
            MSG peek;
            // Idle work runs only while the queue is empty, and stops at the first FALSE from
            // OnIdle until a message counted by IsIdleMessage allows it again.
            while (idle && !PeekMessageA(&peek, nullptr, 0, 0, PM_NOREMOVE)) {
                if (!OnIdle(idleCount++))
                    idle = false;
            }
            if (!GetMessageA(&m_msgCur, nullptr, 0, 0))
                return ExitInstance();
            TranslateMessage(&m_msgCur);
            DispatchMessageA(&m_msgCur);
            if (IsIdleMessage(&m_msgCur)) {
                idle = true;
                idleCount = 0;
            }
        }
    } catch (...) {
        if (IDeviceCtrlFrame* frame = m_pMainWnd) {
            try {
                frame->DetectCrash();
            } catch (...) {
            }
            // The frame's window goes too: it gives back the command device, keeps the placement
            // and leaves no window of an ended thread behind.
            try {
                // Read again instead of using the local pointer: DetectCrash may have led to the
                // frame's deletion, and its destructor clears this member.
                if (m_pMainWnd)
                    m_pMainWnd->DestroyWindow();
            } catch (...) {
            }
        }
        // The slots are emptied here too, but the thread ends with -1 whatever code this call
        // returns.
        ExitInstance();
        return -1;
    }
}

IDeviceCtrlThread* IDeviceCtrlThread::GetThread()
{
    if (idx_tls_ThreadPtr == TLS_OUT_OF_INDEXES)
        return nullptr;
    // The slot must hold exactly an IDeviceCtrlThread pointer, as InitInstance stores it, because
    // the way back from void* adjusts nothing.
    return static_cast<IDeviceCtrlThread*>(TlsGetValue(idx_tls_ThreadPtr));
}

// Only the low 16 bits are kept.
unsigned IDeviceCtrlThread::GetId() { return static_cast<std::uint16_t>(CGID_UserUlvo::CurUserUlvo); }
